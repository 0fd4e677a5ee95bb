#pragma once
// Video capture devices as the webcam capture needs them: the list, and one
// opened source that offers its native types, delivers BGRA frames with a
// real row pitch and a monotonic time stamp, and is shut down once. The
// system's body reads V4L2 devices; tests hand in a synthetic provider.
// A device is only ever opened from an entry of the list.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/erro.h"

namespace nodi::plataforma {

struct DispositivoVideo {
  std::string link;  // the stable id: /dev/v4l/by-id/... when there is one, else /dev/videoN
  std::string nome;  // the driver's card name; empty when it has none
};

struct TipoNativo {
  std::uint32_t largura = 0, altura = 0;
  std::optional<double> fps;  // absent when the device gives no rate
  std::uint32_t fourcc = 0;
};

// The delivered format once BGRA output is set.
struct TipoAtual {
  std::uint32_t largura = 0, altura = 0;           // as reported, before any rounding
  std::optional<std::uint32_t> fps_num, fps_den;   // frames per second = num / den
  std::optional<std::int32_t> passo;               // row pitch of the delivered frames
  std::optional<std::int32_t> rotacao;             // the type's own rotation, in degrees
};

struct AmostraVideo {
  std::int64_t instante_100ns = 0;  // monotonic
  const std::uint8_t* bgra = nullptr;
  std::int32_t passo = 0;  // bytes from one row to the next; negative: bottom-up
  // How the frame's memory was reached, for the first-frame log line.
  std::string buffer;
};

struct LeituraVideo {
  enum class Tipo { Amostra, Nada, Parou } tipo = Tipo::Nada;  // Parou: the device went away or ended
  AmostraVideo amostra;                                        // valid until the next ler()
};

class FonteVideo {
public:
  virtual ~FonteVideo() = default;
  // In the device's order, at most 256.
  virtual std::vector<TipoNativo> tipos_nativos() = 0;
  virtual Resultado<> definir_tipo(std::size_t indice) = 0;
  // Sets BGRA output and starts streaming.
  virtual Resultado<TipoAtual> saida_rgb32() = 0;
  // The camera's mounting rotation in degrees, when the device tells it.
  virtual std::optional<std::int32_t> rotacao_montagem() = 0;
  // Waits a short while for one frame.
  virtual Resultado<LeituraVideo> ler() = 0;
  // Stops streaming and closes the device; later calls fail.
  virtual void desligar() = 0;
};

class ProvedorVideo {
public:
  virtual ~ProvedorVideo() = default;
  virtual Resultado<std::vector<DispositivoVideo>> enumerar() = 0;
  virtual Resultado<std::unique_ptr<FonteVideo>> abrir(const DispositivoVideo& d) = 0;
};

// The system's video capture devices.
std::shared_ptr<ProvedorVideo> provedor_video();

// Only the types whose pixels can be turned into BGRA here: MJPEG and YUYV.
bool formato_suportado(std::uint32_t fourcc);

// One device frame (MJPEG or YUYV) into BGRA, each source row read at its
// own pitch, so odd widths come out straight.
class ConversorBgra {
public:
  static Resultado<ConversorBgra> criar(std::uint32_t fourcc, std::uint32_t largura, std::uint32_t altura);
  ConversorBgra(ConversorBgra&&) noexcept;
  ConversorBgra& operator=(ConversorBgra&&) noexcept;
  ~ConversorBgra();
  // `bytes` is what the device filled; a frame that cannot be read is an error.
  Resultado<> converter(const std::uint8_t* origem, std::size_t bytes, std::uint32_t passo_origem,
                        std::uint8_t* bgra, std::uint32_t passo_destino);

  struct Interno;

private:
  explicit ConversorBgra(std::unique_ptr<Interno> i);
  std::unique_ptr<Interno> i_;
};

}  // namespace nodi::plataforma
