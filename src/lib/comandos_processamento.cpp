// The editor's analysis commands: tracks, zooms, clicks, peaks, silences.
#include "lib/comandos.h"

namespace nodi {

void cmd_detectar_silencios(Aplicacao&, Chamada& c) {
  Argumentos a(c);
  // The wire keys differ from the local names. The first one that is missing or does not decode as
  // a float ends the command with an error naming it.
  NODI_ARG(limiar, a.obter<float>("limiarDb"));
  NODI_ARG(minimo, a.obter<float>("minimoS"));
  NODI_ARG(margem, a.obter<float>("margemS"));
  responder_indisponivel(c);
}

void cmd_zooms_automaticos(Aplicacao&, Chamada& c) { responder_indisponivel(c); }

void cmd_trilha_camera(Aplicacao&, Chamada& c) {
  Argumentos a(c);
  // Taken as a raw JSON value, so its shape is not checked here; a missing key is still an error.
  NODI_ARG(zooms, a.obter<json::Valor>("zooms"));
  responder_indisponivel(c);
}

void cmd_trilha_cursor(Aplicacao&, Chamada& c) {
  Argumentos a(c);
  NODI_ARG(ajuste, a.obter<json::Valor>("ajuste"));
  responder_indisponivel(c);
}

void cmd_cursor_info(Aplicacao&, Chamada& c) { responder_indisponivel(c); }
void cmd_cliques(Aplicacao&, Chamada& c) { responder_indisponivel(c); }

void cmd_picos(Aplicacao&, Chamada& c) {
  Argumentos a(c);
  NODI_ARG(trilha, a.obter<std::string>("trilha"));
  responder_indisponivel(c);
}

}  // namespace nodi
