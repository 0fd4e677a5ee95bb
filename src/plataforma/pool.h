#pragma once
// The async run time: a few workers for task commands and a blocking pool
// that grows on demand for work that waits on files, devices or other threads.
//
// A body that throws is caught at the top of its thread: the pool writes the
// log line "task panicked: <what>" and passes that same text to the body's
// `ao_panico`, so whoever answers for the work (the command dispatcher) turns
// it into the error answer of its call. The thread stays in service.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nodi::plataforma {

using Corpo = std::function<void()>;
using AoPanico = std::function<void(const std::string& mensagem)>;

struct OpcoesPool {
  unsigned trabalhadores = 4;
  // The blocking pool's ceiling; beyond it work waits for a free thread.
  unsigned max_bloqueantes = 512;
  // An idle blocking thread ends after this long without work.
  std::chrono::milliseconds ociosidade{10'000};
};

class Pool {
public:
  explicit Pool(OpcoesPool opcoes = {});
  ~Pool();  // runs what is queued, then joins every thread
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Callable from any thread; never blocks on the work itself.
  void tarefa(Corpo corpo, AoPanico ao_panico = {});
  void bloqueante(Corpo corpo, AoPanico ao_panico = {});

  std::size_t threads_bloqueantes() const;

  // For a task about to wait on other threads (blocking work, a user's
  // answer): a new worker takes the calling worker's place at once, and the
  // calling thread ends with its task, so tasks that wait never use up the
  // few workers. On any other thread it does nothing.
  void ceder_trabalhador();

private:
  struct Item {
    Corpo corpo;
    AoPanico ao_panico;
  };
  static void executar(Item& item);
  void laco_trabalhador();
  void iniciar_trabalhador();
  void laco_bloqueante();

  OpcoesPool opcoes_;
  mutable std::mutex trava_;
  std::condition_variable tem_tarefa_, tem_bloqueante_;
  std::deque<Item> tarefas_, bloqueantes_;
  std::vector<std::thread> trabalhadores_;
  std::vector<std::thread> bloqueantes_vivos_;
  // Workers that gave their place up and still run their task.
  unsigned cedidos_vivos_ = 0;
  std::condition_variable sem_cedidos_;
  unsigned bloqueantes_ociosos_ = 0;
  unsigned bloqueantes_total_ = 0;
  bool parando_ = false;
};

// The text of a caught exception as the pool reports it.
std::string texto_panico(std::exception_ptr erro);

}  // namespace nodi::plataforma
