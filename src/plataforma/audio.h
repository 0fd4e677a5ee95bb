#pragma once
// Audio endpoints and capture clients over the sound server. An output is
// captured in loopback (what it plays); an input directly. Device ids are the
// server's sink and source names; an id is only ever matched against the
// enumerated devices.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/erro.h"

namespace nodi::plataforma {

enum class FluxoAudio { Saida, Entrada };

struct DispositivoAudio {
  std::string id;
  std::string nome;  // the description the server gives; empty when it has none
  bool padrao = false;
};

// The server's answers never take longer than this; a hung server is a failure.
inline constexpr std::chrono::milliseconds ESPERA_SERVIDOR_AUDIO{2000};

// Active endpoints of one flow, the default first. Inputs leave out the
// monitors of outputs (those are reached by naming the output).
Resultado<std::vector<DispositivoAudio>> listar_dispositivos_audio(FluxoAudio fluxo);

// One captured packet: `quadros` frames, channels interleaved; `amostras`
// is empty when the packet is silence (a hole in the stream). `instante_100ns`
// is the monotonic instant of its first frame.
struct PacoteAudio {
  std::span<const float> amostras;
  std::uint32_t quadros = 0;
  bool silencioso = false;
  std::int64_t instante_100ns = 0;
};

// A running capture stream at 48 kHz, float samples. Used by one thread.
class ClienteCaptura {
public:
  // `id` absent: the default device of `padrao`. A named id decides the flow
  // itself: an output is captured in loopback, an input directly; an id that
  // names neither is an error. The channel count is the caller's in any case.
  static Resultado<ClienteCaptura> abrir(const std::optional<std::string>& id, FluxoAudio padrao,
                                         std::uint16_t canais);
  ClienteCaptura(ClienteCaptura&&) noexcept;
  ClienteCaptura& operator=(ClienteCaptura&&) noexcept;
  ~ClienteCaptura();

  // The device actually opened (sink name for loopback, source name otherwise).
  const std::string& id() const;
  bool loopback() const;
  // Frames readable now (0: none); an error when the device or server went away.
  Resultado<std::uint32_t> proximo_pacote();
  // The oldest packet; valid until liberar().
  Resultado<PacoteAudio> obter();
  void liberar();

  struct Interno;

private:
  explicit ClienteCaptura(std::unique_ptr<Interno> i);
  std::unique_ptr<Interno> i_;
};

}  // namespace nodi::plataforma
