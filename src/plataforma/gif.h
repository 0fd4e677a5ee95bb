#pragma once
// Animated GIF89a files written frame by frame over a byte sink: the
// header with an empty (two black entries) global palette, the loop
// extension, frames with their own palette, delay and position, and the
// trailer when closed.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "base/erro.h"

namespace nodi::plataforma {

// Takes the encoder's bytes in order; its error ends the file.
using SaidaGif = std::function<Resultado<void>(std::span<const std::uint8_t>)>;

struct QuadroIndexado {
  std::span<const std::array<std::uint8_t, 3>> paleta;  // 1 to 256 colours
  std::span<const std::uint8_t> indices;                // largura x altura, rows top to bottom
  std::uint16_t x = 0, y = 0, largura = 0, altura = 0;
  std::uint16_t atraso = 0;  // hundredths of a second
};

class CodificadorGif {
public:
  // Writes the header and the logical screen descriptor.
  static Resultado<CodificadorGif> criar(SaidaGif saida, std::uint16_t largura, std::uint16_t altura);
  CodificadorGif(CodificadorGif&&) noexcept;
  CodificadorGif& operator=(CodificadorGif&&) noexcept;
  ~CodificadorGif();  // a file not closed is left without its trailer

  // The loop extension with an unlimited repeat count.
  Resultado<void> repetir_sempre();
  // One frame, drawn over the previous one (disposal "do not dispose"),
  // with no transparent colour.
  Resultado<void> escrever(const QuadroIndexado& q);
  // The trailer.
  Resultado<void> fechar();

  struct Estado;

private:
  explicit CodificadorGif(std::unique_ptr<Estado> e);
  std::unique_ptr<Estado> estado_;
};

}  // namespace nodi::plataforma
