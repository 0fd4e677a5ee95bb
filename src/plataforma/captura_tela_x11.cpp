// Screen capture over X11: XDamage tells when the screen changed, MIT-SHM
// (else XGetImage) reads it, and XComposite gives the windows' own pixels
// where a window kept out of capture must be painted over.
#include "plataforma/captura_tela.h"
#include "plataforma/tempo.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "plataforma/dano.h"
#include "plataforma/janelas.h"
#include "plataforma/prioridade.h"
#include "plataforma/x11_interno.h"

namespace nodi::plataforma::tela {

namespace {

using gpu::Retangulo;
using x11::Armadilha;

Retangulo intersecao(Retangulo a, Retangulo b) {
  Retangulo r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
  if (r.right <= r.left || r.bottom <= r.top) return {};
  return r;
}
bool vazio(Retangulo r) {
  return r.right <= r.left || r.bottom <= r.top;
}

bool contem_janela(Display* d, Window w, const std::vector<std::uint64_t>& alvo, int fundo) {
  if (std::find(alvo.begin(), alvo.end(), std::uint64_t(w)) != alvo.end()) return true;
  if (fundo == 0) return false;
  Window raiz, pai, *filhos = nullptr;
  unsigned n = 0;
  bool r = false;
  if (XQueryTree(d, w, &raiz, &pai, &filhos, &n))
    for (unsigned i = 0; i < n && !r; ++i) r = contem_janela(d, filhos[i], alvo, fundo - 1);
  if (filhos) XFree(filhos);
  return r;
}

// Wallpaper setters (and compositors that draw the desktop themselves) keep
// the background as a pixmap in one of these root properties.
constexpr std::array<const char*, 2> PROPRIEDADES_FUNDO{"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"};

// Where the excluded windows lie and which windows show under them: kept
// until a top-level or excluded window is mapped, moved, restacked,
// reparented or reshaped, or the wallpaper changes (the reader watches for
// that), so a frame costs no tree walk.
struct Composicao {
  struct Item {
    Window w;
    Retangulo r;
    int profundidade;
  };
  bool valida = false;
  std::vector<std::uint64_t> excluidas;
  Retangulo monitor;
  std::vector<Item> visiveis;
  // Only what the excluded windows really cover: a shaped window (the frame
  // around a recorded region is a ring) leaves the rest of its box alone.
  std::vector<Retangulo> buracos;
  Pixmap papel_parede = None;
  Retangulo papel_parede_r;  // its size, at the desktop's origin (tiled)
  // A point of the monitor no window covers: the background shows there.
  std::optional<std::pair<std::int32_t, std::int32_t>> ponto_fundo;
};

// What the window covers on screen, in desktop coordinates: its bounding
// shape (its box, border included, when it has none).
std::vector<Retangulo> forma_visivel(Display* d, Window w, const XWindowAttributes& a) {
  int n = 0, ordem = 0;
  XRectangle* rs = XShapeGetRectangles(d, w, ShapeBounding, &n, &ordem);
  std::vector<Retangulo> r;
  if (!rs && n == 0)
    return {{a.x, a.y, a.x + a.width + 2 * a.border_width, a.y + a.height + 2 * a.border_width}};
  for (int i = 0; i < n; ++i) {
    // Relative to the window's inside corner; the border lies outside it.
    const std::int32_t x = a.x + a.border_width + rs[i].x, y = a.y + a.border_width + rs[i].y;
    r.push_back({x, y, x + rs[i].width, y + rs[i].height});
  }
  XFree(rs);
  return r;
}

bool coberto(std::int32_t x, std::int32_t y, const std::vector<Retangulo>& rs) {
  return std::any_of(rs.begin(), rs.end(), [&](const Retangulo& r) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
  });
}

// The top-left-most uncovered point lies at the monitor's edge or just right
// of / below some window: only those corners need trying.
std::optional<std::pair<std::int32_t, std::int32_t>> ponto_descoberto(
    Retangulo monitor, const std::vector<Retangulo>& cobertos) {
  std::vector<std::int32_t> xs{monitor.left}, ys{monitor.top};
  for (const auto& r : cobertos) {
    if (r.right < monitor.right) xs.push_back(r.right);
    if (r.bottom < monitor.bottom) ys.push_back(r.bottom);
  }
  for (const std::int32_t y : ys)
    for (const std::int32_t x : xs)
      if (x >= monitor.left && y >= monitor.top && !coberto(x, y, cobertos)) return std::pair{x, y};
  return std::nullopt;
}

void ler_papel_parede(Display* d, Composicao& c) {
  const Window raiz = DefaultRootWindow(d);
  for (const char* nome : PROPRIEDADES_FUNDO) {
    Atom tipo = None;
    int formato = 0;
    unsigned long n = 0, resto = 0;
    unsigned char* v = nullptr;
    const bool ok = XGetWindowProperty(d, raiz, XInternAtom(d, nome, False), 0, 1, False, XA_PIXMAP, &tipo,
                                       &formato, &n, &resto, &v) == Success &&
                    tipo == XA_PIXMAP && formato == 32 && n == 1;
    const Pixmap px = ok ? Pixmap(*reinterpret_cast<unsigned long*>(v)) : None;
    if (v) XFree(v);
    Window r;
    int x, y;
    unsigned largura = 0, altura = 0, borda, prof;
    // A stale id (its owner gone) fails here: then there is none.
    if (px && XGetGeometry(d, px, &r, &x, &y, &largura, &altura, &borda, &prof) &&
        prof == unsigned(DefaultDepth(d, DefaultScreen(d))) && largura && altura) {
      c.papel_parede = px;
      c.papel_parede_r = {0, 0, std::int32_t(largura), std::int32_t(altura)};
      return;
    }
  }
}

void medir_composicao(Display* d, Composicao& c, std::vector<std::uint64_t> excluidas, Retangulo monitor) {
  c = Composicao{true, std::move(excluidas), monitor, {}, {}, None, {}, std::nullopt};
  // A window manager maps a client inside its frame: that shows on the
  // client, not on the root.
  for (const std::uint64_t x : c.excluidas) XSelectInput(d, Window(x), StructureNotifyMask);
  const Window raiz = DefaultRootWindow(d);
  Window r, p, *filhos = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, raiz, &r, &p, &filhos, &n)) return;
  std::vector<Retangulo> cobertos, opacos;
  for (unsigned i = 0; i < n; ++i) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, filhos[i], &a) || a.map_state != IsViewable || a.c_class == InputOnly)
      continue;
    const Retangulo rw{a.x, a.y, a.x + a.width + 2 * a.border_width, a.y + a.height + 2 * a.border_width};
    if (contem_janela(d, filhos[i], c.excluidas, 3)) {
      XShapeSelectInput(d, filhos[i], ShapeNotifyMask);
      for (const auto& f : forma_visivel(d, filhos[i], a)) {
        if (auto b = intersecao(f, monitor); !vazio(b)) c.buracos.push_back(b);
        cobertos.push_back(f);
        opacos.push_back(f);
      }
    } else {
      c.visiveis.push_back({filhos[i], rw, a.depth});
      cobertos.push_back(rw);
      if (a.depth != 32) opacos.push_back(rw);
    }
  }
  if (filhos) XFree(filhos);
  if (c.buracos.empty()) return;
  ler_papel_parede(d, c);
  if (c.papel_parede) return;
  c.ponto_fundo = ponto_descoberto(monitor, cobertos);
  // A see-through window over the whole monitor (the drawing layer) leaves
  // no bare point; where it has not been drawn on, the background shows
  // through it.
  if (!c.ponto_fundo) c.ponto_fundo = ponto_descoberto(monitor, opacos);
}

