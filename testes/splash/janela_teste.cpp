// The splash on a real X display: found through the command-line X tools, as
// a user of the desktop would see it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/idioma.h"
#include "plataforma/splash.h"
#include "splash/imagem.h"
#include "splash/passos.h"
#include "splash/splash.h"
#include "apoio.h"

namespace nodi {
namespace {

using namespace std::chrono_literals;
using Relogio = std::chrono::steady_clock;

std::string saida_de(const std::string& comando) { return nodi::teste::saida_de(comando + " 2>/dev/null"); }

// This process's visible splash window, if any.
std::optional<std::string> janela_visivel() {
  const std::string s = saida_de("xdotool search --all --onlyvisible --pid " + std::to_string(getpid()) +
                                 " --classname NodiSplash");
  std::smatch m;
  if (std::regex_search(s, m, std::regex("[0-9]+"))) return m.str();
  return std::nullopt;
}

std::optional<std::string> esperar_janela(Relogio::duration limite) {
  const auto fim = Relogio::now() + limite;
  do {
    if (auto j = janela_visivel()) return j;
    std::this_thread::sleep_for(10ms);
  } while (Relogio::now() < fim);
  return std::nullopt;
}

int campo(const std::string& texto, const std::string& rotulo) {
  std::smatch m;
  if (!std::regex_search(texto, m, std::regex(rotulo + ":\\s*(-?[0-9]+)"))) return -99999;
  return std::stoi(m[1]);
}

// The primary monitor cut to the work area, read with the X tools.
plat::Retangulo area_esperada() {
  plat::Retangulo a;
  std::smatch m;
  // " 0: +*NAME W/mmxH/mm+X+Y  NAME": the one marked "*" is primary, else the first.
  const std::string monitores = saida_de("xrandr --listactivemonitors");
  const std::regex linha(
      "[0-9]+: \\+?(\\*?)\\S*\\s+([0-9]+)/[0-9]+x([0-9]+)/[0-9]+\\+(-?[0-9]+)\\+(-?[0-9]+)");
  bool primario = false;
  for (auto it = std::sregex_iterator(monitores.begin(), monitores.end(), linha);
       it != std::sregex_iterator(); ++it) {
    const auto& l = *it;
    if (primario || (a.largura > 0 && l[1].length() == 0)) continue;
    a = {std::stoi(l[4]), std::stoi(l[5]), std::stoi(l[2]), std::stoi(l[3])};
    primario = l[1].length() > 0;
  }
  const std::string area = saida_de("xprop -root _NET_WORKAREA");
  if (std::regex_search(area, m, std::regex("= ([0-9]+), ([0-9]+), ([0-9]+), ([0-9]+)"))) {
    const int x0 = std::max(a.x, std::stoi(m[1])), y0 = std::max(a.y, std::stoi(m[2]));
    const int x1 = std::min(a.x + a.largura, std::stoi(m[1]) + std::stoi(m[3]));
    const int y1 = std::min(a.y + a.altura, std::stoi(m[2]) + std::stoi(m[4]));
    a = {x0, y0, x1 - x0, y1 - y0};
  }
  return a;
}

// The window's pixels as 0xRRGGBB, read from an xwd dump.
std::vector<std::uint32_t> pixels_da_janela(const std::string& id, int& largura, int& altura) {
  const std::string d = saida_de("xwd -silent -id " + id);
  std::vector<std::uint32_t> px;
  if (d.size() < 100) return px;
  auto be = [&](std::size_t i) {
    const auto* u = reinterpret_cast<const unsigned char*>(d.data()) + i * 4;
    return std::uint32_t(u[0]) << 24 | std::uint32_t(u[1]) << 16 | std::uint32_t(u[2]) << 8 | u[3];
  };
  const std::uint32_t cabecalho = be(0), ordem = be(7), bpp = be(11), por_linha = be(12);
  const std::uint32_t mr = be(14), mg = be(15), mb = be(16), cores = be(19);
  largura = static_cast<int>(be(4));
  altura = static_cast<int>(be(5));
  const std::size_t inicio = cabecalho + cores * 12;
  if (bpp != 32 || d.size() < inicio + std::size_t(por_linha) * altura) return px;
  auto canal = [](std::uint32_t v, std::uint32_t mascara) { return (v & mascara) >> __builtin_ctz(mascara); };
  for (int y = 0; y < altura; ++y)
    for (int x = 0; x < largura; ++x) {
      const auto* u =
          reinterpret_cast<const unsigned char*>(d.data()) + inicio + std::size_t(y) * por_linha + x * 4;
      const std::uint32_t v = ordem == 0 ? (u[0] | u[1] << 8 | u[2] << 16 | std::uint32_t(u[3]) << 24)
                                         : (std::uint32_t(u[0]) << 24 | u[1] << 16 | u[2] << 8 | u[3]);
      px.push_back(canal(v, mr) << 16 | canal(v, mg) << 8 | canal(v, mb));
    }
  return px;
}

// What the splash must show at a step: the picture, "v<version>" and the status
// line in Geist 13 px, centred on x 428 with their bottoms at y 322 and 339.
std::vector<std::uint32_t> quadro_esperado(std::uint64_t passo, std::uint8_t idioma) {
  const auto r = recursos_splash();
  auto img = decodificar_imagem(r.imagem_png);
  if (!img) return {};
  const plat::LinhaSplash linhas[] = {
      {"v" NODI_VERSAO, 428, 322, 13, 0xD6D6D6},
      {std::string(texto_passo(passo, idioma)), 428, 339, 13, 0xD6D6D6},
  };
  auto px = plat::compor_splash(800, 450, r.fonte_ttf, {img->bgra, linhas, 0x1C1C1C});
  std::vector<std::uint32_t> rgb;
  if (!px) return rgb;
  for (std::size_t i = 0; i + 3 < px->size(); i += 4)
    rgb.push_back(std::uint32_t((*px)[i + 2]) << 16 | (*px)[i + 1] << 8 | (*px)[i]);
  return rgb;
}

class JanelaSplashReal : public ::testing::Test {
protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "sem DISPLAY: roda em scripts/ambiente-teste";
    JANELA_SPLASH.store(0);
    PASSO_SPLASH.store(0);
    SPLASH_FECHANDO.store(0);
  }
  void TearDown() override {
    fechar_splash();
    if (thread_.joinable()) thread_.join();
    IDIOMA_UI.store(0);
  }
  void iniciar() {
    auto t = iniciar_splash();
    ASSERT_TRUE(t) << t.error().texto();
    thread_ = std::move(*t);
  }
  std::thread thread_;
};

// How soon it shows is measured by bench/splash, not here: under the suite's
// parallel load a one-second limit failed on a healthy splash.
TEST_F(JanelaSplashReal, ApareceCentradaNoMonitorPrincipalESomeAoFechar) {
  iniciar();
  const auto id = esperar_janela(10s);
  ASSERT_TRUE(id) << "nenhuma janela do splash visível em 10 s";
  EXPECT_TRUE(splash_aberta());

  const std::string info = saida_de("xwininfo -id " + *id);
  const auto area = area_esperada();
  ASSERT_GT(area.largura, 0) << "monitor principal não encontrado";
  EXPECT_EQ(campo(info, "Width"), 800);
  EXPECT_EQ(campo(info, "Height"), 450);
  EXPECT_EQ(campo(info, "Absolute upper-left X"), area.x + (area.largura - 800) / 2) << info;
  EXPECT_EQ(campo(info, "Absolute upper-left Y"), area.y + (area.altura - 450) / 2) << info;

  const std::string props = saida_de("xprop -id " + *id);
  EXPECT_NE(props.find("_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_SPLASH"), std::string::npos) << props;
  EXPECT_NE(props.find("_NET_WM_STATE_ABOVE"), std::string::npos) << props;
  EXPECT_NE(props.find("WM_NAME(STRING) = \"Nodi\""), std::string::npos) << props;
  EXPECT_NE(props.find("\"NodiSplash\""), std::string::npos) << props;
  // With a compositor running, the window has per-pixel alpha.
  if (!saida_de("xprop -root _NET_SUPPORTING_WM_CHECK").empty() && system("pidof xcompmgr >/dev/null") == 0) {
    EXPECT_EQ(campo(info, "Depth"), 32) << info;
  }

  fechar_splash();
  thread_.join();
  EXPECT_FALSE(splash_aberta());
  EXPECT_EQ(JANELA_SPLASH.load(), 0u);
  EXPECT_EQ(saida_de("xwininfo -id " + *id).find("IsViewable"), std::string::npos);
  EXPECT_FALSE(janela_visivel());
}

// The caller's thread opens the splash's connection before iniciar_splash
// returns. The toolkit's display, opened next on that thread, holds the
// server grabbed while it asks for Xlib's process-wide lock, which a
// connection still being set up on the splash thread would hold: the start
// then hung for good with the whole display.
TEST_F(JanelaSplashReal, AbreAConexaoAntesDeVoltar) {
  Display* outro = XOpenDisplay(nullptr);
  ASSERT_TRUE(outro);
  XGrabServer(outro);
  XSync(outro, False);
  std::atomic<bool> voltou{false};
  std::thread lancador([&] {
    iniciar();
    voltou.store(true);
  });
  std::this_thread::sleep_for(500ms);
  const bool voltou_preso = voltou.load();
  XUngrabServer(outro);
  XSync(outro, False);
  lancador.join();
  XCloseDisplay(outro);
  EXPECT_FALSE(voltou_preso) << "iniciar_splash voltou com o servidor preso: a conexão ainda não estava aberta";
  EXPECT_TRUE(esperar_janela(10s)) << "nenhuma janela do splash depois de solto o servidor";
}

TEST_F(JanelaSplashReal, MostraOTextoDeCadaPassoNoIdiomaDaInterface) {
  for (std::uint8_t idioma : {0, 1, 2}) {
    SCOPED_TRACE("idioma " + std::to_string(idioma));
    JANELA_SPLASH.store(0);
    PASSO_SPLASH.store(0);
    SPLASH_FECHANDO.store(0);
    IDIOMA_UI.store(idioma);
    iniciar();
    // How soon it shows is the other test's matter; a loaded display is slow.
    const auto id = esperar_janela(10s);
    ASSERT_TRUE(id);
    for (std::uint64_t passo : {0, 1, 2}) {
      SCOPED_TRACE("passo " + std::to_string(passo));
      avancar_splash(passo);
      const auto esperado = quadro_esperado(passo, idioma);
      ASSERT_EQ(esperado.size(), 800u * 450u);
      std::vector<std::uint32_t> visto;
      int largura = 0, altura = 0;
      const auto fim = Relogio::now() + 3s;
      do {
        visto = pixels_da_janela(*id, largura, altura);
        if (visto == esperado) break;
        std::this_thread::sleep_for(30ms);
      } while (Relogio::now() < fim);
      std::size_t diferentes = 0;
      for (std::size_t i = 0; i < std::min(visto.size(), esperado.size()); ++i)
        diferentes += visto[i] != esperado[i];
      EXPECT_EQ(visto.size(), esperado.size());
      EXPECT_EQ(diferentes, 0u) << "\"" << texto_passo(passo, idioma) << "\" não está na janela";
    }
    fechar_splash();
    thread_.join();
  }
}

TEST_F(JanelaSplashReal, FechadoAntesDeExistirFechaLogoAposAparecer) {
  fechar_splash();
  iniciar();
  thread_.join();  // returns by itself: the close was not lost
  EXPECT_FALSE(splash_aberta());
  EXPECT_EQ(JANELA_SPLASH.load(), 0u);
  EXPECT_FALSE(janela_visivel());
}

}  // namespace
}  // namespace nodi
