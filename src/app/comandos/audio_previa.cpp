#include "app/comandos/audio_previa.h"

#include <utility>

#include "editor/audio_projeto.h"

namespace nodi {

void ligar_audio_previa(std::shared_ptr<EstadoEditor> estado, plataforma::ServidorMidia& servidor) {
  servidor.atender_audio([estado](std::optional<std::string_view> range) {
    // Ranged answers are not capped either: after a seek the web view's
    // player never asks again once a capped answer runs out, and stops a few
    // seconds later. The body still goes out one rendered slice at a time.
    auto r = std::make_shared<RespostaAudio>(servir_audio_previa(*estado, range, 0));
    plataforma::RespostaGerada g;
    g.status = r->status;
    g.cabecalhos = r->cabecalhos;
    g.tamanho = r->status == 206 ? r->tamanho : r->corpo.size();
    g.inicio = std::move(r->corpo);
    g.continuar = [r] { return continuar_audio(*r); };
    return g;
  });
}

}  // namespace nodi
