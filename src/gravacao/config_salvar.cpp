#include "gravacao/config_salvar.h"

#include "captura/codificador.h"
#include "gravacao/estado.h"
#include "base/idioma.h"
#include "plataforma/pastas.h"

namespace nodi {

std::uint8_t resolver_idioma(const std::string& idioma) {
  if (idioma == "pt-BR") return 0;
  if (idioma == "en") return 1;
  if (idioma == "es") return 2;
  return plataforma::idioma_do_sistema();
}

bool entradas_diferem(const EntradaAudio& a, const EntradaAudio& b) {
  return a.ativo != b.ativo || a.dispositivo != b.dispositivo;
}

Resultado<void> salvar_config(Estado& estado, Config novo, std::uint64_t ordem) {
  bool audio_mudou = false;
  {
    auto atual = estado.config.travar();
    if (!estado.config_aplicada.tomar(ordem)) return {};
    audio_mudou = entradas_diferem(atual->sistema, novo.sistema) || entradas_diferem(atual->microfone, novo.microfone);
    if (auto r = salvar_configuracao(novo, estado.pasta_dados); !r) return r;
    CODIFICADOR_SOFTWARE.store(novo.codificador == "software" ? 1 : 0);
    IDIOMA_UI.store(resolver_idioma(novo.idioma));
    *atual = novo;
  }
  if (!audio_mudou) return {};
  // The audio lock is held from the look at the session and the phase until
  // the monitors are reopened: a recording reserves its phase before it arms
  // its files in the monitors under that same lock, so it either finds the
  // new monitors or is seen here and left alone.
  auto monitores = estado.monitores_audio.travar();
  // A newer save that changed the audio too may have reopened them already.
  if (!estado.monitores_reabertos.tomar(ordem)) return {};
  if (ha_sessao(estado) || ler_fase(estado) != Fase::ocioso) return {};
  estado.motor->abrir_monitores_audio(*monitores, novo);
  return {};
}

}  // namespace nodi
