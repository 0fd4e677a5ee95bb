#include "splash/splash.h"

// Defined by the generated embedding sources.
extern "C" const std::byte nodi_splash_imagem[], nodi_splash_imagem_fim[];
extern "C" const std::byte nodi_splash_fonte[], nodi_splash_fonte_fim[];

namespace nodi {

RecursosSplash recursos_splash() {
  return {{nodi_splash_imagem, nodi_splash_imagem_fim}, {nodi_splash_fonte, nodi_splash_fonte_fim}};
}

}  // namespace nodi
