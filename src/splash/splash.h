#pragma once
// The start-up splash: a native window with the product picture, the version
// and a status line that advances through three steps while the application
// is built. It runs on a thread of its own; everyone else steers it only
// through the globals below and the calls that raise or close it.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <thread>

#include "base/erro.h"

namespace nodi {

// The splash window's handle (0 none): stored by the splash thread once the
// window shows, taken (exchanged with 0) by whoever closes it.
inline std::atomic<std::uint64_t> JANELA_SPLASH{0};
// The step the splash is to reach; only ever raised.
inline std::atomic<std::uint64_t> PASSO_SPLASH{0};
// Set once, before the closer takes JANELA_SPLASH.
inline std::atomic<std::uint8_t> SPLASH_FECHANDO{0};

struct RecursosSplash {
  std::span<const std::byte> imagem_png;
  std::span<const std::byte> fonte_ttf;
};

// The picture and font embedded in the program.
RecursosSplash recursos_splash();

// The thread's body, with a display connection of its own: returns once the
// splash has closed, or at once when the picture cannot be decoded or the
// window cannot be made (no splash, no error). Not for a process whose
// toolkit display may be opening meanwhile: that is what iniciar_splash is for.
void executar_splash(const RecursosSplash& recursos = recursos_splash());

// Opens the splash's display connection on the calling thread, then starts
// the splash thread on it. The caller may detach it: nothing needs to wait for it.
Resultado<std::thread> iniciar_splash(RecursosSplash recursos = recursos_splash());

// Raises PASSO_SPLASH to at least `passo` (1 interface loading, 2 graphics
// card) and wakes the splash. Never lowers it; harmless without a splash.
void avancar_splash(std::uint64_t passo);

// Closes the splash now, or as soon as its window appears. Safe from any thread.
void fechar_splash();

// True while the splash window is on the screen.
bool splash_aberta();

}  // namespace nodi
