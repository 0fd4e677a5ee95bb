#pragma once
// A multi-producer channel: sends never wait (a full bounded channel drops),
// and the receiver sees the disconnection only after every queued message.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

namespace nodi {

template <class T>
class FilaCanal {
public:
  explicit FilaCanal(std::size_t capacidade) : capacidade_(capacidade) {}

  bool enviar(T v) {
    std::lock_guard l(m_);
    if (fechado_ || fila_.size() >= capacidade_) return false;
    fila_.push_back(std::move(v));
    cv_.notify_one();
    return true;
  }
  void fechar() {
    std::lock_guard l(m_);
    fechado_ = true;
    cv_.notify_all();
  }
  enum class Estado { Mensagem, Prazo, Desconectado };
  // Waits until `limite` for one message.
  Estado receber(T& saida, std::chrono::steady_clock::time_point limite) {
    std::unique_lock l(m_);
    cv_.wait_until(l, limite, [&] { return !fila_.empty() || fechado_; });
    if (!fila_.empty()) {
      saida = std::move(fila_.front());
      fila_.pop_front();
      return Estado::Mensagem;
    }
    return fechado_ ? Estado::Desconectado : Estado::Prazo;
  }
  std::optional<T> tentar_receber() {
    std::lock_guard l(m_);
    if (fila_.empty()) return std::nullopt;
    T v = std::move(fila_.front());
    fila_.pop_front();
    return v;
  }

private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<T> fila_;
  std::size_t capacidade_;
  bool fechado_ = false;
};

// The sending end: releasing the last one disconnects the channel.
template <class T>
class EmissorCanal {
public:
  explicit EmissorCanal(std::shared_ptr<FilaCanal<T>> f) : f_(std::move(f)) {}
  EmissorCanal(const EmissorCanal&) = delete;
  EmissorCanal& operator=(const EmissorCanal&) = delete;
  ~EmissorCanal() { f_->fechar(); }
  bool enviar(T v) const { return f_->enviar(std::move(v)); }

private:
  std::shared_ptr<FilaCanal<T>> f_;
};

template <class T>
std::shared_ptr<FilaCanal<T>> novo_canal(std::size_t capacidade = std::numeric_limits<std::size_t>::max()) {
  return std::make_shared<FilaCanal<T>>(capacidade);
}

}  // namespace nodi
