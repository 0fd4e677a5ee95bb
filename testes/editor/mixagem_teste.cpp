// The mix: the plan built from a project folder, and the virtual WAV
// rendered from it, byte range by byte range.
#include "editor/mixagem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <thread>

#include <sys/stat.h>

#include "editor/musica.h"
#include "pasta_temporaria.h"
#include "wav_apoio.h"

namespace nodi {
namespace {

using namespace teste;
namespace fs = std::filesystem;

// Checks the mix in two stages: montar_mixagem turns a project folder, recording and edits into a
// plan, and renderizar_mixagem turns a plan and an inclusive byte range into bytes of a virtual 48
// kHz stereo WAV. The rendering tests fill a plan by hand and decode the 16-bit little-endian
// samples that come back, where the bytes 0x00, 0x40 are 16384. The building tests write tracks
// into a temporary folder and look at the plan's pieces, gains and ducking envelope and at the
// files left in cache. A plan refers to its tracks by file, so those files have to stay in place
// until rendering is done.
std::int16_t amostra(const std::vector<std::uint8_t>& b, std::size_t i) {
  return static_cast<std::int16_t>(b[2 * i] | b[2 * i + 1] << 8);
}

// Frame f's left and right sample of a render from byte 44.
std::pair<int, int> quadro(const std::vector<std::uint8_t>& dados, std::size_t f) {
  // Left and right alternate, so frame 480 is samples 960 and 961, at bytes 1920 to 1923.
  return {amostra(dados, 2 * f), amostra(dados, 2 * f + 1)};
}

// Starting at byte 44 skips the header, so frame 0 is at index 0. The end is far past the file and
// is cut to its last byte. A failed render is recorded as a test failure and yields an empty
// vector.
std::vector<std::uint8_t> dados(const PlanoMixagem& p) {
  auto r = renderizar_mixagem(p, 44, UINT64_MAX);
  EXPECT_TRUE(r) << r.error().texto();
  return r ? *r : std::vector<std::uint8_t>{};
}

struct Projeto {
  PastaTemporaria d;
  // Initialised from d, so d has to be declared before it.
  std::string pasta = d.caminho.string();
  std::string arquivo(const std::string& nome) { return (d.caminho / nome).string(); }
  // Writes the samples at 48 kHz and returns the description read back from the file, which is
  // what a plan stores for a track.
  InfoWav wav(const std::string& nome, std::uint16_t canais, const std::vector<std::int16_t>& a) {
    escrever_wav(arquivo(nome), canais, 48000, a);
    return *ler_info_wav(arquivo(nome));
  }
};

// One piece at normal speed, with output and source both starting at frame 0, so output frame n
// plays source frame n.
PlanoMixagem plano_simples(std::uint64_t quadros) {
  PlanoMixagem p;
  p.trechos.push_back({std::nullopt, std::nullopt, 0, 0, quadros, 1.0});
  p.total_quadros = quadros;
  return p;
}

TEST(RenderizarMixagem, CabecalhoEFaixasDentroDeUmQuadro) {
  Projeto pr;
  auto p = plano_simples(48000);
  p.trilha_microfone = TrilhaMixagem{pr.wav("m.wav", 1, std::vector<std::int16_t>(48000, 16384)), 1.0f};
  // Both ends of the range are inclusive, so 0 to 43 is the whole 44-byte header.
  auto cab = *renderizar_mixagem(p, 0, 43);
  ASSERT_EQ(cab.size(), 44u);
  EXPECT_EQ(std::string(cab.begin(), cab.begin() + 4), "RIFF");
  // 48000 frames of 4 bytes are 192000 bytes of samples; the RIFF size adds 36, and the complete
  // file has 192044 bytes.
  EXPECT_EQ(cab[4] | cab[5] << 8 | cab[6] << 16 | cab[7] << 24, 192036);
  EXPECT_EQ(cab[40] | cab[41] << 8 | cab[42] << 16 | cab[43] << 24, 192000);
  // A mono microphone at gain 1 with 0.5: 16384 on both channels.
  EXPECT_EQ(*renderizar_mixagem(p, 44, 47), (std::vector<std::uint8_t>{0x00, 0x40, 0x00, 0x40}));
  // Begins and ends inside a frame: the high byte of the left sample, then the low byte of the
  // right one.
  EXPECT_EQ(*renderizar_mixagem(p, 45, 46), (std::vector<std::uint8_t>{0x40, 0x00}));
  EXPECT_EQ(*renderizar_mixagem(p, 0, 0), (std::vector<std::uint8_t>{'R'}));
  // A range that starts at or past the end, or that runs backwards, is an empty success and not an
  // error.
  EXPECT_TRUE(renderizar_mixagem(p, 192044, 192100)->empty());
  EXPECT_TRUE(renderizar_mixagem(p, 100, 50)->empty());
  // An end past the file is cut, which leaves the last frame's 4 bytes.
  EXPECT_EQ(renderizar_mixagem(p, 192040, UINT64_MAX)->size(), 4u);
}

TEST(RenderizarMixagem, QualquerDivisaoDaFaixaDaOMesmoArquivo) {
  Projeto pr;
  // The fixed seed makes the samples and the cuts the same on each run.
  std::mt19937 g(7);
  std::uniform_int_distribution<int> u(-20000, 20000);
  std::vector<std::int16_t> s(2 * 30000), m(30000), mus(2 * 7000);
  for (auto& x : s) x = static_cast<std::int16_t>(u(g));
  for (auto& x : m) x = static_cast<std::int16_t>(u(g));
  for (auto& x : mus) x = static_cast<std::int16_t>(u(g));
  PlanoMixagem p;
  // After the two optional stretched copies come the output start, the source start, the length
  // and the speed. Output positions are contiguous while source positions jump, so a range can
  // cross a cut. The last piece plays a stretched microphone copy.
  p.trechos = {
      {std::nullopt, std::nullopt, 0, 1000, 9000, 1.0},
      {std::nullopt, std::nullopt, 9000, 15000, 5000, 1.0},
      {std::nullopt, pr.wav("e.wav", 1, std::vector<std::int16_t>(4000, 999)), 14000, 20000, 4000, 2.0}};
  p.total_quadros = 18000;
  p.trilha_sistema = TrilhaMixagem{pr.wav("s.wav", 2, s), 0.7f};
  p.trilha_microfone = TrilhaMixagem{pr.wav("m.wav", 1, m), 1.3f};
  // The music has 7000 frames and the output 18000, so it wraps twice.
  p.wav_musica = pr.wav("mus.wav", 2, mus);
  p.ganho_musica = 0.4f;
  p.repetir_musica = true;
  // Thirty windows of 960 source frames reach frame 28800, past the furthest source position used,
  // 20000 + 4000 * 2 = 28000.
  p.envelope_abafar = std::vector<float>(30, 0.5f);
  p.quadros_fade_entrada = 3000;
  p.quadros_fade_saida = 2500;
  const auto inteiro = *renderizar_mixagem(p, 0, UINT64_MAX);
  ASSERT_EQ(inteiro.size(), 44u + 4 * 18000);
  std::uniform_int_distribution<std::uint64_t> corte(0, inteiro.size());
  for (int vez = 0; vez < 20; ++vez) {
    // The two fixed cuts make the parts cover the file from its first byte to its last.
    std::vector<std::uint64_t> cortes{0, inteiro.size()};
    for (int k = 0; k < 4; ++k) cortes.push_back(corte(g));
    std::sort(cortes.begin(), cortes.end());
    std::vector<std::uint8_t> junto;
    for (std::size_t k = 0; k + 1 < cortes.size(); ++k) {
      // Equal cuts stand for no bytes, which an inclusive end cannot express. For two cuts at 0
      // the end would wrap to the largest 64-bit value and ask for the whole file.
      if (cortes[k] == cortes[k + 1]) continue;
      auto parte = renderizar_mixagem(p, cortes[k], cortes[k + 1] - 1);
      ASSERT_TRUE(parte);
      junto.insert(junto.end(), parte->begin(), parte->end());
    }
    ASSERT_EQ(junto, inteiro) << "split " << vez;
  }
}

TEST(RenderizarMixagem, SomaSemLimitadorETrilhaMudaNaoEAberta) {
  Projeto pr;
  auto p = plano_simples(10);
  p.trilha_sistema = TrilhaMixagem{pr.wav("s.wav", 2, std::vector<std::int16_t>(20, q16(0.8))), 1.0f};
  p.trilha_microfone = TrilhaMixagem{pr.wav("m.wav", 1, std::vector<std::int16_t>(10, q16(0.8))), 1.0f};
  // Two tracks at 0.8 add up to 1.6, which is clamped to full scale instead of being turned down.
  EXPECT_EQ(quadro(dados(p), 0), std::make_pair(32767, 32767));
  p.trilha_microfone->ganho = 0.0f;
  // With the gain at zero the microphone's file may vanish without harm, because a silent track is
  // not opened.
  fs::remove(pr.arquivo("m.wav"));
  EXPECT_NEAR(quadro(dados(p), 3).first, 0.8 * 32767, 1);
  // A file that vanished fails the whole call.
  fs::remove(pr.arquivo("s.wav"));
  EXPECT_FALSE(renderizar_mixagem(p, 0, 1000));
}

TEST(RenderizarMixagem, MusicaEmLacoOuNao) {
  Projeto pr;
  std::vector<std::int16_t> mus(2 * 96000);
  // The first second holds the value 1 and the second holds 2, so a sample tells which part of the
  // music is playing.
  for (std::size_t i = 0; i < 96000; ++i)
    mus[2 * i] = mus[2 * i + 1] = static_cast<std::int16_t>(1 + i / 48000);
  auto p = plano_simples(5 * 48000);
  p.wav_musica = pr.wav("mus.wav", 2, mus);
  p.ganho_musica = 1.0f;
  p.repetir_musica = true;
  auto d = dados(p);
  // The loop is 96000 frames long: frame 144000 maps to 48000 and reads 2, while 239999 maps to
  // 47999 and reads 1.
  for (auto [f, v] :
       {std::pair<int, int>{0, 1}, {47999, 1}, {48000, 2}, {96000, 1}, {144000, 2}, {192000, 1}, {239999, 1}})
    EXPECT_EQ(quadro(d, f).first, v) << f;
  p.repetir_musica = false;
  d = dados(p);
  EXPECT_EQ(quadro(d, 95999).first, 2);
  // Without repetition the music falls silent right after its last frame, and the output keeps its
  // full length.
  EXPECT_EQ(quadro(d, 96000).first, 0);
  EXPECT_EQ(quadro(d, 239999).first, 0);
}

TEST(RenderizarMixagem, AbafarSegueOQuadroDeOrigem) {
  Projeto pr;
  PlanoMixagem p;
  // At double speed output frame n corresponds to source frame 2n, so 2000 output frames span 4000
  // source frames.
  p.trechos = {{std::nullopt, std::nullopt, 0, 0, 2000, 2.0}};
  p.total_quadros = 2000;
  p.wav_musica = pr.wav("mus.wav", 2, std::vector<std::int16_t>(4000, 10000));
  p.ganho_musica = 1.0f;
  // Each entry covers 960 source frames, 20 ms at 48 kHz. The three entries end at source frame
  // 2880; after that the music plays at its own gain.
  p.envelope_abafar = {0.3f, 0.3f, 1.0f};
  auto d = dados(p);
  EXPECT_EQ(quadro(d, 0).first, 3000);
  EXPECT_EQ(quadro(d, 479).first, 3000);
  EXPECT_EQ(quadro(d, 480).first, 3000);    // source frame 960: window 1
  EXPECT_EQ(quadro(d, 960).first, 10000);   // source frame 1920: window 2
  EXPECT_EQ(quadro(d, 1999).first, 10000);  // past the envelope: 1
}

TEST(RenderizarMixagem, Fades) {
  Projeto pr;
  auto p = plano_simples(3 * 48000);
  p.trilha_microfone = TrilhaMixagem{pr.wav("m.wav", 1, std::vector<std::int16_t>(3 * 48000, 32767)), 1.0f};
  p.quadros_fade_entrada = 48000;
  p.quadros_fade_saida = 48000;
  auto d = dados(p);
  EXPECT_EQ(quadro(d, 0).first, 0);
  // Halfway through the fade the gain is 0.5, and 32767 * 0.5 = 16383.5 rounds up to 16384.
  EXPECT_EQ(quadro(d, 24000).first, 16384);
  EXPECT_EQ(quadro(d, 3 * 48000 - 1).first, 1);  // gain 1/48000
  // An hour long: the last frame still gets 1/48000, the 8th from the end 8/48000.
  PlanoMixagem longo;
  // One hour at 48 kHz. At this size a 32-bit float moves in steps of 16, so positions held in one
  // could not tell the last eight frames apart.
  longo.total_quadros = 172800000;
  longo.trechos = {{std::nullopt, std::nullopt, 0, 0, longo.total_quadros, 1.0}};
  // This microphone file has no samples, so what is heard comes from the looping music alone.
  longo.trilha_microfone = TrilhaMixagem{pr.wav("l.wav", 1, {}), 1.0f};
  longo.quadros_fade_saida = 48000;
  longo.wav_musica = pr.wav("u.wav", 2, std::vector<std::int16_t>(2 * 48000, 32767));
  longo.ganho_musica = 1.0f;
  longo.repetir_musica = true;
  // Byte offset of the eighth frame from the end: the header plus 4 bytes for each frame before
  // it.
  const std::uint64_t ultimo = 44 + 4 * (longo.total_quadros - 8);
  auto r = *renderizar_mixagem(longo, ultimo, UINT64_MAX);
  EXPECT_EQ(amostra(r, 0), std::lround(32767.0 / 32768 * 8 / 48000 * 32768));
  // Sample 14 is the left side of the eighth frame returned, the last one of the file.
  EXPECT_EQ(amostra(r, 14), 1);
}

TEST(MontarMixagem, PecasVelocidadesEFades) {
  Projeto pr;
  fs::create_directories(pr.d.caminho / "midia");
  std::vector<std::int16_t> mic(10 * 48000);
  for (std::size_t i = 0; i < mic.size(); ++i) mic[i] = q16(0.3 * std::sin(2 * M_PI * 440 * i / 48000.0));
  escrever_wav(pr.arquivo("midia/microfone.wav"), 1, 48000, mic);
  Gravacao g;
  g.duracao = 10;
  g.microfone = MidiaAudio{"midia/microfone.wav", "", 1, 48000};
  Edicao e;
  auto p = montar_mixagem(pr.pasta, g, e);
  ASSERT_EQ(p.trechos.size(), 1u);
  // Without edits the plan is a single piece covering the recording, 10 * 48000 frames, at speed
  // 1.
  EXPECT_EQ(p.trechos[0], (TrechoMixagem{std::nullopt, std::nullopt, 0, 0, 480000, 1.0}));
  EXPECT_FALSE(p.trilha_sistema);
  ASSERT_TRUE(p.trilha_microfone);
  EXPECT_EQ(p.trilha_microfone->ganho, 1.0f);

  // The gaps between the three ranges become pieces at normal speed: 0-2, 2-4, 4-5, 5-5.5, 5.5-6,
  // 6-7 and 7-10 seconds, seven in all.
  e.velocidades = {{2, 4, 2}, {5, 5.5, 1.0000005}, {6, 7, 0.99999}};
  e.fade_entrada = 0.5f;
  // A negative fade length has to count as no fade; it must not reach the unsigned frame count.
  e.fade_saida = -1.0f;
  // The music file does not exist. The plan is still built, but without music, and without a
  // ducking envelope although ducking is switched on.
  e.musica = Musica{"midia/nao-existe.wav", "x", 3, 0.3f, true, true};
  p = montar_mixagem(pr.pasta, g, e);
  ASSERT_EQ(p.trechos.size(), 7u);
  EXPECT_EQ(p.total_quadros, 432000u);  // 9 s: 1 s at 0.99999 rounds back to 48000 frames
  EXPECT_TRUE(p.trechos[1].esticado_microfone);
  EXPECT_FALSE(p.trechos[1].esticado_sistema);
  // Two seconds of source at double speed leave one second of output, 48000 frames.
  EXPECT_EQ(p.trechos[1].esticado_microfone->quadros, 48000u);
  EXPECT_FALSE(p.trechos[3].esticado_microfone);  // 1.0000005 plays the track itself
  EXPECT_TRUE(p.trechos[5].esticado_microfone);   // 0.99999 is stretched
  // The cached copy's name carries the track, the range in milliseconds and the speed in percent.
  EXPECT_TRUE(fs::exists(pr.d.caminho / "cache" / "vel-microfone-2000-4000-200.wav"));
  // Pieces must follow each other without gap or overlap, since each starts where the one before
  // it ends.
  for (std::size_t i = 1; i < p.trechos.size(); ++i)
    EXPECT_EQ(p.trechos[i].saida, p.trechos[i - 1].saida + p.trechos[i - 1].quadros);
  EXPECT_EQ(p.quadros_fade_entrada, 24000u);
  EXPECT_EQ(p.quadros_fade_saida, 0u);
  EXPECT_FALSE(p.wav_musica);
  EXPECT_TRUE(p.envelope_abafar.empty());
}

// 10,000 speed pieces over 7.4 s wrote a stretched copy each: pieces
// that hold no frame are one, so one copy.
TEST(MontarMixagem, DezMilPedacosDeVelocidadeSaoUmaCopia) {
  Projeto pr;
  fs::create_directories(pr.d.caminho / "midia");
  escrever_wav(pr.arquivo("midia/microfone.wav"), 1, 48000, std::vector<std::int16_t>(7.4 * 48000, 1000));
  Gravacao g;
  g.duracao = 7.4;
  g.microfone = MidiaAudio{"midia/microfone.wav", "", 1, 48000};
  Edicao e;
  // Each range lasts 0.74 ms, or 35.52 source frames, so most boundaries fall between frames.
  // Together they cover the whole 7.4 seconds, alternating between 0.25x and 4x.
  for (int i = 0; i < 10000; ++i)
    e.velocidades.push_back({i * 0.00074, (i + 1) * 0.00074, i % 2 ? 4.0 : 0.25});
  const auto p = montar_mixagem(pr.pasta, g, e);
  ASSERT_EQ(p.trechos.size(), 1u);
  // 5,000 pieces at 0.25x and 5,000 at 4x: 3.7 x 4 + 3.7 / 4 s.
  EXPECT_NEAR(double(p.total_quadros) / 48000, 3.7 * 4 + 3.7 / 4, 0.01);
  std::size_t copias = 0;
  // Counts just the stretched copies, since the cache folder may hold other derived files too.
  for (const auto& c : fs::directory_iterator(pr.d.caminho / "cache"))
    copias += c.path().filename().string().starts_with("vel-");
  EXPECT_EQ(copias, 1u);
}

TEST(MontarMixagem, MusicaAbafadaSoComMicrofone) {
  Projeto pr;
  fs::create_directories(pr.d.caminho / "midia");
  std::vector<std::int16_t> voz(48000, 0);
  // The voice is a burst of 960 frames starting at 9600, which fills window 10 of the envelope
  // exactly.
  for (std::size_t i = 9600; i < 9600 + 960; ++i) voz[i] = q16(0.5);
  escrever_wav(pr.arquivo("midia/microfone.wav"), 1, 48000, voz);
  escrever_wav(pr.arquivo("midia/sistema.wav"), 2, 48000, std::vector<std::int16_t>(96000, 0));
  escrever_wav(pr.arquivo("midia/musica.wav"), 2, 48000, std::vector<std::int16_t>(2000, 100));
  Gravacao g;
  g.duracao = 1;
  g.sistema = MidiaAudio{"midia/sistema.wav", "", 2, 48000};
  g.microfone = MidiaAudio{"midia/microfone.wav", "", 1, 48000};
  Edicao e;
  e.musica = Musica{"midia/musica.wav", "m", 1, 0.25f, true, false};
  auto p = montar_mixagem(pr.pasta, g, e);
  ASSERT_TRUE(p.wav_musica);
  EXPECT_EQ(p.ganho_musica, 0.25f);
  EXPECT_FALSE(p.repetir_musica);
  // One second has 48000 / 960 = 50 windows.
  ASSERT_EQ(p.envelope_abafar.size(), 50u);
  // The value is 1 - 0.7 * 2 / 15: one loud window moves the gain only part of the way from 1
  // toward the fully ducked 0.3.
  EXPECT_NEAR(p.envelope_abafar[10], 0.9066667f, 1e-6);
  EXPECT_TRUE(fs::exists(pr.d.caminho / "cache" / "niveis-microfone.bin"));
  g.microfone.reset();
  // Ducking is still switched on, but without a voice to follow there is no envelope.
  EXPECT_TRUE(montar_mixagem(pr.pasta, g, e).envelope_abafar.empty());
}

// Names taken from projeto.json or the page never read outside the project
// folder: such a track is simply absent, like a missing file.
TEST(MontarMixagem, NomesForaDoProjetoSaoTrilhasAusentes) {
  PastaTemporaria raiz;
  const fs::path pasta = raiz.caminho / "p.nodi";
  fs::create_directories(pasta / "midia");
  const std::vector<std::int16_t> som(2 * 4800, 1000);
  // A valid WAV really exists outside the project, so a track missing from the plan means that its
  // name was refused, not that the file was not found.
  escrever_wav((raiz.caminho / "x.wav").string(), 2, 48000, som);
  escrever_wav((pasta / "midia/musica.wav").string(), 2, 48000, som);
  const std::string absoluto = (raiz.caminho / "x.wav").string();
  struct Caso {
    std::string nome;
    bool dentro;
  } casos[] = {{"midia/musica.wav", true},
               {absoluto, false},
               {"../x.wav", false},
               {"midia/../../x.wav", false},
               {"midia\\..\\..\\x.wav", false}};
  for (const auto& c : casos) {
    Gravacao g;
    g.duracao = 0.1;
    g.sistema = MidiaAudio{c.dentro ? "midia/musica.wav" : c.nome, "", 2, 48000};
    g.microfone = MidiaAudio{c.dentro ? "midia/musica.wav" : c.nome, "", 2, 48000};
    Edicao e;
    e.velocidades = {{0, 0.05, 2}};
    e.musica = Musica{c.nome, "m", 0.1, 0.5f, true, false};
    const auto p = montar_mixagem(pasta.string(), g, e);
    EXPECT_EQ(p.wav_musica.has_value(), c.dentro) << c.nome;
    EXPECT_EQ(p.trilha_sistema.has_value(), c.dentro) << c.nome;
    EXPECT_EQ(p.trilha_microfone.has_value(), c.dentro) << c.nome;
    ASSERT_EQ(p.trechos.size(), 2u) << c.nome;
    EXPECT_EQ(p.trechos[0].esticado_microfone.has_value(), c.dentro) << c.nome;
    EXPECT_EQ(p.envelope_abafar.empty(), !c.dentro) << c.nome;
    // The length comes from the recording and not from the tracks: 0.05 s at double speed is 1200
    // frames and the other 0.05 s is 2400, with or without sound.
    EXPECT_EQ(p.total_quadros, 3600u) << c.nome;
  }
  // Nothing derived from the outside file was made.
  EXPECT_FALSE(fs::exists(pasta / "cache" / "vel-x-0-50-200.wav"));
  EXPECT_FALSE(fs::exists(pasta / "cache" / "niveis-x.bin"));
}

// A FIFO (or a device) named as a track is refused at once: opening it for
// reading must not wait for a writer.
TEST(MontarMixagem, FifoComoMusicaNaoBloqueia) {
  Projeto pr;
  fs::create_directories(pr.d.caminho / "midia");
  ASSERT_EQ(::mkfifo(pr.arquivo("midia/musica.wav").c_str(), 0600), 0);
  Gravacao g;
  g.duracao = 1;
  // The same FIFO serves as microphone and as music, so both ways of opening a track are covered.
  g.microfone = MidiaAudio{"midia/musica.wav", "", 1, 48000};
  Edicao e;
  e.musica = Musica{"midia/musica.wav", "m", 1, 0.5f, true, false};
  const auto p = montar_mixagem(pr.pasta, g, e);
  EXPECT_FALSE(p.wav_musica);
  EXPECT_FALSE(p.trilha_microfone);
  const auto info = ler_info_wav(pr.arquivo("midia/musica.wav"));
  ASSERT_FALSE(info);
  // The FIFO gets the same error text as a file that is not a WAV, so callers need no separate
  // case.
  EXPECT_EQ(info.error().texto(), texto_nao_e_wav());
}

// Plans built at once on a cold cache (an export's and the editor's): each
// reads the levels, gain and peaks files whole or measures itself, so every
// one ducks the music over the whole voice.
TEST(MontarMixagem, PlanosSimultaneosComCacheFrioAbafamIgual) {
  Projeto pr;
  fs::create_directories(pr.d.caminho / "midia");
  std::vector<std::int16_t> voz(20 * 48000);
  // One second of tone alternates with one second of silence, so the envelope has both ducked and
  // open stretches, and levels measured over part of the file would show up as a difference.
  for (std::size_t i = 0; i < voz.size(); ++i)
    voz[i] = (i / 48000) % 2 ? 0 : q16(0.4 * std::sin(2 * M_PI * 220 * double(i) / 48000));
  escrever_wav(pr.arquivo("midia/microfone.wav"), 1, 48000, voz);
  escrever_wav(pr.arquivo("midia/musica.wav"), 2, 48000, std::vector<std::int16_t>(2 * 48000, 500));
  Gravacao g;
  g.duracao = 20;
  g.microfone = MidiaAudio{"midia/microfone.wav", "", 1, 48000};
  Edicao e;
  // Normalising makes the microphone's gain depend on a measurement as well, which is why the
  // whole track is compared below.
  e.microfone.normalizar = true;
  e.musica = Musica{"midia/musica.wav", "m", 2, 0.5f, true, true};
  // Built alone, before any thread starts, as the result that the simultaneous plans must equal.
  const auto referencia = montar_mixagem(pr.pasta, g, e);
  ASSERT_EQ(referencia.envelope_abafar.size(), 1000u);
  ASSERT_TRUE(referencia.trilha_microfone);
  for (int rodada = 0; rodada < 10; ++rodada) {
    // Each round starts without a cache, so the six builds have to create the derived files while
    // the others look for them.
    fs::remove_all(pr.d.caminho / "cache");
    // Sized before the threads start, since each one writes through a reference to its own element
    // and growing the vector would move them. The recording and the edits are shared but only
    // read.
    std::vector<PlanoMixagem> planos(6);
    std::vector<std::thread> ts;
    for (auto& p : planos) ts.emplace_back([&] { p = montar_mixagem(pr.pasta, g, e); });
    // The plans may be read only after the threads have been joined.
    for (auto& t : ts) t.join();
    for (const auto& p : planos) {
      ASSERT_EQ(p.envelope_abafar, referencia.envelope_abafar) << "rodada " << rodada;
      ASSERT_EQ(p.trilha_microfone, referencia.trilha_microfone) << "rodada " << rodada;
    }
    // Only the finished files are left.
    for (const auto& f : fs::directory_iterator(pr.d.caminho / "cache"))
      EXPECT_EQ(f.path().filename().string().find(".bin."), std::string::npos) << f.path();
  }
}

// Ducking with noise suppression on: the levels are those of the suppressed
// copy made in the same build, cached under its own name.
TEST(MontarMixagem, AbafarComSupressaoDeRuido) {
  Projeto pr;
  fs::create_directories(pr.d.caminho / "midia");
  std::vector<std::int16_t> voz(2 * 48000, 0);
  // Bursts of a tone (speech-like pauses, so the suppressor keeps them).
  for (std::size_t i = 0; i < voz.size(); ++i)
    if ((i / 14400) % 2 == 1) voz[i] = q16(0.4 * std::sin(2 * M_PI * 300 * double(i) / 48000));
  escrever_wav(pr.arquivo("midia/microfone.wav"), 1, 48000, voz);
  escrever_wav(pr.arquivo("midia/musica.wav"), 2, 48000, std::vector<std::int16_t>(2 * 48000, 500));
  Gravacao g;
  g.duracao = 2;
  g.microfone = MidiaAudio{"midia/microfone.wav", "", 1, 48000};
  Edicao e;
  e.microfone.ruido = true;
  e.musica = Musica{"midia/musica.wav", "m", 1, 0.5f, true, true};
  const auto p = montar_mixagem(pr.pasta, g, e);
  ASSERT_TRUE(p.trilha_microfone);
  // The plan has to play the suppressed copy and not the original recording.
  EXPECT_EQ(p.trilha_microfone->wav.caminho, pr.arquivo("cache/microfone-sem-ruido.wav"));
  EXPECT_TRUE(fs::exists(pr.d.caminho / "cache/niveis-microfone-sem-ruido.bin"));
  EXPECT_FALSE(fs::exists(pr.d.caminho / "cache/niveis-microfone.bin"));
  // Works the envelope out again from the copy through the same two functions, so levels taken
  // from the unsuppressed file would make the comparison fail.
  ASSERT_EQ(p.envelope_abafar, envelope_abafar(niveis_voz(pr.arquivo("cache/microfone-sem-ruido.wav"),
                                                          pr.arquivo("cache"))));
  ASSERT_EQ(p.envelope_abafar.size(), 100u);
  // Silent first 0.3 s: not ducked; inside the second burst: ducked to 0.3.
  EXPECT_EQ(p.envelope_abafar[5], 1.0f);
  // Window 25 starts at frame 24000, which is 0.2 s into the tone that begins at frame 14400; by
  // then the gain has come all the way down.
  EXPECT_EQ(p.envelope_abafar[25], 0.3f);
}

}  // namespace
}  // namespace nodi
