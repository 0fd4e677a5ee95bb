// The export commands.
#include "exportacao/estado_exportacao.h"
#include "gravacao/estado.h"
#include "lib/comandos.h"

namespace nodi {

void cmd_exportar(Aplicacao& app, Chamada& c) {
  NODI_ARG(e, estado_de<EstadoExportacao>(app, c, "estado"));
  Argumentos a(c);
  // Kept as a raw JSON value: the key must be present, but its fields are not looked at here.
  NODI_ARG(opcoes, a.obter<json::Valor>("opcoes"));
  NODI_ARG(canal, a.canal(app, "canal"));
  responder_indisponivel(c);
}

void cmd_estimar_exportacao(Aplicacao&, Chamada& c) {
  Argumentos a(c);
  NODI_ARG(opcoes, a.obter<json::Valor>("opcoes"));
  responder_indisponivel(c);
}

void cmd_destino_exportacao(Aplicacao& app, Chamada& c) {
  // The last argument names the state in the error text; the lookup itself goes by type.
  NODI_ARG(g, estado_de<Estado>(app, c, "gravacao"));
  Argumentos a(c);
  NODI_ARG(formato, a.obter<std::string>("formato"));
  responder_indisponivel(c);
}

}  // namespace nodi
