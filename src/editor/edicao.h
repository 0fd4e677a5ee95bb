#pragma once
// Applying an edit sent by the page: it replaces the open project's edit
// whole, rebuilds the mixed audio only when a field that reaches the audio
// changed, and saves projeto.json on request.
#include <cstdint>
#include <memory>

#include "editor/estado_editor.h"
#include "base/erro.h"
#include "plataforma/pool.h"

namespace nodi {

// Whether both edits give the same mixed audio: cuts, both tracks, fades,
// music and speeds equal position by position, with plain float equality.
bool mesmo_audio(const Edicao& atual, const Edicao& nova);

// Holds the write lock for the comparison, the rebuild and the save. Answers
// the audio generation: one more whenever the plan was replaced.
Resultado<std::uint64_t> aplicar_edicao(const std::shared_ptr<EstadoEditor>& estado, Edicao edicao,
                                        bool salvar);

// `aplicar_edicao` on the blocking pool.
Resultado<std::uint64_t> editar(std::shared_ptr<EstadoEditor> estado, Edicao edicao, bool salvar,
                                plataforma::Pool* pool);

}  // namespace nodi
