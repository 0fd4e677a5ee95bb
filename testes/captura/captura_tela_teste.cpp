// Screen capture on the test display (Xvfb with a window manager and a
// compositor): frames in order and never above the rate, a still screen, the
// polling backend. How many frames a loaded machine keeps is measured in
// bench/captura, not here.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <sstream>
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
  // Records the monitor into `arquivo` through the encoder thread while
  // `durante` runs with the started clock; the frames written, or the error.
  Resultado<std::uint64_t> gravar(const std::filesystem::path& arquivo,
                                  const std::function<void(Relogio&)>& durante) {
    auto fila = nova_fila_quadros();
    fila_gravando_ = fila;
    auto relogio = novo_relogio();
    auto cod = abrir_codificador(g_, {1920, 1080, 60, 12'000'000}, std::nullopt, arquivo.string());
    if (!cod) return std::unexpected(cod.error());
    auto slot = std::make_shared<SlotCodificador>(std::move(*cod));
    auto erro = std::make_shared<SlotTexto>(), aviso = std::make_shared<SlotTexto>();
    auto th = iniciar_thread_codificador(fila, slot, erro, aviso);
    if (!th) return std::unexpected(th.error());
    auto captura = iniciar_captura_tela(monitor_, g_, 1'000'000'000 / 60, nova_entrega(g_, relogio, fila));
    if (captura) {
      std::this_thread::sleep_for(300ms);  // the first image arrives before the start
      iniciar_relogio(*relogio);
      durante(*relogio);
      parar_relogio(*relogio);
      parar_captura_tela(*captura);
    }
    fechar_fila(*fila);
    th->join();
    if (!captura) return std::unexpected(captura.error());
    if (auto e = erro->copia()) return falha(*e);
    auto g = slot->travar();
    if (!g->has_value()) return falha("no encoder");
    return finalizar_codificador(**g, tempo_gravado(*relogio));
  }
  std::shared_ptr<FilaQuadros> fila_gravando_;  // the queue of the recording `gravar` runs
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
  const auto arquivo = pasta_ / "tela.mp4";
  auto n = gravar(arquivo, [](Relogio&) { std::this_thread::sleep_for(3s); });
  ASSERT_TRUE(n) << n.error().texto();
  EXPECT_GE(*n, 1u);
  auto p = teste::sondar(arquivo);
  EXPECT_EQ(p["codec_name"], "h264");
  EXPECT_GE(std::atoi(p["nb_read_packets"].c_str()), 1);
}

// One frame of the video at `tempo` (100-ns units), as BGRA.
std::vector<std::uint8_t> quadro_do_video(const std::filesystem::path& arquivo, std::int64_t tempo) {
  const auto saida = arquivo.parent_path() / "quadro.raw";
  // Frames come only when the screen changes: the one shown at `tempo` is
  // the last before it, which the fps filter repeats up to there.
  const std::string cmd = "ffmpeg -v error -y -i '" + arquivo.string() +
                          "' -vf fps=60,trim=start=" + std::to_string(double(tempo) / 1e7) +
                          " -frames:v 1 -f rawvideo -pix_fmt bgra '" + saida.string() + "'";
  if (std::system(cmd.c_str()) != 0) return {};
  const std::string d = teste::ler_texto(saida);
  return {d.begin(), d.end()};
}

