// The cursor track: sampling, smoothing, the pull onto clicks, visibility.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "editor/cursor/respostas.h"
#include "editor/cursor/trilha_cursor.h"
#include "editor/projeto.h"

namespace nodi {
namespace {

// Builds short event lists and checks the cursor track computed from them, sampled at 60 points a
// second. The position is the last move's coordinates minus the current origin, and shape and
// visibility travel in the same point. Cases with smoothing 0 expose the raw samples, so they can
// compare positions exactly, while smoothed ones mostly use bounds. Events are listed in time
// order, and the one case that appends out of order sorts them first.
EventoCursor origem(double t, double x, double y) {
  return {t, x, y, 0, CURSOR_ORIGEM};
}
EventoCursor mover(double t, double x, double y) {
  return {t, x, y, 0, CURSOR_MOVIMENTO};
}
EventoCursor pressao(double t, double x, double y, int botao = 0) {
  return {t, x, y, botao, CURSOR_PRESSAO};
}
EventoCursor forma(double t, int valor) {
  return {t, 0, 0, valor, CURSOR_FORMA};
}

AjusteCursor ajuste(float suavizacao, bool esconder_parado, float apos = 1.5f) {
  AjusteCursor a = cursor_padrao();
  a.suavizacao = suavizacao;
  a.esconder_parado = esconder_parado;
  a.apos = apos;
  return a;
}

// A pointer sweeping right at 600 px/s, one move every 8 ms.
std::vector<EventoCursor> varredura(double ate) {
  std::vector<EventoCursor> ev{origem(0, 0, 0), forma(0, 0)};
  for (double t = 0; t <= ate; t += 0.008) ev.push_back(mover(t, 600 * t, 100));
  return ev;
}

// Durations from a damaged or crafted projeto.json: every one gives a point
// count that can be allocated, the longest that of a day.
TEST(TrilhaCursor, DuracoesAbsurdasLimitadas) {
  // One day at 60 points a second plus the point at 0: 5184001.
  const std::size_t dia = 86400 * 60 + 1;
  const struct {
    double duracao;
    double limitada;
    std::size_t pontos;
  } casos[] = {{1e9, 86400, dia},       {1e300, 86400, dia},       {3e17, 86400, dia},
               {INFINITY, 0, 1},        {-INFINITY, 0, 1},         {std::nan(""), 0, 1},
               {86400, 86400, dia},     {-1e300, 0, 1},            {10, 10, 601}};
  // Infinity counts as no duration, not as a long one: it gives one point, while a finite 1e300 is
  // cut to a day.
  for (const auto& c : casos) {
    SCOPED_TRACE(c.duracao);
    EXPECT_EQ(duracao_limitada(c.duracao), c.limitada);
    EXPECT_EQ(pontos_da_trilha(c.duracao), c.pontos);
    EXPECT_EQ(pontos_da_trilha(duracao_limitada(c.duracao)), c.pontos);
  }
}

TEST(TrilhaCursor, NumeroDePontos) {
  EXPECT_EQ(pontos_da_trilha(10), 601u);
  // 1.001 * 60 = 60.06 is rounded up to 61, and the point at 0 makes 62.
  EXPECT_EQ(pontos_da_trilha(1.001), 62u);
  EXPECT_EQ(pontos_da_trilha(0), 1u);
  EXPECT_EQ(pontos_da_trilha(-3), 1u);
  EXPECT_EQ(pontos_da_trilha(std::nan("")), 1u);
  EXPECT_EQ(pontos_da_trilha(INFINITY), 1u);
  EXPECT_EQ(calcular_trilha_cursor({}, 10, cursor_padrao()).size(), 601u);
}

TEST(TrilhaCursor, SemEventosSomeAos17Pontos) {
  // The fade starts from 1 before point 0 and loses 1/18 a point, which is 0.3 s in full; point 0
  // is already at 17/18 and point 17 reaches 0.
  const auto t = calcular_trilha_cursor({}, 1.0, cursor_padrao());
  ASSERT_EQ(t.size(), 61u);
  for (std::size_t k = 0; k < t.size(); ++k) {
    EXPECT_EQ(t[k].x, 0.0f);
    EXPECT_EQ(t[k].y, 0.0f);
    EXPECT_EQ(t[k].forma, -1);
    if (k < 17)
      EXPECT_NEAR(t[k].alfa, 1.0 - double(k + 1) * 0.05555555555555556, 1e-6) << k;
    else
      EXPECT_NEAR(t[k].alfa, 0.0, 1e-12) << k;
  }
  EXPECT_NEAR(t[0].alfa, 0.9444444444444444, 1e-7);
  const std::uint8_t bytes[] = {241, 227, 212, 198, 184, 170, 156, 142, 128,
                                113, 99,  85,  71,  57,  43,  28,  14,  0};
  for (std::size_t k = 0; k < std::size(bytes); ++k) EXPECT_EQ(byte_alfa(t[k].alfa), bytes[k]) << k;
}

TEST(TrilhaCursor, DuracaoZeroUsaOsEventosDoInstanteZero) {
  // The track has just the point at 0 s: 50 - 10 and 70 - 20 give 40, 50, and the move at 0.001 s
  // comes too late to count.
  const auto t = calcular_trilha_cursor(
      {origem(0, 10, 20), mover(0, 50, 70), forma(0, 3), mover(0.001, 1, 1)}, 0, ajuste(0, true));
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0], (PontoCursor{40, 50, 1, 3}));
}

