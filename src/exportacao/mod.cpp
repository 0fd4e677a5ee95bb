/*
 * Serves the export commands from a private copy of the open project. Each command first calls
 * instantaneo_projeto, which fails when no project is open, and then works on the copy, so the
 * editor's lock is not held while it estimates, proposes a destination or starts the job.
 */
#include "exportacao/mod.h"

#include "exportacao/destino.h"
#include "json/utf8.h"
#include "plataforma/bloqueante.h"

namespace nodi {

Resultado<InstantaneoProjeto> instantaneo_projeto(EstadoEditor& editor, plataforma::Pool* pool) {
  // The read lock lives until the lambda returns, so the path and the cloned project belong to the
  // same state.
  return no_bloqueante(pool, [&editor]() -> Resultado<InstantaneoProjeto> {
    auto l = editor.aberto.ler();
    if (!l->has_value()) return falha(texto_nenhum_projeto());
    return InstantaneoProjeto{(*l)->caminho, clonar_projeto((*l)->projeto)};
  });
}

Resultado<std::string> estimar_exportacao(EstadoEditor& editor, plataforma::Pool* pool,
                                          const Opcoes& opcoes) {
  auto i = instantaneo_projeto(editor, pool);
  if (!i) return std::unexpected(i.error());
  // The options are checked against the project first, so no estimate is computed from refused
  // values.
  if (auto r = verificar_opcoes(i->projeto, opcoes); !r) return std::unexpected(r.error());
  return estimativa_json(calcular_estimativa(i->projeto, opcoes));
}

Resultado<std::string> destino_exportacao(EstadoEditor& editor, plataforma::Pool* pool,
                                          const std::string& pasta_projetos, FormatoExportacao formato) {
  auto i = instantaneo_projeto(editor, pool);
  if (!i) return std::unexpected(i.error());
  // The text is repaired to valid UTF-8 before it is written as JSON.
  return json::compacto(json::utf8_reparado(propor_destino(pasta_projetos, i->projeto.nome, formato)));
}

Resultado<void> exportar(EstadoEditor& editor, plataforma::Pool* pool,
                         std::shared_ptr<EstadoExportacao> estado, Opcoes opcoes, CanalProgresso canal,
                         FonteGpu gpu) {
  auto i = instantaneo_projeto(editor, pool);
  if (!i) return std::unexpected(i.error());
  // The job owns everything it needs, so edits made after this point do not change the running
  // export.
  TrabalhoExportacao t;
  t.opcoes = std::move(opcoes);
  t.projeto = std::move(i->projeto);
  t.pasta = std::move(i->pasta);
  t.canal = std::move(canal);
  t.estado = std::move(estado);
  t.gpu = std::move(gpu);
  return iniciar_exportacao(std::move(t));
}

}  // namespace nodi
