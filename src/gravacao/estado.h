#pragma once
// The recording state: one shared instance for the life of the process.
// Each field group has its own lock; code that needs several takes them in
// the order subscribers, audio monitors, capture session, phase.
#include <atomic>
#include <cstdint>
#include <string>

#include "gravacao/configuracao.h"
#include "lib/protegido.h"

namespace nodi {

// 1 sends every encoding to the software path (setting `codificador` "software").
inline std::atomic<std::uint8_t> CODIFICADOR_SOFTWARE{0};

struct Estado {
  std::string pasta_dados;
  std::string pasta_projetos_padrao;
  Protegido<Config> config;
};

}  // namespace nodi
