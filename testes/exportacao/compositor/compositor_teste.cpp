// The compositor on the device: its programs and blocks, the source upload,
// the overlay items and, on a fixture project, one frame written as a PNG
// by the developer tool and probed pixel by pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "../../editor/pasta_temporaria.h"
#include "../fixture_projeto.h"
#include "captura/cursor.h"
#include "captura/video.h"
#include "exportacao/compositor/compositor.h"
#include "exportacao/instante.h"
#include "exportacao/leitor.h"
#include "plataforma/png.h"

namespace nodi {
namespace {

namespace gpu = plataforma::gpu;

std::shared_ptr<gpu::ConjuntoGpu> dispositivo() {
  auto g = criar_conjunto_gpu();
  EXPECT_TRUE(g) << (g ? "" : g.error().texto());
  return g ? *g : nullptr;
}

TEST(Compositor, BlocosTemOsTamanhosDoLayout) {
  auto g = dispositivo();
  ASSERT_TRUE(g);
  auto p = compilar_shader(*g, vertice_fundo(), fragmento_fundo(false), "P");
  ASSERT_TRUE(p) << p.error().texto();
  EXPECT_EQ((*p)->tamanho_bloco(), 288u);
  auto pb = compilar_shader(*g, vertice_fundo(), fragmento_fundo(true), "P");
  ASSERT_TRUE(pb) << pb.error().texto();
  EXPECT_EQ((*pb)->tamanho_bloco(), 288u);
  for (int m = 0; m < 6; ++m) {
    auto q = compilar_shader(*g, vertice_sobre(), fragmento_sobre(m), "Q");
    ASSERT_TRUE(q) << q.error().texto();
    EXPECT_EQ((*q)->tamanho_bloco(), 80u) << m;
  }
}

TEST(Compositor, ShaderComErroFalhaComOTextoDoCompilador) {
  auto g = dispositivo();
  ASSERT_TRUE(g);
  std::string quebrado = fragmento_fundo(false);
  quebrado.replace(quebrado.find("void main() {"), 13, "void main() { nao_existe = 1;");
  auto p = compilar_shader(*g, vertice_fundo(), quebrado, "P");
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().texto().rfind("shader: ", 0), 0u) << p.error().texto();
  EXPECT_NE(p.error().texto().find("nao_existe"), std::string::npos) << p.error().texto();
}

TEST(Compositor, CoresHexEmOklab) {
  const auto preto = cor_hex_para_oklab("#000000");
  for (const char* t : {"", "#", "zz", "##"}) {
    const auto c = cor_hex_para_oklab(t);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(c[i], preto[i]) << t;
  }
  const auto vermelho = cor_hex_para_oklab("#ff0000"), curto = cor_hex_para_oklab("#fff");
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(curto[i], vermelho[i]);
  EXPECT_NEAR(vermelho[0], 0.627955, 1e-5);  // the published value for sRGB red
  EXPECT_NEAR(cor_hex_para_oklab("#ffffff")[0], 1.0, 1e-4);
  const auto clique = cor_clique_de("#fff");
  EXPECT_EQ(clique, (std::array<float, 3>{1, 1, 1}));
  EXPECT_EQ(cor_clique_de("zz0000")[0], 1.0f);
  EXPECT_EQ(cor_clique_de("#00ff00")[0], 0.0f);
}

// A 64 x 36 picture with a pattern, drawn at 1:1 into a 64 x 36 output.
std::vector<std::uint8_t> padrao(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> p(std::size_t(w) * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* q = p.data() + (std::size_t(y) * w + x) * 4;
      q[0] = std::uint8_t(x * 4), q[1] = std::uint8_t(y * 7), q[2] = std::uint8_t((x * y) & 255), q[3] = 255;
    }
  return p;
}

std::vector<std::uint8_t> ler_alvo(Compositor& c, const gpu::Textura& alvo) {
  std::vector<std::uint8_t> r(std::size_t(c.largura) * c.altura * 4);
  auto l = c.gpu->ler(alvo, {0, 0, std::int32_t(c.largura), std::int32_t(c.altura)}, r.data(), c.largura * 4);
  EXPECT_TRUE(l);
  return r;
}

// The last mip level a frame reads: none at 1:1 or zoomed in, the level
// of its scale and the one above when shown smaller.
// Padding 0 on a recording a little off the frame's aspect: the video
// reaches the edges (no line of background); a real pillarbox keeps its bands.
TEST(Compositor, VideoSemPaddingChegaAsBordas) {
  const std::array<float, 4> inteiro{0, 0, 576, 324};
  EXPECT_EQ(retangulo_video(576, 324, 0, 1364, 768), inteiro);
  EXPECT_EQ(retangulo_video(576, 324, 0, 1366, 768), inteiro);
  EXPECT_EQ(retangulo_video(576, 324, 0, 1920, 1080), inteiro);
  const auto p = retangulo_video(576, 324, 0, 1440, 1080);
  EXPECT_NEAR(p[0], 72, 1e-3);
  EXPECT_NEAR(p[2], 432, 1e-3);
  EXPECT_EQ(p[1], 0);
  EXPECT_EQ(p[3], 324);
}

TEST(Compositor, UltimoNivelDeMipsLido) {
  struct Caso {
    std::uint32_t l, a;
    double ml, ma;
    std::uint32_t nivel;
  };
  const Caso casos[] = {
      {1920, 1080, 1920, 1080, 0},  // 1:1
      {1920, 1080, 2840, 1598, 0},  // zoomed in
      {1920, 1080, 1578, 888, 2},   // padding 96 at 1080p: scale 0.82
      {1920, 1080, 960, 540, 2},    // exactly half
      {1920, 1080, 1000, 300, 3},   // the side shrunk most counts
      {3840, 2160, 640, 360, 4},    // a sixth
  };
  for (const Caso& c : casos)
    EXPECT_EQ(ultimo_nivel_mips(c.l, c.a, c.ml, c.ma), c.nivel) << c.ml << "x" << c.ma;
}

// The webcam's chain filled only as far as the bubble reads gives the
// bubble the full chain gives, over levels left from another picture; with
// no chain at all a small bubble comes out otherwise.
TEST(Compositor, WebcamComOsNiveisQueABolhaLe) {
  auto g = dispositivo();
  ASSERT_TRUE(g);
  const std::uint32_t W = 320, H = 180;
  auto c = criar_compositor(g, W, H, Visual{}, 640, 360);
  ASSERT_TRUE(c) << c.error().texto();
  const auto fonte = padrao(640, 360);
  const auto webcam = padrao(640, 480);
  std::vector<std::uint8_t> outra(webcam.size());
  for (std::size_t i = 0; i < outra.size(); ++i) outra[i] = std::uint8_t(255 - webcam[i]);
  const auto quadro = [&](float lado) {
    const std::vector<ItemSobreposto> itens{ItemWebcam{false, 10, 10, lado, lado / 2, {0.125f, 0, 0.875f, 1}, 0, 1}};
    auto a = compor_quadro(*c, fonte.data(), 640 * 4, 640, 360, itens);
    EXPECT_TRUE(a) << a.error().texto();
    return a ? ler_alvo(*c, **a) : std::vector<std::uint8_t>{};
  };
  for (const float lado : {150.0f, 100.0f, 41.0f, 12.0f}) {
    ASSERT_TRUE(textura_webcam(*c, 640, 480, webcam.data(), 640 * 4));
    const auto inteiro = quadro(lado);
    ASSERT_TRUE(textura_webcam(*c, 640, 480, outra.data(), 640 * 4));
    ASSERT_TRUE(textura_webcam(*c, 640, 480, webcam.data(), 640 * 4, ultimo_nivel_webcam(640, 480, lado)));
    EXPECT_EQ(quadro(lado), inteiro) << lado;
  }
  EXPECT_EQ(ultimo_nivel_webcam(640, 480, 480), 0u);
  EXPECT_EQ(ultimo_nivel_webcam(640, 480, 238), 3u);
  ASSERT_TRUE(textura_webcam(*c, 640, 480, webcam.data(), 640 * 4));
  const auto inteiro = quadro(12);
  ASSERT_TRUE(textura_webcam(*c, 640, 480, webcam.data(), 640 * 4, 0));
  EXPECT_NE(quadro(12), inteiro);
}

// The blur's levels made on the CPU against the GPU's own mip chain of the
// same picture: even sizes, odd ones and a side that reaches 1.
TEST(Compositor, NiveisDoBlurNaCpuComoOsDaGpu) {
  auto g = dispositivo();
  ASSERT_TRUE(g);
  struct Caso {
    std::uint32_t l, a;
  };
  for (const Caso& t : {Caso{1920, 1080}, Caso{1001, 777}, Caso{1366, 768}, Caso{37, 3}}) {
    std::vector<std::uint8_t> p(std::size_t(t.l) * t.a * 4);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = std::uint8_t((i * 2654435761u) >> 24 ^ (i / 4 / t.l * 3));
    gpu::DescricaoTextura d{t.l, t.a, 87};
    d.mips = true;
    auto tx = g->criar_textura(d);
    ASSERT_TRUE(tx && *tx);
    ASSERT_TRUE(g->enviar(**tx, p.data(), std::size_t(t.l) * 4));
    ASSERT_TRUE(g->gerar_mips(**tx, NIVEL_MIPS_BLUR));
    NivelMip m{p, t.l, t.a};
    for (std::uint32_t n = 1; n <= NIVEL_MIPS_BLUR; ++n) {
      NivelMip abaixo;
      nivel_abaixo(m.bgra.data(), m.largura, m.altura, abaixo);
      ASSERT_EQ(abaixo.largura, std::max(1u, t.l >> n));
      ASSERT_EQ(abaixo.altura, std::max(1u, t.a >> n));
      std::vector<std::uint8_t> ref(abaixo.bgra.size());
      ASSERT_TRUE(g->ler(**tx, {0, 0, std::int32_t(abaixo.largura), std::int32_t(abaixo.altura)}, ref.data(),
                         std::size_t(abaixo.largura) * 4, n));
      int maior = 0;
      std::size_t diferentes = 0;
      for (std::size_t i = 0; i < ref.size(); ++i) {
        maior = std::max(maior, std::abs(ref[i] - abaixo.bgra[i]));
        diferentes += ref[i] != abaixo.bgra[i];
      }
      // An odd side's weights can round apart by one 256th.
      EXPECT_LE(maior, 2) << t.l << "x" << t.a << " level " << n;
      EXPECT_LE(diferentes * 100, ref.size()) << t.l << "x" << t.a << " level " << n;
      m = std::move(abaixo);
    }
  }
}

// A source's levels halved on the CPU are the device's own, byte for byte,
// where every side above them is even; elsewhere the device fills them.
TEST(Compositor, NiveisDaOrigemNaCpuIguaisAosDaGpu) {
  auto g = dispositivo();
  ASSERT_TRUE(g);
  struct Caso {
    std::uint32_t l, a, nivel, na_cpu;
  };
  const Caso casos[] = {
      {1920, 1080, 2, 2}, {640, 480, 3, 3}, {1920, 1080, 4, 0},  // 135 rows above level 4
      {1366, 768, 2, 0},  {1001, 777, 1, 0}, {3840, 2160, 5, 0},  // past the levels kept
      {1920, 1080, 0, 0},
  };
  for (const Caso& t : casos) {
    SCOPED_TRACE(testing::Message() << t.l << "x" << t.a << " up to level " << t.nivel);
    EXPECT_EQ(niveis_na_cpu(t.l, t.a, t.nivel), t.na_cpu);
    std::vector<std::uint8_t> p(std::size_t(t.l) * t.a * 4);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = std::uint8_t((i * 2654435761u) >> 24 ^ (i / 4 / t.l * 3));
    std::shared_ptr<gpu::Textura> cpu, ref;
    std::vector<std::uint8_t> buffer;
    OficinaBlur oficina;
    auto feitos = enviar_com_mips(*g, cpu, buffer, oficina, p.data(), std::int32_t(t.l * 4), t.l, t.a, t.nivel);
    ASSERT_TRUE(feitos) << feitos.error().texto();
    EXPECT_EQ(*feitos, t.na_cpu);
    gpu::DescricaoTextura d{t.l, t.a, 87};
    d.mips = true;
    auto tx = g->criar_textura(d);
    ASSERT_TRUE(tx && *tx);
    ref = *tx;
    ASSERT_TRUE(g->enviar(*ref, p.data(), std::size_t(t.l) * 4));
    ASSERT_TRUE(g->gerar_mips(*ref, t.nivel));
    for (std::uint32_t n = 1; n <= std::min(t.nivel, 4u); ++n) {
      const std::uint32_t w = std::max(1u, t.l >> n), h = std::max(1u, t.a >> n);
      std::vector<std::uint8_t> a(std::size_t(w) * h * 4), b(a.size());
      ASSERT_TRUE(g->ler(*cpu, {0, 0, std::int32_t(w), std::int32_t(h)}, a.data(), std::size_t(w) * 4, n));
      ASSERT_TRUE(g->ler(*ref, {0, 0, std::int32_t(w), std::int32_t(h)}, b.data(), std::size_t(w) * 4, n));
      EXPECT_TRUE(a == b) << "level " << n;
      if (n <= *feitos) EXPECT_TRUE(a == oficina.niveis[n - 1].bgra) << "level " << n;
    }
  }
}

// Around the video a frame is the fixed picture, even in a target an item
// covered there two frames before while another target was drawn between.
TEST(Compositor, AlvosReusadosSemSobrasForaDoVideo) {
  auto g = dispositivo();
  ASSERT_TRUE(g);
  const std::uint32_t W = 320, H = 180;
  Visual v;
  v.padding = 150;  // 25 px of padding at 180 rows
  auto c = criar_compositor(g, W, H, v, 640, 360);
  ASSERT_TRUE(c) << c.error().texto();
  const auto fonte = padrao(640, 360);
  ASSERT_TRUE(textura_webcam(*c, 640, 480, padrao(640, 480).data(), 640 * 4));
  // The bubble and its shadow in the bottom-right corner, over the padding.
  const std::vector<ItemSobreposto> itens{Sombra{250, 110, 60, 60, 30, 6, 1},
                                          ItemWebcam{false, 250, 110, 60, 30, {0.125f, 0, 0.875f, 1}, 2, 1}};
  std::vector<std::shared_ptr<gpu::Textura>> alvos{c->alvo};
  auto t = g->criar_textura({W, H, 87});
  ASSERT_TRUE(t && *t);
  alvos.push_back(*t);
  const auto quadro = [&](std::size_t alvo, const std::vector<ItemSobreposto>& i) {
    c->alvo = alvos[alvo];
    auto a = compor_quadro(*c, fonte.data(), 640 * 4, 640, 360, i);
    EXPECT_TRUE(a) << a.error().texto();
    return a ? ler_alvo(*c, **a) : std::vector<std::uint8_t>{};
  };
  const auto limpo = quadro(1, {});
  const auto com_bolha = quadro(0, itens);
  EXPECT_NE(com_bolha, limpo);
  EXPECT_EQ(quadro(1, {}), limpo);
  EXPECT_EQ(quadro(0, {}), limpo);
  EXPECT_EQ(quadro(0, itens), com_bolha);
  EXPECT_EQ(quadro(1, itens), com_bolha);
  EXPECT_EQ(quadro(1, {}), limpo);
}

// The export's drawing thread hands each frame over without waiting and
// uploads the next meanwhile (into the other source texture, its uploads
// flushed, not waited for); the frames, read by another thread once their
// points are reached, are those drawn waiting.
TEST(Compositor, QuadrosNaoEsperadosIguaisAosEsperados) {
  auto g = dispositivo();
  ASSERT_TRUE(g);
  const std::uint32_t W = 1280, H = 720;
  Visual v;
  v.padding = 40;
  auto c = criar_compositor(g, W, H, v, 1920, 1080);
  ASSERT_TRUE(c) << c.error().texto();
  std::array<std::vector<std::uint8_t>, 2> fontes{padrao(1920, 1080), padrao(1920, 1080)};
  for (std::size_t i = 0; i < fontes[1].size(); i += 4) fontes[1][i + 1] ^= 0x5a;
  std::array<std::shared_ptr<gpu::Textura>, 2> alvos;
  for (auto& a : alvos) {
    auto t = g->criar_textura({W, H, 87});
    ASSERT_TRUE(t && *t);
    a = *t;
  }
  c->camera = {0.4f, 0.6f, 1.5f};
  std::array<std::vector<std::uint8_t>, 2> esperados;
  for (std::size_t k = 0; k < 2; ++k) {
    c->alvo = alvos[k];
    auto a = compor_quadro(*c, fontes[k].data(), 1920 * 4, 1920, 1080, {});
    ASSERT_TRUE(a) << a.error().texto();
    esperados[k] = ler_alvo(*c, **a);
  }
  ASSERT_NE(esperados[0], esperados[1]);
  std::array<gpu::Cerca, 2> cercas;
  std::promise<void> desenhados, lidos;
  std::thread desenho([&] {
    gpu::ConjuntoGpu::adiar_esperas_da_thread(true);
    std::array<std::shared_ptr<gpu::Textura>, 2> origens;
    OficinaBlur oficina;
    for (std::size_t k = 0; k < 2; ++k) {
      // Each frame over the other's target, the other's source.
      c->alvo = alvos[1 - k];
      EXPECT_TRUE(enviar_com_mips(*g, origens[k], c->buffer_linhas, oficina, fontes[k].data(), 1920 * 4, 1920,
                                  1080,
                                  nivel_origem(c->constantes_fundo.video, c->camera.data(), 1920, 1080)));
      c->origem = origens[k];
      EXPECT_TRUE(compor_origem(*c, fontes[k].data(), 1920 * 4, {}, nullptr, &cercas[k]));
    }
    desenhados.set_value();
    lidos.get_future().wait();  // the thread and its context outlive the reads
  });
  desenhados.get_future().wait();
  for (std::size_t k = 0; k < 2; ++k) {
    g->esperar(cercas[k]);
    EXPECT_EQ(ler_alvo(*c, *alvos[1 - k]), esperados[k]) << "frame " << k;
  }
  lidos.set_value();
  desenho.join();
}

TEST(Compositor, LinhasInvertidasOuComSobraDaoOMesmoQuadro) {
  auto g = dispositivo();
  ASSERT_TRUE(g);
  const std::uint32_t W = 64, H = 36;
  auto c = criar_compositor(g, W, H, Visual{}, W, H);
  ASSERT_TRUE(c) << c.error().texto();
  const auto p = padrao(W, H);
  auto a = compor_quadro(*c, p.data(), std::int32_t(W * 4), W, H, {});
  ASSERT_TRUE(a) << a.error().texto();
  const auto junto = ler_alvo(*c, **a);
  // 1:1 with no padding: the source itself, in BGRA.
  EXPECT_EQ(junto, p);

  std::vector<std::uint8_t> sobra(std::size_t(W * 4 + 12) * H, 0xEE);
  std::vector<std::uint8_t> invertido(p.size());
  for (std::uint32_t y = 0; y < H; ++y) {
    std::copy_n(p.data() + y * W * 4, W * 4, sobra.data() + y * (W * 4 + 12));
    std::copy_n(p.data() + y * W * 4, W * 4, invertido.data() + (H - 1 - y) * W * 4);
  }
  a = compor_quadro(*c, sobra.data(), std::int32_t(W * 4 + 12), W, H, {});
  ASSERT_TRUE(a);
  EXPECT_EQ(ler_alvo(*c, **a), junto);
  a = compor_quadro(*c, invertido.data() + (H - 1) * W * 4, -std::int32_t(W * 4), W, H, {});
  ASSERT_TRUE(a);
  EXPECT_EQ(ler_alvo(*c, **a), junto);
}

TEST(Compositor, BlurLimitadoIgualAoBlurNoQuadroInteiro) {
  auto g = dispositivo();
  ASSERT_TRUE(g);
  const std::uint32_t W = 320, H = 180;
  Visual v;
  v.padding = 80;
  v.raio = 30;
  v.sombra = 1;
  v.borda = true;
  auto c = criar_compositor(g, W, H, v, 640, 360);
  ASSERT_TRUE(c);
  const auto p = padrao(640, 360);
  c->camera = {0.4f, 0.6f, 1.5f};
  c->nblur = 2;
  c->blur[0] = {0.2f, 0.2f, 0.5f, 0.6f, 1.0f};
  c->blur[1] = {0.4f, 0.5f, 0.7f, 0.9f, 0.5f};
  auto a = compor_quadro(*c, p.data(), 640 * 4, 640, 360, {});
  ASSERT_TRUE(a);
  const auto limitado = ler_alvo(*c, **a);
  // The blur program over the whole frame.
  c->fundo = c->fundo_blur;
  a = compor_quadro(*c, p.data(), 640 * 4, 640, 360, {});
  ASSERT_TRUE(a);
  const auto inteiro = ler_alvo(*c, **a);
  EXPECT_EQ(limitado, inteiro);
  // And the blur did change the picture.
  c->nblur = 0;
  a = compor_quadro(*c, p.data(), 640 * 4, 640, 360, {});
  ASSERT_TRUE(a);
  EXPECT_NE(ler_alvo(*c, **a), inteiro);
}

// A blur worked out ahead of the drawing (as the export's reading thread
// does) gives the frame the compositor gives alone; one worked out for
// another camera or another opacity is not used.
TEST(Compositor, BlurFeitoAntesDaOMesmoQuadro) {
  auto g = dispositivo();
  ASSERT_TRUE(g);
  Visual v;
  v.padding = 40;
  auto c = criar_compositor(g, 320, 180, v, 640, 360);
  ASSERT_TRUE(c);
  const auto p = padrao(640, 360);
  c->camera = {0.4f, 0.6f, 1.5f};
  c->nblur = 1;
  c->blur[0] = {0.2f, 0.2f, 0.5f, 0.6f, 0.8f};
  auto a = compor_quadro(*c, p.data(), 640 * 4, 640, 360, {});
  ASSERT_TRUE(a);
  const auto sozinho = ler_alvo(*c, **a);
  const float* video = c->constantes_fundo.video;
  struct Caso {
    std::array<float, 3> camera;
    AreaBlur area;
  };
  for (const Caso& k : {Caso{c->camera, c->blur[0]}, Caso{{0.5f, 0.5f, 1.0f}, c->blur[0]},
                        Caso{c->camera, {0.2f, 0.2f, 0.5f, 0.6f, 0.3f}}}) {
    const std::span<const AreaBlur> areas(&k.area, 1);
    const auto caixa = caixa_blur(video, k.camera.data(), areas, 320, 180);
    ASSERT_TRUE(caixa);
    OficinaBlur oficina;
    BlurQuadro pronto;
    preparar_blur(p.data(), 640, 360, video, k.camera.data(), areas, *caixa, oficina, pronto);
    a = compor_quadro(*c, p.data(), 640 * 4, 640, 360, {}, &pronto);
    ASSERT_TRUE(a);
    EXPECT_EQ(ler_alvo(*c, **a), sozinho) << k.camera[2] << " " << k.area.opacidade;
  }
  // A picture handed back by an earlier frame, larger and full of something
  // else, made again for this one: every byte of its box is written.
  OficinaBlur oficina;
  BlurQuadro usado;
  usado.bgra.assign(std::size_t(320) * 180 * 4, 0xAB);
  const std::span<const AreaBlur> areas(&c->blur[0], 1);
  const auto caixa = caixa_blur(video, c->camera.data(), areas, 320, 180);
  ASSERT_TRUE(caixa);
  preparar_blur(p.data(), 640, 360, video, c->camera.data(), areas, *caixa, oficina, usado);
  a = compor_quadro(*c, p.data(), 640 * 4, 640, 360, {}, &usado);
  ASSERT_TRUE(a);
  EXPECT_EQ(ler_alvo(*c, **a), sozinho);
}

// The blur's mean worked out on the CPU against its 5 x 5 taps in P: the
// same picture within 2 per channel, zoomed in, with one area reaching the
// video's top edge (its taps above read the source's clamped edge) and one
// over the other.
TEST(Compositor, BlurNaCpuDaOQuadroDosCincoPorCinco) {
  auto g = dispositivo();
  ASSERT_TRUE(g);
  const std::uint32_t W = 320, H = 180;
  Visual v;
  v.padding = 60;
  v.raio = 20;
  v.sombra = 1;
  auto c = criar_compositor(g, W, H, v, 640, 360);
  ASSERT_TRUE(c) << c.error().texto();
  const auto p = padrao(640, 360);
  c->camera = {0.45f, 0.5f, 1.3f};
  c->nblur = 2;
  c->blur[0] = {0.0f, 0.0f, 0.6f, 0.4f, 1.0f};
  c->blur[1] = {0.3f, 0.3f, 0.9f, 0.8f, 0.7f};
  auto a = compor_quadro(*c, p.data(), 640 * 4, 640, 360, {});
  ASSERT_TRUE(a) << a.error().texto();
  const auto separado = ler_alvo(*c, **a);
  // The reference: the video's box drawn again by P with the 25 taps on
  // the GPU's own levels.
  auto direto = compilar_shader(*g, vertice_fundo(), fragmento_fundo(true, true), "P");
  ASSERT_TRUE(direto) << direto.error().texto();
  ASSERT_TRUE(g->gerar_mips(*c->origem, NIVEL_MIPS_BLUR));
  gpu::Desenho d;
  d.programa = direto->get();
  d.textura = c->origem.get();
  d.mais[0] = c->fixo.get();
  d.constantes = &c->constantes_fundo;
  d.tamanho_constantes = sizeof c->constantes_fundo;
  d.tesoura = c->caixa_video;
  ASSERT_TRUE(g->desenhar(*c->alvo, &d, 1));
  const auto referencia = ler_alvo(*c, *c->alvo);
  int maior = 0;
  for (std::size_t i = 0; i < separado.size(); ++i) maior = std::max(maior, std::abs(separado[i] - referencia[i]));
  EXPECT_LE(maior, 2);
  c->nblur = 0;
  a = compor_quadro(*c, p.data(), 640 * 4, 640, 360, {});
  ASSERT_TRUE(a);
  EXPECT_NE(ler_alvo(*c, **a), separado) << "the blur changed nothing";
}

// A scene with a cursor track standing at (100, 50) of a 1920 x 1080
// recording drawn 1:1, and one click at 0.9 s.
CenaExportacao cena_com_clique(std::string estilo) {
  CenaExportacao c;
  c.trilha_cursor.assign(181, PontoCursor{100, 50, 1, 0});
  c.cliques = {{0.9, 100, 50, 0}};
  c.clique = true;
  c.clique_estilo = std::move(estilo);
  c.cor_clique = {1, 0, 0};
  c.video = {0, 0, 1920, 1080};
  c.largura_gravacao = 1920;
  c.altura_gravacao = 1080;
  c.escala_video = 1;
  c.unidade = 1;
  c.tamanho = 2;
  return c;
}

TEST(Sobreposicao, CliqueDuraMeioSegundo) {
  const auto c = cena_com_clique("anel");
  auto itens = itens_sobrepostos(c, 1.0);
  ASSERT_EQ(itens.size(), 1u);  // the ring; no cursor image without shapes
  const Anel* anel = std::get_if<Anel>(&itens[0]);
  ASSERT_TRUE(anel);
  const float e = 1 - std::pow(1 - 0.2f, 3.0f);
  EXPECT_NEAR(anel->raio, (10 + 26 * e) * 2, 1e-3);
  EXPECT_NEAR(anel->espessura, 6, 1e-6);
  EXPECT_NEAR(anel->alfa, 0.9 * 0.8, 1e-5);
  EXPECT_EQ(anel->x, 100);
  // 1.4 - 0.9 falls a hair short of 0.5: a ring with no opacity left.
  for (const auto& i : itens_sobrepostos(c, 1.4)) EXPECT_LE(std::get<Anel>(i).alfa, 0.001f);
  EXPECT_TRUE(itens_sobrepostos(c, 1.41).empty());
  EXPECT_TRUE(itens_sobrepostos(c, 0.89).empty());
  EXPECT_EQ(itens_sobrepostos(c, 0.9).size(), 1u);
  auto sem = c;
  sem.esconder = true;
  EXPECT_TRUE(itens_sobrepostos(sem, 1.0).empty());
  sem = c;
  sem.trilha_cursor.clear();
  EXPECT_TRUE(itens_sobrepostos(sem, 1.0).empty());
  // The other styles are discs.
  for (const char* s : {"pulso", "ponto"})
    EXPECT_TRUE(std::holds_alternative<Disco>(itens_sobrepostos(cena_com_clique(s), 1.0)[0]));
}

// A text listed before a spotlight stays above it, and the cursor sits
// over its click ring, beneath the spotlight.
TEST(Sobreposicao, OrdemDeBaixoParaCima) {
  auto c = cena_com_clique("anel");
  c.formas = {{"", 0, 0}};
  c.tamanhos_cursor = {{8, 8}};
  Anotacao texto;
  texto.inicio = 0;
  texto.fim = 2;
  texto.animacao = "nenhuma";
  texto.caixa = {10, 10, 100, 50};
  Anotacao destaque = texto;
  destaque.tipo = "destaque";
  destaque.w = destaque.h = 0.2f;
  c.anotacoes = {texto, destaque, texto};
  c.imagens_anotacoes = {0, std::nullopt, 1};
  const auto itens = itens_sobrepostos(c, 1.0);
  std::vector<std::size_t> tipos;
  for (const auto& i : itens) tipos.push_back(i.index());
  const std::vector<std::size_t> esperado = {
      ItemSobreposto(Anel{}).index(), ItemSobreposto(ImagemCursor{}).index(),
      ItemSobreposto(Destaque{}).index(), ItemSobreposto(ImagemAnotacao{}).index(),
      ItemSobreposto(ImagemAnotacao{}).index()};
  EXPECT_EQ(tipos, esperado);
  EXPECT_EQ(std::get<ImagemAnotacao>(itens[3]).indice, 0u);
  EXPECT_EQ(std::get<ImagemAnotacao>(itens[4]).indice, 1u);
}

TEST(Sobreposicao, BolhaSomeNosTrechosOcultos) {
  CenaExportacao c;
  c.tamanho_quadro_webcam = std::array<std::uint32_t, 2>{640, 480};
  c.lado_webcam = 100;
  c.webcam_ocultos = {{2.0, 3.0}};
  c.webcam_sombra = true;
  c.webcam_forma = "circulo";
  const auto alfa = [&](double t) {
    auto i = itens_webcam(c, t);
    return i.empty() ? 0.0f : std::get<ItemWebcam>(i.back()).alfa;
  };
  EXPECT_EQ(alfa(2.5), 0.0f);
  EXPECT_FLOAT_EQ(alfa(3.125), 0.5f);
  EXPECT_FLOAT_EQ(alfa(3.25), 1.0f);
  EXPECT_FLOAT_EQ(alfa(1.0), 1.0f);
  const auto itens = itens_webcam(c, 1.0);
  ASSERT_EQ(itens.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<Sombra>(itens[0]));
  const auto& b = std::get<ItemWebcam>(itens[1]);
  EXPECT_NEAR(b.recorte[0], 80.0 / 640, 1e-6);  // the centre square of a 4:3 frame
  EXPECT_NEAR(b.recorte[2], 1 - 80.0 / 640, 1e-6);
  EXPECT_EQ(b.raio, 50);
}

TEST(Sobreposicao, AnimacoesDasAnotacoes) {
  Anotacao a;
  a.inicio = 1;
  a.fim = 3;
  a.animacao = "nenhuma";
  EXPECT_EQ(animacao_anotacao(a, 1.0).opacidade, 1.0f);
  EXPECT_FALSE(animacao_anotacao(a, 3.01).visivel);
  a.animacao = "pop";
  EXPECT_FLOAT_EQ(animacao_anotacao(a, 1.175).opacidade, 1.0f);
  EXPECT_FLOAT_EQ(animacao_anotacao(a, 1.0).escala, 0.6f);
  a.tipo = "blur";
  a.x = 0.5f;
  a.w = -0.2f;
  a.y = 0.1f;
  a.h = 0.3f;
  const auto b = areas_blur({a}, 2.0);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_FLOAT_EQ(b[0].x0, 0.3f);
  EXPECT_FLOAT_EQ(b[0].x1, 0.5f);
}

TEST(Cena, AnotacoesViramTexturas) {
  auto g = dispositivo();
  ASSERT_TRUE(g);
  PastaTemporaria t;
  std::filesystem::create_directories(t.caminho / "midia");
  const std::vector<std::uint8_t> azul(16 * 16 * 4, 255);
  ASSERT_TRUE(plataforma::escrever_png_rgba(t.caminho / "midia/a&b\"c.png", 16, 16, azul));
  Projeto p;
  Gravacao gr;
  gr.duracao = 5;
  gr.tela = {"midia/tela.mp4", 1920, 1080, 30, 150, "software"};
  p.gravacoes.push_back(gr);
  Anotacao texto;
  texto.inicio = 0;
  texto.fim = 2;
  texto.svg = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="50"><rect width="100" )svg"
              R"svg(height="50" fill="#0f0"/></svg>)svg";
  texto.caixa = {10, 20, 100, 50};
  Anotacao imagem;
  imagem.tipo = "imagem";
  imagem.inicio = 0;
  imagem.fim = 2;
  imagem.texto = "midia/a&b\"c.png";
  imagem.x = 0.5f;
  imagem.w = -0.1f;  // drawn leftwards: the same box
  imagem.y = 0.2f;
  imagem.h = 0.1f;
  Anotacao grande = texto;
  grande.svg = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="20000" height="10"/>)svg";
  Anotacao blur;
  blur.tipo = "blur";
  // From a project file: a picture of the project's own folder pulled in
  // through an element the editor never writes.
  Anotacao alheia = texto;
  alheia.svg = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="50"><image )svg"
               R"svg(href="midia/a&amp;b&quot;c.png" width="100" height="50"/></svg>)svg";
  p.edicao.anotacoes = {texto, imagem, grande, blur, alheia};
  auto c = criar_compositor(g, 960, 540, Visual{}, 1920, 1080);
  ASSERT_TRUE(c);
  auto cena = preparar_cena(t.caminho.string(), p, *c, 960, 540);
  ASSERT_TRUE(cena) << cena.error().texto();
  ASSERT_EQ(cena->imagens_anotacoes.size(), 5u);
  EXPECT_EQ(cena->imagens_anotacoes[0], std::optional<std::size_t>(0));
  EXPECT_EQ(cena->imagens_anotacoes[1], std::optional<std::size_t>(1));
  EXPECT_FALSE(cena->imagens_anotacoes[2]);
  EXPECT_FALSE(cena->imagens_anotacoes[3]);
  EXPECT_FALSE(cena->imagens_anotacoes[4]);
  ASSERT_EQ(c->texturas_anotacoes.size(), 2u);
  // Rasterised at k = 0.5 output pixels per recording pixel.
  EXPECT_EQ(cena->pixels_anotacoes[0].largura, 50u);
  EXPECT_EQ(cena->pixels_anotacoes[0].altura, 25u);
  // The picture: 192 x 108 with 40 of margin on each side, from (768, 176).
  const auto& caixa = cena->anotacoes[1].caixa;
  EXPECT_FLOAT_EQ(caixa[0], 0.4f * 1920 - 40);
  EXPECT_FLOAT_EQ(caixa[2], 192 + 80);
  const PixelsAnotacao& img = cena->pixels_anotacoes[1];
  ASSERT_EQ(img.largura, 136u);
  const std::uint8_t* meio =
      img.rgba.data() + (std::size_t(img.altura / 2) * img.largura + img.largura / 2) * 4;
  EXPECT_EQ(meio[3], 255);  // the file was found despite the & and the quote
  EXPECT_EQ(meio[2], 255);
  const auto itens = itens_sobrepostos(*cena, 1.0);
  ASSERT_EQ(itens.size(), 2u);
  const auto& a = std::get<ImagemAnotacao>(itens[0]);
  EXPECT_FLOAT_EQ(a.x, 5);
  EXPECT_FLOAT_EQ(a.largura, 50);
}

