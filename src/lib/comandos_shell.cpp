// The application shell's commands, and the bodies that live in the dispatcher.
#include <atomic>

#include "exportacao/estado_exportacao.h"
#include "gravacao/estado.h"
#include "json/utf8.h"
#include "lib/comandos.h"
#include "lib/janela_principal.h"
#include "lib/registrar.h"

namespace nodi {

void cmd_config_ler(Aplicacao& app, Chamada& c) {
  NODI_ARG(estado, estado_de<Estado>(app, c, "estado"));
  // Copied under the lock; written after it is released.
  const Config copia = (*estado)->config.copia();
  c.responder.json(json::compacto(copia));
}

void cmd_janela_pronta(Aplicacao& app, Chamada& c) {
  // The shell is tested first because it may be absent. An unknown window gets the error and is
  // not marked ready.
  if (!app.shell || !app.shell->janela(c.janela)) {
    c.responder.erro("current webview is not a WebviewWindow");
    return;
  }
  marcar_janela_pronta(app, c.janela);
  c.responder.json("null");
}

void cmd_abrir_ao_iniciar(Aplicacao&, Chamada& c) { c.responder.json("null"); }
void cmd_gravar_ao_iniciar(Aplicacao&, Chamada& c) { c.responder.json("null"); }

void cmd_pasta_registros(Aplicacao&, Chamada& c) {
  const auto p = pasta_dados_ambiente();
  // No folder gives an empty JSON string, not an error. The repair replaces each byte that starts
  // no valid UTF-8 sequence, so a followed by 0xFF becomes a followed by U+FFFD; the text may then
  // no longer name the real folder.
  c.responder.json(json::compacto(p ? json::utf8_reparado(*p) : std::string()));
}

void cmd_cancelar_exportacao(Aplicacao& app, Chamada& c) {
  NODI_ARG(estado, estado_de<EstadoExportacao>(app, c, "estado"));
  {
    // The guard lives in this inner block so the lock is released before the answer. Without a
    // flag nothing is stored; with one, it is raised and null is answered without waiting for the
    // export to stop.
    auto g = (*estado)->cancelar.travar();
    if (*g) (*g)->store(true);
  }
  c.responder.json("null");
}

void cmd_abrir_sobre(Aplicacao&, Chamada& c) { responder_indisponivel(c); }
void cmd_sobre_pronto(Aplicacao&, Chamada& c) { responder_indisponivel(c); }
void cmd_info_sistema(Aplicacao&, Chamada& c) { responder_indisponivel(c); }

void cmd_abrir_pasta(Aplicacao&, Chamada& c) {
  Argumentos a(c);
  NODI_ARG(caminho, a.obter<std::string>("caminho"));
  responder_indisponivel(c);
}

void cmd_mostrar_na_pasta(Aplicacao&, Chamada& c) {
  Argumentos a(c);
  NODI_ARG(caminho, a.obter<std::string>("caminho"));
  responder_indisponivel(c);
}

}  // namespace nodi
