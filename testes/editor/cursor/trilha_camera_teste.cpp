// The camera track: active zooms, their eased ramps, the spring that
// follows the target and the clamp that keeps the view in the frame.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor/cursor/trilha_camera.h"

namespace nodi {
namespace {

// Drives calcular_trilha_camera with hand-built zooms and checks the points it returns, 60 a
// second, so t[180] is the camera at 3 s. A point is a scale and a view centre in fractions of the
// frame; 1, 0.5, 0.5 is the whole frame. The fixed-focus cases pin down timing, scale and
// clamping, and the cursor ones add a track in pixels to exercise the spring.
Zoom zoom(double inicio, double fim, float escala, std::string foco, float x, float y,
          float transicao = 0.6f) {
  Zoom z;
  z.inicio = inicio;
  z.fim = fim;
  z.escala = escala;
  z.foco = std::move(foco);
  z.x = x;
  z.y = y;
  z.transicao = transicao;
  return z;
}

void esperar(const PontoCamera& p, double escala, double x, double y, const char* onde) {
  EXPECT_NEAR(p.escala, escala, 1e-6) << onde;
  EXPECT_NEAR(p.x, x, 1e-6) << onde;
  EXPECT_NEAR(p.y, y, 1e-6) << onde;
}

TEST(TrilhaCamera, SemZoomsTudoInteiro) {
  const auto t = calcular_trilha_camera({}, {}, 1920, 1080, 10);
  ASSERT_EQ(t.size(), 601u);
  for (const auto& p : t) EXPECT_EQ(p, (PontoCamera{1, 0.5f, 0.5f}));
}

TEST(TrilhaCamera, ZoomFixo) {
  const auto t = calcular_trilha_camera({zoom(1, 5, 2, "fixo", 0.2f, 0.3f)}, {}, 1920, 1080, 10);
  esperar(t[60], 1, 0.5, 0.5, "1 s: the start is exclusive");
  // Half of the 0.6 s ramp has passed, so the scale is 1 + 0.5 = 1.5. Half the view is then 0.5 /
  // 1.5 = 0.333 of the frame, and neither 0.2 nor 0.3 can be the centre without showing past the
  // edge.
  esperar(t[78], 1.5, 0.5 / 1.5, 0.5 / 1.5, "1.3 s: half-way up the ramp, the view held in the frame");
  // At scale 2 the centre must stay within 0.25 to 0.75: 0.2 is moved to 0.25, 0.3 is kept.
  esperar(t[180], 2, 0.25, 0.3, "3 s: x held inside the frame");
  esperar(t[300], 1, 0.5, 0.5, "5 s: the end is exclusive");
  EXPECT_GT(t[61].escala, 1.0f);
  EXPECT_LT(t[299].escala, 1.01f);
}

struct CasoRampa {
  const char* nome;
  double inicio, fim;
  float transicao;
  std::size_t ponto;
  double escala;  // with escala 2
};

class Rampa : public ::testing::TestWithParam<CasoRampa> {};

// The table shows the ramp held between 0.05 s and half the segment. With 0 asked, point 1 is
// 0.0167 / 0.05, a third of the way; with 8 asked over 10 s, the ramp takes 5 s, so 2.5 s is
// half-way. The 0.06 s segment still uses 0.05 s rather than its half: 0.01 / 0.05 = 0.2.
TEST_P(Rampa, TempoDaRampa) {
  const auto& c = GetParam();
  const auto t =
      calcular_trilha_camera({zoom(c.inicio, c.fim, 2, "fixo", 0.5f, 0.5f, c.transicao)}, {}, 100, 100, 12);
  EXPECT_NEAR(t[c.ponto].escala, c.escala, 1e-5);
}

// E(x) = 4x^3 below one half: at a third of the ramp 4/27, at two thirds 1 - 4/27.
INSTANTIATE_TEST_SUITE_P(Tabela, Rampa,
                         ::testing::Values(CasoRampa{"curto", 0.99, 1.05, 0.6f, 60, 1 + 4 * 0.2 * 0.2 * 0.2},
                                           CasoRampa{"transicao_zero", 0, 10, 0.0f, 1, 1 + 4.0 / 27},
                                           CasoRampa{"transicao_negativa", 0, 10, -1.0f, 2, 2 - 4.0 / 27},
                                           CasoRampa{"transicao_3", 0, 10, 3.0f, 90, 1.5},
                                           CasoRampa{"transicao_3_cheia", 0, 10, 3.0f, 180, 2},
                                           CasoRampa{"transicao_8_metade", 0, 10, 8.0f, 150, 1.5},
                                           CasoRampa{"transicao_8_meio", 0, 10, 8.0f, 300, 2}),
                         [](const auto& i) { return std::string(i.param.nome); });

TEST(TrilhaCamera, EscalaAteUmNaoAproxima) {
  // At a scale of 1 or less the centre is dropped too: 0.1, 0.9 has no effect at the points
  // strictly inside the segment, 61 to 299.
  for (float e : {0.5f, 1.0f}) {
    const auto t = calcular_trilha_camera({zoom(1, 5, e, "fixo", 0.1f, 0.9f)}, {}, 100, 100, 6);
    for (std::size_t k = 61; k < 300; ++k) EXPECT_EQ(t[k], (PontoCamera{1, 0.5f, 0.5f})) << e << " " << k;
  }
}

TEST(TrilhaCamera, OPrimeiroDaListaDecideESegmentosQueSeTocam) {
  const auto sobre = calcular_trilha_camera(
      {zoom(1, 5, 2, "fixo", 0.3f, 0.3f), zoom(2, 6, 2, "fixo", 0.7f, 0.7f)}, {}, 100, 100, 7);
  esperar(sobre[180], 2, 0.3, 0.3, "both active");
  EXPECT_NEAR(sobre[330].x, 0.7, 1e-6);  // 5.5 s: only the second; its centre restarts at its point

  const auto tocam = calcular_trilha_camera(
      {zoom(1, 5, 2, "fixo", 0.3f, 0.3f), zoom(5, 9, 2, "fixo", 0.7f, 0.6f)}, {}, 100, 100, 10);
  esperar(tocam[300], 1, 0.5, 0.5, "5 s");
  // One point after the start the scale is barely over 1, so the clamp still holds x near 0.5; the
  // expected value is worked out from the scale returned.
  EXPECT_NEAR(tocam[301].x, 0.7 > 1 - 0.5 / tocam[301].escala ? 1 - 0.5 / tocam[301].escala : 0.7, 1e-6);
  EXPECT_NEAR(tocam[360].x, 0.7, 1e-6);
  EXPECT_NEAR(tocam[360].y, 0.6, 1e-6);
}

TEST(TrilhaCamera, FimAntesDoInicioNuncaAtivo) {
  // Activity needs inicio < t < fim, which no time meets when the two are equal or reversed.
  for (const auto& p : calcular_trilha_camera(
           {zoom(3, 3, 2, "fixo", 0.2f, 0.2f), zoom(4, 2, 2, "fixo", 0.2f, 0.2f)}, {}, 100, 100, 5))
    EXPECT_EQ(p, (PontoCamera{1, 0.5f, 0.5f}));
}

// A cursor at rest, in pixels; 361 points match a 6 s track.
std::vector<PontoCursor> parado(float x, float y, std::size_t n) {
  return std::vector<PontoCursor>(n, {x, y, 1, 0});
}

TEST(TrilhaCamera, SegueOCursor) {
  // Without a cursor track the zoom holds its own point.
  esperar(calcular_trilha_camera({zoom(1, 5, 2, "cursor", 0.4f, 0.6f)}, {}, 1920, 1080, 6)[180], 2, 0.4, 0.6,
          "no cursor");
  esperar(calcular_trilha_camera({zoom(1, 5, 2, "cursor", 0.1f, 0.1f)}, parado(960, 540, 361), 1920, 1080,
                                 6)[180],
          2, 0.5, 0.5, "centre");
  esperar(
      calcular_trilha_camera({zoom(1, 5, 2, "cursor", 0.5f, 0.5f)}, parado(0, 0, 361), 1920, 1080, 6)[180], 2,
      0.25, 0.25, "corner");
  // "fixo" exactly holds the point, whatever the cursor does.
  esperar(calcular_trilha_camera({zoom(1, 5, 2, "fixo", 0.4f, 0.6f)}, parado(0, 0, 361), 1920, 1080, 6)[180],
          2, 0.4, 0.6, "fixed");
}

TEST(TrilhaCamera, MolaAcompanhaCursorQueAnda) {
  // The cursor crosses the frame in 4 s; the centre trails it and never jumps.
  std::vector<PontoCursor> c;
  for (std::size_t k = 0; k <= 360; ++k) c.push_back({float(1920.0 * std::min(1.0, k / 240.0)), 540, 1, 0});
  const auto t = calcular_trilha_camera({zoom(0, 6, 2, "cursor", 0.5f, 0.5f)}, c, 1920, 1080, 6);
  // At 2.5 s the cursor is at 0.625 of the width; the centre must be behind it yet already off the
  // left limit of 0.25.
  EXPECT_LT(t[150].x, 150.0 / 240.0);
  EXPECT_GT(t[150].x, 0.25);
  for (std::size_t k = 2; k < t.size(); ++k) EXPECT_LT(std::abs(t[k].x - t[k - 1].x), 0.03) << k;
  EXPECT_NEAR(t[300].x, 0.75, 1e-3);  // clamped at the right edge
}

}  // namespace
}  // namespace nodi
