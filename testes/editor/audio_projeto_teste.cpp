// The open project's audio as the page asks for it: the preview's answers
// for every kind of Range, silences and peaks through the editor state.
#include "editor/audio_projeto.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/idioma.h"
#include "editor/mixagem.h"
#include "pasta_temporaria.h"
#include "wav_apoio.h"

namespace nodi {
namespace {

using namespace teste;
namespace fs = std::filesystem;

// Puts a project and a mix plan into an `EstadoEditor` and asks for its audio as the page would.
// `servir_audio_previa` answers with a status, headers and a first slice, and `continuar_audio`
// yields the rest from the same answer until it returns an empty slice. Silences and peaks go in
// two steps: the state names the file to measure, then the measuring works from paths alone. The
// state holds its own copy of the project, so a test that changes its `Projeto` must open it again
// before the change counts.
void abrir(EstadoEditor& e, const std::string& pasta, Projeto p, std::shared_ptr<const PlanoMixagem> plano) {
  *e.aberto.escrever() = ProjetoAberto{pasta, std::move(p), std::move(plano)};
}

// Makes a plan of one stretch at normal speed with no track set, so the range tests need no sound
// file on disk. The length in bytes follows from the frames: 44 of header plus 4 per frame.
std::shared_ptr<const PlanoMixagem> plano_de(std::uint64_t quadros) {
  auto p = std::make_shared<PlanoMixagem>();
  p->trechos.push_back({std::nullopt, std::nullopt, 0, 0, quadros, 1.0});
  p->total_quadros = quadros;
  return p;
}

// Returns "-" when the header is absent, so a missing one cannot pass for an empty value.
std::string cabecalho(const RespostaAudio& r, const std::string& nome) {
  for (const auto& [n, v] : r.cabecalhos)
    if (n == nome) return v;
  return "-";
}

// The whole body, slice after slice.
std::uint64_t corpo_inteiro(RespostaAudio& r, std::vector<std::uint8_t>* bytes = nullptr) {
  std::uint64_t n = r.corpo.size();
  if (bytes) *bytes = r.corpo;
  for (;;) {
    // Each call moves the answer's position forward, so an answer can be read through once. A
    // failure is reported and ends the loop, which would otherwise have no end.
    auto mais = continuar_audio(r);
    EXPECT_TRUE(mais);
    if (!mais || mais->empty()) break;
    n += mais->size();
    if (bytes) bytes->insert(bytes->end(), mais->begin(), mais->end());
  }
  return n;
}

TEST(AudioPrevia, FaixasPedidas) {
  EstadoEditor e;
  Projeto p;
  p.gravacoes.emplace_back();
  abrir(e, "/nada", p, plano_de(480000));  // 10 s: 1,920,044 bytes
  // With the default limit an open range is cut to 1,048,576 bytes, but a request without a Range
  // gets the whole body, still as 206. Units in another case, suffix ranges, inverted bounds and a
  // start of 2^64, which does not fit in 64 bits, count as no Range. A list is served like an open
  // range from its first start. An end past the file is clipped, so 1920000-3000000 leaves 44
  // bytes, whereas a start at or past the end gives 416.
  const struct {
    std::optional<std::string> range;
    int status;
    std::string content_range;
    std::uint64_t corpo;
  } casos[] = {
      {std::nullopt, 206, "bytes 0-1920043/1920044", 1920044},
      {"bytes=1048576-", 206, "bytes 1048576-1920043/1920044", 871468},
      {"bytes=0-", 206, "bytes 0-1048575/1920044", 1048576},
      {"bytes=0-0", 206, "bytes 0-0/1920044", 1},
      {"bytes=1920044-", 416, "bytes */1920044", 0},
      {"bytes=99999999999-", 416, "bytes */1920044", 0},
      {"Bytes=5-", 206, "bytes 0-1920043/1920044", 1920044},
      {"bytes=abc-", 206, "bytes 0-1920043/1920044", 1920044},
      {"bytes=-500", 206, "bytes 0-1920043/1920044", 1920044},
      {"bytes=5", 206, "bytes 0-1920043/1920044", 1920044},
      {"bytes=+", 206, "bytes 0-1920043/1920044", 1920044},
      {"bytes=18446744073709551616-", 206, "bytes 0-1920043/1920044", 1920044},
      {"bytes= 100 - 200 ", 206, "bytes 100-200/1920044", 101},
      {"bytes=\t+100-200", 206, "bytes 100-200/1920044", 101},
      {"bytes=0-99,200-299", 206, "bytes 0-1048575/1920044", 1048576},
      {"bytes=100-50", 206, "bytes 0-1920043/1920044", 1920044},  // inverted: as no Range
      {"bytes=5-\x01", 206, "bytes 0-1920043/1920044", 1920044},
      {"bytes=1920000-3000000", 206, "bytes 1920000-1920043/1920044", 44},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.range.value_or("(none)"));
    // The view points into the table's string, which outlives the answer.
    auto r = servir_audio_previa(e, c.range ? std::optional<std::string_view>(*c.range) : std::nullopt);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(cabecalho(r, "Content-Range"), c.content_range);
    if (r.status == 206) {
      EXPECT_EQ(cabecalho(r, "Content-Length"), std::to_string(c.corpo));
      EXPECT_EQ(r.tamanho, c.corpo);
      EXPECT_EQ(corpo_inteiro(r), c.corpo);
    } else {
      EXPECT_TRUE(r.corpo.empty());
    }
  }
  auto r = servir_audio_previa(e, "bytes=0-0");
  // The body starts with the WAV header, so its first byte is the R of "RIFF".
  EXPECT_EQ(r.corpo, std::vector<std::uint8_t>{'R'});
  std::vector<std::string> nomes;
  for (const auto& [n, v] : r.cabecalhos) nomes.push_back(n);
  EXPECT_EQ(nomes, (std::vector<std::string>{"Content-Type", "Accept-Ranges", "Content-Range",
                                             "Content-Length", "Cache-Control"}));
  EXPECT_EQ(cabecalho(r, "Cache-Control"), "no-store");