TEST(TrilhaCursor, EventosSoNoInicio) {
  const auto t =
      calcular_trilha_cursor({origem(0, 100, 100), mover(0, 500, 300), forma(0, 2)}, 2.0, ajuste(0, false));
  ASSERT_EQ(t.size(), 121u);
  for (const auto& p : t) EXPECT_EQ(p, (PontoCursor{400, 200, 1, 2}));
}

TEST(TrilhaCursor, SuavizacaoQuaseZeroEhAPosicaoBruta) {
  std::vector<EventoCursor> ev{origem(0, 0, 0), forma(0, 0), mover(0, 0, 0), mover(1.01, 1000, 0)};
  const auto bruta = calcular_trilha_cursor(ev, 2, ajuste(0.0005f, false));
  const auto suave = calcular_trilha_cursor(ev, 2, ajuste(0.0015f, false));
  // The jump at 1.01 s falls between points 60 (1.0 s) and 61 (1.0167 s). Raw samples hold the
  // last move, so they step exactly there; the slightly larger smoothing already mixes in both
  // sides.
  for (std::size_t k = 0; k < bruta.size(); ++k) EXPECT_EQ(bruta[k].x, k <= 60 ? 0.0f : 1000.0f) << k;
  EXPECT_GT(suave[60].x, 0.0f);
  EXPECT_LT(suave[61].x, 1000.0f);
}

TEST(TrilhaCursor, SaltoAntecipadoEArrastado) {
  std::vector<EventoCursor> ev{origem(0, 0, 0), forma(0, 0), mover(0, 0, 0), mover(1.01, 1000, 0)};
  const auto t = calcular_trilha_cursor(ev, 2, cursor_padrao());
  EXPECT_LT(t[35].x, 1.0f);
  EXPECT_GT(t[59].x, 1.0f);    // moves before the raw jump...
  EXPECT_LT(t[62].x, 999.0f);  // ...and settles after it
  EXPECT_GT(t[90].x, 999.0f);
  for (std::size_t k = 1; k < t.size(); ++k) EXPECT_GE(t[k].x, t[k - 1].x - 1e-3f) << k;
}

TEST(TrilhaCursor, PressaoNoInstanteDoPontoDaAPosicaoBruta) {
  for (int botao : {0, 1}) {
    auto ev = varredura(3);
    ev.push_back(pressao(1.5, 900, 100, botao));  // 1.5 s is point 90
    // The press was appended after moves up to 3 s, so it has to be sorted into place; a stable
    // sort keeps the origin and shape ahead of the move that shares time 0 with them.
    std::stable_sort(ev.begin(), ev.end(), [](const auto& a, const auto& b) { return a.t < b.t; });
    const auto puxada = calcular_trilha_cursor(ev, 3, cursor_padrao());
    EXPECT_FLOAT_EQ(puxada[90].x, 900.0f) << botao;
  }
  // Without the press the smoothed position is elsewhere.
  const auto livre = calcular_trilha_cursor(varredura(3), 3, cursor_padrao());
  // The last move before 1.5 s is at 1.496 s, where x is 897.6, so even the raw sample is short of
  // 900.
  EXPECT_GT(std::abs(livre[90].x - 900.0f), 0.5f);
}

