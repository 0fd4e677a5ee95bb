#pragma once
// From true colour to at most 256 colours, one frame at a time. A frame
// with at most 256 distinct colours keeps them exactly; any other gets a
// 256-colour palette learnt by a self-organising network of 256 neurons
// from a sample of its pixels (one in `amostragem`), and each pixel takes
// its nearest palette colour.
#include <array>
#include <cstdint>
#include <vector>

namespace nodi {

using CorRgb = std::array<std::uint8_t, 3>;

struct QuadroPaleta {
  std::vector<CorRgb> paleta;         // 1 to 256 entries
  std::vector<std::uint8_t> indices;  // largura x altura, rows top to bottom
  std::uint32_t largura = 0, altura = 0;
};

// `rgba`: largura x altura pixels of 4 bytes R, G, B, A (A is ignored),
// rows packed. `amostragem` 1 (every pixel, slowest) to 30.
QuadroPaleta quantizar(const std::uint8_t* rgba, std::uint32_t largura, std::uint32_t altura,
                       int amostragem = 10);

}  // namespace nodi
