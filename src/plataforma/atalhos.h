#pragma once
// System-wide shortcuts: Control+Shift+R and Control+Shift+P, grabbed on the
// root window so they reach us whichever program has the focus.
#include <functional>

#include "base/erro.h"

namespace nodi::plataforma {

enum class Atalho { gravar, pausar };
enum class EstadoAtalho { pressionado, solto };

// Main thread, after the shell has started. The handler runs on the main
// thread for every press and release; a key held down reports one press.
// Fails when another program already holds either combination.
Resultado<void> registrar_atalhos_globais(std::function<void(Atalho, EstadoAtalho)> tratador);

}  // namespace nodi::plataforma
