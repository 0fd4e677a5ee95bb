#include "plataforma/pool.h"

#include <pthread.h>

#include <exception>

#include "base/registrar.h"

namespace nodi::plataforma {

std::string texto_panico(std::exception_ptr erro) {
  try {
    std::rethrow_exception(erro);
  } catch (const std::exception& e) {
    return std::string("task panicked: ") + e.what();
  } catch (...) {
    return "task panicked: unknown exception";
  }
}

namespace {
// The pool whose worker the current thread is, and whether it gave its place up.
thread_local Pool* POOL_DO_TRABALHADOR = nullptr;
thread_local bool CEDIDO = false;
}  // namespace

Pool::Pool(OpcoesPool opcoes) : opcoes_(opcoes) {
  if (opcoes_.trabalhadores == 0) opcoes_.trabalhadores = 1;
  if (opcoes_.max_bloqueantes == 0) opcoes_.max_bloqueantes = 1;
  std::lock_guard g(trava_);
  for (unsigned i = 0; i < opcoes_.trabalhadores; ++i) iniciar_trabalhador();
}

// Under trava_.
void Pool::iniciar_trabalhador() {
  trabalhadores_.emplace_back([this] {
    pthread_setname_np(pthread_self(), "nodi-tarefa");
    POOL_DO_TRABALHADOR = this;
    laco_trabalhador();
  });
}

void Pool::ceder_trabalhador() {
  if (POOL_DO_TRABALHADOR != this || CEDIDO) return;
  std::lock_guard g(trava_);
  // While the pool ends nothing new starts; the workers are being joined.
  if (parando_) return;
  CEDIDO = true;
  ++cedidos_vivos_;
  const auto eu = std::this_thread::get_id();
  for (auto it = trabalhadores_.begin(); it != trabalhadores_.end(); ++it) {
    if (it->get_id() == eu) {
      it->detach();
      trabalhadores_.erase(it);
      break;
    }
  }
  iniciar_trabalhador();
}

Pool::~Pool() {
  {
    std::lock_guard g(trava_);
    parando_ = true;
  }
  tem_tarefa_.notify_all();
  tem_bloqueante_.notify_all();
  // No worker starts or cedes from now on, so the list stays as it is.
  for (auto& t : trabalhadores_) t.join();
  {
    // Tasks that gave their worker up may still queue blocking work.
    std::unique_lock g(trava_);
    sem_cedidos_.wait(g, [&] { return cedidos_vivos_ == 0; });
  }
  // Tasks may have queued blocking work on their way out: no new threads
  // start now, but those alive drain the queue before they end.
  std::vector<std::thread> vivos;
  {
    std::lock_guard g(trava_);
    vivos.swap(bloqueantes_vivos_);
  }
  for (auto& t : vivos) t.join();
}

void Pool::executar(Item& item) {
  try {
    item.corpo();
  } catch (...) {
    std::string texto = texto_panico(std::current_exception());
    registrar(texto);
    if (item.ao_panico) {
      try {
        item.ao_panico(texto);
      } catch (...) {
        registrar("task panicked: the panic handler threw");
      }
    }
  }
}

void Pool::tarefa(Corpo corpo, AoPanico ao_panico) {
  {
    std::lock_guard g(trava_);
    tarefas_.push_back({std::move(corpo), std::move(ao_panico)});
  }
  tem_tarefa_.notify_one();
}

void Pool::bloqueante(Corpo corpo, AoPanico ao_panico) {
  std::unique_lock g(trava_);
  bloqueantes_.push_back({std::move(corpo), std::move(ao_panico)});
  if (bloqueantes_ociosos_ >= bloqueantes_.size() || bloqueantes_total_ >= opcoes_.max_bloqueantes ||
      (parando_ && bloqueantes_total_ > 0)) {
    g.unlock();
    tem_bloqueante_.notify_one();
    return;
  }
  ++bloqueantes_total_;
  bloqueantes_vivos_.emplace_back([this] {
    pthread_setname_np(pthread_self(), "nodi-bloqueio");
    laco_bloqueante();
  });
}

std::size_t Pool::threads_bloqueantes() const {
  std::lock_guard g(trava_);
  return bloqueantes_total_;
}

void Pool::laco_trabalhador() {
  for (;;) {
    Item item;
    {
      std::unique_lock g(trava_);
      tem_tarefa_.wait(g, [&] { return parando_ || !tarefas_.empty(); });
      if (tarefas_.empty()) return;
      item = std::move(tarefas_.front());
      tarefas_.pop_front();
    }
    executar(item);
    if (CEDIDO) {
      item = {};
      // Its place was taken: the thread ends here. Nothing of the pool is
      // touched after the notice, which may let the destructor go on.
      std::lock_guard g(trava_);
      --cedidos_vivos_;
      sem_cedidos_.notify_all();
      return;
    }
  }
}

void Pool::laco_bloqueante() {
  std::unique_lock g(trava_);
  for (;;) {
    ++bloqueantes_ociosos_;
    tem_bloqueante_.wait_for(g, opcoes_.ociosidade, [&] { return parando_ || !bloqueantes_.empty(); });
    --bloqueantes_ociosos_;
    if (bloqueantes_.empty()) break;  // idle too long, or the pool is ending
    Item item = std::move(bloqueantes_.front());
    bloqueantes_.pop_front();
    g.unlock();
    executar(item);
    item = {};  // release captures before taking the lock again
    g.lock();
  }
  // An idle thread that ends on its own detaches itself from the list so the
  // destructor does not join a finished thread twice.
  --bloqueantes_total_;
  if (!parando_) {
    auto eu = std::this_thread::get_id();
    for (auto it = bloqueantes_vivos_.begin(); it != bloqueantes_vivos_.end(); ++it) {
      if (it->get_id() == eu) {
        it->detach();
        bloqueantes_vivos_.erase(it);
        break;
      }
    }
  }
}

}  // namespace nodi::plataforma