// Copies `c` (desktop coordinates) of `fonte`, whose top-left lies at
// (ox, oy), into the monitor image; a premultiplied 32-bit window goes over
// what is there.
void colar(Display* d, Drawable fonte, std::int32_t ox, std::int32_t oy, bool alfa, Retangulo c,
           std::uint8_t* dados, std::size_t passo, Retangulo monitor) {
  XImage* img = XGetImage(d, fonte, c.left - ox, c.top - oy, unsigned(c.right - c.left),
                          unsigned(c.bottom - c.top), AllPlanes, ZPixmap);
  if (img && img->bits_per_pixel == 32) {
    for (int y = 0; y < c.bottom - c.top; ++y) {
      const auto* s = reinterpret_cast<const std::uint8_t*>(img->data + y * img->bytes_per_line);
      std::uint8_t* o =
          dados + std::size_t(c.top - monitor.top + y) * passo + std::size_t(c.left - monitor.left) * 4;
      if (alfa) {
        for (int x = 0; x < c.right - c.left; ++x, s += 4, o += 4) {
          const unsigned a = s[3];
          for (int k = 0; k < 3; ++k) o[k] = std::uint8_t(s[k] + (o[k] * (255 - a) + 127) / 255);
        }
      } else {
        std::memcpy(o, s, std::size_t(c.right - c.left) * 4);
      }
    }
  }
  if (img) XDestroyImage(img);
}