  // The whole body equals the render of the whole file.
  r = servir_audio_previa(e, std::nullopt);
  std::vector<std::uint8_t> tudo;
  corpo_inteiro(r, &tudo);
  // The end is far past the mix and is clipped to it. Comparing bytes, and not just lengths, shows
  // that joining the slices neither repeats nor skips anything.
  EXPECT_EQ(tudo, *renderizar_mixagem(*plano_de(480000), 0, UINT64_MAX));

  // Closed between two requests: 404, empty.
  e.aberto.escrever()->reset();
  r = servir_audio_previa(e, std::nullopt);
  EXPECT_EQ(r.status, 404);
  EXPECT_TRUE(r.corpo.empty());
}

// The product serves every answer uncapped (limite 0): a Range open at its
// end runs to the mix's end, well past one slice.
TEST(AudioPrevia, FaixasSemLimite) {
  EstadoEditor e;
  Projeto p;
  p.gravacoes.emplace_back();
  abrir(e, "/nada", p, plano_de(480000));  // 1,920,044 bytes: two slices
  // These rows repeat ranges from the table above where the limit made a difference. "bytes=0-"
  // now reaches byte 1920043, and so does the list. "bytes=0-1048576" is one byte longer than the
  // default limit would allow for an open range.
  const struct {
    std::optional<std::string> range;
    int status;
    std::string content_range;
    std::uint64_t corpo;
  } casos[] = {
      {std::nullopt, 206, "bytes 0-1920043/1920044", 1920044},
      {"bytes=0-", 206, "bytes 0-1920043/1920044", 1920044},
      {"bytes=1-", 206, "bytes 1-1920043/1920044", 1920043},
      {"bytes=1048576-", 206, "bytes 1048576-1920043/1920044", 871468},
      {"bytes=0-1048576", 206, "bytes 0-1048576/1920044", 1048577},
      {"bytes=0-99,200-299", 206, "bytes 0-1920043/1920044", 1920044},
      {"bytes=100-50", 206, "bytes 0-1920043/1920044", 1920044},
      {"bytes=1920043-", 206, "bytes 1920043-1920043/1920044", 1},
      {"bytes=1920044-", 416, "bytes */1920044", 0},
  };
  const auto tudo = *renderizar_mixagem(*plano_de(480000), 0, UINT64_MAX);
  for (const auto& c : casos) {
    SCOPED_TRACE(c.range.value_or("(none)"));
    auto r = servir_audio_previa(e, c.range ? std::optional<std::string_view>(*c.range) : std::nullopt, 0);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(cabecalho(r, "Content-Range"), c.content_range);
    if (r.status != 206) continue;
    EXPECT_EQ(cabecalho(r, "Content-Length"), std::to_string(c.corpo));
    // Lifting the limit changes the announced length, not the memory held: the first slice stays
    // within `FATIA_AUDIO` and the rest is rendered on demand.
    EXPECT_LE(r.corpo.size(), FATIA_AUDIO);
    std::vector<std::uint8_t> corpo;
    EXPECT_EQ(corpo_inteiro(r, &corpo), c.corpo);
    // Skipping the 6 characters of "bytes " leaves the start, and parsing stops at the dash. The
    // body is then compared with the full render from that offset.
    const auto inicio = std::stoull(c.content_range.substr(6));
    EXPECT_TRUE(std::equal(corpo.begin(), corpo.end(), tudo.begin() + static_cast<std::ptrdiff_t>(inicio)));
  }
}

// A stretched copy deleted while a long answer is going out: the next slice
// fails with the system's error and does not move on; nothing is sent as if
// it were sound.
TEST(AudioPrevia, EsticadoApagadoEntreFatias) {
  PastaTemporaria d;
  fs::create_directories(d.caminho / "midia");
  std::vector<std::int16_t> voz(20 * 48000);
  for (std::size_t i = 0; i < voz.size(); ++i) voz[i] = q16(0.3 * std::sin(double(i) * 0.05));
  escrever_wav((d.caminho / "midia/microfone.wav").string(), 1, 48000, voz);
  Projeto p;
  p.gravacoes.emplace_back();
  p.gravacoes[0].duracao = 20;
  p.gravacoes[0].microfone = MidiaAudio{"midia/microfone.wav", "", 1, 48000};
  // The whole 20 s play at double speed, so the mix lasts 10 s: 480,000 frames of 4 bytes after
  // the 44-byte header.
  p.edicao.velocidades = {{0, 20, 2}};
  auto plano = std::make_shared<const PlanoMixagem>(montar_mixagem(d.caminho.string(), p.gravacoes[0], p.edicao));
  ASSERT_EQ(plano->trechos.size(), 1u);
  // Speed 2 makes the plan use a stretched copy on disk. Without one there would be nothing to
  // delete, and the test would prove nothing.
  ASSERT_TRUE(plano->trechos[0].esticado_microfone);
  EstadoEditor e;
  abrir(e, d.caminho.string(), p, plano);
  auto r = servir_audio_previa(e, "bytes=0-", 0);
  ASSERT_EQ(r.status, 206);
  EXPECT_EQ(r.tamanho, 44u + 4 * 480000);
  EXPECT_EQ(r.corpo.size(), FATIA_AUDIO);
  // The first slice is already in memory, so the loss can show only when the next one is rendered.
  ASSERT_TRUE(fs::remove(plano->trechos[0].esticado_microfone->caminho));
  const auto proximo = r.proximo;
  auto mais = continuar_audio(r);
  ASSERT_FALSE(mais);
  EXPECT_NE(mais.error().texto().find("os error 2"), std::string::npos) << mais.error().texto();
  // The position is unchanged, so the failed slice is not counted as sent.
  EXPECT_EQ(r.proximo, proximo);
}

TEST(AudioPrevia, FalhaDeRenderizacaoE500ComAMensagem) {
  PastaTemporaria d;
  EstadoEditor e;
  Projeto p;
  p.gravacoes.emplace_back();
  auto plano = std::make_shared<PlanoMixagem>();
  plano->trechos.push_back({std::nullopt, std::nullopt, 0, 0, 100, 1.0});
  plano->total_quadros = 100;
  // The info is filled in by hand because `ler_info_wav` would fail on a file that does not exist.
  // The failure therefore comes while rendering the first slice, early enough to answer 500 with
  // the message as the body.
  plano->trilha_microfone =
      TrilhaMixagem{InfoWav{(d.caminho / "sumiu.wav").string(), 44, 100, 48000, 1}, 1.0f};
  abrir(e, d.caminho.string(), p, plano);
  auto r = servir_audio_previa(e, std::nullopt);
  EXPECT_EQ(r.status, 500);
  EXPECT_NE(std::string(r.corpo.begin(), r.corpo.end()).find("os error 2"), std::string::npos);
}

// Gives each test its own folder, editor state and 60 s project without audio. Tests add tracks to
// `p` first and then call `abrir_projeto`, which copies it into the state.
struct ProjetoComVoz : ::testing::Test {
  PastaTemporaria d;
  EstadoEditor e;
  Projeto p;
  void SetUp() override {
    fs::create_directories(d.caminho / "midia");
    p.gravacoes.emplace_back();
    p.gravacoes[0].duracao = 60;
  }
  // Writes a 60 s mono tone with the given stretches, in seconds, set to zero, and registers it as
  // the microphone track. The tone's amplitude of 0.2 is well above the -40 dB threshold used
  // below, so only the zeroed stretches count as silent.
  void com_microfone(const std::vector<std::pair<double, double>>& silencios) {
    std::vector<std::int16_t> s(60 * 48000);
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = q16(0.2 * std::sin(double(i) * 0.05));
    for (auto [a, b] : silencios)
      for (auto i = std::lround(a * 48000); i < std::lround(b * 48000); ++i) s[i] = 0;
    escrever_wav((d.caminho / "midia/microfone.wav").string(), 1, 48000, s);
    p.gravacoes[0].microfone = MidiaAudio{"midia/microfone.wav", "", 1, 48000};
  }
  // A one-frame plan is enough, as the tests on this fixture do not ask for the mix.
  void abrir_projeto() { abrir(e, d.caminho.string(), p, plano_de(1)); }
};

TEST_F(ProjetoComVoz, DetectarSilencios) {
  com_microfone({{0, 2}, {10, 11}, {58, 60}});
  abrir_projeto();
  auto arquivo = trilha_para_silencios(e);
  ASSERT_TRUE(arquivo);
  // The detection takes just the path, so it needs nothing more from the editor state once the
  // track is chosen. The expected times match the first row of the silence table in the analysis
  // tests.
  auto r = detectar_silencios(*arquivo, -40.0f, 0.8, 0.15);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 3u);
  const std::vector<ParTempo> esperado{{0, 1.85}, {10.15, 10.85}, {58.15, 60}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR((*r)[i].first, esperado[i].first, 1e-9);
    EXPECT_NEAR((*r)[i].second, esperado[i].second, 1e-9);
  }
}

