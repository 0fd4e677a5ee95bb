/*
 * Checks the sums made before an export: output size, bit rate, estimated length and bytes, and
 * the reading of the options from JSON. The estimate tests build a one-recording project, change
 * its audio or edit, and compare the result with figures worked out by hand. Size and bit rate
 * also have tests of their own, so a wrong estimate can be traced to the step that caused it.
 */
#include "exportacao/opcoes.h"

#include <gtest/gtest.h>

namespace nodi {
namespace {

// The defaults are a 60 s recording of 1920 x 1080 with no audio, so a test that expects sound has
// to add a source itself.
Projeto projeto(std::string proporcao, std::uint32_t w = 1920, std::uint32_t h = 1080,
                double duracao = 60.0) {
  Projeto p;
  p.nome = "p";
  Gravacao g;
  g.duracao = duracao;
  g.tela = {"midia/tela.mp4", w, h, 30, 0, "software"};
  p.gravacoes.push_back(g);
  p.edicao.visual.proporcao = std::move(proporcao);
  return p;
}

TEST(TamanhoSaida, FollowsTheRatioAndKeepsBothSidesEven) {
  struct Caso {
    std::string proporcao;
    std::uint32_t w, h, altura, larg_esperada, alt_esperada;
  };
  // The asked height is the shorter side: 9:16 at 1080 gives 1080 x 1920. The width comes from the
  // height as asked, before that is made even: 481 x 16/9 is 855.1, so 854, while 480 gives 853.3,
  // so 852. Heights 0 and 1 end as 2. A source height of 0 counts as 1, hence 1920 x 1080 =
  // 2073600 wide.
  const Caso casos[] = {
      {"16:9", 1920, 1080, 1080, 1920, 1080},
      {"4:3", 1920, 1080, 1080, 1440, 1080},
      {"1:1", 1920, 1080, 1080, 1080, 1080},
      {"9:16", 1920, 1080, 1080, 1080, 1920},
      {"original", 2560, 1440, 1080, 1920, 1080},
      {"original", 1440, 2560, 1080, 1080, 1920},
      {"16:9", 1920, 1080, 720, 1280, 720},
      {"16:9", 1920, 1080, 481, 854, 480},
      {"16:9", 1920, 1080, 480, 852, 480},
      {"16:9", 1920, 1080, 0, 4, 2},
      {"4:3", 1920, 1080, 1, 2, 2},
      {"21:9", 1920, 1080, 1080, 1920, 1080},
      {"original", 1920, 0, 1080, 2073600, 1080},
  };
  for (const auto& c : casos) {
    const auto [w, h] = tamanho_saida(projeto(c.proporcao, c.w, c.h), c.altura);
    EXPECT_EQ(w, c.larg_esperada) << c.proporcao << " " << c.altura;
    EXPECT_EQ(h, c.alt_esperada) << c.proporcao << " " << c.altura;
  }
}

// The rate is pixels per second times a factor for the quality. 1920 x 1080 x 30 is 62'208'000,
// and the three results are 0.06, 0.035 and 0.16 of it. 720p as a draft would come to 967'680 and
// is raised to 1'500'000; 4320p at 60 fps would pass 318 million and is held at 80'000'000. The
// 2160p case lies just under that limit, so it shows the product itself.
TEST(TaxaBits, ScalesWithPixelsAndQualityWithinItsBounds) {
  EXPECT_EQ(taxa_bits(1920, 1080, 30, QualidadeExportacao::padrao), 3'732'480u);
  EXPECT_EQ(taxa_bits(1920, 1080, 30, QualidadeExportacao::rascunho), 2'177'280u);
  EXPECT_EQ(taxa_bits(1920, 1080, 30, QualidadeExportacao::maxima), 9'953'280u);
  EXPECT_EQ(taxa_bits(1280, 720, 30, QualidadeExportacao::rascunho), 1'500'000u);
  EXPECT_EQ(taxa_bits(3840, 2160, 60, QualidadeExportacao::maxima), 79'626'240u);
  EXPECT_EQ(taxa_bits(7680, 4320, 60, QualidadeExportacao::maxima), 80'000'000u);
}

TEST(Estimativa, SixtySecondsOf1080pWithAudio) {
  auto p = projeto("16:9");
  p.gravacoes[0].sistema = MidiaAudio{"midia/sistema.wav", "", 2, 48'000};
  // Video takes 3'732'480 x 60 / 8 = 27'993'600 bytes. The audio adds 1'440'000, which is 192
  // kbit/s over the same 60 s.
  const Opcoes o{FormatoExportacao::mp4, 1080, 30, QualidadeExportacao::padrao, "x.mp4"};
  EXPECT_EQ(
      estimativa_json(calcular_estimativa(p, o)),
      R"({"largura":1920,"altura":1080,"fps":30,"duracao":60.0,"bitrate":3732480,"bytes":29433600,"com_audio":true})");
  // Without a source of sound, the audio's share must go and the video's stay as it was.
  p.gravacoes[0].sistema.reset();
  EXPECT_EQ(calcular_estimativa(p, o).bytes, 27'993'600u);
  // Music in the edit is enough for an audio track, even when the recording has none.
  p.edicao.musica = Musica{};
  EXPECT_TRUE(calcular_estimativa(p, o).com_audio);
}

TEST(Estimativa, GifCapsTheRateAndHasNoAudio) {
  auto p = projeto("16:9");
  p.gravacoes[0].microfone = MidiaAudio{"midia/microfone.wav", "", 1, 48'000};
  // The microphone would give an MP4 its audio track; here the format alone rules it out.
  auto e = calcular_estimativa(p, {FormatoExportacao::gif, 1080, 60, QualidadeExportacao::padrao, "x.gif"});
  EXPECT_EQ(e.fps, 30u);
  EXPECT_FALSE(e.com_audio);
  e = calcular_estimativa(p, {FormatoExportacao::gif, 1080, 15, QualidadeExportacao::padrao, "x.gif"});
  // GIF bytes follow the pixels, not the bit rate: 1920 x 1080 x 15 x 60 is 1'866'240'000 pixels,
  // at a tenth of a byte each.
  EXPECT_EQ(e.bytes, 186'624'000u);
  EXPECT_EQ(calcular_estimativa(p, {FormatoExportacao::mp4, 1080, 60, QualidadeExportacao::padrao, ""}).fps,
            60u);
  // A rate of 0 becomes 1 in both formats, while the limit of 30 holds for GIF alone.
  EXPECT_EQ(calcular_estimativa(p, {FormatoExportacao::mp4, 1080, 0, QualidadeExportacao::padrao, ""}).fps,
            1u);
  EXPECT_EQ(calcular_estimativa(p, {FormatoExportacao::gif, 1080, 0, QualidadeExportacao::padrao, ""}).fps,
            1u);
}

TEST(Estimativa, CutsAndSpeedsShortenTheOutput) {
  auto p = projeto("16:9", 1920, 1080, 6.0);
  // The cut takes 1 s off the 6 s, and the second from 3 to 4 plays at double speed in 0.5 s: 4.5
  // s are left, or 135 frames at 30 fps.
  p.edicao.cortes = {{1, 2}};
  p.edicao.velocidades = {{3, 4, 2}};
  const auto e = calcular_estimativa(p, {FormatoExportacao::mp4, 1080, 30, QualidadeExportacao::padrao, ""});
  EXPECT_DOUBLE_EQ(e.duracao, 4.5);
  EXPECT_EQ(total_quadros(e.fps, e.duracao), 135u);
  // With everything cut, length, bytes and frames are all exactly 0; no minimum applies.
  p.edicao.cortes = {{0, 6}};
  const auto vazio =
      calcular_estimativa(p, {FormatoExportacao::mp4, 1080, 30, QualidadeExportacao::padrao, ""});
  EXPECT_EQ(vazio.duracao, 0.0);
  EXPECT_EQ(vazio.bytes, 0u);
  EXPECT_EQ(total_quadros(30, vazio.duracao), 0u);
}

TEST(Opcoes, AllFiveKeysAreRequiredAndEnumsAreChecked) {
  auto o = json::de_texto<Opcoes>(
      R"({"formato":"gif","altura":720,"fps":15,"qualidade":"alta","arquivo":"a.gif"})");
  ASSERT_TRUE(o) << o.error().mensagem;
  EXPECT_EQ(o->formato, FormatoExportacao::gif);
  EXPECT_EQ(o->qualidade, QualidadeExportacao::alta);
  // Only a part of the error is compared, the one that names the missing key or the refused value.
  auto sem = json::de_texto<Opcoes>(R"({"formato":"mp4","altura":720,"fps":15,"qualidade":"alta"})");
  ASSERT_FALSE(sem);
  EXPECT_NE(sem.error().mensagem.find("missing field `arquivo`"), std::string::npos) << sem.error().mensagem;
  auto ruim =
      json::de_texto<Opcoes>(R"({"formato":"mp4","altura":720,"fps":15,"qualidade":"ultra","arquivo":""})");
  ASSERT_FALSE(ruim);
  EXPECT_NE(ruim.error().mensagem.find("unknown variant `ultra`"), std::string::npos)
      << ruim.error().mensagem;
}

}  // namespace
}  // namespace nodi
