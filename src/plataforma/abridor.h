#pragma once
// Opens addresses and paths in the system's default handler, only when a
// command asks for it.
#include <string>

#include "base/erro.h"

namespace nodi::plataforma {

Resultado<void> abrir_uri(const std::string& uri);
// An absolute path, turned into a file:// address first.
Resultado<void> abrir_caminho(const std::string& caminho);

}  // namespace nodi::plataforma
