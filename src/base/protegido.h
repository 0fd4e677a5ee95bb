#pragma once
// A value bound to the lock that guards it: reachable only through a guard.
#include <mutex>
#include <utility>

namespace nodi {

template <class T, class Trava = std::mutex>
class Protegido {
public:
  Protegido() = default;
  explicit Protegido(T valor) : valor_(std::move(valor)) {}

  class Guarda {
  public:
    T& operator*() { return *v_; }
    T* operator->() { return v_; }

  private:
    friend class Protegido;
    Guarda(Trava& t, T& v) : l_(t), v_(&v) {}
    std::unique_lock<Trava> l_;
    T* v_;
  };

  Guarda travar() { return Guarda(trava_, valor_); }
  // A copy taken under the lock, which is released before the copy is used.
  T copia() {
    std::lock_guard l(trava_);
    return valor_;
  }

private:
  Trava trava_;
  T valor_{};
};

}  // namespace nodi
