// A window kept out of capture leaves the pixels beneath it in the frames,
// and the hole follows it when it moves or stops being excluded.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "captura/fontes.h"
#include "captura/video.h"
#include "plataforma/ativos_web.h"
#include "plataforma/captura_tela.h"
#include "plataforma/janelas.h"
#include "plataforma/shell.h"

namespace nodi {
namespace {

namespace tela = plataforma::tela;
using namespace std::chrono_literals;

void rodar(std::chrono::milliseconds t) {
  plataforma::Shell::rodar_ate([] { return false; }, t);
}

struct Pixel {
  std::uint8_t b, g, r;
  bool operator==(const Pixel&) const = default;
};

class Exclusao : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    auto s = plataforma::Shell::iniciar({.ativos = plataforma::ativos_web_teste()});
    ASSERT_TRUE(s) << s.error().texto();
    shell = std::move(*s).release();
  }

  // The newest frame's pixel, after every change so far has been read.
  std::optional<Pixel> pixel(tela::Duplicacao& d, std::int32_t x, std::int32_t y) {
    for (;;) {
      auto q = d.adquirir(300);
      if (!q) break;
      ultimo = q->recurso;
    }
    if (!ultimo) return std::nullopt;
    std::uint8_t p[4];
    if (!gpu->ler(*ultimo, {x, y, x + 1, y + 1}, p, 4)) return std::nullopt;
    return Pixel{p[0], p[1], p[2]};
  }

  static inline plataforma::Shell* shell = nullptr;
  std::shared_ptr<ConjuntoGpu> gpu = *ConjuntoGpu::criar(false);
  std::shared_ptr<Textura> ultimo;
};

TEST_F(Exclusao, TheHoleFollowsTheWindowWhenItMovesAndGoesWhenItIsNoLongerExcluded) {
  const auto monitores = listar_monitores();
  ASSERT_FALSE(monitores.empty());
  auto j = shell->criar_janela({.rotulo = "excluida",
                                .largura = 240,
                                .altura = 160,
                                .decoracoes = false,
                                .posicao = plataforma::Posicao{1500, 100},
                                .cor_fundo = "#ff00ff",
                                .url = "nodi://app/nada.html"});
  ASSERT_TRUE(j) << j.error().texto();
  rodar(1500ms);
  auto d = tela::Duplicacao::criar(gpu, monitores.front().id);
  ASSERT_TRUE(d) << d.error().texto();
  // The window's own colour, once it has painted (slow on a loaded display).
  const Pixel magenta{0xff, 0x00, 0xff};
  std::optional<Pixel> visto = pixel(**d, 1620, 180);
  for (int i = 0; i < 200 && visto != magenta; ++i) {
    rodar(150ms);
    visto = pixel(**d, 1620, 180);
  }
  ASSERT_EQ(visto, magenta);

  // Each change shows within a few turns of the loop; a loaded display may take longer.
  const auto ate = [&](std::int32_t x, std::int32_t y, bool igual) {
    std::optional<Pixel> p;
    for (int i = 0; i < 100; ++i) {
      rodar(i == 0 ? 800ms : 150ms);
      p = pixel(**d, x, y);
      if (p && (*p == *visto) == igual) break;
    }
    return p;
  };
  plataforma::excluir_da_captura(**j, true);
  (*j)->definir_posicao({1500, 400});
  auto p = ate(1620, 480, false);
  ASSERT_TRUE(p);
  EXPECT_NE(*p, *visto) << "the moved window still shows";

  (*j)->definir_posicao({1500, 700});
  p = ate(1620, 780, false);
  ASSERT_TRUE(p);
  EXPECT_NE(*p, *visto) << "the hole stayed where the window was";

  plataforma::excluir_da_captura(**j, false);
  (*j)->definir_posicao({1500, 100});
  p = ate(1620, 180, true);
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, *visto) << "a window no longer excluded is still cut out";
  (*j)->fechar();
  rodar(300ms);
}

