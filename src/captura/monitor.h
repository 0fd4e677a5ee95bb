#pragma once
// One monitor as the source listing gives it; ids are stable for the session
// (the RandR monitor's name atom), so a request, a listing and the overlay
// all name a monitor by the same number.
#include <cstdint>
#include <string>

#include "json/registro.h"

namespace nodi {

struct InfoMonitor {
  std::int64_t id = 0;
  std::string nome;
  bool principal = false;
  std::int32_t x = 0, y = 0;  // physical pixels, desktop coordinates
  std::uint32_t largura = 0, altura = 0;
  std::uint32_t hz = 60;
  double escala = 1.0;  // not serialised: the shell's scale factor for this monitor
  bool operator==(const InfoMonitor&) const = default;
};

}  // namespace nodi

template <>
struct nodi::json::Registro<nodi::InfoMonitor> {
  static constexpr std::string_view nome = "InfoMonitor";
  static constexpr auto campos = std::tuple{
      campo("id", &InfoMonitor::id, Tipo::Obrigatorio),
      campo("nome", &InfoMonitor::nome, Tipo::Obrigatorio),
      campo("principal", &InfoMonitor::principal, Tipo::Obrigatorio),
      campo("x", &InfoMonitor::x, Tipo::Obrigatorio),
      campo("y", &InfoMonitor::y, Tipo::Obrigatorio),
      campo("largura", &InfoMonitor::largura, Tipo::Obrigatorio),
      campo("altura", &InfoMonitor::altura, Tipo::Obrigatorio),
      campo("hz", &InfoMonitor::hz, Tipo::Obrigatorio),
  };
};
