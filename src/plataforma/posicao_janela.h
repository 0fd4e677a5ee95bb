#pragma once
// Placing a shell window by its client area rather than its frame: the main
// window on its monitor, a dialog over its owner. Main thread.
#include <optional>

#include "plataforma/shell.h"

namespace nodi::plataforma {

// The client area in screen coordinates (physical): the frame's share is
// taken as equal borders on three sides and the rest above.
std::optional<Retangulo> area_cliente(const Janela& j);

// Centres the client area in the target, else in the work area of the
// window's monitor (the primary one when it has none). A maximised window,
// or one larger than the target, stays where it is.
void centralizar_janela(Janela& j, std::optional<Retangulo> alvo);

}  // namespace nodi::plataforma