// The desktop's background over the hole `b`: the wallpaper pixmap, tiled
// from the desktop's origin; else the colour the screen shows where no
// window is; else black.
void pintar_fundo(Display* d, const Composicao& c, std::uint32_t cor, Retangulo b, std::uint8_t* dados,
                  std::size_t passo, Retangulo monitor) {
  if (c.papel_parede) {
    const std::int32_t lp = c.papel_parede_r.right, ap = c.papel_parede_r.bottom;
    for (std::int32_t ty = b.top - ((b.top % ap) + ap) % ap; ty < b.bottom; ty += ap)
      for (std::int32_t tx = b.left - ((b.left % lp) + lp) % lp; tx < b.right; tx += lp)
        if (auto p = intersecao(b, {tx, ty, tx + lp, ty + ap}); !vazio(p))
          colar(d, c.papel_parede, tx, ty, false, p, dados, passo, monitor);
    return;
  }
  for (int y = b.top; y < b.bottom; ++y) {
    auto* o = reinterpret_cast<std::uint32_t*>(dados + std::size_t(y - monitor.top) * passo) +
              (b.left - monitor.left);
    std::fill(o, o + (b.right - b.left), cor);
  }
}

// Repaints the parts of the monitor image under excluded windows from the
// background and the other windows' composite pixmaps, bottom to top.
// Only the holes' parts inside `lidos` (desktop coordinates) are repainted:
// the rest of the image kept its composed pixels.
void compor_sem_excluidas(Display* d, bool& redirecionado, Composicao& composicao,
                          std::vector<std::uint64_t> excluidas, std::span<const Retangulo> lidos,
                          std::uint8_t* dados, std::size_t passo, Retangulo monitor) {
  if (excluidas.empty()) return;
  Armadilha armadilha(d);
  if (!composicao.valida || composicao.excluidas != excluidas || composicao.monitor != monitor)
    medir_composicao(d, composicao, std::move(excluidas), monitor);
  std::vector<Retangulo> buracos;
  for (const Retangulo& b : composicao.buracos)
    for (const Retangulo& l : lidos)
      if (auto c = intersecao(b, l); !vazio(c)) buracos.push_back(c);
  const auto& visiveis = composicao.visiveis;
  const Window raiz = DefaultRootWindow(d);
  if (buracos.empty()) return;
  int ev = 0, er = 0;
  if (!redirecionado && XCompositeQueryExtension(d, &ev, &er)) {
    XCompositeRedirectSubwindows(d, raiz, CompositeRedirectAutomatic);
    redirecionado = true;
  }
  // Read before any hole is painted (the point lies in none of them).
  std::uint32_t cor = 0xff000000u;
  if (const auto& p = composicao.ponto_fundo)
    std::memcpy(
        &cor, dados + std::size_t(p->second - monitor.top) * passo + std::size_t(p->first - monitor.left) * 4,
        4);
  for (const Retangulo& b : buracos) {
    pintar_fundo(d, composicao, cor, b, dados, passo, monitor);
    for (const auto& it : visiveis) {
      const Retangulo c = intersecao(b, it.r);
      if (vazio(c)) continue;
      const Pixmap px = XCompositeNameWindowPixmap(d, it.w);
      if (!armadilha.ok()) continue;
      colar(d, px, it.r.left, it.r.top, it.profundidade == 32, c, dados, passo, monitor);
      XFreePixmap(d, px);
    }
  }
  if (!armadilha.ok()) composicao.valida = false;  // a window went meanwhile: measure again next time
}

