#pragma once
// The system's file manager: a folder window, or an item shown selected in
// the window of its folder. Paths are absolute. Blocking: call from the
// blocking pool.
#include <string>

#include "base/erro.h"

namespace nodi::plataforma {

// FileManager1.ShowItems on the session bus: the folder that holds the item,
// with the item selected.
Resultado<void> revelar_item(const std::string& caminho);
// FileManager1.ShowFolders on the session bus.
Resultado<void> mostrar_pasta(const std::string& pasta);
// xdg-open of a folder, for desktops without FileManager1. Only ever given
// folders: a file handed to it would be launched.
Resultado<void> abrir_pasta_xdg(const std::string& pasta);

}  // namespace nodi::plataforma
