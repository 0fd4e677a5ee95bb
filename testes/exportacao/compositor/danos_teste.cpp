// Redrawing only what changed: the boxes where two pictures differ, the
// region's merging, and an export's frames the same byte for byte whether
// each frame is drawn whole or only where it changed.
#include "exportacao/compositor/danos.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <fmt/format.h>

#include "../../editor/pasta_temporaria.h"
#include "captura/video.h"
#include "editor/projeto.h"
#include "exportacao/opcoes.h"
#include "exportacao/quadros.h"

namespace nodi {
namespace {

using plataforma::gpu::Retangulo;

// Owns its pixels and hands out a view of them: imagem() points into bytes, so the Figura must
// stay alive and bytes must not be resized while that view is in use.
struct Figura {
  std::vector<std::uint8_t> bytes;
  std::uint32_t largura, altura;
  std::int32_t passo;
  plataforma::ImagemBgra imagem() const { return {bytes.data(), passo, largura, altura}; }
};

// The row step is w * 4 + folga, so 640 pixels with 12 spare bytes make rows of 2572. The pattern
// runs through the spare bytes too, and two calls with the same arguments give identical pictures.
Figura figura(std::uint32_t w, std::uint32_t h, std::int32_t folga = 0) {
  Figura f{{}, w, h, std::int32_t(w * 4) + folga};
  f.bytes.resize(std::size_t(f.passo) * h);
  for (std::size_t i = 0; i < f.bytes.size(); ++i) f.bytes[i] = std::uint8_t(i * 7 / 5);
  return f;
}

TEST(Danos_, TheBoxWhereTwoPicturesDifferHoldsEveryChangedPixelAndNoMore) {
  struct Caso {
    const char* nome;
    std::vector<std::array<std::uint32_t, 3>> mudados;  // x, y, byte of the pixel
    Retangulo esperado;
  };
  // Expected boxes are half-open: a change at pixel (300, 100) gives right 301 and bottom 101. In
  // the fifth case row 50 changes at x 100, already between 10 and 200, so it may move only the
  // bottom edge. In the last case pixel 63's byte 3 is row offset 255 and pixel 64's byte 0 is
  // 256, one on either side of the block's end.
  const std::vector<Caso> casos{
      {"the same", {}, {}},
      {"one pixel in the middle", {{300, 100, 1}}, {300, 100, 301, 101}},
      {"the first and the last pixel", {{0, 0, 0}, {639, 359, 3}}, {0, 0, 640, 360}},
      {"two far apart, right one first", {{500, 10, 2}, {20, 200, 0}}, {20, 10, 501, 201}},
      {"a row changed only inside the box found", {{10, 5, 0}, {200, 5, 0}, {100, 50, 1}}, {10, 5, 201, 51}},
      {"a last byte of a block of 256", {{63, 7, 3}, {64, 7, 0}}, {63, 7, 65, 8}},
  };
  for (std::int32_t folga : {0, 12})
    for (const Caso& c : casos) {
      SCOPED_TRACE(fmt::format("{}, {} bytes between rows", c.nome, folga));
      const Figura a = figura(640, 360, folga);
      Figura b = a;
      // Flipping one bit changes the byte whatever the pattern put there, so no listed pixel can
      // end up equal by chance. The offset goes through passo, not width times 4, or the cases
      // with spare bytes would hit other pixels.
      for (const auto& [x, y, k] : c.mudados) b.bytes[std::size_t(y) * std::size_t(b.passo) + x * 4 + k] ^= 0x40;
      const auto d = caixa_diferente(a.imagem(), b.imagem());
      // The answer has two levels: no value when the pictures can't be compared, and a value
      // holding an empty box when they are equal. Equal pictures must still give a value.
      ASSERT_TRUE(d);
      // An empty result is tested through vazia rather than by its coordinates, which leaves the
      // function free to choose how it writes an empty box.
      if (vazia(c.esperado)) EXPECT_TRUE(vazia(*d));
      else EXPECT_EQ(*d, c.esperado);
    }
  // Both pictures hold 8192 bytes (64 * 32 * 4), so comparing buffer lengths alone would not tell
  // them apart; the width and height have to be checked.
  const Figura a = figura(64, 32), b = figura(32, 64);
  EXPECT_FALSE(caixa_diferente(a.imagem(), b.imagem())) << "sizes differ";
  EXPECT_TRUE(vazia(*caixa_diferente(a.imagem(), a.imagem())));
}

TEST(Danos_, ARegionsBoxesNeverOverlapAndStayFew) {
  Regiao r;
  juntar(r, {0, 0, 10, 10});
  juntar(r, {100, 100, 110, 110});
  // An empty box must leave the region as it was, so the size is still 2 afterwards.
  juntar(r, {});
  ASSERT_EQ(r.size(), 2u);
  // Meets the first; its merge then meets the second.
  juntar(r, {5, 5, 101, 101});
  // Joined with the first box the new one becomes {0, 0, 101, 101}, which shares pixel (100, 100)
  // with the second. Merging has to go on until nothing overlaps; stopping after one merge would
  // leave two overlapping boxes.
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0], (Retangulo{0, 0, 110, 110}));
  Regiao muitas;
  // Twenty 10x10 boxes, 100 apart in x and cycling through y 0, 50 and 100, so no two of them
  // overlap and they don't merge for that reason.
  for (std::int32_t i = 0; i < 20; ++i) juntar(muitas, {i * 100, (i % 3) * 50, i * 100 + 10, (i % 3) * 50 + 10});
  EXPECT_LE(muitas.size(), MAXIMO_CAIXAS);
  for (std::size_t i = 0; i < muitas.size(); ++i)
    for (std::size_t j = i + 1; j < muitas.size(); ++j) EXPECT_TRUE(vazia(cortar(muitas[i], muitas[j]))) << i << " " << j;
  for (std::int32_t i = 0; i < 20; ++i) {
    const Retangulo q{i * 100, (i % 3) * 50, i * 100 + 10, (i % 3) * 50 + 10};
    bool dentro = false;
    // The cut equals q only when q lies wholly inside that one box. Merging may enlarge what gets
    // redrawn but must not drop a part of any box that was added.
    for (const Retangulo& m : muitas) dentro = dentro || cortar(m, q) == q;
    EXPECT_TRUE(dentro) << "box " << i << " lost";
  }
}