// One monitor of one connection: damage, screen changes and the image.
class Leitor {
public:
  static Resultado<std::unique_ptr<Leitor>> criar(std::int64_t monitor, bool exigir_shm) {
    auto l = std::unique_ptr<Leitor>(new Leitor());
    l->monitor_ = monitor;
    l->d_ = x11::abrir_conexao();
    if (!l->d_) return falha("cannot open the X display");
    Display* d = l->d_.get();
    int ev = 0, er = 0;
    if (!XDamageQueryExtension(d, &l->base_dano_, &er)) return falha("the X server has no DAMAGE extension");
    l->shm_ = XShmQueryExtension(d);
    if (exigir_shm && !l->shm_) return falha("the X server has no MIT-SHM extension");
    XRRQueryExtension(d, &l->base_randr_, &ev);
    if (!XShapeQueryExtension(d, &l->base_forma_, &er)) l->base_forma_ = -1;
    for (std::size_t i = 0; i < PROPRIEDADES_FUNDO.size(); ++i)
      l->atomos_fundo_[i] = XInternAtom(d, PROPRIEDADES_FUNDO[i], False);
    const Window raiz = DefaultRootWindow(d);
    XRRSelectInput(d, raiz, RRScreenChangeNotifyMask);
    XSelectInput(d, raiz, SubstructureNotifyMask | PropertyChangeMask);
    l->dano_ = XDamageCreate(d, raiz, XDamageReportNonEmpty);
    if (!XFixesQueryExtension(d, &ev, &er)) return falha("the X server has no XFIXES extension");
    l->partes_ = XFixesCreateRegion(d, nullptr, 0);
    if (auto r = l->ler_monitor(); !r) return std::unexpected(r.error());
    l->pendente_ = true;  // the current image is the first frame
    return l;
  }

  ~Leitor() {
    soltar_imagem();
    if (d_ && partes_) XFixesDestroyRegion(d_.get(), partes_);
    if (d_ && dano_) XDamageDestroy(d_.get(), dano_);
  }

  Retangulo retangulo() const { return r_; }
  Tamanho tamanho() const { return {r_.right - r_.left, r_.bottom - r_.top}; }
  bool pendente() const { return pendente_; }
  void consumir() { pendente_ = false; }

