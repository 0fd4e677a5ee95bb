/*
 * Checks the pacing rule of a splash screen and the text of its steps. Calls to aplicar carry a
 * target and a made-up time, and the tests check whether to paint, how long to wait and which step
 * is shown. Steps rise one at a time, at least 300 ms apart, and never go back. Table cases cover
 * single calls, while a small event loop replays whole sequences of target raises, first with a
 * fixed input and then with random ones.
 */
#include "splash/passos.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace nodi {
namespace {

using namespace std::chrono_literals;
using Relogio = PassosSplash::Relogio;
const Relogio::time_point T0{};

TEST(TextoPasso, CadaPassoEmCadaIdioma) {
  struct Caso {
    std::uint64_t passo;
    std::uint8_t idioma;
    std::string_view texto;
  };
  const Caso casos[] = {
      {0, 0, "Iniciando…"},
      {1, 0, "Carregando interface…"},
      {2, 0, "Preparando placa de vídeo…"},
      {0, 1, "Starting…"},
      {1, 1, "Loading interface…"},
      {2, 1, "Preparing graphics card…"},
      {0, 2, "Iniciando…"},
      {1, 2, "Cargando interfaz…"},
      {2, 2, "Preparando tarjeta gráfica…"},
      // Past the last step and unknown languages.
      {7, 1, "Preparing graphics card…"},
      {1, 3, "Carregando interface…"},
      {2, 255, "Preparando placa de vídeo…"},
  };
  for (const auto& c : casos) {
    // The cast makes a failure print the language as a number, because a uint8_t streams as a
    // character.
    EXPECT_EQ(texto_passo(c.passo, c.idioma), c.texto) << "passo " << c.passo << " idioma " << int(c.idioma);
  }
}

TEST(TextoPasso, TerminaNoCaractereReticencias) {
  for (std::uint8_t idioma : {0, 1, 2})
    for (std::uint64_t passo : {0, 1, 2}) {
      const auto t = texto_passo(passo, idioma);
      EXPECT_TRUE(t.ends_with("\u2026")) << t;
      EXPECT_FALSE(t.ends_with("...")) << t;
    }
}

TEST(PassosSplash, RegraComRelogioInjetado) {
  struct Caso {
    const char* nome;
    std::uint64_t alvo;
    // Negative values stand for a clock that went backwards.
    Relogio::duration agora;  // since the last change, at T0
    bool pintar;
    std::optional<std::chrono::milliseconds> temporizador;
    std::uint64_t mostrado;
  };
  // The wait is the remainder cut to whole milliseconds plus 1, so the timer can't fire early: at
  // 100 ms it is 200 + 1 = 201, and at 299.5 ms it is 0 + 1 = 1.
  const Caso casos[] = {
      {"alvo alcançado: nada", 0, 5s, false, std::nullopt, 0},
      {"cedo: espera o resto mais 1 ms", 1, 100ms, false, 201ms, 0},
      {"logo no início: 301 ms", 1, 0ms, false, 301ms, 0},
      {"frações de ms arredondam para baixo", 1, 299500us, false, 1ms, 0},
      {"exatamente 300 ms: avança", 1, 300ms, true, std::nullopt, 1},
      {"um passo por vez, o resto em 300 ms", 2, 5s, true, 300ms, 1},
      {"relógio para trás conta como zero", 1, -50ms, false, 301ms, 0},
  };
  for (const auto& c : casos) {
    // A new object for each row, since aplicar changes the step shown and the time the next
    // interval counts from.
    PassosSplash p(T0);
    const auto r = p.aplicar(c.alvo, T0 + c.agora);
    EXPECT_EQ(r.pintar, c.pintar) << c.nome;
    EXPECT_EQ(r.temporizador, c.temporizador) << c.nome;
    EXPECT_EQ(p.mostrado(), c.mostrado) << c.nome;
  }
}

TEST(PassosSplash, NuncaDesce) {
  PassosSplash p(T0);
  p.aplicar(2, T0 + 300ms);
  p.aplicar(2, T0 + 600ms);
  ASSERT_EQ(p.mostrado(), 2u);
  // Ten seconds is far beyond the interval, so only the lower target can be holding the paint
  // back.
  const auto r = p.aplicar(1, T0 + 10s);
  EXPECT_FALSE(r.pintar);
  EXPECT_EQ(p.mostrado(), 2u);
}

// Plays the splash loop on a made-up clock: the rule runs at each raise of the
// target (a wake-up) and when its timer expires, as the thread does.
struct Simulacao {
  struct Elevacao {
    Relogio::duration quando;
    std::uint64_t alvo;
  };
  std::vector<std::pair<Relogio::duration, std::uint64_t>> pinturas;  // time, step shown

