/*
 * Runs the application's windows on GTK 3 and WebKitGTK and carries traffic between their pages
 * and the back end. A page's message arrives in ShellGtk::mensagem, which relays it as an event or
 * hands it to the dispatcher as a Chamada; the answer comes back through a Respondedor whose
 * delivery is queued to the main thread. Events and channel messages go the other way, as scripts
 * evaluated in the pages. GTK and WebKit objects and the window map belong to the main thread,
 * while other threads see just the locked table of page generations. Shell::iniciar must succeed
 * before windows or schemes are made, and tasks queued by the shell compare g_shell with their own
 * pointer so that they do nothing once it is gone.
 */
#include "plataforma/shell.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "base/registrar.h"
#include "plataforma/abridor.h"
#include "plataforma/gtk_interno.h"
#include "plataforma/notificacoes.h"
#include "plataforma/pool.h"
#include "plataforma/principal.h"
#include "plataforma/svg.h"
#include "plataforma/vista_interna.h"

namespace nodi::plataforma {

// ---------------------------------------------------------------- answers

struct Respondedor::Estado {
  // Kept apart from the call itself, which is moved into the dispatcher, so that the log lines and
  // the dropped-call error can still name the command.
  std::string comando;
  // Set by whoever answers first. It is changed only with exchange, so of two threads answering
  // together exactly one sees false and delivers.
  std::atomic<bool> feito{false};
  std::function<void(std::string)> entregar;  // called once, any thread

  // Runs when the last copy of the Respondedor is released, on whatever thread that happens.
  // Without an answer here the page's promise would stay pending for good. A state that was given
  // no delivery function has nobody to tell and stays silent.
  ~Estado() {
    if (!feito.exchange(true) && entregar) {
      registrar(fmt::format("command {} was dropped unanswered", comando));
      entregar(envelope_erro(fmt::format("command {} was dropped unanswered", comando)));
    }
  }
};

// Builds the same shared state as a call from a page, so the first answer wins and a dropped call
// is reported here too. The function is called directly on the answering thread; unlike the
// delivery made by entregador, nothing moves it to the main thread.
Respondedor Respondedor::para(std::string comando, std::function<void(std::string envelope)> entregar) {
  auto e = std::make_shared<Estado>();
  e->comando = std::move(comando);
  e->entregar = std::move(entregar);
  return Respondedor(std::move(e));
}

// All four kinds of answer end here. A default-constructed Respondedor has no state and ignores
// them.
void Respondedor::enviar(std::string envelope) const {
  if (!estado_) return;
  // Claiming and testing are one atomic step; a separate load and store would let two threads both
  // deliver, and entregador's function must not run twice.
  if (estado_->feito.exchange(true)) {
    registrar(fmt::format("command {} answered twice; the second answer is dropped", estado_->comando));
    return;
  }
  estado_->entregar(std::move(envelope));
}

void Respondedor::json(std::string texto) const {
  enviar(envelope_json(texto));
}
void Respondedor::bytes(Bytes dados) const {
  enviar(envelope_bytes(dados));
}
void Respondedor::erro(std::string mensagem) const {
  enviar(envelope_erro(mensagem));
}
void Respondedor::resultado(const Resultado<std::string>& r) const {
  if (r) {
    json(*r);
  } else {
    erro(r.error().texto());
  }
}
// True from the moment an answer is claimed, which can be before the page receives it. A
// Respondedor without state reports false.
bool Respondedor::respondido() const {
  return estado_ && estado_->feito.load();
}

namespace {

// The reply and its JS context belong to the main thread: they are created,
// answered and released there only.
std::function<void(std::string)> entregador(WebKitScriptMessageReply* resposta, JSCContext* contexto) {
  // These references keep the reply and its context alive after the signal handler returns, since
  // the answer may come much later. The function returned gives both back, so it has to run
  // exactly once: a second run would release them twice, and no run would leak them.
  // Respondedor::Estado provides that through its flag and its destructor.
  webkit_script_message_reply_ref(resposta);
  g_object_ref(contexto);
  return [resposta, contexto](std::string envelope) {
    no_principal([resposta, contexto, envelope = std::move(envelope)] {
      JSCValue* v = jsc_value_new_string(contexto, envelope.c_str());
      webkit_script_message_reply_return_value(resposta, v);
      g_object_unref(v);
      webkit_script_message_reply_unref(resposta);
      g_object_unref(contexto);
    });
  };
}

}  // namespace

// ---------------------------------------------------------------- schemes

struct PedidoEsquema::Estado {
  // Held by one reference from the constructor until the task queued by the destructor.
  WebKitURISchemeRequest* pedido = nullptr;
  std::atomic<bool> feito{false};

  // WebKit's callback returns before a late answer is given, so the request needs a reference of
  // its own.
  explicit Estado(WebKitURISchemeRequest* p) : pedido(p) { g_object_ref(p); }
  // The last copy may be released on any thread, but the request may be touched on the main one
  // only. The task captures the bare pointer and the flag, not the object, which no longer exists
  // when the task runs.
  ~Estado() {
    WebKitURISchemeRequest* p = pedido;
    // Had responder or falhar claimed the request, their queued task would hold a shared pointer
    // to this state, so this point is reached after that task has finished the request and just
    // the release remains.
    bool falta = !feito.exchange(true);
    no_principal([p, falta] {
      if (falta) {
        GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "request dropped unanswered");
        webkit_uri_scheme_request_finish_error(p, e);
        g_error_free(e);
      }
      g_object_unref(p);
    });
  }
};

// Takes the answer from any thread and builds the WebKit response in a task on the main one. A
// status such as 206 goes with headers such as Content-Range, which the caller passes in the map.
void PedidoEsquema::responder(int status, std::string tipo, Bytes corpo,
                              std::map<std::string, std::string> cabecalhos) const {
  // A second answer is dropped without a log line, in contrast to Respondedor.
  if (!estado_ || estado_->feito.exchange(true)) return;
  // The task keeps the state, and so the request, alive even if the PedidoEsquema is destroyed
  // before it runs.
  auto estado = estado_;
  no_principal([estado, status, tipo = std::move(tipo), corpo = std::move(corpo),
                cabecalhos = std::move(cabecalhos)]() mutable {
    // The body is moved to the heap and the GBytes deletes it when its last user is done. WebKit
    // reads the stream after this task has returned, so a local buffer would be gone by then.
    auto* dados = new Bytes(std::move(corpo));
    GBytes* b = g_bytes_new_with_free_func(
        dados->data(), dados->size(), [](gpointer p) { delete static_cast<Bytes*>(p); }, dados);
    GInputStream* fluxo = g_memory_input_stream_new_from_bytes(b);
    WebKitURISchemeResponse* r =
        webkit_uri_scheme_response_new(fluxo, static_cast<gint64>(g_bytes_get_size(b)));
    webkit_uri_scheme_response_set_status(r, static_cast<guint>(status), nullptr);
    webkit_uri_scheme_response_set_content_type(r, tipo.c_str());
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // Headers from the map are appended after this one. A Content-Type given there would be added
    // as a further value, not replace this one, so the type belongs in its own argument.
    soup_message_headers_append(h, "Content-Type", tipo.c_str());
    for (const auto& [nome, valor] : cabecalhos) soup_message_headers_append(h, nome.c_str(), valor.c_str());
    webkit_uri_scheme_response_set_http_headers(r, h);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(estado->pedido, r);
    // Just our own references are released: the request holds the response, the response the
    // stream, and the stream the bytes until they have been read.
    g_object_unref(r);
    g_object_unref(fluxo);
    g_bytes_unref(b);
  });
}

// The page sees a failed load, not an HTTP status; use responder with a status such as 404 when
// the page has to read the answer. It claims the request through the same flag, so just one of the
// two can take effect.
void PedidoEsquema::falhar(std::string mensagem) const {
  if (!estado_ || estado_->feito.exchange(true)) return;
  auto estado = estado_;
  no_principal([estado, mensagem = std::move(mensagem)] {
    GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, mensagem.c_str());
    webkit_uri_scheme_request_finish_error(estado->pedido, e);
    g_error_free(e);
  });
}

// ---------------------------------------------------------------- channels

bool Canal::enviar(std::string envelope) const {
  // A default-constructed channel has no shell and reports false. Otherwise the shell is a bare
  // pointer, so a channel must not be used after its shell has been destroyed.
  return shell_ && shell_->enviar_canal(vista_, geracao_, id_, std::move(envelope));
}
bool Canal::enviar_json(std::string json) const {
  return enviar(envelope_json(json));
}
bool Canal::enviar_bytes(std::span<const std::uint8_t> dados) const {
  return enviar(envelope_bytes(dados));
}
// A snapshot: the page may go right after it is taken, so the result of the sending call is what
// counts.
bool Canal::vivo() const {
  return shell_ && shell_->vista_viva(vista_, geracao_);
}