// A cursor shape the device cannot hold as a texture failed the whole
// export ("glTexStorage2D: GL error 0x0501"); one past the device's limit
// or past the readers' 8192 px draws as the transparent pixel instead.
TEST(Cena, FormasDeCursorAlemDoDispositivoViramUmPixel) {
  auto g = dispositivo();
  ASSERT_TRUE(g);
  const std::uint32_t limite = g->lado_maximo_textura();
  std::printf("GL_MAX_TEXTURE_SIZE %u (%s)\n", limite, g->descricao().c_str());
  ASSERT_GE(limite, 2048u);  // what GLES 3 promises
  const std::uint32_t lado = std::min(limite, plataforma::LADO_MAXIMO_IMAGEM);
  struct Caso {
    std::uint32_t largura, altura;
    bool desenhada;
  };
  std::vector<Caso> casos = {{8, 8, true}, {lado, 2, true}, {2, lado, true}, {8194, 2, false}, {20000, 2, false}};
  if (limite < plataforma::LADO_MAXIMO_IMAGEM) casos.push_back({limite + 1, 2, false});
  PastaTemporaria t;
  const auto m = t.caminho / "midia";
  std::filesystem::create_directories(m / "cursores");
  std::string formas = "[";
  for (std::size_t i = 0; i < casos.size(); ++i) {
    const std::string tam = std::to_string(casos[i].largura) + "x" + std::to_string(casos[i].altura);
    const auto png = m / "cursores" / (std::to_string(i) + ".png");
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i color=c=red:s=" + tam + " -frames:v 1 '" +
                           png.string() + "'")
                              .c_str()),
              0)
        << tam;
    formas += fmt::format(R"({}{{"arquivo":"cursores/{}.png","hotspot_x":0,"hotspot_y":0,"largura":{},"altura":{}}})",
                          i ? "," : "", i, casos[i].largura, casos[i].altura);
  }
  std::ofstream(m / "cursores.json") << formas << "]";
  {
    std::ofstream log(m / "cursor.bin", std::ios::binary);
    log.write(MAGICO_CURSOR, sizeof MAGICO_CURSOR);
    for (const RegistroCursor& r : {RegistroCursor{CURSOR_ORIGEM, 0, 0, 0, 0}, {CURSOR_MOVIMENTO, 0, 20, 10, 0},
                                    {CURSOR_FORMA, 0, 0, 0, 0}}) {
      const auto b = codificar_registro_cursor(r);
      log.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    }
  }
  Projeto p;
  Gravacao gr;
  gr.duracao = 1;
  gr.tela = {"midia/tela.mp4", 320, 180, 30, 30, "software"};
  gr.cursor = MidiaCursor{"midia/cursor.bin", "midia/cursores.json", 0, true};
  p.gravacoes.push_back(gr);
  for (const char* estilo : {"padrao", "contorno"}) {
    SCOPED_TRACE(estilo);
    p.edicao.cursor.estilo = estilo;
    auto c = criar_compositor(g, 320, 180, Visual{}, 320, 180);
    ASSERT_TRUE(c);
    auto cena = preparar_cena(t.caminho.string(), p, *c, 320, 180);
    ASSERT_TRUE(cena) << cena.error().texto();
    ASSERT_EQ(cena->tamanhos_cursor.size(), casos.size());
    for (std::size_t i = 0; i < casos.size(); ++i) {
      const std::array<std::uint32_t, 2> esperado =
          casos[i].desenhada ? std::array{casos[i].largura, casos[i].altura} : std::array{1u, 1u};
      EXPECT_EQ(cena->tamanhos_cursor[i], esperado) << casos[i].largura << "x" << casos[i].altura;
    }
  }
}

