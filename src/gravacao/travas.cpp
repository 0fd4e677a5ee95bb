/*
 * Tracks the ranks each thread holds and aborts on a forbidden combination. The lock wrapper
 * reports here before it blocks on the mutex and again after releasing it, so a wrong order ends
 * in a message instead of a deadlock.
 */
#include "gravacao/travas.h"

#include <cstdio>
#include <cstdlib>

namespace nodi::detalhe {

namespace {

// Plain storage: static states are destroyed after the thread's own
// destructors have run, and still lock.
constexpr int MAXIMO = 16;
thread_local Posto SEGURAS[MAXIMO];
thread_local int QUANTAS = 0;

bool sozinha(Posto p) { return static_cast<int>(p) >= static_cast<int>(Posto::config); }

[[noreturn]] void violacao(Posto nova, Posto segura) {
  std::fprintf(stderr, "[nodi] ordem de travas violada: posto %d pedido com o posto %d seguro\n",
               static_cast<int>(nova), static_cast<int>(segura));
  std::abort();
}

}  // namespace

void ao_travar(Posto p) {
  for (int i = 0; i < QUANTAS; ++i) {
    const Posto s = SEGURAS[i];
    // Equal ranks fail too: holding 4 and asking for 4 or 2 both abort.
    if (sozinha(p) || sozinha(s) || static_cast<int>(s) >= static_cast<int>(p)) violacao(p, s);
  }
  if (QUANTAS < MAXIMO) SEGURAS[QUANTAS++] = p;
}

// Locks may be released in any order; the shift closes the gap.
void ao_destravar(Posto p) {
  for (int i = QUANTAS - 1; i >= 0; --i)
    if (SEGURAS[i] == p) {
      for (int k = i; k + 1 < QUANTAS; ++k) SEGURAS[k] = SEGURAS[k + 1];
      --QUANTAS;
      return;
    }
}

}  // namespace nodi::detalhe
