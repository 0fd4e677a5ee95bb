#pragma once
// The H.264 encoder: BGRA textures with times in 100-ns units into an MP4
// (fragmented unless asked otherwise), optionally with an AAC track. Two paths: the GPU path
// converts each frame to NV12 in a GLES pass (cropped, scaled with the
// aspect kept and centred); the software path reads the cropped frame back
// and the writer converts it. When the GPU path cannot be set up, or rejects
// the very first frame, the encoder logs why, starts the file again and goes
// on in software. Used by the recording's encoder thread and by the export.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/erro.h"
#include "base/protegido.h"
#include "captura/video.h"
#include "plataforma/codec.h"
#include "plataforma/gpu.h"

namespace nodi {

// 1 sends every encoding to the software path (setting `codificador` "software").
inline std::atomic<std::uint8_t> CODIFICADOR_SOFTWARE{0};

struct ParametrosVideo {
  std::uint32_t largura = 0, altura = 0;  // at least 2 each
  std::uint32_t fps = 60;                 // at least 1
  std::uint32_t taxa_bits = 0;
};

struct ParametrosAudio {
  std::uint32_t canais = 2, taxa = 48'000, bytes_por_segundo = 24'000;
};

enum class TipoCodificador { Gpu, Software };
std::string_view nome_tipo(TipoCodificador t);  // "Gpu", "Software"

// A mixed-audio plan as the encoder reads it: 48 kHz, 16-bit stereo, seen as
// a virtual WAV file (a 44-byte header, then 4 bytes per frame).
class PlanoAudio {
public:
  virtual ~PlanoAudio() = default;
  virtual std::uint64_t quadros() const = 0;
  // Bytes `primeiro` through `ultimo` inclusive of the virtual file; a
  // render error ends the writing with that error.
  virtual Resultado<std::vector<std::uint8_t>> renderizar(std::uint64_t primeiro, std::uint64_t ultimo) = 0;
};

struct FonteMixagem {
  PlanoAudio* plano = nullptr;
  std::shared_ptr<std::atomic<std::uint64_t>> escritos;  // frames already written
};

struct OpcoesCodificador {
  // Where the GPU path gets its converter (tests hand in stand-ins).
  plataforma::gpu::FabricaProcessador fabrica = plataforma::gpu::processador_gl;
  // A recording keeps fragments, so a kill loses only the last one; an
  // export is written as an ordinary file.
  plataforma::midia::Conteiner conteiner = plataforma::midia::Conteiner::Fragmentado;
};

class Codificador {
public:
  Codificador(Codificador&&) noexcept;
  Codificador& operator=(Codificador&&) noexcept;
  Codificador(const Codificador&) = delete;
  Codificador& operator=(const Codificador&) = delete;
  ~Codificador();  // without finalizar_codificador the file is left unfinished

  // The warning of a first-frame switch to software, moved out.
  std::optional<std::string> tirar_aviso();
  std::uint64_t quadros_escritos() const { return quadros_escritos_; }
  bool aberto() const { return aberto_ != nullptr; }

  struct Aberto;

private:
  Codificador() = default;
  friend Resultado<Codificador> abrir_codificador(std::shared_ptr<ConjuntoGpu>, ParametrosVideo,
                                                  std::optional<ParametrosAudio>, std::string,
                                                  OpcoesCodificador);
  friend Resultado<void> escrever_quadro(Codificador&, const Textura&, std::uint32_t, std::uint32_t,
                                         std::optional<Retangulo>, std::int64_t, const plataforma::Dano&);
  friend Resultado<void> escrever_quadro_nv12(Codificador&, const std::uint8_t*, std::size_t,
                                              const std::uint8_t*, std::size_t, std::int64_t);
  friend Resultado<void> escrever_audio(std::optional<FonteMixagem>, Codificador&, double);
  friend Resultado<std::uint64_t> finalizar_codificador(Codificador&, std::int64_t);
  friend Resultado<void> descarregar_codificador(Codificador&, std::int64_t);
  friend TipoCodificador tipo_codificador(const Codificador&);
  friend void preparar_leitura(Codificador&);

