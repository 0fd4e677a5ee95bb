// The H.264 encoder on real files, checked with ffprobe: both paths, the
// refused size, the first-frame fallback, finishing, audio, a killed writer.
#include "captura/codificador.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "apoio.h"
#include "base/idioma.h"
#include "midia_teste.h"
#include "plataforma/nv12.h"
#include "plataforma/sonda_video.h"

extern char** environ;

namespace nodi {
namespace {

namespace gpu = plataforma::gpu;
using teste::sondar;

constexpr std::int64_t PERIODO_60 = 166'666;

class Codificador_ : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    auto g = ConjuntoGpu::criar();
    ASSERT_TRUE(g) << g.error().texto();
    gpu_ = *g;
  }
  static void TearDownTestSuite() { gpu_.reset(); }
  void SetUp() override {
    pasta_ = teste::pasta_temporaria(::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The log goes to nodi.log under the data folder.
    setenv("APPDATA", pasta_.c_str(), 1);
    IDIOMA_UI = 1;
    CODIFICADOR_SOFTWARE = 0;
  }
  void TearDown() override {
    CODIFICADOR_SOFTWARE = 0;
    IDIOMA_UI = 0;
    std::filesystem::remove_all(pasta_);
  }
  std::string log() { return teste::ler_texto(pasta_ / "com.kel.nodi" / "nodi.log"); }
  static inline std::shared_ptr<ConjuntoGpu> gpu_;
  std::filesystem::path pasta_;
};

// 300 frames of 1080p60 and an end at 5 s: one repeated frame, 301 packets.
void escrever_300(ConjuntoGpu& g, const std::string& caminho, TipoCodificador esperado) {
  auto c = abrir_codificador(std::shared_ptr<ConjuntoGpu>(&g, [](auto*) {}), {1920, 1080, 60, 12'441'600},
                             std::nullopt, caminho);
  ASSERT_TRUE(c) << c.error().texto();
  EXPECT_EQ(tipo_codificador(*c), esperado);
  auto t = teste::textura_solida(g, 1920, 1080, 40, 90, 200);
  ASSERT_TRUE(t);
  for (int k = 0; k < 300; ++k)
    ASSERT_TRUE(escrever_quadro(*c, *t, 1920, 1080, std::nullopt, k * PERIODO_60));
  auto n = finalizar_codificador(*c, 50'000'000);
  ASSERT_TRUE(n) << n.error().texto();
  EXPECT_EQ(*n, 301u);
}

// What both paths must write for escrever_300: H.264 High, BT.709 studio
// range, 300 frames and the repeated last one, in fragments.
void conferir_300(const std::filesystem::path& arquivo) {
  auto p = sondar(arquivo);
  EXPECT_EQ(p["codec_name"], "h264");
  EXPECT_EQ(p["profile"], "High");
  EXPECT_EQ(p["color_space"], "bt709");
  EXPECT_EQ(p["color_range"], "tv");
  EXPECT_EQ(p["nb_read_packets"], "301");
  EXPECT_GE(teste::contar(arquivo, "moof"), 5);
}

TEST_F(Codificador_, GpuPathWritesFragmentedH264HighBt709) {
  ASSERT_TRUE(gpu_->suporta_video());
  const auto arquivo = pasta_ / "tela.mp4";
  escrever_300(*gpu_, arquivo, TipoCodificador::Gpu);
  conferir_300(arquivo);
  auto p = sondar(arquivo);
  EXPECT_EQ(p["width"], "1920");
  EXPECT_EQ(p["height"], "1080");
}

TEST_F(Codificador_, SoftwarePathWritesTheSame) {
  CODIFICADOR_SOFTWARE = 1;
  const auto arquivo = pasta_ / "tela.mp4";
  escrever_300(*gpu_, arquivo, TipoCodificador::Software);
  conferir_300(arquivo);
  // Chosen from the start: no fallback line.
  EXPECT_EQ(log().find("usando software"), std::string::npos);
}

TEST_F(Codificador_, TinySizeIsRefusedBeforeAnyFile) {
  const auto arquivo = pasta_ / "tela.mp4";
  for (auto [w, h] : {std::pair{1u, 2u}, std::pair{2u, 1u}, std::pair{0u, 0u}}) {
    auto c = abrir_codificador(gpu_, {w, h, 60, 1'000'000}, std::nullopt, arquivo);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().texto(), fmt::format("invalid video size: {}×{}", w, h));
    EXPECT_FALSE(std::filesystem::exists(arquivo));
  }
}

