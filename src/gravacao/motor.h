#pragma once
// What the recording state reaches of the capture engine outside a session:
// the media start-up and GPU set, the audio level monitors and the monitor
// list. The engine gives the real one; tests give a stand-in.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "captura/monitor.h"
#include "captura/niveis.h"
#include "captura/pedido.h"
#include "captura/sessao.h"
#include "gravacao/configuracao.h"
#include "base/erro.h"

namespace nodi {

struct Estado;

class MotorCaptura {
public:
  virtual ~MotorCaptura() = default;
  // Media start-up and the shared GPU set, once (a failure is kept in the
  // state's cell, not reported here).
  virtual void preparar_dispositivos(Estado& estado) = 0;
  // Stops, keeps or reopens each monitor by its entry, in the state's slot,
  // whose audio-monitor lock the caller holds; its failures stay inside.
  virtual void abrir_monitores_audio(std::unique_ptr<MonitoresNivel>& monitores, const Config& config) = 0;
  // Main thread.
  virtual std::vector<InfoMonitor> listar_monitores() = 0;
  // Prepares one recording's capture (blocking pool; takes the state's
  // locks one at a time).
  virtual Resultado<std::unique_ptr<SessaoGravacao>> iniciar_captura(Estado& estado, const Pedido& pedido) = 0;
};

// Monitors from the window system, no audio, no GPU set, no recording.
std::shared_ptr<MotorCaptura> motor_sem_captura();

}  // namespace nodi
