/*
 * Draws a picture, centred text lines and a one-pixel border with cairo, either into a packed
 * pixel vector or into a top-level X11 window. Building a window takes over an opened connection;
 * after that, each paint redraws an off-screen image and pushes it to the window, while an Expose
 * event only pushes the same image again. Paint before showing, or the first exposure displays the
 * image as created, fully transparent. The caller keeps pumping events until the pump returns
 * false, which means that the window or the connection is gone.
 */
#include "plataforma/splash.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <cairo-ft.h>
#include <cairo-xlib.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

namespace nodi::plat {

namespace {

// FreeType calls on one library must not run concurrently; the library lives
// for the process because cairo may release a face after its last user.
struct BibliotecaFt {
  std::mutex trava;
  FT_Library ft = nullptr;
};

BibliotecaFt& biblioteca_ft() {
  static BibliotecaFt* b = [] {
    auto* n = new BibliotecaFt;
    if (FT_Init_FreeType(&n->ft) != 0) n->ft = nullptr;
    return n;
  }();
  return *b;
}

const cairo_user_data_key_t chave_face{};

// A cairo face over the caller's font bytes; no system font is consulted.
Resultado<cairo_font_face_t*> carregar_fonte(std::span<const std::byte> ttf) {
  // The lock is held until return, and liberar takes the same non-recursive mutex, so a face that
  // already carries liberar must not lose its last reference inside this function.
  auto& b = biblioteca_ft();
  std::lock_guard g(b.trava);
  if (!b.ft) return falha("iniciar FreeType");
  FT_Face face = nullptr;
  // FreeType reads the bytes in place instead of copying them, so the buffer behind the span must
  // outlive the returned face and whatever cairo still keeps of it.
  if (FT_New_Memory_Face(b.ft, reinterpret_cast<const FT_Byte*>(ttf.data()), static_cast<FT_Long>(ttf.size()),
                         0, &face) != 0)
    return falha("ler a fonte embutida");
  cairo_font_face_t* cf = cairo_ft_font_face_create_for_ft_face(face, 0);
  auto liberar = [](void* f) {
    auto& bib = biblioteca_ft();
    std::lock_guard g(bib.trava);
    FT_Done_Face(static_cast<FT_Face>(f));
  };
  // liberar is attached only when the user data call succeeds. On failure it will never run, so
  // the FreeType face is released by hand here, after the cairo face that refers to it.
  if (cairo_font_face_status(cf) != CAIRO_STATUS_SUCCESS ||
      cairo_font_face_set_user_data(cf, &chave_face, face, liberar) != CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(cf);
    FT_Done_Face(face);
    return falha("criar a face cairo da fonte");
  }
  return cf;
}

// Splits 0xRRGGBB into cairo's 0 to 1 range: 0x336699 gives 51, 102 and 153, that is 0.2, 0.4 and
// 0.6.
void cor(cairo_t* cr, std::uint32_t rgb) {
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
}

// The picture, the text lines, full opacity, then the border: in that order so
// that text over translucent pixels still ends opaque.
void desenhar(cairo_surface_t* alvo, cairo_font_face_t* fonte, const QuadroSplash& q) {
  cairo_surface_flush(alvo);
  const int largura = cairo_image_surface_get_width(alvo);
  const int altura = cairo_image_surface_get_height(alvo);
  const int passo_linha = cairo_image_surface_get_stride(alvo);
  unsigned char* px = cairo_image_surface_get_data(alvo);
  const std::size_t bytes_linha = static_cast<std::size_t>(largura) * 4;
  for (int y = 0; y < altura; ++y) {
    unsigned char* linha = px + static_cast<std::size_t>(y) * passo_linha;
    const std::size_t origem = static_cast<std::size_t>(y) * bytes_linha;
    // A row is copied only when the picture holds all of it. With a width of 2 a row takes 8
    // bytes, so a 12-byte picture fills row 0 and row 1 is cleared; cleared rows end up black once
    // the alpha is forced to opaque.
    if (origem + bytes_linha <= q.imagem_bgra.size())
      std::memcpy(linha, q.imagem_bgra.data() + origem, bytes_linha);
    else
      std::memset(linha, 0, bytes_linha);
  }
  // Tells cairo that the pixels changed behind its back, before it draws text over them.
  cairo_surface_mark_dirty(alvo);

  cairo_t* cr = cairo_create(alvo);
  cairo_set_font_face(cr, fonte);
  cairo_font_options_t* op = cairo_font_options_create();
  cairo_font_options_set_antialias(op, CAIRO_ANTIALIAS_GRAY);
  cairo_set_font_options(cr, op);
  cairo_font_options_destroy(op);
  for (const auto& l : q.linhas) {
    // The size must be set before measuring, because both extents calls use the current font size.
    cairo_set_font_size(cr, l.tamanho_px);
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    cairo_text_extents_t te;
    cairo_text_extents(cr, l.texto.c_str(), &te);
    cor(cr, l.cor_rgb);
    // base_y is the bottom of the line, so the baseline is raised by the descent. With centro_x
    // 200, advance 90, base_y 100 and descent 4, the text starts at x 155 on baseline 96.
    cairo_move_to(cr, l.centro_x - te.x_advance / 2, l.base_y - fe.descent);
    cairo_show_text(cr, l.texto.c_str());
  }
  cairo_destroy(cr);
  // Pending drawing has to reach the memory before the loops below write to px directly.
  cairo_surface_flush(alvo);

  // Blue first and alpha last, the byte order of an ARGB32 word on a little-endian machine:
  // 0x336699 becomes 99 66 33 FF.
  const unsigned char borda[4] = {static_cast<unsigned char>(q.cor_borda_rgb & 0xFF),
                                  static_cast<unsigned char>((q.cor_borda_rgb >> 8) & 0xFF),
                                  static_cast<unsigned char>((q.cor_borda_rgb >> 16) & 0xFF), 0xFF};
  for (int y = 0; y < altura; ++y) {
    unsigned char* linha = px + static_cast<std::size_t>(y) * passo_linha;
    for (int x = 0; x < largura; ++x) linha[x * 4 + 3] = 0xFF;
    // The first and last rows are border all the way across; the rows between them get only their
    // two end pixels, which coincide when the width is 1.
    if (y == 0 || y == altura - 1) {
      for (int x = 0; x < largura; ++x) std::memcpy(linha + x * 4, borda, 4);
    } else if (largura > 0) {
      std::memcpy(linha, borda, 4);
      std::memcpy(linha + (largura - 1) * 4, borda, 4);
    }
  }
  cairo_surface_mark_dirty(alvo);
}

Atom atomo(Display* d, const char* nome) {
  return XInternAtom(d, nome, False);
}

// The primary monitor, cut to the desktop's work area when the window
// manager publishes one; the whole screen when neither can be read.
Retangulo area_de_trabalho(Display* d, int tela) {
  Window raiz = RootWindow(d, tela);
  Retangulo area{0, 0, DisplayWidth(d, tela), DisplayHeight(d, tela)};

  int evento = 0, erro = 0, maior = 0, menor = 0;
  // XRRGetMonitors needs RandR 1.5, so a server that reports 1.4 keeps the whole-screen area.
  if (XRRQueryExtension(d, &evento, &erro) && XRRQueryVersion(d, &maior, &menor) &&
      (maior > 1 || (maior == 1 && menor >= 5))) {
    int n = 0;
    XRRMonitorInfo* m = XRRGetMonitors(d, raiz, True, &n);
    if (m && n > 0) {
      // The first monitor stands in when none is marked as primary.
      const XRRMonitorInfo* escolhido = &m[0];
      for (int i = 0; i < n; ++i)
        if (m[i].primary) escolhido = &m[i];
      area = {escolhido->x, escolhido->y, escolhido->width, escolhido->height};
    }
    if (m) XRRFreeMonitors(m);
  }

  Atom tipo = None;
  int formato = 0;
  unsigned long quantos = 0, resto = 0;
  unsigned char* dados = nullptr;
  // Reads just the first four values, x, y, width and height of the first desktop's work area,
  // even if the property lists more desktops.
  if (XGetWindowProperty(d, raiz, atomo(d, "_NET_WORKAREA"), 0, 4, False, XA_CARDINAL, &tipo, &formato,
                         &quantos, &resto, &dados) == Success &&
      dados && formato == 32 && quantos >= 4) {
    // Xlib hands format-32 data over as an array of long, even where long has 64 bits.
    const long* w = reinterpret_cast<const long*>(dados);
    // Intersects the two rectangles. A monitor at 0,0 of 1920x1080 and a work area at 0,32 of
    // 1920x1048 give 0,32 of 1920x1048. When they do not overlap, the monitor is kept uncut.
    const int x0 = std::max<long>(area.x, w[0]), y0 = std::max<long>(area.y, w[1]);
    const int x1 = std::min<long>(area.x + area.largura, w[0] + w[2]);
    const int y1 = std::min<long>(area.y + area.altura, w[1] + w[3]);
    if (x1 > x0 && y1 > y0) area = {x0, y0, x1 - x0, y1 - y0};
  }
  // The buffer can be set even when its format or length was refused above, so it is freed outside
  // that branch.
  if (dados) XFree(dados);
  return area;
}

void propriedade_atomos(Display* d, Window j, const char* nome, std::initializer_list<const char*> valores) {
  std::vector<Atom> a;
  for (const char* v : valores) a.push_back(atomo(d, v));
  XChangeProperty(d, j, atomo(d, nome), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(a.data()), static_cast<int>(a.size()));
}

// The value is a long because Xlib reads one long per item of a format-32 property; a 32-bit
// integer would be too short on 64-bit systems.
void propriedade_cardinal(Display* d, Window j, const char* nome, long valor) {
  XChangeProperty(d, j, atomo(d, nome), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&valor), 1);
}

}  // namespace

