// The application shell's commands, and the bodies that live in the dispatcher.
#include <atomic>

#include "explorador/explorador.h"
#include "exportacao/trabalho.h"
#include "gravacao/estado.h"
#include "gravacao/janelas_auxiliares.h"
#include "json/utf8.h"
#include "app/comandos/comandos.h"
#include "app/janela_principal.h"
#include "base/registrar.h"
#include "plataforma/pool.h"
#include "sistema/info_sistema.h"
#include "sistema/sobre.h"

namespace nodi {

void cmd_config_ler(Aplicacao& app, Chamada& c) {
  NODI_ARG(estado, estado_de<Estado>(app, c, "estado"));
  // Copied under the lock; written after it is released.
  const Config copia = (*estado)->config.copia();
  c.responder.json(json::compacto(copia));
}

void cmd_janela_pronta(Aplicacao& app, Chamada& c) {
  if (!app.shell || !app.shell->janela(c.janela)) {
    c.responder.erro("current webview is not a WebviewWindow");
    return;
  }
  // Only the main window's page reports it ready: an auxiliary page's
  // error must neither show its hidden window nor use up the one call.
  if (c.janela == "main") {
    PAGINA_PRINCIPAL_PRONTA.store(1);
    marcar_janela_pronta(app, c.janela);
  } else {
    // The bar and the drawing layer report each first paint after a map.
    janela_pintada(app, c.janela);
  }
  c.responder.json("null");
}

void cmd_abrir_ao_iniciar(Aplicacao&, Chamada& c) { c.responder.json("null"); }
void cmd_gravar_ao_iniciar(Aplicacao&, Chamada& c) { c.responder.json("null"); }

void cmd_pasta_registros(Aplicacao&, Chamada& c) {
  const auto p = pasta_dados_ambiente();
  c.responder.json(json::compacto(p ? json::utf8_reparado(*p) : std::string()));
}

void cmd_cancelar_exportacao(Aplicacao& app, Chamada& c) {
  NODI_ARG(estado, estado_de<EstadoExportacao>(app, c, "estado"));
  cancelar_exportacao(**estado);
  c.responder.json("null");
}


void cmd_abrir_sobre(Aplicacao& app, Chamada& c) { responder(c, abrir_sobre(app)); }

void cmd_sobre_pronto(Aplicacao&, Chamada& c) { c.responder.json(sobre_pronto() ? "true" : "false"); }

void cmd_info_sistema(Aplicacao& app, Chamada& c) {
  responder_do_bloqueante(app, c, [] { return Resultado<std::vector<SecaoSistema>>(coletar_info_sistema(versao_aplicacao())); });
}

void cmd_abrir_pasta(Aplicacao& app, Chamada& c) {
  Argumentos a(c);
  NODI_ARG(caminho, a.obter<std::string>("caminho"));
  responder_do_bloqueante(app, c, [caminho = *caminho] { return abrir_caminho_shell(caminho); });
}

void cmd_mostrar_na_pasta(Aplicacao& app, Chamada& c) {
  Argumentos a(c);
  NODI_ARG(caminho, a.obter<std::string>("caminho"));
  responder_do_bloqueante(app, c, [caminho = *caminho] { return mostrar_caminho_shell(caminho); });
}

}  // namespace nodi
