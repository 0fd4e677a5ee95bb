#pragma once
// The blur's picture, computed on the CPU from the source's mip levels 3
// and 4, themselves made on the CPU from the decoded picture, which is in
// memory. On the software rasterizer the taps, filtered once per output
// pixel, the two halves of the 5 x 5 mean and the areas' loop in P took
// most of a blurred frame; filling levels 1 to 4 there and reading 3 and 4
// back made the drawing wait for the rasterizer in the middle of a frame.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "exportacao/compositor/shaders.h"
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

// The mip level below a largura x altura BGRA picture (rows largura * 4
// bytes apart) into `para`, as the software rasterizer fills a chain: per
// axis, a bilinear read at each new texel's centre with 8-bit weights,
// rounded after each axis. Its levels come out the same byte for byte on
// even sizes, within 2 on a few texels of odd ones.
void nivel_abaixo(const std::uint8_t* bgra, std::uint32_t largura, std::uint32_t altura, NivelMip& para);

// For each output pixel of `caixa`: in BGR, the mean of 5 x 5 samples of
// the source six output pixels apart around it, each read between the two
// levels given (`fracao` of the way to the second); in alpha, how much of
// that mean replaces the video there: the areas holding the pixel's source
// point, mixed in list order. `video` is the frame's video box in output
// pixels (x, y, width, height), `camera` its (x, y, zoom). Writes the
// box's rows `passo` bytes apart from `destino` (its top-left pixel);
// `trabalho` is its scratch, kept between frames.
void borrar_caixa(const NivelMip& nivel, const NivelMip& seguinte, float fracao, const float video[4],
                  const float camera[3], std::span<const AreaBlur> areas, plataforma::gpu::Retangulo caixa,
                  std::vector<float>& trabalho, std::uint8_t* destino, std::size_t passo);

// The rectangle of a largura x altura output the areas can change: their
// union seen through the camera, inside the video frame, widened by a
// pixel for the edge; nullopt when none shows.
std::optional<plataforma::gpu::Retangulo> caixa_blur(const float video[4], const float camera[3],
                                                     std::span<const AreaBlur> areas, std::uint32_t largura,
                                                     std::uint32_t altura);

// One frame's blur worked out: its box and borrar_caixa's pixels for it,
// rows packed, with the camera and areas it was worked out for.
struct BlurQuadro {
  plataforma::gpu::Retangulo caixa{};
  std::vector<std::uint8_t> bgra;
  std::array<float, 3> camera{};
  std::vector<AreaBlur> areas;
  // Worked out for this camera and these areas over this box.
  bool serve(plataforma::gpu::Retangulo caixa, const float camera[3], std::span<const AreaBlur> areas) const;
};

// A picture's mip levels 1 to NIVEL_MIPS_BLUR made on the CPU, for the
// blur and the source's own chain, and the blur's scratch; kept between
// frames.
struct OficinaBlur {
  std::array<NivelMip, NIVEL_MIPS_BLUR> niveis;
  std::vector<float> trabalho;
};

// Levels feitos + 1 to `ate` (at most NIVEL_MIPS_BLUR) of a largura x
// altura picture (BGRA rows, packed) into niveis[feitos] onwards, each from
// the one above; levels 1 to feitos are there already.
void fazer_niveis(const std::uint8_t* fonte, std::uint32_t largura, std::uint32_t altura, std::uint32_t ate,
                  OficinaBlur& oficina, std::uint32_t feitos = 0);
// Levels 1 to `ate` of a largura x altura picture come out of nivel_abaixo
// as the rasterizer fills them, byte for byte: every level above them has
// even sides.
bool niveis_exatos(std::uint32_t largura, std::uint32_t altura, std::uint32_t ate);

// The blur of a frame whose source (largura x altura BGRA rows, packed) is
// `fonte`, over `caixa`: the source's levels at LOD_BLUR made here, but for
// levels 1 to `feitos`, already in `oficina` for this picture.
void preparar_blur(const std::uint8_t* fonte, std::uint32_t largura, std::uint32_t altura, const float video[4],
                   const float camera[3], std::span<const AreaBlur> areas, plataforma::gpu::Retangulo caixa,
                   OficinaBlur& oficina, BlurQuadro& saida, std::uint32_t feitos = 0);

}  // namespace nodi
