#pragma once
// A thread nobody joins, started without letting a refusal of the system
// escape as an exception.
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "base/erro.h"

namespace nodi {

inline std::string texto_falha_thread() {
  return "failed to spawn thread";
}

// Runs `corpo` on a new detached thread; "failed to spawn thread" when the
// system cannot start one.
template <class F>
Resultado<void> iniciar_thread_solta(F&& corpo) {
  try {
    std::thread(std::forward<F>(corpo)).detach();
  } catch (const std::system_error&) {
    return falha(texto_falha_thread());
  }
  return {};
}

}  // namespace nodi
