#include "plataforma/abridor.h"

#include <gio/gio.h>

namespace nodi::plataforma {

Resultado<void> abrir_uri(const std::string& uri) {
  GError* e = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &e)) {
    Erro erro(e ? e->message : "no handler");
    if (e) g_error_free(e);
    return falha(std::move(erro).contexto("abrir " + uri));
  }
  return {};
}

Resultado<void> abrir_caminho(const std::string& caminho) {
  GError* e = nullptr;
  char* uri = g_filename_to_uri(caminho.c_str(), nullptr, &e);
  if (!uri) {
    Erro erro(e ? e->message : "invalid path");
    if (e) g_error_free(e);
    return falha(std::move(erro).contexto("abrir " + caminho));
  }
  auto r = abrir_uri(uri);
  g_free(uri);
  return r;
}

}  // namespace nodi::plataforma
