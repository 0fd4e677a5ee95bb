#pragma once
// The two global shortcuts: Ctrl+Shift+R records, starts or stops,
// Ctrl+Shift+P pauses or resumes, by the recording phase.
#include "gravacao/estado.h"
#include "plataforma/atalhos.h"

namespace nodi {

class Aplicacao;

enum class AcaoAtalho { nada, emitir_gravar, comecar, parar, pausar, retomar };

AcaoAtalho acao_atalho(plataforma::Atalho atalho, plataforma::EstadoAtalho estado, Fase fase);

// Main thread. Reads the phase (releasing its lock before acting) and acts;
// every error is dropped. The stop runs as a task and is not awaited.
void tratar_atalho(Aplicacao& app, plataforma::Atalho atalho, plataforma::EstadoAtalho estado);

}  // namespace nodi
