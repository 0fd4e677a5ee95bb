#pragma once
// Showing folders and files in the system's file manager. A merely missing
// path never fails: the nearest folder that exists along it is shown.
#include <string>

#include "base/erro.h"

namespace nodi {

// The folder to open for a path: the first of the path and its parents that
// exists; a non-folder gives the folder that holds it. Fails with the
// not-found text (the path as received) when nothing along it exists, and
// with the system's text when the folder found cannot be read again.
Resultado<std::string> pasta_para_abrir(const std::string& caminho);

// Opens that folder: the file manager's window, else xdg-open. Never hands a
// file to the system's default handler. Blocking.
Resultado<void> abrir_caminho_shell(const std::string& caminho);

// The item selected in its folder's window; when the path does not exist or
// the file manager cannot show it, as abrir_caminho_shell. Blocking.
Resultado<void> mostrar_caminho_shell(const std::string& caminho);

}  // namespace nodi
