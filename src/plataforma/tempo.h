#pragma once
// The monotonic clock in 100-ns ticks: the time base every capture thread
// stamps with.
#include <time.h>

#include <cstdint>

namespace nodi::plataforma {

inline std::int64_t agora_monotonico_100ns() {
  timespec ts{};
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
  return static_cast<std::int64_t>(ts.tv_sec) * 10'000'000 + ts.tv_nsec / 100;
}

}  // namespace nodi::plataforma