// The fixture: a colour-coded 320 x 180 screen video, a yellow webcam, a
// cursor standing at (220, 110) with one image, and a click there at 0.9 s.
struct ProjetoQuadro {
  PastaTemporaria t;
  Projeto projeto;

  bool criar(bool clique) {
    teste::Fixture f;
    f.segundos = 2;
    f.audio = false;
    Edicao& e = f.edicao;
    e.visual.fundo = FundoCor{"#336699"};
    e.visual.padding = 150;
    e.visual.raio = 40;
    e.visual.sombra = 1;
    e.visual.borda = true;
    e.cursor.esconder_parado = false;
    e.cursor.clique = clique;
    e.cursor.clique_cor = "#ff0000";
    e.webcam.posicao = "sup-esq";
    e.webcam.tamanho = 0.3f;
    if (!teste::criar_projeto(t.caminho, f)) return false;
    const auto m = t.caminho / "midia";
    if (std::system(("ffmpeg -v error -y -f lavfi -i color=c=yellow:s=160x120:r=30:d=2 -c:v libx264 -preset "
                     "ultrafast -bf 0 -pix_fmt yuv420p '" +
                     (m / "webcam.mp4").string() + "'")
                        .c_str()) != 0)
      return false;
    std::vector<std::uint8_t> verde(8 * 8 * 4);
    for (std::size_t i = 0; i < verde.size(); i += 4) verde[i + 1] = 255, verde[i + 3] = 255;
    std::filesystem::create_directories(m / "cursores");
    if (!plataforma::escrever_png_rgba(m / "cursores/0.png", 8, 8, verde)) return false;
    std::ofstream(m / "cursores.json")
        << R"([{"arquivo":"cursores/0.png","hotspot_x":0,"hotspot_y":0,"largura":8,"altura":8}])";
    std::ofstream log(m / "cursor.bin", std::ios::binary);
    log.write(MAGICO_CURSOR, sizeof MAGICO_CURSOR);
    for (const RegistroCursor& r : {RegistroCursor{CURSOR_ORIGEM, 0, 0, 0, 0},
                                    {CURSOR_MOVIMENTO, 0, 220, 110, 0},
                                    {CURSOR_FORMA, 0, 0, 0, 0},
                                    {CURSOR_PRESSAO, 9'000'000, 220, 110, 0},
                                    {CURSOR_SOLTURA, 9'500'000, 220, 110, 0}}) {
      const auto b = codificar_registro_cursor(r);
      log.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    }
    log.close();
    auto p = ler_projeto(t.caminho.string());
    if (!p) return false;
    p->gravacoes[0].cursor = MidiaCursor{"midia/cursor.bin", "midia/cursores.json", 1, true};
    p->gravacoes[0].webcam = MidiaWebcam{"midia/webcam.mp4", "teste", 160, 120, 30, 60};
    projeto = *p;
    return bool(salvar_projeto(projeto, t.caminho.string()));
  }
};

