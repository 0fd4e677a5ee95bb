// The recording session's and the settings' commands.
#include <array>

#include "base/idioma.h"
#include "gravacao/config_salvar.h"
#include "gravacao/controle.h"
#include "gravacao/estado.h"
#include "gravacao/janelas_auxiliares.h"
#include "gravacao/projetos.h"
#include "gravacao/status.h"
#include "json/utf8.h"
#include "app/comandos/comandos.h"
#include "plataforma/bloqueante.h"
#include "plataforma/dialogos.h"
#include "plataforma/principal.h"

namespace nodi {

namespace {
// Asks on the main thread whether a folder that cannot go to the trash may
// be deleted for good; the calling (blocking) thread waits for the answer.
bool confirmar_exclusao(Aplicacao& app, const std::string& caminho) {
  // With no shell there is nobody to ask, and the answer is no: nothing is deleted for good
  // without a yes.
  if (!app.shell) return false;
  // A promise cannot be copied, so the two nested callbacks share one through a pointer, which
  // also keeps it alive until the dialog is answered.
  auto promessa = std::make_shared<std::promise<bool>>();
  auto futuro = promessa->get_future();
  plataforma::no_principal([&app, promessa, caminho] {
    const std::string pergunta(
        msg("Excluir permanentemente?", "Delete permanently?", "¿Eliminar permanentemente?"));
    const std::string texto =
        std::string(msg("Esta pasta não pode ir para a lixeira. Excluí-la permanentemente?\n\n",
                        "This folder can't be moved to the trash. Delete it permanently?\n\n",
                        "Esta carpeta no se puede mover a la papelera. ¿Eliminarla permanentemente?\n\n")) +
        caminho;
    // The promise takes one value only; a second set_value would throw.
    plataforma::mostrar_mensagem(app.shell->janela("main"), plataforma::TipoMensagem::pergunta, pergunta,
                                 texto, [promessa](bool sim) { promessa->set_value(sim); });
  });
  // Blocks until the dialog is answered. On the main thread this would never end, because the
  // question posted above needs that same thread to appear.
  return futuro.get();
}
}  // namespace

void cmd_config_salvar(Aplicacao& app, Chamada& c) {
  NODI_ARG(e, estado_de<Estado>(app, c, "estado"));
  Argumentos a(c);
  NODI_ARG(config, a.obter<Config>("config"));
  auto estado = *e;
  // The config is moved in, not copied, and the lambda is mutable so that it can be moved on into
  // salvar_config. The call's ordem goes along to the save.
  responder(c, no_bloqueante(app.pool, [estado, cfg = std::move(*config), ordem = c.ordem]() mutable {
              return salvar_config(*estado, std::move(cfg), ordem);
            }));
}

void cmd_gravar(Aplicacao& app, Chamada& c) {
  NODI_ARG(e, estado_de<Estado>(app, c, "estado"));
  Argumentos a(c);
  // pedido_recusado looks at the decoded request; a reason from it is answered as an invalid
  // `pedido` argument, and gravar is not reached.
  NODI_ARG(pedido, a.obter<Pedido>("pedido", pedido_recusado));
  responder(c, gravar(app, *e, *pedido));
}

void cmd_comecar(Aplicacao& app, Chamada& c) {
  NODI_ARG(e, estado_de<Estado>(app, c, "estado"));
  responder(c, comecar(app, *e));
}

void cmd_pausar(Aplicacao& app, Chamada& c) {
  NODI_ARG(e, estado_de<Estado>(app, c, "estado"));
  // Gives no result to pass on, so the answer is null whatever the phase was; resuming, discarding
  // and cancelling a selection answer the same way.
  pausar_gravacao(app, **e);
  c.responder.json("null");
}

void cmd_retomar(Aplicacao& app, Chamada& c) {
  NODI_ARG(e, estado_de<Estado>(app, c, "estado"));
  retomar_gravacao(app, **e);
  c.responder.json("null");
}

void cmd_parar(Aplicacao& app, Chamada& c) {
  NODI_ARG(e, estado_de<Estado>(app, c, "estado"));
  responder(c, parar_gravacao(app, *e));
}

void cmd_descartar(Aplicacao& app, Chamada& c) {
  NODI_ARG(e, estado_de<Estado>(app, c, "estado"));
  descartar(app, *e);
  c.responder.json("null");
}

void cmd_fase_atual(Aplicacao& app, Chamada& c) {
  NODI_ARG(e, estado_de<Estado>(app, c, "estado"));
  // Sent without json::compacto, so nome_fase has to supply text that is already JSON.
  c.responder.json(std::string(nome_fase(ler_fase(**e))));
}

void cmd_overlay_modo(Aplicacao& app, Chamada& c) {
  NODI_ARG(e, estado_de<Estado>(app, c, "estado"));
  c.responder.json(overlay_modo(**e));
}

void cmd_cancelar_selecao(Aplicacao& app, Chamada& c) {
  NODI_ARG(e, estado_de<Estado>(app, c, "estado"));
  cancelar_selecao(**e, app);
  c.responder.json("null");
}

void cmd_pasta_projetos(Aplicacao& app, Chamada& c) {
  NODI_ARG(e, estado_de<Estado>(app, c, "estado"));
  // A path on Linux is plain bytes and need not be UTF-8, while JSON text must be, so it is
  // repaired before encoding.
  c.responder.json(json::compacto(json::utf8_reparado(pasta_projetos(**e))));
}

void cmd_selecionar_regiao(Aplicacao& app, Chamada& c) {
  NODI_ARG(e, estado_de<Estado>(app, c, "estado"));
  Argumentos a(c);
  // The outer parentheses keep the comma in the array type from splitting the macro's arguments. A
  // missing or null size arrives as an empty optional; a given one is two unsigned numbers.
  NODI_ARG(tamanho, (a.opcional<std::array<std::uint32_t, 2>>("tamanho")));
  responder(c, selecionar_regiao(**e, app, *tamanho));
}

void cmd_modo_desenho(Aplicacao& app, Chamada& c) {
  NODI_ARG(e, estado_de<Estado>(app, c, "estado"));
  Argumentos a(c);
  NODI_ARG(ativo, a.obter<bool>("ativo"));
  responder(c, modo_desenho(**e, app, *ativo));
}

void cmd_assinar_niveis(Aplicacao& app, Chamada& c) {
  NODI_ARG(e, estado_de<Estado>(app, c, "estado"));
  Argumentos a(c);
  NODI_ARG(canal, a.canal(app, "canal"));
  // The subscription's id is answered as a bare JSON number, for example 7, and the page gives it
  // back to cmd_cancelar_niveis to end the subscription.
  c.responder.json(std::to_string(assinar_niveis(*e, std::move(*canal))));
}

void cmd_cancelar_niveis(Aplicacao& app, Chamada& c) {
  NODI_ARG(e, estado_de<Estado>(app, c, "estado"));
  Argumentos a(c);
  NODI_ARG(id, a.obter<std::uint32_t>("id"));
  cancelar_niveis(**e, *id);
  c.responder.json("null");
}

void cmd_listar_recentes(Aplicacao& app, Chamada& c) {
  NODI_ARG(e, estado_de<Estado>(app, c, "estado"));
  Argumentos a(c);
  NODI_ARG(limite, a.obter<std::uint32_t>("limite"));
  // The folder as it is when the command starts.
  const std::string pasta = pasta_projetos_atual(**e);
  // Only the folder's path and the limit go into the job, so listing the projects does not touch
  // the recording state.
  responder(c, no_bloqueante(app.pool, [pasta, n = *limite]() -> Resultado<std::vector<ProjetoRecente>> {
              return listar_recentes(pasta, n);
            }));
}

void cmd_miniatura_projeto(Aplicacao& app, Chamada& c) {
  Argumentos a(c);
  NODI_ARG(caminho, a.obter<std::string>("caminho"));
  // Needs no managed state: the project is found by its path alone, copied into the job.
  responder(c, no_bloqueante(app.pool, [p = *caminho] { return miniatura_projeto(p); }));
}

void cmd_renomear_projeto(Aplicacao& app, Chamada& c) {
  Argumentos a(c);
  NODI_ARG(caminho, a.obter<std::string>("caminho"));
  NODI_ARG(nome, a.obter<std::string>("nome"));
  auto r = no_bloqueante(app.pool, [p = *caminho, n = *nome] { return renomear_projeto(p, n); });
  // Answered by hand and not through responder, because the returned text has to be repaired to
  // UTF-8 before it is encoded.
  if (!r)
    c.responder.erro(r.error().texto());
  else
    c.responder.json(json::compacto(json::utf8_reparado(*r)));
}

void cmd_excluir_projeto(Aplicacao& app, Chamada& c) {
  Argumentos a(c);
  NODI_ARG(caminho, a.obter<std::string>("caminho"));
  // The question is passed in as a function, so the dialog opens only if excluir_projeto calls it.
  // That call waits for the user, which is why the work is handed to no_bloqueante.
  responder(c, no_bloqueante(app.pool, [&app, p = *caminho] {
              return excluir_projeto(p, [&app, p] { return confirmar_exclusao(app, p); });
            }));
}

}  // namespace nodi
