#pragma once
// What the running instance does when a later launch is handed over to it.
#include <string>
#include <vector>

namespace nodi {

class Aplicacao;

// On the main thread. Before "main" was first shown nothing happens; then
// a visible about window is focused, else "main" is shown, restored and
// focused. The arguments and the folder are not used: no file is opened.
void ativar_instancia(Aplicacao& app, const std::vector<std::string>& argumentos, const std::string& pasta);

}  // namespace nodi
