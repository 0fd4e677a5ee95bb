/*
 * Sets the dialog hints and the owner link on the GTK windows behind two Janela objects, and finds
 * the owner again from that link.
 */
#include "plataforma/janela_dialogo.h"

#include <gtk/gtk.h>

#include "plataforma/gtk_interno.h"

namespace nodi::plataforma {

void tornar_dialogo(Janela& dialogo, Janela& dono) {
  GtkWindow* d = janela_gtk(&dialogo);
  GtkWindow* o = janela_gtk(&dono);
  if (!d) return;
  gtk_window_set_type_hint(d, GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_window_set_skip_taskbar_hint(d, TRUE);
  gtk_window_set_skip_pager_hint(d, TRUE);
  gtk_window_set_deletable(d, TRUE);
  if (o) {
    gtk_window_set_transient_for(d, o);
    // Destroying the owner destroys the dialog's GTK window too.
    gtk_window_set_destroy_with_parent(d, TRUE);
  }
}

Janela* dono_do_dialogo(Janela& dialogo, Shell& shell) {
  GtkWindow* d = janela_gtk(&dialogo);
  GtkWindow* o = d ? gtk_window_get_transient_for(d) : nullptr;
  if (!o) return nullptr;
  for (const auto& r : shell.rotulos())
    if (Janela* j = shell.janela(r); j && janela_gtk(j) == o) return j;
  return nullptr;
}

}  // namespace nodi::plataforma
