#pragma once
// Starting a hook thread: it installs its hook, reports, then runs the hook's
// loop until told to quit. The opener waits at most 2 s for the report.
#include <functional>
#include <optional>
#include <string_view>
#include <thread>

#include "base/erro.h"
#include "plataforma/ganchos.h"

namespace nodi {

struct GanchoAberto {
  std::thread thread;
  std::function<void()> sair;  // ends the thread's loop
};

using InstaladorGancho = std::function<Resultado<plataforma::LacoGancho>()>;

// Starts the thread `nome` running `instalar`. Nothing when the hook could
// not be installed, the thread could not start, or the report did not come
// within 2 s: a thread that answers after that removes its hook and ends by
// itself, since nobody would ever tell its loop to quit.
std::optional<GanchoAberto> abrir_gancho(std::string_view nome, InstaladorGancho instalar);

}  // namespace nodi