TEST_F(ProjetoComVoz, SemAudioESemProjetoNasTresLinguas) {
  const std::pair<std::uint8_t, std::array<const char*, 3>> linguas[] = {
      {0, {"esta gravação não tem áudio", "trilha sem áudio", "nenhum projeto aberto"}},
      {1, {"this recording has no audio", "track has no audio", "no project open"}},
      {2, {"esta grabación no tiene audio", "pista sin audio", "ningún proyecto abierto"}}};
  for (const auto& [idioma, textos] : linguas) {
    IDIOMA_UI = idioma;
    // Each language starts with the project closed, since the previous turn left it open.
    e.aberto.escrever()->reset();
    EXPECT_EQ(trilha_para_silencios(e).error().texto(), textos[2]);
    EXPECT_EQ(pedido_picos(e, "sistema").error().texto(), textos[2]);
    abrir_projeto();
    EXPECT_EQ(trilha_para_silencios(e).error().texto(), textos[0]);
    EXPECT_EQ(pedido_picos(e, "microfone").error().texto(), textos[1]);
  }
  IDIOMA_UI = 0;
  // Without a microphone the system audio is measured.
  p.gravacoes[0].sistema = MidiaAudio{"midia/sistema.wav", "", 2, 48000};
  abrir_projeto();
  // The file was never written: choosing the track returns its path without opening it.
  EXPECT_EQ(*trilha_para_silencios(e), (d.caminho / "midia/sistema.wav").string());
}

