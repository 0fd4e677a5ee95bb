// Music import through the real FFmpeg decoders: sources written here as
// WAV (or made by the ffmpeg tool), the stored file read back sample by
// sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "base/idioma.h"
#include "editor/importar.h"
#include "pasta_temporaria.h"

namespace nodi {
namespace {

namespace fs = std::filesystem;

// Writes short 16-bit WAV sources, runs them through converter_musica and reads the stored file
// back to compare rate, channels, samples and duration. The write and read helpers share the plain
// 44-byte header layout, one producing it and the other picking fields at fixed offsets. Refused
// sources are checked by error text, in more than one language through the global IDIOMA_UI, and
// by what remains in the project's midia folder. Tests that change that global set it back to 0,
// since the others expect Portuguese texts.
void escrever_wav(const fs::path& p, std::uint16_t canais, std::uint32_t taxa,
                  const std::vector<std::int16_t>& s) {
  std::ofstream f(p, std::ios::binary);
  // Writes the value's bytes as they lie in memory, which matches WAV's little-endian order on a
  // little-endian machine.
  auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  const std::uint32_t dados = static_cast<std::uint32_t>(s.size() * 2);
  f << "RIFF";
  // The RIFF size leaves out the first 8 bytes of the file: 44 of header minus 8 gives 36, plus
  // the sample bytes.
  u32(36 + dados);
  f << "WAVEfmt ";
  u32(16);
  u16(1);
  u16(canais);
  u32(taxa);
  // Bytes per second: 48000 Hz in stereo gives 48000 * 2 * 2 = 192000.
  u32(taxa * canais * 2);
  u16(static_cast<std::uint16_t>(canais * 2));
  u16(16);
  f << "data";
  u32(dados);
  f.write(reinterpret_cast<const char*>(s.data()), dados);
}

struct Wav {
  std::uint16_t canais = 0;
  std::uint32_t taxa = 0;
  std::vector<std::int16_t> amostras;
};

// Our writer's plain 44-byte layout.
Wav ler_wav(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::vector<char> b((std::istreambuf_iterator<char>(f)), {});
  Wav w;
  // A missing file also ends here, since it reads as empty. The zero channels and rate then fail
  // the caller's comparisons.
  if (b.size() < 44) return w;
  std::memcpy(&w.canais, b.data() + 22, 2);
  std::memcpy(&w.taxa, b.data() + 24, 4);
  std::uint32_t dados = 0;
  std::memcpy(&dados, b.data() + 40, 4);
  w.amostras.resize(dados / 2);
  std::memcpy(w.amostras.data(), b.data() + 44, w.amostras.size() * 2);
  return w;
}

// Measures one channel of interleaved samples by starting at canal and stepping by canais. The
// level is relative to a sample value of 1, not to full scale, so it serves to compare two
// signals. An empty input gives no meaningful number, as the sum is divided by zero frames.
double rms_db(const std::vector<std::int16_t>& s, int canais, int canal) {
  double soma = 0;
  std::size_t n = 0;
  for (std::size_t i = canal; i < s.size(); i += canais, ++n) soma += double(s[i]) * s[i];
  return 10 * std::log10(soma / n);
}

// Only the last extension is cut, both slash and backslash separate folders, and a leading dot
// belongs to the name. A path with no final name yields nullopt rather than an empty string.
TEST(ImportarMusica, Radical) {
  EXPECT_EQ(radical_do_nome("/a/Trilha.final.mp3"), "Trilha.final");
  EXPECT_EQ(radical_do_nome("C:\\m\\tema.mp3"), "tema");
  EXPECT_EQ(radical_do_nome("/a/tema."), "tema");
  EXPECT_EQ(radical_do_nome("/a/.mp3"), ".mp3");
  EXPECT_EQ(radical_do_nome("tema"), "tema");
  EXPECT_EQ(radical_do_nome(""), std::nullopt);
  EXPECT_EQ(radical_do_nome("/a/"), std::nullopt);
  EXPECT_EQ(radical_do_nome("/a/.."), std::nullopt);
}

TEST(ImportarMusica, MonoA44kViraEstereoA48kNoMesmoNivel) {
  PastaTemporaria fonte, projeto;
  std::vector<std::int16_t> seno(44100);
  for (std::size_t i = 0; i < seno.size(); ++i)
    seno[i] = static_cast<std::int16_t>(std::lround(12000 * std::sin(2 * M_PI * 440 * double(i) / 44100)));
  escrever_wav(fonte.caminho / "minha.trilha.wav", 1, 44100, seno);

  auto m = converter_musica((fonte.caminho / "minha.trilha.wav").string(), projeto.caminho.string());
  ASSERT_TRUE(m) << m.error().texto();
  EXPECT_EQ(m->nome, "minha.trilha");
  EXPECT_NEAR(m->duracao, 1.0, 0.001);
  EXPECT_EQ(m->volume, 0.3f);
  EXPECT_TRUE(m->abafar);
  EXPECT_TRUE(m->repetir);
  ASSERT_EQ(m->arquivo.rfind("midia/musica-", 0), 0u);
  EXPECT_EQ(fs::path(m->arquivo).extension(), ".wav");
  // The stored record's JSON has to begin with the arquivo key, so the order of its fields matters
  // here.
  EXPECT_EQ(json::compacto(*m).rfind(R"({"arquivo":"midia/musica-)", 0), 0u);

  const Wav w = ler_wav(projeto.caminho / m->arquivo);
  EXPECT_EQ(w.canais, 2);
  EXPECT_EQ(w.taxa, 48000u);
  // Samples are interleaved in pairs, so half their number is the frame count. The 48 frames
  // allowed are one millisecond at 48 kHz.
  EXPECT_NEAR(static_cast<double>(w.amostras.size()) / 2, 48000, 48);
  // The duration has to be the stored frame count over 48000, not a figure taken from the source's
  // header.
  EXPECT_DOUBLE_EQ(m->duracao, static_cast<double>(w.amostras.size() / 2) / 48000);
  // Mono goes to both sides at its own level, not 3 dB below.
  const double origem = rms_db(seno, 1, 0);
  EXPECT_NEAR(rms_db(w.amostras, 2, 0), origem, 0.1);
  EXPECT_NEAR(rms_db(w.amostras, 2, 1), origem, 0.1);
  // Only the finished file is left.
  EXPECT_EQ(std::distance(fs::directory_iterator(projeto.caminho / "midia"), fs::directory_iterator{}), 1);
}

TEST(ImportarMusica, AmostrasNosLimites) {
  PastaTemporaria fonte, projeto;
  // The source is already 48 kHz stereo, so neither resampling nor channel mixing hides what
  // happens to single sample values.
  escrever_wav(fonte.caminho / "l.wav", 2, 48000, {32767, -32768, -1, 0, 16384, -16384});
  auto m = converter_musica((fonte.caminho / "l.wav").string(), projeto.caminho.string());
  ASSERT_TRUE(m) << m.error().texto();
  const Wav w = ler_wav(projeto.caminho / m->arquivo);
  // The expected values equal each sample times 32767 / 32768, cut toward zero: 16384 gives
  // 16383.5 and is stored as 16383, and -1 becomes 0. Rounding to nearest would break this
  // comparison.
  EXPECT_EQ(w.amostras, (std::vector<std::int16_t>{32766, -32767, 0, 0, 16383, -16383}));
  EXPECT_DOUBLE_EQ(m->duracao, 3.0 / 48000);
}

TEST(ImportarMusica, ArquivoQueNaoEAudio) {
  PastaTemporaria fonte, projeto;
  std::ofstream(fonte.caminho / "nota.txt") << "isto não é áudio\n";
  // Only the start of the message is compared, because a further reason follows the translated
  // prefix.
  for (auto [idioma, inicio] : {std::pair{0, "arquivo de áudio não reconhecido: "},
                                {1, "audio file not recognized: "},
                                {2, "archivo de audio no reconocido: "}}) {
    IDIOMA_UI = static_cast<std::uint8_t>(idioma);
    auto m = converter_musica((fonte.caminho / "nota.txt").string(), projeto.caminho.string());
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().texto().rfind(inicio, 0), 0u) << m.error().texto();
    // The library's code goes to the log, not to the user.
    EXPECT_EQ(m.error().texto().find("(0x"), std::string::npos) << m.error().texto();
  }
  IDIOMA_UI = 0;
  EXPECT_FALSE(fs::exists(projeto.caminho / "midia"));
}

TEST(ImportarMusica, VideoComAudioDaSoOAudio) {
  PastaTemporaria fonte, projeto;
  const fs::path mp4 = fonte.caminho / "clipe.mp4";
  const std::string cmd =
      "ffmpeg -loglevel error -f lavfi -i testsrc=size=160x120:rate=10 -f lavfi -i "
      "sine=frequency=440:sample_rate=44100 -t 2 -c:v libx264 -c:a aac -y '" +
      mp4.string() + "'";
  // Needs the ffmpeg tool on the path, with its libx264 and aac encoders. A non-zero status stops
  // the test before the import.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  auto m = converter_musica(mp4.string(), projeto.caminho.string());
  ASSERT_TRUE(m) << m.error().texto();
  EXPECT_EQ(m->nome, "clipe");
  // AAC is coded in fixed blocks of samples, so the decoded length need not be exactly 2 seconds.
  EXPECT_NEAR(m->duracao, 2.0, 0.05);
}

TEST(ImportarMusica, ImportacoesSeguidasTemNomesProprios) {
  PastaTemporaria fonte, projeto;
  // 96 samples are 48 stereo frames, one millisecond of sound, so the five imports follow each
  // other quickly.
  escrever_wav(fonte.caminho / "c.wav", 2, 48000, std::vector<std::int16_t>(96, 7));
  std::vector<std::string> nomes;
  for (int i = 0; i < 5; ++i)
    nomes.push_back(converter_musica((fonte.caminho / "c.wav").string(), projeto.caminho.string())->arquivo);
  std::sort(nomes.begin(), nomes.end());
  EXPECT_EQ(std::unique(nomes.begin(), nomes.end()), nomes.end());
  EXPECT_EQ(std::distance(fs::directory_iterator(projeto.caminho / "midia"), fs::directory_iterator{}), 5);
}

// What is left in midia/ after the imports: names only.
std::vector<std::string> em_midia(const fs::path& projeto) {
  std::vector<std::string> r;
  // With an error code, a missing midia folder yields an empty list instead of an exception, so a
  // refused import may have created the folder or not.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(projeto / "midia", ec))
    r.push_back(e.path().filename().string());
  std::sort(r.begin(), r.end());
  return r;
}

// A header claiming 1 Hz made a few bytes 48,000 stored frames each.
TEST(ImportarMusica, TaxasQueNenhumAudioTemSaoRecusadasSemDeixarArquivo) {
  // Both limits are inclusive: 8000 and 768000 are accepted, while the values just outside them
  // are refused.
  const struct {
    std::uint32_t taxa;
    bool aceita;
  } casos[] = {{1, false}, {7999, false}, {8000, true}, {768000, true}, {768001, false}, {4000000, false}};
  for (const auto& c : casos) {
    PastaTemporaria fonte, projeto;
    const fs::path wav = fonte.caminho / "t.wav";
    // A tenth of a second where the rate is sane; 64 samples where it is not.
    const std::size_t n = c.aceita ? c.taxa / 10 : 64;
    escrever_wav(wav, 1, c.taxa, std::vector<std::int16_t>(n, 1000));
    auto m = converter_musica(wav.string(), projeto.caminho.string());
    EXPECT_EQ(bool(m), c.aceita) << c.taxa << (m ? "" : ": " + m.error().texto());
    if (c.aceita) {
      EXPECT_NEAR(m->duracao, 0.1, 0.002) << c.taxa;
      continue;
    }
    EXPECT_EQ(m.error().texto(), "taxa de amostragem fora do intervalo: " + std::to_string(c.taxa) +
                                     " Hz (de 8000 a 768000 Hz)");
    // Compares against an empty list, so a leftover partial file would show up by name.
    EXPECT_EQ(em_midia(projeto.caminho), std::vector<std::string>{}) << c.taxa;
  }
  PastaTemporaria fonte, projeto;
  escrever_wav(fonte.caminho / "t.wav", 2, 1, {1, 2});
  for (auto [idioma, texto] : {std::pair{1, "sample rate out of range: 1 Hz (8000 to 768000 Hz)"},
                               {2, "frecuencia de muestreo fuera de rango: 1 Hz (de 8000 a 768000 Hz)"}}) {
    IDIOMA_UI = static_cast<std::uint8_t>(idioma);
    auto m = converter_musica((fonte.caminho / "t.wav").string(), projeto.caminho.string());
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().texto(), texto);
  }
  IDIOMA_UI = 0;
}

// Past the length the stored WAV can declare the import stops, and the
// partial copy written so far goes.
TEST(ImportarMusica, MusicaAlemDoLimiteERecusadaENaoDeixaParcial) {
  // A WAV's 32-bit RIFF size also counts 36 header bytes, which leaves 0xFFFFFFDB for samples. At
  // 4 bytes per stereo frame that is 1,073,741,814 frames, about 22,369 seconds at 48 kHz and so
  // above six hours.
  EXPECT_EQ(QUADROS_MAXIMOS_MUSICA, (0xFFFFFFDBull) / 4);
  EXPECT_GT(QUADROS_MAXIMOS_MUSICA / 48000, 6 * 3600u);
  // A small limit passed as the third argument exercises the refusal without a source of several
  // hours. The limit itself is allowed: 4800 frames pass and 4801 do not.
  const struct {
    std::size_t quadros;
    std::uint64_t limite;
    bool aceita;
  } casos[] = {
      {4800, 4800, true}, {4801, 4800, false}, {48000, 4800, false}, {48000, QUADROS_MAXIMOS_MUSICA, true}};
  for (const auto& c : casos) {
    PastaTemporaria fonte, projeto;
    const fs::path wav = fonte.caminho / "longa.wav";
    escrever_wav(wav, 2, 48000, std::vector<std::int16_t>(c.quadros * 2, 300));
    auto m = converter_musica(wav.string(), projeto.caminho.string(), c.limite);
    ASSERT_EQ(bool(m), c.aceita) << c.quadros << " / " << c.limite;
    if (c.aceita) {
      EXPECT_EQ(em_midia(projeto.caminho),
                std::vector<std::string>{fs::path(m->arquivo).filename().string()});
      continue;
    }
    // The message states the limit in whole minutes, so 4800 frames, a tenth of a second, read as
    // zero.
    EXPECT_EQ(m.error().texto(), "música longa demais (no máximo 0 h 0 min)");
    EXPECT_EQ(em_midia(projeto.caminho), std::vector<std::string>{});
  }
  IDIOMA_UI = 1;
  PastaTemporaria fonte, projeto;
  escrever_wav(fonte.caminho / "l.wav", 2, 48000, std::vector<std::int16_t>(20, 0));
  // Twenty samples are 10 stereo frames, one more than the limit of 9.
  auto m = converter_musica((fonte.caminho / "l.wav").string(), projeto.caminho.string(), 9);
  IDIOMA_UI = 0;
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().texto(), "music too long (at most 0 h 0 min)");
}

TEST(ImportarMusica, SemProjetoFalhaAntesDeLer) {
  EstadoEditor estado;
  // The path does not exist either, so this error text shows that the project is checked before
  // the file.
  auto r = importar_musica(estado, "/nao/existe.mp3", nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().texto(), "nenhum projeto aberto");
}

}  // namespace
}  // namespace nodi