// ---------------------------------------------------------------- windows

namespace {

class ShellGtk;

// GDK 3 reports monitors in logical pixels, and multiplying by the scale factor gives the physical
// ones that Monitor promises. A monitor of 1920 x 1080 with factor 2 becomes 3840 x 2160. The
// factor is a whole number here, so escala is never fractional.
Monitor monitor_de(GdkMonitor* m) {
  Monitor r;
  GdkRectangle g, t;
  gdk_monitor_get_geometry(m, &g);
  gdk_monitor_get_workarea(m, &t);
  int s = gdk_monitor_get_scale_factor(m);
  r.escala = s;
  r.area = {g.x * s, g.y * s, static_cast<unsigned>(g.width * s), static_cast<unsigned>(g.height * s)};
  r.area_trabalho = {t.x * s, t.y * s, static_cast<unsigned>(t.width * s),
                     static_cast<unsigned>(t.height * s)};
  // GDK may know no model; the name then stays empty.
  if (const char* modelo = gdk_monitor_get_model(m)) r.nome = modelo;
  return r;
}

// False for an empty or unparsable colour. Callers test it before they use the colour, which is
// not initialised otherwise.
bool cor_de(const std::string& texto, GdkRGBA* cor) {
  return !texto.empty() && gdk_rgba_parse(cor, texto.c_str());
}

// Before the window is realised: its visual cannot change afterwards.
void tornar_transparente(GtkWindow* janela, WebKitWebView* vista) {
  GdkScreen* tela = gtk_widget_get_screen(GTK_WIDGET(janela));
  // Without an RGBA visual on the screen the window keeps its default one.
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(tela)) gtk_widget_set_visual(GTK_WIDGET(janela), rgba);
  // GTK then leaves the window's background unpainted; the theme's colour would otherwise cover
  // the see-through parts.
  gtk_widget_set_app_paintable(GTK_WIDGET(janela), TRUE);
  // Replaces the colour that nova_vista took from cor_fundo, so this has to run after it.
  const GdkRGBA nada{0, 0, 0, 0};
  webkit_web_view_set_background_color(vista, &nada);
}

// Stands for either of two things. A window has janela_ set; an inner view has hospedeira_ set and
// janela_ null, so methods that need a window of their own report none or do nothing on it. Once
// the widget is destroyed both widget pointers are null while the object lives on until its queued
// removal, which is why the methods test them on each call.
class JanelaGtk final : public Janela {
public:
  JanelaGtk(ShellGtk* shell, std::string rotulo, std::uint64_t vista)
      : shell_(shell), rotulo_(std::move(rotulo)), vista_(vista) {}
  ~JanelaGtk() override;

  const std::string& rotulo() const override { return rotulo_; }

  // Gives 1 on an inner view, which has no window of its own; code that places inner views asks
  // the host for its scale instead.
  int escala() const { return janela_ ? gtk_widget_get_scale_factor(GTK_WIDGET(janela_)) : 1; }
  // Null until the window is realised, so callers need a second test after the one on janela_.
  GdkWindow* gdk() const { return janela_ ? gtk_widget_get_window(GTK_WIDGET(janela_)) : nullptr; }

  std::optional<bool> visivel() const override {
    // An inner view that was hidden stays visible to GTK and is merely moved away, so its own flag
    // has to be asked as well.
    if (hospedeira_ && vista_web_) return !fora_ && gtk_widget_get_visible(GTK_WIDGET(vista_web_)) != FALSE;
    if (!janela_) return std::nullopt;
    return gtk_widget_get_visible(GTK_WIDGET(janela_)) != FALSE;
  }
  std::optional<bool> maximizada() const override {
    if (!janela_) return std::nullopt;
    return gtk_window_is_maximized(janela_) != FALSE;
  }
  std::optional<bool> minimizada() const override {
    if (!janela_) return std::nullopt;
    GdkWindow* g = gdk();
    // A window that is not yet realised has no state to read and cannot be iconified.
    if (!g) return false;
    return (gdk_window_get_state(g) & GDK_WINDOW_STATE_ICONIFIED) != 0;
  }
  std::optional<Posicao> posicao_externa() const override {
    if (!janela_) return std::nullopt;
    int s = escala();
    // The frame extents include the window manager's borders and title bar, but hold meaningful
    // values only for a mapped window. Before that GTK's own idea of the position is used.
    if (GdkWindow* g = gdk(); g && gtk_widget_get_mapped(GTK_WIDGET(janela_))) {
      GdkRectangle r;
      gdk_window_get_frame_extents(g, &r);
      return Posicao{r.x * s, r.y * s};
    }
    int x, y;
    gtk_window_get_position(janela_, &x, &y);
    return Posicao{x * s, y * s};
  }
  std::optional<Tamanho> tamanho_interno() const override {
    if (!janela_) return std::nullopt;
    // GTK answers in logical pixels without the frame: 800 x 600 at scale 2 is returned as 1600 x
    // 1200.
    int w, h, s = escala();
    gtk_window_get_size(janela_, &w, &h);
    return Tamanho{static_cast<unsigned>(w * s), static_cast<unsigned>(h * s)};
  }
  std::optional<Tamanho> tamanho_externo() const override {
    if (!janela_) return std::nullopt;
    if (GdkWindow* g = gdk(); g && gtk_widget_get_mapped(GTK_WIDGET(janela_))) {
      GdkRectangle r;
      gdk_window_get_frame_extents(g, &r);
      int s = escala();
      return Tamanho{static_cast<unsigned>(r.width * s), static_cast<unsigned>(r.height * s)};
    }
    // An unmapped window has no frame yet, so its inner size stands in.
    return tamanho_interno();
  }
  std::optional<Monitor> monitor_atual() const override {
    GdkDisplay* d = gdk_display_get_default();
    if (!d) return std::nullopt;
    GdkMonitor* m = nullptr;
    // A realised window is asked for directly; before that the monitor is found from the window's
    // planned position. An inner view has neither and gets none.
    if (GdkWindow* g = gdk()) {
      m = gdk_display_get_monitor_at_window(d, g);
    } else if (janela_) {
      int x, y;
      gtk_window_get_position(janela_, &x, &y);
      m = gdk_display_get_monitor_at_point(d, x, y);
    }
    if (!m) return std::nullopt;
    return monitor_de(m);
  }
  std::optional<Monitor> monitor_primario() const override;

