#include "gravacao/previa_webcam.h"

#include "base/idioma.h"
#include "gravacao/estado.h"

namespace nodi {

Resultado<std::string> ligar_previa_webcam(Estado& estado, std::uint64_t ordem,
                                           const std::optional<std::string>& dispositivo, EnviarPrevia enviar,
                                           std::shared_ptr<plataforma::ProvedorVideo> provedor) {
  auto slot = estado.captura_webcam.travar();
  // Stale: the page has already stopped or replaced this preview.
  if (!estado.pedido_previa.tomar(ordem)) return falha(texto_previa_substituida());
  estado.previa_ativa.store(true);
  auto r = abrir_webcam(*slot, dispositivo, std::move(provedor));
  auto id = r ? instalar_previa_webcam(*slot, std::move(enviar))
              : Resultado<std::string>(std::unexpected(r.error()));
  // The page turns the preview off only after one that opened: a failed
  // one must not keep the webcam running after the next recording.
  if (!id) estado.previa_ativa.store(false);
  return id;
}

void desligar_previa_webcam(Estado& estado, std::uint64_t ordem) {
  {
    auto slot = estado.captura_webcam.travar();
    if (!estado.pedido_previa.tomar(ordem)) return;  // a newer start holds the preview
    estado.previa_ativa.store(false);
    retirar_previa_webcam(*slot);
  }
  {
    auto sessao = estado.sessao_gravacao.travar();
    if (*sessao && (*sessao)->webcam_gravando()) return;  // the recording keeps the webcam
  }
  auto slot = estado.captura_webcam.travar();
  if (!estado.pedido_previa.vigente(ordem)) return;  // a preview was asked for meanwhile
  parar_captura_webcam(*slot);
}

std::string texto_previa_substituida() {
  return std::string(msg("a prévia da webcam foi substituída por um pedido mais recente",
                         "the webcam preview was replaced by a later request",
                         "la vista previa de la cámara web fue reemplazada por una solicitud más reciente"));
}

}  // namespace nodi
