// The project model's commands.
#include "lib/comandos.h"

namespace nodi {

void cmd_abrir_projeto(Aplicacao&, Chamada& c) {
  Argumentos a(c);
  NODI_ARG(caminho, a.obter<std::string>("caminho"));
  responder_indisponivel(c);
}

void cmd_editar(Aplicacao&, Chamada& c) {
  Argumentos a(c);
  NODI_ARG(edicao, a.obter<json::Valor>("edicao"));
  NODI_ARG(salvar, a.obter<bool>("salvar"));
  responder_indisponivel(c);
}

void cmd_fechar_projeto(Aplicacao&, Chamada& c) { responder_indisponivel(c); }

void cmd_importar_musica(Aplicacao&, Chamada& c) {
  Argumentos a(c);
  NODI_ARG(caminho, a.obter<std::string>("caminho"));
  responder_indisponivel(c);
}

void cmd_importar_imagem(Aplicacao&, Chamada& c) {
  Argumentos a(c);
  NODI_ARG(caminho, a.obter<std::string>("caminho"));
  responder_indisponivel(c);
}

}  // namespace nodi