  // Takes physical pixels and divides by the scale, rounding down: a width of 801 at scale 2
  // becomes 400. The floor of 1 is there because GTK refuses a size of zero.
  void definir_tamanho_interno(Tamanho t) override {
    if (hospedeira_) {
      int s = hospedeira_->escala();
      lugar_.width = std::max(1, static_cast<int>(t.largura) / s);
      lugar_.height = std::max(1, static_cast<int>(t.altura) / s);
      // lugar_ alone changes nothing on screen. The new size request makes the overlay lay out
      // again, and its get-child-position handler then reads lugar_.
      if (vista_web_) gtk_widget_set_size_request(GTK_WIDGET(vista_web_), lugar_.width, lugar_.height);
      return;
    }
    if (!janela_) return;
    int s = escala();
    gtk_window_resize(janela_, std::max(1, static_cast<int>(t.largura) / s),
                      std::max(1, static_cast<int>(t.altura) / s));
  }
  // Logical pixels, unlike the other sizes set here, so there is no division by the scale.
  void definir_tamanho_minimo(Tamanho t) override {
    if (!janela_) return;
    GdkGeometry g{};
    g.min_width = static_cast<int>(t.largura);
    g.min_height = static_cast<int>(t.altura);
    gtk_window_set_geometry_hints(janela_, nullptr, &g, GDK_HINT_MIN_SIZE);
  }
  void definir_posicao(Posicao p) override {
    if (hospedeira_) {
      // From the top-left corner of the page it lies over.
      int s = hospedeira_->escala();
      // Whole-number division drops the remainder: 301 physical pixels at scale 2 become 150
      // logical ones.
      lugar_.x = p.x / s;
      lugar_.y = p.y / s;
      // The widget's size is unchanged, so a new layout has to be asked for; without it the
      // overlay would not read the new place.
      if (vista_web_) gtk_widget_queue_resize(GTK_WIDGET(vista_web_));
      return;
    }
    if (!janela_) return;
    int s = escala();
    gtk_window_move(janela_, p.x / s, p.y / s);
  }
  // An inner view, once shown, only moves out of the window to hide: an
  // unmapped view stops drawing, and when mapped again it showed parts of
  // the old page until its next frame (nothing comes while paused).
  void mostrar() override {
    if (hospedeira_ && vista_web_) {
      fora_ = false;
      gtk_widget_show(GTK_WIDGET(vista_web_));
      // On a view already shown the call above has no effect, and this one brings it back from
      // outside the window.
      gtk_widget_queue_resize(GTK_WIDGET(vista_web_));
    }
    if (janela_) gtk_widget_show(GTK_WIDGET(janela_));
  }
  void esconder() override {
    if (hospedeira_ && vista_web_) {
      fora_ = true;
      gtk_widget_queue_resize(GTK_WIDGET(vista_web_));
    }
    if (janela_) gtk_widget_hide(GTK_WIDGET(janela_));
  }
  void maximizar() override {
    if (janela_) gtk_window_maximize(janela_);
  }
  void desmaximizar() override {
    if (janela_) gtk_window_unmaximize(janela_);
  }
  void desminimizar() override {
    if (janela_) gtk_window_deiconify(janela_);
  }
  void focar() override {
    // Presenting also shows a hidden window and restores an iconified one; it is more than a
    // change of focus.
    if (janela_) gtk_window_present(janela_);
  }
  void minimizar() override {
    if (janela_) gtk_window_iconify(janela_);
  }
  std::optional<bool> tela_cheia() const override {
    if (!janela_) return std::nullopt;
    GdkWindow* g = gdk();
    if (!g) return false;
    return (gdk_window_get_state(g) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  }
  void definir_tela_cheia(bool sim) override {
    if (!janela_) return;
    if (sim)
      gtk_window_fullscreen(janela_);
    else
      gtk_window_unfullscreen(janela_);
  }
  void arrastar() override {
    if (!janela_) return;
    GdkDisplay* d = gdk_display_get_default();
    GdkSeat* seat = d ? gdk_display_get_default_seat(d) : nullptr;
    GdkDevice* ponteiro = seat ? gdk_seat_get_pointer(seat) : nullptr;
    // Without a display, seat or pointer there is nothing to drag with, and the call does nothing.
    if (!ponteiro) return;
    int x = 0, y = 0;
    gdk_device_get_position(ponteiro, nullptr, &x, &y);
    // The window manager takes over the move from here. It needs the button held, 1 for the left
    // one, and the pointer's place on the root window, which is what gdk_device_get_position
    // returned.
    gtk_window_begin_move_drag(janela_, 1, x, y, GDK_CURRENT_TIME);
  }
  // Both layers take the colour because the window's own shows until the web view has painted. An
  // unparsable colour leaves both as they were.
  void definir_cor_fundo(const std::string& cor) override {
    GdkRGBA c;
    if (!cor_de(cor, &c)) return;
    // The GTK call is deprecated but still works in GTK 3; the pair of macros silences the warning
    // for it alone.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (janela_) gtk_widget_override_background_color(GTK_WIDGET(janela_), GTK_STATE_FLAG_NORMAL, &c);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (vista_web_) webkit_web_view_set_background_color(vista_web_, &c);
  }
  void habilitar(bool sim) override {
    // The delete-event handler reads this flag to ignore close requests. Insensitivity of the web
    // view, set below, stops just the input to the page.
    habilitada_ = sim;
    if (vista_web_) gtk_widget_set_sensitive(GTK_WIDGET(vista_web_), sim);
  }
  bool habilitada() const override { return habilitada_; }
  void fechar() override {
    // GTK delivers a delete-event from the main loop later, so the window still exists when this
    // returns, and the handler may refuse or a disabled window ignore the request.
    if (janela_) gtk_window_close(janela_);
  }
  std::uint64_t xid() const override {
    GdkWindow* g = gdk();
    // On a display server other than X11 there is no such number, and 0 is returned as for an
    // unrealised window.
    if (!g || !GDK_IS_X11_WINDOW(g)) return 0;
    return GDK_WINDOW_XID(g);
  }
  std::string titulo_pagina() const override {
    const char* t = vista_web_ ? webkit_web_view_get_title(vista_web_) : nullptr;
    return t ? t : "";
  }
  std::string uri_pagina() const override {
    const char* u = vista_web_ ? webkit_web_view_get_uri(vista_web_) : nullptr;
    return u ? u : "";
  }

  // Not owned; the shell owns this object through janelas_.
  ShellGtk* shell_;
  std::string rotulo_;
  // The key of this page in both janelas_ and geracoes_; it stays the same across reloads.
  std::uint64_t vista_;
  // Counts the pages committed in this view: 0 before the first, then 1, 2 and so on. A channel
  // remembers the value it was opened under and goes dead when this moves on.
  std::uint64_t geracao_ = 0;
  // Null for an inner view, and after the window has been destroyed.
  GtkWindow* janela_ = nullptr;
  GtkOverlay* sobreposicao_ = nullptr;  // holds the page and the inner views
  // Set on a host once its overlay has the handler that places inner views, so that it is
  // connected a single time however many views are added.
  bool posicionar_internas_ = false;
  JanelaGtk* hospedeira_ = nullptr;  // an inner view: the window it lies in
  GdkRectangle lugar_{0, 0, 1, 1};   // an inner view: its place, logical pixels
  bool fora_ = true;                 // an inner view moved out of sight
  // Owned by the GTK container it lies in. Cleared by destruida, since GTK frees the widget before
  // this object goes.
  WebKitWebView* vista_web_ = nullptr;
  // A reference of our own, released by the destructor.
  WebKitUserContentManager* conteudo_ = nullptr;
  bool habilitada_ = true;
  // The position and size last reported, which let the configure-event handler tell a real change
  // from a repeat.
  std::optional<Posicao> ultima_posicao_;
  std::optional<Tamanho> ultimo_tamanho_;
};

std::optional<Monitor> JanelaGtk::monitor_primario() const {
  GdkDisplay* d = gdk_display_get_default();
  if (!d) return std::nullopt;
  GdkMonitor* m = gdk_display_get_primary_monitor(d);
  // X servers without a primary output (Xvfb) report none: take the first.
  if (!m && gdk_display_get_n_monitors(d) > 0) m = gdk_display_get_monitor(d, 0);
  if (!m) return std::nullopt;
  return monitor_de(m);
}

// The running shell, or null. Set once the start has succeeded and cleared at the end of the
// destructor; queued tasks compare it with the pointer they captured before they touch any member.
ShellGtk* g_shell = nullptr;

// Owns the windows, the web context and the scheme handlers. Methods that may be called on any
// thread do the checks they can on the spot, then queue the rest with no_principal. The map of
// windows is used without a lock because only the main thread reads or changes it; geracoes_
// repeats the part of it that other threads need.
class ShellGtk final : public Shell {
public:
  explicit ShellGtk(OpcoesShell opcoes) : opcoes_(opcoes) {}
  ~ShellGtk() override;

  Resultado<void> iniciar();

  void ao_comando(Despachante d) override { despachante_ = std::move(d); }
  void ao_evento_janela(TratadorEventoJanela t) override { tratador_janela_ = std::move(t); }
  Resultado<void> registrar_esquema(const std::string& nome, TratadorEsquema t) override;
  Resultado<Janela*> criar_janela(const OpcoesJanela& opcoes) override;
  Resultado<Janela*> criar_vista_interna(const std::string& hospedeira, const OpcoesJanela& opcoes) override;
  std::unique_ptr<JanelaGtk> nova_vista(const OpcoesJanela& o);
  void carregar(JanelaGtk* j, const OpcoesJanela& o);
  // Searches by label among windows and inner views alike. One that was just destroyed is still
  // found until its queued removal runs, so its label is not free before then.
  Janela* janela(std::string_view rotulo) override {
    for (auto& [v, j] : janelas_) {
      if (j->rotulo() == rotulo) return j.get();
    }
    return nullptr;
  }
  std::vector<std::string> rotulos() const override {
    std::vector<std::string> r;
    for (auto& [v, j] : janelas_) r.push_back(j->rotulo());
    return r;
  }
  Resultado<void> emitir(std::string nome, std::string json) override {
    return emitir_em({}, std::move(nome), std::move(json));
  }
  Resultado<void> emitir_para(std::string rotulo, std::string nome, std::string json) override {
    return emitir_em(std::move(rotulo), std::move(nome), std::move(json));
  }
  Canal canal(const Chamada& chamada, std::uint64_t id) override {
    std::lock_guard g(trava_vistas_);
    // A page that is gone has no entry, and the channel made for it is dead from the start because
    // vista_viva finds none either. Otherwise the channel is bound to the page loaded at the time
    // of this call.
    auto it = geracoes_.find(chamada.vista);
    return novo_canal(chamada.vista, it == geracoes_.end() ? 0 : it->second, id);
  }
  int executar() override {
    // laco_ is set only while the loop runs, which is how the task queued by sair knows whether
    // there is a loop to quit.
    laco_ = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(laco_);
    g_main_loop_unref(laco_);
    laco_ = nullptr;
    return codigo_saida_;
  }
  void sair(int codigo) override {
    no_principal([this, codigo] {
      if (g_shell != this) return;
      codigo_saida_ = codigo;
      if (laco_) g_main_loop_quit(laco_);
    });
  }

