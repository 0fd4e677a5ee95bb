#pragma once
// JPEG encoding of BGRA pixels (the fourth byte is ignored): baseline,
// 4:2:0 chroma, the encoder's standard tables.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/erro.h"

namespace nodi::plataforma {

Resultado<std::vector<std::uint8_t>> jpeg_bgra(const std::uint8_t* pixels, std::uint32_t largura,
                                               std::uint32_t altura, std::size_t passo, int qualidade);

}  // namespace nodi::plataforma
