#pragma once
// The export's entry points for the commands: the project snapshot, the
// estimate, the default destination, starting and cancelling an export.
#include <memory>
#include <string>

#include "base/erro.h"
#include "editor/estado_editor.h"
#include "exportacao/estado_exportacao.h"
#include "exportacao/opcoes.h"
#include "exportacao/progresso.h"
#include "exportacao/trabalho.h"
#include "plataforma/pool.h"

namespace nodi {

struct InstantaneoProjeto {
  std::string pasta;
  Projeto projeto;
};

// A copy of the open project, taken under the read lock on the blocking pool.
Resultado<InstantaneoProjeto> instantaneo_projeto(EstadoEditor& editor, plataforma::Pool* pool);

// The estimate as JSON text.
Resultado<std::string> estimar_exportacao(EstadoEditor& editor, plataforma::Pool* pool, const Opcoes& opcoes);
// The proposed destination as a JSON string; `pasta_projetos` is the
// current projects folder.
Resultado<std::string> destino_exportacao(EstadoEditor& editor, plataforma::Pool* pool,
                                          const std::string& pasta_projetos, FormatoExportacao formato);
// Starts the export; the outcome arrives on `canal`.
Resultado<void> exportar(EstadoEditor& editor, plataforma::Pool* pool,
                         std::shared_ptr<EstadoExportacao> estado, Opcoes opcoes, CanalProgresso canal,
                         FonteGpu gpu);

}  // namespace nodi
