#pragma once
// The status subscription: one thread sends phase, recorded time and the two
// audio levels to every subscribed channel about every 33 ms, in every
// phase, until no subscriber is left.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "gravacao/estado.h"
#include "plataforma/shell.h"

namespace nodi {

inline constexpr std::chrono::nanoseconds PERIODO_STATUS{33'000'000};

struct StatusGravacao {
  Fase fase = Fase::ocioso;
  double tempo = 0.0;  // seconds recorded
  float sistema = 0.0f;
  float microfone = 0.0f;
};

// {"fase":"ocioso","tempo":0.0,"sistema":0.0,"microfone":0.0}: compact, the
// levels as 32-bit floats, a value that is not finite as null.
std::string json_status(const StatusGravacao& s);

// Appends the channel and starts the status thread when none runs; the id.
std::uint32_t assinar_niveis(const std::shared_ptr<Estado>& estado, plataforma::Canal canal);
// Removes every subscription with that id; an unknown id is no error.
void cancelar_niveis(Estado& estado, std::uint32_t id);

// One tick without the sleep: false when no subscriber was left (the flag
// `status_ativo` is then clear and the thread must end).
bool tique_status(Estado& estado);
// The status thread's body.
void emitir_status(std::shared_ptr<Estado> estado);

}  // namespace nodi
