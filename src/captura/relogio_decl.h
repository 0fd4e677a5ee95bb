#pragma once
// What the input captures use of the recording clock (captura/relogio.h).
#include <cstdint>
#include <optional>

namespace nodi {

class Relogio;
std::optional<std::int64_t> instante_gravacao(const Relogio& relogio, std::int64_t instante);

}  // namespace nodi