TEST_F(ProjetoComVoz, PicosNomeadosPelaTrilhaEscolhida) {
  com_microfone({});
  abrir_projeto();
  // None of these names is exactly "sistema", not even the capitalised one, and each falls back to
  // the microphone. The cache name is built from the track chosen and not from the text received,
  // so a name with "../" cannot lead out of the cache folder.
  for (const std::string trilha : {"microfone", "Sistema", "../x", "../../etc/x", "/tmp/x"}) {
    SCOPED_TRACE(trilha);
    auto pedido = pedido_picos(e, trilha);
    ASSERT_TRUE(pedido);
    EXPECT_EQ(pedido->cache, (d.caminho / "cache/picos-microfone.bin").string());
    auto picos = picos_em_cache(pedido->fonte, pedido->cache);
    ASSERT_TRUE(picos);
    EXPECT_EQ(picos->size(), 60u * 400);
  }
  EXPECT_FALSE(fs::exists(d.caminho / "x"));
  EXPECT_FALSE(fs::exists(d.caminho / "cache/picos-../x.bin"));
  std::vector<std::string> no_cache;
  // Five requests leave a single file, so they shared one cache entry.
  for (const auto& f : fs::directory_iterator(d.caminho / "cache")) no_cache.push_back(f.path().filename());
  EXPECT_EQ(no_cache, std::vector<std::string>{"picos-microfone.bin"});
  // The exact name does select the system track, which this project lacks, and the request fails
  // instead of falling back to the microphone.
  EXPECT_EQ(pedido_picos(e, "sistema").error().texto(), "trilha sem áudio");
  // A track file named outside the project is never read.
  p.gravacoes[0].microfone->arquivo = "../fora.wav";
  abrir_projeto();
  EXPECT_FALSE(pedido_picos(e, "microfone"));
}

}  // namespace
}  // namespace nodi
