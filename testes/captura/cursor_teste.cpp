// The cursor log: record encoding and event mapping, and a real log of
// pointer input injected with XTest on the test display.
#include "captura/cursor.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "captura/relogio.h"
#include "json/json.h"
#include "base/idioma.h"
#include "plataforma/area_trabalho.h"
#include "plataforma/ganchos.h"
#include "x11_teste.h"
#include "apoio.h"

namespace nodi {
namespace {

using Bruto = plataforma::EventoMouseBruto;
namespace fs = std::filesystem;

TEST(Cursor, RecordIsTwentyOneLittleEndianBytes) {
  // One byte of kind, eight of time, then four each for x, y and value: 1 + 8 + 4 + 4 + 4 = 21.
  // Negative numbers are two's complement, so -2 becomes fe ff ff ff and -120 becomes 88 ff ff ff.
  const auto b = codificar_registro_cursor({3, 0x0102030405060708, -2, 0x11223344, -120});
  const std::array<std::uint8_t, 21> esperado = {3,    0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0xfe, 0xff,
                                                 0xff, 0xff, 0x44, 0x33, 0x22, 0x11, 0x88, 0xff, 0xff, 0xff};
  EXPECT_EQ(b, esperado);
  std::vector<std::uint8_t> arquivo(std::begin(MAGICO_CURSOR), std::end(MAGICO_CURSOR));
  arquivo.insert(arquivo.end(), b.begin(), b.end());
  auto lidos = ler_registros_cursor(arquivo);
  ASSERT_TRUE(lidos);
  EXPECT_EQ(*lidos, (std::vector<RegistroCursor>{{3, 0x0102030405060708, -2, 0x11223344, -120}}));
  // With one byte gone the last record has only 20, and the reader refuses the whole file instead
  // of returning the complete records before it.
  arquivo.pop_back();
  EXPECT_FALSE(ler_registros_cursor(arquivo));
}

TEST(Cursor, RawEventsMapToTheLogsKinds) {
  struct Caso {
    Bruto::Tipo tipo;
    int botao;
    std::optional<std::pair<std::uint8_t, std::int32_t>> registro;
  };
  // X numbers the buttons 1 left, 2 middle, 3 right, while the log uses 0 left, 1 right, 2 middle.
  // Buttons 4 and 5 are wheel steps, logged on the press as 120 or -120; their release gives
  // nothing, so one notch is one record. Buttons from 6 up are not logged.
  const Caso casos[] = {
      {Bruto::Tipo::Movimento, 0, std::pair{CURSOR_MOVIMENTO, 0}},
      {Bruto::Tipo::Pressao, 1, std::pair{CURSOR_PRESSAO, 0}},
      {Bruto::Tipo::Soltura, 1, std::pair{CURSOR_SOLTURA, 0}},
      {Bruto::Tipo::Pressao, 3, std::pair{CURSOR_PRESSAO, 1}},  // right
      {Bruto::Tipo::Pressao, 2, std::pair{CURSOR_PRESSAO, 2}},  // middle
      {Bruto::Tipo::Soltura, 2, std::pair{CURSOR_SOLTURA, 2}},
      {Bruto::Tipo::Pressao, 4, std::pair{CURSOR_RODA, 120}},
      {Bruto::Tipo::Pressao, 5, std::pair{CURSOR_RODA, -120}},
      {Bruto::Tipo::Soltura, 4, std::nullopt},
      {Bruto::Tipo::Pressao, 6, std::nullopt},
      {Bruto::Tipo::Pressao, 7, std::nullopt},
      {Bruto::Tipo::Pressao, 8, std::nullopt},
      {Bruto::Tipo::Soltura, 9, std::nullopt},
  };
  for (const auto& c : casos) {
    auto m = mapear_evento_mouse({c.tipo, c.botao, 10, 20, 777});
    if (!c.registro) {
      EXPECT_FALSE(m) << c.botao;
      continue;
    }
    ASSERT_TRUE(m) << c.botao;
    EXPECT_EQ(m->tipo, c.registro->first) << c.botao;
    EXPECT_EQ(m->valor, c.registro->second) << c.botao;
    EXPECT_EQ(m->t, 777);
    EXPECT_EQ(m->x, 10);
    EXPECT_EQ(m->y, 20);
  }
}

TEST(Cursor, PremultipliedPixelsBecomeStraightRgba) {
  // Each colour is divided by its alpha: in 0x80400000 red is 0x40 * 255 / 0x80 = 127.5, rounded
  // up to 0x80. A fully transparent pixel has no alpha to divide by and stays all zero. The output
  // order is R, G, B, A.
  const unsigned long px[] = {0x00000000ul, 0xff102030ul, 0x80400000ul, 0x80808080ul};
  auto r = plataforma::rgba_de_argb_premultiplicado(px, 4);
  EXPECT_EQ(r, (std::vector<std::uint8_t>{0, 0, 0, 0, 0x10, 0x20, 0x30, 0xff, 0x80, 0, 0, 0x80, 0xff, 0xff, 0xff,
                                          0x80}));
}

std::vector<std::uint8_t> ler_bytes(const fs::path& p) {
  const std::string t = teste::ler_texto(p);
  return {t.begin(), t.end()};
}

// The process id in the name keeps parallel runs apart. The folder is emptied on entry, in case an
// earlier run left one behind, and removed when the test leaves its scope, even through a failed
// ASSERT.
struct PastaTemporaria {
  fs::path p;
  explicit PastaTemporaria(const char* nome) : p(fs::temp_directory_path() / (nome + std::to_string(::getpid()))) {
    fs::remove_all(p);
    fs::create_directories(p);
  }
  ~PastaTemporaria() { fs::remove_all(p); }
};

// A failed ASSERT returns only from this helper: the test is marked as failed, but its caller goes
// on. The pause after each command gives the event time to reach the hook before the next one.
void xdotool(const std::string& args) {
  ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args;
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
}

// PNG width and height from its IHDR.
std::pair<std::uint32_t, std::uint32_t> tamanho_png(const fs::path& p) {
  auto b = ler_bytes(p);
  // 24 bytes are the signature (8), the chunk length (4), the chunk name (4), the width (4) and
  // the height (4). A file that is too short or is not a PNG gives 0 by 0.
  if (b.size() < 24 || b[1] != 'P' || b[2] != 'N' || b[3] != 'G') return {0, 0};
  // PNG numbers are big-endian, unlike those in the cursor log.
  auto be = [&](int o) { return std::uint32_t(b[o]) << 24 | b[o + 1] << 16 | b[o + 2] << 8 | b[o + 3]; };
  return {be(16), be(20)};
}

TEST(Cursor, InjectedInputIsLoggedInsideTheRecordingTime) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs scripts/ambiente-teste";
  PastaTemporaria pasta("nodi-cursor-");
  auto relogio = novo_relogio();
  // Puts the pointer at a known place before the hook starts, because its position then becomes
  // the log's first movement record.
  xdotool("mousemove 600 500");
  auto h = iniciar_hook_cursor({pasta.p, relogio, 10, 20, std::nullopt});
  ASSERT_TRUE(h);
  ASSERT_TRUE(fs::is_directory(pasta.p / "cursores"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the recorder's start records
  // Before the start (the countdown): nothing is kept.
  xdotool("mousemove_relative -- 3 3");
  // These events are not logged, but the pointer does move, to 603,503, and the positions expected
  // below count from there.
  xdotool("click 1");
  iniciar_relogio(*relogio);
  for (int i = 0; i < 5; ++i) xdotool("mousemove_relative -- 10 0");
  xdotool("click 1");
  xdotool("click 3");
  xdotool("click 2");
  xdotool("click 4");
  xdotool("click 5");
  xdotool("click 6");
  xdotool("click 8");
  // A pause drops what happens in it.
  ASSERT_TRUE(pausar_relogio(*relogio));
  // Also moves the pointer down to y 510. No logged event follows, so a record with that y would
  // show that the pause leaked.
  xdotool("mousemove_relative -- 0 7");
  xdotool("click 1");
  retomar_relogio(*relogio);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  parar_relogio(*relogio);
  xdotool("click 1");  // after the stop
  auto resumo = parar_hook_cursor(*h);
  ASSERT_TRUE(resumo) << resumo.error().texto();
  // The numbers agree with the three button clicks and five moves made while the clock was
  // running. Wheel steps, buttons 6 and 8, and everything before the start, in the pause or after
  // the stop add nothing.
  EXPECT_EQ(*resumo, (ResumoCursor{3, 5}));
  // A second stop succeeds with an empty summary. The 9, 9 fallback makes an error fail the
  // comparison too.
  EXPECT_EQ(parar_hook_cursor(*h).value_or(ResumoCursor{9, 9}), (ResumoCursor{0, 0}));

  const auto bytes = ler_bytes(pasta.p / "cursor.bin");
  ASSERT_GE(bytes.size(), 8u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "NODICUR1");
  EXPECT_EQ((bytes.size() - 8) % 21, 0u);
  auto registros = ler_registros_cursor(bytes);
  ASSERT_TRUE(registros);
  ASSERT_GE(registros->size(), 3u);
  // Three records at time 0 open the log: the origin passed to the hook, the pointer's position in
  // screen coordinates (not relative to that origin), and the first shape, index 0.
  EXPECT_EQ((*registros)[0], (RegistroCursor{CURSOR_ORIGEM, 0, 10, 20, 0}));
  EXPECT_EQ((*registros)[1], (RegistroCursor{CURSOR_MOVIMENTO, 0, 600, 500, 0}));
  EXPECT_EQ((*registros)[2], (RegistroCursor{CURSOR_FORMA, 0, 0, 0, 0}));

  std::vector<RegistroCursor> ganchos;
  for (std::size_t i = 3; i < registros->size(); ++i)
    if ((*registros)[i].tipo <= CURSOR_RODA) ganchos.push_back((*registros)[i]);
  // Five moves, then press and release for left (0), right (1) and middle (2), then one wheel step
  // each way.
  const std::vector<std::pair<std::uint8_t, std::int32_t>> esperado = {
      {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {1, 0}, {2, 0}, {1, 1}, {2, 1}, {1, 2}, {2, 2}, {3, 120}, {3, -120}};
  std::vector<std::pair<std::uint8_t, std::int32_t>> vistos;
  for (const auto& r : ganchos) vistos.emplace_back(r.tipo, r.valor);
  EXPECT_EQ(vistos, esperado);
  for (std::size_t i = 0; i < ganchos.size(); ++i) {
    EXPECT_GT(ganchos[i].t, 0);
    if (i) {
      EXPECT_GE(ganchos[i].t, ganchos[i - 1].t);
    }
    // The first five events are the moves, 10 pixels each: index 0 gives 613 and index 4 gives
    // 653. The clicks and wheel steps after them stay at 653.
    const std::int32_t x = 603 + 10 * std::int32_t(std::min<std::size_t>(i + 1, 5));
    EXPECT_EQ(ganchos[i].x, x) << i;
    EXPECT_EQ(ganchos[i].y, 503) << i;
  }

  // The stream iterator needs an lvalue stream; dereferencing the temporary pointer gives one that
  // lives until the end of this expression.
  auto formas = json::de_texto<std::vector<FormaCursor>>(
      std::string(std::istreambuf_iterator<char>(*std::make_unique<std::ifstream>(pasta.p / "cursores.json")), {}));
  ASSERT_TRUE(formas);
  ASSERT_EQ(formas->size(), 1u);
  const auto& f = (*formas)[0];
  EXPECT_EQ(f.arquivo, "cursores/0.png");
  EXPECT_EQ(tamanho_png(pasta.p / f.arquivo), std::pair(f.largura, f.altura));
  EXPECT_LT(f.hotspot_x, f.largura);
  EXPECT_LT(f.hotspot_y, f.altura);
}

TEST(Cursor, ShapesAreWrittenOnceAndListedPretty) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs scripts/ambiente-teste";
  PastaTemporaria pasta("nodi-cursor-forma-");
  xdotool("mousemove 1700 900");
  // An xterm shows its text cursor over its own area.
  teste::Programa xterm({"xterm", "-geometry", "40x10+100+100", "-e", "sleep", "30"});
  ASSERT_TRUE(xterm.ok());
  ASSERT_TRUE(teste::esperar_ate([] { return std::system("xdotool search --class xterm >/dev/null") == 0; }));
  // The search above succeeds as soon as the window exists; the wait leaves it time to be mapped
  // and to set its cursor.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  auto relogio = novo_relogio();
  auto h = iniciar_hook_cursor({pasta.p, relogio, 0, 0, std::nullopt});
  ASSERT_TRUE(h);
  iniciar_relogio(*relogio);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Into the xterm, out to the desktop and in again. The second entry brings back a shape already
  // seen.
  for (auto destino : {"mousemove 200 150", "mousemove 1700 900", "mousemove 200 150"}) {
    xdotool(destino);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  parar_relogio(*relogio);
  ASSERT_TRUE(parar_hook_cursor(*h));
  auto registros = ler_registros_cursor(ler_bytes(pasta.p / "cursor.bin"));
  ASSERT_TRUE(registros);
  std::vector<std::int32_t> formas;
  for (const auto& r : *registros)
    if (r.tipo == CURSOR_FORMA) formas.push_back(r.valor);
  // Shape 0 is logged at the start and 1 on entering the xterm. Going back logs the old index
  // again, so the log refers to known shapes instead of storing new ones.
  EXPECT_EQ(formas, (std::vector<std::int32_t>{0, 1, 0, 1}));

  std::ifstream arq(pasta.p / "cursores.json");
  const std::string texto{std::istreambuf_iterator<char>(arq), {}};
  // Fixes the file's layout as well as its content: two-space indentation, this key order and,
  // below, no newline after the last bracket.
  EXPECT_TRUE(texto.starts_with("[\n  {\n    \"arquivo\": \"cursores/0.png\",\n    \"hotspot_x\": ")) << texto;
  EXPECT_NE(texto.find("},\n  {\n    \"arquivo\": \"cursores/1.png\",\n    \"hotspot_x\": "), std::string::npos) << texto;
  EXPECT_EQ(texto.back(), ']');
  auto lidas = json::de_texto<std::vector<FormaCursor>>(texto);
  ASSERT_TRUE(lidas);
  ASSERT_EQ(lidas->size(), 2u);
  for (const auto& f : *lidas) EXPECT_EQ(tamanho_png(pasta.p / f.arquivo), std::pair(f.largura, f.altura));
  EXPECT_FALSE(fs::exists(pasta.p / "cursores" / "2.png"));
}

TEST(Cursor, AWindowTargetLogsItsMoves) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs scripts/ambiente-teste";
  PastaTemporaria pasta("nodi-cursor-janela-");
  teste::Programa xterm({"xterm", "-title", "nodi-alvo-cursor", "-geometry", "30x8+300+300", "-e", "sleep", "30"});
  ASSERT_TRUE(xterm.ok());
  std::string id;
  // Asks until the window manager shows a window with that title. `fgets` keeps the line's
  // newline, which does no harm because `stoll` stops at the first character that is not a digit.
  ASSERT_TRUE(teste::esperar_ate([&] {
    FILE* p = ::popen("xdotool search --name nodi-alvo-cursor 2>/dev/null | head -1", "r");
    char b[64] = {};
    if (p) {
      if (std::fgets(b, sizeof b, p)) id = b;
      ::pclose(p);
    }
    return !id.empty();
  }));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto janela = std::stoll(id);
  // The origin is the window's frame, read from the same function before and after the move so
  // that the two can be compared with the log.
  auto inicial = plataforma::area::limites_quadro(janela);
  ASSERT_TRUE(inicial);
  auto relogio = novo_relogio();
  auto h = iniciar_hook_cursor({pasta.p, relogio, inicial->left, inicial->top, janela});
  ASSERT_TRUE(h);
  iniciar_relogio(*relogio);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  xdotool("windowmove " + std::to_string(janela) + " 500 400");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto movida = plataforma::area::limites_quadro(janela);
  ASSERT_TRUE(movida);
  parar_relogio(*relogio);
  ASSERT_TRUE(parar_hook_cursor(*h));
  auto registros = ler_registros_cursor(ler_bytes(pasta.p / "cursor.bin"));
  ASSERT_TRUE(registros);
  std::vector<RegistroCursor> origens;
  for (const auto& r : *registros)
    if (r.tipo == CURSOR_ORIGEM) origens.push_back(r);
  // One record for the starting origin and one for the move: a window that stays still must not
  // add more.
  ASSERT_EQ(origens.size(), 2u);
  EXPECT_EQ(origens[0], (RegistroCursor{CURSOR_ORIGEM, 0, inicial->left, inicial->top, 0}));
  EXPECT_GT(origens[1].t, 0);
  EXPECT_EQ(origens[1].x, movida->left);
  EXPECT_EQ(origens[1].y, movida->top);
}

// Feeds the channel by hand and calls `gravar_cursor` directly, without the hook, so the queue is
// exactly full when the writing begins.
TEST(Cursor, AFullChannelIsDrainedIntoTheFileBeforeTheEnd) {
  PastaTemporaria pasta("nodi-cursor-fila-");
  auto relogio = novo_relogio();
  iniciar_relogio(*relogio);
  // Read after the clock has started, so that every event falls inside the recording time.
  const auto inicio = agora_100ns();
  auto fila = novo_canal<EventoMouse>(CAPACIDADE_CANAL_CURSOR);
  // x carries the sequence number, which lets the check below notice a lost, repeated or reordered
  // event.
  for (std::size_t i = 0; i < CAPACIDADE_CANAL_CURSOR; ++i)
    ASSERT_TRUE(fila->enviar({inicio + std::int64_t(i), CURSOR_PRESSAO, std::int32_t(i), 0, 1}));
  EXPECT_FALSE(fila->enviar({inicio, CURSOR_PRESSAO, 0, 0, 1}));  // full: dropped
  // Closed with everything still queued: the writer has to take out what is left before it treats
  // the channel as finished.
  fila->fechar();
  auto r = gravar_cursor({pasta.p, relogio, 0, 0, std::nullopt}, fila);
  ASSERT_TRUE(r) << r.error().texto();
  EXPECT_EQ(r->cliques, CAPACIDADE_CANAL_CURSOR);
  auto registros = ler_registros_cursor(ler_bytes(pasta.p / "cursor.bin"));
  ASSERT_TRUE(registros);
  std::int32_t proximo = 0;
  for (const auto& x : *registros)
    if (x.tipo == CURSOR_PRESSAO) {
      EXPECT_EQ(x.x, proximo++);
    }
  // Without this count, a log with no presses at all would pass the loop above.
  EXPECT_EQ(proximo, std::int32_t(CAPACIDADE_CANAL_CURSOR));
}

TEST(Cursor, ACursorBinThatCannotBeCreatedIsTheRecordersError) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs scripts/ambiente-teste";
  PastaTemporaria pasta("nodi-cursor-erro-");
  fs::create_directories(pasta.p / "cursor.bin");  // a folder where the file goes
  // Starting still succeeds. The file's error is kept and comes out of `parar_hook_cursor`, so a
  // caller has to check the result of the stop.
  auto h = iniciar_hook_cursor({pasta.p, novo_relogio(), 0, 0, std::nullopt});
  ASSERT_TRUE(h);
  auto r = parar_hook_cursor(*h);
  ASSERT_FALSE(r);
  // Error 21 on Linux is EISDIR, the result of opening a folder for writing.
  EXPECT_NE(r.error().texto().find("(os error 21)"), std::string::npos) << r.error().texto();
  EXPECT_FALSE(fs::exists(pasta.p / "cursores.json"));
}

}  // namespace
}  // namespace nodi