  bool enviar_canal(std::uint64_t vista, std::uint64_t geracao, std::uint64_t id,
                    std::string envelope) override {
    // Checked twice. This first test gives the caller its answer at once, on its own thread; true
    // means queued, not received.
    if (!vista_viva(vista, geracao)) return false;
    no_principal([this, vista, geracao, id, envelope = std::move(envelope)] {
      if (g_shell != this) return;
      auto it = janelas_.find(vista);
      // The page may reload between the queueing and this task. A message sent under generation 3
      // is dropped if the view is at 4 by now; otherwise it could reach a channel of the new page
      // that has the same id.
      if (it == janelas_.end() || it->second->geracao_ != geracao) return;
      avaliar(it->second->vista_web_, script_canal(id, envelope));
    });
    return true;
  }
  bool vista_viva(std::uint64_t vista, std::uint64_t geracao) const override {
    std::lock_guard g(trava_vistas_);
    auto it = geracoes_.find(vista);
    return it != geracoes_.end() && it->second == geracao;
  }

  // No callback is given, so neither the script's result nor an error in it comes back to the
  // caller.
  static void avaliar(WebKitWebView* v, const std::string& script) {
    webkit_web_view_evaluate_javascript(v, script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }

  // An empty label addresses each page of the shell. The name is checked and the script built on
  // the calling thread, so a bad name fails here, while success means just that the event was
  // queued. A label that matches no window is not an error.
  Resultado<void> emitir_em(std::string rotulo, std::string nome, std::string json) {
    if (!nome_evento_valido(nome)) return falha(fmt::format("invalid event name {}", nome));
    no_principal([this, rotulo = std::move(rotulo), script = script_evento(nome, json)] {
      if (g_shell != this) return;
      for (auto& [v, j] : janelas_) {
        if (rotulo.empty() || j->rotulo() == rotulo) avaliar(j->vista_web_, script);
      }
    });
    return {};
  }

  void evento_janela(JanelaGtk* j, EventoJanela e) {
    // Silent while the shell is being destroyed, so the windows closed by its destructor raise no
    // events in code that may itself be shutting down.
    if (tratador_janela_ && !encerrando_) tratador_janela_(j->rotulo(), e);
  }

  // Advances the window's counter and the shared table together under the lock. After a reload
  // from 1 to 2, a channel bound to 1 finds 2 in the table and reports false.
  void nova_geracao(JanelaGtk* j) {
    std::lock_guard g(trava_vistas_);
    geracoes_[j->vista_] = ++j->geracao_;
  }
  // With the entry gone, no generation matches and the channels of this page report false on any
  // thread.
  void vista_morta(JanelaGtk* j) {
    std::lock_guard g(trava_vistas_);
    geracoes_.erase(j->vista_);
  }

  void mensagem(JanelaGtk* j, JSCValue* valor, WebKitScriptMessageReply* resposta);
  void sessao_automacao(WebKitAutomationSession* sessao);
  WebKitWebView* vista_para_automacao();
  void destruida(JanelaGtk* j);
  void servir_app(WebKitURISchemeRequest* pedido);

  // Holds a span over the assets, not a copy, so their table must outlive the shell.
  OpcoesShell opcoes_;
  WebKitWebContext* contexto_ = nullptr;
  GMainLoop* laco_ = nullptr;
  int codigo_saida_ = 0;
  bool encerrando_ = false;
  // Whether a driver has already been given the view of the window labelled main.
  bool main_entregue_ = false;
  unsigned janelas_automacao_ = 0;
  Despachante despachante_;
  TratadorEventoJanela tratador_janela_;
  // WebKit keeps a pointer to each handler stored here. A std::map leaves its nodes in place as
  // others are added; a container that moves its elements would break those pointers.
  std::map<std::string, TratadorEsquema> esquemas_;
  // Signal handlers hold bare JanelaGtk pointers, which stay valid because the map owns the
  // objects through unique_ptr and never moves them.
  std::map<std::uint64_t, std::unique_ptr<JanelaGtk>> janelas_;  // by page id
  // Starts at 1, so 0, the default in Chamada, is the id of no page.
  std::uint64_t proxima_vista_ = 1;
  // Guards geracoes_ alone. Mutable so that the const vista_viva can take it.
  mutable std::mutex trava_vistas_;
  std::unordered_map<std::uint64_t, std::uint64_t> geracoes_;  // live pages, any thread
};

JanelaGtk::~JanelaGtk() {
  if (conteudo_) g_object_unref(conteudo_);
}

// Tells a missing or non-string property, for which existe is false, from one that holds an empty
// string; the returned text is empty in both cases.
std::string texto_propriedade(JSCValue* objeto, const char* nome, bool* existe) {
  JSCValue* v = jsc_value_object_get_property(objeto, nome);
  std::string r;
  *existe = v && jsc_value_is_string(v);
  if (*existe) {
    // The JSC call allocates this copy, so it has to be freed with g_free.
    char* s = jsc_value_to_string(v);
    r = s;
    g_free(s);
  }
  if (v) g_object_unref(v);
  return r;
}

// Sorts one message from a page. After the check of the page's address, a string in "e" makes it
// an event for other pages and a string in "c" a command. Problems found before a command's
// Respondedor exists are answered at once with responder_ja; from then on answers go through the
// shared state, so that there is just one.
void ShellGtk::mensagem(JanelaGtk* j, JSCValue* valor, WebKitScriptMessageReply* resposta) {
  // Runs inside WebKit's signal, where the reply is still held by the caller, so no reference is
  // taken as in entregador.
  auto responder_ja = [&](const std::string& envelope) {
    JSCValue* v = jsc_value_new_string(jsc_value_get_context(valor), envelope.c_str());
    webkit_script_message_reply_return_value(resposta, v);
    g_object_unref(v);
  };
  // The address is taken from the view, not from the message, and is tested on each message
  // because the view's page can change.
  const char* uri = webkit_web_view_get_uri(j->vista_web_);
  if (!uri || !origem_permitida(uri)) {
    registrar(fmt::format("command refused: page {} is not of {}", uri ? uri : "", ORIGEM_APP));
    responder_ja(envelope_erro("commands are allowed only from " + std::string(ORIGEM_APP)));
    return;
  }
  if (!jsc_value_is_object(valor)) {
    responder_ja(envelope_erro("malformed bridge message"));
    return;
  }
  bool tem;
  // Page-to-page events are relayed by the shell, not by the dispatcher.
  std::string evento = texto_propriedade(valor, "e", &tem);
  if (tem) {
    bool tem_carga, tem_alvo;
    std::string carga = texto_propriedade(valor, "p", &tem_carga);
    std::string alvo = texto_propriedade(valor, "para", &tem_alvo);
    // The payload becomes part of a script that is evaluated in the receiving pages, so it has to
    // be exactly one JSON value. A missing payload is allowed and passed on as an empty text,
    // which stands for null.
    if (tem_carga && !um_valor_json(carga)) {
      responder_ja(envelope_erro("event payload is not one JSON value"));
      return;
    }
    // Without a target the event goes to each page, the sender's included.
    auto r = emitir_em(tem_alvo ? alvo : std::string(), evento, tem_carga ? carga : std::string());
    responder_ja(r ? envelope_json("null") : envelope_erro(r.error().texto()));
    return;
  }
  Chamada c;
  c.comando = texto_propriedade(valor, "c", &tem);
  if (!tem) {
    responder_ja(envelope_erro("malformed bridge message"));
    return;
  }
  bool tem_bytes;
  // Raw bytes win over JSON when a message carries both. With neither, the command gets an empty
  // object, so a call without arguments still has JSON to parse.
  std::string b64 = texto_propriedade(valor, "b", &tem_bytes);
  if (tem_bytes) {
    auto bytes = de_base64(b64);
    if (!bytes) {
      responder_ja(envelope_erro("malformed bridge message"));
      return;
    }
    c.carga = std::move(*bytes);
  } else {
    bool tem_json;
    std::string json = texto_propriedade(valor, "j", &tem_json);
    c.carga = tem_json ? std::move(json) : std::string("{}");
  }
  c.janela = j->rotulo();
  c.vista = j->vista_;
  // The state is shared between the call, which is moved away, and the local pointer, which lets
  // an exception or an unknown name be answered after the move. It also means the state cannot end
  // as dropped unanswered before this method returns.
  auto estado = std::make_shared<Respondedor::Estado>();
  estado->comando = c.comando;
  estado->entregar = entregador(resposta, jsc_value_get_context(valor));
  c.responder = Respondedor(estado);
  // Copied because c is moved into the dispatcher and its name may be gone when the final message
  // is made.
  std::string nome = c.comando;
  bool conhecido = false;
  if (despachante_) {
    try {
      conhecido = despachante_(std::move(c));
    } catch (...) {
      std::string texto = texto_panico(std::current_exception());
      registrar(texto);
      Respondedor(estado).erro(texto);
      return;
    }
  }
  // Also reached when no dispatcher has been set, since conhecido is then still false.
  if (!conhecido) Respondedor(estado).erro(fmt::format("Command {} not found", nome));
}

// The order matters. The channels die first, so a handler of the event sees them closed; the event
// comes while the widget pointers are still set; then they are cleared, because GTK is about to
// free the widgets.
void ShellGtk::destruida(JanelaGtk* j) {
  vista_morta(j);
  EventoJanela e;
  e.tipo = EventoJanela::Tipo::destruida;
  evento_janela(j, e);
  j->janela_ = nullptr;
  j->vista_web_ = nullptr;
  std::uint64_t v = j->vista_;
  // Freed after the signal: GTK is still inside the window's destruction.
  no_principal([this, v] {
    if (g_shell == this) janelas_.erase(v);
  });
}

// Answers nodi: requests from the asset table. An address outside the app's origin and a path that
// is not in the table get the same not-found error.
void ShellGtk::servir_app(WebKitURISchemeRequest* pedido) {
  std::string uri = webkit_uri_scheme_request_get_uri(pedido);
  const Ativo* a = nullptr;
  if (origem_permitida(uri)) a = achar_ativo(opcoes_.ativos, webkit_uri_scheme_request_get_path(pedido));
  if (!a) {
    GError* e = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", uri.c_str());
    webkit_uri_scheme_request_finish_error(pedido, e);
    g_error_free(e);
    return;
  }
  // The table lives as long as the program: no copy.
  GInputStream* fluxo =
      g_memory_input_stream_new_from_data(a->dados.data(), static_cast<gssize>(a->dados.size()), nullptr);
  WebKitURISchemeResponse* r = webkit_uri_scheme_response_new(fluxo, static_cast<gint64>(a->dados.size()));
  webkit_uri_scheme_response_set_content_type(r, std::string(tipo_mime(a->caminho)).c_str());
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // With headers set, WebKit takes the type from them, not from the call above.
  soup_message_headers_append(h, "Content-Type", std::string(tipo_mime(a->caminho)).c_str());
  // The policy travels with each asset, and nosniff holds the engine to the declared type, so
  // tipo_mime must give the right one or a script or style sheet is refused.
  soup_message_headers_append(h, "Content-Security-Policy", politica_conteudo().c_str());
  soup_message_headers_append(h, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(r, h);
  webkit_uri_scheme_request_finish_with_response(pedido, r);
  g_object_unref(r);
  g_object_unref(fluxo);
}

// The logo as every window's icon (title bars, task bars, switchers), at the
// sizes they ask for. Rendered here rather than through GdkPixbuf's own SVG
// loader, which is a separate package that may be missing.
void definir_icone_padrao(std::span<const Ativo> ativos) {
  const Ativo* logo = achar_ativo(ativos, "/logo.svg");
  std::string_view svg;
  if (logo) svg = {reinterpret_cast<const char*>(logo->dados.data()), logo->dados.size()};
  // The first rendering, at scale 1, serves only to learn the natural width. The scale for each
  // icon follows from it: with a width of 512, the 16 pixel icon uses 16 / 512 = 0.03125 and the
  // 128 pixel one 0.25.
  auto natural = logo ? renderizar_svg(svg, 1.f, nullptr, 4096) : std::nullopt;
  // A width of zero would make the division below meaningless. Lacking an icon is logged and does
  // not stop the start.
  if (!natural || natural->largura == 0) {
    registrar("the windows get no icon: logo.svg is missing or unreadable");
    return;
  }
  GList* icones = nullptr;
  for (int lado : {16, 24, 32, 48, 64, 128}) {
    auto img = renderizar_svg(svg, float(lado) / float(natural->largura), nullptr, 4096);
    // A size that cannot be rendered is left out; the others are still offered.
    if (!img) continue;
    // GdkPixbuf does not copy the pixels it is given, so they live on the heap until its destroy
    // callback deletes them. Rows are packed, four bytes to a pixel, hence a row length of width
    // times 4.
    auto* pixels = new std::vector<std::uint8_t>(std::move(img->pixels));
    icones = g_list_append(
        icones, gdk_pixbuf_new_from_data(
                    pixels->data(), GDK_COLORSPACE_RGB, TRUE, 8, int(img->largura), int(img->altura),
                    int(img->largura) * 4,
                    [](guchar*, gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, pixels));
  }
  gtk_window_set_default_icon_list(icones);
  // GTK has taken its own references, so the list and ours can go.
  g_list_free_full(icones, g_object_unref);
}

// The order is fixed: the main thread is marked before anything is queued to it, GTK must be up
// before icons or a web context are made, and nodi: has to be registered before the first page
// loads from it. If the display fails, contexto_ stays null and the destructor allows for that.
Resultado<void> ShellGtk::iniciar() {
  marcar_thread_principal();
  if (!gtk_init_check(nullptr, nullptr)) return falha("cannot open the display");
  definir_icone_padrao(opcoes_.ativos);
  contexto_ = webkit_web_context_new();
  WebKitSecurityManager* seg = webkit_web_context_get_security_manager(contexto_);
  webkit_web_context_register_uri_scheme(
      contexto_, "nodi",
      [](WebKitURISchemeRequest* p, gpointer d) { static_cast<ShellGtk*>(d)->servir_app(p); }, this, nullptr);
  // Pages on a scheme of our own would otherwise count as insecure and lose web features kept for
  // secure contexts; the CORS mark lets them fetch from the scheme under the usual cross-origin
  // rules.
  webkit_security_manager_register_uri_scheme_as_secure(seg, "nodi");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(seg, "nodi");
  if (opcoes_.automacao) {
    webkit_web_context_set_automation_allowed(contexto_, TRUE);
    g_signal_connect(contexto_, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* sessao, gpointer p) {
                       static_cast<ShellGtk*>(p)->sessao_automacao(sessao);
                     }),
                     this);
  }
  return {};
}

void ShellGtk::sessao_automacao(WebKitAutomationSession* sessao) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, opcoes_.nome_aplicacao.c_str());
  unsigned maior = 0, menor = 0, micro = 0;
  // Parts missing from the version keep their zero: "2.5" is reported as 2.5.0.
  std::sscanf(opcoes_.versao_aplicacao.c_str(), "%u.%u.%u", &maior, &menor, &micro);
  webkit_application_info_set_version(info, maior, menor, micro);
  webkit_automation_session_set_application_info(sessao, info);
  webkit_application_info_unref(info);
  g_signal_connect(sessao, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer p) -> WebKitWebView* {
                     return static_cast<ShellGtk*>(p)->vista_para_automacao();
                   }),
                   this);
}

