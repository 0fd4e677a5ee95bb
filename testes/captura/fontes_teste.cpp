// Monitors, windows and thumbnails on the test display, and the pure rules.
#include "captura/fontes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "base/idioma.h"
#include "json/json.h"
#include "plataforma/area_trabalho.h"
#include "x11_teste.h"

// Last: its macros (None, Status, Bool) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace nodi {
namespace {

// Width and height from a baseline JPEG's SOF0.
std::pair<int, int> tamanho_jpeg(const std::vector<std::uint8_t>& j) {
  // The walk starts past the two-byte start marker. Each segment is 0xff, a marker, then a
  // big-endian length that counts its own two bytes but not the marker's, hence the step of 2 + n.
  // The bound i + 8 keeps the last width byte readable.
  for (std::size_t i = 2; i + 8 < j.size();) {
    if (j[i] != 0xff) return {0, 0};
    const int marca = j[i + 1], n = (j[i + 2] << 8) | j[i + 3];
    // After the marker and the length come one precision byte, the height at 5 and the width at 7,
    // so the pair is read in reverse order.
    if (marca == 0xc0) return {(j[i + 7] << 8) | j[i + 8], (j[i + 5] << 8) | j[i + 6]};
    i += 2 + std::size_t(n);
  }
  return {0, 0};
}

TEST(Fontes, ThumbnailSizes) {
  struct Caso {
    std::int32_t w, h;
    std::uint32_t tw, th;
  };
  // 1366x768 gives 768 * 480 / 1366 = 269.87, expected as 269: the height truncates. 481x1 would
  // come to 0.998 and is held at 1. 537x300 may end one short of the limit, at 479, and 300x200
  // already fits, so it is not enlarged.
  for (const Caso k : {Caso{1920, 1080, 480, 270}, Caso{1366, 768, 480, 269}, Caso{537, 300, 479, 268},
                       Caso{481, 1, 480, 1}, Caso{300, 200, 300, 200}}) {
    const auto m = tamanho_miniatura(k.w, k.h, 480);
    EXPECT_EQ(m.largura, k.tw) << k.w << "x" << k.h;
    EXPECT_EQ(m.altura, k.th) << k.w << "x" << k.h;
  }
}

TEST(Fontes, AppNameIsTheCapitalisedStem) {
  // Only the last extension goes, and a leading dot does not start one. The capital is by Unicode,
  // not by byte: é takes two bytes in UTF-8, and ß at the front grows into SS.
  for (auto [caminho, nome] : {std::pair{"/usr/bin/xterm", "Xterm"},
                               {"/opt/x/notepad.exe", "Notepad"},
                               {"/home/a/.hidden", ".hidden"},
                               {"/usr/bin/éditeur", "Éditeur"},
                               {"/usr/bin/straße.bin", "Straße"},
                               {"/", ""},
                               {"/usr/bin/ßx", "SSx"}})
    EXPECT_EQ(nome_app(caminho), nome) << caminho;
}

// Language 1 makes the names and error texts English, as the comparisons below expect. It is a
// global, so TearDown puts 0 back for the tests that follow in the same process.
class Fontes_ : public ::testing::Test {
protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test display";
    IDIOMA_UI = 1;
  }
  void TearDown() override { IDIOMA_UI = 0; }
};

TEST_F(Fontes_, TheTestScreenIsOnePrimaryMonitor) {
  const auto m = listar_monitores();
  ASSERT_GE(m.size(), 1u);
  EXPECT_EQ(m[0].nome, "Monitor 1");
  EXPECT_TRUE(m[0].principal);
  // The serialised form is checked too, since the key names and the bare true and 60 are part of
  // what a reader of the JSON sees.
  const auto texto = json::compacto(m[0]);
  EXPECT_NE(texto.find("\"principal\":true"), std::string::npos) << texto;
  EXPECT_NE(texto.find("\"hz\":60"), std::string::npos) << texto;
  // Other tests may add monitors; the screen itself is 1920x1080.
  EXPECT_EQ(m[0].largura, 1920u);
  EXPECT_EQ(m[0].altura, 1080u);
}

TEST_F(Fontes_, ListsAnotherProgramsWindowButNotAMinimisedOne) {
  // The process id in the title keeps windows of other runs on the same display from matching.
  const std::string titulo = "Alvo " + std::to_string(getpid());
  teste::Programa alvo({"xterm", "-T", titulo, "-geometry", "80x24+200+200"});
  teste::Programa escondido({"xterm", "-T", titulo + " min", "-iconic"});
  // Points into lista, which every poll replaces. It is set only in the poll that succeeds, so
  // lista must not be assigned again while achada is in use.
  const InfoJanela* achada = nullptr;
  std::vector<InfoJanela> lista;
  ASSERT_TRUE(teste::esperar_ate([&] {
    lista = listar_janelas();
    for (const auto& j : lista)
      if (j.titulo == titulo) achada = &j;
    return achada != nullptr;
  }));
  EXPECT_EQ(achada->app, "Xterm");
  // 120 and 80 are the smallest sizes the listing admits; the filter test below checks both edges.
  EXPECT_GE(achada->largura, 120);
  EXPECT_GE(achada->altura, 80);
  for (const auto& j : lista) EXPECT_NE(j.titulo, titulo + " min");
  // The window's thumbnail: its frame, at most 200 wide.
  auto jpeg = miniatura_janela(achada->id, 200);
  ASSERT_TRUE(jpeg) << jpeg.error().texto();
  ASSERT_GE(jpeg->size(), 3u);
  EXPECT_EQ((*jpeg)[0], 0xff);
  EXPECT_EQ((*jpeg)[1], 0xd8);
  EXPECT_EQ((*jpeg)[2], 0xff);
  EXPECT_LE(tamanho_jpeg(*jpeg).first, 200);
}

