// Audio devices and webcams: the lists and the webcam preview.
#include "gravacao/estado.h"
#include "lib/comandos.h"

namespace nodi {

void cmd_listar_audio(Aplicacao& app, Chamada& c) {
  // A missing state is answered with its own error and ends the command here, ahead of the
  // not-available answer.
  NODI_ARG(e, estado_de<Estado>(app, c, "estado"));
  responder_indisponivel(c);
}

void cmd_listar_webcams(Aplicacao&, Chamada& c) { responder_indisponivel(c); }

void cmd_previa_webcam(Aplicacao& app, Chamada& c) {
  NODI_ARG(e, estado_de<Estado>(app, c, "estado"));
  Argumentos a(c);
  // May be missing or null, which leaves it empty; canal below is required.
  NODI_ARG(dispositivo, a.opcional<std::string>("dispositivo"));
  NODI_ARG(canal, a.canal(app, "canal"));
  responder_indisponivel(c);
}

void cmd_desligar_previa_webcam(Aplicacao& app, Chamada& c) {
  NODI_ARG(e, estado_de<Estado>(app, c, "estado"));
  responder_indisponivel(c);
}

}  // namespace nodi
