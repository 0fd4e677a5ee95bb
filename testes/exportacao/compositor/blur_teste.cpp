// The blur's mean on the CPU against the 25 bilinear reads it stands for,
// worked out one by one in double: a box tall enough to be split into
// bands on threads, two levels with the second one odd in size, the
// source's edge clamped, two areas mixed in turn.
#include "exportacao/compositor/blur.h"

#include <gtest/gtest.h>

#include <cmath>

namespace nodi {
namespace {

NivelMip nivel(std::uint32_t w, std::uint32_t h, std::uint32_t semente) {
  NivelMip m;
  m.largura = w;
  m.altura = h;
  m.bgra.resize(std::size_t(w) * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      for (std::uint32_t c = 0; c < 4; ++c)
        m.bgra[(std::size_t(y) * w + x) * 4 + c] = std::uint8_t((x * 37 + y * 91 + c * 53 + semente) * 2654435761u >> 24);
  return m;
}

double bilinear(const NivelMip& m, double u, double v, int c) {
  const auto em = [&](long x, long y) {
    x = std::clamp<long>(x, 0, long(m.largura) - 1);
    y = std::clamp<long>(y, 0, long(m.altura) - 1);
    return double(m.bgra[(std::size_t(y) * m.largura + std::size_t(x)) * 4 + std::size_t(c)]);
  };
  const double s = u * m.largura - 0.5, t = v * m.altura - 0.5;
  const double x0 = std::floor(s), y0 = std::floor(t), fx = s - x0, fy = t - y0;
  const long x = long(x0), y = long(y0);
  return (em(x, y) * (1 - fx) + em(x + 1, y) * fx) * (1 - fy) + (em(x, y + 1) * (1 - fx) + em(x + 1, y + 1) * fx) * fy;
}

TEST(Blur, MediaNaCpuIgualAsVinteECincoLeituras) {
  const NivelMip a = nivel(60, 34, 1), b = nivel(30, 17, 7);
  const float video[4] = {40, 30, 480, 270}, camera[3] = {0.45f, 0.55f, 1.6f};
  const std::vector<AreaBlur> areas{{0.0f, 0.1f, 0.6f, 0.9f, 1.0f}, {0.4f, 0.5f, 0.9f, 0.8f, 0.6f}};
  const plataforma::gpu::Retangulo caixa{20, 10, 200, 600};  // beyond the video: the edge is clamped
  const std::size_t passo = 240 * 4;
  std::vector<std::uint8_t> saida(passo * 640, 0);
  std::vector<float> trabalho;
  borrar_caixa(a, b, 0.5f, video, camera, areas, caixa, trabalho, saida.data() + caixa.top * passo + caixa.left * 4,
               passo);

  int maior = 0, com_media = 0;
  for (int y = caixa.top; y < caixa.bottom; ++y)
    for (int x = caixa.left; x < caixa.right; ++x) {
      const double u = camera[0] + ((x + 0.5 - video[0]) / video[2] - 0.5) / camera[2];
      const double v = camera[1] + ((y + 0.5 - video[1]) / video[3] - 0.5) / camera[2];
      const double du = 6.0 / video[2] / camera[2], dv = 6.0 / video[3] / camera[2];
      const std::uint8_t* p = saida.data() + std::size_t(y) * passo + std::size_t(x) * 4;
      for (int c = 0; c < 3; ++c) {
        double s = 0;
        for (int j = -2; j <= 2; ++j)
          for (int i = -2; i <= 2; ++i)
            s += 0.5 * bilinear(a, u + i * du, v + j * dv, c) + 0.5 * bilinear(b, u + i * du, v + j * dv, c);
        maior = std::max(maior, std::abs(int(p[c]) - int(std::lround(s / 25))));
      }
      double fica = 1;
      for (const AreaBlur& r : areas)
        if (u >= r.x0 && u <= r.x1 && v >= r.y0 && v <= r.y1) fica *= 1 - r.opacidade;
      EXPECT_NEAR(p[3], std::lround((1 - fica) * 255), 1) << x << "," << y;
      com_media += fica < 1;
    }
  EXPECT_LE(maior, 1);
  EXPECT_GT(com_media, 1000);
  // Nothing outside the box is written.
  EXPECT_EQ(saida[(std::size_t(5) * passo) + 100 * 4], 0);
  EXPECT_EQ(saida[(std::size_t(300) * passo) + 210 * 4], 0);
}

}  // namespace
}  // namespace nodi
