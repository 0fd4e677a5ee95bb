/*
 * Answers the media server's audio requests from the editor state, handing over a first piece of
 * the body and a function that produces the rest.
 */
#include "lib/audio_previa.h"

#include <utility>

#include "editor/audio_projeto.h"

namespace nodi {

void ligar_audio_previa(std::shared_ptr<EstadoEditor> estado, plataforma::ServidorMidia& servidor) {
  servidor.atender_audio([estado](std::optional<std::string_view> range) {
    auto r = std::make_shared<RespostaAudio>(servir_audio_previa(*estado, range));
    plataforma::RespostaGerada g;
    g.status = r->status;
    g.cabecalhos = r->cabecalhos;
    // Taken before the next line moves corpo away; a 206 answer uses tamanho instead of the body's
    // size.
    g.tamanho = r->status == 206 ? r->tamanho : r->corpo.size();
    g.inicio = std::move(r->corpo);
    g.continuar = [r] { return continuar_audio(*r); };
    return g;
  });
}

}  // namespace nodi