TEST_F(Fontes_, MonitorThumbnailHasTheAskedWidth) {
  const auto m = listar_monitores();
  ASSERT_FALSE(m.empty());
  auto jpeg = miniatura_monitor(m[0].id, 480);
  ASSERT_TRUE(jpeg) << jpeg.error().texto();
  EXPECT_EQ((*jpeg)[0], 0xff);
  EXPECT_EQ((*jpeg)[1], 0xd8);
  EXPECT_EQ((*jpeg)[2], 0xff);
  EXPECT_EQ(tamanho_jpeg(*jpeg), (std::pair{480, 270}));
  // One row scaled by 480 / 481 would truncate to nothing; the thumbnail must still have one.
  auto regiao = miniatura_regiao(m[0].id, 10, 10, 481, 1, 480);
  ASSERT_TRUE(regiao);
  EXPECT_EQ(tamanho_jpeg(*regiao), (std::pair{480, 1}));
  auto nenhum = miniatura_monitor(-1, 480);
  ASSERT_FALSE(nenhum);
  EXPECT_EQ(nenhum.error().texto(), "monitor not found");
}

// The screen is read for a thumbnail a band at a time: the result must be
// the very JPEG of one whole read, band edges included (400 x 300 into
// 120 x 90 puts source rows of uneven count in each band).
TEST_F(Fontes_, ARegionThumbnailReadInBandsIsTheWholeReadsThumbnail) {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_TRUE(d);
  const int tela = DefaultScreen(d);
  XSetWindowAttributes a{};
  // Keeps a window manager from moving or framing the window, so it covers exactly the 400x300
  // pixels at the screen's origin that are read below.
  a.override_redirect = True;
  const Window w = XCreateWindow(d, RootWindow(d, tela), 0, 0, 400, 300, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWOverrideRedirect, &a);
  XMapRaised(d, w);
  XSync(d, False);
  // Fine detail every pixel, so a row taken twice or left out shows.
  XImage* img = XCreateImage(d, DefaultVisual(d, tela), unsigned(DefaultDepth(d, tela)), ZPixmap, 0, nullptr,
                             400, 300, 32, 0);
  ASSERT_TRUE(img);
  // Must come from malloc: XDestroyImage frees the pixels together with the image.
  img->data = static_cast<char*>(std::malloc(std::size_t(img->bytes_per_line) * 300));
  // The middle byte steps by 53 a row, which is odd, so it repeats only after 256 rows:
  // neighbouring rows never look alike.
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 400; ++x)
      XPutPixel(img, x, y,
                (unsigned(x * 37 + y * 11) & 0xff) | (unsigned(y * 53) & 0xff) << 8 |
                    unsigned((x ^ y) & 0xff) << 16);
  // Painted anew each round, as what was drawn before the window settled may be lost. XSync
  // returns once the server has handled the drawing, so the reads that follow come after it.
  const auto pintar = [&] {
    XPutImage(d, w, DefaultGC(d, tela), img, 0, 0, 0, 0, 400, 300);
    XSync(d, False);
  };
  pintar();
  const auto m = listar_monitores();
  ASSERT_FALSE(m.empty());
  // The outer optional is empty until the first read, the Resultado inside tells whether that read
  // worked, hence the double dereference.
  std::optional<Resultado<std::vector<std::uint8_t>>> faixas, inteira;
  // A first map can still be settling: the two reads must see one picture.
  for (int i = 0; i < 20 && !(faixas && inteira && *faixas && *inteira && **faixas == **inteira); ++i) {
    pintar();
    // Region coordinates count from the monitor's corner, while capturar_tela takes the screen's.
    // The negated offset cancels it: on a monitor at x = 100, -100 lands on screen column 0.
    faixas = miniatura_regiao(m[0].id, -m[0].x, -m[0].y, 400, 300, 120);
    auto tudo = plataforma::area::capturar_tela({0, 0, 400, 300});
    ASSERT_TRUE(tudo) << tudo.error().texto();
    inteira = reduzir_jpeg(tudo->pixels.data(), 400, 300, 400 * 4, 120);
  }
  // Released before the assertions, because a failed ASSERT returns from the test at once.
  XDestroyImage(img);
  XDestroyWindow(d, w);
  XCloseDisplay(d);
  ASSERT_TRUE(*faixas) << faixas->error().texto();
  ASSERT_TRUE(*inteira);
  EXPECT_EQ(tamanho_jpeg(**faixas), (std::pair{120, 90}));
  EXPECT_TRUE(**faixas == **inteira);
}

