/*
 * Checks the BGRA to NV12 conversion in three ways: solid colours against fixed values, random
 * pixels at many sizes against the same formula worked out one pixel at a time, and a smooth
 * gradient against libswscale. Each test goes through converter, which sizes the two planes and
 * calls bgra_para_nv12. The first two ask for equal bytes, while the last allows a small
 * difference in rounding.
 */
#include "plataforma/nv12.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "plataforma/codec.h"

namespace {

using nodi::plataforma::midia::bgra_para_nv12;

// y holds one byte per pixel; uv holds one U, V pair for each 2x2 block of pixels.
struct Nv12 {
  std::vector<std::uint8_t> y, uv;
};

// Converts into planes with no gap between rows, while passo, the source's bytes per row, may
// exceed w * 4. Odd sizes round up: 3x3 gives 2 pairs per row and 2 chroma rows, so uv has 8
// bytes.
Nv12 converter(const std::vector<std::uint8_t>& bgra, std::uint32_t w, std::uint32_t h, std::size_t passo) {
  const std::uint32_t pares = (w + 1) / 2;
  Nv12 r{std::vector<std::uint8_t>(std::size_t(w) * h), std::vector<std::uint8_t>(std::size_t(pares) * 2 * ((h + 1) / 2))};
  bgra_para_nv12(bgra.data(), passo, w, h, r.y.data(), w, r.uv.data(), pares * 2);
  return r;
}

// BT.709 studio range, as the H.264 stream's tags say.
TEST(BgraParaNv12, PrimaryColoursGiveTheirBt709StudioValues) {
  // The colour fields follow the byte order in memory, blue first. Pure red gives Y = (5983 * 255
  // + 524288 + 16384) >> 15 = 63.
  struct Caso {
    std::uint8_t b, g, r, y, u, v;
  } casos[] = {
      {0, 0, 0, 16, 128, 128},      {255, 255, 255, 235, 128, 128}, {0, 0, 255, 63, 102, 240},
      {0, 255, 0, 173, 42, 26},     {255, 0, 0, 32, 240, 118},      {128, 128, 128, 126, 128, 128},
  };
  for (const auto& c : casos) {
    // 70x4: the vector steps and the scalar tail both run.
    const std::uint32_t w = 70, h = 4;
    std::vector<std::uint8_t> px;
    for (std::uint32_t i = 0; i < w * h; ++i) px.insert(px.end(), {c.b, c.g, c.r, 255});
    const auto o = converter(px, w, h, w * 4);
    for (auto v : o.y) ASSERT_EQ(v, c.y) << int(c.b) << "," << int(c.g) << "," << int(c.r);
    for (std::size_t i = 0; i < o.uv.size(); i += 2) {
      ASSERT_EQ(o.uv[i], c.u) << "U at " << i;
      ASSERT_EQ(o.uv[i + 1], c.v) << "V at " << i;
    }
  }
}

// The same picture at any width and row step: the vector and scalar paths
// must agree pixel for pixel, and odd sizes repeat the last row and column.
TEST(BgraParaNv12, EveryWidthAndStepGivesTheSameBytesAsTheWholeImage) {
  // The fixed seed gives the same noise on each run, so a failure can be repeated.
  std::mt19937 g(7);
  const std::uint32_t W = 131, H = 9;
  std::vector<std::uint8_t> base(std::size_t(W) * H * 4);
  for (auto& b : base) b = std::uint8_t(g());
  // Widths just below, at and above 32, and around 64, move the border between the vector steps
  // and the scalar tail.
  for (std::uint32_t w : {1u, 2u, 3u, 31u, 32u, 33u, 64u, 65u, 131u}) {
    for (std::uint32_t h : {1u, 2u, 3u, 9u}) {
      // Each row ends in 20 spare bytes of 0xEE. Code that took w * 4 for the row step, or read
      // past the last column, would mix them into the result.
      const std::size_t passo = std::size_t(w) * 4 + 20;
      std::vector<std::uint8_t> px(passo * h, 0xEE);
      for (std::uint32_t l = 0; l < h; ++l)
        std::copy_n(base.begin() + std::ptrdiff_t(l) * W * 4, w * 4, px.begin() + std::ptrdiff_t(l * passo));
      const auto o = converter(px, w, h, passo);
      for (std::uint32_t l = 0; l < h; ++l)
        for (std::uint32_t x = 0; x < w; ++x) {
          const std::uint8_t* p = &px[l * passo + x * 4];
          // The weights are scaled by 2^15; 16 << 15 is the studio black level and 1 << 14 is one
          // half, for rounding.
          const int y = (5983 * p[2] + 20127 * p[1] + 2032 * p[0] + (16 << 15) + (1 << 14)) >> 15;
          ASSERT_EQ(o.y[l * w + x], y) << w << "x" << h << " at " << x << "," << l;
        }
      const std::uint32_t pares = (w + 1) / 2;
      for (std::uint32_t l = 0; l < h; l += 2)
        for (std::uint32_t x = 0; x < pares; ++x) {
          // Sums of blue, green and red over the block's four samples.
          int s[3] = {};
          for (std::uint32_t dy = 0; dy < 2; ++dy)
            for (std::uint32_t dx = 0; dx < 2; ++dx) {
              // Clamping repeats the edge, so there are four samples even at odd sizes. At width
              // 3, block 1 reads columns 2 and 2; a 1x1 picture counts its only pixel four times.
              const std::uint8_t* p = &px[std::min(l + dy, h - 1) * passo + std::min(2 * x + dx, w - 1) * 4];
              for (int k = 0; k < 3; ++k) s[k] += p[k];
            }
          // The shift is 17 and not 15 because the sums hold four pixels, which adds two bits. The
          // U weights add up to 0, so grey gives 128; the V weights add up to -1, which the
          // rounding term absorbs.
          const int u = (-3298 * s[2] - 11094 * s[1] + 14392 * s[0] + (128 << 17) + (1 << 16)) >> 17;
          const int v = (14392 * s[2] - 13073 * s[1] - 1320 * s[0] + (128 << 17) + (1 << 16)) >> 17;
          const std::size_t i = std::size_t(l / 2) * pares * 2 + 2 * x;
          ASSERT_EQ(o.uv[i], u) << w << "x" << h << " block " << x << "," << l / 2;
          ASSERT_EQ(o.uv[i + 1], v) << w << "x" << h << " block " << x << "," << l / 2;
        }
    }
  }
}

// libswscale's BT.709 conversion is the yardstick: a smooth picture may
// differ by rounding only.
TEST(BgraParaNv12, AgreesWithLibswscaleOnASmoothPicture) {
  const std::uint32_t w = 256, h = 64;
  std::vector<std::uint8_t> px;
  // Blue rises and red falls by 1 per column, and green rises by 4 per row up to 252, so no
  // channel wraps around and neighbouring pixels stay close.
  for (std::uint32_t l = 0; l < h; ++l)
    for (std::uint32_t x = 0; x < w; ++x) px.insert(px.end(), {std::uint8_t(x), std::uint8_t(l * 4), std::uint8_t(255 - x), 255});
  const auto o = converter(px, w, h, w * 4);
  std::vector<std::uint8_t> y(w * h), uv(w * h / 2);
  nodi::plataforma::midia::ConversorCpu sws(w, h);
  sws.converter(px.data(), w * 4, y.data(), w, uv.data(), w);
  for (std::size_t i = 0; i < y.size(); ++i) ASSERT_LE(std::abs(int(y[i]) - int(o.y[i])), 1) << "Y " << i;
  for (std::size_t i = 0; i < uv.size(); ++i) ASSERT_LE(std::abs(int(uv[i]) - int(o.uv[i])), 2) << "UV " << i;
}

}  // namespace
