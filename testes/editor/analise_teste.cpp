// WAV reading, levels, silences and peaks on files made byte by byte.
#include "editor/analise.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "base/idioma.h"
#include "pasta_temporaria.h"
#include "wav_apoio.h"

namespace nodi {
namespace {

using namespace teste;

// Builds small WAV files with known samples and checks what the analysis functions make of them,
// from the header up to the cached waveform. `ler_info_wav` comes first, because the frame reader
// and `calcular_picos` work from the info it returns, while `medir_niveis` and `picos_em_cache`
// take a path. `rampa` gives sample i the value i, so a value read back tells which position it
// came from. Tests that compare messages set the global `IDIOMA_UI` and put it back to 0 at the
// end, since later tests in the process share it.
std::vector<std::int16_t> rampa(std::size_t n) {
  std::vector<std::int16_t> a(n);
  for (std::size_t i = 0; i < n; ++i) a[i] = static_cast<std::int16_t>(i);
  return a;
}

TEST(LerInfoWav, TabelaDeCabecalhos) {
  PastaTemporaria d;
  // Those samples take 40 bytes and are appended raw after the hand-made "data" headers below.
  const auto dez = amostras_bytes(rampa(20));  // 20 samples
  struct Caso {
    const char* nome;
    std::string bytes;
    std::uint64_t quadros;
    std::uint32_t taxa;
    std::uint16_t canais;
    std::uint64_t inicio;
  };
  // The chunk declares 3 bytes but takes 12 with its 8-byte header and the pad. A reader that
  // skipped just the declared size would land on the pad byte and miss "data"; stepping over it
  // puts the samples at 44 + 12 = 56.
  std::string lista_impar = "LIST";
  poe32(lista_impar, 3);
  lista_impar += "abc";
  lista_impar += '\0';  // pad byte
  // With a declared size of 0, the length has to come from the bytes that follow: 40 bytes of mono
  // give 20 frames.
  std::string zerado = "data";
  poe32(zerado, 0);
  // A size beyond the end of the file is cut to what is there: 40 bytes at 4 bytes per stereo
  // frame give 10 frames, not 250,000.
  std::string demais = "data";
  poe32(demais, 1000000);
  // In "data antes de fmt" the samples start at 12 + 8 = 20 and the later format chunk has no
  // effect: the rate stays 0 and the channel count is 1, although that chunk says stereo at 48000.
  const Caso casos[] = {
      {"plano mono", riff(bloco_fmt(1, 48000) + bloco_data(rampa(20), 40)), 20, 48000, 1, 44},
      {"estereo", riff(bloco_fmt(2, 48000) + bloco_data(rampa(20), 40)), 10, 48000, 2, 44},
      {"LIST impar antes de data", riff(bloco_fmt(1, 48000) + lista_impar + bloco_data(rampa(20), 40)), 20,
       48000, 1, 56},
      {"data declara 0", riff(bloco_fmt(1, 48000) + zerado + dez), 20, 48000, 1, 44},
      {"data declara demais", riff(bloco_fmt(2, 44100) + demais + dez), 10, 44100, 2, 44},
      {"data antes de fmt", riff(bloco_data(rampa(20), 40) + bloco_fmt(2, 48000)), 20, 0, 1, 20},
      {"zero canais conta 1", riff(bloco_fmt(0, 48000) + bloco_data(rampa(20), 40)), 20, 48000, 1, 44},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    const auto caminho = (d.caminho / "a.wav").string();
    gravar(caminho, c.bytes);
    auto info = ler_info_wav(caminho);
    ASSERT_TRUE(info) << info.error().texto();
    EXPECT_EQ(info->quadros, c.quadros);
    EXPECT_EQ(info->taxa, c.taxa);
    EXPECT_EQ(info->canais, c.canais);
    EXPECT_EQ(info->inicio_dados, c.inicio);
    EXPECT_EQ(info->caminho, caminho);
  }
}

TEST(LerInfoWav, RecusasEmTresLinguas) {
  PastaTemporaria d;
  const auto caminho = (d.caminho / "a.wav").string();
  const struct {
    std::uint8_t idioma;
    const char* texto;
  } linguas[] = {{0, "não é WAV"}, {1, "not a WAV file"}, {2, "no es WAV"}};
  // The three inputs fail at different depths: a wrong first tag, a RIFF file of another kind, and
  // a file too short to hold even the first tag.
  for (const auto& [bytes, nome] : {std::pair<std::string, const char*>{"ID3 this is an mp3 file", "mp3"},
                                    {"RIFFxxxxAVI LIST", "avi"},
                                    {"RIF", "curto"}}) {
    gravar(caminho, bytes);
    for (const auto& l : linguas) {
      SCOPED_TRACE(std::string(nome) + " " + l.texto);
      IDIOMA_UI = l.idioma;
      auto r = ler_info_wav(caminho);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().texto(), l.texto);
    }
  }
  IDIOMA_UI = 1;
  // Cut inside a chunk header with no "data": the system's read error.
  gravar(caminho, riff(bloco_fmt(1, 48000)).substr(0, 40));
  auto r = ler_info_wav(caminho);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().texto(), "not a WAV file");
  auto sem = ler_info_wav((d.caminho / "nada.wav").string());
  ASSERT_FALSE(sem);
  // Error 2 is "no such file" on Linux, so a missing file stays distinguishable from one that is
  // not a WAV.
  EXPECT_NE(sem.error().texto().find("os error 2"), std::string::npos);
  IDIOMA_UI = 0;
}