TEST_F(Fontes_, AVanishedWindowIsAnErrorNotTheEnd) {
  auto r = miniatura_janela(0x7ffffff0, 100);
  ASSERT_FALSE(r);
  // Xlib's default handler ends the process on an error such as a bad window, so what counts is
  // that this call is reached and returns.
  EXPECT_TRUE(listar_janelas().size() >= 0u);
}

// Windows of a client of the test's own, with exactly the properties each
// filter reads: only a plain window of a fair size with a title is listed.
TEST_F(Fontes_, TheListingLeavesOutToolTransientSmallUntitledAndOwnWindows) {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  struct Caso {
    std::string nome;
    unsigned largura, altura;
    const char* tipo;  // _NET_WM_WINDOW_TYPE_*, or none
    bool transitoria, propria, sem_titulo, listada;
    Window w = None;
  };
  // Each window left out differs from an admitted one in a single trait or by one pixel: 120 wide
  // is in and 119 out, 79 high is out. The order matters, as entries 0 and 1 are used by index
  // below.
  std::vector<Caso> casos{
      {"normal", 300, 200, nullptr, false, false, false, true},
      {"menor listada", 120, 500, nullptr, false, false, false, true},
      {"dialogo", 300, 200, "_NET_WM_WINDOW_TYPE_DIALOG", false, false, false, true},
      {"ferramenta", 300, 200, "_NET_WM_WINDOW_TYPE_UTILITY", false, false, false, false},
      {"transitoria", 300, 200, nullptr, true, false, false, false},
      {"estreita", 119, 500, nullptr, false, false, false, false},
      {"baixa", 500, 79, nullptr, false, false, false, false},
      {"sem titulo", 300, 200, nullptr, false, false, true, false},
      {"propria", 300, 200, nullptr, false, true, false, false},
  };
  const Window raiz = DefaultRootWindow(d);
  const auto atomo = [&](const char* n) { return XInternAtom(d, n, False); };
  for (std::size_t i = 0; i < casos.size(); ++i) {
    Caso& c = casos[i];
    c.w = XCreateSimpleWindow(d, raiz, int(100 + 40 * i), int(100 + 20 * i), c.largura, c.altura, 0, 0,
                              0xffffff);
    const std::string titulo = c.sem_titulo ? "   " : "filtro " + std::to_string(getpid()) + " " + c.nome;
    XStoreName(d, c.w, titulo.c_str());
    XChangeProperty(d, c.w, atomo("_NET_WM_NAME"), atomo("UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(titulo.data()), int(titulo.size()));
    // No decorations: the frame is the window, so the sizes are the bounds.
    const long mwm[5] = {2, 0, 0, 0, 0};
    // Xlib takes properties of format 32 as an array of long, even where long has 64 bits, so
    // these values must not be declared as 32-bit integers.
    XChangeProperty(d, c.w, atomo("_MOTIF_WM_HINTS"), atomo("_MOTIF_WM_HINTS"), 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(mwm), 5);
    if (c.tipo) {
      const long t = long(atomo(c.tipo));
      XChangeProperty(d, c.w, atomo("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&t), 1);
    }
    // Needs the first window to exist already, so "normal" must stay at the head of the table.
    if (c.transitoria) XSetTransientForHint(d, c.w, casos[0].w);
    // All these windows belong to this process, but Xlib does not set _NET_WM_PID by itself. Only
    // the one given it here can be recognised as the program's own.
    if (c.propria) {
      const long pid = getpid();
      XChangeProperty(d, c.w, atomo("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&pid), 1);
    }
    // Mapped last, so the window is never visible without the properties the filters read.
    XMapWindow(d, c.w);
  }
  XSync(d, False);
  const auto listada = [](const std::vector<InfoJanela>& l, Window w) {
    return std::any_of(l.begin(), l.end(), [&](const InfoJanela& j) { return j.id == std::int64_t(w); });
  };
  std::vector<InfoJanela> lista;
  // Once every window that should be listed is, the others had as long.
  EXPECT_TRUE(teste::esperar_ate([&] {
    lista = listar_janelas();
    return std::all_of(casos.begin(), casos.end(),
                       [&](const Caso& c) { return !c.listada || listada(lista, c.w); });
  }));
  // Further time for a window that should be left out to turn up by mistake before the final
  // listing is judged.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  lista = listar_janelas();
  for (const Caso& c : casos) EXPECT_EQ(listada(lista, c.w), c.listada) << c.nome;
  for (const InfoJanela& j : lista)
    if (j.id == std::int64_t(casos[1].w)) EXPECT_EQ(std::pair(j.largura, j.altura), std::pair(120, 500));
  for (const Caso& c : casos) XDestroyWindow(d, c.w);
  XCloseDisplay(d);
}

}  // namespace
}  // namespace nodi
