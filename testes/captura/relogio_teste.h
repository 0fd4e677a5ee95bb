#pragma once
// The recording clock for these tests: the real one when it is in the tree,
// else a minimal stand-in with a start and a stop.
#include <time.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

#if __has_include("captura/relogio.h")
#include "captura/relogio.h"
#else
namespace nodi {
class Relogio {
public:
  std::atomic<std::int64_t> inicio{std::numeric_limits<std::int64_t>::max()};
  std::atomic<std::int64_t> parada{std::numeric_limits<std::int64_t>::max()};
};
inline std::int64_t agora_100ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t(ts.tv_sec) * 10'000'000 + ts.tv_nsec / 100;
}
std::optional<std::int64_t> instante_gravacao(const Relogio& r, std::int64_t t);
inline std::shared_ptr<Relogio> novo_relogio() {
  return std::make_shared<Relogio>();
}
inline void iniciar_relogio(Relogio& r) {
  r.inicio = agora_100ns();
}
inline void parar_relogio(Relogio& r) {
  r.parada = agora_100ns();
}
inline std::int64_t tempo_gravado(const Relogio& r) {
  auto fim = r.parada == std::numeric_limits<std::int64_t>::max() ? agora_100ns() : r.parada.load();
  return r.inicio == std::numeric_limits<std::int64_t>::max() ? 0 : fim - r.inicio;
}
}  // namespace nodi
#endif
