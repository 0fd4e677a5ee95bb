// Monitors over RandR, windows over EWMH (else XQueryTree), frame bounds and
// images through XComposite, on connections of our own.
#include "plataforma/area_trabalho.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xrandr.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "plataforma/x11_interno.h"

namespace nodi::plataforma {

namespace x11 {

namespace {

// Guards both maps below and the codes their traps point to, since ao_erro runs on whichever
// thread is talking to X.
std::mutex trava_erros;
// Never destroyed: a connection held by a static closes during exit, after
// maps made later than it would already be gone.
std::map<Display*, int*>& armadilhas() {
  static auto* m = new std::map<Display*, int*>;
  return *m;
}
// Connections made by abrir_conexao(). Errors on these are swallowed; errors on others are passed
// on.
std::map<Display*, bool>& nossas() {
  static auto* m = new std::map<Display*, bool>;
  return *m;
}
// The handler that was in place before ours; it still gets the errors of connections not in
// nossas().
XErrorHandler anterior = nullptr;

// Xlib has one error handler per process, so this one sorts by connection. On ours, the first code
// goes to the active trap, if there is one, and later codes do not replace it: BadWindow (3)
// followed by BadDrawable (9) leaves 3.
int ao_erro(Display* d, XErrorEvent* e) {
  {
    std::lock_guard l(trava_erros);
    if (nossas().count(d)) {
      auto it = armadilhas().find(d);
      if (it != armadilhas().end() && it->second && *it->second == 0) *it->second = e->error_code;
      // A window that vanished between two calls is routine: never fatal.
      return 0;
    }
  }
  // The inner block has already released trava_erros, so the other handler never runs under it.
  return anterior ? anterior(d, e) : 0;
}

// Repeated for each connection and each trap, as other code may have set its own handler since.
// The test keeps ao_erro from becoming its own `anterior`, which would recurse without end.
// Callers hold trava_erros.
void assegurar_manipulador() {
  XErrorHandler h = XSetErrorHandler(ao_erro);
  if (h != ao_erro) anterior = h;
}

}  // namespace

void FecharDisplay::operator()(Display* d) const {
  if (!d) return;
  // Closed before the entries go: closing can still deliver errors, and the connection must count
  // as ours until then. It also stays outside the lock, which ao_erro takes.
  XCloseDisplay(d);
  std::lock_guard l(trava_erros);
  nossas().erase(d);
  armadilhas().erase(d);
}

Conexao abrir_conexao() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return nullptr;
  std::lock_guard l(trava_erros);
  nossas()[d] = true;
  assegurar_manipulador();
  return Conexao(d);
}

// One trap per connection is active. A nested one takes over the map entry and removes it when it
// ends, so an outer trap's ok() has to be asked before an inner trap is made.
Armadilha::Armadilha(Display* d) : d_(d) {
  // Errors arrive late: this flushes out those of earlier requests so they are not blamed on the
  // trap. It must precede the lock, because XSync can run ao_erro on this thread and the mutex is
  // not recursive.
  XSync(d_, False);
  std::lock_guard l(trava_erros);
  assegurar_manipulador();
  armadilhas()[d_] = &codigo_;
}
Armadilha::~Armadilha() {
  // Requests still under way must report while codigo_ exists; after the erase the handler holds
  // no pointer to it.
  XSync(d_, False);
  std::lock_guard l(trava_erros);
  armadilhas().erase(d_);
}
// Waits until the server has dealt with everything sent so far. Without the sync, a request that
// has no reply could fail after this had answered true.
bool Armadilha::ok() {
  XSync(d_, False);
  std::lock_guard l(trava_erros);
  return codigo_ == 0;
}

// Sets no trap of its own; area::monitores() puts one around the call.
std::vector<area::MonitorBruto> monitores(Display* d) {
  std::vector<area::MonitorBruto> r;
  int n = 0;
  const Window raiz = DefaultRootWindow(d);
  XRRMonitorInfo* m = XRRGetMonitors(d, raiz, True, &n);
  XRRScreenResources* recursos = XRRGetScreenResourcesCurrent(d, raiz);
  for (int i = 0; m && i < n; ++i) {
    area::MonitorBruto b;
    b.id = std::int64_t(m[i].name);
    b.principal = m[i].primary;
    b.r = {m[i].x, m[i].y, m[i].x + m[i].width, m[i].y + m[i].height};
    // The refresh rate of the first output's current mode, when it is known.
    for (int o = 0; recursos && o < m[i].noutput && !b.hz; ++o) {
      XRROutputInfo* saida = XRRGetOutputInfo(d, recursos, m[i].outputs[o]);
      if (saida && saida->crtc) {
        XRRCrtcInfo* crtc = XRRGetCrtcInfo(d, recursos, saida->crtc);
        for (int k = 0; crtc && k < recursos->nmode; ++k) {
          const XRRModeInfo& modo = recursos->modes[k];
          // Pixel clock over the pixels of a full frame, blanking included, rounded to the
          // nearest: 148,500,000 / (2200 × 1125) gives 60. The zero tests avoid a division by
          // zero.
          if (modo.id == crtc->mode && modo.dotClock && modo.hTotal && modo.vTotal)
            b.hz = std::uint32_t(double(modo.dotClock) / (double(modo.hTotal) * modo.vTotal) + 0.5);
        }
        if (crtc) XRRFreeCrtcInfo(crtc);
      }
      if (saida) XRRFreeOutputInfo(saida);
    }
    r.push_back(b);
  }
  if (recursos) XRRFreeScreenResources(recursos);
  if (m) XRRFreeMonitors(m);
  return r;
}

}  // namespace x11

