// Linked only while the tree has no recording clock of its own.
#include "relogio_teste.h"

namespace nodi {

std::optional<std::int64_t> instante_gravacao(const Relogio& r, std::int64_t t) {
  if (t < r.inicio || t > r.parada) return std::nullopt;
  return t - r.inicio;
}

}  // namespace nodi
