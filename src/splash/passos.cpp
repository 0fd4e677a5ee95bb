#include "splash/passos.h"

namespace nodi {

PassosSplash::Reacao PassosSplash::aplicar(std::uint64_t alvo, Relogio::time_point agora) {
  Reacao r;
  if (mostrado_ >= alvo) return r;
  // A clock that reads earlier than the last change counts as no time passed.
  const auto decorrido = agora < ultima_mudanca_ ? Relogio::duration::zero() : agora - ultima_mudanca_;
  if (decorrido >= INTERVALO) {
    ++mostrado_;
    ultima_mudanca_ = agora;
    r.pintar = true;
    if (mostrado_ < alvo) r.temporizador = INTERVALO;
  } else {
    // Whole milliseconds plus one, so the timer never fires just short of the interval.
    r.temporizador = std::chrono::duration_cast<std::chrono::milliseconds>(INTERVALO - decorrido) +
                     std::chrono::milliseconds(1);
  }
  return r;
}

std::string_view texto_passo(std::uint64_t passo, std::uint8_t idioma) {
  static constexpr std::string_view textos[3][3] = {
      {"Iniciando…", "Carregando interface…", "Preparando placa de vídeo…"},
      {"Starting…", "Loading interface…", "Preparing graphics card…"},
      {"Iniciando…", "Cargando interfaz…", "Preparando tarjeta gráfica…"},
  };
  const int lingua = idioma == 1 ? 1 : idioma == 2 ? 2 : 0;
  return textos[lingua][passo >= 2 ? 2 : passo];
}

}  // namespace nodi