namespace area {

namespace {

using x11::Armadilha;

// One connection for the listing calls, opened on first use and never closed:
// a thumbnail still being taken on a pool thread at exit must not find it gone
// (the process's end closes it).
std::mutex trava_conexao;
// Call with trava_conexao held, so that two threads never mix their traps on it. A failed first
// opening is kept as null and is not tried again.
Display* conexao() {
  static Display* d = x11::abrir_conexao().release();
  return d;
}

Atom atomo(Display* d, const char* nome) { return XInternAtom(d, nome, False); }

// A property as a list of 32-bit items (longs in Xlib), or empty.
std::vector<unsigned long> propriedade(Display* d, Window w, Atom nome, Atom tipo) {
  Atom real = None;
  int formato = 0;
  unsigned long n = 0, resto = 0;
  unsigned char* dados = nullptr;
  std::vector<unsigned long> r;
  // A property of another type comes back with zero items, so it reads as empty, just like a
  // missing one.
  if (XGetWindowProperty(d, w, nome, 0, 4096, False, tipo, &real, &formato, &n, &resto, &dados) == Success && dados &&
      formato == 32)
    r.assign(reinterpret_cast<unsigned long*>(dados), reinterpret_cast<unsigned long*>(dados) + n);
  if (dados) XFree(dados);
  return r;
}

std::optional<std::string> texto(Display* d, Window w, Atom nome, Atom tipo) {
  Atom real = None;
  int formato = 0;
  unsigned long n = 0, resto = 0;
  unsigned char* dados = nullptr;
  std::optional<std::string> r;
  // The length argument counts 32-bit units, so 65536 allows 262,144 bytes.
  if (XGetWindowProperty(d, w, nome, 0, 65536, False, tipo, &real, &formato, &n, &resto, &dados) == Success && dados &&
      formato == 8)
    r = std::string(reinterpret_cast<char*>(dados), n);
  if (dados) XFree(dados);
  return r;
}

// The UTF-8 name wins; the older WM_NAME, in the encoding its client declared, is converted. A
// window with neither has an empty title.
std::string titulo(Display* d, Window w) {
  if (auto t = texto(d, w, atomo(d, "_NET_WM_NAME"), atomo(d, "UTF8_STRING"))) return *t;
  XTextProperty p{};
  std::string r;
  if (XGetWMName(d, w, &p) && p.value) {
    char** lista = nullptr;
    int n = 0;
    // Positive results count characters that could not be converted and still come with a list;
    // only negative ones are failures.
    if (Xutf8TextPropertyToTextList(d, &p, &lista, &n) >= Success && lista && n > 0) r = lista[0];
    if (lista) XFreeStringList(lista);
    XFree(p.value);
  }
  return r;
}

bool tem_wm_state(Display* d, Window w) {
  return !propriedade(d, w, atomo(d, "WM_STATE"), atomo(d, "WM_STATE")).empty();
}

// The client inside a frame window of the manager: the child with WM_STATE.
Window cliente(Display* d, Window w, int fundo = 2) {
  // Searches depth first, at most two levels below the starting window. None means no window there
  // has WM_STATE, and janelas() then leaves that child of the root out.
  if (tem_wm_state(d, w)) return w;
  if (fundo == 0) return None;
  Window raiz, pai, *filhos = nullptr;
  unsigned n = 0;
  Window r = None;
  if (XQueryTree(d, w, &raiz, &pai, &filhos, &n)) {
    for (unsigned i = 0; i < n && r == None; ++i) r = cliente(d, filhos[i], fundo - 1);
  }
  if (filhos) XFree(filhos);
  return r;
}

// The child of the root that holds `w` (the manager's frame, or w itself).
Window topo(Display* d, Window w) {
  // Climbs one parent at a time. For root > frame > client, the client's parent is the frame and
  // the frame's parent is the root, so the frame is returned. The 32 steps bound the climb if the
  // tree changes meanwhile.
  const Window raiz_tela = DefaultRootWindow(d);
  for (int i = 0; i < 32; ++i) {
    Window raiz, pai, *filhos = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &raiz, &pai, &filhos, &n)) return None;
    if (filhos) XFree(filhos);
    if (pai == raiz_tela || pai == None) return w;
    w = pai;
  }
  return w;
}