// The session's first view is the main window's, so a driver starts where a
// user does; later requests get a window of their own.
WebKitWebView* ShellGtk::vista_para_automacao() {
  // The flag is set only when the main window exists. A driver that asks before that gets a new
  // window, and main is still handed out at a later request.
  if (!main_entregue_) {
    if (auto* j = dynamic_cast<JanelaGtk*>(janela("main"))) {
      main_entregue_ = true;
      return j->vista_web_;
    }
  }
  OpcoesJanela o;
  // The counter grows even when the creation fails, so labels run automacao-1, automacao-2 and are
  // not tried again.
  o.rotulo = fmt::format("automacao-{}", ++janelas_automacao_);
  auto j = criar_janela(o);
  if (!j) {
    registrar(j.error().texto());
    return nullptr;
  }
  return static_cast<JanelaGtk*>(*j)->vista_web_;
}

Resultado<void> ShellGtk::registrar_esquema(const std::string& nome, TratadorEsquema t) {
  // "nodi" is taken by iniciar and is not in esquemas_, so it is refused by name.
  if (nome.empty() || nome == "nodi" || esquemas_.contains(nome)) {
    return falha(fmt::format("URI scheme {} is already registered", nome));
  }
  // The address of the stored handler is passed to WebKit below, so entries must not be erased or
  // replaced while the context lives.
  auto [it, _] = esquemas_.emplace(nome, std::move(t));
  webkit_web_context_register_uri_scheme(
      contexto_, nome.c_str(),
      [](WebKitURISchemeRequest* p, gpointer d) {
        // The pair is made at registration and deleted by WebKit's destroy callback. It carries
        // both the shell, needed to find the requesting window, and the handler.
        auto* par = static_cast<std::pair<ShellGtk*, TratadorEsquema*>*>(d);
        PedidoEsquema pe;
        pe.uri = webkit_uri_scheme_request_get_uri(p);
        pe.caminho = webkit_uri_scheme_request_get_path(p);
        if (const char* m = webkit_uri_scheme_request_get_http_method(p)) pe.metodo = m;
        if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(p)) {
          SoupMessageHeadersIter i;
          const char *n, *v;
          soup_message_headers_iter_init(&i, h);
          while (soup_message_headers_iter_next(&i, &n, &v)) {
            std::string chave = n;
            // Header names are case-insensitive in HTTP, so "Range" is stored as "range" and
            // handlers look up one spelling. If a name comes twice, the later value replaces the
            // earlier. The unsigned char keeps bytes above 127 within what tolower accepts.
            std::transform(chave.begin(), chave.end(), chave.begin(),
                           [](unsigned char c) { return std::tolower(c); });
            pe.cabecalhos[chave] = v;
          }
        }
        // A request without a view, or from a view not in the map, leaves the label empty.
        if (WebKitWebView* v = webkit_uri_scheme_request_get_web_view(p)) {
          for (auto& [id, j] : par->first->janelas_) {
            if (j->vista_web_ == v) pe.janela = j->rotulo();
          }
        }
        // From here on the request is sure of an answer: a handler that drops its PedidoEsquema
        // causes the error sent by Estado's destructor.
        pe.estado_ = std::make_shared<PedidoEsquema::Estado>(p);
        (*par->second)(std::move(pe));
      },
      new std::pair<ShellGtk*, TratadorEsquema*>(this, &it->second),
      [](gpointer d) { delete static_cast<std::pair<ShellGtk*, TratadorEsquema*>*>(d); });
  WebKitSecurityManager* seg = webkit_web_context_get_security_manager(contexto_);
  webkit_security_manager_register_uri_scheme_as_secure(seg, nome.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(seg, nome.c_str());
  return {};
}