// A header's channel count and rate size buffers: beyond what anything
// records they are refused, and the readers built on it refuse the file too.
TEST(LerInfoWav, CanaisETaxasAbsurdosNaoSaoWav) {
  PastaTemporaria d;
  IDIOMA_UI = 1;
  const auto caminho = (d.caminho / "a.wav").string();
  // The last two rows are accepted: 32 channels and 768000 Hz are still allowed, while 33 channels
  // or 768001 Hz are refused.
  const struct {
    std::uint16_t canais;
    std::uint32_t taxa;
    bool aceito;
    std::size_t bytes_picos;
  } casos[] = {{65535, 4000000000u, false, 0}, {33, 48000, false, 0}, {2, 768001, false, 0},
               {65535, 48000, false, 0},       {32, 768000, true, 0},  {2, 48000, true, 2}};
  for (const auto& c : casos) {
    SCOPED_TRACE(std::to_string(c.canais) + " canais, " + std::to_string(c.taxa) + " Hz");
    // 100 bytes in all: 56 of samples.
    const auto bytes = riff(bloco_fmt(c.canais, c.taxa) + bloco_data(rampa(28), 56));
    // The sum is 12 bytes of RIFF header, 24 of format chunk, 8 of data header and 56 of samples.
    ASSERT_EQ(bytes.size(), 100u);
    gravar(caminho, bytes);
    const auto info = ler_info_wav(caminho);
    EXPECT_EQ(info.has_value(), c.aceito);
    const auto niveis = medir_niveis(caminho);
    // Every file here is 100 bytes, the stamp of the cache: none is kept.
    std::filesystem::remove_all(d.caminho / "cache");
    const auto picos = picos_em_cache(caminho, (d.caminho / "cache/picos.bin").string());
    EXPECT_EQ(niveis.has_value(), c.aceito);
    EXPECT_EQ(picos.has_value(), c.aceito);
    if (!c.aceito) {
      EXPECT_EQ(info.error().texto(), "not a WAV file");
      EXPECT_EQ(niveis.error().texto(), "not a WAV file");
      EXPECT_EQ(picos.error().texto(), "not a WAV file");
    } else {
      // A frame of 32 channels needs 64 bytes, more than the 56 present, so there are no peaks. In
      // stereo the same bytes make 14 frames, which fill part of one bin and give one minimum and
      // maximum pair.
      EXPECT_EQ(picos->size(), c.bytes_picos);  // 28 samples: less than one frame of 32 channels
    }
  }
  // Not a regular file: refused the same way, without reading it.
  const auto pasta = ler_info_wav(d.caminho.string());
  ASSERT_FALSE(pasta);
  EXPECT_EQ(pasta.error().texto(), "not a WAV file");
  IDIOMA_UI = 0;
}

