#pragma once
// The recording clock. Capture threads stamp what they capture with raw
// instants (100-ns units of the monotonic clock); the clock maps an instant
// to recording time, which starts at 0 at the start, stands still while
// paused and ends at the stop. Instants outside have no time: what carries
// them is dropped, never shifted.
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <utility>
#include <vector>

namespace nodi {

// Ticks of a counter of frequency f, in 100-ns units, truncating.
std::int64_t qpc_para_100ns(std::int64_t t, std::int64_t f);
// The monotonic clock (f = 10^9) in 100-ns units.
std::int64_t agora_100ns();

constexpr std::int64_t INICIO_NAO_DEFINIDO = std::numeric_limits<std::int64_t>::max();

class Relogio {
public:
  struct Dados {
    std::int64_t inicio = INICIO_NAO_DEFINIDO;
    std::optional<std::int64_t> pausa;
    std::optional<std::int64_t> parada;
    std::vector<std::pair<std::int64_t, std::int64_t>> pausas;
  };

  bool iniciado() const;
  void iniciar(std::int64_t agora);
  bool pausar(std::int64_t agora);
  void retomar(std::int64_t agora);
  void parar(std::int64_t agora);
  std::optional<std::int64_t> instante_gravacao(std::int64_t t) const;
  std::int64_t tempo_gravado(std::int64_t agora) const;
  // The start instant, for the session's media records.
  std::int64_t inicio() const;
  Dados dados() const;

private:
  mutable std::shared_mutex trava_;
  Dados d_;
};

std::shared_ptr<Relogio> novo_relogio();
bool iniciado(const Relogio& r);
void iniciar_relogio(Relogio& r);
bool pausar_relogio(Relogio& r);
void retomar_relogio(Relogio& r);
void parar_relogio(Relogio& r);
std::optional<std::int64_t> instante_gravacao(const Relogio& r, std::int64_t t);
std::int64_t tempo_gravado(const Relogio& r);

}  // namespace nodi
