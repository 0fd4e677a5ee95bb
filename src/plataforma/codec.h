#pragma once
// The media writer: H.264 video and an optional AAC track in an MP4, either
// fragmented (a recording: a fragment at each key frame and at least every
// half second, flushed as it is cut, so a file whose writer was killed keeps
// every finished fragment; `descarregar` cuts one when no frame comes) or
// ordinary (an export: one index at the front, the AAC encoder's start-up
// delay cut off by an edit list). Video is BT.709
// studio range, High profile, one key frame per `fps` frames at the mean
// bit rate asked for; times are in 100-ns units and kept as given (variable
// frame rate). A recording's encoder has no B-frames and no lookahead, so
// each frame leaves it before the next goes in; an export's has a few frame
// threads, a short lookahead and B-frames.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/erro.h"
#include "plataforma/dano.h"

struct SwsContext;

namespace nodi::plataforma::midia {

// Once per process: quiets the libraries' own logging.
void iniciar_midia();

enum class EntradaVideo {
  Nv12,  // frames arrive converted (the GPU path)
  Bgra,  // frames arrive as BGRA and the writer converts them (software path)
  // BGRA regions go through converter_bgra into the one picture the writer
  // keeps, and escrever_convertido sends it: no input frame is made.
  BgraPorRegiao,
};

struct FormatoVideo {
  std::uint32_t largura = 0, altura = 0, fps = 60, taxa_bits = 0;
  EntradaVideo entrada = EntradaVideo::Nv12;
};

// Also chooses the encoder's set-up: Comum is an export's.
enum class Conteiner { Fragmentado, Comum };

struct FormatoAudio {
  std::uint32_t canais = 2, taxa = 48'000, bytes_por_segundo = 24'000;
};

// One frame buffer of the writer's input format. Copies share the pixels;
// the writer keeps a reference to what it was given while it encodes.
class QuadroVideo {
public:
  QuadroVideo();
  ~QuadroVideo();
  QuadroVideo(const QuadroVideo&);
  QuadroVideo& operator=(const QuadroVideo&);
  QuadroVideo(QuadroVideo&&) noexcept;
  QuadroVideo& operator=(QuadroVideo&&) noexcept;
  bool vazio() const;
  // Planes: NV12 has Y (0) and UV (1); BGRA has one.
  std::uint8_t* plano(int i) const;
  std::size_t passo(int i) const;
  struct Interno;
  explicit QuadroVideo(Interno* i);
  Interno* interno() const { return i_; }

private:
  Interno* i_ = nullptr;
};

// One stage of the encoding chain, for the log.
struct EstagioCadeia {
  std::string nome;
  std::uint32_t fourcc = 0;
  std::uint32_t largura = 0, altura = 0;
};

class EscritorMidia {
public:
  // Creates (or replaces) the file. Error contexts: "MFCreateSinkWriterFromURL"
  // (the file), "AddStream H.264", "AddStream AAC", "BeginWriting".
  static Resultado<EscritorMidia> criar(const std::string& caminho, const FormatoVideo& video,
                                        const std::optional<FormatoAudio>& audio,
                                        Conteiner conteiner = Conteiner::Fragmentado);
  EscritorMidia(EscritorMidia&&) noexcept;
  EscritorMidia& operator=(EscritorMidia&&) noexcept;
  EscritorMidia(const EscritorMidia&) = delete;
  EscritorMidia& operator=(const EscritorMidia&) = delete;
  // Dropped without finalizar: closed as it stands, no trailer.
  ~EscritorMidia();

  // A writable frame of the input format (reuses buffers the encoder let go).
  Resultado<QuadroVideo> novo_quadro();
  // Context "WriteSample". With BGRA input and `dano` given, `q` differs
  // from the frame of the previous call only there, and only that is
  // converted again.
  Resultado<void> escrever_video(const QuadroVideo& q, std::int64_t tempo_100ns, std::int64_t duracao_100ns,
                                 const Dano& dano = std::nullopt);
  // BgraPorRegiao input: converts `regiao` of the picture from BGRA rows
  // `passo` bytes apart, the first pixel being the region's top-left. The
  // region starts on even coordinates, so its 2x2 colour blocks are whole.
  Resultado<void> converter_bgra(const std::uint8_t* bgra, std::size_t passo, gpu::Retangulo regiao);
  // BgraPorRegiao input: the whole picture made from an NV12 one of the
  // track's size, converted elsewhere.
  Resultado<void> copiar_nv12(const std::uint8_t* y, std::size_t passo_y, const std::uint8_t* uv,
                              std::size_t passo_uv);
  // BgraPorRegiao input: the whole picture black.
  Resultado<void> limpar_convertido();

  // BgraPorRegiao input: sends the picture as it stands. Context "WriteSample".
  Resultado<void> escrever_convertido(std::int64_t tempo_100ns, std::int64_t duracao_100ns);
  // 16-bit interleaved PCM of the track's channel count; `tempo_100ns` is the
  // first sample's time. Context "WriteSample áudio".
  Resultado<void> escrever_audio(std::span<const std::int16_t> intercalado, std::int64_t tempo_100ns);
  // Fragmented files: writes out every frame given so far, the last one
  // lasting until `ate_100ns`: a kill from then on keeps the video up to
  // there (a pause, a still screen). The last picture is given again at
  // `ate_100ns` (to write out the frame before it, and to carry the file
  // on from there), so a later frame keeps its own time; one not later goes
  // a tick after it. Nothing to do before a first frame or when no frame
  // was given that late. True when the picture went in again (one frame
  // more in the file). Context "Flush".
  Resultado<bool> descarregar(std::int64_t ate_100ns);
  // Where the last `descarregar` left the file's end; -1 before any.
  std::int64_t descarregado_ate() const;
  // Flushes both encoders and writes the end of the file. Context "Finalize".
  Resultado<void> finalizar();

  bool tem_audio() const;
  std::vector<EstagioCadeia> cadeia() const;

  struct Estado;

private:
  explicit EscritorMidia(std::unique_ptr<Estado> e);
  std::unique_ptr<Estado> e_;
};

// libswscale's BGRA to NV12 with BT.709 studio-range coefficients: the
// yardstick the writer's own conversion (nv12.h) is measured and checked
// against.
class ConversorCpu {
public:
  ConversorCpu(std::uint32_t largura, std::uint32_t altura);
  ~ConversorCpu();
  ConversorCpu(const ConversorCpu&) = delete;
  ConversorCpu& operator=(const ConversorCpu&) = delete;
  void converter(const std::uint8_t* bgra, std::size_t passo, std::uint8_t* y, std::size_t passo_y,
                 std::uint8_t* uv, std::size_t passo_uv);

private:
  ::SwsContext* sws_ = nullptr;
  std::uint32_t altura_;
};

}  // namespace nodi::plataforma::midia
