/*
 * Finds a file by exact path; the result points into the caller's span, null when unknown.
 */
#include "plataforma/ativos.h"

namespace nodi::plataforma {

const Ativo* achar_ativo(std::span<const Ativo> ativos, std::string_view caminho) {
  if (caminho.empty() || caminho == "/") caminho = "/index.html";
  for (const auto& a : ativos) {
    if (a.caminho == caminho) return &a;
  }
  return nullptr;
}

}  // namespace nodi::plataforma