  enum class Evento { Nada, Dano, TelaMudou };
  // Waits up to `espera_ms` for events and reads them all.
  Evento esperar(int espera_ms) {
    Display* d = d_.get();
    if (!XPending(d)) {
      pollfd p{ConnectionNumber(d), POLLIN, 0};
      poll(&p, 1, std::max(0, espera_ms));
    }
    Evento r = Evento::Nada;
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == base_dano_ + XDamageNotify) {
        // The region stays with the server until the next read takes it:
        // no further notice comes meanwhile.
        pendente_ = true;
        if (r == Evento::Nada) r = Evento::Dano;
      } else if (e.type == base_randr_ + RRScreenChangeNotify) {
        XRRUpdateConfiguration(&e);
        r = Evento::TelaMudou;
        pendente_ = true;
        tudo_ = true;
        composicao_.valida = false;
      } else if (e.type == MapNotify || e.type == UnmapNotify || e.type == ConfigureNotify ||
                 e.type == ReparentNotify || e.type == CirculateNotify || e.type == DestroyNotify ||
                 e.type == CreateNotify || (base_forma_ >= 0 && e.type == base_forma_ + ShapeNotify)) {
        composicao_.valida = false;
      } else if (e.type == PropertyNotify && std::find(atomos_fundo_.begin(), atomos_fundo_.end(),
                                                       e.xproperty.atom) != atomos_fundo_.end()) {
        composicao_.valida = false;
      }
    }
    return r;
  }

  // The monitor's place may have moved or its size changed.
  Resultado<void> ler_monitor() {
    Armadilha a(d_.get());
    for (const auto& m : x11::monitores(d_.get()))
      if (m.id == monitor_) {
        if (m.r != r_) {
          r_ = m.r;
          soltar_imagem();
          tudo_ = true;
        }
        return {};
      }
    return falha(fmt::format("monitor {} not found", monitor_));
  }

  struct Imagem {
    const std::uint8_t* dados;
    std::size_t passo;
    Dano dano;  // what changed since the previous read, relative to the monitor
  };

  // Reads what changed on the monitor into its BGRA image (kept whole
  // between reads); the pointer stays valid until the next call.
  Resultado<Imagem> ler() {
    Display* d = d_.get();
    const Tamanho t = tamanho();
    Armadilha a(d);
    const Window raiz = DefaultRootWindow(d);
    // Taken before the image is read: whatever is drawn from here on shows
    // as new damage, and is read again next time.
    XDamageSubtract(d, dano_, None, partes_);
    int n = 0;
    XRectangle* rs = XFixesFetchRegion(d, partes_, &n);
    std::vector<Retangulo> lidos;
    for (int i = 0; i < n; ++i)
      if (auto c = intersecao({rs[i].x, rs[i].y, rs[i].x + rs[i].width, rs[i].y + rs[i].height}, r_);
          !vazio(c))
        lidos.push_back({c.left - r_.left, c.top - r_.top, c.right - r_.left, c.bottom - r_.top});
    if (rs) XFree(rs);
    if (lidos.size() > MAX_RETANGULOS_DANO) lidos = {caixa_envolvente(lidos)};
    // Windows kept out of capture came, went or moved: their holes and
    // what was painted in the old ones are read again.
    auto excluidas = janelas_excluidas();
    if (excluidas != excluidas_lidas_ || (!excluidas.empty() && !composicao_.valida)) tudo_ = true;
    excluidas_lidas_ = excluidas;
    const Retangulo inteiro{0, 0, t.largura, t.altura};
    // Past a quarter of the screen one whole read is cheaper than the
    // pieces, which come over the connection.
    if (!img_ || tudo_ || area_dano(lidos) * 4 > std::int64_t(t.largura) * t.altura) {
      if (auto r = ler_tudo(); !r) return std::unexpected(r.error());
      tudo_ = false;
      lidos = {inteiro};
    } else {
      for (const Retangulo& c : lidos) {
        XImage* p = XGetImage(d, raiz, r_.left + c.left, r_.top + c.top, unsigned(c.right - c.left),
                              unsigned(c.bottom - c.top), AllPlanes, ZPixmap);
        if (!p || !a.ok() || p->bits_per_pixel != 32) {
          if (p) XDestroyImage(p);
          tudo_ = true;
          return falha(fmt::format("XGetImage: X error {}", a.codigo()));
        }
        for (int y = 0; y < c.bottom - c.top; ++y)
          std::memcpy(img_->data + std::size_t(c.top + y) * img_->bytes_per_line + std::size_t(c.left) * 4,
                      p->data + std::size_t(y) * p->bytes_per_line, std::size_t(c.right - c.left) * 4);
        XDestroyImage(p);
      }
    }
    auto* dados = reinterpret_cast<std::uint8_t*>(img_->data);
    std::vector<Retangulo> no_desktop;
    for (const Retangulo& c : lidos)
      no_desktop.push_back({c.left + r_.left, c.top + r_.top, c.right + r_.left, c.bottom + r_.top});
    compor_sem_excluidas(d, redirecionado_, composicao_, std::move(excluidas), no_desktop, dados,
                         std::size_t(img_->bytes_per_line), r_);
    Dano dano;
    if (!(lidos.size() == 1 && lidos.front() == inteiro)) dano = std::move(lidos);
    return Imagem{dados, std::size_t(img_->bytes_per_line), std::move(dano)};
  }

