/*
 * Keeps the start, the pause still open, the closed pauses and the stop of one recording behind a
 * shared mutex: queries share it, changes hold it alone. The free functions at the end stamp those
 * changes with the monotonic clock.
 */
#include "captura/relogio.h"

#include "plataforma/tempo.h"

#include <ctime>
#include <mutex>

namespace nodi {

std::int64_t qpc_para_100ns(std::int64_t t, std::int64_t f) {
  // Whole seconds and remainder are scaled apart so t * 10^7 cannot overflow for a large t. With t
  // = 25 and f = 10: 2 * 10^7 + 5 * 10^7 / 10 = 25,000,000. f must not be 0.
  constexpr std::int64_t UNIDADES = 10'000'000;
  return (t / f) * UNIDADES + ((t % f) * UNIDADES) / f;
}

std::int64_t agora_100ns() { return plataforma::agora_monotonico_100ns(); }

bool Relogio::iniciado() const {
  std::shared_lock l(trava_);
  return d_.inicio != INICIO_NAO_DEFINIDO;
}

void Relogio::iniciar(std::int64_t agora) {
  std::unique_lock l(trava_);
  if (d_.inicio == INICIO_NAO_DEFINIDO) d_.inicio = agora;
}

bool Relogio::pausar(std::int64_t agora) {
  // iniciado() takes the mutex itself, so it has to run before the exclusive lock below.
  if (!iniciado()) return false;
  std::unique_lock l(trava_);
  if (!d_.pausa) d_.pausa = agora;
  return true;
}

void Relogio::retomar(std::int64_t agora) {
  std::unique_lock l(trava_);
  if (auto p = std::exchange(d_.pausa, std::nullopt)) d_.pausas.emplace_back(*p, agora);
}

void Relogio::parar(std::int64_t agora) {
  std::unique_lock l(trava_);
  // A stop while paused closes the pause at the stop, so that stretch is not counted.
  if (auto p = std::exchange(d_.pausa, std::nullopt)) d_.pausas.emplace_back(*p, agora);
  if (!d_.parada) d_.parada = agora;
}

std::optional<std::int64_t> Relogio::instante_gravacao(std::int64_t t) const {
  std::shared_lock l(trava_);
  // Before the start, inicio is the largest int64, so this also turns away instants of a clock not
  // yet started.
  if (t < d_.inicio) return std::nullopt;
  if (d_.parada && t > *d_.parada) return std::nullopt;
  if (d_.pausa && t >= *d_.pausa) return std::nullopt;
  std::int64_t s = 0;
  // Pauses are half-open: a is dropped, b is recorded. Start 100, pause 150 to 180, t = 200 gives
  // 200 - (100 + 30) = 70.
  for (const auto& [a, b] : d_.pausas) {
    if (t < a) break;
    if (t < b) return std::nullopt;
    s += b - a;
  }
  return t - (d_.inicio + s);
}

std::int64_t Relogio::tempo_gravado(std::int64_t agora) const {
  std::shared_lock l(trava_);
  if (d_.inicio == INICIO_NAO_DEFINIDO) return 0;
  const std::int64_t fim = d_.parada ? *d_.parada : d_.pausa ? *d_.pausa : agora;
  std::int64_t s = 0;
  for (const auto& [a, b] : d_.pausas) s += b - a;
  const std::int64_t r = fim - s - d_.inicio;
  return r < 1 ? 0 : r;
}

std::int64_t Relogio::inicio() const {
  std::shared_lock l(trava_);
  return d_.inicio;
}

Relogio::Dados Relogio::dados() const {
  std::shared_lock l(trava_);
  return d_;
}

std::shared_ptr<Relogio> novo_relogio() { return std::make_shared<Relogio>(); }
bool iniciado(const Relogio& r) { return r.iniciado(); }
void iniciar_relogio(Relogio& r) { r.iniciar(agora_100ns()); }
bool pausar_relogio(Relogio& r) { return r.pausar(agora_100ns()); }
void retomar_relogio(Relogio& r) { r.retomar(agora_100ns()); }
void parar_relogio(Relogio& r) { r.parar(agora_100ns()); }
std::optional<std::int64_t> instante_gravacao(const Relogio& r, std::int64_t t) { return r.instante_gravacao(t); }
std::int64_t tempo_gravado(const Relogio& r) { return r.tempo_gravado(agora_100ns()); }

}  // namespace nodi
