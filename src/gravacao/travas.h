#pragma once
// The recording state's locks with their rank. Locks held together are taken
// in rising rank (subscribers, audio monitors, capture session, phase); the
// settings, webcam and overlay locks are never held with another state lock.
// Debug builds check both rules on every lock and abort on a breach, so a
// wrong order shows up in any test that reaches it, not only in a deadlock.
#include <mutex>

namespace nodi {

enum class Posto : int {
  assinantes = 1,
  monitores_audio = 2,
  sessao = 3,
  fase = 4,
  // Alone: never together with another state lock.
  config = 100,
  webcam = 101,
  overlay = 102,
};

namespace detalhe {
// The calling thread's held state locks (debug builds only).
void ao_travar(Posto p);
void ao_destravar(Posto p);
}  // namespace detalhe

template <Posto P>
class TravaOrdenada {
public:
  void lock() {
#ifndef NDEBUG
    detalhe::ao_travar(P);
#endif
    m_.lock();
  }
  void unlock() {
    m_.unlock();
#ifndef NDEBUG
    detalhe::ao_destravar(P);
#endif
  }

private:
  std::mutex m_;
};

}  // namespace nodi