// Set on a view while the load the shell started is being decided.
constexpr const char* CARGA_DO_SHELL = "nodi-carga-do-shell";

// Links meant for a new window, or clicked with Control or Shift, open in
// the system's handler when they are web, mail or telephone addresses; no
// navigation leaves nodi://app/.
gboolean decidir(WebKitWebView* v, WebKitPolicyDecision* d, WebKitPolicyDecisionType tipo, gpointer) {
  // Other decisions, such as those about responses, are left to WebKit's default by returning
  // FALSE.
  if (tipo != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      tipo != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* a =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(a));
  // A missing address becomes empty text, which matches no known prefix, so the navigation is
  // refused further down unless the shell asked for it.
  std::string_view u = uri ? uri : "";
  bool externo =
      u.starts_with("http:") || u.starts_with("https:") || u.starts_with("mailto:") || u.starts_with("tel:");
  guint mods = webkit_navigation_action_get_modifiers(a);
  bool fora =
      tipo == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || (mods & (GDK_CONTROL_MASK | GDK_SHIFT_MASK));
  // The user's gesture is required, so a script cannot start outside programs by itself. The
  // navigation is ignored in the page whether or not the system's handler could be opened.
  if (externo && fora && webkit_navigation_action_is_user_gesture(a)) {
    if (auto r = abrir_uri(std::string(u)); !r) registrar(r.error().texto());
    webkit_policy_decision_ignore(d);
    return TRUE;
  }
  // The shell makes no windows for pages, so what was not passed to the system ends here.
  if (tipo == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(d);
    return TRUE;
  }
  // A window shows the app's pages only: a script's `location.href = …`
  // never replaces them; a user's click on a web link goes to the browser.
  // The load the shell itself asked for is the one exception.
  if (g_object_steal_data(G_OBJECT(v), CARGA_DO_SHELL)) return FALSE;
  // Reached by navigations that do not carry the shell's mark, which the test above removes as it
  // reads it, so it covers one load only. A plain click on an https link opens the browser and
  // leaves the page; the same address set by a script is just ignored.
  if (!u.starts_with("nodi://app/")) {
    if (externo && webkit_navigation_action_is_user_gesture(a)) {
      if (auto r = abrir_uri(std::string(u)); !r) registrar(r.error().texto());
    }
    webkit_policy_decision_ignore(d);
    return TRUE;
  }
  return FALSE;
}

// alert and confirm as native message boxes, answered without blocking.
gboolean dialogo_script(WebKitWebView* v, WebKitScriptDialog* d, gpointer) {
  auto tipo = webkit_script_dialog_get_dialog_type(d);
  // Prompts and leave-page questions fall to WebKit's own dialogs.
  if (tipo != WEBKIT_SCRIPT_DIALOG_ALERT && tipo != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  GtkWidget* topo = gtk_widget_get_toplevel(GTK_WIDGET(v));
  // The page's text is passed through "%s", since a percent sign in it would otherwise be read as
  // a format. The box is modal to the view's window when it has one.
  GtkWidget* caixa =
      gtk_message_dialog_new(GTK_IS_WINDOW(topo) ? GTK_WINDOW(topo) : nullptr, GTK_DIALOG_MODAL,
                             tipo == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
                             tipo == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_BUTTONS_OK : GTK_BUTTONS_OK_CANCEL,
                             "%s", webkit_script_dialog_get_message(d));
  // The reference keeps the script dialog open after this handler returns. The page's script waits
  // until the response handler closes it, while the main loop goes on running; that handler must
  // both close and release it.
  webkit_script_dialog_ref(d);
  g_signal_connect(caixa, "response", G_CALLBACK(+[](GtkDialog* c, gint resp, gpointer p) {
                     auto* sd = static_cast<WebKitScriptDialog*>(p);
                     if (webkit_script_dialog_get_dialog_type(sd) == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
                       // Any response other than OK, closing the box included, counts as a
                       // refusal.
                       webkit_script_dialog_confirm_set_confirmed(sd, resp == GTK_RESPONSE_OK);
                     }
                     webkit_script_dialog_close(sd);
                     webkit_script_dialog_unref(sd);
                     gtk_widget_destroy(GTK_WIDGET(c));
                   }),
                   d);
  gtk_widget_show(caixa);
  return TRUE;
}

gboolean mostrar_notificacao(WebKitWebView*, WebKitNotification* n, gpointer) {
  // Title and body may each be null, which becomes an empty text. Returning TRUE stops WebKit from
  // showing a notification of its own.
  notificar(webkit_notification_get_title(n) ? webkit_notification_get_title(n) : "",
            webkit_notification_get_body(n) ? webkit_notification_get_body(n) : "");
  return TRUE;
}

gboolean pedido_permissao(WebKitWebView*, WebKitPermissionRequest* p, gpointer) {
  // Notifications are granted without asking; other requests, such as those for location or
  // camera, are denied. TRUE tells WebKit that the decision has been made.
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(p)) {
    webkit_permission_request_allow(p);
    return TRUE;
  }
  webkit_permission_request_deny(p);
  return TRUE;
}

