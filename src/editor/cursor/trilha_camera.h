#pragma once
// The camera: per 1/60 s of recording time, how far the view is zoomed in
// and which point of the frame sits at its centre. Inside a zoom segment
// the zoom eases in and out and the centre follows its target (the cursor,
// or a fixed point) through a critically damped spring; outside every
// segment the view is the whole frame.
#include <vector>

#include "editor/cursor/trilha_cursor.h"
#include "editor/registros.h"

namespace nodi {

struct PontoCamera {
  float escala = 1.0f;       // >= 1; 1 is the whole frame
  float x = 0.5f, y = 0.5f;  // view centre, frame fractions
  bool operator==(const PontoCamera&) const = default;
};

// `cursor` is the track of trilha_cursor_padrao for the same recording, or
// empty without usable cursor data; `largura` and `altura` are the screen
// video's size in pixels. Never fails.
std::vector<PontoCamera> calcular_trilha_camera(const std::vector<Zoom>& zooms,
                                                const std::vector<PontoCursor>& cursor, double largura,
                                                double altura, double duracao);

}  // namespace nodi
