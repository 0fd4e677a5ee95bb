// Input hooks over XInput2 raw events: they reach every client whatever the
// grabs and carry no position, so the position is asked right after.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/idioma.h"
#include "plataforma/tempo.h"
#include "plataforma/ganchos.h"

namespace nodi::plataforma {

namespace {

// A failed request on these private connections must not end the process.
int ignorar_erro_x(Display*, XErrorEvent*) {
  return 0;
}

}  // namespace

// What one hook owns: its X connection, its stop signal and one callback. Only one of mouse and
// teclado is set, and executar decodes events according to which it is.
struct LacoGancho::Interno {
  Display* d = nullptr;
  int opcode = 0;
  int sinal = -1;  // eventfd that ends the loop
  std::function<void(const EventoMouseBruto&)> mouse;
  std::function<void(const EventoTeclaBruto&)> teclado;

  // The checks let a half-built object be destroyed when conectar_xi fails partway.
  ~Interno() {
    if (d) XCloseDisplay(d);
    if (sinal >= 0) ::close(sinal);
  }
};

namespace {

Resultado<std::unique_ptr<LacoGancho::Interno>> conectar_xi(bool teclado) {
  auto i = std::make_unique<LacoGancho::Interno>();
  i->d = XOpenDisplay(nullptr);
  if (!i->d) return falha("XOpenDisplay");
  XSetErrorHandler(ignorar_erro_x);
  int evento = 0, erro = 0;
  if (!XQueryExtension(i->d, "XInputExtension", &i->opcode, &evento, &erro)) return falha("XInputExtension");
  int maior = 2, menor = 1;
  // From version 2.1 on, raw events arrive even while another client holds a grab. The sum turns
  // 2.1 into 201, so 2.0 (200) is refused.
  if (XIQueryVersion(i->d, &maior, &menor) != Success || (maior * 100 + menor) < 201)
    return falha("XInput 2.1");
  unsigned char mascara[XIMaskLen(XI_LASTEVENT)] = {};
  if (teclado) {
    XISetMask(mascara, XI_RawKeyPress);
    XISetMask(mascara, XI_RawKeyRelease);
  } else {
    XISetMask(mascara, XI_RawMotion);
    XISetMask(mascara, XI_RawButtonPress);
    XISetMask(mascara, XI_RawButtonRelease);
  }
  // Master devices only: selecting the physical devices as well would report one action more than
  // once. Raw events can be selected only on a root window.
  XIEventMask m{XIAllMasterDevices, sizeof mascara, mascara};
  if (XISelectEvents(i->d, DefaultRootWindow(i->d), &m, 1) != Success) return falha("XISelectEvents");
  // Waits until the server has processed the selection, so input from here on is queued even
  // before executar starts.
  XSync(i->d, False);
  i->sinal = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (i->sinal < 0) return falha(erro_os(errno));
  return i;
}

}  // namespace

LacoGancho::LacoGancho(std::unique_ptr<Interno> i) : i_(std::move(i)) {}
LacoGancho::LacoGancho(LacoGancho&&) noexcept = default;
LacoGancho& LacoGancho::operator=(LacoGancho&&) noexcept = default;
LacoGancho::~LacoGancho() = default;

Resultado<LacoGancho> LacoGancho::instalar_mouse(std::function<void(const EventoMouseBruto&)> proc) {
  auto i = conectar_xi(false);
  if (!i) return std::unexpected(i.error());
  (*i)->mouse = std::move(proc);
  return LacoGancho(std::move(*i));
}

Resultado<LacoGancho> LacoGancho::instalar_teclado(std::function<void(const EventoTeclaBruto&)> proc) {
  auto i = conectar_xi(true);
  if (!i) return std::unexpected(i.error());
  (*i)->teclado = std::move(proc);
  return LacoGancho(std::move(*i));
}

std::function<void()> LacoGancho::sair() const {
  // The duplicate shares the eventfd's counter, so the returned function can still write after the
  // hook has closed its own descriptor.
  int fd = ::dup(i_->sinal);
  auto dono = std::make_shared<int>(fd);
  return [dono] {
    // An eventfd takes 8-byte values. Nothing reads the counter back, so a request made before
    // executar starts still ends it at the first poll.
    std::uint64_t um = 1;
    if (*dono >= 0) (void)!::write(*dono, &um, sizeof um);
  };
}

void LacoGancho::executar() {
  auto& i = *i_;
  Window raiz = DefaultRootWindow(i.d);
  for (;;) {
    // Empties Xlib's own queue before sleeping: events already read from the socket would not wake
    // the poll below. XPending also sends any buffered requests.
    while (XPending(i.d)) {
      XEvent ev;
      XNextEvent(i.d, &ev);
      auto& c = ev.xcookie;
      // XGetEventData comes last because data it hands over must be released with XFreeEventData;
      // events that fail an earlier test have none to release.
      if (c.type != GenericEvent || c.extension != i.opcode || !XGetEventData(i.d, &c)) continue;
      // Taken before the pointer query, whose round trip to the server would otherwise delay the
      // timestamp.
      auto instante = plataforma::agora_monotonico_100ns();
      auto* raw = static_cast<XIRawEvent*>(c.data);
      if (i.mouse) {
        EventoMouseBruto e;
        e.instante_100ns = instante;
        e.botao = raw->detail;
        // The mouse mask selects three event types, so what is neither motion nor press is a
        // release.
        e.tipo = c.evtype == XI_RawMotion        ? EventoMouseBruto::Tipo::Movimento
                 : c.evtype == XI_RawButtonPress ? EventoMouseBruto::Tipo::Pressao
                                                 : EventoMouseBruto::Tipo::Soltura;
        Window r, filho;
        int rx = 0, ry = 0, wx, wy;
        unsigned int mascara;
        // This is the position when the server answers, which may be slightly past the event
        // during a fast move.
        XQueryPointer(i.d, raiz, &r, &filho, &rx, &ry, &wx, &wy, &mascara);
        e.x = rx;
        e.y = ry;
        i.mouse(e);
      } else if (i.teclado) {
        EventoTeclaBruto e;
        e.instante_100ns = instante;
        e.pressao = c.evtype == XI_RawKeyPress;
        e.codigo = static_cast<std::uint32_t>(raw->detail);
        // Group 0, level 0 ignores Shift and the active layout group: the A key gives XK_a with or
        // without Shift.
        e.simbolo =
            static_cast<std::uint32_t>(XkbKeycodeToKeysym(i.d, static_cast<KeyCode>(raw->detail), 0, 0));
        i.teclado(e);
      }
      XFreeEventData(i.d, &c);
    }
    pollfd fds[2] = {{ConnectionNumber(i.d), POLLIN, 0}, {i.sinal, POLLIN, 0}};
    // After a signal interrupts the wait, revents is still zero, so both tests below pass and the
    // loop goes round again.
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
    if (fds[1].revents) break;
    if (fds[0].revents & (POLLERR | POLLHUP)) break;
  }
  // An empty mask for the same devices and window cancels the selection made in conectar_xi.
  unsigned char nada[XIMaskLen(XI_LASTEVENT)] = {};
  XIEventMask m{XIAllMasterDevices, sizeof nada, nada};
  XISelectEvents(i.d, raiz, &m, 1);
  XSync(i.d, False);
}

struct LeitorCursor::Interno {
  Display* d = nullptr;
  ~Interno() {
    if (d) XCloseDisplay(d);
  }
};

LeitorCursor::LeitorCursor(std::unique_ptr<Interno> i) : i_(std::move(i)) {}
LeitorCursor::LeitorCursor(LeitorCursor&&) noexcept = default;
LeitorCursor& LeitorCursor::operator=(LeitorCursor&&) noexcept = default;
LeitorCursor::~LeitorCursor() = default;

Resultado<LeitorCursor> LeitorCursor::abrir() {
  auto i = std::make_unique<Interno>();
  i->d = XOpenDisplay(nullptr);
  if (!i->d) return falha("XOpenDisplay");
  XSetErrorHandler(ignorar_erro_x);
  int evento = 0, erro = 0;
  if (!XFixesQueryExtension(i->d, &evento, &erro)) return falha("XFixes");
  return LeitorCursor(std::move(i));
}

std::optional<std::pair<std::int32_t, std::int32_t>> LeitorCursor::posicao() {
  Window r, filho;
  int rx = 0, ry = 0, wx, wy;
  unsigned int mascara;
  // XQueryPointer returns false when the pointer is on another X screen, where these coordinates
  // would not apply.
  if (!XQueryPointer(i_->d, DefaultRootWindow(i_->d), &r, &filho, &rx, &ry, &wx, &wy, &mascara))
    return std::nullopt;
  return std::pair{rx, ry};
}

std::optional<ImagemCursor> LeitorCursor::imagem() {
  XFixesCursorImage* x = XFixesGetCursorImage(i_->d);
  if (!x) return std::nullopt;
  ImagemCursor c;
  c.serial = x->cursor_serial;
  c.largura = x->width;
  c.altura = x->height;
  c.hotspot_x = x->xhot;
  c.hotspot_y = x->yhot;
  c.rgba = rgba_de_argb_premultiplicado(x->pixels, std::size_t(x->width) * x->height);
  // Presumed hidden until one alpha byte, the fourth of each pixel, is not zero; an image without
  // pixels stays hidden.
  c.oculto = true;
  for (std::size_t p = 3; p < c.rgba.size(); p += 4)
    if (c.rgba[p]) {
      c.oculto = false;
      break;
    }
  // The pixels lie in the same allocation as the structure, so this comes after the conversion and
  // frees both.
  XFree(x);
  return c;
}

std::optional<std::uint64_t> LeitorCursor::serial_atual() {
  auto i = imagem();
  if (!i) return std::nullopt;
  return i->serial;
}

std::vector<std::uint8_t> rgba_de_argb_premultiplicado(const unsigned long* pixels, std::size_t n) {
  std::vector<std::uint8_t> r(n * 4);
  for (std::size_t k = 0; k < n; ++k) {
    // XFixes puts each 32-bit pixel in an unsigned long, which may be 64 bits wide; the cast keeps
    // the low half.
    auto v = static_cast<std::uint32_t>(pixels[k]);
    unsigned a = v >> 24, cr = (v >> 16) & 0xFF, cg = (v >> 8) & 0xFF, cb = v & 0xFF;
    auto solta = [a](unsigned c) -> std::uint8_t {
      // Divides the alpha back out, with a / 2 added to round to nearest: for a = 128 and c = 64,
      // (16320 + 64) / 128 = 128. Alpha 0 would divide by zero and gives 0. A colour above its
      // alpha would pass 255, hence the limit.
      return a == 0 ? 0 : std::min(255u, (c * 255 + a / 2) / a);
    };
    r[k * 4] = solta(cr);
    r[k * 4 + 1] = solta(cg);
    r[k * 4 + 2] = solta(cb);
    r[k * 4 + 3] = static_cast<std::uint8_t>(a);
  }
  return r;
}

// Left and right keys share a bit, and Meta counts as Alt. The values are separate bits, so held
// keys can be combined with OR.
std::uint32_t bit_modificador(std::uint32_t s) {
  switch (s) {
    case XK_Control_L:
    case XK_Control_R: return 1;
    case XK_Shift_L:
    case XK_Shift_R: return 2;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R: return 4;
    case XK_Super_L:
    case XK_Super_R: return 8;
    default: return 0;
  }
}

std::string nome_tecla(std::uint32_t s) {
  // The unshifted symbol of a letter key is lowercase, but the label is a capital: XK_c is 2 past
  // XK_a, giving 'C'.
  if (s >= XK_a && s <= XK_z) return std::string(1, static_cast<char>(s - XK_a + 'A'));
  // These symbols have the same values as their ASCII characters, so the cast is enough.
  if ((s >= XK_A && s <= XK_Z) || (s >= XK_0 && s <= XK_9)) return std::string(1, static_cast<char>(s));
  // The function key symbols are consecutive, so XK_F5 - XK_F1 + 1 gives 5.
  if (s >= XK_F1 && s <= XK_F24) return fmt::format("F{}", s - XK_F1 + 1);
  switch (s) {
    case XK_BackSpace: return "Backspace";
    case XK_Tab: return "Tab";
    case XK_Return: return "Enter";
    case XK_Escape: return "Esc";
    case XK_space: return std::string(msg("Espaço", "Space", "Espacio"));
    case XK_Prior: return "PgUp";
    case XK_Next: return "PgDn";
    case XK_End: return "End";
    case XK_Home: return "Home";
    case XK_Left: return "←";
    case XK_Up: return "↑";
    case XK_Right: return "→";
    case XK_Down: return "↓";
    case XK_Insert: return "Ins";
    case XK_Delete: return "Del";
  }
  // Symbol 0 means the key has none. XKeysymToString returns null for an unknown symbol, and
  // otherwise a string owned by Xlib that must not be freed.
  const char* nome = s ? XKeysymToString(s) : nullptr;
  return nome ? nome : "";
}

}  // namespace nodi::plataforma