// Makes the part that windows and inner views share: the view, its bridge, its settings and its
// signals. The caller still has to put the view into a container, start the load with carregar and
// add the object to janelas_.
std::unique_ptr<JanelaGtk> ShellGtk::nova_vista(const OpcoesJanela& o) {
  auto j = std::make_unique<JanelaGtk>(this, o.rotulo, proxima_vista_++);
  // The signal handlers keep this pointer. It stays good when the unique_ptr is moved into the
  // map, as the object itself does not move.
  JanelaGtk* jp = j.get();

  j->conteudo_ = webkit_user_content_manager_new();
  // Connect before registering, or the first messages find no handler.
  g_signal_connect(
      j->conteudo_, "script-message-with-reply-received::nodi",
      G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* v, WebKitScriptMessageReply* r, gpointer p) {
        auto* jg = static_cast<JanelaGtk*>(p);
        jg->shell_->mensagem(jg, v, r);
        // TRUE tells WebKit that the reply is taken care of, even though it may be sent later.
        return TRUE;
      }),
      jp);
  webkit_user_content_manager_register_script_message_handler_with_reply(j->conteudo_, "nodi", nullptr);
  // Injected at document start, so it is in place before the page's own scripts run, and in the
  // top frame only, so embedded frames do not get it.
  std::string interno = script_interno(o.rotulo);
  WebKitUserScript* us =
      webkit_user_script_new(interno.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(j->conteudo_, us);
  webkit_user_script_unref(us);

  WebKitWebsitePolicies* politicas =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  // The context, content manager, policies and automation flag can be set only while the object is
  // constructed, hence g_object_new with all of them in place of a later setter.
  j->vista_web_ =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", contexto_, "user-content-manager",
                                   j->conteudo_, "website-policies", politicas, "is-controlled-by-automation",
                                   opcoes_.automacao ? TRUE : FALSE, nullptr));
  g_object_unref(politicas);
  WebKitSettings* s = webkit_web_view_get_settings(j->vista_web_);
  webkit_settings_set_enable_developer_extras(s, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(s, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(s, opcoes_.console_na_saida);
  if (!o.composicao_acelerada)
    webkit_settings_set_hardware_acceleration_policy(s, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GdkRGBA cor;
  // Set before the load so that no other colour flashes up; criar_janela replaces it for a
  // transparent window.
  if (cor_de(o.cor_fundo, &cor)) webkit_web_view_set_background_color(j->vista_web_, &cor);

  g_signal_connect(j->vista_web_, "decide-policy", G_CALLBACK(decidir), nullptr);
  g_signal_connect(j->vista_web_, "script-dialog", G_CALLBACK(dialogo_script), nullptr);
  g_signal_connect(j->vista_web_, "show-notification", G_CALLBACK(mostrar_notificacao), nullptr);
  g_signal_connect(j->vista_web_, "permission-request", G_CALLBACK(pedido_permissao), nullptr);
  // Returning no widget refuses window.open and the like, in line with decidir, which ignores
  // new-window navigations.
  g_signal_connect(
      j->vista_web_, "create",
      G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }),
      nullptr);
  // The commit is the point at which the new page replaces the old. Earlier stages can still fail
  // and leave the old page, with its channels, in place.
  g_signal_connect(j->vista_web_, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer p) {
                     auto* jg = static_cast<JanelaGtk*>(p);
                     // A new page: channels of the old one stop.
                     if (e == WEBKIT_LOAD_COMMITTED) jg->shell_->nova_geracao(jg);
                   }),
                   jp);

  return j;
}

// Enters the page in the shared table before its load starts, then loads it. The view must already
// be configured, since its scripts may send messages as soon as they run.
void ShellGtk::carregar(JanelaGtk* j, const OpcoesJanela& o) {
  {
    std::lock_guard g(trava_vistas_);
    geracoes_[j->vista_] = j->geracao_;
  }
  std::string url = o.url;
  url += (url.find('?') == std::string::npos ? "?janela=" : "&janela=");
  url += o.rotulo;
  g_object_set_data(G_OBJECT(j->vista_web_), CARGA_DO_SHELL, GINT_TO_POINTER(1));
  webkit_web_view_load_uri(j->vista_web_, url.c_str());
}

// Builds the window around a view from nova_vista and connects its signals before anything is
// loaded or shown, so no event is missed. Returns a pointer that the shell owns and that dies
// after the window's destroy signal.
Resultado<Janela*> ShellGtk::criar_janela(const OpcoesJanela& o) {
  // Labels address events, inner views and calls, so they must be unique across windows and inner
  // views; an empty one, which means all pages in emitir_em, is refused too.
  if (o.rotulo.empty() || janela(o.rotulo))
    return falha(fmt::format("a window labeled {} already exists", o.rotulo));
  auto j = nova_vista(o);
  JanelaGtk* jp = j.get();
  j->janela_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  if (o.transparente) tornar_transparente(j->janela_, j->vista_web_);
  gtk_window_set_title(j->janela_, o.titulo.c_str());
  // WM_WINDOW_ROLE: tools and tests tell the windows apart by their label.
  gtk_window_set_role(j->janela_, o.rotulo.c_str());
  gtk_window_set_default_size(j->janela_, static_cast<int>(o.largura), static_cast<int>(o.altura));
  gtk_window_set_decorated(j->janela_, o.decoracoes);
  gtk_window_set_resizable(j->janela_, o.redimensionavel);
  // Logical pixels, as GTK takes them, unlike definir_posicao, which divides physical ones by the
  // scale.
  if (o.posicao) gtk_window_move(j->janela_, o.posicao->x, o.posicao->y);
  if (o.vistas_internas) {
    // The page fills the window; inner views lie over it.
    j->sobreposicao_ = GTK_OVERLAY(gtk_overlay_new());
    gtk_container_add(GTK_CONTAINER(j->sobreposicao_), GTK_WIDGET(j->vista_web_));
    gtk_container_add(GTK_CONTAINER(j->janela_), GTK_WIDGET(j->sobreposicao_));
    gtk_widget_show(GTK_WIDGET(j->sobreposicao_));
  } else {
    gtk_container_add(GTK_CONTAINER(j->janela_), GTK_WIDGET(j->vista_web_));
  }
  gtk_widget_show(GTK_WIDGET(j->vista_web_));

  // GTK sends this for moves and for resizes, and also when nothing has changed. Both values are
  // compared with the last ones, and an event is raised just for what differs. FALSE lets GTK go
  // on with its own handling, which the layout depends on.
  g_signal_connect(j->janela_, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEventConfigure*, gpointer p) {
                     auto* jg = static_cast<JanelaGtk*>(p);
                     auto pos = jg->posicao_externa();
                     auto tam = jg->tamanho_interno();
                     if (pos && (!jg->ultima_posicao_ || pos->x != jg->ultima_posicao_->x ||
                                 pos->y != jg->ultima_posicao_->y)) {
                       // Stored before the event is raised, so a handler that moves the window
                       // again is compared with the new position.
                       jg->ultima_posicao_ = pos;
                       EventoJanela e;
                       e.tipo = EventoJanela::Tipo::movida;
                       e.posicao = *pos;
                       jg->shell_->evento_janela(jg, e);
                     }
                     if (tam && (!jg->ultimo_tamanho_ || tam->largura != jg->ultimo_tamanho_->largura ||
                                 tam->altura != jg->ultimo_tamanho_->altura)) {
                       jg->ultimo_tamanho_ = tam;
                       EventoJanela e;
                       e.tipo = EventoJanela::Tipo::redimensionada;
                       e.tamanho = *tam;
                       jg->shell_->evento_janela(jg, e);
                     }
                     return FALSE;
                   }),
                   jp);
  g_signal_connect(j->janela_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer p) -> gboolean {
                     auto* jg = static_cast<JanelaGtk*>(p);
                     // TRUE stops the close. A disabled window does so without telling the event
                     // handler.
                     if (!jg->habilitada_) return TRUE;
                     bool impedir = false;
                     EventoJanela e;
                     e.tipo = EventoJanela::Tipo::pedido_fechar;
                     // Points at a local, so impedir_fechamento works only until the handler
                     // returns; a copy of the event kept for later must not call it.
                     e.impedir_ = &impedir;
                     jg->shell_->evento_janela(jg, e);
                     // False lets GTK destroy the window, which raises the destroy signal
                     // connected below and so leads to destruida.
                     return impedir;
                   }),
                   jp);
  g_signal_connect(j->janela_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer p) {
                     auto* jg = static_cast<JanelaGtk*>(p);
                     jg->shell_->destruida(jg);
                   }),
                   jp);

  carregar(jp, o);
  if (o.visivel) {
    gtk_widget_show(GTK_WIDGET(j->janela_));
  } else {
    // An unmapped window gets no allocation, and its page would see a 0 x 0
    // viewport until shown; give it its default size now.
    GtkWidget* w = GTK_WIDGET(j->janela_);
    // Realising creates the window on the server without showing it; the size can then be given by
    // hand.
    gtk_widget_realize(w);
    // The result is not used, but GTK warns when a widget is given a size without having been
    // asked for its preferred one first.
    gtk_widget_get_preferred_size(w, nullptr, nullptr);
    GtkAllocation a{0, 0, static_cast<int>(o.largura), static_cast<int>(o.altura)};
    gtk_widget_size_allocate(w, &a);
  }
  // The map takes over the ownership; jp and the pointers held by the signals stay valid.
  janelas_.emplace(j->vista_, std::move(j));
  return jp;
}

