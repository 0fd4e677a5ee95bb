#pragma once
// The running program's own file: where it is, replacing it, starting it
// again in place of this process (the updater's install on Linux).
#include <cstdint>
#include <span>
#include <string>

#include "base/erro.h"

namespace nodi::plataforma {

// The executable's path, read before anything replaces it.
Resultado<std::string> caminho_programa();

// Writes `novo` to a twin beside `caminho`, executable, and renames it over
// `caminho` in one step: the old file stays whole until then.
Resultado<void> substituir_programa(const std::string& caminho, std::span<const std::uint8_t> novo);

// Runs `caminho` in place of this process with this process's own
// arguments. Returns only on failure.
Resultado<void> reiniciar_como(const std::string& caminho);

}  // namespace nodi::plataforma
