// The recording session's and the settings' commands.
#include "gravacao/estado.h"
#include "lib/comandos.h"

namespace nodi {

namespace {
void so_estado(Aplicacao& app, Chamada& c) {
  NODI_ARG(e, estado_de<Estado>(app, c, "estado"));
  responder_indisponivel(c);
}
}  // namespace

void cmd_config_salvar(Aplicacao& app, Chamada& c) {
  NODI_ARG(e, estado_de<Estado>(app, c, "estado"));
  Argumentos a(c);
  NODI_ARG(config, a.obter<Config>("config"));
  responder_indisponivel(c);
}

void cmd_gravar(Aplicacao& app, Chamada& c) {
  NODI_ARG(e, estado_de<Estado>(app, c, "estado"));
  Argumentos a(c);
  NODI_ARG(pedido, a.obter<json::Valor>("pedido"));
  responder_indisponivel(c);
}

void cmd_comecar(Aplicacao& app, Chamada& c) { so_estado(app, c); }
void cmd_pausar(Aplicacao& app, Chamada& c) { so_estado(app, c); }
void cmd_retomar(Aplicacao& app, Chamada& c) { so_estado(app, c); }
void cmd_parar(Aplicacao& app, Chamada& c) { so_estado(app, c); }
void cmd_descartar(Aplicacao& app, Chamada& c) { so_estado(app, c); }
void cmd_fase_atual(Aplicacao& app, Chamada& c) { so_estado(app, c); }
void cmd_overlay_modo(Aplicacao& app, Chamada& c) { so_estado(app, c); }
void cmd_cancelar_selecao(Aplicacao& app, Chamada& c) { so_estado(app, c); }
void cmd_pasta_projetos(Aplicacao& app, Chamada& c) { so_estado(app, c); }

void cmd_selecionar_regiao(Aplicacao& app, Chamada& c) {
  NODI_ARG(e, estado_de<Estado>(app, c, "estado"));
  Argumentos a(c);
  NODI_ARG(tamanho, a.opcional<json::Valor>("tamanho"));
  responder_indisponivel(c);
}

void cmd_modo_desenho(Aplicacao& app, Chamada& c) {
  NODI_ARG(e, estado_de<Estado>(app, c, "estado"));
  Argumentos a(c);
  NODI_ARG(ativo, a.obter<bool>("ativo"));
  responder_indisponivel(c);
}

void cmd_assinar_niveis(Aplicacao& app, Chamada& c) {
  NODI_ARG(e, estado_de<Estado>(app, c, "estado"));
  Argumentos a(c);
  NODI_ARG(canal, a.canal(app, "canal"));
  responder_indisponivel(c);
}

void cmd_cancelar_niveis(Aplicacao& app, Chamada& c) {
  NODI_ARG(e, estado_de<Estado>(app, c, "estado"));
  Argumentos a(c);
  NODI_ARG(id, a.obter<std::uint64_t>("id"));
  responder_indisponivel(c);
}

void cmd_listar_recentes(Aplicacao& app, Chamada& c) {
  NODI_ARG(e, estado_de<Estado>(app, c, "estado"));
  Argumentos a(c);
  NODI_ARG(limite, a.obter<std::uint32_t>("limite"));
  responder_indisponivel(c);
}

void cmd_miniatura_projeto(Aplicacao&, Chamada& c) {
  Argumentos a(c);
  NODI_ARG(caminho, a.obter<std::string>("caminho"));
  responder_indisponivel(c);
}

void cmd_renomear_projeto(Aplicacao&, Chamada& c) {
  Argumentos a(c);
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
