#pragma once
// What the window "overlay" shows. Its JSON is tagged by "modo", first key.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "captura/monitor.h"
#include "captura/sessao.h"

namespace nodi {

struct OverlayOculto {
  bool operator==(const OverlayOculto&) const = default;
};
struct OverlayRegiao {
  InfoMonitor monitor;
  std::vector<std::array<std::int32_t, 2>> recentes;  // [largura, altura]
  // The page's size argument, passed on unchanged (it is two unsigned numbers).
  std::optional<std::array<std::uint32_t, 2>> inicial;
  bool operator==(const OverlayRegiao&) const = default;
};
struct OverlayContagem {
  std::uint32_t segundos = 0;
  std::optional<RetanguloMonitor> regiao;
  bool operator==(const OverlayContagem&) const = default;
};
struct OverlayMoldura {
  RetanguloMonitor regiao;
  bool operator==(const OverlayMoldura&) const = default;
};

using ModoOverlay = std::variant<OverlayOculto, OverlayRegiao, OverlayContagem, OverlayMoldura>;

// Compact JSON, keys in the documented order.
std::string json_modo_overlay(const ModoOverlay& modo);

}  // namespace nodi
