// Screen capture on the test display (Xvfb with a window manager and a
// compositor): frames in order and never above the rate, a still screen, the
// polling backend. How many frames a loaded machine keeps is measured in
// bench/captura, not here.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "apoio.h"
#include "base/idioma.h"
#include "captura/codificador.h"
#include "captura/fontes.h"
#include "captura/video.h"
#include "midia_teste.h"
#include "x11_teste.h"

namespace nodi {
namespace {

using namespace std::chrono_literals;

class CapturaTela_ : public ::testing::Test {
protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test display";
    auto g = ConjuntoGpu::criar();
    ASSERT_TRUE(g);
    g_ = *g;
    auto m = listar_monitores();
    ASSERT_FALSE(m.empty());
    monitor_ = m.front().id;
    pasta_ = teste::pasta_temporaria(::testing::UnitTest::GetInstance()->current_test_info()->name());
    setenv("APPDATA", pasta_.c_str(), 1);
    unsetenv("NODI_CAPTURA");
  }
  void TearDown() override {
    unsetenv("NODI_CAPTURA");
    std::filesystem::remove_all(pasta_);
  }
  std::string log() { return teste::ler_texto(pasta_ / "com.kel.nodi" / "nodi.log"); }
  // Counts the frames that reach the queue, as the encoder thread would.
  struct Contador {
    std::shared_ptr<FilaQuadros> fila = nova_fila_quadros();
    std::vector<std::int64_t> tempos;
    std::thread t{[this] {
      while (auto q = tirar_quadro(*fila)) {
        tempos.push_back(q->tempo);
        devolver_textura(*fila, std::move(q->textura));
      }
    }};
    std::vector<std::int64_t> fechar() {
      fechar_fila(*fila);
      t.join();
      return tempos;
    }
  };
  std::shared_ptr<ConjuntoGpu> g_;
  std::int64_t monitor_ = 0;
  std::filesystem::path pasta_;
};

// A terminal printing without pause repaints all the time; on a loaded
// machine it may take a while to come up.
teste::Programa animacao() {
  return teste::Programa(
      {"xterm", "-geometry", "100x40+0+0", "-e", "sh", "-c", "while :; do date +%N; done"});
}
bool terminal_visivel() {
  return teste::esperar_ate(
      [] { return std::system("xdotool search --onlyvisible --class xterm >/dev/null") == 0; });
}

TEST_F(CapturaTela_, AnAnimatedScreenGivesFramesInOrderNeverAboveTheRate) {
  auto anima = animacao();
  ASSERT_TRUE(anima.ok());
  ASSERT_TRUE(terminal_visivel());
  std::this_thread::sleep_for(1s);
  Contador c;
  auto relogio = novo_relogio();
  auto captura = iniciar_captura_tela(monitor_, g_, 1'000'000'000 / 60, nova_entrega(g_, relogio, c.fila));
  ASSERT_TRUE(captura) << captura.error().texto();
  EXPECT_STREQ(captura->backend(), "wgc");
  std::this_thread::sleep_for(300ms);
  iniciar_relogio(*relogio);
  std::this_thread::sleep_for(2s);
  parar_relogio(*relogio);
  parar_captura_tela(*captura);
  const auto tempos = c.fechar();
  EXPECT_GE(tempos.size(), 1u);
  EXPECT_LE(tempos.size(), 121u);
  for (std::size_t i = 1; i < tempos.size(); ++i) EXPECT_GT(tempos[i], tempos[i - 1]);
}

TEST_F(CapturaTela_, AStillScreenStillGivesAVideo) {
  auto fila = nova_fila_quadros();
  auto relogio = novo_relogio();
  const auto arquivo = (pasta_ / "tela.mp4").string();
  auto cod = abrir_codificador(g_, {1920, 1080, 60, 12'000'000}, std::nullopt, arquivo);
  ASSERT_TRUE(cod);
  auto slot = std::make_shared<SlotCodificador>(std::move(*cod));
  auto erro = std::make_shared<SlotTexto>(), aviso = std::make_shared<SlotTexto>();
  auto th = iniciar_thread_codificador(fila, slot, erro, aviso);
  ASSERT_TRUE(th);
  auto captura = iniciar_captura_tela(monitor_, g_, 1'000'000'000 / 60, nova_entrega(g_, relogio, fila));
  ASSERT_TRUE(captura);
  std::this_thread::sleep_for(300ms);  // the first image arrives before the start
  iniciar_relogio(*relogio);
  std::this_thread::sleep_for(3s);
  parar_relogio(*relogio);
  parar_captura_tela(*captura);
  fechar_fila(*fila);
  th->join();
  ASSERT_FALSE(erro->copia());
  auto g = slot->travar();
  ASSERT_TRUE(g->has_value());
  auto n = finalizar_codificador(**g, tempo_gravado(*relogio));
  ASSERT_TRUE(n) << n.error().texto();
  EXPECT_GE(*n, 1u);
  auto p = teste::sondar(arquivo);
  EXPECT_EQ(p["codec_name"], "h264");
  EXPECT_GE(std::atoi(p["nb_read_packets"].c_str()), 1);
}

TEST_F(CapturaTela_, PollingBackendOnRequest) {
  setenv("NODI_CAPTURA", "duplicacao", 1);
  auto anima = animacao();
  ASSERT_TRUE(terminal_visivel());
  std::this_thread::sleep_for(500ms);
  Contador c;
  auto relogio = novo_relogio();
  auto captura = iniciar_captura_tela(monitor_, g_, 1'000'000'000 / 60, nova_entrega(g_, relogio, c.fila));
  ASSERT_TRUE(captura) << captura.error().texto();
  EXPECT_STREQ(captura->backend(), "duplicacao");
  EXPECT_NE(log().find("captura: Desktop Duplication (sem a borda do Windows 10)"), std::string::npos)
      << log();
  std::this_thread::sleep_for(200ms);
  iniciar_relogio(*relogio);
  std::this_thread::sleep_for(1s);
  parar_relogio(*relogio);
  parar_captura_tela(*captura);
  const auto tempos = c.fechar();
  // At most one frame per 0.9 period, in order.
  ASSERT_GE(tempos.size(), 1u) << log();
  EXPECT_LE(tempos.size(), 68u);
  for (std::size_t i = 1; i < tempos.size(); ++i) EXPECT_GT(tempos[i], tempos[i - 1]);
}

// The clock starts and stops between two re-offers (microseconds against an
// 8 ms step): the kept first image of a still screen must still reach the
// queue, stamped at the start, on either backend.
TEST_F(CapturaTela_, AStillImageKeptBeforeTheStartReachesEvenAnInstantRecording) {
  for (const char* backend : {"wgc", "duplicacao"}) {
    SCOPED_TRACE(backend);
    setenv("NODI_CAPTURA", backend, 1);
    Contador c;
    auto relogio = novo_relogio();
    auto captura = iniciar_captura_tela(monitor_, g_, 1'000'000'000 / 60, nova_entrega(g_, relogio, c.fila));
    ASSERT_TRUE(captura) << captura.error().texto();
    ASSERT_STREQ(captura->backend(), backend);
    std::this_thread::sleep_for(500ms);  // the first image arrives before the start
    iniciar_relogio(*relogio);
    parar_relogio(*relogio);
    parar_captura_tela(*captura);
    const auto tempos = c.fechar();
    ASSERT_GE(tempos.size(), 1u) << log();
    EXPECT_EQ(tempos.front(), 0);
  }
}

TEST_F(CapturaTela_, AnUnknownMonitorFailsTheStart) {
  auto relogio = novo_relogio();
  auto r = iniciar_captura_tela(-5, g_, 1'000'000'000 / 60, nova_entrega(g_, relogio, nova_fila_quadros()));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().cadeia().front(), "CreateForMonitor");
}

}  // namespace
}  // namespace nodi
