#pragma once
// The cursor as the finished video shows it: one point per 1/60 s of
// recording time, smoothed at 240 samples a second forward and then
// backward, pulled back onto the recorded position near every button press,
// with its visibility and image. The preview and the export draw from the
// same points.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "editor/cursor/log.h"
#include "editor/registros.h"

namespace nodi {

// Both tracks: 60 points a second, each stepped at the four 240 Hz instants
// up to its own time (these many seconds before it).
inline constexpr double PONTOS_POR_SEGUNDO = 60.0;
inline constexpr double PASSO_AMOSTRA = 1.0 / 240.0;
inline constexpr double ANTES_DO_PONTO[4] = {0.0125, 0.008333333333333333, 0.004166666666666667, 0.0};

struct PontoCursor {
  float x = 0.0f, y = 0.0f;  // video pixels
  float alfa = 0.0f;         // 0 hidden .. 1 shown
  std::int16_t forma = -1;   // index into the recording's images; negative: none
  bool operator==(const PontoCursor&) const = default;
};

// Points of a track over `duracao` seconds: ceil(duracao x 60) + 1; one
// when the duration is negative or not finite. Durations past
// DURACAO_MAXIMA count as that limit.
std::size_t pontos_da_trilha(double duracao);

// The drawn cursor, with the edit's settings. Never fails.
std::vector<PontoCursor> calcular_trilha_cursor(const std::vector<EventoCursor>& eventos, double duracao,
                                                const AjusteCursor& ajuste);

// The cursor the camera follows: the default settings, never hidden.
std::vector<PontoCursor> trilha_cursor_padrao(const std::vector<EventoCursor>& eventos, double duracao);

}  // namespace nodi
