#include "captura/gancho.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include "captura/nome_thread.h"

namespace nodi {

namespace {

constexpr std::chrono::seconds ESPERA_GANCHO{2};

// What the hook thread reports to the opener, and the opener's giving up.
struct RelatoGancho {
  std::mutex m;
  std::condition_variable cv;
  bool respondeu = false;
  bool desistiu = false;
  std::function<void()> sair;  // empty: the hook could not be installed
};

void thread_gancho(std::string nome, InstaladorGancho instalar, std::shared_ptr<RelatoGancho> relato) {
  nomear_thread_atual(nome);
  auto laco = instalar();
  {
    std::lock_guard l(relato->m);
    if (relato->desistiu) return;  // nobody holds this thread any more
    relato->respondeu = true;
    if (laco) relato->sair = laco->sair();
    relato->cv.notify_all();
  }
  if (laco) laco->executar();
}

}  // namespace

std::optional<GanchoAberto> abrir_gancho(std::string_view nome, InstaladorGancho instalar) {
  auto relato = std::make_shared<RelatoGancho>();
  std::thread t;
  try {
    t = std::thread(thread_gancho, std::string(nome), std::move(instalar), relato);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  std::function<void()> sair;
  {
    std::unique_lock l(relato->m);
    relato->cv.wait_for(l, ESPERA_GANCHO, [&] { return relato->respondeu; });
    if (!relato->respondeu) relato->desistiu = true;  // it ends by itself if it ever answers
    sair = relato->sair;
  }
  if (!sair) {
    if (relato->desistiu)
      t.detach();
    else
      t.join();  // no hook: the thread has already ended
    return std::nullopt;
  }
  return GanchoAberto{std::move(t), std::move(sair)};
}

}  // namespace nodi
