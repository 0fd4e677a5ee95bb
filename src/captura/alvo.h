/*
 * Plain value types with no behaviour of their own, joined in one variant, and beneath them the
 * tables that tell the JSON layer how to map them. Each Registro specialization ties key texts to
 * the members of one alternative, and the Marcado specialization supplies the tags that tell the
 * alternatives apart. A new kind of target therefore needs a struct, a place in the variant, a
 * Registro and a tag.
 */
#pragma once
// What a recording records: a monitor, a window or a region of a monitor,
// as the capture resolved it and the project file keeps it.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "json/registro.h"

namespace nodi {

// Equality covers each member, so two monitors with the same id but a different nome compare
// unequal.
struct AlvoMonitor {
  std::int64_t id = 0;
  std::string nome;
  bool operator==(const AlvoMonitor&) const = default;
};

struct AlvoJanela {
  std::int64_t id = 0;
  std::string titulo;
  std::string app;
  bool operator==(const AlvoJanela&) const = default;
};

struct AlvoRegiao {
  std::int64_t monitor = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t largura = 0;
  std::int32_t altura = 0;
  bool operator==(const AlvoRegiao&) const = default;
};

// Tagged by `tipo`: "monitor", "janela" or "regiao", in this order.
using Alvo = std::variant<AlvoMonitor, AlvoJanela, AlvoRegiao>;

}  // namespace nodi

namespace nodi::json {

template <>
struct Registro<AlvoMonitor> {
  static constexpr std::string_view nome = "Alvo::Monitor", tipo_nome = "struct variant";
  static constexpr auto campos = std::tuple{
      campo("id", &AlvoMonitor::id, Tipo::Obrigatorio),
      campo("nome", &AlvoMonitor::nome, Tipo::Obrigatorio),
  };
};

template <>
struct Registro<AlvoJanela> {
  static constexpr std::string_view nome = "Alvo::Janela", tipo_nome = "struct variant";
  static constexpr auto campos = std::tuple{
      campo("id", &AlvoJanela::id, Tipo::Obrigatorio),
      campo("titulo", &AlvoJanela::titulo, Tipo::Obrigatorio),
      campo("app", &AlvoJanela::app, Tipo::Obrigatorio),
  };
};

template <>
struct Registro<AlvoRegiao> {
  static constexpr std::string_view nome = "Alvo::Regiao", tipo_nome = "struct variant";
  static constexpr auto campos = std::tuple{
      campo("monitor", &AlvoRegiao::monitor, Tipo::Obrigatorio),
      campo("x", &AlvoRegiao::x, Tipo::Obrigatorio),
      campo("y", &AlvoRegiao::y, Tipo::Obrigatorio),
      campo("largura", &AlvoRegiao::largura, Tipo::Obrigatorio),
      campo("altura", &AlvoRegiao::altura, Tipo::Obrigatorio),
  };
};

// The tags pair with the variant by position: index 2 is AlvoRegiao and the third tag is "regiao".
// Reordering one list without the other would label targets wrongly.
template <>
struct Marcado<Alvo> {
  static constexpr std::string_view nome = "Alvo";
  static constexpr std::array<std::string_view, 3> variantes{"monitor", "janela", "regiao"};
};

}  // namespace nodi::json
