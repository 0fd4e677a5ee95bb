#pragma once
// Windows kept out of screen capture (the recording bar, the overlay). X11
// has no such window attribute: the capture composes the screen without the
// registered windows where it can (see captura_tela.h). Any thread.
#include <cstdint>
#include <vector>

namespace nodi::plataforma {

// `janela` is the X window id of a top-level window of ours.
void excluir_da_captura(std::uint64_t janela, bool excluir = true);
std::vector<std::uint64_t> janelas_excluidas();

}  // namespace nodi::plataforma
