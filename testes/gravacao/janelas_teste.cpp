// The auxiliary windows on a real X display: the frame ring's shapes leave
// the recorded area free and let clicks through to the window beneath; the
// selector covers the monitor; the bar is owned by the drawing layer.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "gravacao/estado.h"
#include "gravacao/janelas_auxiliares.h"
#include "gravacao/sessao_sintetica.h"
#include "base/aplicacao.h"
#include "base/idioma.h"
#include "plataforma/ativos_web.h"
#include "plataforma/shell.h"

// Last: Xlib's macros (None, Bool) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>

using namespace nodi;

namespace {

void rodar(int ms) {
  plataforma::Shell::rodar_ate([] { return false; }, std::chrono::milliseconds(ms));
}

// The area covered by a shape's rectangles (they do not overlap).
long area(Display* d, Window w, int tipo, int* n) {
  int ordem;
  XRectangle* r = XShapeGetRectangles(d, w, tipo, n, &ordem);
  long a = 0;
  for (int i = 0; i < *n; ++i) a += long(r[i].width) * r[i].height;
  if (r) XFree(r);
  return a;
}

bool cobre(Display* d, Window w, int tipo, int x, int y) {
  int n, ordem;
  XRectangle* r = XShapeGetRectangles(d, w, tipo, &n, &ordem);
  bool dentro = false;
  for (int i = 0; i < n; ++i)
    dentro = dentro || (x >= r[i].x && y >= r[i].y && x < r[i].x + r[i].width && y < r[i].y + r[i].height);
  if (r) XFree(r);
  return dentro;
}

class JanelasReais : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    auto s = plataforma::Shell::iniciar({.ativos = plataforma::ativos_web_teste()});
    ASSERT_TRUE(s) << s.error().texto();
    shell = std::move(*s).release();
    app.shell = shell;
    estado = std::make_shared<Estado>(".", "Nodi", Config{},
                                      std::make_shared<MotorSintetico>(std::vector<InfoMonitor>{monitor_sintetico()}));
    app.registrar_estado(estado);
    d = XOpenDisplay(nullptr);
  }

  static inline plataforma::Shell* shell = nullptr;
  static inline Aplicacao app;
  static inline std::shared_ptr<Estado> estado;
  static inline Display* d = nullptr;
};

TEST_F(JanelasReais, MolduraDeixaAAreaLivreEDeixaOCliquePassar) {
  // A plain window beneath that counts its clicks.
  Window baixo = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1920, 1080, 0, 0, 0);
  XSelectInput(d, baixo, ButtonPressMask);
  XMapWindow(d, baixo);
  XSync(d, False);
  rodar(300);

  const RetanguloMonitor r{100, 100, 400, 300};
  ASSERT_TRUE(mostrar_overlay(app, monitor_sintetico(), r));
  rodar(500);
  plataforma::Janela* o = shell->janela("overlay");
  ASSERT_TRUE(o);
  const Window w = static_cast<Window>(o->xid());
  ASSERT_NE(w, 0u);

  int n = 0;
  // 424 x 324 minus 400 x 300: the ring alone.
  EXPECT_EQ(area(d, w, ShapeBounding, &n), 424L * 324 - 400L * 300);
  EXPECT_TRUE(cobre(d, w, ShapeBounding, 90, 90));
  EXPECT_FALSE(cobre(d, w, ShapeBounding, 300, 250));
  EXPECT_FALSE(cobre(d, w, ShapeBounding, 80, 80));
  EXPECT_EQ(area(d, w, ShapeInput, &n), 0);

  XWindowAttributes a;
  XGetWindowAttributes(d, w, &a);
  EXPECT_EQ(a.map_state, IsViewable);
  EXPECT_EQ(a.depth, 32);

  // Inside the recorded area and on the ring itself: both reach the window beneath.
  std::vector<std::pair<int, int>> recebidos;
  for (auto [x, y] : {std::pair{300, 250}, std::pair{94, 94}}) {
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
    rodar(300);
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == ButtonPress && e.xbutton.window == baixo) recebidos.push_back({e.xbutton.x_root, e.xbutton.y_root});
    }
  }
  EXPECT_EQ(recebidos, (std::vector<std::pair<int, int>>{{300, 250}, {94, 94}}));

  // Without a rectangle (the selector) the overlay takes the whole monitor again.
  ASSERT_TRUE(mostrar_overlay(app, monitor_sintetico(), std::nullopt));
  rodar(300);
  int ordem;
  XRectangle* b = XShapeGetRectangles(d, w, ShapeBounding, &n, &ordem);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(b[0].width, 1920);
  EXPECT_EQ(b[0].height, 1080);
  XFree(b);
  XDestroyWindow(d, baixo);
  esconder_janela(app, "overlay");
  rodar(100);
}

TEST_F(JanelasReais, CamadasGuardadasForaDaTelaEBarraDonaDoDesenho) {
  preparar_janelas_auxiliares(app, estado, std::chrono::steady_clock::now() - std::chrono::seconds(1), {});
  rodar(200);
  for (const char* r : {"overlay", "barra", "desenho"}) {
    plataforma::Janela* j = shell->janela(r);
    ASSERT_TRUE(j) << r;
    EXPECT_FALSE(j->visivel().value_or(true)) << r;
  }
  Window dono = 0;
  XGetTransientForHint(d, static_cast<Window>(shell->janela("barra")->xid()), &dono);
  EXPECT_EQ(dono, static_cast<Window>(shell->janela("desenho")->xid()));
}

}  // namespace
