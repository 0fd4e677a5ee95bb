// Monitors on a display of the test's own (RandR changes would disturb every
// other test on the shared one): two RandR monitors in the listing's order,
// and a screen resize while the capture runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "captura/fontes.h"
#include "captura/relogio.h"
#include "captura/video.h"
#include "x11_teste.h"

namespace nodi {
namespace {

using namespace std::chrono_literals;

class MonitoresProprios : public ::testing::Test {
protected:
  // One display per process (ctest runs each test in a process of its
  // own), closed after every connection to it.
  static teste::TelaPropria& tela() {
    static teste::TelaPropria t("3200x1080x24");
    return t;
  }
  static void SetUpTestSuite() { tela(); }
  void SetUp() override {
    if (!tela().pronta()) GTEST_SKIP() << "Xvfb did not start";
  }
  static int sh(const std::string& comando) { return std::system((comando + " >/dev/null 2>&1").c_str()); }
};

TEST_F(MonitoresProprios, DoisMonitoresRandrVemOPrincipalPrimeiroDepoisPorX) {
  ASSERT_EQ(sh("xrandr --output screen --primary"), 0);
  // Added right to left: the order is the listing's, not the server's.
  ASSERT_EQ(sh("xrandr --setmonitor NODI_B 1280/339x720/191+1920+0 none"), 0);
  ASSERT_EQ(sh("xrandr --setmonitor NODI_A 640/169x480/127+1000+600 none"), 0);
  const auto m = listar_monitores();
  ASSERT_EQ(m.size(), 3u);
  EXPECT_TRUE(m[0].principal);
  EXPECT_EQ(std::tuple(m[0].x, m[0].y, m[0].largura, m[0].altura), std::tuple(0, 0, 3200u, 1080u));
  EXPECT_FALSE(m[1].principal);
  EXPECT_EQ(std::tuple(m[1].x, m[1].y, m[1].largura, m[1].altura), std::tuple(1000, 600, 640u, 480u));
  EXPECT_FALSE(m[2].principal);
  EXPECT_EQ(std::tuple(m[2].x, m[2].y, m[2].largura, m[2].altura), std::tuple(1920, 0, 1280u, 720u));
  for (std::size_t i = 0; i < m.size(); ++i) EXPECT_EQ(m[i].nome, "Monitor " + std::to_string(i + 1));
}

TEST_F(MonitoresProprios, UmaMudancaDeTamanhoDuranteACapturaDaOTamanhoVelhoPrimeiroDepoisONovo) {
  auto g = ConjuntoGpu::criar();
  ASSERT_TRUE(g) << g.error().texto();
  const auto ms = listar_monitores();
  ASSERT_FALSE(ms.empty());
  auto fila = nova_fila_quadros();
  std::mutex trava;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> tamanhos;
  std::thread leitor([&] {
    while (auto q = tirar_quadro(*fila)) {
      {
        std::lock_guard l(trava);
        tamanhos.emplace_back(q->largura, q->altura);
      }
      devolver_textura(*fila, std::move(q->textura));
    }
  });
  auto relogio = novo_relogio();
  auto captura = iniciar_captura_tela(ms.front().id, *g, 1'000'000'000 / 60, nova_entrega(*g, relogio, fila));
  ASSERT_TRUE(captura) << captura.error().texto();
  std::this_thread::sleep_for(300ms);
  iniciar_relogio(*relogio);
  const auto viu = [&](std::pair<std::uint32_t, std::uint32_t> t) {
    return teste::esperar_ate([&] {
      std::lock_guard l(trava);
      return std::find(tamanhos.begin(), tamanhos.end(), t) != tamanhos.end();
    });
  };
  EXPECT_TRUE(viu({3200, 1080}));
  ASSERT_EQ(sh("xrandr --newmode 1280x720_nodi 74.48 1280 1336 1472 1664 720 721 724 746 -hsync +vsync"), 0);
  ASSERT_EQ(sh("xrandr --addmode screen 1280x720_nodi"), 0);
  ASSERT_EQ(sh("xrandr --output screen --mode 1280x720_nodi"), 0);
  EXPECT_TRUE(viu({1280, 720}));
  parar_relogio(*relogio);
  parar_captura_tela(*captura);
  fechar_fila(*fila);
  leitor.join();
  ASSERT_FALSE(tamanhos.empty());
  EXPECT_EQ(tamanhos.front(), (std::pair{3200u, 1080u}));
  EXPECT_EQ(tamanhos.back(), (std::pair{1280u, 720u}));
  // Never the old size again once the new one came.
  const auto novo = std::find(tamanhos.begin(), tamanhos.end(), std::pair{1280u, 720u});
  EXPECT_EQ(std::count(novo, tamanhos.end(), std::pair{3200u, 1080u}), 0);
}

}  // namespace
}  // namespace nodi
