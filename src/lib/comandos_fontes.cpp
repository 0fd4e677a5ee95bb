// Screens and windows to record: the list and the thumbnails.
#include "captura/fontes.h"
#include "lib/comandos.h"
#include "plataforma/pool.h"

namespace nodi {

namespace {
// Runs on the blocking pool; the call is answered from there.
template <class F>
void no_bloqueante(Aplicacao& app, Chamada& c, F corpo) {
  auto chamada = std::make_shared<Chamada>(std::move(c));
  auto trabalho = [chamada, corpo = std::move(corpo)] { corpo(*chamada); };
  if (!app.pool) return trabalho();
  app.pool->bloqueante(trabalho, [chamada](const std::string& m) { chamada->responder.erro(m); });
}
}  // namespace

void cmd_listar_fontes(Aplicacao& app, Chamada& c) {
  no_bloqueante(app, c, [](Chamada& c) {
    ListaFontes l;
    try {
      l.monitores = listar_monitores();
      l.janelas = listar_janelas();
    } catch (...) {
      l = {};  // never an error: two empty lists
    }
    c.responder.json(json::compacto(l));
  });
}

void cmd_miniatura(Aplicacao& app, Chamada& c) {
  Argumentos a(c);
  NODI_ARG(tipo, a.obter<std::string>("tipo"));
  NODI_ARG(id, a.obter<std::int64_t>("id"));
  NODI_ARG(largura, a.obter<std::uint32_t>("largura"));
  no_bloqueante(app, c, [tipo = *tipo, id = *id, largura = *largura](Chamada& c) {
    auto jpeg = tipo == "monitor" ? miniatura_monitor(id, largura) : miniatura_janela(id, largura);
    if (!jpeg) return c.responder.erro(jpeg.error().texto());
    c.responder.bytes(std::move(*jpeg));
  });
}

}  // namespace nodi
