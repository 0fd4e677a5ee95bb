#pragma once
// A bounded queue between two stages of the export: a full queue holds its
// producer back, so only a few frames are ever in flight. Closing it wakes
// both sides: later pushes fail and pops answer none.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace nodi {

template <typename T>
class FilaLimitada {
public:
  explicit FilaLimitada(std::size_t limite) : limite_(limite) {}

  // False once the queue is closed; the item is then dropped.
  bool colocar(T item) {
    std::unique_lock l(trava_);
    mudou_.wait(l, [&] { return fechada_ || itens_.size() < limite_; });
    if (fechada_) return false;
    itens_.push_back(std::move(item));
    mudou_.notify_all();
    return true;
  }

  // None once the queue is closed.
  std::optional<T> tirar() {
    std::unique_lock l(trava_);
    mudou_.wait(l, [&] { return fechada_ || !itens_.empty(); });
    if (fechada_) return std::nullopt;
    T item = std::move(itens_.front());
    itens_.pop_front();
    mudou_.notify_all();
    return item;
  }

  void fechar() {
    std::lock_guard l(trava_);
    fechada_ = true;
    itens_.clear();
    mudou_.notify_all();
  }

private:
  std::mutex trava_;
  std::condition_variable mudou_;
  std::deque<T> itens_;
  std::size_t limite_;
  bool fechada_ = false;
};

}  // namespace nodi