  std::string caminho_;
  std::optional<std::string> aviso_;
  std::optional<ParametrosAudio> audio_;
  std::unique_ptr<Aberto> aberto_;
  std::shared_ptr<ConjuntoGpu> gpu_;
  ParametrosVideo video_;
  OpcoesCodificador opcoes_;
  std::uint64_t quadros_escritos_ = 0;
  bool audio_escrito_ = false;
};

Resultado<Codificador> abrir_codificador(std::shared_ptr<ConjuntoGpu> gpu, ParametrosVideo video,
                                         std::optional<ParametrosAudio> audio, std::string caminho,
                                         OpcoesCodificador opcoes = {});
// `recorte` is inside the texture; frames not later than the last one, or
// whose crop is empty, are skipped without error. `dano`: what differs in
// `textura` from the texture of the previous call (whole when not known);
// the software path then reads back and converts only that.
Resultado<void> escrever_quadro(Codificador& c, const Textura& textura, std::uint32_t largura,
                                std::uint32_t altura, std::optional<Retangulo> recorte, std::int64_t tempo,
                                const plataforma::Dano& dano = std::nullopt);
// Software path: a whole frame of the video's size already read back and
// converted to NV12 (planes `passo_y` and `passo_uv` bytes a row), so an
// export does both on a thread of its own. Frames not later than the last
// one are skipped without error.
Resultado<void> escrever_quadro_nv12(Codificador& c, const std::uint8_t* y, std::size_t passo_y,
                                     const std::uint8_t* uv, std::size_t passo_uv, std::int64_t tempo);
Resultado<void> escrever_audio(std::optional<FonteMixagem> fonte, Codificador& c, double ate);
// Puts what was written in the file, the last frame lasting until `tempo`
// (a pause, a still screen): see EscritorMidia::descarregar.
Resultado<void> descarregar_codificador(Codificador& c, std::int64_t tempo);
// Repeats the last frame so the video lasts until `fim`, closes the file and
// answers the number of frames written. Closes the encoder in every case.
Resultado<std::uint64_t> finalizar_codificador(Codificador& c, std::int64_t fim);
TipoCodificador tipo_codificador(const Codificador& c);
// Run on the encoding thread before its first frame: the thread's first
// device call makes its context and the first read-back sets itself up,
// tens of milliseconds that the capture's hand-over would otherwise wait
// out behind the device lock at the recording's start.
void preparar_leitura(Codificador& c);
std::string descrever_adaptador(const ConjuntoGpu* gpu);

// Where a cw x ch source lands in a W x H output with its aspect kept.
Retangulo destino_letterbox(std::uint32_t largura, std::uint32_t altura, std::int32_t cw, std::int32_t ch);

// The slots a recording shares with its encoder thread.
using SlotCodificador = Protegido<std::optional<Codificador>>;
using SlotTexto = Protegido<std::optional<std::string>>;

// Body of "nodi-codificador": drains the queue into the encoder until the
// queue is closed and empty; with no frame queued, a flush asked of the
// queue goes to the file. After an error it logs, stores the text and
// drops the encoder; later frames are only recycled.
void thread_codificador(std::shared_ptr<FilaQuadros> fila, std::shared_ptr<SlotCodificador> codificador,
                        std::shared_ptr<SlotTexto> erro_codificador,
                        std::shared_ptr<SlotTexto> aviso_codificador);
// Starts that thread, named.
Resultado<std::thread> iniciar_thread_codificador(std::shared_ptr<FilaQuadros> fila,
                                                  std::shared_ptr<SlotCodificador> codificador,
                                                  std::shared_ptr<SlotTexto> erro_codificador,
                                                  std::shared_ptr<SlotTexto> aviso_codificador);

}  // namespace nodi
