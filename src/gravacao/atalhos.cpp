/*
 * Turns a global shortcut press into a recording command in two steps: a decision that depends
 * only on its three arguments, then a dispatcher that reads the phase once and carries the chosen
 * action out. The phase can change between the two, so comecar, pausar_gravacao and
 * retomar_gravacao look at the stored session again under its lock.
 */
#include "gravacao/atalhos.h"

#include "gravacao/controle.h"
#include "base/aplicacao.h"
#include "plataforma/pool.h"

namespace nodi {

using plataforma::Atalho;
using plataforma::EstadoAtalho;

AcaoAtalho acao_atalho(Atalho atalho, EstadoAtalho estado, Fase fase) {
  if (estado != EstadoAtalho::pressionado) return AcaoAtalho::nada;
  if (atalho == Atalho::gravar) {
    switch (fase) {
      case Fase::ocioso: return AcaoAtalho::emitir_gravar;
      case Fase::contagem: return AcaoAtalho::comecar;
      case Fase::gravando:
      case Fase::pausado: return AcaoAtalho::parar;
      case Fase::salvando: return AcaoAtalho::nada;
    }
    return AcaoAtalho::nada;
  }
  // Reached only by shortcuts other than `gravar`; idle, countdown and saving have nothing to
  // pause.
  if (fase == Fase::gravando) return AcaoAtalho::pausar;
  if (fase == Fase::pausado) return AcaoAtalho::retomar;
  return AcaoAtalho::nada;
}

void tratar_atalho(Aplicacao& app, Atalho atalho, EstadoAtalho estado_atalho) {
  auto estado = app.estado<Estado>();
  if (!estado) return;
  switch (acao_atalho(atalho, estado_atalho, ler_fase(*estado))) {
    case AcaoAtalho::nada: return;
    case AcaoAtalho::emitir_gravar:
      if (app.shell) (void)app.shell->emitir_para("main", "atalho-gravar", "null");
      return;
    case AcaoAtalho::comecar: (void)comecar(app, estado); return;
    case AcaoAtalho::parar:
      // The copied `estado` keeps the state alive until the task ends; `app` is only referenced
      // and must outlive it.
      if (app.pool) app.pool->tarefa([&app, estado] { (void)parar_gravacao(app, estado); });
      else (void)parar_gravacao(app, estado);
      return;
    case AcaoAtalho::pausar: pausar_gravacao(app, *estado); return;
    case AcaoAtalho::retomar: retomar_gravacao(app, *estado); return;
  }
}

}  // namespace nodi