struct Pixel {
  int r, g, b;
};

// Runs the developer tool and reads its PNG back.
plataforma::ImagemRgba quadro_pela_ferramenta(const std::filesystem::path& pasta, double t) {
  const auto png = pasta / "quadro.png";
  const std::string cmd = fmt::format(
      "'{}/ferramentas/nodi-exportar/nodi-exportar' '{}' --altura 360 --quadro {} "
      "--png '{}'",
      NODI_BIN, pasta.string(), t, png.string());
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  auto img = plataforma::ler_png_rgba(png);
  EXPECT_TRUE(img);
  return img ? *img : plataforma::ImagemRgba{};
}

Pixel em(const plataforma::ImagemRgba& i, int x, int y) {
  const std::uint8_t* p = i.pixels.data() + (std::size_t(y) * i.largura + std::size_t(x)) * 4;
  return {p[0], p[1], p[2]};
}

void perto(Pixel a, Pixel b, int tol, const char* onde) {
  EXPECT_LE(std::abs(a.r - b.r), tol)
      << onde << ": " << a.r << "," << a.g << "," << a.b << " vs " << b.r << "," << b.g << "," << b.b;
  EXPECT_LE(std::abs(a.g - b.g), tol) << onde;
  EXPECT_LE(std::abs(a.b - b.b), tol) << onde;
}

