/*
 * Keeps one process-wide list of window ids behind a mutex; readers get a copy, so they can walk
 * it without the lock.
 */
#include "plataforma/exclusao.h"

#include <algorithm>
#include <mutex>

namespace nodi::plataforma {

namespace {
std::mutex trava;
std::vector<std::uint64_t>& registro() {
  static std::vector<std::uint64_t> r;
  return r;
}
}  // namespace

void excluir_da_captura(std::uint64_t janela, bool excluir) {
  std::lock_guard l(trava);
  auto& r = registro();
  // Removing first keeps an id from being listed twice.
  std::erase(r, janela);
  if (excluir) r.push_back(janela);
}

std::vector<std::uint64_t> janelas_excluidas() {
  std::lock_guard l(trava);
  return registro();
}

}  // namespace nodi::plataforma
