#pragma once
// The export job: a thread of its own ("nodi-exportacao") that runs the
// whole pipeline into a ".parcial" twin of the destination, reports
// progress, and at the end moves the twin into place. One export at a
// time: the export state holds the cancel flag of the latest one.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "base/erro.h"
#include "editor/projeto.h"
#include "exportacao/estado_exportacao.h"
#include "exportacao/opcoes.h"
#include "exportacao/progresso.h"
#include "plataforma/gpu.h"

namespace nodi {

// The shared GPU device set, made on first use.
using FonteGpu = std::function<Resultado<std::shared_ptr<plataforma::gpu::ConjuntoGpu>>()>;

struct TrabalhoExportacao {
  Opcoes opcoes;
  Projeto projeto;
  std::string pasta;
  CanalProgresso canal;
  std::shared_ptr<std::atomic<bool>> cancelar;
  std::shared_ptr<EstadoExportacao> estado;
  FonteGpu gpu;
};

// "<destination>.parcial", beside the destination.
std::string caminho_parcial(const std::string& destino);

// Takes the slot (refused while an export whose flag is still false holds
// it) and starts the thread; `trabalho.cancelar` is filled in here.
Resultado<void> iniciar_exportacao(TrabalhoExportacao trabalho);
// Joins every export thread, waiting for those still running: before the
// process exits.
void esperar_exportacoes();
// Sets the running export's flag, if any.
void cancelar_exportacao(EstadoExportacao& estado);
// The thread's body; runs on the calling thread when called directly.
void executar_exportacao(TrabalhoExportacao trabalho);

// "já existe uma exportação em andamento" in the UI language.
std::string texto_exportacao_em_andamento();

}  // namespace nodi