std::optional<Retangulo> limites(Display* d, Window w) {
  XWindowAttributes a{};
  if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return std::nullopt;
  int x = 0, y = 0;
  Window filho;
  // The x and y in the attributes are relative to the parent, perhaps the manager's frame;
  // translating the origin gives root coordinates.
  if (!XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &filho)) return std::nullopt;
  Retangulo r{x, y, x + a.width, y + a.height};
  // The manager's decorations count as the frame; a client's own shadow does not.
  auto extensao = propriedade(d, w, atomo(d, "_NET_FRAME_EXTENTS"), XA_CARDINAL);
  // Order: left, right, top, bottom. An 800×600 client at (100,130) starts as {100,130,900,730};
  // extents 2, 2, 30, 2 widen it to {98,100,902,732}.
  if (extensao.size() == 4) {
    r.left -= std::int32_t(extensao[0]);
    r.right += std::int32_t(extensao[1]);
    r.top -= std::int32_t(extensao[2]);
    r.bottom += std::int32_t(extensao[3]);
  }
  auto gtk = propriedade(d, w, atomo(d, "_GTK_FRAME_EXTENTS"), XA_CARDINAL);
  // Same order, opposite sign, because the shadow margin lies inside the window: margins 26, 26,
  // 23, 29 cut {0,0,852,652} to {26,23,826,623}.
  if (gtk.size() == 4) {
    r.left += std::int32_t(gtk[0]);
    r.right -= std::int32_t(gtk[1]);
    r.top += std::int32_t(gtk[2]);
    r.bottom -= std::int32_t(gtk[3]);
  }
  return r;
}

}  // namespace

std::vector<MonitorBruto> monitores() {
  std::lock_guard l(trava_conexao);
  Display* d = conexao();
  if (!d) return {};
  Armadilha a(d);
  auto r = x11::monitores(d);
  // One X error anywhere in the listing discards the whole result instead of returning part of it.
  return a.ok() ? r : std::vector<MonitorBruto>{};
}