// The frame around a recorded region is a monitor-sized window shaped to a
// ring: only the ring is cut out, and what lies under it is the desktop's
// background as the screen shows it, not black.
TEST_F(Exclusao, AShapedExcludedWindowLeavesTheDesktopBackgroundUnderItsShapeOnly) {
  const auto monitores = listar_monitores();
  ASSERT_FALSE(monitores.empty());
  ASSERT_EQ(std::system("xsetroot -solid '#3366cc'"), 0);
  auto d = tela::Duplicacao::criar(gpu, monitores.front().id);
  ASSERT_TRUE(d) << d.error().texto();
  rodar(300ms);
  const auto fundo = pixel(**d, 1200, 650);  // nothing of ours there yet
  ASSERT_TRUE(fundo);
  ASSERT_NE(*fundo, (Pixel{0, 0, 0})) << "the test needs a background that is not black";

  auto j = shell->criar_janela({.rotulo = "anel",
                                .largura = 400,
                                .altura = 300,
                                .decoracoes = false,
                                .posicao = plataforma::Posicao{1000, 500},
                                .cor_fundo = "#ff00ff",
                                .url = "nodi://app/nada.html"});
  ASSERT_TRUE(j) << j.error().texto();
  plataforma::ignorar_mouse(**j, true);
  plataforma::recortar(**j, plataforma::Anel{{0, 0, 400, 300}, {20, 20, 360, 260}});
  plataforma::excluir_da_captura(**j, true);
  rodar(1500ms);
  struct Caso {
    const char* onde;
    std::int32_t x, y;
  };
  for (const Caso c : {Caso{"under the ring", 1005, 505}, Caso{"inside the ring", 1200, 650},
                       Caso{"under the ring's far side", 1395, 795}}) {
    const auto p = pixel(**d, c.x, c.y);
    ASSERT_TRUE(p) << c.onde;
    EXPECT_EQ(*p, *fundo) << c.onde;
  }
  (*j)->fechar();
  rodar(300ms);
}

// A see-through window over the whole monitor (the drawing layer during a
// recording) leaves no point bare: the hole of an excluded window still
// shows the background through it, not black.
TEST_F(Exclusao, UnderASeeThroughWindowOverTheMonitorTheHoleIsStillTheBackground) {
  const auto monitores = listar_monitores();
  ASSERT_FALSE(monitores.empty());
  const auto& m = monitores.front();
  auto d = tela::Duplicacao::criar(gpu, m.id);
  ASSERT_TRUE(d) << d.error().texto();
  rodar(300ms);
  const auto fundo = pixel(**d, 900, 900);  // nothing of ours there yet
  ASSERT_TRUE(fundo);
  ASSERT_NE(*fundo, (Pixel{0, 0, 0})) << "the test needs a background that is not black";

  auto camada = shell->criar_janela({.rotulo = "camada",
                                     .largura = m.largura,
                                     .altura = m.altura,
                                     .decoracoes = false,
                                     .posicao = plataforma::Posicao{m.x, m.y},
                                     .transparente = true,
                                     .url = "nodi://app/nada.html"});
  ASSERT_TRUE(camada) << camada.error().texto();
  auto j = shell->criar_janela({.rotulo = "barra",
                                .largura = 300,
                                .altura = 100,
                                .decoracoes = false,
                                .posicao = plataforma::Posicao{800, 850},
                                .cor_fundo = "#ff00ff",
                                .url = "nodi://app/nada.html"});
  ASSERT_TRUE(j) << j.error().texto();
  plataforma::excluir_da_captura(**j, true);
  // The hole is filled once the capture sees the excluded window.
  std::optional<Pixel> p;
  for (int i = 0; i < 100; ++i) {
    rodar(i == 0 ? 1500ms : 150ms);
    p = pixel(**d, 900, 900);
    if (p && *p == *fundo) break;
  }
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, *fundo) << "the hole under the see-through layer";
  (*j)->fechar();
  (*camada)->fechar();
  rodar(300ms);
}

}  // namespace
}  // namespace nodi
