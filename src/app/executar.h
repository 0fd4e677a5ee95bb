#pragma once
// Start-up: language, splash, the shell with its handlers, setup, the loop.
#include "base/erro.h"

namespace nodi {

class Aplicacao;

// The whole life of the process on its main thread; returns the exit code.
// The one option read is --automacao (a WebDriver may drive the windows).
int executar(int argc, char** argv);

// Whether the command line asks for automation.
bool pede_automacao(int argc, char** argv);

// The setup hook, run once on the main thread before any command is served;
// fails only when a thread of its own cannot be started.
Resultado<void> preparar_app(Aplicacao& app);

// "pt-BR" 0, "en" 1, "es" 2 (exact); anything else: the system's language.
unsigned char idioma_de(const char* idioma_config);

}  // namespace nodi
