// Track preparation: loudness gain, noise suppression, stretching and the
// duck envelope, on synthesised signals.
#include "editor/processamento.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "base/arquivos.h"
#include "captura/wav.h"
#include "editor/estica.h"
#include "editor/musica.h"
#include "pasta_temporaria.h"
#include "wav_apoio.h"

namespace nodi {
namespace {

using namespace teste;
namespace fs = std::filesystem;

std::vector<float> ler_tudo(const std::string& caminho, InfoWav* info_saida = nullptr) {
  auto info = ler_info_wav(caminho);
  EXPECT_TRUE(info);
  auto a = ArquivoWav::abrir(caminho);
  std::vector<float> b;
  EXPECT_TRUE(ler_quadros_wav(*info, *a, 0, info->quadros, b));
  if (info_saida) *info_saida = *info;
  return b;
}

double db(double x) {
  return 10 * std::log10(x);
}

double potencia(const std::vector<float>& s, std::size_t de, std::size_t ate) {
  double e = 0;
  for (std::size_t i = de; i < ate; ++i) e += double(s[i]) * s[i];
  return e / double(ate - de);
}

// The power of the frequency `f` in s[de, ate).
double potencia_tom(const std::vector<float>& s, std::size_t de, std::size_t ate, double f) {
  std::complex<double> acc = 0;
  for (std::size_t i = de; i < ate; ++i)
    acc += double(s[i]) * std::polar(1.0, -2 * M_PI * f * double(i) / 48000);
  return std::norm(acc) / double(ate - de) / double(ate - de);
}

float ganho_de(const PastaTemporaria& d, double rms_db, double pico) {
  const double a = std::pow(10.0, rms_db / 20);
  std::vector<std::int16_t> s(5 * 48000);
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = q16(i % 2 ? a : -a);
  s[1000] = q16(pico);
  const auto arquivo = (d.caminho / "voz.wav").string();
  escrever_wav(arquivo, 1, 48000, s);
  fs::remove_all(d.caminho / "cache");
  return ganho_normalizacao(arquivo, (d.caminho / "cache").string(), "microfone");
}

TEST(Normalizacao, TabelaDeGanhos) {
  PastaTemporaria d;
  const struct {
    double rms_db, pico;
    float ganho;
  } casos[] = {{-30, 0.1, 3.162f},  {-10, 1.0, 0.316f}, {-45, 0.05, 8.0f},
               {-40, 0.8, 1.1125f}, {-5, 1.0, 0.25f},   {-60, 0.0005, 1.0f}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.rms_db);
    EXPECT_NEAR(ganho_de(d, c.rms_db, c.pico), c.ganho, 0.01);
    auto b = ler_arquivo((d.caminho / "cache" / "ganho-voz.bin").string());
    ASSERT_TRUE(b);
    ASSERT_EQ(b->size(), 4u);
  }
}

TEST(Normalizacao, CacheDeQuatroBytesNaoMaisVelho) {
  PastaTemporaria d;
  const float g = ganho_de(d, -30, 0.1);
  const auto cache = (d.caminho / "cache").string(), arquivo = (d.caminho / "voz.wav").string();
  const auto bin = cache + "/ganho-voz.bin";
  const float dois = 2.0f;
  gravar(bin, std::string(reinterpret_cast<const char*>(&dois), 4));
  EXPECT_EQ(ganho_normalizacao(arquivo, cache, "microfone"), 2.0f);
  gravar(bin, "abc");
  EXPECT_NEAR(ganho_normalizacao(arquivo, cache, "microfone"), g, 1e-6);
  EXPECT_EQ(fs::file_size(bin), 4u);
  // Older than the track: measured again.
  gravar(bin, std::string(reinterpret_cast<const char*>(&dois), 4));
  fs::last_write_time(bin, fs::last_write_time(arquivo) - std::chrono::seconds(5));
  EXPECT_NEAR(ganho_normalizacao(arquivo, cache, "microfone"), g, 1e-6);
}

TEST(PrepararTrilha, VolumeMudoERuido) {
  PastaTemporaria d;
  fs::create_directories(d.caminho / "midia");
  escrever_wav((d.caminho / "midia/microfone.wav").string(), 1, 48000, std::vector<std::int16_t>(48000, 300));
  const MidiaAudio m{"midia/microfone.wav", "", 1, 48000};
  const auto pasta = d.caminho.string(), cache = (d.caminho / "cache").string();
  AjusteTrilha a;
  a.volume = 0.5f;
  EXPECT_EQ(preparar_trilha(pasta, cache, m, a, "microfone")->ganho, 0.5f);
  a.mudo = true;
  a.normalizar = true;
  EXPECT_EQ(preparar_trilha(pasta, cache, m, a, "microfone")->ganho, 0.0f);
  EXPECT_TRUE(fs::exists(d.caminho / "cache/ganho-microfone.bin"));  // measured even when muted
  a.ruido = true;
  auto t = preparar_trilha(pasta, cache, m, a, "microfone");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->wav.caminho, cache + "/microfone-sem-ruido.wav");
  EXPECT_TRUE(fs::exists(d.caminho / "cache/ganho-microfone-sem-ruido.bin"));
  EXPECT_FALSE(preparar_trilha(pasta, cache, std::nullopt, a, "sistema"));
}

