#pragma once
// The splash's step rule and its texts, free of any window or clock, so that
// the pace can be checked with made-up times.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace nodi {

class PassosSplash {
public:
  using Relogio = std::chrono::steady_clock;
  // A step stays on screen at least this long, so each one can be read.
  static constexpr std::chrono::milliseconds INTERVALO{300};

  struct Reacao {
    bool pintar = false;                                    // the step shown changed
    std::optional<std::chrono::milliseconds> temporizador;  // apply the rule again after this
  };

  explicit PassosSplash(Relogio::time_point inicio) : ultima_mudanca_(inicio) {}

  // Moves the step shown toward the target: one step at a time, at most once
  // per INTERVALO, never down.
  Reacao aplicar(std::uint64_t alvo, Relogio::time_point agora);

  std::uint64_t mostrado() const { return mostrado_; }

private:
  std::uint64_t mostrado_ = 0;
  Relogio::time_point ultima_mudanca_;
};

// The status line of a step in a UI language (1 English, 2 Spanish, any other
// value Portuguese); steps past 2 read as 2.
std::string_view texto_passo(std::uint64_t passo, std::uint8_t idioma);

}  // namespace nodi
