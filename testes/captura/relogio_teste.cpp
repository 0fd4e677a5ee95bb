// The recording clock's mapping of instants, and the counter conversion.
#include "captura/relogio.h"

#include <gtest/gtest.h>

namespace nodi {
namespace {

using O = std::optional<std::int64_t>;

void com_pausa(Relogio& r) {
  r.iniciar(1000);
  r.pausar(2000);
  r.retomar(3000);
}

TEST(Relogio_, MapsInstantsAroundPauses) {
  Relogio r;
  com_pausa(r);
  for (auto [t, esperado] : {std::pair{999, O{}}, {1000, O{0}}, {1999, O{999}}, {2000, O{}}, {2999, O{}},
                             {3000, O{1000}}, {5000, O{3000}}})
    EXPECT_EQ(r.instante_gravacao(t), esperado) << t;
}

TEST(Relogio_, OpenPauseAndStop) {
  Relogio r;
  com_pausa(r);
  r.pausar(6000);
  EXPECT_EQ(r.instante_gravacao(5999), O{3999});
  EXPECT_EQ(r.instante_gravacao(6000), O{});
  EXPECT_EQ(r.tempo_gravado(99'999), 4000);
  // A second pause keeps the first start.
  r.pausar(6100);
  EXPECT_EQ(r.dados().pausa, O{6000});
  // Stopping while paused closes the pause at the same instant.
  r.parar(6500);
  EXPECT_EQ(r.dados().pausas.back(), (std::pair<std::int64_t, std::int64_t>{6000, 6500}));
  EXPECT_EQ(r.dados().parada, O{6500});
  EXPECT_EQ(r.tempo_gravado(99'999), 4000);

  Relogio s;
  com_pausa(s);
  s.parar(7000);
  EXPECT_EQ(s.instante_gravacao(7000), O{5000});
  EXPECT_EQ(s.instante_gravacao(7001), O{});
  EXPECT_EQ(s.tempo_gravado(99'999), 5000);
}

TEST(Relogio_, UnstartedClockMapsNothing) {
  Relogio r;
  EXPECT_FALSE(r.pausar(10));
  EXPECT_FALSE(r.dados().pausa);
  r.retomar(20);  // no open pause: nothing appended
  EXPECT_TRUE(r.dados().pausas.empty());
  EXPECT_EQ(r.instante_gravacao(0), O{});
  EXPECT_EQ(r.instante_gravacao(INICIO_NAO_DEFINIDO - 1), O{});
  EXPECT_EQ(r.tempo_gravado(123), 0);
  r.parar(50);
  EXPECT_EQ(r.dados().parada, O{50});
  EXPECT_EQ(r.instante_gravacao(40), O{});
  // The start is set once.
  Relogio s;
  s.iniciar(5);
  s.iniciar(9);
  EXPECT_EQ(s.inicio(), 5);
}

TEST(Relogio_, CounterConversionTruncates) {
  EXPECT_EQ(qpc_para_100ns(123'456'789, 10'000'000), 123'456'789);
  EXPECT_EQ(qpc_para_100ns(3'000'001, 3'000'000), 10'000'003);
  EXPECT_EQ(qpc_para_100ns(1'999, 1'000'000'000), 19);
  const auto a = agora_100ns(), b = agora_100ns();
  EXPECT_GT(a, 0);
  EXPECT_GE(b, a);
}

}  // namespace
}  // namespace nodi
