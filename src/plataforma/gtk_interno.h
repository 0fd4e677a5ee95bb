#pragma once
// Shared between the GTK bodies of src/plataforma only.
#include <gtk/gtk.h>

#include "plataforma/shell.h"

namespace nodi::plataforma {

// The GTK window of a shell window; null for none.
GtkWindow* janela_gtk(Janela* janela);

}  // namespace nodi::plataforma
