#include "plataforma/area_transferencia.h"

#include <gtk/gtk.h>

namespace nodi::plataforma {

void copiar_texto(const std::string& texto) {
  GtkClipboard* c = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(c, texto.data(), static_cast<gint>(texto.size()));
  // Keeps the text available after the program ends, where a manager runs.
  gtk_clipboard_store(c);
}

std::optional<std::string> ler_texto() {
  gchar* t = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  if (!t) return std::nullopt;
  std::string r = t;
  g_free(t);
  return r;
}

}  // namespace nodi::plataforma