// A screen-like recording: still bars with a square that moves for two
// seconds and then stops, a webcam, and an edit with a slowed piece, a zoom
// in and out, the webcam hidden for a while in the zoom, a blur for a while and a cut.
class DanosExportacao_ : public ::testing::Test {
protected:
  // Builds a project on disk from two generated videos. The lengths, sizes and frame counts in
  // projeto.json repeat those given to ffmpeg (4 s at 30 fps is 120 frames, at 15 fps 60), so
  // change them together.
  void SetUp() override {
    const auto m = pasta_.caminho / "midia";
    std::filesystem::create_directories(m);
    const auto ffmpeg = [](const std::string& a) { return std::system(("ffmpeg -v error -nostdin -y " + a).c_str()); };
    // The square's x runs from 40 to 160 over two seconds and min(t, 2) then holds it there, which
    // gives the export both moving and still stretches. The comma is escaped because a bare one
    // would end the filter.
    ASSERT_EQ(ffmpeg("-filter_complex \"smptehdbars=s=640x360:r=30:d=4[f];color=red:s=48x48:r=30:d=4[j];"
                     "[f][j]overlay=x='40+60*min(t\\,2)':y='30+30*min(t\\,2)'\" -c:v libx264 -preset ultrafast "
                     "-bf 0 -g 60 -pix_fmt yuv420p -movflags +frag_keyframe+empty_moov+default_base_moof '" +
                     (m / "tela.mp4").string() + "'"),
              0);
    ASSERT_EQ(ffmpeg("-f lavfi -i testsrc=s=160x120:r=15:d=4 -c:v libx264 -preset ultrafast -bf 0 -pix_fmt yuv420p '" +
                     (m / "webcam.mp4").string() + "'"),
              0);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before any test reads it.
    std::ofstream(pasta_.caminho / "projeto.json") << R"({"versao":1,"nome":"d","criado":"2026-01-01T00:00:00",
"gravacoes":[{"id":"g","alvo":{"tipo":"monitor","id":0,"nome":"m"},"duracao":4.0,
"tela":{"arquivo":"midia/tela.mp4","largura":640,"altura":360,"fps":30,"quadros":120,"caminho":"software"},
"sistema":null,"microfone":null,"cursor":null,
"webcam":{"arquivo":"midia/webcam.mp4","dispositivo":"w","largura":160,"altura":120,"fps":15,"quadros":60}}],
"edicao":{"cortes":[[3.0,3.3]],"velocidades":[{"inicio":0.4,"fim":0.9,"fator":0.5}],
"zooms":[{"inicio":1.2,"fim":2.6,"escala":1.6,"transicao":0.3}],
"anotacoes":[{"tipo":"blur","inicio":3.4,"fim":3.7,"x":0.1,"y":0.1,"w":0.2,"h":0.2}],
"webcam":{"forma":"circulo","posicao":"inf-dir","tamanho":0.22,"ocultos":[[1.7,2.0]]},
"visual":{"fundo":{"tipo":"gradiente","de":"#4f46e5","ate":"#ec4899","angulo":135},"padding":48,"raio":16,"sombra":0.6}}})";
  }

  struct Saida {
    std::vector<std::uint64_t> quadros;  // a hash of each NV12 frame
    std::size_t parciais = 0;            // of the last frames composed, those redrawn in part
  };
  // Runs the export's frame loop with a callback that hashes frames instead of encoding them.
  // Fatal assertions need a void function, so a failed step records an EXPECT and returns what
  // there is; the caller's frame count then stops the test.
  Saida exportar(std::uint32_t altura, bool so_o_que_mudou) {
    Saida s;
    const std::string pasta = pasta_.caminho.string();
    auto projeto = ler_projeto(pasta);
    EXPECT_TRUE(projeto);
    if (!projeto) return s;
    auto gpu = criar_conjunto_gpu();
    EXPECT_TRUE(gpu);
    if (!gpu) return s;
    const Gravacao& g = projeto->gravacoes.front();
    const auto [W, H] = tamanho_saida(*projeto, altura);
    auto tela = abrir_leitor_gravacao(gpu->get(), juntar_caminho(pasta, g.tela.arquivo), false);
    auto c = criar_compositor(*gpu, W, H, projeto->edicao.visual, g.tela.largura, g.tela.altura);
    EXPECT_TRUE(tela && c);
    if (!tela || !c) return s;
    auto cena = preparar_cena(pasta, *projeto, *c, W, H);
    EXPECT_TRUE(cena);
    if (!cena) return s;
    std::optional<LeitorWebcam> webcam = abrir_leitor_webcam(gpu->get(), pasta, *projeto);
    EXPECT_TRUE(webcam);
    std::atomic<bool> cancelar{false};
    ContextoProgresso progresso;
    progresso.canal = [](const std::string&) {};
    progresso.inicio = progresso.agora();
    progresso.fps = 30;
    LacoQuadros laco{*tela, *projeto, 30, cancelar, *cena, webcam, *c, progresso};
    laco.so_o_que_mudou = so_o_que_mudou;
    auto n = percorrer_quadros_nv12(laco, [&](std::uint64_t, double, const QuadroNv12& q) -> Resultado<void> {
      // An xor-and-multiply hash over the Y plane and then the UV plane. It depends on byte order
      // as well as values, so the runs can be compared without keeping every frame in memory.
      std::uint64_t h = 1469598103934665603ull;
      for (const auto* plano : {&q.y, &q.uv})
        for (std::uint8_t b : *plano) h = (h ^ b) * 1099511628211ull;
      s.quadros.push_back(h);
      return {};
    });
    EXPECT_TRUE(n) << (n ? "" : n.error().texto());
    // Read after the loop, so it covers the entries the compositor still holds at the end. An
    // entry without a region is skipped and does not count as partial.
    for (const Mudanca& d : c->danos) {
      if (!d.regiao) continue;
      std::int64_t area = 0;
      // Summing areas is exact because a region's boxes don't overlap. An entry counts as partial
      // when the sum is under half the frame.
      for (const Retangulo& r : *d.regiao) area += std::int64_t(r.right - r.left) * (r.bottom - r.top);
      if (area < std::int64_t(W) * H / 2) ++s.parciais;
    }
    return s;
  }

  PastaTemporaria pasta_;
};

// At 180 lines the source is shown at under half its size, and the frame
// samples mip levels whose texels sum 8 source pixels.
TEST_F(DanosExportacao_, FramesRedrawnOnlyWhereTheyChangedAreThoseDrawnWhole) {
  for (std::uint32_t altura : {360u, 180u}) {
    SCOPED_TRACE(fmt::format("{} lines", altura));
    const Saida inteiros = exportar(altura, false);
    const Saida mudados = exportar(altura, true);
    // 4 s, the cut's 0.3 s out, the slowed 0.5 s twice as long: 4.2 s at 30.
    ASSERT_EQ(inteiros.quadros.size(), 126u);
    ASSERT_EQ(mudados.quadros.size(), inteiros.quadros.size());
    for (std::size_t i = 0; i < inteiros.quadros.size(); ++i)
      ASSERT_EQ(mudados.quadros[i], inteiros.quadros[i]) << "frame " << i << " differs";
    // If the reference run had redrawn in part as well, the comparison above would set two partial
    // runs against each other and prove nothing.
    EXPECT_EQ(inteiros.parciais, 0u);
    EXPECT_GT(mudados.parciais, 0u) << "no frame was redrawn in part: the test no longer shows anything";
  }
}

}  // namespace
}  // namespace nodi