// A converter that fails the first `falhas` conversions.
class ProcessadorRecusa : public gpu::ProcessadorVideo {
public:
  ProcessadorRecusa(std::unique_ptr<gpu::ProcessadorVideo> real, int* falhas)
      : real_(std::move(real)), falhas_(falhas) {}
  const gpu::DescricaoConteudo& conteudo() const override { return real_->conteudo(); }
  Resultado<void> converter(const gpu::Textura& t, gpu::Retangulo o, gpu::Retangulo d,
                            const gpu::PlanosNv12& s) override {
    if (*falhas_ > 0) {
      --*falhas_;
      return falha("E_FAIL injected");
    }
    return real_->converter(t, o, d, s);
  }

private:
  std::unique_ptr<gpu::ProcessadorVideo> real_;
  int* falhas_;
};

OpcoesCodificador recusando(int* falhas, int* quando) {
  OpcoesCodificador o;
  o.fabrica = [falhas, quando](
                  gpu::ConjuntoGpu& g,
                  const gpu::DescricaoConteudo& d) -> Resultado<std::unique_ptr<gpu::ProcessadorVideo>> {
    auto p = gpu::processador_gl(g, d);
    if (!p) return p;
    return std::unique_ptr<gpu::ProcessadorVideo>(std::make_unique<ProcessadorRecusa>(std::move(*p), falhas));
  };
  (void)quando;
  return o;
}

