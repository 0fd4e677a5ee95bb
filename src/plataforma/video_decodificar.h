#pragma once
// Decodes the first video stream of a media file, one picture at a time,
// with its presentation time in 100-ns units (rounded down, so a frame never
// reads as later than it is). Pictures are turned into BGRA only when asked,
// so frames a reader steps over cost no conversion. Also the BGRA scaler.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/erro.h"

namespace nodi::plataforma {

// BGRA rows, top row first, `passo` bytes apart.
struct ImagemBgra {
  const std::uint8_t* dados = nullptr;
  std::int32_t passo = 0;
  std::uint32_t largura = 0, altura = 0;
};

// One decoded picture. Copies share it; it stays valid after the decoder
// has moved on or been dropped.
class QuadroDecodificado {
public:
  std::int64_t tempo() const;
  std::uint32_t largura() const;
  std::uint32_t altura() const;
  // The picture as BGRA, converted at the first call and kept.
  Resultado<ImagemBgra> bgra() const;

  struct Interno;
  explicit QuadroDecodificado(std::shared_ptr<Interno> i) : i_(std::move(i)) {}

private:
  std::shared_ptr<Interno> i_;
};

class DecodificadorVideo {
public:
  // Errors are the system's text followed by the code, as " (0x%08X)".
  static Resultado<DecodificadorVideo> abrir(const std::string& caminho);
  DecodificadorVideo(DecodificadorVideo&&) noexcept;
  DecodificadorVideo& operator=(DecodificadorVideo&&) noexcept;
  ~DecodificadorVideo();

  // The stream's picture size as the file announces it.
  std::uint32_t largura() const;
  std::uint32_t altura() const;

  // Positions the stream so that the next picture is the last one at or
  // before `tempo` (or the stream's first). The index of a file may land
  // after the target; then it seeks again, further back each time.
  Resultado<void> buscar(std::int64_t tempo);
  // The next picture, or none once the stream has ended.
  Resultado<std::optional<QuadroDecodificado>> proximo();

  struct Estado;

private:
  explicit DecodificadorVideo(std::unique_ptr<Estado> e);
  std::unique_ptr<Estado> e_;
};

// Resizes BGRA pictures (bilinear); keeps its setup while the sizes repeat.
class EscaladorBgra {
public:
  EscaladorBgra();
  ~EscaladorBgra();
  EscaladorBgra(const EscaladorBgra&) = delete;
  EscaladorBgra& operator=(const EscaladorBgra&) = delete;
  Resultado<void> escalar(const ImagemBgra& origem, std::uint8_t* destino, std::int32_t passo,
                          std::uint32_t largura, std::uint32_t altura);

private:
  struct Estado;
  std::unique_ptr<Estado> e_;
};

}  // namespace nodi::plataforma