TEST(LerQuadrosWav, FimEInicioLeemSilencio) {
  PastaTemporaria d;
  const auto caminho = (d.caminho / "a.wav").string();
  // In stereo these 200 samples are 100 frames, and frame f holds samples 2f and 2f + 1. The first
  // two are replaced by the 16-bit extremes to pin the scale: dividing by 32768 makes the lowest
  // exactly -1, while the highest stays just under 1.
  auto a = rampa(200);
  a[0] = -32768;
  a[1] = 32767;
  escrever_wav(caminho, 2, 48000, a);
  auto info = ler_info_wav(caminho);
  ASSERT_TRUE(info);
  auto arq = ArquivoWav::abrir(caminho);
  ASSERT_TRUE(arq);
  std::vector<float> b;
  ASSERT_TRUE(ler_quadros_wav(*info, *arq, 0, 1, b));
  EXPECT_EQ(b[0], -1.0f);
  EXPECT_NEAR(b[1], 0.999969f, 1e-6);
  // 100 frames from 10 before the end: 10 frames, then zeros.
  ASSERT_TRUE(ler_quadros_wav(*info, *arq, 90, 100, b));
  ASSERT_EQ(b.size(), 200u);
  // Frame 90 starts at sample 180, and the last real sample, 199, lands at index 19.
  EXPECT_EQ(b[0], 180.0f / 32768);
  EXPECT_EQ(b[19], 199.0f / 32768);
  for (std::size_t i = 20; i < 200; ++i) ASSERT_EQ(b[i], 0.0f);
  // A start past the end is not an error: the buffer still gets the 3 frames asked for, as 6
  // zeros.
  ASSERT_TRUE(ler_quadros_wav(*info, *arq, 500, 3, b));
  EXPECT_EQ(b, std::vector<float>(6, 0.0f));
  // From -30 for 100 frames: 30 frames of zeros, then frames 0..69 (only 100 exist).
  ASSERT_TRUE(ler_quadros_wav_desde(*info, *arq, -30, 100, b));
  ASSERT_EQ(b.size(), 200u);
  for (std::size_t i = 0; i < 60; ++i) ASSERT_EQ(b[i], 0.0f);
  // Thirty frames of zeros fill 60 places, so sample 0 comes at index 60 and index 199 holds
  // sample 139, the right side of frame 69.
  EXPECT_EQ(b[60], -1.0f);
  EXPECT_EQ(b[199], 139.0f / 32768);
  // This request ends at frame -200, before the file begins, so it is silence throughout.
  ASSERT_TRUE(ler_quadros_wav_desde(*info, *arq, -300, 100, b));
  EXPECT_EQ(b, std::vector<float>(200, 0.0f));
}

TEST(MedirNiveis, JanelasDe20msEPico) {
  PastaTemporaria d;
  const auto caminho = (d.caminho / "a.wav").string();
  // A 20 ms window at 48000 Hz is 960 samples, so 1000 samples make one full window and a second
  // with 40 left over. The last sample is at full scale to set the peak and to weigh on the second
  // window.
  std::vector<std::int16_t> a(1000, 16384);
  a[999] = -32768;
  escrever_wav(caminho, 1, 48000, a);
  auto n = medir_niveis(caminho);
  ASSERT_TRUE(n);
  ASSERT_EQ(n->rms.size(), 2u);
  EXPECT_NEAR(n->rms[0], 0.5f, 1e-6);
  // 40 real frames, 920 zeros of padding.
  EXPECT_NEAR(n->rms[1], std::sqrt((39 * 0.25 + 1.0) / 960), 1e-6);
  EXPECT_EQ(n->pico, 1.0f);

  // A file without samples is a valid result with no windows and a peak of 0, not an error.
  escrever_wav(caminho, 1, 48000, {});
  n = medir_niveis(caminho);
  ASSERT_TRUE(n);
  EXPECT_TRUE(n->rms.empty());
  EXPECT_EQ(n->pico, 0.0f);
}

