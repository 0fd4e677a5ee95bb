/*
 * Feeds the recording status to subscribed channels. Subscribing appends a channel and, through
 * the flag status_ativo, sees to it that one detached thread runs; that thread sleeps, runs a tick
 * and ends once a tick finds the list empty. The flag is cleared under the subscriber lock, so a
 * new subscription meets either a tick that will see it or a clear flag.
 */
#include "gravacao/status.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "json/json.h"

namespace nodi {

std::string json_status(const StatusGravacao& s) {
  std::string t;
  t.reserve(128);
  t += "{\"fase\":";
  t += nome_fase(s.fase);
  t += ",\"tempo\":";
  t += json::formatar_f64(s.tempo);
  t += ",\"sistema\":";
  t += json::formatar_f32(s.sistema);
  t += ",\"microfone\":";
  t += json::formatar_f32(s.microfone);
  t += '}';
  return t;
}

std::uint32_t assinar_niveis(const std::shared_ptr<Estado>& estado, plataforma::Canal canal) {
  const std::uint32_t id = estado->proximo_id.fetch_add(1);
  estado->assinantes.travar()->push_back({id, std::move(canal)});
  // The channel is listed before the flag is tested: the other way round, a thread could find the
  // list empty and end before the push.
  if (!estado->status_ativo.exchange(true)) {
    try {
      std::thread(emitir_status, estado).detach();
    } catch (const std::system_error&) {
      // No thread, no flag: the next subscription tries again.
      estado->status_ativo.store(false);
    }
  }
  return id;
}

void cancelar_niveis(Estado& estado, std::uint32_t id) {
  auto lista = estado.assinantes.travar();
  std::erase_if(*lista, [id](const Assinante& a) { return a.id == id; });
}

bool tique_status(Estado& estado) {
  // Held for the whole tick, sends included: a send only queues.
  auto lista = estado.assinantes.travar();
  if (lista->empty()) {
    estado.status_ativo.store(false);
    return false;
  }
  StatusGravacao s;
  {
    // Locks rise in rank from here. Without a session the time stays 0.0; without monitors both
    // levels do.
    auto monitores = estado.monitores_audio.travar();
    {
      auto sessao = estado.sessao_gravacao.travar();
      // 15,000,000 units become 1.5 seconds.
      if (*sessao) s.tempo = static_cast<double>((*sessao)->tempo_gravado()) / 10'000'000.0;
    }
    s.fase = estado.fase.copia();
    if (*monitores) {
      s.sistema = (*monitores)->tomar_pico_sistema();
      s.microfone = (*monitores)->tomar_pico_microfone();
    }
  }
  const std::string mensagem = json_status(s);
  // In list order; a failed send drops that subscriber only.
  std::vector<Assinante> vivos;
  vivos.reserve(lista->size());
  for (auto& a : *lista)
    if (a.canal.enviar_json(mensagem)) vivos.push_back(std::move(a));
  *lista = std::move(vivos);
  return true;
}

// Holding the shared pointer by value keeps the state alive for as long as the detached thread
// runs.
void emitir_status(std::shared_ptr<Estado> estado) {
  for (;;) {
    std::this_thread::sleep_for(PERIODO_STATUS);
    if (!tique_status(*estado)) return;
  }
}

}  // namespace nodi