// Lays a view over the page of a window that has an overlay. Its place is kept in lugar_ and read
// by the overlay's position handler, so definir_posicao, definir_tamanho_interno, mostrar and
// esconder work by changing fields and asking for a new layout.
Resultado<Janela*> ShellGtk::criar_vista_interna(const std::string& hospedeira, const OpcoesJanela& o) {
  if (o.rotulo.empty() || janela(o.rotulo))
    return falha(fmt::format("a window labeled {} already exists", o.rotulo));
  auto* h = static_cast<JanelaGtk*>(janela(hospedeira));
  // Only a window made with vistas_internas has an overlay. An inner view has none, so views
  // cannot be nested.
  if (!h || !h->sobreposicao_) return falha(fmt::format("window {} holds no inner views", hospedeira));
  auto j = nova_vista(o);
  JanelaGtk* jp = j.get();
  j->hospedeira_ = h;
  GtkWidget* w = GTK_WIDGET(j->vista_web_);
  // Logical pixels, at least 1 x 1, at the page's top-left corner until definir_posicao is called.
  j->lugar_ = {0, 0, static_cast<int>(std::max(1u, o.largura)), static_cast<int>(std::max(1u, o.altura))};
  gtk_widget_set_size_request(w, j->lugar_.width, j->lugar_.height);
  // One handler on the host's overlay places all of its inner views, finding each by its widget.
  if (!h->posicionar_internas_) {
    h->posicionar_internas_ = true;
    g_signal_connect(
        h->sobreposicao_, "get-child-position",
        G_CALLBACK(+[](GtkOverlay* ov, GtkWidget* filho, GdkRectangle* r, gpointer p) -> gboolean {
          auto* shell = static_cast<ShellGtk*>(p);
          for (auto& [v, jg] : shell->janelas_) {
            if (!jg->hospedeira_ || GTK_WIDGET(jg->vista_web_) != filho) continue;
            *r = jg->lugar_;
            // Out of sight: past the window's right edge, at its size.
            if (jg->fora_) r->x = gtk_widget_get_allocated_width(GTK_WIDGET(ov)) + 16;
            return TRUE;
          }
          // A child that is not among the known views is left to the overlay's default placement.
          return FALSE;
        }),
        this);
  }
  // The view gets a window of the X server's own: drawn into the main
  // window's, the page beneath painted over it wherever that page changed
  // (a menu opening, the playhead). The pointer goes on to the page
  // beneath, which keeps every gesture: the view's windows take no input.
  auto deixar_passar = +[](GtkWidget* v, gpointer) {
    // Walks from the view's window up to, but not including, the top-level one. An empty input
    // region on each means that the X server finds nothing to hit there, so the windows between
    // must be covered as well as the view's own.
    GdkWindow* g = gtk_widget_get_window(v);
    if (!g) return;
    gdk_window_ensure_native(g);
    GdkWindow* topo = gtk_widget_get_window(gtk_widget_get_toplevel(v));
    cairo_region_t* nada = cairo_region_create();
    for (; g && g != topo; g = gdk_window_get_parent(g)) {
      gdk_window_set_pass_through(g, TRUE);
      gdk_window_input_shape_combine_region(g, nada, 0, 0);
    }
    cairo_region_destroy(nada);
  };
  // Connected to run after the default handler, which is what creates the GdkWindow; before it
  // there would be nothing to change.
  g_signal_connect_after(w, "realize", G_CALLBACK(deixar_passar), nullptr);
  // GTK also asks the view to draw while it paints the main window (the
  // view's window is native inside the overlay's client-side one), and the
  // web view would paint its picture into the main window's own pixels,
  // over the page's menu where a hole lets that window show.
  g_signal_connect(w, "draw", G_CALLBACK(+[](GtkWidget* v, cairo_t* cr, gpointer) -> gboolean {
                     GdkWindow* g = gtk_widget_get_window(v);
                     // TRUE ends the drawing here, when the context is meant for another window.
                     // For the view's own window the result is FALSE and the web view paints as
                     // usual.
                     return g && !gtk_cairo_should_draw_window(cr, g);
                   }),
                   nullptr);
  gtk_overlay_add_overlay(h->sobreposicao_, w);
  gtk_overlay_set_overlay_pass_through(h->sobreposicao_, w, TRUE);
  // Covers a view that has been realised by now. Running twice does no harm, as it sets the same
  // empty regions again.
  if (gtk_widget_get_realized(w)) deixar_passar(w, nullptr);
  g_signal_connect(w, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer p) {
                     auto* jg = static_cast<JanelaGtk*>(p);
                     // GTK may emit destroy more than once for a widget. destruida clears
                     // vista_web_, so the event and the removal happen a single time.
                     if (jg->vista_web_) jg->shell_->destruida(jg);
                   }),
                   jp);
  carregar(jp, o);
  janelas_.emplace(j->vista_, std::move(j));
  // Goes through mostrar, which also clears fora_; showing the widget alone would leave it outside
  // the window.
  if (o.visivel) jp->mostrar();
  return jp;
}

// Takes the shell down in steps: events off, windows destroyed, queued tasks run, then the objects
// and the context released. Must run on the main thread, like the GTK calls it makes.
ShellGtk::~ShellGtk() {
  encerrando_ = true;
  // Collected first, because destroying a window leads to destruida, which has entries removed
  // from the map being walked. Inner views are not listed: they go with their host.
  std::vector<GtkWindow*> abertas;
  for (auto& [v, j] : janelas_) {
    if (j->janela_) abertas.push_back(j->janela_);
  }
  for (GtkWindow* w : abertas) gtk_widget_destroy(GTK_WIDGET(w));
  // Let the answers and releases already queued reach WebKit.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  // Releases what the queued removals have not, before the context that the views were made with.
  janelas_.clear();
  if (contexto_) g_object_unref(contexto_);
  // Cleared last, so tasks run by the loop above still find their shell and do their work. A task
  // that runs later sees another value and leaves the freed members alone.
  g_shell = nullptr;
}

}  // namespace

Resultado<std::unique_ptr<Shell>> Shell::iniciar(OpcoesShell opcoes) {
  if (g_shell) return falha("the shell is already running");
  auto s = std::make_unique<ShellGtk>(opcoes);
  // On failure the half-started shell is destroyed here and g_shell stays null, so a new attempt
  // is possible.
  if (auto r = s->iniciar(); !r) return std::unexpected(r.error());
  g_shell = s.get();
  return std::unique_ptr<Shell>(std::move(s));
}

// The condition is tested before the limit, so one that already holds gives true even with a limit
// of zero. With a limit of 100 ms the timer wakes the loop about every 5 ms, and the end is
// noticed soon after 100 ms unless a handler runs for longer.
bool Shell::rodar_ate(const std::function<bool()>& pronto, std::chrono::milliseconds limite) {
  auto fim = std::chrono::steady_clock::now() + limite;
  // A periodic wake-up keeps the blocking iteration from sleeping past the
  // limit or past a condition set by another thread.
  guint despertador = g_timeout_add(
      5, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool ok = true;
  while (!pronto()) {
    if (std::chrono::steady_clock::now() >= fim) {
      ok = false;
      break;
    }
    // Blocks until some source is ready, which avoids spinning; the timer sees to it that this is
    // never long.
    g_main_context_iteration(nullptr, TRUE);
  }
  // The timer's callback always asks to continue, so it would go on firing after the return if it
  // were not removed.
  g_source_remove(despertador);
  return ok;
}

// Null for a null argument, for an inner view and for a window already destroyed.
GtkWindow* janela_gtk(Janela* j) {
  auto* jg = dynamic_cast<JanelaGtk*>(j);
  return jg ? jg->janela_ : nullptr;
}

// Cuts the given rectangles, relative to the view's window, out of the view. Each call replaces
// the earlier holes, and an empty list removes them all. Before the view is realised it has no
// window to shape and the call has no effect.
void furar_vista_interna(Janela& vista, const std::vector<Retangulo>& buracos) {
  auto* j = dynamic_cast<JanelaGtk*>(&vista);
  if (!j || !j->hospedeira_ || !j->vista_web_) return;
  GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(j->vista_web_));
  if (!g) return;
  // A null region tells GDK to remove the shape, which makes the windows whole again.
  cairo_region_t* r = nullptr;
  if (!buracos.empty()) {
    // Starts from the whole view and takes the holes away, so overlapping holes, or parts lying
    // outside the view, need no special care.
    const cairo_rectangle_int_t tudo{0, 0, gdk_window_get_width(g), gdk_window_get_height(g)};
    r = cairo_region_create_rectangle(&tudo);
    for (const auto& b : buracos) {
      const cairo_rectangle_int_t c{b.x, b.y, static_cast<int>(b.largura), static_cast<int>(b.altura)};
      cairo_region_subtract_rectangle(r, &c);
    }
  }
  // The view's window and the overlay's native windows holding it, each
  // with the region in its own coordinates: the X server then keeps the
  // view out of the holes and shows the page's drawing there.
  GdkWindow* topo = gtk_widget_get_window(gtk_widget_get_toplevel(GTK_WIDGET(j->vista_web_)));
  // The offset of the view within the window being shaped. It starts at 0, 0 for the view's own
  // window; if that lies at 300, 40 in its parent, the parent is shaped with 300, 40, and further
  // positions are added on the way up.
  int dx = 0, dy = 0;
  for (; g && g != topo; g = gdk_window_get_parent(g)) {
    gdk_window_shape_combine_region(g, r, dx, dy);
    int x = 0, y = 0;
    gdk_window_get_position(g, &x, &y);
    dx += x;
    dy += y;
  }
  if (r) cairo_region_destroy(r);
}

}  // namespace nodi::plataforma
