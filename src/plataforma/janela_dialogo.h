#pragma once
// A shell window made a dialog owned by another: it stays above its owner,
// goes with it, and has no taskbar or pager entry of its own. Main thread;
// call before the dialog is first shown.
#include "plataforma/shell.h"

namespace nodi::plataforma {

void tornar_dialogo(Janela& dialogo, Janela& dono);
// The dialog's owner as the window system knows it; null for none (tests).
Janela* dono_do_dialogo(Janela& dialogo, Shell& shell);

}  // namespace nodi::plataforma
