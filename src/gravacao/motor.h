#pragma once
// What the recording state reaches of the capture engine outside a session:
// the media start-up and GPU set, the audio level monitors and the monitor
// list. The engine gives the real one; tests give a stand-in.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "captura/monitor.h"
#include "captura/pedido.h"
#include "captura/sessao.h"
#include "gravacao/configuracao.h"
#include "base/erro.h"

namespace nodi {

struct Estado;

// The two running audio captures (system audio, microphone) as the level
// meters see them. The engine's implementation also holds what a recording
// arms in them. Destroying it stops both captures and joins their threads.
class MonitoresNivel {
public:
  virtual ~MonitoresNivel() = default;
  // The highest level stored since the last call, swapped with 0 in one
  // atomic step (1.0 = full scale); 0 when that capture is not running.
  virtual float tomar_pico_sistema() = 0;
  virtual float tomar_pico_microfone() = 0;
  // The device each capture has open; nothing when that capture is not running.
  virtual std::optional<std::string> dispositivo_sistema() const { return std::nullopt; }
  virtual std::optional<std::string> dispositivo_microfone() const { return std::nullopt; }
};

class MotorCaptura {
public:
  virtual ~MotorCaptura() = default;
  // Media start-up and the shared GPU set, once (a failure is kept in the
  // state's cell, not reported here).
  virtual void preparar_dispositivos(Estado& estado) = 0;
  // Stops, keeps or reopens each monitor by its entry. Takes the
  // audio-monitor lock itself; its failures stay inside.
  virtual void abrir_monitores_audio(Estado& estado, const Config& config) = 0;
  // Main thread.
  virtual std::vector<InfoMonitor> listar_monitores() = 0;
  // Prepares one recording's capture (blocking pool; takes the state's
  // locks one at a time).
  virtual Resultado<std::unique_ptr<SessaoGravacao>> iniciar_captura(Estado& estado, const Pedido& pedido) = 0;
};

// Monitors from the window system, no audio, no GPU set, no recording.
std::shared_ptr<MotorCaptura> motor_sem_captura();

}  // namespace nodi