// Splits the spare room evenly: a 480x270 window in an area at 0,32 of 1920x1048 lands at 720,421.
// A window larger than the area gets a negative offset and overhangs on both sides.
Retangulo centrar(const Retangulo& area, int largura, int altura) {
  return {area.x + (area.largura - largura) / 2, area.y + (area.altura - altura) / 2, largura, altura};
}

Resultado<std::vector<std::uint8_t>> compor_splash(int largura, int altura,
                                                   std::span<const std::byte> fonte_ttf,
                                                   const QuadroSplash& quadro) {
  auto fonte = carregar_fonte(fonte_ttf);
  if (!fonte) return std::unexpected(std::move(fonte.error()));
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, largura, altura);
  desenhar(s, *fonte, quadro);
  std::vector<std::uint8_t> px(static_cast<std::size_t>(largura) * altura * 4);
  const int passo_linha = cairo_image_surface_get_stride(s);
  // Copies row by row, since cairo's stride may be wider than the packed rows of the result.
  for (int y = 0; y < altura; ++y)
    std::memcpy(px.data() + static_cast<std::size_t>(y) * largura * 4,
                cairo_image_surface_get_data(s) + static_cast<std::size_t>(y) * passo_linha,
                static_cast<std::size_t>(largura) * 4);
  cairo_surface_destroy(s);
  cairo_font_face_destroy(*fonte);
  return px;
}

