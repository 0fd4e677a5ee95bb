// The GPU device set and the frame queue on a real EGL device: the NV12
// colours, cross-thread copies, the pool of four textures, crops, closing.
#include "captura/video.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "base/idioma.h"
#include "captura/codificador.h"
#include "captura/sessao.h"
#include "midia_teste.h"

namespace nodi {
namespace {

namespace gpu = plataforma::gpu;

std::shared_ptr<ConjuntoGpu> dispositivo() {
  static auto g = ConjuntoGpu::criar();
  return g ? *g : nullptr;
}

TEST(Gpu, ConvertsToBt709StudioRangeWithBlackBars) {
  auto g = dispositivo();
  ASSERT_TRUE(g);
  EXPECT_TRUE(g->suporta_video());
  EXPECT_NE(g->descricao().find("llvmpipe"), std::string::npos) << g->descricao();
  // A red 64x32 source letterboxed into 64x64: bars above and below.
  auto t = teste::textura_solida(*g, 64, 32, 0, 0, 255);
  auto p = g->criar_processador_video({64, 32, 64, 64, 30});
  ASSERT_TRUE(p) << p.error().texto();
  std::vector<std::uint8_t> y(64 * 64), uv(64 * 32);
  const auto destino = destino_letterbox(64, 64, 64, 32);
  EXPECT_EQ(destino, (Retangulo{0, 16, 64, 48}));
  ASSERT_TRUE((*p)->converter(*t, {0, 0, 64, 32}, destino, {y.data(), 64, uv.data(), 64}));
  EXPECT_NEAR(y[32 * 64 + 10], 63, 1);
  EXPECT_NEAR(uv[16 * 64 + 10], 102, 1);  // U
  EXPECT_NEAR(uv[16 * 64 + 11], 240, 1);  // V
  EXPECT_EQ(y[2 * 64 + 10], 16);
  EXPECT_EQ(uv[2 * 64 + 10], 128);
  EXPECT_EQ(uv[2 * 64 + 11], 128);

  // Unscaled (the common case takes other fetches): a left half red, right half blue.
  auto t2 = g->criar_textura({64, 32});
  std::vector<std::uint8_t> px(64 * 32 * 4);
  for (int i = 0; i < 64 * 32; ++i) {
    const bool esquerda = (i % 64) < 32;
    px[i * 4] = esquerda ? 0 : 255;
    px[i * 4 + 2] = esquerda ? 255 : 0;
    px[i * 4 + 3] = 255;
  }
  ASSERT_TRUE(g->enviar(**t2, px.data(), 64 * 4));
  auto p2 = g->criar_processador_video({64, 32, 64, 32, 30});
  std::vector<std::uint8_t> y2(64 * 32), uv2(64 * 16);
  ASSERT_TRUE((*p2)->converter(**t2, {0, 0, 64, 32}, {0, 0, 64, 32}, {y2.data(), 64, uv2.data(), 64}));
  EXPECT_NEAR(y2[5 * 64 + 3], 63, 1);
  EXPECT_NEAR(uv2[5 * 64 + 2], 102, 1);
  EXPECT_NEAR(uv2[5 * 64 + 3], 240, 1);
  EXPECT_NEAR(y2[5 * 64 + 40], 32, 1);    // blue: 16 + 219 * 0.0722
  EXPECT_NEAR(uv2[5 * 64 + 40], 240, 1);  // U
  EXPECT_NEAR(uv2[5 * 64 + 41], 118, 1);  // V
}

TEST(Gpu, TexturesWrittenOnOneThreadAreReadOnAnother) {
  auto g = dispositivo();
  ASSERT_TRUE(g);
  for (int volta = 0; volta < 20; ++volta) {
    std::vector<std::uint8_t> px(32 * 16 * 4);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = std::uint8_t(i * 7 + volta);
    std::shared_ptr<Textura> a, b;
    std::thread([&] {
      a = *g->criar_textura({32, 16});
      ASSERT_TRUE(g->enviar(*a, px.data(), 32 * 4));
    }).join();
    std::thread([&] {
      b = *g->criar_textura({32, 16});
      ASSERT_TRUE(g->copiar(*b, *a));
    }).join();
    std::vector<std::uint8_t> lido(px.size());
    std::thread([&] { ASSERT_TRUE(g->ler(*b, {0, 0, 32, 16}, lido.data(), 32 * 4)); }).join();
    ASSERT_EQ(lido, px) << volta;
  }
}

// A draw waits for its commands with the device free for other threads:
// each target must still read whole on another thread as soon as its draw
// returns, while this thread draws the next one.
TEST(Gpu, ADrawIsWholeWhenItReturnsWhileAnotherThreadReads) {
  auto g = dispositivo();
  ASSERT_TRUE(g);
  constexpr std::string_view VERTICE = R"(#version 300 es
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
})";
  constexpr std::string_view FRAGMENTO = R"(#version 300 es
precision highp float;
layout(std140) uniform Cor { vec4 cor; };
layout(location = 0) out vec4 saida;
void main() { saida = cor; })";
  auto programa = g->criar_programa(VERTICE, FRAGMENTO, "Cor");
  ASSERT_TRUE(programa) << programa.error().texto();
  constexpr std::uint32_t L = 512, A = 256;
  std::array<std::shared_ptr<Textura>, 2> alvos{*g->criar_textura({L, A}), *g->criar_textura({L, A})};
  std::atomic<int> erradas{0};
  std::thread leitor;
  constexpr int VOLTAS = 24;
  for (int volta = 0; volta < VOLTAS; ++volta) {
    const std::uint8_t v = std::uint8_t(volta * 10);
    const float cor[4] = {float(v) / 255.0f, 1.0f - float(v) / 255.0f, 0.5f, 1.0f};
    gpu::Desenho d;
    d.programa = programa->get();
    d.constantes = cor;
    d.tamanho_constantes = sizeof cor;
    ASSERT_TRUE(g->desenhar(*alvos[volta % 2], &d, 1));
    if (leitor.joinable()) leitor.join();
    leitor = std::thread([&, volta, v] {
      std::vector<std::uint8_t> px(std::size_t(L) * A * 4);
      if (!g->ler(*alvos[volta % 2], {0, 0, std::int32_t(L), std::int32_t(A)}, px.data(), L * 4)) {
        erradas += 1;
        return;
      }
      for (std::size_t i = 0; i < px.size(); i += 4)
        if (std::abs(px[i] - v) > 1 || std::abs(px[i + 1] - (255 - v)) > 1 || px[i + 3] != 255) {
          erradas += 1;
          return;
        }
    });
  }
  leitor.join();
  EXPECT_EQ(erradas.load(), 0);
}

