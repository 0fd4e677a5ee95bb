#include "plataforma/principal.h"

#include <glib.h>

#include <deque>
#include <mutex>
#include <thread>

namespace nodi::plataforma {

namespace {

std::thread::id thread_principal;

// One FIFO and at most one idle source draining it: GLib does not promise
// the order of separate idle sources, and callers rely on order (channels).
struct Fila {
  std::mutex trava;
  std::deque<std::function<void()>> itens;
  bool agendada = false;
};

// Never destroyed: threads may still queue work while the process exits.
Fila& fila() {
  static Fila* f = new Fila;
  return *f;
}

gboolean drenar(gpointer) {
  auto& f = fila();
  std::deque<std::function<void()>> lote;
  {
    std::lock_guard g(f.trava);
    lote.swap(f.itens);
    f.agendada = false;
  }
  for (auto& fn : lote) fn();
  return G_SOURCE_REMOVE;
}

}  // namespace

void marcar_thread_principal() {
  thread_principal = std::this_thread::get_id();
}

bool na_thread_principal() {
  return std::this_thread::get_id() == thread_principal;
}

void no_principal(std::function<void()> fn) {
  auto& f = fila();
  bool agendar;
  {
    std::lock_guard g(f.trava);
    f.itens.push_back(std::move(fn));
    agendar = !f.agendada;
    f.agendada = true;
  }
  if (agendar) g_idle_add_full(G_PRIORITY_DEFAULT, drenar, nullptr, nullptr);
}

}  // namespace nodi::plataforma
