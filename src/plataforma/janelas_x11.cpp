#include "plataforma/janelas.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "plataforma/gtk_interno.h"
#include "plataforma/principal.h"

namespace nodi::plataforma {

namespace {

// ------------------------------------------------- the connection of our own

// Other threads (the overlay follower, the start stamp) ask about windows of
// other programs; GTK's connection is the main thread's alone.
std::mutex TRAVA_CONEXAO;
Display* CONEXAO = nullptr;
bool CONEXAO_TENTADA = false;

// A window that vanishes between two requests must not end the process:
// errors on our connection are counted, the others go on to whoever
// handled them before.
int ERROS_CONEXAO = 0;
XErrorHandler ANTERIOR = nullptr;
int ao_erro(Display* d, XErrorEvent* e) {
  if (d == CONEXAO) {
    ++ERROS_CONEXAO;
    return 0;
  }
  return ANTERIOR ? ANTERIOR(d, e) : 0;
}

// The connection, locked, with errors trapped for as long as it is held.
class Conexao {
public:
  Conexao() : l_(TRAVA_CONEXAO) {
    if (!CONEXAO_TENTADA) {
      CONEXAO_TENTADA = true;
      CONEXAO = XOpenDisplay(nullptr);
    }
    if (CONEXAO) {
      ERROS_CONEXAO = 0;
      ANTERIOR = XSetErrorHandler(ao_erro);
    }
  }
  ~Conexao() {
    if (CONEXAO) {
      XSync(CONEXAO, False);
      XSetErrorHandler(ANTERIOR);
    }
  }
  Display* d() const { return CONEXAO; }
  // Whether a request failed since the last call (waits for the server).
  bool falhou() {
    XSync(CONEXAO, False);
    bool f = ERROS_CONEXAO != 0;
    ERROS_CONEXAO = 0;
    return f;
  }

private:
  std::unique_lock<std::mutex> l_;
};

// A property of 32-bit items; empty when absent.
std::vector<long> propriedade(Display* d, Window w, const char* nome, Atom tipo) {
  Atom a = XInternAtom(d, nome, True);
  std::vector<long> r;
  if (a == None) return r;
  Atom real;
  int formato;
  unsigned long n, resto;
  unsigned char* dados = nullptr;
  if (XGetWindowProperty(d, w, a, 0, 64, False, tipo, &real, &formato, &n, &resto, &dados) == Success &&
      dados && formato == 32) {
    auto* v = reinterpret_cast<long*>(dados);
    r.assign(v, v + n);
  }
  if (dados) XFree(dados);
  return r;
}

bool iconica(Display* d, Window w) {
  Atom wm_state = XInternAtom(d, "WM_STATE", True);
  auto estado = wm_state == None ? std::vector<long>{} : propriedade(d, w, "WM_STATE", wm_state);
  if (!estado.empty() && estado[0] == IconicState) return true;
  Atom oculta = XInternAtom(d, "_NET_WM_STATE_HIDDEN", True);
  for (long a : propriedade(d, w, "_NET_WM_STATE", XA_ATOM))
    if (oculta != None && static_cast<Atom>(a) == oculta) return true;
  return false;
}

double escala_global() {
  if (const char* s = std::getenv("GDK_SCALE"); s && *s) {
    int v = std::atoi(s);
    if (v > 0) return v;
  }
  return 1.0;
}

// ------------------------------------------------------- our own windows

GtkWidget* widget(Janela& j) {
  GtkWindow* w = janela_gtk(&j);
  return w ? GTK_WIDGET(w) : nullptr;
}

int escala_int(GtkWidget* w) {
  return std::max(1, gtk_widget_get_scale_factor(w));
}

cairo_rectangle_int_t logico(const Retangulo& r, int s) {
  return {r.x / s, r.y / s, static_cast<int>(r.largura) / s, static_cast<int>(r.altura) / s};
}

}  // namespace

void preparar_auxiliar(Janela& janela, PapelAuxiliar papel) {
  GtkWidget* w = widget(janela);
  if (!w) return;
  GtkWindow* g = GTK_WINDOW(w);
  gtk_window_set_decorated(g, FALSE);
  gtk_window_set_keep_above(g, TRUE);
  gtk_window_set_skip_taskbar_hint(g, TRUE);
  gtk_window_set_skip_pager_hint(g, TRUE);
  gtk_window_set_accept_focus(g, FALSE);
  gtk_window_set_focus_on_map(g, FALSE);
  if (!gtk_widget_get_mapped(w))
    gtk_window_set_type_hint(
        g, papel == PapelAuxiliar::barra ? GDK_WINDOW_TYPE_HINT_UTILITY : GDK_WINDOW_TYPE_HINT_NOTIFICATION);
}

void ignorar_mouse(Janela& janela, bool ignora) {
  GtkWidget* w = widget(janela);
  if (!w) return;
  // On the widget, so GTK applies it again whenever the window is realised.
  passar_cliques(janela, ignora);
  // A window manager's frame takes no input shape from its client and would
  // catch the clicks itself: a click-through window is kept out of its
  // hands (and raised by us); one that takes input (and the focus) is
  // managed again. The change counts at the next map.
  GdkWindow* g = gtk_widget_get_window(w);
  if (!g || gdk_window_get_window_type(g) != GDK_WINDOW_TOPLEVEL) return;
  const bool mapeada = gtk_widget_get_mapped(w);
  if (mapeada) gtk_widget_hide(w);
  gdk_window_set_override_redirect(g, ignora);
  if (mapeada) {
    gtk_widget_show(w);
    gdk_window_raise(g);
  }
}

namespace {
struct LiberarRegiao {
  void operator()(cairo_region_t* r) const { cairo_region_destroy(r); }
};
using Regiao = std::unique_ptr<cairo_region_t, LiberarRegiao>;

// One of a window's shapes: where it takes the pointer, or where it is drawn.
using CombinarForma = void (*)(GtkWidget*, cairo_region_t*);

// Sets that shape to `regiao` (GTK keeps a copy); none gives back the whole window.
void moldar(GtkWidget* w, CombinarForma combinar, Regiao regiao) {
  combinar(w, regiao.get());
}

// GTK sets a realised window's shape at its next layout, which on a busy
// main loop comes after the window has moved over the monitor: the X shape
// is set now as well (in device pixels; `regiao` in logical ones, scale
// `s`), so the capture never sees a frame's ring as a whole box.
void moldar_ja(GtkWidget* w, const cairo_region_t* regiao, int s) {
  GdkWindow* g = gtk_widget_get_window(w);
  if (!g || !GDK_IS_X11_WINDOW(g)) return;
  Display* d = GDK_WINDOW_XDISPLAY(g);
  if (!regiao) {
    XShapeCombineMask(d, GDK_WINDOW_XID(g), ShapeBounding, 0, 0, None, ShapeSet);
  } else {
    std::vector<XRectangle> xs;
    for (int i = 0; i < cairo_region_num_rectangles(regiao); ++i) {
      cairo_rectangle_int_t c;
      cairo_region_get_rectangle(regiao, i, &c);
      xs.push_back({static_cast<short>(c.x * s), static_cast<short>(c.y * s),
                    static_cast<unsigned short>(c.width * s), static_cast<unsigned short>(c.height * s)});
    }
    XShapeCombineRectangles(d, GDK_WINDOW_XID(g), ShapeBounding, 0, 0, xs.data(), static_cast<int>(xs.size()),
                            ShapeSet, Unsorted);
  }
  XFlush(d);
}
}  // namespace

void passar_cliques(Janela& janela, bool ignora) {
  GtkWidget* w = widget(janela);
  if (!w) return;
  moldar(w, gtk_widget_input_shape_combine_region, ignora ? Regiao(cairo_region_create()) : nullptr);
}

void sem_gerenciador(Janela& janela) {
  GtkWidget* w = widget(janela);
  if (!w) return;
  gtk_widget_realize(w);
  GdkWindow* g = gtk_widget_get_window(w);
  if (!g || gdk_window_get_window_type(g) != GDK_WINDOW_TOPLEVEL) return;
  gdk_window_set_override_redirect(g, TRUE);
  // Every pointer position reaches the page (a quick stroke keeps its
  // corners), not only the last one of each frame.
  gdk_window_set_event_compression(g, FALSE);
}

void definir_opacidade(Janela& janela, double opacidade) {
  if (GtkWidget* w = widget(janela)) gtk_widget_set_opacity(w, opacidade);
}

namespace {
// Who had the keyboard before a layer took it (0: nobody we know).
Window FOCO_ANTERIOR = 0;

struct X {
  GdkDisplay* gd;
  Display* d;
  Window w;
};
std::optional<X> x_de(Janela& janela) {
  GtkWidget* w = widget(janela);
  GdkWindow* g = w ? gtk_widget_get_window(w) : nullptr;
  if (!g || !GDK_IS_X11_WINDOW(g)) return std::nullopt;
  GdkDisplay* gd = gdk_window_get_display(g);
  return X{gd, GDK_DISPLAY_XDISPLAY(gd), GDK_WINDOW_XID(g)};
}

Window foco_atual(const X& x) {
  Window atual = 0;
  int volta = 0;
  XGetInputFocus(x.d, &atual, &volta);
  return atual;
}
}  // namespace

void focar_camada(Janela& janela) {
  auto x = x_de(janela);
  if (!x) return;
  gtk_window_set_accept_focus(janela_gtk(&janela), TRUE);
  gdk_x11_display_error_trap_push(x->gd);
  const Window atual = foco_atual(*x);
  if (atual != x->w && atual != None && atual != PointerRoot) FOCO_ANTERIOR = atual;
  // No window manager hands the focus to an override-redirect window.
  XSetInputFocus(x->d, x->w, RevertToPointerRoot, CurrentTime);
  gdk_x11_display_error_trap_pop_ignored(x->gd);
}

void soltar_foco(Janela& janela) {
  auto x = x_de(janela);
  if (!x) return;
  gtk_window_set_accept_focus(janela_gtk(&janela), FALSE);
  gdk_x11_display_error_trap_push(x->gd);
  const Window atual = foco_atual(*x);
  if (atual == x->w) {
    XWindowAttributes a;
    const bool existe =
        FOCO_ANTERIOR && XGetWindowAttributes(x->d, FOCO_ANTERIOR, &a) && a.map_state == IsViewable;
    XSetInputFocus(x->d, existe ? FOCO_ANTERIOR : PointerRoot, RevertToPointerRoot, CurrentTime);
  }
  FOCO_ANTERIOR = 0;
  gdk_x11_display_error_trap_pop_ignored(x->gd);
}

void empilhar_abaixo(Janela& janela, Janela& acima) {
  auto x = x_de(janela);
  auto a = x_de(acima);
  if (!x || !a) return;
  gdk_x11_display_error_trap_push(x->gd);
  // The child of the root holding `acima`: its frame when a manager has it.
  Window topo = a->w;
  for (;;) {
    Window raiz = 0, pai = 0, *filhos = nullptr;
    unsigned n = 0;
    if (!XQueryTree(x->d, topo, &raiz, &pai, &filhos, &n)) break;
    if (filhos) XFree(filhos);
    if (pai == raiz || pai == 0) break;
    topo = pai;
  }
  XWindowChanges m{};
  m.sibling = topo;
  m.stack_mode = Below;
  XConfigureWindow(x->d, x->w, CWSibling | CWStackMode, &m);
  gdk_x11_display_error_trap_pop_ignored(x->gd);
}

void definir_geometria(Janela& janela, const Retangulo& r) {
  GtkWidget* w = widget(janela);
  if (!w) return;
  const int s = escala_int(w);
  const int largura = std::max(1, static_cast<int>(r.largura) / s),
            altura = std::max(1, static_cast<int>(r.altura) / s);
  // GTK's own idea of the window first, so it sends nothing different later.
  gtk_window_resize(GTK_WINDOW(w), largura, altura);
  gtk_window_move(GTK_WINDOW(w), r.x / s, r.y / s);
  if (GdkWindow* g = gtk_widget_get_window(w); g && gtk_widget_get_mapped(w))
    gdk_window_move_resize(g, r.x / s, r.y / s, largura, altura);
}

void recortar(Janela& janela, const std::optional<Anel>& anel) {
  GtkWidget* w = widget(janela);
  if (!w) return;
  if (!anel) {
    moldar_ja(w, nullptr, 1);
    moldar(w, gtk_widget_shape_combine_region, nullptr);
    return;
  }
  const int s = escala_int(w);
  const cairo_rectangle_int_t externo = logico(anel->externo, s), interno = logico(anel->interno, s);
  Regiao r(cairo_region_create_rectangle(&externo));
  cairo_region_subtract_rectangle(r.get(), &interno);
  moldar_ja(w, r.get(), s);
  moldar(w, gtk_widget_shape_combine_region, std::move(r));
  if (GdkWindow* g = gtk_widget_get_window(w)) gdk_window_invalidate_rect(g, nullptr, TRUE);
}

void definir_dono(Janela& filha, Janela* dono) {
  GtkWidget* f = widget(filha);
  if (!f) return;
  gtk_window_set_transient_for(GTK_WINDOW(f), dono ? janela_gtk(dono) : nullptr);
}

void mostrar_sem_ativar(Janela& janela) {
  GtkWidget* w = widget(janela);
  if (!w) return;
  gtk_window_set_focus_on_map(GTK_WINDOW(w), FALSE);
  gtk_widget_show(w);
  // Without a window manager the stacking is the order of the raises.
  if (GdkWindow* g = gtk_widget_get_window(w)) gdk_window_raise(g);
}

void focar_auxiliar(Janela& janela) {
  GtkWidget* w = widget(janela);
  if (!w) return;
  gtk_window_set_accept_focus(GTK_WINDOW(w), TRUE);
  gtk_window_present(GTK_WINDOW(w));
  if (GdkWindow* g = gtk_widget_get_window(w)) gdk_window_focus(g, GDK_CURRENT_TIME);
}

std::optional<Retangulo> geometria_externa(Janela& janela) {
  GtkWidget* w = widget(janela);
  GdkWindow* g = w ? gtk_widget_get_window(w) : nullptr;
  if (!g || !GDK_IS_X11_WINDOW(g)) return std::nullopt;
  GdkDisplay* gd = gdk_window_get_display(g);
  Display* d = GDK_DISPLAY_XDISPLAY(gd);
  const Window xid = GDK_WINDOW_XID(g);
  gdk_x11_display_error_trap_push(gd);
  Window raiz, filho;
  int x = 0, y = 0;
  unsigned largura = 0, altura = 0, borda, prof;
  const bool ok = XGetGeometry(d, xid, &raiz, &x, &y, &largura, &altura, &borda, &prof) &&
                  XTranslateCoordinates(d, xid, raiz, 0, 0, &x, &y, &filho);
  auto extensoes = propriedade(d, xid, "_NET_FRAME_EXTENTS", XA_CARDINAL);
  if (gdk_x11_display_error_trap_pop(gd) || !ok) return std::nullopt;
  Retangulo r{x, y, largura, altura};
  if (extensoes.size() == 4) {
    r.x -= static_cast<int>(extensoes[0]);
    r.y -= static_cast<int>(extensoes[2]);
    r.largura += static_cast<unsigned>(extensoes[0] + extensoes[1]);
    r.altura += static_cast<unsigned>(extensoes[2] + extensoes[3]);
  }
  return r;
}

double escala_janela(Janela& janela) {
  GtkWidget* w = widget(janela);
  return w ? escala_int(w) : 1.0;
}

// ---------------------------------------------------------- the desktop

double escala_monitor(std::int32_t x, std::int32_t y) {
  if (na_thread_principal())
    if (GdkDisplay* gd = gdk_display_get_default())
      if (GdkMonitor* gm = gdk_display_get_monitor_at_point(gd, x, y)) {
        const int s = gdk_monitor_get_scale_factor(gm);
        return s > 0 ? s : 1.0;
      }
  return escala_global();
}

std::optional<Posicao> posicao_ponteiro() {
  Conexao c;
  if (!c.d()) return std::nullopt;
  Window raiz, filho;
  int x, y, wx, wy;
  unsigned mascara;
  if (!XQueryPointer(c.d(), DefaultRootWindow(c.d()), &raiz, &filho, &x, &y, &wx, &wy, &mascara))
    return std::nullopt;
  return Posicao{x, y};
}

std::optional<Retangulo> limites_janela(std::uint64_t xid) {
  Conexao c;
  if (!c.d() || !xid) return std::nullopt;
  Display* d = c.d();
  const Window w = static_cast<Window>(xid);
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a) || c.falhou()) return std::nullopt;
  if (a.map_state != IsViewable || iconica(d, w)) return std::nullopt;
  Window filho;
  int x = 0, y = 0;
  if (!XTranslateCoordinates(d, w, a.root, 0, 0, &x, &y, &filho) || c.falhou()) return std::nullopt;
  long esq = 0, dir = 0, topo = 0, base = 0;
  if (auto e = propriedade(d, w, "_NET_FRAME_EXTENTS", XA_CARDINAL); e.size() == 4) {
    esq = e[0], dir = e[1], topo = e[2], base = e[3];
  } else if (auto g = propriedade(d, w, "_GTK_FRAME_EXTENTS", XA_CARDINAL); g.size() == 4) {
    // A client-side shadow lies inside the window and is not captured.
    esq = -g[0], dir = -g[1], topo = -g[2], base = -g[3];
  }
  const long largura = a.width + esq + dir, altura = a.height + topo + base;
  if (largura <= 0 || altura <= 0) return std::nullopt;
  return Retangulo{static_cast<int>(x - esq), static_cast<int>(y - topo), static_cast<unsigned>(largura),
                   static_cast<unsigned>(altura)};
}

