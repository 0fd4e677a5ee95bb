#pragma once
// The about window "sobre": a modal dialog over "main", built once (hidden,
// off-screen) and from then on only shown and hidden. The page shows it once
// it is loaded and listening; a watchdog shows it when the page does not.
#include <atomic>
#include <chrono>
#include <cstdint>

#include "base/erro.h"
#include "plataforma/shell.h"

namespace nodi {

class Aplicacao;

// 1 while the about window is meant to be open.
inline std::atomic<std::uint8_t> SOBRE_ABERTA{0};

// How long the page has to show the window itself.
inline constexpr auto ESPERA_VIGIA_SOBRE = std::chrono::seconds(3);

// The window, built on first use. Any thread but the main one (it waits for
// the main loop); two callers at once never build two windows.
Resultado<plataforma::Janela*> janela_sobre(Aplicacao& app);

// Centres the window over "main", disables "main", sets SOBRE_ABERTA,
// announces "sobre-mostrar" and starts the watchdog; when the window is
// already visible it is only focused. Any thread but the main one.
Resultado<void> abrir_sobre(Aplicacao& app);

bool sobre_pronto();

// Close requests and the destruction of "sobre": the window is hidden, not
// closed, and "main" is given back. Main thread.
void tratar_evento_sobre(Aplicacao& app, const plataforma::EventoJanela& evento);

}  // namespace nodi
