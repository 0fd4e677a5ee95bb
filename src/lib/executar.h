#pragma once
// Start-up: language, splash, the shell with its handlers, setup, the loop.

namespace nodi {

class Aplicacao;

// The whole life of the process on its main thread; returns the exit code.
int executar();

// The setup hook, run once on the main thread before any command is served.
void preparar_app(Aplicacao& app);

// "pt-BR" 0, "en" 1, "es" 2 (exact); anything else: the system's language.
unsigned char idioma_de(const char* idioma_config);

}  // namespace nodi
