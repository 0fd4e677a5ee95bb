#pragma once
// The two running audio captures (system audio, microphone) as the level
// meters see them. The engine's implementation (captura/dispositivos.h) also
// holds what a recording arms in them; the recording state keeps one behind
// its audio monitors' lock. Destroying it stops both captures and joins
// their threads.
#include <optional>
#include <string>

namespace nodi {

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

}  // namespace nodi
