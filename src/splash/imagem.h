#pragma once
// The splash picture, decoded from its embedded PNG.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/erro.h"

namespace nodi {

struct ImagemSplash {
  int largura = 0;
  int altura = 0;
  std::vector<std::uint8_t> bgra;  // premultiplied, rows top to bottom
};

// Accepts only 8-bit RGB or RGBA, decoded as stored (no gamma or other
// transformation); RGB gets alpha 255, RGBA colours are multiplied by alpha.
Resultado<ImagemSplash> decodificar_imagem(std::span<const std::byte> png);

}  // namespace nodi