TEST(QuadroExportacao, FundoSombraVideoCursorEWebcam) {
  ProjetoQuadro f;
  ASSERT_TRUE(f.criar(true));
  const auto img = quadro_pela_ferramenta(f.t.caminho, 1.0);
  ASSERT_EQ(img.largura, 640u);
  ASSERT_EQ(img.altura, 360u);
  // The source's own centre at 1.0 s, decoded.
  auto leitor = abrir_leitor_gravacao(nullptr, (f.t.caminho / "midia/tela.mp4").string(), false);
  ASSERT_TRUE(leitor);
  ASSERT_TRUE(buscar_leitor(*leitor, 10'000'000));
  std::optional<Amostra> fonte;
  while (!fonte || fonte->tempo < 10'000'000) {
    auto a = ler_amostra(*leitor);
    ASSERT_TRUE(a && *a);
    fonte = std::move(**a);
  }
  const auto bgra = fonte->quadro.bgra();
  ASSERT_TRUE(bgra);
  const std::uint8_t* c = bgra->dados + 90 * bgra->passo + 160 * 4;

  perto(em(img, 0, 0), {0x33, 0x66, 0x99}, 1, "corner");
  perto(em(img, 639, 359), {0x33, 0x66, 0x99}, 1, "other corner");
  perto(em(img, 320, 180), {c[2], c[1], c[0]}, 2, "video centre");
  // The video is 16:9 inside 50 px of padding: 462 x 260 from (89, 50).
  const auto v = retangulo_video(640, 360, 150, 320, 180);
  EXPECT_NEAR(v[1], 50, 1e-3);
  EXPECT_NEAR(v[3], 260, 1e-3);
  // Rounded: the frame's own top-right corner pixel shows the background
  // (the bubble covers the top-left one), the shadow darkens the background
  // below the frame.
  const Pixel canto = em(img, int(v[0] + v[2]) - 1, int(v[1]) + 1);
  EXPECT_LT(std::abs(canto.b - 0x99) + std::abs(canto.r - 0x33), 40) << "rounded corner";
  EXPECT_GT(em(img, int(v[0] + v[2]) - 14, int(v[1]) + 14).r, 200) << "inside the corner";
  const Pixel sombra = em(img, 320, int(v[1] + v[3]) + 10);
  EXPECT_LT(sombra.b, 0x99 - 20) << "shadow under the frame";
  // The cursor image (green) at the cursor: k = 540 / 320.
  const float k = v[2] / 320;
  const Pixel cursor = em(img, int(v[0] + 220 * k + 4 * k), int(v[1] + 110 * k + 4 * k));
  EXPECT_GT(cursor.g, 200);
  EXPECT_LT(cursor.r, 60);
  // The webcam bubble, top left: side 0.3 x 360, margin 0.04 x 360.
  const Pixel bolha = em(img, int(14.4 + 54), int(14.4 + 54));
  EXPECT_GT(bolha.r, 200);
  EXPECT_GT(bolha.g, 200);
  EXPECT_LT(bolha.b, 80);
}

