#pragma once
// Decodes the first audio stream of any media file the system's decoders
// read, converted to interleaved 16-bit samples at the rate and channel
// count asked for, one decoded frame at a time. Mono is copied to every
// output channel at full level.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/erro.h"

namespace nodi::plataforma {

class DecodificadorAudio {
public:
  // Opens the file and its first audio stream's decoder. Errors are the
  // system's text followed by the code, as " (0x%08X)".
  static Resultado<DecodificadorAudio> abrir(const std::string& caminho);

  DecodificadorAudio(DecodificadorAudio&&) noexcept;
  DecodificadorAudio& operator=(DecodificadorAudio&&) noexcept;
  ~DecodificadorAudio();

  // Sets up the conversion. A failure means the stream cannot be turned
  // into that format.
  Resultado<void> definir_saida(std::uint16_t canais, std::uint32_t taxa);
  // The format the conversion delivers, read back.
  std::uint16_t canais() const;
  std::uint32_t taxa() const;
  // The stream's own rate as its header gives it (0 when it gives none).
  std::uint32_t taxa_entrada() const;

  // The next run of converted samples, replacing `amostras` (maybe empty);
  // false once the stream has ended and everything was delivered.
  Resultado<bool> proximo(std::vector<std::int16_t>& amostras);

private:
  struct Estado;
  explicit DecodificadorAudio(std::unique_ptr<Estado> e);
  std::unique_ptr<Estado> e_;
};

}  // namespace nodi::plataforma
