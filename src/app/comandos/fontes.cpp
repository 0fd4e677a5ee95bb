// Screens and windows to record: the list and the thumbnails.
#include "captura/fontes.h"
#include "app/comandos/comandos.h"
#include "base/idioma.h"

namespace nodi {

void cmd_listar_fontes(Aplicacao& app, Chamada& c) {
  responder_do_bloqueante(app, c, []() -> Resultado<ListaFontes> {
    ListaFontes l;
    try {
      l.monitores = listar_monitores();
      l.janelas = listar_janelas();
    } catch (...) {
      l = {};  // never an error: two empty lists
    }
    return l;
  });
}

void cmd_miniatura(Aplicacao& app, Chamada& c) {
  Argumentos a(c);
  NODI_ARG(tipo, a.obter<std::string>("tipo"));
  NODI_ARG(id, a.obter<std::int64_t>("id"));
  NODI_ARG(largura, a.obter<std::uint32_t>("largura"));
  // Any other text is no window id: the X error it would meet says nothing.
  if (*tipo != "monitor" && *tipo != "janela") {
    c.responder.erro(
        std::string(msg("tipo de fonte desconhecido", "unknown source type", "tipo de fuente desconocido")));
    return;
  }
  responder_do_bloqueante(app, c, [tipo = *tipo, id = *id, largura = *largura] {
    return tipo == "monitor" ? miniatura_monitor(id, largura) : miniatura_janela(id, largura);
  });
}

}  // namespace nodi
