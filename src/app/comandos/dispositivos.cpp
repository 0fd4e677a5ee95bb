// Audio devices and webcams: the lists and the webcam preview.
#include "captura/dispositivos.h"
#include "captura/webcam.h"
#include "gravacao/estado.h"
#include "gravacao/previa_webcam.h"
#include "app/comandos/comandos.h"

namespace nodi {

void cmd_listar_audio(Aplicacao& app, Chamada& c) {
  NODI_ARG(e, estado_de<Estado>(app, c, "estado"));
  // The job keeps its own shared_ptr to the state, since it may run after this command has
  // returned.
  responder_do_bloqueante(app, c, [e = *e]() -> Resultado<ListaAudio> {
    // Held while both flows are listed: the devices named are the ones open now.
    auto monitores = e->monitores_audio.travar();
    return listar_audio(monitores->get());
  });
}

void cmd_listar_webcams(Aplicacao& app, Chamada& c) {
  responder_do_bloqueante(app, c, [] { return Resultado<std::vector<plataforma::DispositivoVideo>>(listar_dispositivos_video()); });
}

void cmd_previa_webcam(Aplicacao& app, Chamada& c) {
  NODI_ARG(e, estado_de<Estado>(app, c, "estado"));
  Argumentos a(c);
  NODI_ARG(dispositivo, a.opcional<std::string>("dispositivo"));
  NODI_ARG(canal, a.canal(app, "canal"));
  // The call's ordem goes with the job, here and in cmd_desligar_previa_webcam, because both
  // bodies run later on the pool and could not otherwise tell which call came first.
  responder_do_bloqueante(app, c, [e = *e, ordem = c.ordem, dispositivo = *dispositivo, canal = *canal] {
    return ligar_previa_webcam(*e, ordem, dispositivo,
                               [canal](std::span<const std::uint8_t> b) { return canal.enviar_bytes(b); });
  });
}

void cmd_desligar_previa_webcam(Aplicacao& app, Chamada& c) {
  NODI_ARG(e, estado_de<Estado>(app, c, "estado"));
  responder_do_bloqueante(app, c, [e = *e, ordem = c.ordem]() -> Resultado<> {
    desligar_previa_webcam(*e, ordem);
    return {};
  });
}

}  // namespace nodi