// Only a small square in a corner changes: the frames after the change
// show it, the frames before do not, and the rest of every frame is the
// screen as it is, though only the square was read again.
TEST_F(CapturaTela_, ASmallChangeInACornerIsInTheVideoAtItsTimeAndTheRestIsTheScreen) {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_TRUE(d);
  const Window raiz = DefaultRootWindow(d);
  constexpr int X = 1840, Y = 16, LADO = 64;
  XSetWindowAttributes atr{};
  atr.override_redirect = True;
  atr.background_pixel = 0xff0000;
  const Window w = XCreateWindow(d, raiz, X, Y, LADO, LADO, 0, CopyFromParent, InputOutput, CopyFromParent,
                                 CWOverrideRedirect | CWBackPixel, &atr);
  XMapRaised(d, w);
  XSync(d, False);
  std::this_thread::sleep_for(1s);

  const auto arquivo = pasta_ / "tela.mp4";
  std::optional<std::int64_t> mudou;
  auto n = gravar(arquivo, [&](Relogio& relogio) {
    std::this_thread::sleep_for(1500ms);
    XSetWindowBackground(d, w, 0x0000ff);
    XClearWindow(d, w);
    XSync(d, False);
    mudou = instante_gravacao(relogio, agora_100ns());
    std::this_thread::sleep_for(1500ms);
  });
  ASSERT_TRUE(n) << n.error().texto();
  ASSERT_TRUE(mudou);

  // Allowing for the time the server and a loaded machine take to show it.
  const auto antes = quadro_do_video(arquivo, *mudou - 5'000'000);
  const auto depois = quadro_do_video(arquivo, *mudou + 8'000'000);
  ASSERT_EQ(antes.size(), 1920u * 1080 * 4);
  ASSERT_EQ(depois.size(), 1920u * 1080 * 4);
  const auto px = [](const std::vector<std::uint8_t>& q, int x, int y) {
    return &q[(std::size_t(y) * 1920 + x) * 4];
  };
  const std::uint8_t* a = px(antes, X + LADO / 2, Y + LADO / 2);
  const std::uint8_t* b = px(depois, X + LADO / 2, Y + LADO / 2);
  EXPECT_GT(a[2], 200);
  EXPECT_LT(a[0], 60);
  EXPECT_GT(b[0], 200);
  EXPECT_LT(b[2], 60);

  XImage* tela = XGetImage(d, raiz, 0, 0, 1920, 1080, AllPlanes, ZPixmap);
  ASSERT_TRUE(tela);
  // Outside the square and its shadow: the video against the screen, and
  // the frame before against the frame after.
  double soma_tela = 0, soma_quadros = 0;
  int amostras = 0, longe = 0;
  for (int y = 0; y < 1080; y += 6)
    for (int x = 0; x < 1920; x += 6) {
      if (x >= X - 32 && y < Y + LADO + 32) continue;
      const auto* t =
          reinterpret_cast<const std::uint8_t*>(tela->data + std::size_t(y) * tela->bytes_per_line + x * 4);
      for (int k = 0; k < 3; ++k) {
        const int dt = std::abs(int(px(depois, x, y)[k]) - int(t[k]));
        soma_tela += dt;
        soma_quadros += std::abs(int(px(depois, x, y)[k]) - int(px(antes, x, y)[k]));
        if (dt > 48) ++longe;
      }
      ++amostras;
    }
  XDestroyImage(tela);
  EXPECT_LT(soma_tela / (3.0 * amostras), 4.0);
  EXPECT_LT(longe, amostras * 3 / 100);
  EXPECT_LT(soma_quadros / (3.0 * amostras), 1.0);
  XDestroyWindow(d, w);
  XCloseDisplay(d);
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

// A window of its own connection repainted in another colour every 5 ms
// while `ativo`: damage three times as often as a 60 fps frame.
struct Pintor {
  Display* d = XOpenDisplay(nullptr);
  Window w = 0;
  std::atomic<bool> ativo{false}, fim{false};
  std::thread t;
  Pintor() {
    XSetWindowAttributes atr{};
    atr.override_redirect = True;
    w = XCreateWindow(d, DefaultRootWindow(d), 400, 300, 240, 240, 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWOverrideRedirect, &atr);
    XMapRaised(d, w);
    XSync(d, False);
    t = std::thread([this] {
      GC gc = XCreateGC(d, w, 0, nullptr);
      for (unsigned long k = 0; !fim; ++k) {
        if (ativo) {
          XSetForeground(d, gc, (k * 0x2f1b37) & 0xffffff);
          XFillRectangle(d, w, gc, 0, 0, 240, 240);
          XSync(d, False);
        }
        std::this_thread::sleep_for(5ms);
      }
      XFreeGC(d, gc);
    });
  }
  ~Pintor() {
    fim = true;
    t.join();
    XDestroyWindow(d, w);
    XCloseDisplay(d);
  }
};

// The video's frame times in seconds, in order.
std::vector<double> tempos_do_video(const std::filesystem::path& arquivo) {
  std::istringstream pts(
      teste::saida_de("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 '" +
                      arquivo.string() + "'"));
  std::vector<double> t;
  for (double v; pts >> v;) t.push_back(v);
  std::sort(t.begin(), t.end());
  return t;
}

// Damage three times a frame period, a still screen long enough for a
// flush before it, a pause right after a frame: whatever the capture gets,
// no two frames of tela.mp4 are closer than 0.9 of the period (to the
// track's 10 us unit), or players read a rate far above the real one.
TEST_F(CapturaTela_, NoTwoFramesOfTheVideoAreCloserThanNineTenthsOfThePeriod) {
  struct Caso {
    const char* nome;
    std::function<void(Pintor&, Relogio&, FilaQuadros&)> durante;
  };
  const std::vector<Caso> casos{
      {"changing every 5 ms",
       [](Pintor& p, Relogio&, FilaQuadros&) {
         p.ativo = true;
         std::this_thread::sleep_for(2s);
       }},
      {"still past a flush, then changing",
       [](Pintor& p, Relogio&, FilaQuadros&) {
         std::this_thread::sleep_for(900ms);
         p.ativo = true;
         std::this_thread::sleep_for(1s);
       }},
      {"paused right after a frame",
       [](Pintor& p, Relogio& r, FilaQuadros& f) {
         p.ativo = true;
         std::this_thread::sleep_for(700ms);
         // As the session pauses: the flush goes at the pause's time.
         pausar_relogio(r);
         pedir_descarga(f, tempo_gravado(r));
         std::this_thread::sleep_for(300ms);
         retomar_relogio(r);
         std::this_thread::sleep_for(700ms);
       }},
  };
  constexpr double MINIMO = 0.9 / 60 - 10e-6 - 1e-9;
  for (const auto& k : casos) {
    SCOPED_TRACE(k.nome);
    Pintor p;
    ASSERT_TRUE(p.d);
    std::this_thread::sleep_for(300ms);
    const auto arquivo = pasta_ / "tela.mp4";
    auto n = gravar(arquivo, [&](Relogio& r) { k.durante(p, r, *fila_gravando_); });
    p.ativo = false;
    ASSERT_TRUE(n) << n.error().texto();
    const auto t = tempos_do_video(arquivo);
    ASSERT_GE(t.size(), 3u);
    int perto = 0;
    for (std::size_t i = 1; i < t.size(); ++i)
      if (t[i] - t[i - 1] < MINIMO) {
        ++perto;
        ADD_FAILURE() << "frames " << i - 1 << " and " << i << " at " << t[i - 1] << " and " << t[i];
      }
    EXPECT_EQ(perto, 0) << t.size() << " frames";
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