TEST_F(Codificador_, FirstFrameRefusedOnGpuGoesToSoftwareThroughTheThread) {
  const auto arquivo = pasta_ / "tela.mp4";
  int falhas = 1;
  auto c =
      abrir_codificador(gpu_, {640, 360, 30, 2'000'000}, std::nullopt, arquivo, recusando(&falhas, nullptr));
  ASSERT_TRUE(c);
  ASSERT_EQ(tipo_codificador(*c), TipoCodificador::Gpu);
  // Through the encoder thread, as a recording drives it.
  auto fila = nova_fila_quadros();
  auto slot = std::make_shared<SlotCodificador>(std::move(*c));
  auto erro = std::make_shared<SlotTexto>();
  auto aviso = std::make_shared<SlotTexto>();
  auto th = iniciar_thread_codificador(fila, slot, erro, aviso);
  ASSERT_TRUE(th);
  auto relogio = novo_relogio();
  relogio->iniciar(0);
  auto entrega = nova_entrega(gpu_, relogio, fila);
  auto t = teste::textura_solida(*gpu_, 640, 360, 0, 0, 255);
  for (int k = 0; k < 10; ++k) {
    ASSERT_TRUE(entregar_quadro(*entrega, *t, k * 333'333, 640, 360));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  fechar_fila(*fila);
  th->join();
  EXPECT_FALSE(erro->copia());
  auto a = aviso->copia();
  ASSERT_TRUE(a);
  EXPECT_NE(a->find("the graphics card encoder (" + gpu_->descricao() + ") rejected the first frame: "),
            std::string::npos)
      << *a;
  EXPECT_NE(a->find("E_FAIL injected"), std::string::npos);
  EXPECT_NE(a->find("; video encoded in software"), std::string::npos);
  const std::string l = log();
  EXPECT_NE(l.find("cadeia do vídeo: GLES BGRA→NV12 [00000016 640×360] → libx264 [3231564e 640×360]"),
            std::string::npos)
      << l;
  EXPECT_NE(l.find("codificador da placa (" + gpu_->descricao() +
                   ") recusou o 1º quadro: VideoProcessorBlt: E_FAIL "
                   "injected; usando software"),
            std::string::npos)
      << l;
  auto g = slot->travar();
  ASSERT_TRUE(g->has_value());
  EXPECT_EQ(tipo_codificador(**g), TipoCodificador::Software);
  auto n = finalizar_codificador(**g, 10 * 333'333);
  ASSERT_TRUE(n);
  // A loaded machine may drop queued frames (the queue keeps the newest), so
  // the count is not fixed; the refused first frame must still be the first
  // one written, in software.
  ASSERT_GE(*n, 1u);
  EXPECT_EQ(sondar(arquivo)["nb_read_packets"], std::to_string(*n));
  const auto pts =
      teste::saida_de("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 '" +
                      arquivo.string() + "' | sort -g | head -n 1");
  EXPECT_EQ(std::stod(pts), 0.0) << pts;
}

TEST_F(Codificador_, LaterGpuFailureIsAnErrorAndTheThreadDropsTheEncoder) {
  const auto arquivo = pasta_ / "tela.mp4";
  int falhas = 0;
  auto c =
      abrir_codificador(gpu_, {320, 240, 30, 1'000'000}, std::nullopt, arquivo, recusando(&falhas, nullptr));
  ASSERT_TRUE(c);
  auto t = teste::textura_solida(*gpu_, 320, 240, 0, 255, 0);
  ASSERT_TRUE(escrever_quadro(*c, *t, 320, 240, std::nullopt, 0));
  falhas = 1;
  auto r = escrever_quadro(*c, *t, 320, 240, std::nullopt, 333'333);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().texto(), "VideoProcessorBlt: E_FAIL injected");
  EXPECT_EQ(tipo_codificador(*c), TipoCodificador::Gpu);
  EXPECT_FALSE(c->tirar_aviso());
}

// The software path reads back and converts only what changed, a band of
// rows at a time, into the picture it keeps. With a crop at an odd place and
// of odd size inside a larger frame, each decoded frame must still be the
// cropped texture in the top-left corner and black elsewhere: a band or a
// region put at the wrong place, or a change left out, shows in the error.
TEST_F(Codificador_, SoftwarePathRewritesOnlyWhatChangedAroundAnOddCrop) {
  CODIFICADOR_SOFTWARE = 1;
  constexpr std::uint32_t TW = 700, TH = 500, W = 640, H = 480;
  const Retangulo corte{13, 7, 13 + 601, 7 + 433};
  auto c = abrir_codificador(gpu_, {W, H, 30, 40'000'000}, std::nullopt, pasta_ / "r.mp4");
  ASSERT_TRUE(c);
  ASSERT_EQ(tipo_codificador(*c), TipoCodificador::Software);
  auto t = gpu_->criar_textura({TW, TH});
  ASSERT_TRUE(t);
  // Smooth shapes H.264 keeps well, different in every part of the texture.
  std::vector<std::uint8_t> px(std::size_t(TW) * TH * 4);
  const auto pintar = [&](std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1,
                          int mudanca) {
    for (std::uint32_t y = y0; y < y1; ++y)
      for (std::uint32_t x = x0; x < x1; ++x) {
        std::uint8_t* p = &px[(std::size_t(y) * TW + x) * 4];
        p[0] = std::uint8_t((x / 4 + mudanca) & 0xff);
        p[1] = std::uint8_t((y / 3) & 0xff);
        p[2] = std::uint8_t(((x + y) / 8 + 2 * mudanca) & 0xff);
        p[3] = 255;
      }
  };
  pintar(0, 0, TW, TH, 0);
  ASSERT_TRUE(gpu_->enviar(**t, px.data(), std::size_t(TW) * 4));
  ASSERT_TRUE(escrever_quadro(*c, **t, TW, TH, corte, 0));
  std::vector<std::vector<std::uint8_t>> esperados;
  const auto esperado = [&] {
    std::vector<std::uint8_t> e(std::size_t(W) * H * 3, 0);  // BGR, black outside the crop
    for (int y = 0; y < corte.bottom - corte.top; ++y)
      for (int x = 0; x < corte.right - corte.left; ++x)
        for (int k = 0; k < 3; ++k)
          e[(std::size_t(y) * W + std::size_t(x)) * 3 + std::size_t(k)] =
              px[(std::size_t(y + corte.top) * TW + std::size_t(x + corte.left)) * 4 + std::size_t(k)];
    esperados.push_back(std::move(e));
  };
  esperado();
  // A change that straddles the crop's right edge, then one inside it.
  const std::vector<Retangulo> mudancas{{590, 101, 680, 163}, {200, 300, 261, 371}};
  for (std::size_t i = 0; i < mudancas.size(); ++i) {
    const Retangulo m = mudancas[i];
    pintar(std::uint32_t(m.left), std::uint32_t(m.top), std::uint32_t(m.right), std::uint32_t(m.bottom),
           90 * int(i + 1));
    ASSERT_TRUE(gpu_->enviar(**t, px.data(), std::size_t(TW) * 4));
    ASSERT_TRUE(
        escrever_quadro(*c, **t, TW, TH, corte, std::int64_t(i + 1) * 333'333, std::vector<Retangulo>{m}));
    esperado();
  }
  // Nothing changed: the same picture again.
  ASSERT_TRUE(escrever_quadro(*c, **t, TW, TH, corte, 3 * 333'333, std::vector<Retangulo>{}));
  esperado();
  ASSERT_TRUE(finalizar_codificador(*c, 4 * 333'333));
  const std::string bruto =
      teste::saida_de("ffmpeg -v error -i '" + (pasta_ / "r.mp4").string() +
                      "' -fps_mode passthrough -f rawvideo -pix_fmt bgr24 - 2>/dev/null");
  const std::size_t por_quadro = std::size_t(W) * H * 3;
  ASSERT_EQ(bruto.size() / por_quadro, esperados.size());
  for (std::size_t q = 0; q < esperados.size(); ++q) {
    double erro = 0, pior_bloco = 0;
    for (std::uint32_t by = 0; by < H; by += 16)
      for (std::uint32_t bx = 0; bx < W; bx += 16) {
        double b = 0;
        for (std::uint32_t y = by; y < by + 16; ++y)
          for (std::uint32_t x = bx; x < bx + 16; ++x)
            for (int k = 0; k < 3; ++k) {
              const std::size_t i = (std::size_t(y) * W + x) * 3 + std::size_t(k);
              b += std::abs(int(std::uint8_t(bruto[q * por_quadro + i])) - int(esperados[q][i]));
            }
        erro += b;
        pior_bloco = std::max(pior_bloco, b / (16 * 16 * 3));
      }
    EXPECT_LT(erro / double(por_quadro), 2.0) << "frame " << q;
    EXPECT_LT(pior_bloco, 12.0) << "frame " << q;
  }
}

// An export reads its frames back and converts them on a thread of its
// own: the NV12 pictures it hands over make the same file as the textures
// would, old times are skipped, and the last one is repeated at the end.
TEST_F(Codificador_, NV12FramesConvertedElsewhereWriteWhatTheirTexturesWould) {
  CODIFICADOR_SOFTWARE = 1;
  constexpr std::uint32_t W = 320, H = 180;
  OpcoesCodificador exportacao;
  exportacao.conteiner = plataforma::midia::Conteiner::Comum;
  const auto quadro = [&](int k) {
    std::vector<std::uint8_t> px(std::size_t(W) * H * 4);
    for (std::uint32_t y = 0; y < H; ++y)
      for (std::uint32_t x = 0; x < W; ++x) {
        std::uint8_t* p = &px[(std::size_t(y) * W + x) * 4];
        p[0] = std::uint8_t((x + 3 * std::uint32_t(k)) & 0xff);
        p[1] = std::uint8_t((y * 2) & 0xff);
        p[2] = std::uint8_t(((x + y) / 2 + 20 * std::uint32_t(k)) & 0xff);
        p[3] = 255;
      }
    return px;
  };
  const auto escrever = [&](const std::filesystem::path& arquivo, bool nv12) {
    auto c = abrir_codificador(gpu_, {W, H, 60, 2'000'000}, std::nullopt, arquivo, exportacao);
    ASSERT_TRUE(c) << c.error().texto();
    ASSERT_EQ(tipo_codificador(*c), TipoCodificador::Software);
    auto t = gpu_->criar_textura({W, H});
    ASSERT_TRUE(t);
    std::vector<std::uint8_t> y(std::size_t(W) * H), uv(std::size_t(W) * H / 2);
    for (int k = 0; k < 5; ++k) {
      const auto px = quadro(k);
      if (nv12) {
        plataforma::midia::bgra_para_nv12(px.data(), std::size_t(W) * 4, W, H, y.data(), W, uv.data(), W);
        ASSERT_TRUE(escrever_quadro_nv12(*c, y.data(), W, uv.data(), W, k * PERIODO_60));
        ASSERT_TRUE(escrever_quadro_nv12(*c, y.data(), W, uv.data(), W, k * PERIODO_60));  // same time
      } else {
        ASSERT_TRUE(gpu_->enviar(**t, px.data(), std::size_t(W) * 4));
        ASSERT_TRUE(escrever_quadro(*c, **t, W, H, std::nullopt, k * PERIODO_60));
      }
    }
    EXPECT_EQ(c->quadros_escritos(), 5u);
    auto n = finalizar_codificador(*c, 10 * PERIODO_60);
    ASSERT_TRUE(n) << n.error().texto();
    EXPECT_EQ(*n, 6u);  // the last one again, lasting to the end
  };
  escrever(pasta_ / "textura.mp4", false);
  escrever(pasta_ / "nv12.mp4", true);
  const auto quadros = [&](const std::filesystem::path& a) {
    return teste::saida_de("ffmpeg -v error -i '" + a.string() + "' -f framemd5 - 2>/dev/null");
  };
  const std::string esperado = quadros(pasta_ / "textura.mp4");
  EXPECT_NE(esperado.find("0,"), std::string::npos);
  EXPECT_EQ(quadros(pasta_ / "nv12.mp4"), esperado);
}

TEST_F(Codificador_, SkipsOldTimesAndEmptyCrops) {
  auto c = abrir_codificador(gpu_, {320, 240, 30, 1'000'000}, std::nullopt, pasta_ / "a.mp4");
  ASSERT_TRUE(c);
  auto t = teste::textura_solida(*gpu_, 320, 240, 0, 255, 0);
  ASSERT_TRUE(escrever_quadro(*c, *t, 320, 240, std::nullopt, 1000));
  ASSERT_TRUE(escrever_quadro(*c, *t, 320, 240, std::nullopt, 1000));                     // same time
  ASSERT_TRUE(escrever_quadro(*c, *t, 320, 240, Retangulo{400, 0, 500, 100}, 2000));      // outside
  ASSERT_TRUE(escrever_quadro(*c, *t, 320, 240, Retangulo{-50, -50, 1000, 1000}, 3000));  // clipped
  EXPECT_EQ(c->quadros_escritos(), 2u);
}

TEST_F(Codificador_, FinishingRepeatsTheLastFrameOnlyWhenTheEndIsLater) {
  struct Caso {
    std::int64_t fim;
    std::uint64_t quadros;
  };
  // Last frame at 2 periods (333,332): an end up to one period after it adds nothing.
  for (const Caso k : {Caso{333'332 + PERIODO_60, 3}, Caso{333'332 + PERIODO_60 + 1, 4}, Caso{0, 3}}) {
    for (int sw = 0; sw < 2; ++sw) {
      CODIFICADOR_SOFTWARE = std::uint8_t(sw);
      auto c = abrir_codificador(gpu_, {160, 120, 60, 500'000}, std::nullopt, pasta_ / "f.mp4");
      ASSERT_TRUE(c);
      auto t = teste::textura_solida(*gpu_, 160, 120, 1, 2, 3);
      for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(escrever_quadro(*c, *t, 160, 120, std::nullopt, i * PERIODO_60));
      auto n = finalizar_codificador(*c, k.fim);
      ASSERT_TRUE(n);
      EXPECT_EQ(*n, k.quadros) << "fim " << k.fim << " software " << sw;
      EXPECT_EQ(sondar(pasta_ / "f.mp4")["nb_read_packets"], std::to_string(k.quadros));
      auto de_novo = finalizar_codificador(*c, k.fim);
      ASSERT_FALSE(de_novo);
      EXPECT_EQ(de_novo.error().texto(), "codificador fechado");
      auto depois = escrever_quadro(*c, *t, 160, 120, std::nullopt, 10 * PERIODO_60);
      ASSERT_FALSE(depois);
      EXPECT_EQ(depois.error().texto(), "codificador fechado");
    }
  }
}

TEST_F(Codificador_, VariableFrameRateGapSurvives) {
  auto c = abrir_codificador(gpu_, {160, 120, 60, 500'000}, std::nullopt, pasta_ / "v.mp4");
  ASSERT_TRUE(c);
  auto t = teste::textura_solida(*gpu_, 160, 120, 1, 2, 3);
  ASSERT_TRUE(escrever_quadro(*c, *t, 160, 120, std::nullopt, 0));
  ASSERT_TRUE(escrever_quadro(*c, *t, 160, 120, std::nullopt, 5'000'000));
  ASSERT_TRUE(finalizar_codificador(*c, 5'000'000 + PERIODO_60));
  const auto pts =
      teste::saida_de("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 '" +
                      (pasta_ / "v.mp4").string() + "'");
  EXPECT_NE(pts.find("0.500000"), std::string::npos) << pts;
}

// The video packets' times in seconds, as ffprobe reads them.
std::vector<double> tempos_pacotes(const std::filesystem::path& arquivo) {
  const auto pts =
      teste::saida_de("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 '" +
                      arquivo.string() + "'");
  std::vector<double> t;
  for (std::size_t i = 0, j; i < pts.size(); i = j + 1) {
    j = pts.find('\n', i);
    if (j == std::string::npos) j = pts.size();
    if (j > i) t.push_back(std::stod(pts.substr(i, j - i)));
  }
  return t;
}

// A screen kept still for five minutes: the frame after it and the end keep
// their times. At a 100-ns track clock a gap over 2^31 ticks (214.7 s) did
// not fit a sample's duration and every later frame collapsed onto one instant.
TEST_F(Codificador_, AStillGapLongerThanFourMinutesKeepsTheLaterFramesAtTheirTimes) {
  constexpr std::int64_t DEPOIS = 3'000'000'000;  // 300 s
  for (int sw = 0; sw < 2; ++sw) {
    CODIFICADOR_SOFTWARE = std::uint8_t(sw);
    const auto arquivo = pasta_ / "parada.mp4";
    auto c = abrir_codificador(gpu_, {160, 120, 60, 500'000}, std::nullopt, arquivo);
    ASSERT_TRUE(c);
    auto a = teste::textura_solida(*gpu_, 160, 120, 1, 2, 3);
    auto b = teste::textura_solida(*gpu_, 160, 120, 200, 30, 90);
    ASSERT_TRUE(escrever_quadro(*c, *a, 160, 120, std::nullopt, 0));
    ASSERT_TRUE(escrever_quadro(*c, *a, 160, 120, std::nullopt, PERIODO_60));
    ASSERT_TRUE(escrever_quadro(*c, *b, 160, 120, std::nullopt, DEPOIS));
    ASSERT_TRUE(escrever_quadro(*c, *b, 160, 120, std::nullopt, DEPOIS + PERIODO_60));
    auto n = finalizar_codificador(*c, DEPOIS + 60 * PERIODO_60);
    ASSERT_TRUE(n) << n.error().texto();
    const auto t = tempos_pacotes(arquivo);
    ASSERT_EQ(t.size(), 5u);
    EXPECT_NEAR(t[2], 300.0, 1.0 / 60) << "software " << sw;
    EXPECT_NEAR(t[3], 300.0 + 1.0 / 60, 1.0 / 60);
    EXPECT_NEAR(t[4], 300.0 + 59.0 / 60, 1.0 / 60);
    // Read back as the finishing step does.
    auto f = plataforma::sondar_video(arquivo.string());
    ASSERT_TRUE(f) << f.error().texto();
    EXPECT_EQ(f->quadros, 5u);
    EXPECT_NEAR(double(f->fim) / 1e7, 301.0, 1.0 / 60);
  }
}

// A pause or a still screen: each flush leaves the file, as a kill would
// find it, reaching the time asked; the last picture goes on from there, a
// later frame keeps its own time (one at the flush's time goes a tick
// after); the finished file ends where it should.
TEST_F(Codificador_, AFlushPutsTheStillPartInTheFileAndLaterFramesKeepTheirTimes) {
  constexpr std::int64_t S = 10'000'000;
  struct Passo {
    char o;  // 'a', 'b': a frame of that picture; 'd': a flush
    std::int64_t tempo;
  };
  struct Caso {
    const char* nome;
    std::vector<Passo> passos;
    std::int64_t fim;
    std::vector<double> pts;   // of the finished file
    std::int64_t termino = 0;  // where it ends, when not at `fim`
  };
  const std::vector<Caso> casos = {
      {"paused at 2 s, a change at 3 s",
       {{'a', 0}, {'a', PERIODO_60}, {'b', S / 2}, {'d', 2 * S}, {'a', 3 * S}},
       4 * S,
       {0, 1.0 / 60, 0.5, 2.0, 3.0, 4 - 1.0 / 60}},
      {"a change at the flush's time",
       {{'a', 0}, {'d', S}, {'b', S}},
       2 * S,
       {0, 1.0, 1.00001, 2 - 1.0 / 60}},
      {"still for 299 s between flushes",
       {{'a', 0}, {'b', PERIODO_60}, {'d', S / 2}, {'d', S}, {'d', 300 * S}, {'a', 400 * S}},
       401 * S,
       {0, 1.0 / 60, 0.5, 1.0, 300.0, 400.0, 401 - 1.0 / 60}},
      // The picture at the flush lasts its frame: an end up to a frame
      // after the last frame adds none.
      {"finished at the flush's time", {{'a', 0}, {'d', S}}, S, {0, 1.0}, S + 166'700},
      {"finished later", {{'a', 0}, {'d', S}}, 3 * S, {0, 1.0, 3 - 1.0 / 60}},
  };
  for (const Caso& k : casos) {
    for (int sw = 0; sw < 2; ++sw) {
      SCOPED_TRACE(fmt::format("{}, software {}", k.nome, sw));
      CODIFICADOR_SOFTWARE = std::uint8_t(sw);
      const auto arquivo = pasta_ / "pausa.mp4", copia = pasta_ / "morta.mp4";
      auto c = abrir_codificador(gpu_, {160, 120, 60, 500'000}, std::nullopt, arquivo);
      ASSERT_TRUE(c);
      auto a = teste::textura_solida(*gpu_, 160, 120, 1, 2, 3);
      auto b = teste::textura_solida(*gpu_, 160, 120, 200, 30, 90);
      for (const Passo& p : k.passos) {
        if (p.o != 'd') {
          ASSERT_TRUE(escrever_quadro(*c, p.o == 'a' ? *a : *b, 160, 120, std::nullopt, p.tempo));
          continue;
        }
        ASSERT_TRUE(descarregar_codificador(*c, p.tempo));
        std::filesystem::copy_file(arquivo, copia, std::filesystem::copy_options::overwrite_existing);
        auto f = plataforma::sondar_video(copia.string());
        ASSERT_TRUE(f) << f.error().texto();
        EXPECT_EQ(f->fim, p.tempo);
        EXPECT_EQ(f->quadros, std::size_t(std::count_if(k.pts.begin(), k.pts.end(),
                                                        [&](double t) { return t * S < p.tempo - 1; })));
      }
      auto n = finalizar_codificador(*c, k.fim);
      ASSERT_TRUE(n) << n.error().texto();
      EXPECT_EQ(*n, k.pts.size()) << "the count the recording's record keeps";
      const auto t = tempos_pacotes(arquivo);
      ASSERT_EQ(t.size(), k.pts.size()) << fmt::format("{}", fmt::join(t, " "));
      for (std::size_t i = 0; i < t.size(); ++i) EXPECT_NEAR(t[i], k.pts[i], 1e-5) << i;
      auto f = plataforma::sondar_video(arquivo.string());
      ASSERT_TRUE(f) << f.error().texto();
      EXPECT_EQ(f->quadros, k.pts.size());
      EXPECT_NEAR(double(f->fim), double(k.termino ? k.termino : k.fim), 100);
    }
  }
}

// Times closer than the track's clock tick still go out one after the other.
TEST_F(Codificador_, TimesCloserThanTheTrackClockStayInOrder) {
  auto c = abrir_codificador(gpu_, {160, 120, 60, 500'000}, std::nullopt, pasta_ / "perto.mp4");
  ASSERT_TRUE(c);
  auto t = teste::textura_solida(*gpu_, 160, 120, 1, 2, 3);
  for (std::int64_t tempo : {0, 1, 2, 3, 200})
    ASSERT_TRUE(escrever_quadro(*c, *t, 160, 120, std::nullopt, tempo)) << tempo;
  ASSERT_TRUE(finalizar_codificador(*c, 0));
  EXPECT_EQ(sondar(pasta_ / "perto.mp4")["nb_read_packets"], "5");
}

// 3 s of a 440 Hz tone as the mixed-audio plan.
class PlanoSeno : public PlanoAudio {
public:
  std::uint64_t quadros() const override { return 3 * 48'000; }
  Resultado<std::vector<std::uint8_t>> renderizar(std::uint64_t primeiro, std::uint64_t ultimo) override {
    std::vector<std::uint8_t> r;
    for (std::uint64_t b = primeiro; b <= ultimo; b += 2) {
      const std::uint64_t i = (b - 44) / 4;
      const auto v = std::int16_t(8000 * std::sin(2 * M_PI * 440.0 * double(i) / 48'000.0));
      r.push_back(std::uint8_t(v & 0xff));
      r.push_back(std::uint8_t((v >> 8) & 0xff));
    }
    return r;
  }
};

TEST_F(Codificador_, AudioFollowsThePlanAndNeverPassesItsEnd) {
  const auto arquivo = pasta_ / "x.mp4";
  auto c = abrir_codificador(gpu_, {160, 120, 30, 500'000}, ParametrosAudio{2, 48'000, 24'000}, arquivo);
  ASSERT_TRUE(c) << c.error().texto();
  PlanoSeno plano;
  FonteMixagem fonte{&plano, std::make_shared<std::atomic<std::uint64_t>>(0)};
  auto t = teste::textura_solida(*gpu_, 160, 120, 1, 2, 3);
  ASSERT_TRUE(escrever_quadro(*c, *t, 160, 120, std::nullopt, 0));
  ASSERT_TRUE(escrever_audio(fonte, *c, 2.5));
  EXPECT_EQ(fonte.escritos->load(), 120'000u);
  ASSERT_TRUE(escrever_audio(fonte, *c, 2.5));
  EXPECT_EQ(fonte.escritos->load(), 120'000u);
  ASSERT_TRUE(escrever_audio(fonte, *c, 4.0));
  EXPECT_EQ(fonte.escritos->load(), 144'000u);
  ASSERT_TRUE(finalizar_codificador(*c, 30'000'000));
  auto a = sondar(arquivo, "a");
  EXPECT_EQ(a["codec_name"], "aac");
  EXPECT_EQ(a["sample_rate"], "48000");
  EXPECT_EQ(a["channels"], "2");
  EXPECT_LE(std::stod(a["duration"]), 3.0 + 2 * 1024.0 / 48'000);
  EXPECT_GE(std::stod(a["duration"]), 2.95);

  auto sem = abrir_codificador(gpu_, {160, 120, 30, 500'000}, std::nullopt, pasta_ / "y.mp4");
  ASSERT_TRUE(sem);
  FonteMixagem outra{&plano, std::make_shared<std::atomic<std::uint64_t>>(0)};
  auto r = escrever_audio(outra, *sem, 1.0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().texto(), "encoder has no audio track");
  EXPECT_TRUE(escrever_audio(std::nullopt, *sem, 1.0));
}

TEST(Letterbox, KeepsTheAspectAndCentres) {
  struct Caso {
    std::int32_t cw, ch;
    Retangulo esperado;
  };
  for (const Caso k : {Caso{1000, 500, {0, 60, 1920, 1020}}, Caso{1920, 1080, {0, 0, 1920, 1080}},
                       Caso{1080, 1920, {656, 0, 1264, 1080}}, Caso{960, 540, {0, 0, 1920, 1080}}}) {
    EXPECT_EQ(destino_letterbox(1920, 1080, k.cw, k.ch), k.esperado) << k.cw << "x" << k.ch;
  }
}

// The child of the crash test: writes 60 fps in real time until killed.
TEST(EscritorFilho, DISABLED_EscreveAteMorrer) {
  const char* caminho = std::getenv("NODI_ARQUIVO_FILHO");
  if (!caminho) GTEST_SKIP();
  auto g = ConjuntoGpu::criar();
  ASSERT_TRUE(g);
  // Small enough to keep real time in a sanitizer build on a loaded machine.
  auto c = abrir_codificador(*g, {640, 360, 60, 2'000'000}, std::nullopt, caminho);
  ASSERT_TRUE(c);
  auto t = teste::textura_solida(**g, 640, 360, 10, 200, 30);
  std::ofstream(std::string(caminho) + ".pronto") << "1";
  const auto inicio = std::chrono::steady_clock::now();
  for (int k = 0;; ++k) {
    std::this_thread::sleep_until(inicio + std::chrono::microseconds(16'667) * k);
    ASSERT_TRUE(escrever_quadro(*c, *t, 640, 360, std::nullopt, k * PERIODO_60));
  }
}

TEST_F(Codificador_, KilledWriterLeavesAReadableFile) {
  const auto arquivo = pasta_ / "morto.mp4";
  std::string var = "NODI_ARQUIVO_FILHO=" + arquivo.string();
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.push_back(var.data());
  env.push_back(nullptr);
  std::string filtro = "--gtest_filter=EscritorFilho.DISABLED_EscreveAteMorrer";
  std::string todos = "--gtest_also_run_disabled_tests";
  char* argv[] = {const_cast<char*>("/proc/self/exe"), filtro.data(), todos.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, env.data()), 0);
  for (int i = 0; i < 600 && !std::filesystem::exists(arquivo.string() + ".pronto"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Killed once the live file holds a second of frames: how soon that is
  // depends on the machine's load; what was written must then survive.
  int antes = 0;
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (antes < 60 && std::chrono::steady_clock::now() < limite) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    antes = std::atoi(sondar(arquivo)["nb_read_packets"].c_str());
  }
  kill(pid, SIGKILL);
  int estado = 0;
  waitpid(pid, &estado, 0);
  ASSERT_GE(antes, 60) << "the writer never wrote a second of frames";
  auto p = sondar(arquivo);
  EXPECT_EQ(p["codec_name"], "h264");
  EXPECT_GE(std::atoi(p["nb_read_packets"].c_str()), antes) << p["nb_read_packets"];
}

}  // namespace
}  // namespace nodi