TEST(MedirNiveis, TaxaSemJanelaERecusada) {
  PastaTemporaria d;
  const auto caminho = (d.caminho / "a.wav").string();
  IDIOMA_UI = 1;
  // Below 50 Hz a 20 ms window holds less than one sample, so there is nothing to measure over. At
  // 50 Hz, checked after the loop, each sample is a window of its own and 100 samples give 100
  // levels.
  for (std::uint32_t taxa : {0u, 1u, 49u}) {
    SCOPED_TRACE(taxa);
    escrever_wav(caminho, 1, taxa, rampa(100));
    auto n = medir_niveis(caminho);
    ASSERT_FALSE(n);
    EXPECT_EQ(n.error().texto(), "not a WAV file");
  }
  escrever_wav(caminho, 1, 50, rampa(100));
  EXPECT_EQ(medir_niveis(caminho)->rms.size(), 100u);
  IDIOMA_UI = 0;
}

TEST(Silencios, TrechosDaTabela) {
  // Levels per 20 ms: -20 dB voice, -80 dB silence.
  auto faixa = [](std::vector<std::pair<double, double>> silencios, double duracao) {
    // Rounding keeps the window count exact, since 0.02 has no exact binary form and truncation
    // could lose a window; 60 s gives 3000.
    std::vector<float> r(static_cast<std::size_t>(std::lround(duracao / 0.02)), 0.1f);
    for (auto [a, b] : silencios)
      for (auto i = std::lround(a / 0.02); i < std::lround(b / 0.02); ++i) r[i] = 1e-4f;
    return r;
  };
  using P = std::vector<ParTempo>;
  // The minimum applies to the silence before the margin is taken off: 10 to 11 lasts 1 s and is
  // kept, though only 0.7 s remains after 0.15 on each side. No margin is taken at the very start
  // or end of the recording. A margin of 0.43 would leave 0.04 s of a 0.9 s silence, and that
  // remainder is dropped.
  const struct {
    const char* nome;
    std::vector<float> rms;
    double minimo, margem;
    P esperado;
  } casos[] = {
      {"inicio, meio e fim", faixa({{0, 2}, {10, 11}, {58, 60}}, 60), 0.8, 0.15,
       P{{0, 1.85}, {10.15, 10.85}, {58.15, 60}}},
      {"margem que ainda sobra", faixa({{10, 10.9}}, 20), 0.8, 0.4, P{{10.4, 10.5}}},
      {"margem que nao sobra", faixa({{10, 10.9}}, 20), 0.8, 0.43, P{}},
      {"curto demais", faixa({{10, 10.78}}, 20), 0.8, 0.15, P{}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    const auto r = silencios(c.rms, -40.0f, c.minimo, c.margem);
    ASSERT_EQ(r.size(), c.esperado.size());
    for (std::size_t i = 0; i < r.size(); ++i) {
      EXPECT_NEAR(r[i].first, c.esperado[i].first, 1e-9);
      EXPECT_NEAR(r[i].second, c.esperado[i].second, 1e-9);
    }
  }
  // Exactly at the threshold is not silent.
  EXPECT_TRUE(silencios(std::vector<float>(100, 0.01f), -40.0f, 0.1, 0).empty());
}

TEST(Picos, ParesPorBinECache) {
  PastaTemporaria d;
  const auto caminho = (d.caminho / "a.wav").string();
  // A bin covers 240 samples at 48000 Hz, so the second one holds just the last 10. Values are
  // scaled to 8 bits rounding down: -1 stays -1 instead of becoming 0, and 1000 becomes 3.
  std::vector<std::int16_t> a(250, 1000);
  a[0] = -32768;
  a[1] = 32767;
  a[245] = -1;
  escrever_wav(caminho, 1, 48000, a);
  auto info = ler_info_wav(caminho);
  auto p = calcular_picos(*info);
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, (std::vector<std::int8_t>{-128, 127, -1, 3}));

  escrever_wav(caminho, 2, 48000, std::vector<std::int16_t>(96000, 0));
  // One second gives 200 bins of two values whatever the channel count, as frames are counted and
  // not samples.
  EXPECT_EQ(calcular_picos(*ler_info_wav(caminho))->size(), 400u);
  escrever_wav(caminho, 1, 48000, std::vector<std::int16_t>(48000, 300));
  const auto cache = (d.caminho / "cache" / "picos-microfone.bin").string();
  auto c = picos_em_cache(caminho, cache);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->size(), 400u);
  // The file is an 8-byte stamp followed by the 400 peak bytes.
  EXPECT_EQ(std::filesystem::file_size(cache), 408u);
  // The samples are all 300, yet the minimum is 0: a bin's range includes zero, so a positive
  // signal still reaches the centre line.
  EXPECT_EQ((*c)[0], 0);
  EXPECT_EQ((*c)[1], 1);
  // A stamp that matches is answered from the cache, whatever it holds.
  std::string falso(8, '\0');
  const auto tamanho = std::filesystem::file_size(caminho);
  // The stamp is the WAV's size in bytes, lowest byte first. The two made-up peaks after it could
  // not come from measuring this file, so getting them back proves the cache was used.
  for (int i = 0; i < 8; ++i) falso[i] = static_cast<char>(tamanho >> (8 * i));
  gravar(cache, falso + "\x05\x06");
  EXPECT_EQ(*picos_em_cache(caminho, cache), (std::vector<std::int8_t>{5, 6}));
  // A file of another size is measured again.
  escrever_wav(caminho, 1, 48000, std::vector<std::int16_t>(480, -300));
  // At 480 samples there are two bins, and -300 rounds down to -2; the rewritten cache is 8 + 4
  // bytes.
  EXPECT_EQ(*picos_em_cache(caminho, cache), (std::vector<std::int8_t>{-2, 0, -2, 0}));
  EXPECT_EQ(std::filesystem::file_size(cache), 12u);
}