TEST(RemoverRuido, TomMantidoRuidoAbaixadoSemAtraso) {
  PastaTemporaria d;
  std::mt19937 g(3);
  std::normal_distribution<double> ruido(0, 0.02);
  const std::size_t n = 6 * 48000;
  std::vector<std::int16_t> s(n);
  for (std::size_t i = 0; i < n; ++i) {
    // The tone comes in 300 ms bursts, as speech does: a suppressor rightly
    // learns a tone that never stops as part of the noise.
    const bool ligado = i >= 3 * 48000 && (i / 14400) % 2 == 0;
    const double t = ligado ? 0.3 * std::sin(2 * M_PI * 1000 * double(i) / 48000) : 0;
    s[i] = q16(t + ruido(g));
  }
  const auto fonte = (d.caminho / "microfone.wav").string();
  const auto destino = (d.caminho / "cache/microfone-sem-ruido.wav").string();
  escrever_wav(fonte, 1, 48000, s);
  auto r = remover_ruido(fonte, destino);
  ASSERT_TRUE(r) << r.error().texto();
  EXPECT_EQ(*r, destino);
  InfoWav info;
  const auto saida = ler_tudo(destino, &info);
  EXPECT_EQ(info.quadros, n);
  EXPECT_EQ(info.canais, 1);
  const auto entrada = ler_tudo(fonte);
  const double queda = db(potencia(entrada, 96000, 144000)) - db(potencia(saida, 96000, 144000));
  EXPECT_GE(queda, 10.0) << "noise down by " << queda << " dB";
  const double tom_db = db(potencia_tom(saida, 4 * 48000, 6 * 48000, 1000)) -
                        db(potencia_tom(entrada, 4 * 48000, 6 * 48000, 1000));
  EXPECT_LE(std::fabs(tom_db), 1.0) << "tone changed by " << tom_db << " dB";
  std::printf("noise down %.1f dB, tone changed %.2f dB\n", queda, tom_db);

  // Fresh: answered without writing again.
  const auto antes = fs::last_write_time(destino);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(remover_ruido(fonte, destino));
  EXPECT_EQ(fs::last_write_time(destino), antes);
  // A touched recording is suppressed again.
  fs::last_write_time(fonte, antes + std::chrono::seconds(2));
  ASSERT_TRUE(remover_ruido(fonte, destino));
  EXPECT_NE(fs::last_write_time(destino), antes);
}

TEST(RemoverRuido, CopiaAlinhadaComAFonte) {
  PastaTemporaria d;
  std::vector<std::int16_t> s(48000, 0);
  for (std::size_t i = 24000; i < s.size(); i += 160) s[i] = q16(0.6);
  const auto fonte = (d.caminho / "m.wav").string(), destino = (d.caminho / "c/m-sem-ruido.wav").string();
  escrever_wav(fonte, 1, 48000, s);
  ASSERT_TRUE(remover_ruido(fonte, destino));
  const auto saida = ler_tudo(destino);
  std::size_t primeiro = 0;
  while (primeiro < saida.size() && std::fabs(saida[primeiro]) < 0.3) ++primeiro;
  EXPECT_EQ(primeiro, 24000u);
}

