#pragma once
// The blur's picture, computed on the CPU from the source's mip levels 3
// and 4 read back. Those are small pictures; on the software rasterizer
// the taps, filtered once per output pixel, the two halves of the 5 x 5
// mean and the areas' loop in P took most of a blurred frame.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "plataforma/gpu.h"

namespace nodi {

// A blur area active at a frame: fractions of the recording frame.
struct AreaBlur {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0, opacidade = 0;
};

// One mip level as read back: BGRA rows, largura * 4 bytes apart.
struct NivelMip {
  std::vector<std::uint8_t> bgra;
  std::uint32_t largura = 0, altura = 0;
};

// For each output pixel of `caixa`: in BGR, the mean of 5 x 5 samples of
// the source six output pixels apart around it, each read between the two
// levels given (`fracao` of the way to the second); in alpha, how much of
// that mean replaces the video there: the areas holding the pixel's source
// point, mixed in list order. `video` is the frame's video box in output
// pixels (x, y, width, height), `camera` its (x, y, zoom). Writes into
// `destino` at caixa's own places, rows `passo` bytes apart, in bands of
// rows on up to eight threads; `trabalho` is their scratch, kept between
// frames.
void borrar_caixa(const NivelMip& nivel, const NivelMip& seguinte, float fracao, const float video[4],
                  const float camera[3], std::span<const AreaBlur> areas, plataforma::gpu::Retangulo caixa,
                  std::vector<std::vector<float>>& trabalho, std::uint8_t* destino, std::size_t passo);

}  // namespace nodi
