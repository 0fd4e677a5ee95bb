#pragma once
// The system clipboard, as text. Main thread only.
#include <optional>
#include <string>

namespace nodi::plataforma {

void copiar_texto(const std::string& texto);
// Waits (running the main loop) for the owner's answer; none when empty.
std::optional<std::string> ler_texto();

}  // namespace nodi::plataforma
