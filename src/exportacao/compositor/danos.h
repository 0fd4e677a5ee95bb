#pragma once
// Redrawing only what changed. A screen recording mostly keeps its picture
// from one frame to the next, and on a software rasterizer drawing a whole
// 1080p frame again costs several times what encoding it does: the export
// redraws, reads back and converts only the box where a frame differs from
// the one its target last held. These are the boxes' sums.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "plataforma/gpu.h"
#include "plataforma/video_decodificar.h"

namespace nodi {

// A box is empty when it has no width or no height.
bool vazia(const plataforma::gpu::Retangulo& r);
// The smallest box holding both; an empty one adds nothing.
plataforma::gpu::Retangulo unir(const plataforma::gpu::Retangulo& a, const plataforma::gpu::Retangulo& b);
// Where both boxes are; empty when they do not meet.
plataforma::gpu::Retangulo cortar(const plataforma::gpu::Retangulo& a, const plataforma::gpu::Retangulo& b);

// A region: boxes that do not overlap, so that a blended draw cut to each
// in turn draws each pixel once. Adds `r`, merging it with every box it
// meets; past `MAXIMO_CAIXAS` boxes the two whose merge adds least are
// merged.
using Regiao = std::vector<plataforma::gpu::Retangulo>;
constexpr std::size_t MAXIMO_CAIXAS = 8;
void juntar(Regiao& regiao, plataforma::gpu::Retangulo r);

// What changed at one frame (numbered from 1) against the frame before;
// none: unknown, all of it.
struct Mudanca {
  std::uint64_t quadro = 0;
  std::optional<Regiao> regiao;
};
// Keeps `m` as the newest of at most `maximo` frames.
void anotar(std::vector<Mudanca>& historia, Mudanca m, std::size_t maximo);
// What changed after frame `antes` up to frame `ate`, the newest kept;
// none when `antes` is 0, a change is unknown or is no longer kept.
std::optional<Regiao> mudado_desde(const std::vector<Mudanca>& historia, std::uint64_t antes, std::uint64_t ate);

// The box of pixels (left, top, right, bottom; right and bottom past the
// last) where two BGRA pictures differ, empty when they are the same; none
// when their sizes differ.
std::optional<plataforma::gpu::Retangulo> caixa_diferente(const plataforma::ImagemBgra& a,
                                                          const plataforma::ImagemBgra& b);

// A box of a picture of largura x altura widened by `margem` pixels on
// every side, in 0..1 of the picture (x0, y0, x1, y1); empty stays empty.
std::array<float, 4> caixa_relativa(const plataforma::gpu::Retangulo& r, std::uint32_t largura,
                                    std::uint32_t altura, std::uint32_t margem);

// What a frame's sampling of the source reads around a pixel, in source
// pixels, when levels up to `ultimo_nivel` are read: a level-n texel sums
// 2^n pixels and the linear filter reaches the next texel.
std::uint32_t alcance_amostragem(std::uint32_t ultimo_nivel);

}  // namespace nodi
