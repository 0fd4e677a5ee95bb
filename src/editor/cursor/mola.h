#pragma once
// The critically damped spring both tracks step at 240 Hz (semi-implicit
// Euler: velocity first, then position), each axis on its own.
#include "editor/cursor/trilha_cursor.h"

namespace nodi {

struct Par {
  double x = 0.0, y = 0.0;
};

struct Mola {
  double rigidez, amortecimento;
  // Angular frequency w: stiffness w squared, damping 2w.
  explicit Mola(double w) : rigidez(w * w), amortecimento(2.0 * w) {}
  void passo(Par& atual, Par& vel, const Par& alvo) const {
    vel.x += ((alvo.x - atual.x) * rigidez - vel.x * amortecimento) * PASSO_AMOSTRA;
    vel.y += ((alvo.y - atual.y) * rigidez - vel.y * amortecimento) * PASSO_AMOSTRA;
    atual.x += vel.x * PASSO_AMOSTRA;
    atual.y += vel.y * PASSO_AMOSTRA;
  }
};

}  // namespace nodi