TEST(QuadroExportacao, AnelDoCliqueNoRaioENaCor) {
  ProjetoQuadro com, sem;
  ASSERT_TRUE(com.criar(true));
  ASSERT_TRUE(sem.criar(false));
  const auto v = retangulo_video(640, 360, 150, 320, 180);
  const float k = v[2] / 320;
  const float e = 1 - std::pow(0.8f, 3.0f);
  const float raio = (10 + 26 * e) * k, esp = 3 * k;
  // Left of the click, in the middle of the ring's band.
  const int x = int(std::lround(v[0] + 220 * k - (raio - esp / 2) - 0.5f)), y = int(v[1] + 110 * k);
  const auto a = quadro_pela_ferramenta(com.t.caminho, 1.0), b = quadro_pela_ferramenta(sem.t.caminho, 1.0);
  const Pixel sob = em(b, x, y);
  const float alfa = 0.9f * 0.8f;
  perto(em(a, x, y),
        {int(std::lround(sob.r * (1 - alfa) + 255 * alfa)), int(std::lround(sob.g * (1 - alfa))),
         int(std::lround(sob.b * (1 - alfa)))},
        3, "ring");
  // Inside the ring and outside it, the frame is untouched.
  perto(em(a, int(v[0] + 220 * k - raio / 2 - 1), y), em(b, int(v[0] + 220 * k - raio / 2 - 1), y), 1,
        "inside");
  perto(em(a, int(v[0] + 220 * k - raio - 4), y), em(b, int(v[0] + 220 * k - raio - 4), y), 1, "outside");
  // At 1.4 s it is gone.
  const auto c = quadro_pela_ferramenta(com.t.caminho, 1.4), d = quadro_pela_ferramenta(sem.t.caminho, 1.4);
  EXPECT_EQ(c.pixels, d.pixels);
}