  // The whole run happens here, so pinturas is complete once the object exists. Raises must come
  // sorted by time, because only the next one is looked at.
  explicit Simulacao(std::vector<Elevacao> elevacoes) {
    PassosSplash p(T0);
    std::uint64_t alvo = 0;
    std::optional<Relogio::duration> prazo;
    std::size_t i = 0;
    // The window posts itself one wake-up as it shows.
    std::optional<Relogio::duration> proximo_acordar = Relogio::duration::zero();
    // The cap ends the run even if the rule kept asking for timers forever.
    for (int voltas = 0; voltas < 10000; ++voltas) {
      std::optional<Relogio::duration> agora;
      // Picks the earliest of the next raise, the first wake-up and the timer; with none left, the
      // run is over.
      if (i < elevacoes.size()) agora = elevacoes[i].quando;
      if (proximo_acordar && (!agora || *proximo_acordar <= *agora)) agora = proximo_acordar;
      if (prazo && (!agora || *prazo < *agora)) agora = prazo;
      if (!agora) break;
      // Everything due by this instant is consumed before the rule runs, so simultaneous events
      // lead to one call with the highest target.
      while (i < elevacoes.size() && elevacoes[i].quando <= *agora)
        alvo = std::max(alvo, elevacoes[i++].alvo);
      if (proximo_acordar && *proximo_acordar <= *agora) proximo_acordar.reset();
      if (prazo && *prazo <= *agora) prazo.reset();
      const auto r = p.aplicar(alvo, T0 + *agora);
      if (r.pintar) pinturas.emplace_back(*agora, p.mostrado());
      if (r.temporizador) prazo = *agora + *r.temporizador;
    }
  }
};

TEST(PassosSplash, AlvoDoisLogoNoInicioPintaAos300E600) {
  Simulacao s({{0ms, 2}});
  // Stops here on a wrong count, as the lines below index both entries. The expected paints fall
  // at 301 and 601 ms.
  ASSERT_EQ(s.pinturas.size(), 2u);
  EXPECT_EQ(s.pinturas[0].second, 1u);
  EXPECT_EQ(s.pinturas[1].second, 2u);
  EXPECT_GE(s.pinturas[0].first, 300ms);
  EXPECT_LE(s.pinturas[0].first, 302ms);
  EXPECT_GE(s.pinturas[1].first - s.pinturas[0].first, 300ms);
  EXPECT_LE(s.pinturas[1].first, 602ms);
}

TEST(PassosSplash, ElevacoesAoAcasoNuncaAvancamMaisDepressaQue300ms) {
  // The fixed seed repeats the same rounds on each run with a given standard library.
  std::mt19937 gerador(1103);
  for (int rodada = 0; rodada < 500; ++rodada) {
    std::vector<Simulacao::Elevacao> el;
    Relogio::duration t{};
    std::uint64_t alvo = 0;
    const int n = std::uniform_int_distribution(1, 6)(gerador);
    for (int k = 0; k < n; ++k) {
      t += std::chrono::microseconds(std::uniform_int_distribution(0, 400000)(gerador));
      alvo += std::uniform_int_distribution(0, 2)(gerador);
      el.push_back({t, alvo});
    }
    Simulacao s(el);
    std::uint64_t anterior = 0;
    // Starts at zero, the time the object was built, so the first step must wait out the interval
    // too.
    Relogio::duration ultima{};
    for (const auto& [quando, passo] : s.pinturas) {
      EXPECT_EQ(passo, anterior + 1) << "rodada " << rodada;
      EXPECT_GE(quando - ultima, PassosSplash::INTERVALO) << "rodada " << rodada;
      anterior = passo;
      ultima = quando;
    }
    // Reaches the target, with no more than the interval and the 1 ms margin lost per step.
    EXPECT_EQ(anterior, alvo) << "rodada " << rodada;
    if (alvo > 0) {
      // Allows 302 ms per step after the last raise: with target 2 last raised at 400 ms, the
      // final paint may come no later than 1004 ms.
      const auto pronto =
          std::max(el.back().quando, Relogio::duration{}) + alvo * (PassosSplash::INTERVALO + 2ms);
      EXPECT_LE(ultima, pronto) << "rodada " << rodada;
    }
  }
}

}  // namespace
}  // namespace nodi
