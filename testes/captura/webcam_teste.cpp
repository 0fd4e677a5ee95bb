// The webcam: type choice, delivered format, rotation, the preview square and
// its gate, and the capture thread over the synthetic source with a real
// webcam.mp4 (ffprobe). The system's own devices: none on the test machine.
#include "captura/webcam.h"

#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "base/idioma.h"
#include "midia_teste.h"
#include "plataforma/jpeg.h"
#include "plataforma/webcam_sintetico.h"
#include "x11_teste.h"

namespace nodi {
namespace {

using plataforma::TipoNativo;
namespace fs = std::filesystem;
// The four characters M, J, P, G packed with the first in the lowest byte.
constexpr std::uint32_t MJPG = 0x47504A4D;

// Switches the global interface language for one scope so that error texts can be compared in
// English. The destructor runs even when an ASSERT returns early, and it sets 0 rather than the
// earlier value, so nesting two of these would end the outer one's effect.
struct Ingles {
  Ingles() { IDIOMA_UI = 1; }
  ~Ingles() { IDIOMA_UI = 0; }
};

TEST(WebcamTipo, TheTypeNearest720pAt30Wins) {
  struct Caso {
    std::vector<TipoNativo> tipos;
    std::optional<std::size_t> escolhido;
  };
  // The lowest score wins, and types that cannot be scored are skipped. In the first case 1080p
  // beats 640x480 by 0.81 to 1.10; in the fifth, 4K and 120 fps are both rejected, which leaves
  // the small 320x240 type as the winner.
  const Caso casos[] = {
      {{{640, 480, 30.0, MJPG}, {1920, 1080, 30.0, MJPG}}, 1},
      {{{1280, 720, 15.0, MJPG}, {640, 480, 30.0, MJPG}}, 1},
      {{{640, 480, 30.0, MJPG}, {640, 480, 30.0, 0}}, 0},               // equal scores: the earliest
      {{{1280, 720, std::nullopt, MJPG}, {1280, 720, 25.0, MJPG}}, 0},  // no rate counts as 30
      {{{3840, 2160, 30.0, MJPG}, {1280, 720, 120.0, MJPG}, {320, 240, 30.0, MJPG}}, 2},
      {{{3840, 2160, 30.0, MJPG}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : casos) EXPECT_EQ(escolher_tipo_nativo(c.tipos), c.escolhido);
  // At 30 fps the score is the natural logarithm of the pixel ratio to 1280x720, in either
  // direction: 1920x1080 has 2.25 times the pixels, ln 2.25 = 0.81093, and 640x480 has a third, ln
  // 3 = 1.09861. At 720p the size part is zero, so 2.5 is purely the penalty for 15 fps.
  EXPECT_NEAR(*pontuar_tipo({1920, 1080, 30.0, 0}), 0.81093, 1e-4);
  EXPECT_NEAR(*pontuar_tipo({640, 480, 30.0, 0}), 1.09861, 1e-4);
  EXPECT_NEAR(*pontuar_tipo({1280, 720, 15.0, 0}), 2.5, 1e-9);
  // The upper limit on the rate is inclusive at 61.0, which leaves room for cameras that report
  // slightly more than 60.
  EXPECT_FALSE(pontuar_tipo({1280, 720, 61.5, 0}));
  EXPECT_TRUE(pontuar_tipo({1280, 720, 61.0, 0}));
}

TEST(WebcamTipo, DeliveredSizeIsEvenAndRateClamped) {
  struct Caso {
    std::uint32_t w, h;
    std::optional<std::uint32_t> num, den;
    std::uint32_t largura, altura, fps;
  };
  // Odd sizes drop to the even number below, 30000/1001 = 29.97 rounds to 30, and rates are held
  // between 5 and 60. A missing rate becomes 30, and a zero denominator must not cause a division
  // by zero: 25/0 is read as 25.
  const Caso casos[] = {
      {641, 481, 30, 1, 640, 480, 30},
      {1280, 720, 30000, 1001, 1280, 720, 30},
      {640, 480, 3, 1, 640, 480, 5},
      {640, 480, 120, 1, 640, 480, 60},
      {640, 480, std::nullopt, std::nullopt, 640, 480, 30},
      {640, 480, 25, 0, 640, 480, 25},
  };
  for (const auto& c : casos) {
    plataforma::TipoAtual t;
    t.largura = c.w;
    t.altura = c.h;
    t.fps_num = c.num;
    t.fps_den = c.den;
    auto i = formato_entregue(t);
    EXPECT_EQ(i.largura, c.largura);
    EXPECT_EQ(i.altura, c.altura);
    EXPECT_EQ(i.fps, c.fps) << c.w;
  }
  EXPECT_EQ(rotacao_usada(std::nullopt, std::nullopt), 0);
  // Of the two optional angles the first wins here, but a 0 there does not hide the second. The
  // result is brought into one turn: 540 - 360 = 180 and -90 + 360 = 270.
  EXPECT_EQ(rotacao_usada(180, 90), 180);
  EXPECT_EQ(rotacao_usada(0, 180), 180);
  EXPECT_EQ(rotacao_usada(std::nullopt, 540), 180);
  EXPECT_EQ(rotacao_usada(-90, std::nullopt), 270);
  // The rate is 0.12 bits per pixel per second of video, held between 2 and 12 million: 1080p at
  // 30 gives 7464960, 640x480 would give 1105920 and is raised, and 1080p at 60 would give
  // 14929920 and is cut.
  EXPECT_EQ(taxa_bits_webcam(640, 480, 30), 2'000'000u);
  EXPECT_EQ(taxa_bits_webcam(1920, 1080, 30), 7'464'960u);
  EXPECT_EQ(taxa_bits_webcam(1920, 1080, 60), 12'000'000u);
}

TEST(WebcamConversao, EachSourceRowIsReadAtItsOwnPitch) {
  constexpr std::uint32_t YUYV = 0x56595559, w = 322, h = 5, passo = 700;  // 56 bytes of padding per row
  // The padding gets a value unlike the picture's neutral chroma, so a converter that reads it as
  // pixels produces a visible difference.
  std::vector<std::uint8_t> yuyv(passo * h, 0xEE);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      // Luma runs from 16 at column 0 to 235 at column 321, the limited video range, so correct
      // conversion must stretch it to nearly 0 and 255.
      yuyv[y * passo + x * 2] = std::uint8_t(16 + (x * 219) / (w - 1));  // luma rises along the row
      yuyv[y * passo + x * 2 + 1] = 128;                                 // no colour
    }
  auto c = plataforma::ConversorBgra::criar(YUYV, w, h);
  ASSERT_TRUE(c);
  std::vector<std::uint8_t> bgra(w * h * 4);
  ASSERT_TRUE(c->converter(yuyv.data(), yuyv.size(), passo, bgra.data(), w * 4));
  // Every row holds the same ramp, so each must match row 0. A converter that assumed 644 bytes
  // per row instead of 700 would slip by 56 bytes, or 28 pixels, with each row.
  for (std::uint32_t y = 1; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      ASSERT_NEAR(bgra[(y * w + x) * 4 + 1], bgra[x * 4 + 1], 2)
          << "row " << y << " column " << x;  // no shear
  EXPECT_LT(bgra[1], 8);
  EXPECT_GT(bgra[(w - 1) * 4 + 1], 247);
  // Four rows of data for a five-row picture must be refused rather than read past the end of the
  // buffer.
  EXPECT_FALSE(c->converter(yuyv.data(), passo * (h - 1), passo, bgra.data(), w * 4));  // short frame

  // MJPEG: a frame of one grey decodes to that grey.
  std::vector<std::uint8_t> cinza(64 * 48 * 4, 100);
  auto jpeg = plataforma::jpeg_bgra(cinza.data(), 64, 48, 64 * 4, 95);
  ASSERT_TRUE(jpeg);
  auto m = plataforma::ConversorBgra::criar(MJPG, 64, 48);
  ASSERT_TRUE(m);
  std::vector<std::uint8_t> saida(64 * 48 * 4);
  // Compressed input has no rows, so its pitch is passed as 0. The comparison below allows a
  // difference of 2 because JPEG is lossy.
  ASSERT_TRUE(m->converter(jpeg->data(), jpeg->size(), 0, saida.data(), 64 * 4));
  EXPECT_NEAR(saida[(20 * 64 + 30) * 4 + 2], 100, 2);
  EXPECT_FALSE(m->converter(jpeg->data(), 10, 0, saida.data(), 64 * 4));
  EXPECT_FALSE(plataforma::ConversorBgra::criar(0x34325247 /* RGB24 */, 64, 48));
}

// A frame of the synthetic pattern, largura*4 bytes per row.
std::vector<std::uint8_t> quadro_padrao(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> q(std::size_t(w) * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      // Each pixel stores its own position: 11 bits of column in blue and the low part of green,
      // 13 bits of row in the rest of green and red. Column 557, row 477 becomes blue 45, green
      // 234, red 14. Alpha stays 0, so the 255 checked in the preview has to come from the preview
      // code.
      auto* p = &q[(std::size_t(y) * w + x) * 4];
      p[0] = std::uint8_t(x & 255);
      p[1] = std::uint8_t((x >> 8) | (y & 31) << 3);
      p[2] = std::uint8_t(y >> 5);
    }
  return q;
}

// {column, row} of the frame pixel a preview pixel shows.
std::pair<std::uint32_t, std::uint32_t> origem_previa(std::span<const std::uint8_t> previa, std::uint32_t j,
                                                      std::uint32_t k) {
  // Decoding works only while preview pixels are exact copies; any blending of neighbours would
  // yield positions that do not exist in the pattern.
  const auto* p = &previa[(std::size_t(j) * LADO_PREVIA + k) * 4];
  return plataforma::posicao_sintetica(p[2], p[1], p[0]);
}

TEST(WebcamPrevia, TheCentredSquareMirrored) {
  struct Caso {
    std::uint32_t w, h, rw, rh, x0, y0, lado;
  };
  // In the first case the reported size, 641x481, differs from the 640x480 buffer, yet the square
  // must be the same as for equal sizes: side 480, starting at (641 - 480) / 2 = 80. The portrait
  // case moves the offset to the rows.
  for (const auto& c : {Caso{640, 480, 641, 481, 80, 0, 480}, Caso{640, 480, 640, 480, 80, 0, 480},
                        Caso{480, 640, 480, 640, 0, 80, 480}}) {
    auto q = quadro_padrao(c.w, c.h);
    std::vector<std::uint8_t> previa(BYTES_PREVIA);
    construir_previa(q.data(), c.w, c.h, c.rw, c.rh,
                     std::span<std::uint8_t, BYTES_PREVIA>(previa.data(), BYTES_PREVIA));
    for (std::uint32_t j = 0; j < LADO_PREVIA; ++j)
      for (std::uint32_t k = 0; k < LADO_PREVIA; ++k) {
        // One source pixel is taken for every three, and columns run backwards for the mirror
        // effect: k = 0 reads 80 + 159 * 480 / 160 = 557 and k = 159 reads 80. Rows are not
        // reversed, so j = 159 reads 477.
        ASSERT_EQ(origem_previa(previa, j, k),
                  std::pair(c.x0 + (159 - k) * c.lado / 160, c.y0 + j * c.lado / 160))
            << c.w << "x" << c.h << " " << j << "," << k;
        ASSERT_EQ(previa[(j * 160 + k) * 4 + 3], 255);
      }
  }
  // The upside-down camera: the frame turned before the preview is taken.
  auto q = quadro_padrao(640, 480);
  girar_180(q);
  std::vector<std::uint8_t> previa(BYTES_PREVIA);
  construir_previa(q.data(), 640, 480, 640, 480,
                   std::span<std::uint8_t, BYTES_PREVIA>(previa.data(), BYTES_PREVIA));
  // The preview's corner reads column 557, row 0 of the turned frame, which before the half turn
  // was column 639 - 557 = 82 of row 479.
  EXPECT_EQ(origem_previa(previa, 0, 0), std::pair(639u - 557u, 479u));
}

TEST(WebcamPrevia, AtMostOneFrameEvery66Ms) {
  std::vector<std::int64_t> enviados;
  std::int64_t agora = 50'000'000;
  // The callback captures the clock variable by reference, so it records the time of the frame
  // being offered. Its false result must not reopen the gate, or the next frame 30 ms later would
  // be sent too.
  DestinoPrevia d(
      [&](std::span<const std::uint8_t> b) {
        EXPECT_EQ(b.size(), 3u);
        enviados.push_back(agora);
        return false;  // a refused send changes nothing
      },
      agora);
  const std::uint8_t quadro[3] = {};
  for (int i = 0; i < 34; ++i, agora += 300'000) d.quadro(quadro, agora);  // every 30 ms for ~1 s
  std::vector<std::int64_t> esperado;
  // Times are in units of 100 ns, so frames come every 300000 units. Those at 30 and 60 ms fall
  // inside the 66 ms gate and are dropped; the one at 90 ms passes and restarts the wait, giving
  // 12 sends in all.
  for (std::int64_t t = 50'000'000; t < 50'000'000 + 34 * 300'000; t += 900'000) esperado.push_back(t);
  EXPECT_EQ(enviados, esperado);                       // 0, 90, 180 ... ms
  EXPECT_FALSE(d.quadro(quadro, agora - 10'000'000));  // a clock that went back sends nothing
}

// Keeps a copy of each preview message, since a span does not own its bytes. The mutex guards
// against a send arriving on another thread while the test reads. The returned callback holds a
// pointer to this object, so it must be retired before the object goes away.
struct Coletor {
  std::mutex m;
  std::vector<std::vector<std::uint8_t>> mensagens;
  std::vector<std::chrono::steady_clock::time_point> quando;
  EnviarPrevia enviar() {
    return [this](std::span<const std::uint8_t> b) {
      std::lock_guard l(m);
      mensagens.emplace_back(b.begin(), b.end());
      quando.push_back(std::chrono::steady_clock::now());
      return true;
    };
  }
};

TEST(WebcamCaptura, SyntheticCameraFeedsPreviewAndWebcamMp4) {
  auto contagem = std::make_shared<plataforma::ContagemWebcamSintetica>();
  plataforma::OpcoesWebcamSintetica o;
  o.tipos = {{320, 240, 30.0, MJPG}, {641, 481, 30.0, MJPG}, {1920, 1080, 5.0, MJPG}};
  o.periodo = std::chrono::milliseconds(30);
  auto provedor = plataforma::provedor_video_sintetico(o, contagem);
  SlotWebcam slot;
  ASSERT_TRUE(abrir_webcam(slot, std::nullopt, provedor));
  ASSERT_TRUE(slot);
  // The second type wins: 641x481 is closer to 720p than 320x240, and 1080p at 5 fps pays too much
  // for its rate. Its odd size is then delivered as 640x480.
  EXPECT_EQ(contagem->tipo_definido.load(), 1);
  EXPECT_EQ(slot->dispositivo(), "sintetica:0");
  EXPECT_EQ(slot->largura(), 640u);
  EXPECT_EQ(slot->altura(), 480u);
  EXPECT_EQ(slot->fps(), 30u);

  Coletor coletor;
  auto id = instalar_previa_webcam(slot, coletor.enviar());
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, "sintetica:0");
  std::this_thread::sleep_for(std::chrono::seconds(1));
  retirar_previa_webcam(slot);
  {
    std::lock_guard l(coletor.m);
    // Paced: never more than the preview rate (gaps seen here depend on the
    // main loop's load, so only the count is checked).
    EXPECT_GE(coletor.mensagens.size(), 1u);
    // One second contains 15 full intervals of 66 ms, and the first send comes on top of those.
    EXPECT_LE(coletor.mensagens.size(), 16u);
    for (std::size_t i = 0; i < coletor.mensagens.size(); ++i) {
      const auto& m = coletor.mensagens[i];
      ASSERT_EQ(m.size(), 102'400u);
      // Mirrored, centred on the reported 641 columns, and straight down every row.
      EXPECT_EQ(origem_previa(m, 0, 0), std::pair(557u, 0u));
      EXPECT_EQ(origem_previa(m, 159, 0), std::pair(557u, 477u));
      EXPECT_EQ(origem_previa(m, 159, 159), std::pair(80u, 477u));
    }
  }
  // Read after the sink is retired. The same count is checked once the recording is over, to show
  // that frames kept flowing to the file without reaching the preview.
  const auto depois = coletor.mensagens.size();

  const fs::path pasta = fs::temp_directory_path() / ("nodi-webcam-" + std::to_string(::getpid()));
  fs::create_directories(pasta);
  auto relogio = novo_relogio();
  // The writer is installed while the clock is still stopped, so the camera is already delivering
  // when recording starts. The clock is stopped again before the writer is taken out, which fixes
  // the length passed to the closing call.
  ASSERT_TRUE(criar_escritor_webcam(slot, pasta, relogio));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // frames before the start are not written
  iniciar_relogio(*relogio);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  parar_relogio(*relogio);
  auto escritor = tirar_escritor_webcam(*slot);
  ASSERT_TRUE(escritor);
  // Taking the writer moves it out of the capture, so a second call finds nothing and the same
  // file cannot be closed twice.
  EXPECT_FALSE(tirar_escritor_webcam(*slot));
  const auto quadros = escritor->quadros;
  // 3 s of 30 ms frames: never more; how many fewer depends on the load.
  EXPECT_GE(quadros, 1u);
  // Three seconds at 30 ms hold 100 frames; the two extra allow for the edges of the interval and
  // a slightly late stop.
  EXPECT_LE(quadros, 102u);
  auto fechado = fechar_escritor_webcam(*escritor, tempo_gravado(*relogio));
  ASSERT_TRUE(fechado) << fechado.error().texto();
  // The returned count covers camera frames alone, so the repeated closing frame may make the
  // packet count below one higher.
  EXPECT_EQ(*fechado, quadros);
  auto s = teste::sondar(pasta / "webcam.mp4");
  EXPECT_EQ(s["codec_name"], "h264");
  EXPECT_EQ(s["profile"], "High");
  EXPECT_EQ(s["width"], "640");
  EXPECT_EQ(s["height"], "480");
  // The last frame once more at the end, unless it already reaches it.
  const auto pacotes = std::stoull(s["nb_read_packets"]);
  EXPECT_TRUE(pacotes == quadros || pacotes == quadros + 1) << pacotes;
  EXPECT_NEAR(std::stod(s["duration"]), tempo_gravado(*relogio) / 1e7, 0.05);
  EXPECT_EQ(coletor.mensagens.size(), depois);  // the preview sink was removed

  parar_captura_webcam(slot);
  EXPECT_FALSE(slot);
  EXPECT_EQ(contagem->desligadas.load(), 1);
  fs::remove_all(pasta);
}

// webcam.mp4 as the recording writes it, with a camera that stalled for five
// minutes: the frame after the gap and the closing repeat keep their times.
TEST(WebcamEscritor, AFrameAfterAFiveMinuteGapKeepsItsTime) {
  const fs::path pasta = teste::pasta_temporaria("webcam-parada");
  plataforma::midia::FormatoVideo f{320, 240, 30, taxa_bits_webcam(320, 240, 30),
                                    plataforma::midia::EntradaVideo::Bgra};
  auto w = plataforma::midia::EscritorMidia::criar((pasta / "webcam.mp4").string(), f, std::nullopt);
  ASSERT_TRUE(w) << w.error().texto();
  EscritorWebcam e{std::move(*w), novo_relogio(), -1, 0, {}, 30};
  constexpr std::int64_t PERIODO = 10'000'000 / 30;
  // 300 s is 3000000000 units of 100 ns, more than a signed 32-bit integer can hold, so a narrowed
  // timestamp anywhere along the way would show up here.
  for (const std::int64_t t : {std::int64_t(0), PERIODO, std::int64_t(3'000'000'000)}) {
    auto q = e.escritor.novo_quadro();
    ASSERT_TRUE(q);
    // The three frames get different fills, 0, 5 and 59. The row pitch times 240 covers the
    // padding as well as the picture.
    std::memset(q->plano(0), int(t % 251), std::size_t(q->passo(0)) * 240);
    ASSERT_TRUE(e.escritor.escrever_video(*q, t, PERIODO));
    // These updates stand in for the capture thread: closing relies on the last time and the last
    // sample to build the repeat. The frame is moved away last, after the encoder has used it.
    e.ultimo_tempo = t;
    ++e.quadros;
    e.ultima_amostra = std::move(*q);
  }
  auto n = fechar_escritor_webcam(e, 3'020'000'000);
  ASSERT_TRUE(n) << n.error().texto();
  EXPECT_EQ(*n, 3u);
  const auto pts = teste::saida_de("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 '" +
                                   (pasta / "webcam.mp4").string() + "'");
  EXPECT_NE(pts.find("300.000000"), std::string::npos) << pts;
  EXPECT_NE(pts.find("301.966"), std::string::npos) << pts;  // the repeat, one period before the end
  fs::remove_all(pasta);
}

TEST(WebcamCaptura, OpeningKeepsAHealthyCaptureAndMatchesIdsOnly) {
  auto contagem = std::make_shared<plataforma::ContagemWebcamSintetica>();
  plataforma::OpcoesWebcamSintetica o;
  o.dispositivos = {{"sintetica:0", "A"}, {"sintetica:1", "B"}};
  auto provedor = plataforma::provedor_video_sintetico(o, contagem);
  SlotWebcam slot;
  ASSERT_TRUE(abrir_webcam(slot, "sintetica:1", provedor));
  EXPECT_EQ(slot->dispositivo(), "sintetica:1");
  // Neither an open request without an id nor one for the device already in use may reopen it, so
  // the open count stays at 1. Asking for another id replaces the capture, and the old device has
  // to be released.
  ASSERT_TRUE(abrir_webcam(slot, std::nullopt, provedor));  // any healthy capture will do
  ASSERT_TRUE(abrir_webcam(slot, "sintetica:1", provedor));
  EXPECT_EQ(contagem->abertas.load(), 1);
  // An id that matches nothing opens the first device; it is never a path.
  ASSERT_TRUE(abrir_webcam(slot, "/dev/video0", provedor));
  EXPECT_EQ(slot->dispositivo(), "sintetica:0");
  EXPECT_EQ(contagem->abertas.load(), 2);
  EXPECT_EQ(contagem->desligadas.load(), 1);
}

TEST(WebcamCaptura, ErrorsInTheUsersLanguage) {
  Ingles en;
  SlotWebcam slot;
  plataforma::OpcoesWebcamSintetica nenhuma;
  nenhuma.dispositivos.clear();
  auto r = abrir_webcam(slot, std::nullopt, plataforma::provedor_video_sintetico(nenhuma));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().texto(), "no webcam found");
  EXPECT_FALSE(slot);
  EXPECT_EQ(criar_escritor_webcam(slot, "/tmp", novo_relogio()).error().texto(), "webcam closed");
  EXPECT_EQ(instalar_previa_webcam(slot, nullptr).error().texto(), "webcam closed");

  // A camera that goes away: the thread ends with its text, the next opening replaces it.
  plataforma::OpcoesWebcamSintetica some;
  some.quadros_ate_parar = 3;
  auto provedor = plataforma::provedor_video_sintetico(some);
  ASSERT_TRUE(abrir_webcam(slot, std::nullopt, provedor));
  // The capture ends on its own thread, so the test waits for the error to appear. The slot stays
  // occupied by the stopped capture and keeps its text until the next opening.
  ASSERT_TRUE(teste::esperar_ate([&] { return slot->erro().has_value(); }));
  EXPECT_EQ(slot->erro(), "the webcam stopped");
  auto antigo = slot.get();
  ASSERT_TRUE(abrir_webcam(slot, std::nullopt, provedor));
  EXPECT_NE(slot.get(), antigo);
}

TEST(WebcamCaptura, TheSystemHasNoCameraHere) {
  Ingles en;
  // A machine with a camera at this path skips the empty-list checks, but the refusal of an
  // unlisted path below is tested everywhere.
  if (!std::filesystem::exists("/dev/video0")) {
    EXPECT_TRUE(listar_dispositivos_video().empty());
    SlotWebcam slot;
    auto r = abrir_webcam(slot, std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().texto(), "no webcam found");
  }
  // Only devices of the list are ever opened.
  auto f = plataforma::provedor_video()->abrir({"/etc/passwd", ""});
  EXPECT_FALSE(f);
}

TEST(WebcamCaptura, ALateCameraIsToldToStop) {
  Ingles en;
  auto contagem = std::make_shared<plataforma::ContagemWebcamSintetica>();
  plataforma::OpcoesWebcamSintetica o;
  // The camera needs 9 s, while opening gives up after about 8. The upper bound of 8.9 s proves
  // that the call returned without waiting for the device.
  o.atraso_abertura = std::chrono::milliseconds(9'000);
  SlotWebcam slot;
  const auto inicio = std::chrono::steady_clock::now();
  auto r = abrir_webcam(slot, std::nullopt, plataforma::provedor_video_sintetico(o, contagem));
  const auto esperou = std::chrono::steady_clock::now() - inicio;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().texto(), "the webcam did not respond");
  EXPECT_GE(esperou, std::chrono::seconds(8));
  EXPECT_LT(esperou, std::chrono::milliseconds(8'900));
  EXPECT_FALSE(slot);
  // When it finally opens, it lets the device go at once.
  EXPECT_TRUE(teste::esperar_ate([&] { return contagem->desligadas.load() == 1; }, std::chrono::seconds(5)));
  EXPECT_EQ(contagem->abertas.load(), 1);
}

}  // namespace
}  // namespace nodi
