#pragma once
// Whole-file reading shared by every reader of the system's files.
#include <string>

#include "base/erro.h"

namespace nodi {

// The file's bytes, or the system's error text ("... (os error N)").
Resultado<std::string> ler_arquivo(const std::string& caminho);

}  // namespace nodi
