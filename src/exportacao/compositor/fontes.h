#pragma once
// The annotation fonts: the five Geist faces embedded in the program, the
// only fonts SVG text is ever set in.
#include "base/erro.h"

namespace nodi {

// Made once per process; later calls share the set.
Resultado<void> carregar_fontes();

}  // namespace nodi
