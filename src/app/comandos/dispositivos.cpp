// Audio devices and webcams: the lists and the webcam preview.
#include "captura/dispositivos.h"
#include "captura/webcam.h"
#include "gravacao/estado.h"
#include "app/comandos/comandos.h"

namespace nodi {

void cmd_listar_audio(Aplicacao& app, Chamada& c) {
  NODI_ARG(e, estado_de<Estado>(app, c, "estado"));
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
  responder_do_bloqueante(app, c, [e = *e, dispositivo = *dispositivo, canal = *canal]() -> Resultado<std::string> {
    e->previa_ativa.store(true);
    auto slot = e->captura_webcam.travar();
    auto r = abrir_webcam(*slot, dispositivo);
    auto id = r ? instalar_previa_webcam(*slot, [canal](std::span<const std::uint8_t> b) { return canal.enviar_bytes(b); })
                : Resultado<std::string>(std::unexpected(r.error()));
    // The page turns the preview off only after one that opened: a failed
    // one must not keep the webcam running after the next recording.
    if (!id) e->previa_ativa.store(false);
    return id;
  });
}

void cmd_desligar_previa_webcam(Aplicacao& app, Chamada& c) {
  NODI_ARG(e, estado_de<Estado>(app, c, "estado"));
  responder_do_bloqueante(app, c, [e = *e]() -> Resultado<> {
    e->previa_ativa.store(false);
    retirar_previa_webcam(*e->captura_webcam.travar());
    if (e->previa_ativa.load()) return {};  // a new preview started meanwhile
    {
      auto sessao = e->sessao_gravacao.travar();
      if (*sessao && (*sessao)->webcam_gravando()) return {};  // the recording keeps the webcam
    }
    parar_captura_webcam(*e->captura_webcam.travar());
    return {};
  });
}

}  // namespace nodi
