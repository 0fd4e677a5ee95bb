#pragma once
// One command called as the page calls it, waiting for its reply envelope
// ("J" + JSON, "B" + base64, "E" + error text).
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "app/comandos/comandos.h"

namespace nodi::teste {

inline std::string chamar(Aplicacao& app, CorpoComando corpo, std::string nome, std::string carga) {
  std::mutex m;
  std::condition_variable cv;
  std::optional<std::string> envelope;
  Chamada c;
  c.comando = nome;
  c.carga = std::move(carga);
  c.responder = plataforma::Respondedor::para(nome, [&](std::string e) {
    std::lock_guard l(m);
    envelope = std::move(e);
    cv.notify_all();
  });
  corpo(app, c);
  std::unique_lock l(m);
  cv.wait_for(l, std::chrono::seconds(15), [&] { return envelope.has_value(); });
  return envelope.value_or("");
}

}  // namespace nodi::teste
