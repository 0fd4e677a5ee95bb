#pragma once
// Files embedded in the executable at build time (web/dist) and looked up
// by path for the nodi://app/ scheme.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace nodi::plataforma {

struct Ativo {
  std::string_view caminho;  // "/index.html"
  std::span<const std::uint8_t> dados;
};

// The file for a request path; "/" means "/index.html".
const Ativo* achar_ativo(std::span<const Ativo> ativos, std::string_view caminho);

}  // namespace nodi::plataforma