// Unlike in monitores(), the trap's code is not asked: a window that closes during the walk costs
// its own entry or some of its fields, not the list.
std::vector<JanelaBruta> janelas() {
  std::lock_guard l(trava_conexao);
  Display* d = conexao();
  if (!d) return {};
  Armadilha armadilha(d);
  const Window raiz = DefaultRootWindow(d);
  std::vector<Window> lista;
  // This list runs bottom to top, as XQueryTree's does, so the one reverse below serves both
  // sources.
  for (unsigned long w : propriedade(d, raiz, atomo(d, "_NET_CLIENT_LIST_STACKING"), XA_WINDOW)) lista.push_back(w);
  if (lista.empty()) {
    // No manager: the root's children (bottom first), through their clients.
    Window r, p, *filhos = nullptr;
    unsigned n = 0;
    if (XQueryTree(d, raiz, &r, &p, &filhos, &n))
      for (unsigned i = 0; i < n; ++i)
        if (Window c = cliente(d, filhos[i]); c != None) lista.push_back(c);
    if (filhos) XFree(filhos);
  }
  std::reverse(lista.begin(), lista.end());  // topmost first

  const auto atual = propriedade(d, raiz, atomo(d, "_NET_CURRENT_DESKTOP"), XA_CARDINAL);
  const Atom tipo = atomo(d, "_NET_WM_WINDOW_TYPE"), estado = atomo(d, "_NET_WM_STATE");
  const Atom normal = atomo(d, "_NET_WM_WINDOW_TYPE_NORMAL"), dialogo = atomo(d, "_NET_WM_WINDOW_TYPE_DIALOG");
  const Atom oculto = atomo(d, "_NET_WM_STATE_HIDDEN"), sem_barra = atomo(d, "_NET_WM_STATE_SKIP_TASKBAR");
  std::vector<JanelaBruta> r;
  for (Window w : lista) {
    JanelaBruta j;
    j.id = std::int64_t(w);
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, w, &a)) continue;  // gone meanwhile
    j.visivel = a.map_state == IsViewable;
    auto wm_state = propriedade(d, w, atomo(d, "WM_STATE"), atomo(d, "WM_STATE"));
    const auto estados = propriedade(d, w, estado, XA_ATOM);
    j.iconica = (!wm_state.empty() && wm_state[0] == IconicState) ||
                std::find(estados.begin(), estados.end(), oculto) != estados.end();
    const auto tipos = propriedade(d, w, tipo, XA_ATOM);
    // Only the first type counts, as clients list them by preference. A window without a type
    // passes as an ordinary one.
    j.ferramenta = (!tipos.empty() && tipos[0] != normal && tipos[0] != dialogo) ||
                   std::find(estados.begin(), estados.end(), sem_barra) != estados.end();
    Window dono = None;
    j.tem_dono = XGetTransientForHint(d, w, &dono) && dono != None;
    const auto mesa = propriedade(d, w, atomo(d, "_NET_WM_DESKTOP"), XA_CARDINAL);
    j.oculta = !mesa.empty() && !atual.empty() && mesa[0] != 0xFFFFFFFFul && mesa[0] != atual[0];
    const auto pid = propriedade(d, w, atomo(d, "_NET_WM_PID"), XA_CARDINAL);
    if (!pid.empty()) j.pid = std::int32_t(pid[0]);
    j.titulo = titulo(d, w);
    r.push_back(std::move(j));
  }
  return r;
}

std::optional<Retangulo> limites_quadro(std::int64_t janela) {
  std::lock_guard l(trava_conexao);
  Display* d = conexao();
  if (!d) return std::nullopt;
  Armadilha a(d);
  auto r = limites(d, Window(janela));
  return a.ok() ? r : std::nullopt;
}

// Measures the top window from topo(), so decorations and a client's shadow are inside, unlike in
// limites_quadro(). capturar_janela() draws that same window, which is why its region is counted
// from this rectangle's corner.
Resultado<Retangulo> retangulo_janela(std::int64_t janela) {
  std::lock_guard l(trava_conexao);
  Display* d = conexao();
  if (!d) return falha("no X display");
  Armadilha a(d);
  const Window t = topo(d, Window(janela));
  XWindowAttributes at{};
  int x = 0, y = 0;
  Window filho;
  // ok() comes last so that it covers the calls before it. The message falls back to BadWindow
  // when no code was recorded.
  if (t == None || !XGetWindowAttributes(d, t, &at) ||
      !XTranslateCoordinates(d, t, DefaultRootWindow(d), 0, 0, &x, &y, &filho) || !a.ok())
    return falha(Erro(fmt::format("BadWindow (X error {})", a.codigo() ? a.codigo() : BadWindow)).contexto("GetWindowRect"));
  return Retangulo{x, y, x + at.width, y + at.height};
}

