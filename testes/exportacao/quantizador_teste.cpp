// The frame quantiser: exact colours up to 256, a learnt 256-colour palette
// beyond that, close to the pixels it stands for.
#include "exportacao/quantizador.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <set>

namespace nodi {
namespace {

std::vector<std::uint8_t> quadro(std::uint32_t w, std::uint32_t h, auto&& cor) {
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const CorRgb c = cor(x, y);
      std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
      p[0] = c[0];
      p[1] = c[1];
      p[2] = c[2];
      p[3] = 255;
    }
  return px;
}

// Largest and mean per-channel error of the palette frame against the pixels.
std::pair<int, double> erro(const std::vector<std::uint8_t>& px, const QuadroPaleta& q) {
  int maior = 0;
  double soma = 0;
  for (std::size_t i = 0; i < q.indices.size(); ++i)
    for (int c = 0; c < 3; ++c) {
      const int d =
          std::abs(int(px[i * 4 + std::size_t(c)]) - int(q.paleta.at(q.indices[i])[std::size_t(c)]));
      maior = std::max(maior, d);
      soma += d;
    }
  return {maior, soma / double(q.indices.size() * 3)};
}

TEST(Quantizador, UpTo256ColoursAreKeptExactly) {
  for (std::uint32_t cores : {1u, 2u, 3u, 200u, 256u}) {
    const auto px = quadro(40, 32, [&](std::uint32_t x, std::uint32_t y) {
      const std::uint32_t k = (y * 40 + x) % cores;
      return CorRgb{std::uint8_t(k), std::uint8_t(255 - k), std::uint8_t(k * 7)};
    });
    const QuadroPaleta q = quantizar(px.data(), 40, 32);
    EXPECT_EQ(q.paleta.size(), cores);
    EXPECT_EQ(q.largura, 40u);
    EXPECT_EQ(q.altura, 32u);
    ASSERT_EQ(q.indices.size(), 40u * 32u);
    EXPECT_EQ(erro(px, q).first, 0) << cores << " colours";
  }
}

TEST(Quantizador, MoreColoursGet256CloseToThePixels) {
  struct Caso {
    const char* nome;
    std::uint32_t w, h;
    std::function<CorRgb(std::uint32_t, std::uint32_t)> cor;
    int maior;
    double media;
  };
  std::mt19937 sorte(7);
  std::vector<CorRgb> ruido(64 * 48);
  for (auto& c : ruido) c = {std::uint8_t(sorte()), std::uint8_t(sorte()), std::uint8_t(sorte())};
  const std::vector<Caso> casos{
      // A smooth two-way gradient (4,096 colours).
      {"gradient", 256, 256,
       [](std::uint32_t x, std::uint32_t y) {
         return CorRgb{std::uint8_t(x / 4 * 4), std::uint8_t(y / 4 * 4), 128};
       },
       24, 4.0},
      // Screen-like: three flat areas and a band of noise; the flat areas
      // must come out almost exact.
      {"flat areas", 320, 180,
       [&](std::uint32_t x, std::uint32_t y) {
         if (y < 48 && x < 64) return ruido[y * 64 + x];
         return x < 160 ? CorRgb{24, 40, 200} : y < 90 ? CorRgb{240, 240, 236} : CorRgb{8, 120, 40};
       },
       255, 3.0},
      // Fewer pixels than one sampling step, all colours distinct.
      {"tiny", 20, 20,
       [](std::uint32_t x, std::uint32_t y) {
         return CorRgb{std::uint8_t(x * 12), std::uint8_t(y * 12), std::uint8_t((x + y) * 6)};
       },
       40, 8.0},
  };
  for (const Caso& c : casos) {
    const auto px = quadro(c.w, c.h, c.cor);
    const QuadroPaleta q = quantizar(px.data(), c.w, c.h);
    ASSERT_EQ(q.paleta.size(), 256u) << c.nome;
    const auto [maior, media] = erro(px, q);
    EXPECT_LE(maior, c.maior) << c.nome;
    EXPECT_LE(media, c.media) << c.nome;
    // The last entry is always one in use, so the image data's code size
    // matches the 256-entry table.
    EXPECT_NE(std::find(q.indices.begin(), q.indices.end(), 255), q.indices.end()) << c.nome;
  }
  // The flat areas of the screen-like frame, one by one.
  const auto px = quadro(320, 180, casos[1].cor);
  const QuadroPaleta q = quantizar(px.data(), 320, 180);
  for (auto [x, y] : {std::pair{100u, 100u}, {300u, 20u}, {300u, 170u}}) {
    const CorRgb esperada = casos[1].cor(x, y), obtida = q.paleta[q.indices[y * 320 + x]];
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(obtida[k], esperada[k], 2) << x << "," << y;
  }
}

}  // namespace
}  // namespace nodi