// Owns everything a window needs, including the connection. Null or zero marks what was not
// created yet, so a half-built object can be dropped at any step of criar.
struct JanelaSplash::Dados {
  Display* tela = nullptr;
  Window janela = 0;
  // Zero while the default colormap is in use, which is not ours to free.
  Colormap mapa = 0;
  Visual* visual = nullptr;
  Retangulo posicao;
  cairo_font_face_t* fonte = nullptr;
  cairo_surface_t* imagem = nullptr;  // the last frame, pushed again on expose
  cairo_surface_t* superficie = nullptr;
  // Set once the server reports the window destroyed; from then on it must be neither drawn on by
  // the event pump nor destroyed again.
  bool destruida = false;

  void empurrar() {
    cairo_t* cr = cairo_create(superficie);
    // SOURCE replaces the window's pixels along with their alpha instead of blending over what was
    // there.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, imagem, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(superficie);
    XFlush(tela);
  }

  ~Dados() {
    // The cairo surfaces go first because the window surface still uses the display and the
    // window; the connection closes last.
    if (superficie) cairo_surface_destroy(superficie);
    if (imagem) cairo_surface_destroy(imagem);
    if (fonte) cairo_font_face_destroy(fonte);
    if (tela) {
      if (janela && !destruida) XDestroyWindow(tela, janela);
      if (mapa) XFreeColormap(tela, mapa);
      XCloseDisplay(tela);
    }
  }
};

