#pragma once
// The main thread: the one that runs GLib's main loop and alone may touch
// GTK and WebKit. Other threads hand it work through a queue.
#include <functional>
#include <future>
#include <type_traits>

namespace nodi::plataforma {

// Marks the calling thread as the main thread. Shell::iniciar calls it.
void marcar_thread_principal();
bool na_thread_principal();

// Queues fn to run on the main thread, in the order of the calls, from any
// thread. Never blocks the sender and never runs fn at once, not even when
// called from the main thread itself.
void no_principal(std::function<void()> fn);

// Runs fn on the main thread and waits for its result. On the main thread it
// runs at once; elsewhere the caller blocks until the loop has run it, so it
// must not be used while the main thread waits on the caller.
template <class F>
auto no_principal_e_esperar(F fn) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  if (na_thread_principal()) return fn();
  auto promessa = std::make_shared<std::promise<R>>();
  auto futuro = promessa->get_future();
  no_principal([promessa, fn = std::move(fn)]() mutable {
    if constexpr (std::is_void_v<R>) {
      fn();
      promessa->set_value();
    } else {
      promessa->set_value(fn());
    }
  });
  return futuro.get();
}

}  // namespace nodi::plataforma
