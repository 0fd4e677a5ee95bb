#pragma once
// The prepared capture of one recording, as the recording state reaches it.
// The capture engine builds the real one (iniciar_captura); the recording
// state only holds it, reads its target and drives its clock. Destroying a
// session that was never finished releases it (soltar_sessao): hooks,
// backend and encoder thread stop, nothing is finalised.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "captura/monitor.h"

namespace nodi {

// A rectangle relative to its monitor's top-left corner, physical pixels.
struct RetanguloMonitor {
  std::int32_t x = 0, y = 0;
  std::int32_t largura = 0, altura = 0;
  bool operator==(const RetanguloMonitor&) const = default;
};

class SessaoGravacao {
public:
  virtual ~SessaoGravacao() = default;

  virtual const std::string& pasta() const = 0;
  // The captured monitor (the target's, the region's, or the one nearest a window).
  virtual const InfoMonitor& monitor() const = 0;
  // The recorded window (X window id), only for a window target.
  virtual std::optional<std::uint64_t> janela() const = 0;
  // The window brought to the front when the clock starts.
  virtual std::optional<std::uint64_t> janela_frente() const = 0;
  // The fixed rectangle of a region target.
  virtual std::optional<RetanguloMonitor> regiao() const = 0;
  virtual bool webcam_gravando() const = 0;

  // The recording clock. Each call takes the clock's own lock.
  virtual bool relogio_iniciado() const = 0;
  // Recorded time in 100-ns units: 0 before the start, still while paused.
  virtual std::int64_t tempo_gravado() const = 0;
  // Opens a pause at now unless one is open; false (and nothing) before the start.
  virtual bool pausar_relogio() = 0;
  // Closes an open pause; nothing when none is open.
  virtual void retomar_relogio() = 0;
  // Stamps the start once, from a thread that outlives the session lock:
  // the function keeps its own reference to the clock.
  virtual std::function<void()> iniciador_relogio() = 0;
  // The body of the thumbnail thread (miniatura.jpg of the target);
  // keeps what it needs, so it may outlive the session.
  virtual std::function<void()> gravador_miniatura() = 0;

  // `comecar` already ran for this session (guarded by the session lock):
  // a second start before the clock's stamp starts no second set of threads.
  bool inicio_pedido = false;
};

}  // namespace nodi