TEST(RemoverRuido, TamanhosEOutraTaxa) {
  PastaTemporaria d;
  const auto destino = (d.caminho / "cache/x-sem-ruido.wav").string();
  const auto fonte = (d.caminho / "x.wav").string();
  escrever_wav(fonte, 1, 48000, std::vector<std::int16_t>(1000, 100));
  ASSERT_TRUE(remover_ruido(fonte, destino));
  EXPECT_EQ(ler_info_wav(destino)->quadros, 1440u);
  // Opposite channels cancel in the mono mix.
  std::vector<std::int16_t> e(2 * 4800);
  for (std::size_t i = 0; i < 4800; ++i)
    e[2 * i] = static_cast<std::int16_t>(-(e[2 * i + 1] = q16(0.4 * std::sin(i * 0.1))));
  escrever_wav(fonte, 2, 48000, e);
  fs::remove(destino);
  ASSERT_TRUE(remover_ruido(fonte, destino));
  for (float x : ler_tudo(destino)) ASSERT_EQ(x, 0.0f);
  fs::remove(destino);
  escrever_wav(fonte, 1, 44100, std::vector<std::int16_t>(1000, 100));
  EXPECT_EQ(*remover_ruido(fonte, destino), fonte);
  EXPECT_FALSE(fs::exists(destino));
  // A leftover twin does not stop it.
  escrever_wav(fonte, 1, 48000, std::vector<std::int16_t>(100, 100));
  gravar((d.caminho / "cache/x-sem-ruido.parcial").string(), "lixo");
  ASSERT_TRUE(remover_ruido(fonte, destino));
  EXPECT_EQ(ler_info_wav(destino)->quadros, 480u);
}

// Crossings of zero upwards per second, between frames de and ate.
double frequencia(const std::vector<float>& s, std::size_t de, std::size_t ate) {
  std::size_t primeiro = 0, ultimo = 0, n = 0;
  for (std::size_t i = de + 1; i < ate; ++i)
    if (s[i - 1] < 0 && s[i] >= 0) {
      if (n == 0) primeiro = i;
      ultimo = i;
      ++n;
    }
  return double(n - 1) * 48000 / double(ultimo - primeiro);
}

TEST(EsticarTrecho, SenoMantemAAlturaEOComprimento) {
  PastaTemporaria d;
  fs::create_directories(d.caminho / "midia");
  std::vector<std::int16_t> s(2 * 4 * 48000);
  for (std::size_t i = 0; i < s.size() / 2; ++i)
    s[2 * i] = s[2 * i + 1] = q16(0.5 * std::sin(2 * M_PI * 440 * double(i) / 48000));
  const auto trilha = (d.caminho / "midia/sistema.wav").string();
  escrever_wav(trilha, 2, 48000, s);
  for (double v : {2.0, 0.5, 1.5}) {
    SCOPED_TRACE(v);
    auto info = esticar_trecho(trilha, d.caminho.string(), 0.5, 3.5, v);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->quadros, static_cast<std::uint64_t>(std::round(3 * 48000 / v)));
    EXPECT_EQ(info->canais, 2);
    std::vector<float> esq;
    for (std::size_t i = 0; auto x : ler_tudo(info->caminho))
      if (i++ % 2 == 0) esq.push_back(x);
    EXPECT_NEAR(frequencia(esq, 768, esq.size() - 768), 440.0, 4.0);
  }
  EXPECT_TRUE(fs::exists(d.caminho / "cache/vel-sistema-500-3500-200.wav"));
  EXPECT_EQ(*nome_esticado("/p/midia/microfone-sem-ruido.wav", 1.5, 3.25, 2),
            "vel-microfone-sem-ruido-1500-3250-200.wav");
  EXPECT_EQ(*nome_esticado("/p/midia/sistema.wav", 0.5, 2.0004, 1.5), "vel-sistema-500-2000-150.wav");
  EXPECT_FALSE(esticar_trecho(std::nullopt, d.caminho.string(), 0, 1, 2));
  // A 1 s piece at 2x: 24,000 frames.
  EXPECT_EQ(esticar_trecho(trilha, d.caminho.string(), 0, 1, 2)->quadros, 24000u);
  EXPECT_EQ(esticar_trecho(trilha, d.caminho.string(), 0, 1, 0.5)->quadros, 96000u);
}

