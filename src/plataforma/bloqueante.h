#pragma once
// Work that waits on files or other threads runs on the blocking pool while
// its task waits for the result. A body that throws answers the pool's text
// for the failed task.
#include <future>
#include <memory>
#include <string>
#include <utility>

#include "base/erro.h"
#include "plataforma/pool.h"

namespace nodi {

// Without a pool (tests) the body runs on the calling thread. A task worker
// that waits here hands its place to a new worker first.
template <class F>
auto no_bloqueante(plataforma::Pool* pool, F corpo) -> decltype(corpo()) {
  using R = decltype(corpo());
  if (!pool) return corpo();
  auto promessa = std::make_shared<std::promise<R>>();
  auto futuro = promessa->get_future();
  pool->bloqueante([promessa, corpo = std::move(corpo)]() mutable { promessa->set_value(corpo()); },
                   [promessa](const std::string& texto) { promessa->set_value(falha(texto)); });
  pool->ceder_trabalhador();
  return futuro.get();
}

}  // namespace nodi
