/*
 * Opens, shows and closes the about dialog, keeping "main" disabled while it is up. Window work is
 * sent to the main thread, and SOBRE_ABERTA links the parts: abrir_sobre sets it, closing clears
 * it, and the watchdog acts only while it is set. Opening emits an event for the page and starts a
 * detached thread that later checks whether the window became visible.
 */
#include "sistema/sobre.h"

#include <mutex>
#include <system_error>
#include <thread>

#include "base/aplicacao.h"
#include "base/idioma.h"
#include "base/registrar.h"
#include "plataforma/janela_dialogo.h"
#include "plataforma/posicao_janela.h"
#include "plataforma/principal.h"

namespace nodi {

namespace {

// Held by the calling thread while the main loop looks up or builds the window, so a second caller
// finds the finished one.
std::mutex TRAVA_SOBRE;

constexpr plataforma::Posicao FORA_DA_TELA{-32000, -32000};

// Does nothing if the dialog was closed meanwhile, is gone, is already visible or can't tell its
// visibility. It touches windows, so it is posted to the main thread.
void mostrar_se_esquecida(Aplicacao& app) {
  if (!SOBRE_ABERTA.load() || !app.shell) return;
  plataforma::Janela* s = app.shell->janela("sobre");
  if (!s) return;
  const auto visivel = s->visivel();
  if (!visivel || *visivel) return;
  s->mostrar();
  s->focar();
}

void vigiar_sobre(Aplicacao& app) {
  // The wait happens on the watchdog's own thread, so the main loop keeps running. app must
  // outlive both the wait and the posted call.
  std::this_thread::sleep_for(ESPERA_VIGIA_SOBRE);
  plataforma::no_principal([&app] { mostrar_se_esquecida(app); });
}

}  // namespace

Resultado<plataforma::Janela*> janela_sobre(Aplicacao& app) {
  std::lock_guard trava(TRAVA_SOBRE);
  return plataforma::no_principal_e_esperar([&app]() -> Resultado<plataforma::Janela*> {
    plataforma::Janela* main = app.shell ? app.shell->janela("main") : nullptr;
    if (app.shell)
      if (plataforma::Janela* j = app.shell->janela("sobre")) return j;
    if (!main)
      return falha(
          std::string(msg("sem a janela principal", "main window not found", "sin la ventana principal")));
    plataforma::OpcoesJanela o;
    o.rotulo = "sobre";
    o.titulo = msg("Sobre o Nodi", "About Nodi", "Acerca de Nodi");
    o.largura = 560;
    o.altura = 572;
    o.visivel = false;
    o.decoracoes = false;  // the page draws its own header and close button
    o.redimensionavel = false;
    o.cor_fundo = "#151619";
    // The credits move on every animation frame; composited frames on a
    // software GL stall them (two steps in six seconds were measured).
    o.composicao_acelerada = false;
    o.url = "nodi://app/index.html";
    auto j = app.shell->criar_janela(o);
    if (!j) return falha(j.error());
    plataforma::tornar_dialogo(**j, *main);
    (*j)->definir_posicao(FORA_DA_TELA);
    return *j;
  });
}

Resultado<void> abrir_sobre(Aplicacao& app) {
  if (auto sobre = janela_sobre(app); !sobre) return falha(sobre.error());
  // Looked up again: the window may have gone between the two turns.
  const bool vigiar = plataforma::no_principal_e_esperar([&app] {
    plataforma::Janela* s = app.shell->janela("sobre");
    if (!s) return false;
    // An unreadable visibility counts as hidden, so the opening goes ahead.
    if (s->visivel().value_or(false)) {
      s->focar();
      return false;
    }
    if (plataforma::Janela* main = app.shell->janela("main")) {
      if (auto area = plataforma::area_cliente(*main)) plataforma::centralizar_janela(*s, area);
      main->habilitar(false);
    }
    // Set before the event is emitted, so a page that reacts to it by asking sobre_pronto gets
    // true.
    SOBRE_ABERTA.exchange(1);
    (void)app.shell->emitir_para("sobre", "sobre-mostrar", "");
    return true;
  });
  if (!vigiar) return {};
  try {
    std::thread([&app] { vigiar_sobre(app); }).detach();
  } catch (const std::system_error& e) {
    // Without the watchdog a page that never loads would leave "main"
    // disabled under an invisible dialog: show it now instead.
    registrar(std::string("sobre: ") + e.what());
    plataforma::no_principal([&app] { mostrar_se_esquecida(app); });
  }
  return {};
}

bool sobre_pronto() {
  // Tells whether the dialog is meant to be open, not whether its page has loaded.
  return SOBRE_ABERTA.load() != 0;
}

void tratar_evento_sobre(Aplicacao& app, const plataforma::EventoJanela& evento) {
  using T = plataforma::EventoJanela::Tipo;
  if (evento.tipo != T::pedido_fechar && evento.tipo != T::destruida) return;
  if (evento.tipo == T::pedido_fechar) evento.impedir_fechamento();
  // Cleared first, so a watchdog still waiting finds nothing to show.
  SOBRE_ABERTA.store(0);
  if (!app.shell) return;
  if (plataforma::Janela* main = app.shell->janela("main")) {
    // "main" is enabled before it is given the focus. After a destruction there is no window left
    // to hide, so only a close request goes on to that step.
    main->habilitar(true);
    main->focar();
  }
  if (evento.tipo == T::pedido_fechar)
    if (plataforma::Janela* s = app.shell->janela("sobre")) s->esconder();
}

}  // namespace nodi