// A piece reaching far past the track's data (a `duracao` longer than the
// audio): the copy ends soon after the data, and what it holds is what the
// piece that ends with the data gives.
TEST(EsticarTrecho, ParaLogoDepoisDosDados) {
  PastaTemporaria d;
  std::vector<std::int16_t> s(48000);
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = q16(0.5 * std::sin(2 * M_PI * 300 * double(i) / 48000));
  const auto trilha = (d.caminho / "microfone.wav").string();
  escrever_wav(trilha, 1, 48000, s);
  for (double v : {2.0, 0.5}) {
    SCOPED_TRACE(v);
    auto longo = esticar_trecho(trilha, d.caminho.string(), 0.25, 1e6, v);
    auto curto = esticar_trecho(trilha, d.caminho.string(), 0.25, 1.0, v);
    ASSERT_TRUE(longo);
    ASSERT_TRUE(curto);
    // The data, the search range and one window: 36,000 + 384 frames of source.
    EXPECT_EQ(longo->quadros, static_cast<std::uint64_t>(std::ceil((36000 + 384) / v)) + 1536);
    const auto a = ler_tudo(longo->caminho), b = ler_tudo(curto->caminho);
    ASSERT_GT(a.size(), b.size());
    EXPECT_TRUE(std::equal(b.begin(), b.end(), a.begin()));
  }
}

// The similarity search of the stretch, pinned sample by sample on mono
// fixtures at 2x: windows of 1536 frames, hop 768, search range ±384 in steps
// of 4. Each output sample is the float sum the stretch forms, written as
// 16 bits (× 32767, truncated).
namespace estica {

float hann(int n) {
  return 0.5f - 0.5f * std::cos(6.2831855f * static_cast<float>(n) / 1536.0f);
}

std::int16_t como_escrito(float x) {
  return amostra_16(x);
}

std::vector<std::int16_t> esticado(const PastaTemporaria& d, const std::vector<std::int16_t>& fonte) {
  const auto trilha = (d.caminho / "microfone.wav").string();
  escrever_wav(trilha, 1, 48000, fonte);
  fs::remove_all(d.caminho / "cache");
  auto info = esticar_trecho(trilha, d.caminho.string(), 0, 0.5, 2);
  EXPECT_TRUE(info);
  std::vector<std::int16_t> r;
  if (!info) return r;
  for (float x : ler_tudo(info->caminho)) r.push_back(static_cast<std::int16_t>(std::lround(x * 32768)));
  EXPECT_EQ(r.size(), 12000u);
  return r;
}

std::vector<std::int16_t> aleatorio(std::size_t n, unsigned semente) {
  std::mt19937 g(semente);
  std::uniform_int_distribution<int> u(-20000, 20000);
  std::vector<std::int16_t> v(n);
  for (auto& x : v) x = static_cast<std::int16_t>(u(g));
  return v;
}

}  // namespace estica

// A constant input: the first hop is the Hann fade-in (no window before it),
// then the windows add up to the input again.
TEST(EsticarTrecho, BuscaEntradaConstanteEntraComHann) {
  PastaTemporaria d;
  const auto r = estica::esticado(d, std::vector<std::int16_t>(48000, 16384));
  ASSERT_EQ(r.size(), 12000u);
  for (int i = 0; i < 768; ++i) ASSERT_EQ(r[i], estica::como_escrito(0.5f * estica::hann(i))) << i;
  for (int i = 768; i < 12000; ++i) ASSERT_NEAR(r[i], 16383, 1) << i;
}

