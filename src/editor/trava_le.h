#pragma once
// A value behind a reader-writer lock that prefers writers: once a writer
// waits, new readers wait behind it, so a stream of short readers (preview
// requests) cannot hold an edit off for ever. glibc's default rwlock and
// std::shared_mutex let readers in ahead of a waiting writer.
#include <pthread.h>

#include <optional>
#include <utility>

namespace nodi {

template <class T>
class ProtegidoLE {
public:
  ProtegidoLE() {
    pthread_rwlockattr_t a;
    pthread_rwlockattr_init(&a);
    pthread_rwlockattr_setkind_np(&a, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    pthread_rwlock_init(&trava_, &a);
    pthread_rwlockattr_destroy(&a);
  }
  ~ProtegidoLE() { pthread_rwlock_destroy(&trava_); }
  ProtegidoLE(const ProtegidoLE&) = delete;
  ProtegidoLE& operator=(const ProtegidoLE&) = delete;

  class Leitura {
  public:
    const T& operator*() const { return *v_; }
    const T* operator->() const { return v_; }
    ~Leitura() {
      if (t_) pthread_rwlock_unlock(t_);
    }
    Leitura(Leitura&& o) noexcept : t_(std::exchange(o.t_, nullptr)), v_(o.v_) {}
    Leitura(const Leitura&) = delete;

  private:
    friend class ProtegidoLE;
    Leitura(pthread_rwlock_t* t, const T* v) : t_(t), v_(v) {}
    pthread_rwlock_t* t_;
    const T* v_;
  };

  class Escrita {
  public:
    T& operator*() const { return *v_; }
    T* operator->() const { return v_; }
    ~Escrita() {
      if (t_) pthread_rwlock_unlock(t_);
    }
    Escrita(Escrita&& o) noexcept : t_(std::exchange(o.t_, nullptr)), v_(o.v_) {}
    Escrita(const Escrita&) = delete;

  private:
    friend class ProtegidoLE;
    Escrita(pthread_rwlock_t* t, T* v) : t_(t), v_(v) {}
    pthread_rwlock_t* t_;
    T* v_;
  };

  Leitura ler() {
    pthread_rwlock_rdlock(&trava_);
    return Leitura(&trava_, &valor_);
  }
  Escrita escrever() {
    pthread_rwlock_wrlock(&trava_);
    return Escrita(&trava_, &valor_);
  }
  // The write lock when it is free right now; never waits.
  std::optional<Escrita> tentar_escrever() {
    if (pthread_rwlock_trywrlock(&trava_) != 0) return std::nullopt;
    return Escrita(&trava_, &valor_);
  }

private:
  pthread_rwlock_t trava_;
  T valor_{};
};

}  // namespace nodi
