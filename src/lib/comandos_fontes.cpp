// Screens and windows to record: the list and the thumbnails.
#include "lib/comandos.h"

namespace nodi {

void cmd_listar_fontes(Aplicacao&, Chamada& c) { responder_indisponivel(c); }

void cmd_miniatura(Aplicacao&, Chamada& c) {
  Argumentos a(c);
  NODI_ARG(tipo, a.obter<std::string>("tipo"));
  NODI_ARG(id, a.obter<json::Valor>("id"));
  NODI_ARG(largura, a.obter<std::uint32_t>("largura"));
  responder_indisponivel(c);
}

}  // namespace nodi
