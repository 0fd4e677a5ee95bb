#pragma once
// What the user asked to record: a monitor, a window or a region of a
// monitor, by the ids the source listing hands out. Tagged by "tipo".
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "json/registro.h"

namespace nodi {

struct PedidoMonitor {
  std::int64_t id = 0;
  bool operator==(const PedidoMonitor&) const = default;
};
struct PedidoJanela {
  std::int64_t id = 0;
  bool operator==(const PedidoJanela&) const = default;
};
// Physical pixels relative to the monitor's top-left corner.
struct PedidoRegiao {
  std::int64_t monitor = 0;
  std::int32_t x = 0, y = 0, largura = 0, altura = 0;
  bool operator==(const PedidoRegiao&) const = default;
};
using Pedido = std::variant<PedidoMonitor, PedidoJanela, PedidoRegiao>;

// Why a request cannot be recorded as given, in the JSON reader's words: a
// region narrower or lower than 2 pixels has no even size to encode.
inline std::optional<std::string> pedido_recusado(const Pedido& pedido) {
  const auto* r = std::get_if<PedidoRegiao>(&pedido);
  if (!r) return std::nullopt;
  for (auto [nome, valor] : {std::pair{"largura", r->largura}, std::pair{"altura", r->altura}})
    if (valor < 2)
      return "invalid value: integer `" + std::to_string(valor) + "`, expected `" + nome + "` of at least 2";
  return std::nullopt;
}

}  // namespace nodi

namespace nodi::json {

template <>
struct Registro<PedidoMonitor> {
  static constexpr std::string_view nome = "Pedido::Monitor", tipo_nome = "struct variant";
  static constexpr auto campos = std::tuple{campo("id", &PedidoMonitor::id, Tipo::Obrigatorio)};
};
template <>
struct Registro<PedidoJanela> {
  static constexpr std::string_view nome = "Pedido::Janela", tipo_nome = "struct variant";
  static constexpr auto campos = std::tuple{campo("id", &PedidoJanela::id, Tipo::Obrigatorio)};
};
template <>
struct Registro<PedidoRegiao> {
  static constexpr std::string_view nome = "Pedido::Regiao", tipo_nome = "struct variant";
  static constexpr auto campos = std::tuple{
      campo("monitor", &PedidoRegiao::monitor, Tipo::Obrigatorio),
      campo("x", &PedidoRegiao::x, Tipo::Obrigatorio),
      campo("y", &PedidoRegiao::y, Tipo::Obrigatorio),
      campo("largura", &PedidoRegiao::largura, Tipo::Obrigatorio),
      campo("altura", &PedidoRegiao::altura, Tipo::Obrigatorio),
  };
};
template <>
struct Marcado<Pedido> {
  static constexpr std::string_view nome = "Pedido";
  static constexpr std::array<std::string_view, 3> variantes{"monitor", "janela", "regiao"};
};

}  // namespace nodi::json
