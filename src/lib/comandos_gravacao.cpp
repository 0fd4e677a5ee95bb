// The recording session's and the settings' commands.
#include <array>

#include "gravacao/config_salvar.h"
#include "gravacao/controle.h"
#include "gravacao/estado.h"
#include "gravacao/janelas_auxiliares.h"
#include "gravacao/status.h"
#include "lib/comandos.h"
#include "lib/idioma.h"
#include "plataforma/pool.h"
#include "plataforma/principal.h"

namespace nodi {

namespace {
// Shared by commands that need the session state but do no work here: a missing state gives its
// own error, otherwise the answer is that the command is not available.
void so_estado(Aplicacao& app, Chamada& c) {
  NODI_ARG(e, estado_de<Estado>(app, c, "estado"));
  responder_indisponivel(c);
}

}  // namespace

void cmd_config_salvar(Aplicacao& app, Chamada& c) {
  NODI_ARG(e, estado_de<Estado>(app, c, "estado"));
  Argumentos a(c);
  NODI_ARG(config, a.obter<Config>("config"));
  // The job owns what it touches: a shared pointer to the state, the moved configuration and a
  // copy of the responder, so c may end before it runs. It is mutable because cfg is moved out
  // when called.
  auto trabalho = [estado = *e, cfg = std::move(*config), r = c.responder]() mutable {
    auto res = salvar_config(*estado, std::move(cfg));
    if (res) r.json("null");
    else r.erro(res.error().texto());
  };
  // Without a pool the save runs right here and blocks the caller until it is answered.
  if (!app.pool) return trabalho();
  // trabalho is moved into the pool, so this function carries its own copy of the responder; it
  // turns the pool's message into the call's error.
  app.pool->bloqueante(std::move(trabalho), [r = c.responder](const std::string& m) { r.erro(m); });
}

void cmd_gravar(Aplicacao& app, Chamada& c) {
  NODI_ARG(e, estado_de<Estado>(app, c, "estado"));
  Argumentos a(c);
  NODI_ARG(pedido, a.obter<json::Valor>("pedido"));
  responder_indisponivel(c);
}

void cmd_comecar(Aplicacao& app, Chamada& c) {
  NODI_ARG(e, estado_de<Estado>(app, c, "estado"));
  // comecar takes the shared pointer itself, while pausar_gravacao and retomar_gravacao below take
  // the object.
  responder(c, comecar(app, *e));
}

void cmd_pausar(Aplicacao& app, Chamada& c) {
  NODI_ARG(e, estado_de<Estado>(app, c, "estado"));
  pausar_gravacao(app, **e);
  c.responder.json("null");
}

void cmd_retomar(Aplicacao& app, Chamada& c) {
  NODI_ARG(e, estado_de<Estado>(app, c, "estado"));
  retomar_gravacao(app, **e);
  c.responder.json("null");
}

void cmd_parar(Aplicacao& app, Chamada& c) { so_estado(app, c); }
void cmd_descartar(Aplicacao& app, Chamada& c) { so_estado(app, c); }

void cmd_fase_atual(Aplicacao& app, Chamada& c) {
  NODI_ARG(e, estado_de<Estado>(app, c, "estado"));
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

void cmd_pasta_projetos(Aplicacao& app, Chamada& c) { so_estado(app, c); }

void cmd_selecionar_regiao(Aplicacao& app, Chamada& c) {
  NODI_ARG(e, estado_de<Estado>(app, c, "estado"));
  Argumentos a(c);
  // The extra parentheses keep the comma of the array type from splitting the macro's arguments.
  // Missing or null gives an empty optional, which is handed on as such.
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
  // The subscription number is sent as a bare JSON number, such as 7; cmd_cancelar_niveis takes
  // such a number as id.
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
  NODI_ARG(limite, a.obter<std::uint64_t>("limite"));
  responder_indisponivel(c);
}

// Looks up no state, so it behaves the same whether or not a session state is registered.
void cmd_miniatura_projeto(Aplicacao&, Chamada& c) {
  Argumentos a(c);
  NODI_ARG(caminho, a.obter<std::string>("caminho"));
  responder_indisponivel(c);
}

void cmd_renomear_projeto(Aplicacao&, Chamada& c) {
  Argumentos a(c);
  // Decoded in order, so when both keys are missing the error names caminho.
  NODI_ARG(caminho, a.obter<std::string>("caminho"));
  NODI_ARG(nome, a.obter<std::string>("nome"));
  responder_indisponivel(c);
}

void cmd_excluir_projeto(Aplicacao&, Chamada& c) {
  Argumentos a(c);
  NODI_ARG(caminho, a.obter<std::string>("caminho"));
  responder_indisponivel(c);
}

}  // namespace nodi