// The two tracks' peaks are asked for at once, and a page reloading asks
// again: a reader never finds the stamp with only part of the peaks.
TEST(Picos, LeiturasSimultaneasComCacheFrio) {
  PastaTemporaria d;
  const auto caminho = (d.caminho / "a.wav").string();
  std::vector<std::int16_t> a(2 * 60 * 48000);
  // The samples vary from -30000 to 29999, so neighbouring bins differ and a truncated or mixed
  // result would not match.
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<std::int16_t>((i * 7919) % 60000 - 30000);
  escrever_wav(caminho, 2, 48000, a);
  const auto esperado = *calcular_picos(*ler_info_wav(caminho));
  ASSERT_EQ(esperado.size(), 60u * 400);
  const auto cache = (d.caminho / "cache" / "picos-sistema.bin").string();
  for (int rodada = 0; rodada < 10; ++rodada) {
    // Removing the folder makes the six threads start without a cache in each round, so that
    // creating the folder and writing the file overlap.
    std::filesystem::remove_all(d.caminho / "cache");
    std::vector<Resultado<std::vector<std::int8_t>>> r(6);
    std::vector<std::thread> ts;
    // Each thread writes to its own element. The vector has its full size beforehand, so the
    // references stay valid until the joins.
    for (auto& x : r) ts.emplace_back([&] { x = picos_em_cache(caminho, cache); });
    for (auto& t : ts) t.join();
    for (const auto& x : r) {
      ASSERT_TRUE(x);
      ASSERT_EQ(*x, esperado) << "rodada " << rodada;
    }
  }
}

}  // namespace
}  // namespace nodi
