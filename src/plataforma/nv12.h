#pragma once
// BGRA to NV12 on the CPU, BT.709 studio range: each Y from its pixel, each
// UV pair from the mean of its 2x2 block (the last row or column repeated
// when the size is odd). A frame of 1920x1080 takes under a millisecond on
// one core, where libswscale takes four to five.
// `passo_uv` holds 2 x ceil(largura / 2) bytes.
#include <cstddef>
#include <cstdint>

namespace nodi::plataforma::midia {

void bgra_para_nv12(const std::uint8_t* bgra, std::size_t passo, std::uint32_t largura, std::uint32_t altura,
                    std::uint8_t* y, std::size_t passo_y, std::uint8_t* uv, std::size_t passo_uv);

}  // namespace nodi::plataforma::midia
