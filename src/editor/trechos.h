#pragma once
// The pieces of the recording that survive the edit's cuts, each with its
// playback speed. Picture, sound, estimate and preview all map output time
// to source time through this one list.
#include <vector>

#include "editor/registros.h"

namespace nodi {

struct Trecho {
  double inicio = 0.0;  // source seconds
  double fim = 0.0;     // source seconds, more than 0.000001 after `inicio`
  double velocidade = 1.0;
  bool operator==(const Trecho&) const = default;
};

inline constexpr double VELOCIDADE_MINIMA = 0.25;
inline constexpr double VELOCIDADE_MAXIMA = 4.0;

// Ordered by `inicio`, not overlapping. Pure. A run of touching pieces whose
// outputs are each under a frame at 240 fps is one piece, at the speed
// that keeps the run's output length.
std::vector<Trecho> trechos_mantidos(const Edicao& edicao, double duracao);

// Output length of a piece in seconds.
inline double duracao_saida(const Trecho& t) {
  return (t.fim - t.inicio) / t.velocidade;
}
// Sum of the output lengths.
double duracao_saida(const std::vector<Trecho>& trechos);

}  // namespace nodi
