#pragma once
// Desktop notifications over org.freedesktop.Notifications. Never blocks:
// with no session bus or no notification server the notice is dropped with
// one log line.
#include <string>

namespace nodi::plataforma {

void notificar(const std::string& titulo, const std::string& corpo);

}  // namespace nodi::plataforma