// Cursor names in projeto.json and cursores.json that leave the project
// folder, even when they lead back to its own files: the frame is exported,
// without the cursor, exactly as a project without cursor data.
TEST(QuadroExportacao, NomesDoCursorForaDoProjetoNaoSaoLidos) {
  PastaTemporaria fora;
  ProjetoQuadro sem_cursor;
  ASSERT_TRUE(sem_cursor.criar(false));
  sem_cursor.projeto.gravacoes[0].cursor.reset();
  ASSERT_TRUE(salvar_projeto(sem_cursor.projeto, sem_cursor.t.caminho.string()));
  const auto referencia = quadro_pela_ferramenta(sem_cursor.t.caminho, 1.0);
  ASSERT_EQ(referencia.largura, 640u);
  // The same green image, elsewhere on the disk.
  std::filesystem::copy_file(sem_cursor.t.caminho / "midia/cursores/0.png", fora.caminho / "0.png");

  const struct {
    const char* nome;
    std::function<void(const std::filesystem::path& pasta, MidiaCursor& c)> mudar;
    bool desenhado;
  } casos[] = {
      {"nomes do projeto", [](const std::filesystem::path&, MidiaCursor&) {}, true},
      {"log por ..",
       [](const std::filesystem::path& pasta, MidiaCursor& c) {
         c.arquivo = "../" + pasta.filename().string() + "/midia/cursor.bin";
       },
       false},
      {"log absoluto",
       [](const std::filesystem::path& pasta, MidiaCursor& c) { c.arquivo = (pasta / "midia/cursor.bin").string(); },
       false},
      {"formas por ..",
       [](const std::filesystem::path& pasta, MidiaCursor& c) {
         c.formas = "midia/../../" + pasta.filename().string() + "/midia/cursores.json";
       },
       false},
      {"imagem por ..",
       [](const std::filesystem::path& pasta, MidiaCursor&) {
         std::ofstream(pasta / "midia/cursores.json")
             << R"([{"arquivo":"../midia/cursores/0.png","hotspot_x":0,"hotspot_y":0,"largura":8,"altura":8}])";
       },
       false},
      {"imagem absoluta fora",
       [&fora](const std::filesystem::path& pasta, MidiaCursor&) {
         std::ofstream(pasta / "midia/cursores.json")
             << R"([{"arquivo":")" << (fora.caminho / "0.png").string()
             << R"(","hotspot_x":0,"hotspot_y":0,"largura":8,"altura":8}])";
       },
       false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    ProjetoQuadro f;
    ASSERT_TRUE(f.criar(false));
    c.mudar(f.t.caminho, *f.projeto.gravacoes[0].cursor);
    ASSERT_TRUE(salvar_projeto(f.projeto, f.t.caminho.string()));
    const auto img = quadro_pela_ferramenta(f.t.caminho, 1.0);
    ASSERT_EQ(img.largura, 640u);
    EXPECT_EQ(img.pixels != referencia.pixels, c.desenhado);
  }
}