TEST(Gpu, DeviceWithoutVideoSupportEncodesInSoftware) {
  auto g = ConjuntoGpu::criar(false);
  ASSERT_TRUE(g);
  EXPECT_FALSE((*g)->suporta_video());
  auto pasta = teste::pasta_temporaria("sem-video");
  auto c = abrir_codificador(*g, {64, 64, 30, 100'000}, std::nullopt, (pasta / "a.mp4").string());
  ASSERT_TRUE(c);
  EXPECT_EQ(tipo_codificador(*c), TipoCodificador::Software);
  std::filesystem::remove_all(pasta);
}

// The test device is llvmpipe: the product's factory keeps the GLES pass
// out of recordings there, since it would be CPU work dearer than the
// software path's.
TEST(Gpu, OnASoftwareRasterizerTheProductsDeviceEncodesInSoftware) {
  auto g = criar_conjunto_gpu();
  ASSERT_TRUE(g) << g.error().texto();
  ASSERT_TRUE((*g)->renderizador_software()) << (*g)->descricao();
  EXPECT_FALSE((*g)->suporta_video());
  EXPECT_TRUE(dispositivo()->renderizador_software());
  EXPECT_TRUE(dispositivo()->suporta_video());
  auto pasta = teste::pasta_temporaria("rasterizador");
  auto c = abrir_codificador(*g, {64, 64, 30, 100'000}, std::nullopt, (pasta / "a.mp4").string());
  ASSERT_TRUE(c);
  EXPECT_EQ(tipo_codificador(*c), TipoCodificador::Software);
  std::filesystem::remove_all(pasta);
}

int chamadas_fabrica = 0;
Resultado<std::shared_ptr<ConjuntoGpu>> fabrica_quebrada() {
  ++chamadas_fabrica;
  return falha(Erro("EGL error 0x3001").contexto("D3D11CreateDevice"));
}

TEST(Gpu, TheCellKeepsTheFirstErrorAndNeverRetries) {
  CelulaGpu celula(fabrica_quebrada);
  std::vector<std::thread> ts;
  std::vector<std::string> textos(8);
  for (int i = 0; i < 8; ++i)
    ts.emplace_back([&, i] { textos[i] = dispositivo_gpu(celula).error().texto(); });
  for (auto& t : ts) t.join();
  EXPECT_EQ(chamadas_fabrica, 1);
  for (const auto& t : textos) EXPECT_EQ(t, "D3D11CreateDevice: EGL error 0x3001");
}

class Fila : public ::testing::Test {
protected:
  void SetUp() override {
    g_ = dispositivo();
    ASSERT_TRUE(g_);
    relogio_->iniciar(0);
    entrega_ = nova_entrega(g_, relogio_, fila_);
    t_ = teste::textura_solida(*g_, 16, 8, 1, 2, 3);
  }
  std::shared_ptr<ConjuntoGpu> g_;
  std::shared_ptr<Relogio> relogio_ = novo_relogio();
  std::shared_ptr<FilaQuadros> fila_ = nova_fila_quadros();
  std::shared_ptr<EntregaQuadros> entrega_;
  std::shared_ptr<Textura> t_;
  std::vector<std::int64_t> tempos() {
    std::lock_guard l(fila_->trava);
    std::vector<std::int64_t> r;
    for (auto& q : fila_->fila) r.push_back(q.tempo);
    return r;
  }
};

// At four textures a queued frame gives way: the one whose going leaves the
// shortest gap, so not the same neighbourhood twice.
TEST_F(Fila, AtFourTexturesAQueuedFrameGivesWayEvenly) {
  ASSERT_TRUE(entregar_quadro(*entrega_, *t_, 1, 16, 8));
  auto preso = tirar_quadro(*fila_);  // the encoder holds frame 1 and never returns it
  for (int k = 2; k <= 4; ++k) ASSERT_TRUE(entregar_quadro(*entrega_, *t_, k, 16, 8));
  EXPECT_EQ(fila_->texturas, 4u);
  auto textura_2 = fila_->fila.front().textura.get();
  ASSERT_TRUE(entregar_quadro(*entrega_, *t_, 5, 16, 8));
  EXPECT_EQ(tempos(), (std::vector<std::int64_t>{3, 4, 5}));
  EXPECT_EQ(fila_->fila.back().textura.get(), textura_2);
  ASSERT_TRUE(entregar_quadro(*entrega_, *t_, 6, 16, 8));
  EXPECT_EQ(tempos(), (std::vector<std::int64_t>{3, 5, 6})) << "not 3, which would leave 1 to 4";
  EXPECT_EQ(fila_->texturas, 4u);
  EXPECT_EQ(fila_->descartados, 2u);
}

// A capture buffer queued itself: no texture of the queue's made, the
// frame holds the very buffer until it gives way or the encoder drops it,
// and with MAX_QUADROS_ESPERA frames waiting one gives way as with copies.
TEST_F(Fila, ACaptureBufferIsQueuedItselfAndReleasedWhenItGivesWay) {
  std::vector<std::shared_ptr<Textura>> buffers;
  for (int k = 0; k < 6; ++k) buffers.push_back(teste::textura_solida(*g_, 16, 8, 1, 2, 3));
  ASSERT_TRUE(entregar_textura(*entrega_, buffers[0], 1, 16, 8));
  auto preso = tirar_quadro(*fila_);  // the encoder holds frame 1
  ASSERT_TRUE(preso);
  EXPECT_EQ(preso->textura, buffers[0]);
  EXPECT_FALSE(preso->da_fila);
  for (int k = 2; k <= 4; ++k)
    ASSERT_TRUE(entregar_textura(*entrega_, buffers[std::size_t(k - 1)], k, 16, 8));
  EXPECT_EQ(fila_->texturas, 0u);
  EXPECT_EQ(tempos(), (std::vector<std::int64_t>{2, 3, 4}));
  ASSERT_TRUE(entregar_textura(*entrega_, buffers[4], 5, 16, 8));
  EXPECT_EQ(tempos(), (std::vector<std::int64_t>{3, 4, 5}));
  EXPECT_EQ(buffers[1].use_count(), 1) << "the frame that gave way let its buffer go";
  ASSERT_TRUE(entregar_textura(*entrega_, buffers[5], 6, 16, 8));
  EXPECT_EQ(tempos(), (std::vector<std::int64_t>{3, 5, 6})) << "not 3, which would leave 1 to 4";
  EXPECT_EQ(fila_->descartados, 2u);
  EXPECT_EQ(fila_->texturas, 0u);
  preso.reset();
  EXPECT_EQ(buffers[0].use_count(), 1);
  // Outside the recording's time nothing is queued.
  relogio_->parar(10);
  EXPECT_FALSE(entregar_textura(*entrega_, buffers[1], 20, 16, 8));
}

// An encoder that keeps up with a share of the frames: those given away
// are spread out, never two in a row, and counted.
TEST_F(Fila, AnEncoderBehindLosesFramesEvenlyNeverTwoInARow) {
  struct Caso {
    int toma, de;  // the encoder takes `toma` frames per `de` delivered
  };
  for (const Caso k : {Caso{2, 3}, Caso{3, 4}, Caso{4, 5}, Caso{1, 2}}) {
    SCOPED_TRACE(std::to_string(k.toma) + " of " + std::to_string(k.de));
    auto fila = nova_fila_quadros();
    auto entrega = nova_entrega(g_, relogio_, fila);
    std::vector<std::int64_t> tomados;
    std::optional<QuadroCapturado> na_mao;
    constexpr int N = 120;
    const auto tomar = [&] {
      if (na_mao) devolver_textura(*fila, std::move(na_mao->textura));
      na_mao.reset();
      {
        std::lock_guard l(fila->trava);
        if (fila->fila.empty()) return;
      }
      na_mao = tirar_quadro(*fila);
      tomados.push_back(na_mao->tempo);
    };
    for (int i = 1; i <= N; ++i) {
      ASSERT_TRUE(entregar_quadro(*entrega, *t_, i, 16, 8));
      if (i % k.de < k.toma) tomar();
    }
    if (na_mao) devolver_textura(*fila, std::move(na_mao->textura));
    fechar_fila(*fila);
    while (auto q = tirar_quadro(*fila)) {
      tomados.push_back(q->tempo);
      devolver_textura(*fila, std::move(q->textura));
    }
    ASSERT_EQ(tomados.front(), 1);
    ASSERT_EQ(tomados.back(), N);
    for (std::size_t i = 1; i < tomados.size(); ++i)
      EXPECT_LE(tomados[i] - tomados[i - 1], 2) << "after " << tomados[i - 1];
    EXPECT_EQ(fila->descartados, N - tomados.size());
    EXPECT_GT(fila->descartados, 0u);
  }
}

// Frames given away: one warning with the share lost, in the user's
// language; none when nothing was lost.
TEST(AvisoQuadrosCedidos, TheShareLostInThreeLanguages) {
  EXPECT_EQ(aviso_quadros_cedidos(0, 600), std::nullopt);
  struct Caso {
    int idioma;
    const char* texto;
  } casos[] = {
      {1,
       "57 of 600 screen frames (9.5%) were left out of the video: the computer could not encode them all "
       "in time"},
      {2,
       "57 de 600 cuadros de pantalla (9.5 %) quedaron fuera del video: el equipo no alcanzó a "
       "codificarlos todos a tiempo"},
      {0,
       "57 de 600 quadros da tela (9.5%) ficaram fora do vídeo: o computador não conseguiu codificar "
       "todos a tempo"},
  };
  for (const auto& c : casos) {
    IDIOMA_UI = c.idioma;
    EXPECT_EQ(aviso_quadros_cedidos(57, 600), c.texto);
  }
  IDIOMA_UI = 0;
}

// The queue's floor on the gap between frames: a frame or a flush that
// comes sooner after the one before is moved to that distance, in order.
TEST_F(Fila, NoFrameOrFlushIsQueuedCloserThanTheFloor) {
  fila_->intervalo_minimo = intervalo_minimo_100ns(166'666);
  EXPECT_EQ(fila_->intervalo_minimo, 150'000);
  EXPECT_EQ(intervalo_minimo_100ns(333'333), 300'000);
  ASSERT_TRUE(entregar_quadro(*entrega_, *t_, 0, 16, 8));
  ASSERT_TRUE(entregar_quadro(*entrega_, *t_, 1, 16, 8));        // a grab just after a re-offer
  ASSERT_TRUE(entregar_quadro(*entrega_, *t_, 400'000, 16, 8));  // far enough: unchanged
  EXPECT_EQ(tempos(), (std::vector<std::int64_t>{0, 150'000, 400'000}));
  pedir_descarga(*fila_, 400'010);  // a pause right after a frame
  EXPECT_EQ(fila_->descarga, 550'000);
  ASSERT_TRUE(entregar_quadro(*entrega_, *t_, 550'001, 16, 8));
  EXPECT_EQ(tempos().back(), 700'000);
}

TEST_F(Fila, FreeTexturesOfAnotherSizeAreReleased) {
  for (int k = 1; k <= 3; ++k) ASSERT_TRUE(entregar_quadro(*entrega_, *t_, k, 16, 8));
  for (int k = 0; k < 3; ++k) devolver_textura(*fila_, tirar_quadro(*fila_)->textura);
  EXPECT_EQ(fila_->texturas, 3u);
  auto maior = teste::textura_solida(*g_, 32, 8, 1, 2, 3);
  ASSERT_TRUE(entregar_quadro(*entrega_, *maior, 10, 32, 8));
  EXPECT_EQ(fila_->texturas, 1u);
  EXPECT_TRUE(fila_->livres.empty());
}

TEST_F(Fila, NothingIsTouchedOutsideTheRecording) {
  auto r = novo_relogio();
  auto e = nova_entrega(g_, r, fila_);
  EXPECT_FALSE(entregar_quadro(*e, *t_, 5, 16, 8));
  r->iniciar(100);
  r->parar(200);
  EXPECT_FALSE(entregar_quadro(*e, *t_, 201, 16, 8));
  EXPECT_EQ(fila_->texturas, 0u);
  EXPECT_TRUE(entregar_quadro(*e, *t_, 200, 16, 8));
  EXPECT_EQ(tempos(), (std::vector<std::int64_t>{100}));
}

std::optional<Retangulo> limites_da_vez;
std::optional<Retangulo> limites_falsos(std::int64_t) {
  return limites_da_vez;
}

TEST_F(Fila, AWindowCropKeepsTheLastValidBounds) {
  entrega_->fonte_recorte = RecorteJanela{42, 100, 50};
  entrega_->limites = limites_falsos;
  limites_da_vez = Retangulo{-32000, -32000, -31800, -31900};  // minimised
  ASSERT_TRUE(entregar_quadro(*entrega_, *t_, 1, 16, 8));
  limites_da_vez = Retangulo{110, 60, 130, 80};
  ASSERT_TRUE(entregar_quadro(*entrega_, *t_, 2, 16, 8));
  limites_da_vez = std::nullopt;  // gone: the last rectangle stays
  ASSERT_TRUE(entregar_quadro(*entrega_, *t_, 3, 16, 8));
  std::lock_guard l(fila_->trava);
  EXPECT_FALSE(fila_->fila[0].recorte);
  EXPECT_EQ(fila_->fila[1].recorte, (Retangulo{10, 10, 30, 30}));
  EXPECT_EQ(fila_->fila[2].recorte, (Retangulo{10, 10, 30, 30}));
}

// A still screen: a flush is asked once the last frame queued is half a
// second of recording time old, never before a first frame nor while
// paused; the encoder gets it after the frames queued, once, at the latest
// time asked.
TEST_F(Fila, AStillScreenAsksForAFlushAfterTheFramesQueued) {
  constexpr std::int64_t M = INTERVALO_DESCARGA_100NS;
  marcar_tela_parada(*entrega_, 10 * M);
  EXPECT_EQ(fila_->descarga, -1) << "no frame yet";
  ASSERT_TRUE(entregar_quadro(*entrega_, *t_, 100, 16, 8));
  marcar_tela_parada(*entrega_, 100 + M - 1);
  EXPECT_EQ(fila_->descarga, -1);
  marcar_tela_parada(*entrega_, 100 + M);
  EXPECT_EQ(fila_->descarga, 100 + M);
  marcar_tela_parada(*entrega_, 100 + M + M / 2);
  EXPECT_EQ(fila_->descarga, 100 + M) << "half an interval after the last one asked";
  ASSERT_TRUE(entregar_quadro(*entrega_, *t_, 100 + 2 * M, 16, 8));
  pedir_descarga(*fila_, 50);
  std::vector<std::int64_t> quadros;
  std::vector<std::int64_t> descargas;
  fechar_fila(*fila_);
  while (auto i = tirar_item(*fila_)) {
    if (auto* q = std::get_if<QuadroCapturado>(&*i)) {
      quadros.push_back(q->tempo);
      devolver_textura(*fila_, std::move(q->textura));
    } else {
      descargas.push_back(std::get<PedidoDescarga>(*i).tempo);
    }
  }
  EXPECT_EQ(quadros, (std::vector<std::int64_t>{100, 100 + 2 * M}));
  EXPECT_EQ(descargas, (std::vector<std::int64_t>{100 + M}));
  relogio_->pausar(100 + 3 * M);
  marcar_tela_parada(*entrega_, 100 + 5 * M);
  EXPECT_EQ(fila_->descarga, -1) << "paused";
}

TEST_F(Fila, ClosingLetsTheConsumerDrainFirst) {
  for (int k = 1; k <= 3; ++k) ASSERT_TRUE(entregar_quadro(*entrega_, *t_, k, 16, 8));
  fechar_fila(*fila_);
  int n = 0;
  std::thread consumidor([&] {
    while (auto q = tirar_quadro(*fila_)) {
      ++n;
      devolver_textura(*fila_, std::move(q->textura));
    }
  });
  consumidor.join();
  EXPECT_EQ(n, 3);
}

}  // namespace
}  // namespace nodi
