// The source readers over real files: times rounded down, seeks that land at
// or before their target (B-frames included), a mid-stream size change, the
// end of the stream, and the webcam's one log line.
#include "exportacao/leitor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "../editor/pasta_temporaria.h"
#include "apoio.h"
#include "fixture_projeto.h"

namespace nodi {
namespace {

class Leitor_ : public ::testing::Test {
protected:
  // ASSERT_ macros need a void function, so a failed ffmpeg run is only recorded here; the
  // callers' ASSERT on the opened reader then ends the test.
  std::string projeto(teste::Fixture f) {
    EXPECT_TRUE(teste::criar_projeto(pasta_.caminho, f));
    return (pasta_.caminho / "midia/tela.mp4").string();
  }
  PastaTemporaria pasta_;
};

// Reads on from the reader's current position, so after a seek the list starts where the seek
// landed. An empty sample is the normal end, an error fails the test, and `max` stops a reader
// that never reports its end.
std::vector<std::int64_t> tempos(LeitorVideo& l, std::size_t max = 1000) {
  std::vector<std::int64_t> t;
  while (t.size() < max) {
    auto a = ler_amostra(l);
    EXPECT_TRUE(a);
    if (!a || !*a) break;
    t.push_back((*a)->tempo);
  }
  return t;
}

TEST_F(Leitor_, TimesAreRoundedDownAndTheEndStaysUntilASeek) {
  teste::Fixture f;
  f.segundos = 2.0;
  auto l = abrir_leitor_gravacao(nullptr, projeto(f), false);
  ASSERT_TRUE(l) << l.error().texto();
  EXPECT_EQ(l->largura, 320u);
  EXPECT_EQ(l->altura, 180u);
  EXPECT_EQ(l->passo, 1280);
  const auto t = tempos(*l);
  ASSERT_EQ(t.size(), 60u);
  // Times are in units of 100 ns, and the integer division gives the rounding down: frame 1 is at
  // 333'333, frame 2 at 666'666, frame 30 at exactly 10'000'000.
  for (std::size_t k = 0; k < t.size(); ++k) EXPECT_EQ(t[k], std::int64_t(k) * 10'000'000 / 30) << k;
  EXPECT_TRUE(l->fim);
  // Reading past the end is no error: the result holds a value, but the sample in it is empty.
  auto depois = ler_amostra(*l);
  ASSERT_TRUE(depois);
  EXPECT_FALSE(*depois);

  ASSERT_TRUE(buscar_leitor(*l, 10'000'000));
  EXPECT_FALSE(l->fim);
  const auto b = tempos(*l);
  ASSERT_FALSE(b.empty());
  EXPECT_LE(b.front(), 10'000'000);
  // The seek may land on an earlier frame, but reading on must still meet the frame at exactly 1
  // s; a seek that skipped it would pass the check above only by landing early.
  EXPECT_NE(std::find(b.begin(), b.end(), 10'000'000), b.end());
}

TEST_F(Leitor_, ASeekThatLandsAfterItsTargetSeeksAgainEarlier) {
  teste::Fixture f;
  f.segundos = 4.0;
  f.quadros_b = true;
  auto l = abrir_leitor_gravacao(nullptr, projeto(f), false);
  ASSERT_TRUE(l) << l.error().texto();
  // The fixture puts at most one second between key frames, so 2.1 s and 3.5 s fall inside a group
  // and the reader has to go back to that group's start.
  for (const std::int64_t alvo : {0LL, 10'000'000LL, 20'000'000LL, 21'000'000LL, 35'000'000LL}) {
    ASSERT_TRUE(buscar_leitor(*l, alvo));
    auto a = ler_amostra(*l);
    ASSERT_TRUE(a && *a);
    // Two frames at 30 fps are 666'666 after rounding down. For target 0 no earlier frame exists,
    // so the first one is accepted; the other targets are larger and stay their own limit.
    EXPECT_LE((*a)->tempo, std::max<std::int64_t>(alvo, 666'666)) << alvo;  // the stream starts 2 frames late
  }
}

TEST_F(Leitor_, AStreamThatChangesSizeUpdatesTheReaderFirst) {
  const auto p = pasta_.caminho;
  // Raw H.264 streams can be joined byte by byte, as each carries its own parameter sets. The
  // decoder thus meets 640 x 360 in the middle of one file, after 0.5 s x 30 = 15 frames of 320 x
  // 180.
  const std::string cmd =
      "ffmpeg -v error -y -f lavfi -i testsrc2=s=320x180:r=30:d=0.5 -c:v libx264 -bf 0 '" +
      (p / "a.h264").string() +
      "' && ffmpeg -v error -y -f lavfi -i testsrc2=s=640x360:r=30:d=0.5 -c:v libx264 -bf 0 '" +
      (p / "b.h264").string() + "' && cat '" + (p / "a.h264").string() + "' '" + (p / "b.h264").string() +
      "' > '" + (p / "c.h264").string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  auto l = abrir_leitor_gravacao(nullptr, (p / "c.h264").string(), false);
  ASSERT_TRUE(l) << l.error().texto();
  int pequenos = 0, grandes = 0;
  for (;;) {
    auto a = ler_amostra(*l);
    ASSERT_TRUE(a);
    if (!*a) break;
    auto img = (*a)->quadro.bgra();
    ASSERT_TRUE(img);
    // The reader's fields must already match the sample just returned, since a caller sizes its
    // buffers by them. At the change, `passo` goes from 1280 to 2560 along with the width.
    EXPECT_EQ(img->largura, l->largura);
    EXPECT_EQ(img->altura, l->altura);
    EXPECT_EQ(l->passo, std::int32_t(l->largura * 4));
    (l->largura == 320 ? pequenos : grandes) += 1;
  }
  EXPECT_EQ(pequenos, 15);
  EXPECT_EQ(grandes, 15);
}

// 1366 and 1364 are no multiple of 8: the converter left the last
// width % 8 pixels of each row black.
TEST_F(Leitor_, AWidthNoMultipleOf8IsConvertedToItsLastColumn) {
  // Remainders by 8 are 6 and 4, and 1368 has none, as the control.
  for (const int largura : {1366, 1364, 1368}) {
    const auto arquivo = pasta_.caminho / ("branco-" + std::to_string(largura) + ".mp4");
    const std::string cmd = "ffmpeg -v error -y -f lavfi -i color=white:s=" + std::to_string(largura) +
                            "x16:r=30:d=0.2 -c:v libx264 -pix_fmt yuv420p '" + arquivo.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    auto l = abrir_leitor_gravacao(nullptr, arquivo.string(), false);
    ASSERT_TRUE(l) << l.error().texto();
    auto a = ler_amostra(*l);
    ASSERT_TRUE(a && *a);
    auto img = (*a)->quadro.bgra();
    ASSERT_TRUE(img);
    ASSERT_EQ(img->largura, std::uint32_t(largura));
    ASSERT_GE(img->passo, largura * 4);
    // Looks at the last 8 columns of row 8, the middle of the 16. Rows are found through the
    // image's own `passo`, which may be larger than width x 4. The three colour bytes are checked,
    // not the fourth, and 230 leaves room for what the YUV conversion and the encoder lose from
    // white.
    for (int x = largura - 8; x < largura; ++x)
      for (int c = 0; c < 3; ++c)
        EXPECT_GT(img->dados[8 * img->passo + x * 4 + c], 230) << largura << " x " << x;
  }
}

TEST_F(Leitor_, TheWebcamIsOptionalAndAMissingFileIsLoggedOnce) {
  // The log goes under the configuration folder, so pointing that at the test's folder gives a log
  // with no lines from elsewhere.
  const auto dados = pasta_.caminho / "dados";
  ::setenv("XDG_CONFIG_HOME", dados.c_str(), 1);
  const auto log = dados / "com.kel.nodi" / "nodi.log";
  // Reads the log afresh at each call and counts the message's prefix, so that the system's text
  // after it plays no part.
  const auto linhas = [&] {
    const std::string t = teste::ler_texto(log);
    std::size_t n = 0;
    for (std::size_t i = t.find("webcam na exportação: "); i != std::string::npos;
         i = t.find("webcam na exportação: ", i + 1))
      ++n;
    return n;
  };
  Projeto p;
  // A recording without a webcam gives no reader and is nothing to log.
  p.gravacoes.emplace_back();
  EXPECT_FALSE(abrir_leitor_webcam(nullptr, pasta_.caminho.string(), p));
  p.gravacoes[0].webcam = MidiaWebcam{"midia/webcam.mp4", "", 640, 480, 30, 0};
  // The file named above was never made, yet a hidden webcam leaves no line: the missing file is
  // not reported while the webcam is not wanted.
  p.edicao.webcam.esconder = true;
  EXPECT_FALSE(abrir_leitor_webcam(nullptr, pasta_.caminho.string(), p));
  EXPECT_EQ(linhas(), 0u);
  p.edicao.webcam.esconder = false;
  // Once shown, the same missing file still only yields no reader, so an export can go on without
  // it; the log line is the one trace.
  EXPECT_FALSE(abrir_leitor_webcam(nullptr, pasta_.caminho.string(), p));
  EXPECT_EQ(linhas(), 1u);
}

}  // namespace
}  // namespace nodi