// Frames of the fixture with one setting changed, probed where the setting
// shows: a 0° gradient, a free bubble against the left edge, and the webcam's
// centre square of its 4:3 frame, mirrored or not.
TEST(QuadroExportacao, GradienteBolhaLivreEEspelho) {
  // A webcam frame in bands: green outside its centre square (x < 20 and
  // x >= 140 of 160), red then blue inside it.
  const auto faixas = [](const std::filesystem::path& pasta) {
    return std::system(("ffmpeg -v error -y -f lavfi -i color=c=green:s=160x120:r=30:d=2 -vf "
                        "\"drawbox=x=20:y=0:w=60:h=120:color=red:t=fill,drawbox=x=80:y=0:w=60:h=120:color=blue:t=fill\" "
                        "-c:v libx264 -preset ultrafast -bf 0 -pix_fmt yuv420p '" +
                        (pasta / "midia/webcam.mp4").string() + "'")
                           .c_str()) == 0;
  };
  const auto amarelo = [](Pixel p) { return p.r > 200 && p.g > 200 && p.b < 80; };
  const auto vermelho = [](Pixel p) { return p.r > 180 && p.g < 80 && p.b < 80; };
  const auto azul = [](Pixel p) { return p.b > 180 && p.r < 80 && p.g < 80; };
  const struct {
    const char* nome;
    std::function<bool(ProjetoQuadro&)> mudar;
    std::function<void(const plataforma::ImagemRgba&)> verificar;
  } casos[] = {
      {"gradiente 0 graus: de embaixo, ate em cima",
       [](ProjetoQuadro& f) {
         f.projeto.edicao.visual.fundo = FundoGradiente{"#ff0000", "#0000ff", 0.0f};
         return true;
       },
       [](const plataforma::ImagemRgba& img) {
         perto(em(img, 639, 0), {0, 0, 255}, 16, "top");
         perto(em(img, 639, 359), {255, 0, 0}, 16, "bottom");
         // Nothing changes across: only up and down.
         perto(em(img, 600, 0), em(img, 639, 0), 1, "across the top");
         perto(em(img, 600, 359), em(img, 639, 359), 1, "across the bottom");
       }},
      {"bolha livre em x = 0",
       [](ProjetoQuadro& f) {
         AjusteWebcam& w = f.projeto.edicao.webcam;
         w.posicao = "livre";
         w.x = 0;
         w.y = 0.5f;
         w.forma = "quadrado";
         w.borda = w.sombra = false;
         return true;
       },
       [&](const plataforma::ImagemRgba& img) {
         // Side 0.3 x 360 = 108, held inside the frame: x 0 to 108, y 126 to 234.
         EXPECT_TRUE(amarelo(em(img, 0, 180))) << "left edge";
         EXPECT_TRUE(amarelo(em(img, 105, 180))) << "right side";
         EXPECT_FALSE(amarelo(em(img, 111, 180))) << "past the bubble";
         EXPECT_FALSE(amarelo(em(img, 54, 122))) << "above the bubble";
       }},
      {"quadrado central sem espelho",
       [&](ProjetoQuadro& f) {
         AjusteWebcam& w = f.projeto.edicao.webcam;
         w.forma = "quadrado";
         w.borda = w.sombra = w.espelhar = false;
         return faixas(f.t.caminho);
       },
       [&](const plataforma::ImagemRgba& img) {
         // The bubble: 108 from (14.4, 14.4), showing frame x 20 to 140.
         EXPECT_TRUE(vermelho(em(img, 21, 68))) << "left: red, not the green outside the square";
         EXPECT_TRUE(azul(em(img, 116, 68))) << "right: blue";
       }},
      {"quadrado central espelhado",
       [&](ProjetoQuadro& f) {
         AjusteWebcam& w = f.projeto.edicao.webcam;
         w.forma = "quadrado";
         w.borda = w.sombra = false;
         w.espelhar = true;
         return faixas(f.t.caminho);
       },
       [&](const plataforma::ImagemRgba& img) {
         EXPECT_TRUE(azul(em(img, 21, 68))) << "left: blue";
         EXPECT_TRUE(vermelho(em(img, 116, 68))) << "right: red";
       }},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    ProjetoQuadro f;
    ASSERT_TRUE(f.criar(false));
    ASSERT_TRUE(c.mudar(f));
    ASSERT_TRUE(salvar_projeto(f.projeto, f.t.caminho.string()));
    const auto img = quadro_pela_ferramenta(f.t.caminho, 1.0);
    ASSERT_EQ(img.largura, 640u);
    c.verificar(img);
  }
}

// A spotlight darkens the video outside its box by 55 % and leaves the box
// and the background alone; the "ponto" cursor is a white disc at the
// cursor, drawn without any image. Each against the unchanged fixture.
TEST(QuadroExportacao, DestaqueEscureceECursorPonto) {
  ProjetoQuadro base;
  ASSERT_TRUE(base.criar(false));
  const auto ref = quadro_pela_ferramenta(base.t.caminho, 1.0);
  ASSERT_EQ(ref.largura, 640u);
  const auto v = retangulo_video(640, 360, 150, 320, 180);
  const float k = v[2] / 320;
  const auto saida = [&](float x, float y) { return std::pair{int(v[0] + x * k), int(v[1] + y * k)}; };
  const struct {
    const char* nome;
    std::function<void(Edicao&)> mudar;
    std::function<void(const plataforma::ImagemRgba&)> verificar;
  } casos[] = {
      {"destaque",
       [](Edicao& e) {
         Anotacao a;
         a.tipo = "destaque";
         a.inicio = 0;
         a.fim = 2;
         a.animacao = "nenhuma";
         a.x = a.y = 0.25f;
         a.w = a.h = 0.5f;
         e.anotacoes = {a};
       },
       [&](const plataforma::ImagemRgba& img) {
         const auto [cx, cy] = saida(160, 90);
         perto(em(img, cx, cy), em(ref, cx, cy), 1, "inside the box");
         const auto [fx, fy] = saida(40, 20);
         const Pixel r = em(ref, fx, fy);
         perto(em(img, fx, fy), {int(std::lround(r.r * 0.45)), int(std::lround(r.g * 0.45)), int(std::lround(r.b * 0.45))},
               3, "video outside the box");
         perto(em(img, 639, 180), em(ref, 639, 180), 1, "background");
       }},
      {"cursor ponto",
       [](Edicao& e) { e.cursor.estilo = "ponto"; },
       [&](const plataforma::ImagemRgba& img) {
         const auto [x, y] = saida(220, 110);
         const Pixel p = em(img, x, y);
         EXPECT_GT(std::min({p.r, p.g, p.b}), 235) << p.r << "," << p.g << "," << p.b;
         // Where the image (green) is drawn with the default style.
         const Pixel imagem = em(ref, int(v[0] + 220 * k + 4 * k), int(v[1] + 110 * k + 4 * k));
         EXPECT_GT(imagem.g, 200);
         EXPECT_LT(imagem.r, 60);
       }},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    ProjetoQuadro f;
    ASSERT_TRUE(f.criar(false));
    c.mudar(f.projeto.edicao);
    ASSERT_TRUE(salvar_projeto(f.projeto, f.t.caminho.string()));
    const auto img = quadro_pela_ferramenta(f.t.caminho, 1.0);
    ASSERT_EQ(img.largura, 640u);
    c.verificar(img);
  }
}

// The camera: a 2x zoom held on the left half of a screen that is red on
// the left and blue on the right fills the whole video frame with red.
TEST(QuadroExportacao, ZoomDaCameraMostraSoAMetadeEscolhida) {
  const auto metades = [](const std::filesystem::path& pasta) {
    return std::system(("ffmpeg -v error -y -f lavfi -i color=c=red:s=320x180:r=30:d=2 -vf "
                        "\"drawbox=x=160:y=0:w=160:h=180:color=blue:t=fill\" -c:v libx264 -preset ultrafast "
                        "-bf 0 -pix_fmt yuv420p '" +
                        (pasta / "midia/tela.mp4").string() + "'")
                           .c_str()) == 0;
  };
  const auto v = retangulo_video(640, 360, 150, 320, 180);
  const int y = int(v[1] + v[3] / 2), esq = int(v[0] + v[2] / 8), dir = int(v[0] + v[2] * 7 / 8);
  for (const bool zoom : {false, true}) {
    SCOPED_TRACE(zoom ? "zoom" : "sem zoom");
    ProjetoQuadro f;
    ASSERT_TRUE(f.criar(false));
    ASSERT_TRUE(metades(f.t.caminho));
    f.projeto.edicao.cursor.esconder = true;
    if (zoom) {
      Zoom z;
      z.inicio = 0;
      z.fim = 2;
      z.escala = 2;
      z.foco = "fixo";
      z.x = 0.25f;
      z.y = 0.5f;
      z.transicao = 0.1f;
      f.projeto.edicao.zooms = {z};
    }
    ASSERT_TRUE(salvar_projeto(f.projeto, f.t.caminho.string()));
    const auto img = quadro_pela_ferramenta(f.t.caminho, 1.0);
    ASSERT_EQ(img.largura, 640u);
    const Pixel a = em(img, esq, y), b = em(img, dir, y);
    EXPECT_GT(a.r, 180) << "left";
    EXPECT_LT(a.b, 80) << "left";
    if (zoom) {
      EXPECT_GT(b.r, 180) << "right, zoomed: still the left half";
      EXPECT_LT(b.b, 80) << "right, zoomed";
    } else {
      EXPECT_GT(b.b, 180) << "right";
      EXPECT_LT(b.r, 80) << "right";
    }
  }
}

}  // namespace
}  // namespace nodi
