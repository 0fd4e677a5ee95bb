/*
 * Runs the three helper windows of a recording: the overlay (region selector, countdown or frame),
 * the control bar and the drawing layer. At startup a warm-up creates them, maps them briefly and
 * parks them. A recording then places the layer and the bar while they are still invisible, lets
 * the bar appear once it starts, and hides everything when it closes. Window work is sent to the
 * main thread and the caller waits for it. Two pieces of shared state tie the steps together:
 * placement counters, which keep the warm-up off windows a recording has taken, and reveal
 * records, which hold a window at zero opacity until it may show.
 */
#include "gravacao/janelas_auxiliares.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include "base/aplicacao.h"
#include "base/idioma.h"
#include "base/registrar.h"
#include "plataforma/principal.h"
#include "splash/splash.h"

namespace nodi {

using plataforma::Janela;
using plataforma::no_principal_e_esperar;

namespace {

// Counted from the start time given to preparar_janelas_auxiliares, so time spent opening devices
// is part of the wait.
constexpr auto ESPERA_AQUECIMENTO = std::chrono::milliseconds(600);
// How long the warm-up leaves the windows mapped before it hides them again.
constexpr auto TEMPO_PARQUEADA = std::chrono::milliseconds(500);
// Polling period of seguir_janela_gravada: about 16 looks a second, so the frame trails a moved
// window by roughly one period.
constexpr auto PERIODO_SEGUIDOR = std::chrono::milliseconds(60);
// A page that never reports its first paint is shown anyway after this: on
// this machine a freshly mapped page paints within a second.
constexpr auto ESPERA_PINTURA = std::chrono::milliseconds(3000);

std::string mensagem_em_andamento() {
  return std::string(msg("já existe uma gravação em andamento", "a recording is already in progress",
                         "ya hay una grabación en curso"));
}
std::string mensagem_sem_gravacao() {
  return std::string(
      msg("nenhuma gravação em andamento", "no recording in progress", "no hay ninguna grabación en curso"));
}

// Null when there is no shell or no window by that name; callers take that as nothing to do.
Janela* janela(Aplicacao& app, std::string_view rotulo) {
  return app.shell ? app.shell->janela(rotulo) : nullptr;
}

// How many times the recording placed each window: the warm-up hides only
// those it showed itself and nobody placed since (a window manager may have
// moved a parked window into view, so its position tells nothing).
std::atomic<unsigned> COLOCACOES[3];
// Slots: overlay 0, barra 1, and 2 for any other name, which here is the drawing layer.
std::atomic<unsigned>& colocacoes(std::string_view rotulo) {
  return COLOCACOES[rotulo == "overlay" ? 0 : rotulo == "barra" ? 1 : 2];
}

// Counts the placement and moves the window in one main-thread step, so the warm-up's check, also
// on the main thread, cannot fall between the two.
void posicionar(Janela& j, std::int32_t x, std::int32_t y, std::uint32_t largura, std::uint32_t altura) {
  colocacoes(j.rotulo()).fetch_add(1);
  j.definir_posicao({x, y});
  j.definir_tamanho_interno({largura, altura});
}

// The drawing layer has no window manager (its input shape alone lets the
// clicks through); the others are taken out of its hands meanwhile.
void ignorar_cliques(Janela& j, bool ignora) {
  if (j.rotulo() == "desenho")
    plataforma::passar_cliques(j, ignora);
  else
    plataforma::ignorar_mouse(j, ignora);
}

// The bar and the drawing layer are mapped before their pages have painted
// (an unpainted web view shows black): they stay invisible until the page
// reports its first paint, and the bar also until the recording starts.
// Main thread only.
struct Revelacao {
  // Number of the current mapping. A timer keeps the number it was started with, so one left from
  // an earlier mapping cannot reveal a later one.
  unsigned geracao = 0;
  // Mapped at zero opacity and still waiting to show; hiding the window clears it.
  bool pendente = false;
  bool pintada = false;
  // True from the start for the drawing layer; for the bar it turns true in liberar_barra.
  bool liberada = false;
};
Revelacao REVELACOES[2];
// Null for the overlay, which has no reveal record and is shown directly.
Revelacao* revelacao(std::string_view rotulo) {
  return rotulo == "barra" ? &REVELACOES[0] : rotulo == "desenho" ? &REVELACOES[1] : nullptr;
}

// Called both when the page has painted and when the bar is let go, so whichever comes last
// reveals the window. Clearing `pendente` makes that happen once per mapping.
void revelar_se_pronta(Janela& j) {
  Revelacao* r = revelacao(j.rotulo());
  if (!r || !r->pendente || !r->pintada || !r->liberada) return;
  r->pendente = false;
  plataforma::definir_opacidade(j, 1.0);
  // The layer's input follows the drawing switch alone.
  if (j.rotulo() == "barra") plataforma::passar_cliques(j, false);
}

// Takes the page's own report (no number, valid for the current mapping) or the timer's (with its
// number). Example: a window mapped as 4, hidden and mapped again as 5 within three seconds
// ignores the timer of 4 and waits for its own.
void marcar_pintada(Aplicacao& app, std::string_view rotulo, std::optional<unsigned> geracao) {
  Revelacao* r = revelacao(rotulo);
  Janela* j = janela(app, rotulo);
  if (!r || !j || !r->pendente || (geracao && *geracao != r->geracao)) return;
  r->pintada = true;
  revelar_se_pronta(*j);
}

// Maps the window invisible and unclickable; it shows once painted (and,
// for the bar, let go by liberar_barra).
void mapear_invisivel(Aplicacao& app, Janela& j) {
  Revelacao* r = revelacao(j.rotulo());
  if (!r) return;
  const unsigned geracao = ++r->geracao;
  r->pendente = true;
  r->pintada = false;
  r->liberada = j.rotulo() != "barra";
  // Before the window is mapped: otherwise its unpainted page would be on screen for a moment.
  plataforma::definir_opacidade(j, 0.0);
  // The input shape only: taking the bar from the window manager would
  // unmap and map it again when it shows.
  plataforma::passar_cliques(j, true);
  // Counts as a placement, so a warm-up still running will not hide the window.
  colocacoes(j.rotulo()).fetch_add(1);
  plataforma::mostrar_sem_ativar(j);
  // Sleeps on its own thread to keep the main one free, then posts back. It carries the label, not
  // the window pointer, and the window is looked up again on arrival; `app` is held by reference
  // and must outlive the wait.
  std::thread([&app, rotulo = j.rotulo(), geracao] {
    std::this_thread::sleep_for(ESPERA_PINTURA);
    plataforma::no_principal([&app, rotulo, geracao] { marcar_pintada(app, rotulo, geracao); });
  }).detach();
}

// A paint report or timer that arrives after the window was hidden then finds nothing pending and
// leaves its opacity and input alone.
void esquecer_revelacao(std::string_view rotulo) {
  if (Revelacao* r = revelacao(rotulo)) r->pendente = false;
}

// The negated test also sends NaN to 0. Both ends are clamped because converting an out-of-range
// double to an integer is undefined; within range the fraction is dropped, 660.9 giving 660.
std::uint32_t limitar_u32(double v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(v);
}

}  // namespace

// Saturates at the limits and turns NaN into 0, since the plain cast is undefined for those
// values. Rounds toward zero: -1.9 gives -1.
std::int32_t truncar_i32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

// The frame lies wholly outside the recorded rectangle, which is the hole of the ring. Example:
// 800x600 at (100, 100) with scale 1.5 gives a thickness of 18, so the outer box is 836x636 at
// (82, 82). An unknown scale counts as 1, and negative sizes become 0 before the unsigned cast.
plataforma::Anel anel_moldura(const RetanguloMonitor& r, std::optional<double> escala) {
  const std::int32_t e = escala ? truncar_i32(12.0 * *escala) : 12;
  plataforma::Anel a;
  a.externo = {r.x - e, r.y - e, static_cast<unsigned>(std::max(0, r.largura + 2 * e)),
               static_cast<unsigned>(std::max(0, r.altura + 2 * e))};
  a.interno = {r.x, r.y, static_cast<unsigned>(std::max(0, r.largura)),
               static_cast<unsigned>(std::max(0, r.altura))};
  return a;
}

// The bar is taller while drawing is on: at scale 1.25 it goes from 90 to 150 pixels.
std::uint32_t altura_barra(bool desenho, double escala) {
  const std::int32_t h = truncar_i32((desenho ? 120.0 : 72.0) * escala);
  return h < 0 ? 0u : static_cast<std::uint32_t>(h);
}

// Looking up and creating happen in one main-thread step, so two callers cannot both create the
// same window. New windows start hidden at the parking position; the caller places and shows them.
Resultado<Janela*> obter_ou_criar_janela(Aplicacao& app, std::string_view rotulo) {
  return no_principal_e_esperar([&app, r = std::string(rotulo)]() -> Resultado<Janela*> {
    if (!app.shell) return falha("criar janela " + r + ": no display");
    if (Janela* j = app.shell->janela(r)) return j;
    plataforma::OpcoesJanela o;
    o.rotulo = r;
    o.titulo = "Nodi";
    o.visivel = false;
    o.decoracoes = false;
    o.transparente = true;
    o.largura = r == "barra" ? 440 : 800;
    o.altura = r == "barra" ? 72 : 600;
    auto j = app.shell->criar_janela(o);
    if (!j) return falha(std::move(j.error()).contexto("criar janela " + r));
    plataforma::preparar_auxiliar(
        **j, r == "barra" ? plataforma::PapelAuxiliar::barra : plataforma::PapelAuxiliar::camada);
    // Set while the window is still hidden, before its first mapping.
    if (r == "desenho") plataforma::sem_gerenciador(**j);
    (*j)->definir_posicao({PARQUE, PARQUE});
    // The bar and the overlay stay out of the video. The drawing layer does not, since what is
    // drawn on it belongs in the recording.
    if (r != "desenho") plataforma::excluir_da_captura(**j, true);
    return *j;
  });
}

// The mode is stored before the event goes out, so a page that asks through overlay_modo after
// receiving it gets the new mode, never the previous one.
void definir_modo_overlay(Estado& estado, Aplicacao& app, ModoOverlay modo) {
  // Built first, because `modo` is moved into the state next.
  const std::string texto = json_modo_overlay(modo);
  *estado.modo_overlay.travar() = std::move(modo);
  if (app.shell) (void)app.shell->emitir_para("overlay", "overlay-modo", texto);
}

void recortar_overlay(Aplicacao& app, const std::optional<RetanguloMonitor>& r) {
  no_principal_e_esperar([&] {
    Janela* j = janela(app, "overlay");
    if (!j) return;
    if (!r) {
      plataforma::recortar(*j, std::nullopt);
      return;
    }
    // The scale is read from the window at each call, as the thickness of the frame depends on it.
    plataforma::recortar(*j, anel_moldura(*r, plataforma::escala_janela(*j)));
  });
}

// Shows the window without activating it, so the application being recorded keeps the keyboard
// focus.
void preparar_janela_ferramenta(Janela& j) {
  colocacoes(j.rotulo()).fetch_add(1);
  plataforma::mostrar_sem_ativar(j);
  // Set again at each showing: the overlay may have served as selector or countdown, for which
  // mostrar_overlay turns the exclusion off.
  if (j.rotulo() != "desenho") plataforma::excluir_da_captura(j, true);
}

// With a rectangle the overlay is the recording frame: mouse ignored, no focus, left out of the
// capture. Without one it is the selector or countdown, which takes mouse and focus. It fails only
// when the window cannot be obtained.
Resultado<void> mostrar_overlay(Aplicacao& app, const InfoMonitor& monitor,
                                const std::optional<RetanguloMonitor>& r) {
  auto j = obter_ou_criar_janela(app, "overlay");
  if (!j) return std::unexpected(j.error());
  no_principal_e_esperar([&] {
    Janela& o = **j;
    // Shaped before it moves over the monitor: the capture leaves out what
    // the frame covers, and its ring seen for a moment as a whole box would
    // leave out the recorded region itself.
    if (!r)
      plataforma::recortar(o, std::nullopt);
    else
      plataforma::recortar(o, anel_moldura(*r, plataforma::escala_janela(o)));
    posicionar(o, monitor.x, monitor.y, monitor.largura, monitor.altura);
    plataforma::ignorar_mouse(o, r.has_value());
    if (r) {
      preparar_janela_ferramenta(o);
    } else {
      // The selector and the countdown are part of what the user records.
      plataforma::excluir_da_captura(o, false);
      plataforma::mostrar_sem_ativar(o);
      plataforma::focar_auxiliar(o);
    }
  });
  return {};
}

// Works for any label; a window that does not exist is skipped.
void esconder_janela(Aplicacao& app, std::string_view rotulo) {
  no_principal_e_esperar([&] {
    esquecer_revelacao(rotulo);
    Janela* j = janela(app, rotulo);
    if (!j) return;
    // The layer may hold the keyboard if drawing was on, so it gives it up before it disappears.
    if (rotulo == "desenho") plataforma::soltar_foco(*j);
    j->esconder();
  });
}

void janela_pintada(Aplicacao& app, std::string_view rotulo) {
  no_principal_e_esperar([&] { marcar_pintada(app, rotulo, std::nullopt); });
}

// A layer that cannot be created is not reported: the recording goes on, and modo_desenho tries to
// create it again.
void preparar_desenho(Aplicacao& app, const InfoMonitor& monitor) {
  auto j = obter_ou_criar_janela(app, "desenho");
  if (!j) return;
  no_principal_e_esperar([&] {
    Janela& d = **j;
    posicionar(d, monitor.x, monitor.y, monitor.largura, monitor.altura);
    mapear_invisivel(app, d);
  });
}

void liberar_barra(Aplicacao& app, Estado& estado) {
  no_principal_e_esperar([&] {
    Janela* b = janela(app, "barra");
    // A recording stopped meanwhile has its bar hidden for good.
    const Fase f = ler_fase(estado);
    // The phase is read here on the main thread, not by the caller, because it may change while
    // this step waits its turn.
    if (!b || (f != Fase::gravando && f != Fase::pausado)) return;
    Revelacao* r = revelacao("barra");
    // Nothing is pending when, for example, colocar_barra left the bar unmapped because the
    // setting is off. It is then mapped invisible here and waits for its paint report or the
    // timer.
    if (!r->pendente) mapear_invisivel(app, *b);
    preparar_janela_ferramenta(*b);
    // Restacked after the bar is shown, so that the layer, which covers the whole monitor, does
    // not lie over its buttons.
    if (Janela* d = janela(app, "desenho"); d && d->visivel().value_or(false))
      plataforma::empilhar_abaixo(*d, *b);
    // A bar whose page has already painted appears at once; otherwise marcar_pintada reveals it
    // later.
    r->liberada = true;
    revelar_se_pronta(*b);
  });
}

void emitir_desenho_ativo(Aplicacao& app, bool ativo) {
  if (app.shell) (void)app.shell->emitir("desenho-ativo", ativo ? "true" : "false");
}

// Changes the height while the bottom edge stays put, so the bar grows upward. Example: at y 992
// with height 72, turning drawing on gives height 120 and y 992 + 72 - 120 = 944; the bottom stays
// at 1064.
void ajustar_barra(Aplicacao& app, bool desenho) {
  no_principal_e_esperar([&] {
    Janela* j = janela(app, "barra");
    if (!j) return;
    const double s = plataforma::escala_janela(*j);
    std::optional<plataforma::Retangulo> g = plataforma::geometria_externa(*j);
    // Falls back to the window's own position and size; with neither known, the bar is left as it
    // is.
    if (!g) {
      auto p = j->posicao_externa();
      auto t = j->tamanho_externo();
      if (!p || !t) return;
      g = plataforma::Retangulo{p->x, p->y, t->largura, t->altura};
    }
    const std::uint32_t h = altura_barra(desenho, s);
    if (h == g->altura) return;
    // The heights are cast to signed before subtracting: growing makes the difference negative,
    // which would wrap in unsigned arithmetic.
    plataforma::definir_geometria(
        *j,
        {g->x, g->y + static_cast<std::int32_t>(g->altura) - static_cast<std::int32_t>(h), g->largura, h});
  });
}

void mostrar_principal(Aplicacao& app) {
  no_principal_e_esperar([&] {
    Janela* j = janela(app, "main");
    if (!j) return;
    j->mostrar();
    j->desminimizar();
    j->focar();
  });
}

// The windows are hidden before the drawings are cleared and the bar goes back to its low height,
// so neither change is seen. The main window comes back last.
void fechar_janelas_gravacao(Estado& estado, Aplicacao& app) {
  definir_modo_overlay(estado, app, OverlayOculto{});
  for (const char* r : {"overlay", "barra", "desenho"}) esconder_janela(app, r);
  if (app.shell) (void)app.shell->emitir("desenho-limpar", "null");
  emitir_desenho_ativo(app, false);
  ajustar_barra(app, false);
  mostrar_principal(app);
}

// Centred along the bottom edge with a scaled margin of 16. Example: a 1920x1080 monitor at (0, 0)
// with scale 1.5 gives a 660x108 bar at x (1920 - 660) / 2 = 630 and y 1080 - 108 - 24 = 948.
plataforma::Retangulo geometria_barra(std::int32_t mx, std::int32_t my, std::int32_t mw, std::int32_t mh,
                                      double s) {
  const std::int32_t w = truncar_i32(440.0 * s), h = truncar_i32(72.0 * s);
  return {mx + (mw - w) / 2, my + mh - h - truncar_i32(16.0 * s), static_cast<std::uint32_t>(std::max(w, 0)),
          static_cast<std::uint32_t>(std::max(h, 0))};
}

void colocar_barra(Aplicacao& app, Estado& estado, const InfoMonitor& monitor) {
  auto barra = obter_ou_criar_janela(app, "barra");
  if (!barra) return;
  // Looked up again by its origin to get the scale from the current list; if no monitor starts
  // there now, the given one is used with scale 1.
  const auto m = monitor_na_posicao(estado, monitor.x, monitor.y);
  const InfoMonitor& r = m ? *m : monitor;
  const auto g = geometria_barra(r.x, r.y, static_cast<std::int32_t>(r.largura),
                                 static_cast<std::int32_t>(r.altura), m ? m->escala : 1.0);
  // With the setting off the bar is still placed, just not mapped, so liberar_barra finds it in
  // position.
  const bool mostrar = estado.config.copia().barra;
  no_principal_e_esperar([&] {
    posicionar(**barra, g.x, g.y, g.largura, g.altura);
    // Mapped now, shown when the recording starts: by then its page has
    // painted, and the bar never shows as a black box.
    if (mostrar) mapear_invisivel(app, **barra);
  });
}

// Matches the exact top-left corner, not a point inside the monitor.
std::optional<InfoMonitor> monitor_na_posicao(Estado& estado, std::int32_t x, std::int32_t y) {
  for (auto& m : estado.motor->listar_monitores())
    if (m.x == x && m.y == y) return m;
  return std::nullopt;
}

// Turns desktop coordinates into monitor ones: a window at (2120, 140) on a monitor starting at
// (1920, 0) gives (200, 140). There is no rectangle when the bounds cannot be read, the left edge
// is below -29999 or the width is zero.
std::optional<RetanguloMonitor> retangulo_janela(std::uint64_t janela_gravada, const InfoMonitor& monitor) {
  auto b = plataforma::limites_janela(janela_gravada);
  if (!b || b->x < -29999 || b->largura == 0) return std::nullopt;
  return RetanguloMonitor{b->x - monitor.x, b->y - monitor.y, static_cast<std::int32_t>(b->largura),
                          static_cast<std::int32_t>(b->altura)};
}

// Sleeps twice and waits for the main thread, so it belongs on a background thread. `depois`, when
// given, runs on that same thread once the windows are parked.
void preparar_janelas_auxiliares(Aplicacao& app, std::shared_ptr<Estado> estado,
                                 std::chrono::steady_clock::time_point inicio, std::function<void()> depois) {
  estado->motor->preparar_dispositivos(*estado);
  const Config config = estado->config.copia();
  estado->motor->abrir_monitores_audio(*estado->monitores_audio.travar(), config);
  // Returns at once if opening the devices already took longer than the wait.
  std::this_thread::sleep_until(inicio + ESPERA_AQUECIMENTO);

  std::vector<Janela*> criadas;
  std::vector<std::pair<std::string, unsigned>> vistas;
  // A window that cannot be created is left out; the functions that need it later try again.
  for (const char* r : {"overlay", "barra", "desenho"})
    if (auto j = obter_ou_criar_janela(app, r)) criadas.push_back(*j);
  no_principal_e_esperar([&] {
    Janela* barra = nullptr;
    Janela* desenho = nullptr;
    for (Janela* j : criadas) {
      if (j->rotulo() == "barra") barra = j;
      if (j->rotulo() == "desenho") desenho = j;
    }
    if (!criadas.empty()) {
      if (auto m = criadas.front()->monitor_primario()) {
        for (Janela* j : criadas) {
          if (j == barra)
            j->definir_tamanho_interno({limitar_u32(440.0 * m->escala), limitar_u32(72.0 * m->escala)});
          else
            j->definir_tamanho_interno({m->area.largura, m->area.altura});
        }
      }
    }
    if (barra && desenho) plataforma::definir_dono(*barra, desenho);
    for (Janela* j : criadas) {
      // The count is noted before showing, and the warm-up shows the window directly instead of
      // through a counting helper. Any difference found later therefore comes from a recording.
      vistas.push_back({j->rotulo(), colocacoes(j->rotulo()).load()});
      // Shown for the page's sake only: it must not catch a click meanwhile.
      ignorar_cliques(*j, true);
      plataforma::mostrar_sem_ativar(*j);
    }
  });
  // Slept outside the main-thread step, so pages can paint and a recording can place its windows
  // meanwhile.
  std::this_thread::sleep_for(TEMPO_PARQUEADA);
  no_principal_e_esperar([&] {
    for (const auto& [r, antes] : vistas) {
      Janela* j = janela(app, r);
      // A window that a recording placed meanwhile stays as it was placed.
      if (!j || colocacoes(r).load() != antes) continue;
      // Hidden first, then given its clicks back, so it cannot catch one while still on screen.
      j->esconder();
      ignorar_cliques(*j, false);
      j->definir_posicao({PARQUE, PARQUE});
    }
  });
  if (depois) depois();
}

// Keeps the frame around the recorded window until the phase is neither recording nor paused. It
// has to start after the phase becomes `gravando`, or the first look ends it. `conhecido` is the
// rectangle already drawn, which spares a redraw at the start.
void seguir_janela_gravada(Aplicacao& app, std::shared_ptr<Estado> estado,
                           std::optional<RetanguloMonitor> conhecido) {
  for (;;) {
    std::this_thread::sleep_for(PERIODO_SEGUIDOR);
    const Fase f = ler_fase(*estado);
    if (f != Fase::gravando && f != Fase::pausado) return;
    std::optional<RetanguloMonitor> r;
    {
      // The lock covers only the reading of the rectangle. It is released before the overlay is
      // changed, which waits for the main thread and would otherwise hold up everyone else who
      // needs the session.
      auto s = estado->sessao_gravacao.travar();
      if (!*s) continue;
      // A fixed region takes precedence over the window and does not move, so after one pass it
      // equals `conhecido` and nothing more is sent.
      if (auto fixo = (*s)->regiao()) {
        r = fixo;
      } else if (auto j = (*s)->janela()) {
        r = retangulo_janela(*j, (*s)->monitor());
      }
    }
    // When the window's bounds cannot be read the last frame stays, and the next look tries again.
    if (!r || r == conhecido) continue;
    definir_modo_overlay(*estado, app, OverlayMoldura{*r});
    recortar_overlay(app, r);
    conhecido = r;
  }
}

// Opens the selector on the monitor under the pointer, or on the main one if the pointer's place
// is unknown or outside them all. The phase stays `ocioso`: choosing a region reserves nothing,
// and gravar does that later.
Resultado<void> selecionar_regiao(Estado& estado, Aplicacao& app,
                                  const std::optional<std::array<std::uint32_t, 2>>& tamanho) {
  if (ler_fase(estado) != Fase::ocioso) return falha(mensagem_em_andamento());
  const auto monitores = estado.motor->listar_monitores();
  const InfoMonitor* escolhido = nullptr;
  if (auto p = plataforma::posicao_ponteiro()) {
    // The right and bottom edges are exclusive, so with two monitors side by side x 1920 belongs
    // to the one starting there. The sums are done in 64 bits so a large width cannot overflow.
    for (const auto& m : monitores)
      if (p->x >= m.x && p->y >= m.y && p->x < m.x + static_cast<std::int64_t>(m.largura) &&
          p->y < m.y + static_cast<std::int64_t>(m.altura)) {
        escolhido = &m;
        break;
      }
  }
  if (!escolhido)
    for (const auto& m : monitores)
      if (m.principal) {
        escolhido = &m;
        break;
      }
  // `escolhido` points into `monitores`, which must therefore live until the end of the function.
  if (!escolhido) return falha(std::string(msg("nenhum monitor", "no monitor", "ningún monitor")));

  OverlayRegiao modo;
  modo.monitor = *escolhido;
  for (const auto& t : estado.config.copia().regioes_recentes) modo.recentes.push_back({t.largura, t.altura});
  modo.inicial = tamanho;
  esconder_janela(app, "main");
  definir_modo_overlay(estado, app, std::move(modo));
  return mostrar_overlay(app, *escolhido, std::nullopt);
}

void cancelar_selecao(Estado& estado, Aplicacao& app) {
  definir_modo_overlay(estado, app, OverlayOculto{});
  esconder_janela(app, "overlay");
  mostrar_principal(app);
}

std::string overlay_modo(Estado& estado) {
  return json_modo_overlay(estado.modo_overlay.copia());
}

// Switches drawing on or off during a recording. The window changes come first, then the bar's
// height, then the event to the pages, so a failure to get the layer returns before anything is
// announced.
Resultado<void> modo_desenho(Estado& estado, Aplicacao& app, bool ativo) {
  InfoMonitor monitor;
  {
    // Held just long enough to copy the monitor; the wait for the main thread below happens
    // without it.
    auto s = estado.sessao_gravacao.travar();
    if (!*s) return falha(mensagem_sem_gravacao());
    monitor = (*s)->monitor();
  }
  auto j = obter_ou_criar_janela(app, "desenho");
  if (!j) return std::unexpected(j.error());
  no_principal_e_esperar([&] {
    Janela& d = **j;
    // The layer stays mapped for the whole recording: a toggle changes its
    // input shape and the keyboard only, so the capture never sees it
    // unpainted.
    const auto g = plataforma::geometria_externa(d);
    // Moved only when its geometry differs from the monitor's, so an ordinary toggle leaves the
    // layer where it is.
    const bool no_lugar = g && g->x == monitor.x && g->y == monitor.y && g->largura == monitor.largura &&
                          g->altura == monitor.altura;
    if (!no_lugar) posicionar(d, monitor.x, monitor.y, monitor.largura, monitor.altura);
    // A layer that is not on screen takes the invisible route again and shows once painted; one
    // already mapped is just shown again, without touching its opacity.
    if (!d.visivel().value_or(false))
      mapear_invisivel(app, d);
    else
      preparar_janela_ferramenta(d);
    // While drawing is off the layer stays, letting every click through.
    plataforma::passar_cliques(d, !ativo);
    // Drawing takes the keyboard focus; switching it off gives the focus up.
    if (ativo)
      plataforma::focar_camada(d);
    else
      plataforma::soltar_foco(d);
    // The bar stays above the layer it owns.
    if (Janela* b = janela(app, "barra"); b && b->visivel().value_or(false))
      plataforma::empilhar_abaixo(d, *b);
  });
  ajustar_barra(app, ativo);
  emitir_desenho_ativo(app, ativo);
  return {};
}

}  // namespace nodi