private:
  Leitor() = default;

  Resultado<void> ler_tudo() {
    Display* d = d_.get();
    const Tamanho t = tamanho();
    Armadilha a(d);
    const Window raiz = DefaultRootWindow(d);
    if (shm_) {
      if (!img_) {
        img_ = XShmCreateImage(d, DefaultVisual(d, DefaultScreen(d)),
                               unsigned(DefaultDepth(d, DefaultScreen(d))), ZPixmap, nullptr, &info_,
                               unsigned(t.largura), unsigned(t.altura));
        if (!img_) return falha("XShmCreateImage");
        info_.shmid = shmget(IPC_PRIVATE, std::size_t(img_->bytes_per_line) * img_->height, IPC_CREAT | 0600);
        info_.shmaddr = img_->data = static_cast<char*>(shmat(info_.shmid, nullptr, 0));
        info_.readOnly = False;
        const bool anexado = info_.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(d, &info_) && a.ok();
        shmctl(info_.shmid, IPC_RMID, nullptr);
        if (!anexado) {
          soltar_imagem();
          return falha(fmt::format("XShmAttach: X error {}", a.codigo()));
        }
        anexado_ = true;
      }
      if (!XShmGetImage(d, raiz, img_, r_.left, r_.top, AllPlanes) || !a.ok())
        return falha(fmt::format("XShmGetImage: X error {}", a.codigo()));
    } else {
      soltar_imagem();
      img_ = XGetImage(d, raiz, r_.left, r_.top, unsigned(t.largura), unsigned(t.altura), AllPlanes, ZPixmap);
      if (!img_ || !a.ok()) {
        soltar_imagem();
        return falha(fmt::format("XGetImage: X error {}", a.codigo()));
      }
    }
    if (img_->bits_per_pixel != 32) {
      const int bpp = img_->bits_per_pixel;
      soltar_imagem();
      return falha(fmt::format("{} bits per pixel", bpp));
    }
    return {};
  }

  void soltar_imagem() {
    if (!img_) return;
    if (shm_ && anexado_) {
      XShmDetach(d_.get(), &info_);
      XSync(d_.get(), False);
    }
    if (shm_) {
      if (info_.shmaddr && info_.shmaddr != reinterpret_cast<char*>(-1)) shmdt(info_.shmaddr);
      img_->data = nullptr;
      info_ = {};
    }
    XDestroyImage(img_);
    img_ = nullptr;
    anexado_ = false;
  }

  x11::Conexao d_;
  std::int64_t monitor_ = 0;
  int base_dano_ = 0, base_randr_ = 0, base_forma_ = -1;
  std::array<Atom, PROPRIEDADES_FUNDO.size()> atomos_fundo_{};
  bool shm_ = false, anexado_ = false, redirecionado_ = false, pendente_ = false, tudo_ = true;
  Damage dano_ = 0;
  XserverRegion partes_ = 0;
  std::vector<std::uint64_t> excluidas_lidas_;
  Retangulo r_;
  Composicao composicao_;
  XImage* img_ = nullptr;
  XShmSegmentInfo info_{};
};

}  // namespace

bool tem_memoria_partilhada() {
  auto d = x11::abrir_conexao();
  return d && XShmQueryExtension(d.get());
}

// ---- PoolQuadros

struct PoolQuadros::Estado {
  std::shared_ptr<gpu::ConjuntoGpu> gpu;
  std::unique_ptr<Leitor> leitor;
  std::mutex trava;
  std::vector<std::shared_ptr<gpu::Textura>> buffers;
  Tamanho tamanho_buffers;
  std::deque<QuadroTela> quadros;
  std::function<void(PoolQuadros&)> ao_chegar;
  std::atomic<std::int64_t> intervalo{0};
  std::atomic<bool> parar{false};
  std::thread worker;

  // Per buffer, what changed on screen since it was last written.
  std::vector<Dano> devido;
  std::size_t maximo_buffers = 0;

  // One buffer serves a still screen, whose frame is let go long before
  // the next change; the rest of `n` are made only when all are held (a
  // handler that keeps frames while the next ones are read), as each one
  // is a whole screen's worth of memory.
  Resultado<void> fazer_buffers(Tamanho t, int n) {
    std::vector<std::shared_ptr<gpu::Textura>> novos;
    for (int i = 0; i < std::min(n, 1); ++i) {
      auto b = gpu->criar_textura({std::uint32_t(t.largura), std::uint32_t(t.altura)});
      if (!b) return std::unexpected(b.error());
      novos.push_back(std::move(*b));
    }
    std::lock_guard l(trava);
    buffers = std::move(novos);
    devido.assign(buffers.size(), std::nullopt);
    desde_quadro.reset();
    tamanho_buffers = t;
    maximo_buffers = std::size_t(std::max(n, 0));
    return {};
  }

  // One more buffer when every one is held and the pool may grow.
  bool mais_um_buffer() {
    Tamanho t;
    {
      std::lock_guard l(trava);
      if (buffers.size() >= maximo_buffers) return false;
      t = tamanho_buffers;
    }
    auto b = gpu->criar_textura({std::uint32_t(t.largura), std::uint32_t(t.altura)});
    if (!b) return false;
    std::lock_guard l(trava);
    if (!(t == tamanho_buffers) || buffers.size() >= maximo_buffers) return false;
    buffers.push_back(std::move(*b));
    devido.push_back(std::nullopt);
    return true;
  }

  // What changed on screen since the last frame went out.
  Dano desde_quadro;

  void marcar(const Dano& novo) {
    std::lock_guard l(trava);
    for (auto& d : devido) juntar_dano(d, novo);
    juntar_dano(desde_quadro, novo);
  }

