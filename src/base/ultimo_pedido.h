#pragma once
// Requests that do their work on other threads, in no set order, told apart
// by their arrival order (Chamada::ordem): the newest one that has acted is
// remembered, so an older one that runs late leaves alone what a newer one
// did. Take the turn inside the lock that guards the effect, so that taking
// it and acting are one step. Any thread.
#include <atomic>
#include <cstdint>

namespace nodi {

class UltimoPedido {
public:
  // Takes the turn for the request numbered `ordem`: false when a newer one
  // has taken it already, and the request is then stale.
  bool tomar(std::uint64_t ordem) {
    std::uint64_t atual = ultimo_.load();
    while (ordem >= atual) {
      if (ultimo_.compare_exchange_weak(atual, ordem)) return true;
    }
    return false;
  }
  // Whether no newer request has taken the turn since `ordem` took it.
  bool vigente(std::uint64_t ordem) const { return ultimo_.load() == ordem; }

private:
  std::atomic<std::uint64_t> ultimo_{0};
};

}  // namespace nodi
