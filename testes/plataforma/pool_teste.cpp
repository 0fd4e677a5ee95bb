/*
 * Checks how Pool runs its two kinds of work: tarefa on a fixed number of workers, and bloqueante
 * on threads that grow with demand up to a cap. Barriers and atomic counters show how many jobs
 * run at once, and most waits have a time limit. The last tests cover tasks that wait on blocking
 * work through no_bloqueante, and a destructor that finishes what is queued.
 */
#include "plataforma/bloqueante.h"
#include "plataforma/pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <future>
#include <stdexcept>

namespace nodi::plataforma {
namespace {

using namespace std::chrono_literals;

TEST(Pool, TarefasRodamEmParaleloNosTrabalhadores) {
  Pool pool({.trabalhadores = 3});
  std::barrier encontro(3);
  std::atomic<int> feitas{0};
  // Only three threads at once can pass a barrier of three.
  for (int i = 0; i < 3; ++i) {
    pool.tarefa([&] {
      encontro.arrive_and_wait();
      ++feitas;
    });
  }
  for (int i = 0; i < 200 && feitas < 3; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(feitas, 3);
}

// The barrier opens only with all 24 jobs running at once, which a pool of one worker can do only
// by adding threads for blocking work.
TEST(Pool, BloqueantesCrescemAlemDosTrabalhadores) {
  Pool pool({.trabalhadores = 1});
  constexpr int N = 24;
  std::barrier encontro(N);
  std::atomic<int> feitas{0};
  for (int i = 0; i < N; ++i) {
    pool.bloqueante([&] {
      encontro.arrive_and_wait();
      ++feitas;
    });
  }
  for (int i = 0; i < 500 && feitas < N; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(feitas, N);
  EXPECT_GE(pool.threads_bloqueantes(), static_cast<std::size_t>(N));
}

TEST(Pool, BloqueantesRespeitamOTeto) {
  Pool pool({.trabalhadores = 1, .max_bloqueantes = 2});
  std::atomic<int> juntas{0}, maximo{0}, feitas{0};
  for (int i = 0; i < 8; ++i) {
    pool.bloqueante([&] {
      int agora = ++juntas;
      // Raises maximo to agora without a lock. A failed exchange loads the current value into m,
      // and the loop ends once m is no longer smaller.
      for (int m = maximo; agora > m && !maximo.compare_exchange_weak(m, agora);) {
      }
      // The pause makes jobs overlap, so that going over the cap would show in maximo.
      std::this_thread::sleep_for(5ms);
      --juntas;
      ++feitas;
    });
  }
  for (int i = 0; i < 500 && feitas < 8; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(feitas, 8);
  EXPECT_LE(maximo, 2);
  EXPECT_LE(pool.threads_bloqueantes(), 2u);
}

TEST(Pool, PanicoViraTextoDeErroEAThreadContinua) {
  struct Caso {
    std::function<void()> corpo;
    std::string texto;
  } casos[] = {
      {[] { throw std::runtime_error("quebrou"); }, "task panicked: quebrou"},
      {[] { throw 42; }, "task panicked: unknown exception"},
  };
  for (auto& c : casos) {
    for (bool bloqueante : {false, true}) {
      // With one worker and a cap of one blocking thread, the second job can run only if the pool
      // still works after the first one throws.
      Pool pool({.trabalhadores = 1, .max_bloqueantes = 1});
      std::promise<std::string> panico;
      std::promise<void> depois;
      auto ao_panico = [&](const std::string& m) { panico.set_value(m); };
      if (bloqueante) {
        pool.bloqueante(c.corpo, ao_panico);
        pool.bloqueante([&] { depois.set_value(); });
      } else {
        pool.tarefa(c.corpo, ao_panico);
        pool.tarefa([&] { depois.set_value(); });
      }
      // The wait is limited because get() alone would block for good if the handler were not
      // called.
      auto f = panico.get_future();
      ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
      EXPECT_EQ(f.get(), c.texto);
      EXPECT_EQ(depois.get_future().wait_for(5s), std::future_status::ready);
    }
  }
}

// Five commands each waiting on blocking work that does not end (a delete
// waiting for the user's answer) on a pool of four workers: a sixth task
// still runs, and everything ends once the answers come.
TEST(Pool, TarefasQueEsperamNaoTomamOsTrabalhadores) {
  // A shared future lets five waiters hold their own copy, and a single set_value releases them
  // all.
  std::promise<void> resposta;
  auto respondido = resposta.get_future().share();
  std::atomic<int> terminadas{0};
  std::atomic<bool> outra{false};
  {
    Pool pool({.trabalhadores = 4});
    for (int i = 0; i < 5; ++i) {
      pool.tarefa([&pool, respondido, &terminadas] {
        // Five waiting tasks outnumber the four workers, so the sixth can run only if a wait
        // inside no_bloqueante does not use up a worker's place.
        auto r = nodi::no_bloqueante(&pool, [respondido]() -> nodi::Resultado<int> {
          respondido.wait();
          return 1;
        });
        if (r) ++terminadas;
      });
    }
    pool.tarefa([&] { outra = true; });
    for (int i = 0; i < 1000 && !outra; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(outra);
    // The answer must come before the block closes, because the pool's destructor waits for these
    // tasks and they wait for the answer.
    resposta.set_value();
  }
  EXPECT_EQ(terminadas, 5);
}

// One worker needs at least 50 ms for the 50 tasks, so many are still queued when the block
// closes; 50 and the blocking one make 51. The counter lives outside the block, so it outlasts the
// pool.
TEST(Pool, DestruirTerminaOQueJaEstavaNaFila) {
  std::atomic<int> feitas{0};
  {
    Pool pool({.trabalhadores = 1});
    for (int i = 0; i < 50; ++i) {
      pool.tarefa([&] {
        std::this_thread::sleep_for(1ms);
        ++feitas;
      });
    }
    pool.bloqueante([&] { ++feitas; });
  }
  EXPECT_EQ(feitas, 51);
}

}  // namespace
}  // namespace nodi::plataforma
