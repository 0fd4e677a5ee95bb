/*
 * Holds the window's position, size and maximised flag as one comparable value, and maps each
 * field to its JSON key.
 */
#pragma once
// The main window's saved geometry, the content of janela.json.
#include <cstdint>

#include "json/registro.h"

namespace nodi {

struct EstadoJanela {
  // Signed, since a monitor left of or above the origin gives negative coordinates.
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t largura = 0;  // client area, physical pixels
  std::uint32_t altura = 0;
  bool maximizada = false;
  // Compares field by field, so a change in one makes the states differ.
  bool operator==(const EstadoJanela&) const = default;
};

}  // namespace nodi

template <>
struct nodi::json::Registro<nodi::EstadoJanela> {
  static constexpr std::string_view nome = "EstadoJanela";
  static constexpr auto campos = std::tuple{
      campo("x", &EstadoJanela::x, Tipo::Obrigatorio),
      campo("y", &EstadoJanela::y, Tipo::Obrigatorio),
      campo("largura", &EstadoJanela::largura, Tipo::Obrigatorio),
      campo("altura", &EstadoJanela::altura, Tipo::Obrigatorio),
      campo("maximizada", &EstadoJanela::maximizada, Tipo::Obrigatorio),
  };
};