// Holds the connection between abrir and criar. Once criar has taken the pointer, this destructor
// finds null and closes nothing.
struct TelaSplash::Conexao {
  Display* tela = nullptr;
  ~Conexao() {
    if (tela) XCloseDisplay(tela);
  }
};

TelaSplash::TelaSplash(std::unique_ptr<Conexao> c) : c_(std::move(c)) {}
TelaSplash::TelaSplash(TelaSplash&&) noexcept = default;
TelaSplash& TelaSplash::operator=(TelaSplash&&) noexcept = default;
TelaSplash::~TelaSplash() = default;

Resultado<TelaSplash> TelaSplash::abrir() {
  auto c = std::make_unique<Conexao>();
  // A null name makes Xlib read the DISPLAY environment variable.
  c->tela = XOpenDisplay(nullptr);
  if (!c->tela) return falha("abrir a tela X");
  return TelaSplash(std::move(c));
}

JanelaSplash::JanelaSplash(std::unique_ptr<Dados> d) : d_(std::move(d)) {}
JanelaSplash::JanelaSplash(JanelaSplash&&) noexcept = default;
JanelaSplash& JanelaSplash::operator=(JanelaSplash&&) noexcept = default;
JanelaSplash::~JanelaSplash() = default;

// Takes the connection by value, so it is used up even on failure: every error return after the
// handover lets Dados release what exists so far.
Resultado<JanelaSplash> JanelaSplash::criar(TelaSplash conexao, const OpcoesSplash& o) {
  if (!conexao.c_ || !conexao.c_->tela) return falha("abrir a tela X");
  auto d = std::make_unique<Dados>();
  // A connection of its own: the desktop toolkit's one belongs to the main thread.
  d->tela = std::exchange(conexao.c_->tela, nullptr);
  auto fonte = carregar_fonte(o.fonte_ttf);
  if (!fonte) return std::unexpected(std::move(fonte.error()));
  d->fonte = *fonte;
  Display* tela = d->tela;
  const int n_tela = DefaultScreen(tela);
  const Window raiz = RootWindow(tela, n_tela);
  d->posicao = centrar(area_de_trabalho(tela, n_tela), o.largura, o.altura);

  // Per-pixel alpha only means something when a compositor owns the screen.
  const std::string cm = "_NET_WM_CM_S" + std::to_string(n_tela);
  XVisualInfo vi{};
  int profundidade = DefaultDepth(tela, n_tela);
  d->visual = DefaultVisual(tela, n_tela);
  // Both conditions are needed for the 32-bit visual; otherwise the window keeps the screen's
  // default visual and depth.
  if (XGetSelectionOwner(tela, atomo(tela, cm.c_str())) != None &&
      XMatchVisualInfo(tela, n_tela, 32, TrueColor, &vi)) {
    d->visual = vi.visual;
    profundidade = 32;
    d->mapa = XCreateColormap(tela, raiz, d->visual, AllocNone);
  }

  XSetWindowAttributes a{};
  // A window whose depth differs from its parent's cannot inherit the colormap or border, and
  // creation would fail with BadMatch, so both are given explicitly.
  a.colormap = d->mapa ? d->mapa : DefaultColormap(tela, n_tela);
  a.border_pixel = 0;
  a.background_pixel = 0;
  // processar_eventos depends on these masks: the first brings Expose, the second DestroyNotify.
  a.event_mask = ExposureMask | StructureNotifyMask;
  d->janela = XCreateWindow(tela, raiz, d->posicao.x, d->posicao.y, static_cast<unsigned>(o.largura),
                            static_cast<unsigned>(o.altura), 0, profundidade, InputOutput, d->visual,
                            CWColormap | CWBorderPixel | CWBackPixel | CWEventMask, &a);
  if (!d->janela) return falha("criar a janela");
  const Window j = d->janela;

  XStoreName(tela, j, o.titulo.c_str());
  XChangeProperty(tela, j, atomo(tela, "_NET_WM_NAME"), atomo(tela, "UTF8_STRING"), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(o.titulo.data()), static_cast<int>(o.titulo.size()));
  std::string classe = o.classe;
  XClassHint ch{classe.data(), classe.data()};
  XSetClassHint(tela, j, &ch);

  // Never takes the keyboard focus, like a window shown without activation.
  XWMHints wh{};
  wh.flags = InputHint | StateHint;
  wh.input = False;
  wh.initial_state = NormalState;
  XSetWMHints(tela, j, &wh);
  // A user time of zero asks the window manager not to focus the window when it is mapped.
  propriedade_cardinal(tela, j, "_NET_WM_USER_TIME", 0);

  // Our own position and a fixed size, so the window manager neither places nor resizes it.
  XSizeHints sh{};
  sh.flags = USPosition | PPosition | PSize | PMinSize | PMaxSize;
  sh.x = d->posicao.x;
  sh.y = d->posicao.y;
  sh.width = sh.min_width = sh.max_width = o.largura;
  sh.height = sh.min_height = sh.max_height = o.altura;
  XSetWMNormalHints(tela, j, &sh);

  propriedade_atomos(tela, j, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_SPLASH"});
  // Writing the state property directly works only before the window is mapped; afterwards a
  // change has to be requested from the window manager by message.
  propriedade_atomos(tela, j, "_NET_WM_STATE",
                     {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"});
  propriedade_cardinal(tela, j, "_NET_WM_PID", static_cast<long>(getpid()));
  // No decorations, for window managers that do not know the splash type.
  long motif[5] = {2, 0, 0, 0, 0};
  Atom a_motif = atomo(tela, "_MOTIF_WM_HINTS");
  XChangeProperty(tela, j, a_motif, a_motif, 32, PropModeReplace, reinterpret_cast<unsigned char*>(motif), 5);

  d->imagem = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, o.largura, o.altura);
  d->superficie = cairo_xlib_surface_create(tela, j, d->visual, o.largura, o.altura);
  if (cairo_surface_status(d->imagem) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_status(d->superficie) != CAIRO_STATUS_SUCCESS)
    return falha("criar as superfícies de desenho");
  XFlush(tela);
  return JanelaSplash(std::move(d));
}

Retangulo JanelaSplash::posicao() const {
  return d_->posicao;
}
std::uint64_t JanelaSplash::id_nativo() const {
  return d_->janela;
}
// For waiting in the caller's own poll loop. Xlib may already have queued events it read earlier,
// so a quiet descriptor does not prove that processar_eventos has nothing to do.
int JanelaSplash::descritor() const {
  return ConnectionNumber(d_->tela);
}

void JanelaSplash::pintar(const QuadroSplash& quadro) {
  desenhar(d_->imagem, d_->fonte, quadro);
  d_->empurrar();
}

void JanelaSplash::mostrar() {
  XMapRaised(d_->tela, d_->janela);
  XFlush(d_->tela);
}

bool JanelaSplash::processar_eventos() {
  Display* tela = d_->tela;
  pollfd p{ConnectionNumber(tela), POLLIN, 0};
  // Checks for a hang-up without waiting, before Xlib touches the connection, because Xlib's
  // default handler for a lost connection ends the process.
  if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR))) return false;
  // Several Expose events in one batch collapse into a single push of the whole image.
  bool expor = false;
  while (XPending(tela)) {
    XEvent e;
    XNextEvent(tela, &e);
    if (e.type == Expose && e.xexpose.window == d_->janela)
      expor = true;
    else if (e.type == DestroyNotify && e.xdestroywindow.window == d_->janela)
      d_->destruida = true;
  }
  // Expose and DestroyNotify can arrive in the same batch, and pushing to a destroyed window would
  // raise an X error.
  if (expor && !d_->destruida) d_->empurrar();
  XFlush(tela);
  return !d_->destruida;
}

}  // namespace nodi::plat
