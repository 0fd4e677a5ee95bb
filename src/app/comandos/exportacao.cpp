// The export commands.
#include "editor/estado_editor.h"
#include "exportacao/mod.h"
#include "gravacao/estado.h"
#include "gravacao/projetos.h"
#include "app/comandos/comandos.h"

namespace nodi {

namespace {

// The shared device set lives with the recording state.
FonteGpu fonte_gpu(Aplicacao& app) {
  // The state is looked up when the function is made, but a missing one is reported only when the
  // function is called, as an ordinary error.
  return [g = app.estado<Estado>()]() -> Resultado<std::shared_ptr<ConjuntoGpu>> {
    if (!g) return falha("no GPU device set");
    return dispositivo_gpu(g->conjunto_gpu);
  };
}

}  // namespace

void cmd_exportar(Aplicacao& app, Chamada& c) {
  NODI_ARG(editor, estado_de<EstadoEditor>(app, c, "editor"));
  NODI_ARG(estado, estado_de<EstadoExportacao>(app, c, "estado"));
  Argumentos a(c);
  NODI_ARG(opcoes, a.obter<Opcoes>("opcoes"));
  NODI_ARG(canal, a.canal(app, "canal"));
  // The channel is copied into the callback, so progress can be sent for as long as the export
  // keeps it, even after this command returns.
  CanalProgresso enviar = [canal = *canal](const std::string& json) { canal.enviar_json(json); };
  responder(c, exportar(**editor, app.pool, *estado, std::move(*opcoes), std::move(enviar), fonte_gpu(app)));
}

void cmd_estimar_exportacao(Aplicacao& app, Chamada& c) {
  NODI_ARG(editor, estado_de<EstadoEditor>(app, c, "editor"));
  Argumentos a(c);
  NODI_ARG(opcoes, a.obter<Opcoes>("opcoes"));
  // The result goes out as it is, without the json::compacto that responder would apply: encoding
  // it again would turn the JSON text into a quoted string.
  auto r = estimar_exportacao(**editor, app.pool, *opcoes);
  if (!r)
    c.responder.erro(r.error().texto());
  else
    c.responder.json(*r);
}

void cmd_destino_exportacao(Aplicacao& app, Chamada& c) {
  NODI_ARG(editor, estado_de<EstadoEditor>(app, c, "editor"));
  NODI_ARG(g, estado_de<Estado>(app, c, "gravacao"));
  Argumentos a(c);
  NODI_ARG(formato, a.obter<FormatoExportacao>("formato"));
  // The recordings' folder comes from the recording state, which is why this command needs both
  // states.
  auto r = destino_exportacao(**editor, app.pool, pasta_projetos_atual(**g), *formato);
  if (!r)
    c.responder.erro(r.error().texto());
  else
    c.responder.json(*r);
}

}  // namespace nodi