TEST(TrilhaCursor, EscondeDepoisDoRepouso) {
  std::vector<EventoCursor> ev{origem(0, 0, 0), forma(0, 0)};
  for (int i = 0; i <= 8; ++i) ev.push_back(mover(0.25 * i, 100 + 10 * i, 100));  // last move at 2.0 s
  ev.push_back(mover(3.0, 180, 100));  // the same place: not a move
  const auto t = calcular_trilha_cursor(ev, 5, ajuste(0.7f, true, 1.5f));
  // The last real move is at 2.0 s; adding the 1.5 s of rest gives 3.5 s, point 210, the last one
  // fully visible. The repeated position at 3.0 s must not restart that count.
  for (std::size_t k = 0; k <= 210; ++k) EXPECT_EQ(t[k].alfa, 1.0f) << k;
  const std::uint8_t bytes[] = {241, 227, 212, 198, 184, 170, 156, 142, 128,
                                113, 99,  85,  71,  57,  43,  28,  14,  0};
  for (std::size_t i = 0; i < std::size(bytes); ++i) EXPECT_EQ(byte_alfa(t[211 + i].alfa), bytes[i]) << i;
  EXPECT_EQ(byte_alfa(t[300].alfa), 0);

  // A move brings it back in 0.12 s.
  auto volta = ev;
  volta.push_back(mover(4.0, 300, 100));
  const auto v = calcular_trilha_cursor(volta, 5, ajuste(0.7f, true, 1.5f));
  EXPECT_LT(v[239].alfa, 0.01f);
  // 1/60 s of a 0.12 s fade is 0.1389, so eight points, 240 to 247, bring it back to 1.
  EXPECT_NEAR(v[240].alfa, 0.1388888888888889, 1e-6);
  EXPECT_EQ(v[247].alfa, 1.0f);

  const auto negativo = calcular_trilha_cursor(ev, 5, ajuste(0.7f, true, -2.0f));
  // Rest of 0: shown only at the frames of a move (2.0 s), fading in between.
  EXPECT_LT(negativo[14].alfa, 1.0f);
  EXPECT_GT(negativo[120].alfa, negativo[119].alfa);
  EXPECT_LT(negativo[121].alfa, negativo[120].alfa);

  // The camera's cursor is never hidden for resting.
  for (const auto& p : trilha_cursor_padrao(ev, 5)) EXPECT_EQ(p.alfa, 1.0f);
}

TEST(TrilhaCursor, OrigemQueMudaDeslocaSemContarComoMovimento) {
  const std::vector<EventoCursor> ev{origem(0, 0, 0), mover(0, 100, 100), forma(0, 1), origem(1.0, 50, 0)};
  const auto t = calcular_trilha_cursor(ev, 3, ajuste(0, true, 1.5f));
  EXPECT_EQ(t[59].x, 100.0f);
  // The move stays at 100, 100 and the new origin is taken off it: 100 - 50 = 50, with y
  // unchanged.
  EXPECT_EQ(t[60].x, 50.0f);
  EXPECT_EQ(t[60].y, 100.0f);
  EXPECT_EQ(t[90].alfa, 1.0f);  // rest counted from 0 s
  EXPECT_LT(t[91].alfa, 1.0f);
}

TEST(TrilhaCursor, FormaEscondidaEEsconderTudo) {
  const std::vector<EventoCursor> ev{origem(0, 0, 0), mover(0, 10, 10), forma(0, 1), forma(1.0, -1),
                                     forma(2.0, 65538)};
  const auto t = calcular_trilha_cursor(ev, 3, ajuste(0, false));
  EXPECT_EQ(t[59].forma, 1);
  EXPECT_EQ(t[60].forma, -1);
  EXPECT_LT(t[60].alfa, 1.0f);
  // 65538 is 0x10002, so 2 remains.
  EXPECT_EQ(t[120].forma, 2);  // the low 16 bits
  AjusteCursor a = ajuste(0, false);
  a.esconder = true;
  EXPECT_LT(calcular_trilha_cursor(ev, 3, a)[0].alfa, 1.0f);
}

TEST(TrilhaCursor, EventosDepoisDoFimNaoEntram) {
  const std::vector<EventoCursor> ev{origem(0, 0, 0), mover(0, 10, 10), forma(0, 0), mover(1.001, 500, 500)};
  const auto t = calcular_trilha_cursor(ev, 1.0, ajuste(0, false));
  EXPECT_EQ(t.back().x, 10.0f);
}

TEST(TrilhaCursor, AntesDaPrimeiraPosicaoFicaNela) {
  const std::vector<EventoCursor> ev{origem(0, 0, 0), forma(0, 0), mover(0.5, 300, 200)};
  const auto t = calcular_trilha_cursor(ev, 1.0, ajuste(0, false));
  EXPECT_EQ(t[0].x, 300.0f);
  EXPECT_EQ(t[0].y, 200.0f);
  EXPECT_EQ(t[0].alfa, 0.9444444444444444f);  // not known yet
  // The position is known from point 30, and a 0.12 s fade takes eight points, so point 45 is well
  // past full visibility.
  EXPECT_EQ(t[45].alfa, 1.0f);
}

}  // namespace
}  // namespace nodi