// The second window's template is source [768, 1536); a burst there is
// found again 50 steps into the search range (source 1152 + 200), so the
// second window starts at 1352 and the burst plays on at output 768.
TEST(EsticarTrecho, BuscaAchaODeslocamentoConhecido) {
  PastaTemporaria d;
  std::vector<std::int16_t> fonte(48000, 0);
  const auto rajada = estica::aleatorio(64, 11);
  std::copy(rajada.begin(), rajada.end(), fonte.begin() + 768);
  std::copy(rajada.begin(), rajada.end(), fonte.begin() + 1352);
  const auto r = estica::esticado(d, fonte);
  ASSERT_EQ(r.size(), 12000u);
  for (int i = 0; i < 64; ++i) {
    const float b = static_cast<float>(rajada[i]) * (1.0f / 32768.0f);
    ASSERT_EQ(r[768 + i], estica::como_escrito(b * estica::hann(768 + i) + b * estica::hann(i))) << i;
  }
}

// A silent template correlates 0 with every offset: the smallest wins, so
// the second window starts at 1152 (384 before its place) and a marker at
// source 1536 comes out at output 1152, weighted by the window's middle.
TEST(EsticarTrecho, BuscaEmpateFicaComOMenorDeslocamento) {
  PastaTemporaria d;
  std::vector<std::int16_t> fonte(48000, 0);
  const auto marca = estica::aleatorio(384, 12);
  std::copy(marca.begin(), marca.end(), fonte.begin() + 1536);
  const auto r = estica::esticado(d, fonte);
  ASSERT_EQ(r.size(), 12000u);
  for (int j = 0; j < 384; ++j) {
    const float m = static_cast<float>(marca[j]) * (1.0f / 32768.0f);
    ASSERT_EQ(r[1152 + j], estica::como_escrito(m * estica::hann(384 + j))) << j;
  }
  for (int i = 0; i < 1152; ++i) ASSERT_EQ(r[i], 0) << i;
}

TEST(EnvelopeAbafar, UmaJanelaAlta) {
  std::vector<float> niveis(70, -80.0f);
  niveis[10] = -20.0f;
  const auto e = envelope_abafar(niveis);
  ASSERT_EQ(e.size(), 70u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(e[i], 1.0f);
  EXPECT_NEAR(e[10], 0.9067f, 1e-4);
  EXPECT_NEAR(e[11], 0.8133f, 1e-4);
  EXPECT_NEAR(e[16], 0.3467f, 1e-4);
  for (int i = 17; i <= 25; ++i) EXPECT_EQ(e[i], 0.3f) << i;
  EXPECT_NEAR(e[26], 0.3233f, 1e-4);
  EXPECT_EQ(e[55], 0.9999996f);
  EXPECT_LT(e[55], 1.0f);
  for (int i = 56; i < 70; ++i) EXPECT_EQ(e[i], 1.0f);
  // Exactly -38 dBFS is not loud.
  EXPECT_EQ(envelope_abafar({-38.0f, -38.0f}), (std::vector<float>{1.0f, 1.0f}));
}

TEST(NiveisVoz, CacheDoArquivoDeVoz) {
  PastaTemporaria d;
  const auto voz = (d.caminho / "microfone.wav").string(), cache = (d.caminho / "cache").string();
  escrever_wav(voz, 1, 48000, std::vector<std::int16_t>(1920, 16384));
  const auto n = niveis_voz(voz, cache);
  ASSERT_EQ(n.size(), 2u);
  EXPECT_NEAR(n[0], -6.0206f, 1e-3);
  EXPECT_EQ(fs::file_size(cache + "/niveis-microfone.bin"), 8u);
  gravar(cache + "/niveis-microfone.bin", std::string(4, '\0') + "xy");
  EXPECT_EQ(niveis_voz(voz, cache), std::vector<float>{0.0f});
  // Unreadable voice: an empty list, cached as an empty file.
  gravar(voz, "nada");
  fs::last_write_time(voz, fs::last_write_time(cache + "/niveis-microfone.bin") + std::chrono::seconds(1));
  EXPECT_TRUE(niveis_voz(voz, cache).empty());
  EXPECT_EQ(fs::file_size(cache + "/niveis-microfone.bin"), 0u);
}

}  // namespace
}  // namespace nodi
