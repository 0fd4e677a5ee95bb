#include "captura/dispositivos.h"

namespace nodi {

ListaAudio listar_audio(const MonitoresNivel* monitores) {
  using plataforma::FluxoAudio;
  ListaAudio l;
  // A flow that cannot be listed is shown empty; the error goes no further.
  l.saidas = plataforma::listar_dispositivos_audio(FluxoAudio::Saida).value_or(std::vector<plataforma::DispositivoAudio>{});
  l.entradas =
      plataforma::listar_dispositivos_audio(FluxoAudio::Entrada).value_or(std::vector<plataforma::DispositivoAudio>{});
  if (monitores) {
    l.sistema_aberto = monitores->dispositivo_sistema();
    l.microfone_aberto = monitores->dispositivo_microfone();
  }
  return l;
}

}  // namespace nodi
