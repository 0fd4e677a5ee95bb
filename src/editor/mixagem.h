#pragma once
// The mixed audio of a project: a small immutable description of what makes
// up each stretch of the output, rendered on demand. Built when a project
// opens and after each edit that changes the audio; shared read-only.
#include <cstdint>
#include <string_view>
#include <vector>

#include "editor/projeto.h"

namespace nodi {

// Still empty: every field keeps the value of a silent output of no length
// until the mixing stage fills them.
struct PlanoMixagem {
  float ganho_musica = 0.0f;
  bool repetir_musica = false;
  std::vector<float> envelope_abafar;  // duck gain per 20 ms of source
  std::uint64_t total_quadros = 0;     // output frames at 48 kHz
  std::uint64_t quadros_fade_entrada = 0;
  std::uint64_t quadros_fade_saida = 0;
};

// Never fails: what cannot be prepared is left out of the plan.
inline PlanoMixagem montar_mixagem(std::string_view /*pasta*/, const Gravacao& /*gravacao*/,
                                   const Edicao& /*edicao*/) {
  return {};
}

}  // namespace nodi