  // A buffer no frame holds, and what it lacks.
  std::pair<std::shared_ptr<gpu::Textura>, Dano> livre() {
    std::lock_guard l(trava);
    for (std::size_t i = 0; i < buffers.size(); ++i)
      if (buffers[i].use_count() == 1)
        return {buffers[i], std::exchange(devido[i], std::vector<Retangulo>{})};
    return {nullptr, std::nullopt};
  }

  // Written only in part: what it still lacks goes back on its list.
  void devolver(const std::shared_ptr<gpu::Textura>& b, const Dano& faltando) {
    std::lock_guard l(trava);
    for (std::size_t i = 0; i < buffers.size(); ++i)
      if (buffers[i] == b) juntar_dano(devido[i], faltando);
  }

  bool buffers_ocupados() {
    std::lock_guard l(trava);
    return std::none_of(buffers.begin(), buffers.end(), [](const auto& b) { return b.use_count() == 1; });
  }

  void laco(PoolQuadros& pool) {
    // A grab waits for the server at every frame: on a machine busy with
    // other work the frame's time is what the scheduler gives this thread.
    elevar_thread_atual(Prioridade::TempoReal);
    std::int64_t proximo = 0;  // the earliest start of the next grab
    while (!parar.load()) {
      const std::int64_t agora_ = plataforma::agora_monotonico_100ns(), falta = proximo - agora_;
      if (leitor->pendente() && falta <= 0) {
        if (buffers_ocupados() && !mais_um_buffer()) {
          // Every buffer is still out with the handler: try again shortly.
          leitor->esperar(2);
          continue;
        }
        // Paced on a grid of the interval, so neither the grab's own time nor
        // a late change pushes the frames after it back (a scene drawn at the
        // frame rate then keeps every frame); never two grabs within 0.9 of
        // an interval (players take the rate from the shortest gap), and
        // never more grabs than the frame rate over any stretch.
        const std::int64_t ultimo = plataforma::agora_monotonico_100ns(), i = intervalo.load();
        proximo = proximo == 0 ? ultimo + i : std::max(proximo + i, ultimo + i * 9 / 10);
        auto imagem = leitor->ler();
        leitor->consumir();
        if (!imagem) {
          // Taken from the server but not read: every buffer lacks it.
          marcar(std::nullopt);
          continue;  // the next damage tries again
        }
        if (imagem->dano && imagem->dano->empty()) continue;  // nothing changed after all
        marcar(imagem->dano);
        auto [buffer, falta_buffer] = livre();
        if (!buffer) continue;
        const Tamanho conteudo = leitor->tamanho();
        const Retangulo inteiro{0, 0, conteudo.largura, conteudo.altura};
        const std::vector<Retangulo> regioes = falta_buffer ? *falta_buffer : std::vector<Retangulo>{inteiro};
        if (!gpu->enviar_regioes(*buffer, imagem->dados, imagem->passo, regioes)) {
          devolver(buffer, std::nullopt);
          continue;
        }
        {
          std::lock_guard l(trava);
          quadros.push_back(
              {std::move(buffer), conteudo, ultimo, std::exchange(desde_quadro, std::vector<Retangulo>{})});
        }
        if (ao_chegar) ao_chegar(pool);
        continue;
      }
      const int espera = leitor->pendente() ? int(std::max<std::int64_t>(1, (falta + 9'999) / 10'000)) : 100;
      // A new size shows in the next frames' content size.
      if (leitor->esperar(espera) == Leitor::Evento::TelaMudou) leitor->ler_monitor();
    }
  }
};

PoolQuadros::PoolQuadros(std::unique_ptr<Estado> e) : e_(std::move(e)) {}
PoolQuadros::~PoolQuadros() {
  fechar();
}

Resultado<std::unique_ptr<PoolQuadros>> PoolQuadros::criar(std::shared_ptr<gpu::ConjuntoGpu> gpu,
                                                           std::int64_t monitor, int buffers) {
  auto e = std::make_unique<Estado>();
  e->gpu = std::move(gpu);
  auto l = Leitor::criar(monitor, false);
  if (!l) return std::unexpected(l.error());
  e->leitor = std::move(*l);
  if (auto r = e->fazer_buffers(e->leitor->tamanho(), buffers); !r) return std::unexpected(r.error());
  return std::unique_ptr<PoolQuadros>(new PoolQuadros(std::move(e)));
}

Tamanho PoolQuadros::tamanho_item() const {
  return e_->leitor->tamanho();
}
void PoolQuadros::definir_intervalo_minimo(std::int64_t cem_ns) {
  e_->intervalo = cem_ns;
}
void PoolQuadros::ao_chegar_quadro(std::function<void(PoolQuadros&)> f) {
  e_->ao_chegar = std::move(f);
}

std::optional<QuadroTela> PoolQuadros::tentar_proximo() {
  std::lock_guard l(e_->trava);
  if (e_->quadros.empty()) return std::nullopt;
  QuadroTela q = std::move(e_->quadros.front());
  e_->quadros.pop_front();
  return q;
}

Resultado<void> PoolQuadros::recriar(Tamanho tamanho, int buffers) {
  return e_->fazer_buffers(tamanho, buffers);
}

Resultado<void> PoolQuadros::iniciar() {
  if (e_->worker.joinable()) return {};
  try {
    e_->worker = std::thread([this] { e_->laco(*this); });
  } catch (const std::system_error& x) {
    return falha(Erro(erro_os(x.code().value())).contexto("StartCapture"));
  }
  return {};
}

void PoolQuadros::fechar() {
  e_->parar = true;
  if (e_->worker.joinable() && e_->worker.get_id() != std::this_thread::get_id()) e_->worker.join();
  std::lock_guard l(e_->trava);
  e_->quadros.clear();
}

// ---- Duplicacao

struct Duplicacao::Estado {
  std::shared_ptr<gpu::ConjuntoGpu> gpu;
  std::unique_ptr<Leitor> leitor;
  std::shared_ptr<gpu::Textura> recurso;
};

Duplicacao::Duplicacao(std::unique_ptr<Estado> e) : e_(std::move(e)) {}
Duplicacao::~Duplicacao() = default;

Resultado<std::unique_ptr<Duplicacao>> Duplicacao::criar(std::shared_ptr<gpu::ConjuntoGpu> gpu,
                                                         std::int64_t monitor) {
  auto e = std::make_unique<Estado>();
  e->gpu = std::move(gpu);
  auto l = Leitor::criar(monitor, true);
  if (!l) return std::unexpected(l.error());
  e->leitor = std::move(*l);
  return std::unique_ptr<Duplicacao>(new Duplicacao(std::move(e)));
}

std::expected<Duplicacao::Quadro, Duplicacao::ErroAquisicao> Duplicacao::adquirir(int espera_ms) {
  Leitor& l = *e_->leitor;
  if (!l.pendente()) {
    const std::int64_t fim = plataforma::agora_monotonico_100ns() + std::int64_t(espera_ms) * 10'000;
    for (;;) {
      const auto ev =
          l.esperar(int(std::max<std::int64_t>(0, (fim - plataforma::agora_monotonico_100ns()) / 10'000)));
      if (ev == Leitor::Evento::TelaMudou)
        return std::unexpected(ErroAquisicao{Falha::AcessoPerdido, Erro("the screen configuration changed")});
      if (l.pendente()) break;
      if (plataforma::agora_monotonico_100ns() >= fim)
        return std::unexpected(ErroAquisicao{Falha::TempoEsgotado, Erro("timeout")});
    }
  }
  auto imagem = l.ler();
  l.consumir();
  const std::int64_t instante = plataforma::agora_monotonico_100ns();
  if (!imagem) return std::unexpected(ErroAquisicao{Falha::Outra, imagem.error()});
  const Tamanho t = l.tamanho();
  Dano dano = std::move(imagem->dano);
  if (!e_->recurso || e_->recurso->descricao().largura != std::uint32_t(t.largura) ||
      e_->recurso->descricao().altura != std::uint32_t(t.altura)) {
    auto r = e_->gpu->criar_textura({std::uint32_t(t.largura), std::uint32_t(t.altura)});
    if (!r) return std::unexpected(ErroAquisicao{Falha::Outra, r.error()});
    e_->recurso = std::move(*r);
    dano.reset();
  }
  const std::vector<Retangulo> regioes = dano ? *dano : std::vector<Retangulo>{{0, 0, t.largura, t.altura}};
  if (auto r = e_->gpu->enviar_regioes(*e_->recurso, imagem->dados, imagem->passo, regioes); !r) {
    e_->recurso.reset();  // partly written: made again whole next time
    return std::unexpected(ErroAquisicao{Falha::Outra, r.error()});
  }
  return Quadro{instante, e_->recurso};
}

}  // namespace nodi::plataforma::tela
