#pragma once
// What of an inner view (Shell::criar_vista_interna) shows: all of it but
// the holes, through which the page beneath is seen (a menu or a dialog of
// that page over part of the view).
#include <vector>

#include "plataforma/shell.h"

namespace nodi::plataforma {

// `buracos` in the view's own logical pixels; none shows all of it. Main
// thread; nothing for a window that is not an inner view.
void furar_vista_interna(Janela& vista, const std::vector<Retangulo>& buracos);

}  // namespace nodi::plataforma
