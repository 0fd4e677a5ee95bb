#pragma once
// What changed between two images of the same size: a short list of
// rectangles, or the whole image. Lists grow by union; past a few
// rectangles they collapse into their bounding box, since many small copies
// cost more than one larger one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "plataforma/gpu.h"

namespace nodi::plataforma {

// Absent: everything changed.
using Dano = std::optional<std::vector<gpu::Retangulo>>;

inline constexpr std::size_t MAX_RETANGULOS_DANO = 16;

inline gpu::Retangulo caixa_envolvente(std::span<const gpu::Retangulo> rs) {
  gpu::Retangulo c = rs.empty() ? gpu::Retangulo{} : rs.front();
  for (const auto& r : rs)
    c = {std::min(c.left, r.left), std::min(c.top, r.top), std::max(c.right, r.right),
         std::max(c.bottom, r.bottom)};
  return c;
}

inline std::int64_t area_dano(std::span<const gpu::Retangulo> rs) {
  std::int64_t a = 0;
  for (const auto& r : rs) a += std::int64_t(r.right - r.left) * (r.bottom - r.top);
  return a;
}

// `acumulado` := acumulado ∪ `novo`.
inline void juntar_dano(Dano& acumulado, const Dano& novo) {
  if (!acumulado) return;
  if (!novo) {
    acumulado.reset();
    return;
  }
  for (const auto& r : *novo)
    if (r.right > r.left && r.bottom > r.top) acumulado->push_back(r);
  if (acumulado->size() > MAX_RETANGULOS_DANO) *acumulado = {caixa_envolvente(*acumulado)};
}

// Rounds each rectangle out to even edges (the 2x2 chroma blocks) and clips
// it to largura x altura.
inline std::vector<gpu::Retangulo> alinhar_dano(std::span<const gpu::Retangulo> rs, std::int32_t largura,
                                                std::int32_t altura) {
  std::vector<gpu::Retangulo> s;
  for (const auto& r : rs) {
    gpu::Retangulo a{std::max(0, r.left & ~1), std::max(0, r.top & ~1), std::min(largura, (r.right + 1) & ~1),
                     std::min(altura, (r.bottom + 1) & ~1)};
    if (a.right > a.left && a.bottom > a.top) s.push_back(a);
  }
  return s;
}

}  // namespace nodi::plataforma