bool janela_minimizada(std::uint64_t xid) {
  Conexao c;
  if (!c.d() || !xid) return false;
  XWindowAttributes a;
  if (!XGetWindowAttributes(c.d(), static_cast<Window>(xid), &a) || c.falhou()) return false;
  return iconica(c.d(), static_cast<Window>(xid));
}

void trazer_para_frente(std::uint64_t xid) {
  Conexao c;
  if (!c.d() || !xid) return;
  Display* d = c.d();
  const Window w = static_cast<Window>(xid);
  const Window raiz = DefaultRootWindow(d);
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a) || c.falhou()) return;
  const bool minimizada = iconica(d, w);
  if (!minimizada && a.map_state != IsViewable) return;
  // Mapping an iconic window is the request to restore it.
  if (minimizada) XMapRaised(d, w);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = 2;  // from a pager-like source: window managers honour it
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, raiz, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XRaiseWindow(d, w);
}

namespace {
std::mutex TRAVA_EXCLUIDAS;
std::vector<std::uint64_t> EXCLUIDAS;
}  // namespace

void excluir_da_captura(Janela& janela, bool excluir) {
  const std::uint64_t xid = janela.xid();
  if (!xid) return;
  std::lock_guard l(TRAVA_EXCLUIDAS);
  std::erase(EXCLUIDAS, xid);
  if (excluir) EXCLUIDAS.push_back(xid);
}

std::vector<std::uint64_t> janelas_excluidas() {
  std::lock_guard l(TRAVA_EXCLUIDAS);
  return EXCLUIDAS;
}

}  // namespace nodi::plataforma
