/*
 * Turns a handed-over launch into a window coming forward; the flag set by marcar_janela_pronta
 * gates it, so start-up behind the splash stays undisturbed.
 */
#include "app/instancia.h"

#include "base/aplicacao.h"
#include "app/janela_principal.h"
#include "plataforma/shell.h"

namespace nodi {

void ativar_instancia(Aplicacao& app, const std::vector<std::string>&, const std::string&) {
  if (!JANELA_PRONTA_FEITA.load() || !app.shell) return;
  if (plataforma::Janela* sobre = app.shell->janela("sobre"); sobre && sobre->visivel().value_or(false)) {
    sobre->focar();
    return;
  }
  mostrar_janela_principal(app);
}

}  // namespace nodi
