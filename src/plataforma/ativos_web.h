#pragma once
// The embedded builds of web/: the product's (target nodi_web_ativos) and
// the one with the test page (target nodi_web_ativos_teste, tests only).
#include <span>

#include "plataforma/ativos.h"

namespace nodi::plataforma {

std::span<const Ativo> ativos_web();
std::span<const Ativo> ativos_web_teste();

}  // namespace nodi::plataforma