std::optional<std::string> imagem_processo(std::int32_t pid) {
  char b[4096];
  // readlink writes no terminator, so the length is taken from n. It fails for a process that has
  // ended or that this user may not inspect.
  const ssize_t n = readlink(fmt::format("/proc/{}/exe", pid).c_str(), b, sizeof b - 1);
  if (n <= 0) return std::nullopt;
  return std::string(b, std::size_t(n));
}

namespace {

// XGetImage of a drawable into BGRA rows (24/32-bit TrueColor, as X servers
// here give it: B,G,R,X in memory).
Resultado<ImagemBgra> ler_drawable(Display* d, Drawable dr, Retangulo r, std::string_view contexto) {
  // `r` is in the drawable's own coordinates, right and bottom exclusive: {10,20,110,70} reads
  // 100×50 pixels. An area reaching outside the drawable is refused by the server, not cut.
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return falha(Erro(fmt::format("empty area {}×{}", w, h)).contexto(std::string(contexto)));
  Armadilha a(d);
  XImage* img = XGetImage(d, dr, r.left, r.top, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
  if (!a.ok() || !img) {
    if (img) XDestroyImage(img);
    return falha(Erro(fmt::format("XGetImage: X error {}", a.codigo())).contexto(std::string(contexto)));
  }
  ImagemBgra out;
  out.largura = unsigned(w);
  out.altura = unsigned(h);
  out.pixels.resize(std::size_t(w) * std::size_t(h) * 4);
  if (img->bits_per_pixel == 32) {
    // Copied row by row because X may pad its rows to bytes_per_line, while the output has exactly
    // w * 4 bytes in each.
    for (int y = 0; y < h; ++y) std::memcpy(&out.pixels[std::size_t(y) * w * 4], img->data + y * img->bytes_per_line, std::size_t(w) * 4);
  } else {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // XGetPixel undoes the packing and byte order. Blue is lowest: 0x336699 is stored as 99,
        // 66, 33, then ff.
        const unsigned long p = XGetPixel(img, x, y);
        std::uint8_t* o = &out.pixels[(std::size_t(y) * w + x) * 4];
        o[0] = std::uint8_t(p & 0xff);
        o[1] = std::uint8_t((p >> 8) & 0xff);
        o[2] = std::uint8_t((p >> 16) & 0xff);
        o[3] = 0xff;
      }
  }
  XDestroyImage(img);
  return out;
}

}  // namespace

Resultado<ImagemBgra> capturar_tela(Retangulo r) {
  std::lock_guard l(trava_conexao);
  Display* d = conexao();
  if (!d) return falha("no X display");
  return ler_drawable(d, DefaultRootWindow(d), r, "XGetImage");
}

Resultado<ImagemBgra> capturar_janela(std::int64_t janela, Retangulo regiao) {
  std::lock_guard l(trava_conexao);
  Display* d = conexao();
  if (!d) return falha("no X display");
  const Window t = topo(d, Window(janela));
  int ev = 0, er = 0;
  if (t == None || !XCompositeQueryExtension(d, &ev, &er)) return falha("PrintWindow");
  Armadilha a(d);
  // Off-screen storage of our own so that covered parts are drawn too.
  XCompositeRedirectWindow(d, t, CompositeRedirectAutomatic);
  // Names the storage made by the redirect, so it has to follow it. The pixmap belongs to the top
  // window, and `regiao` is measured from that window's corner.
  const Pixmap p = XCompositeNameWindowPixmap(d, t);
  // Neither request has a reply, so only this sync tells whether `p` exists. It is asked before
  // ler_drawable() sets its own trap.
  if (!a.ok()) return falha("PrintWindow");
  auto img = ler_drawable(d, p, regiao, "PrintWindow");
  // Reached whether or not the read succeeded; `img` holds its own copy of the pixels by now.
  XFreePixmap(d, p);
  XCompositeUnredirectWindow(d, t, CompositeRedirectAutomatic);
  return img;
}

}  // namespace area

}  // namespace nodi::plataforma
