#pragma once
// Screen frames from capture to encoder: the shared GPU device set, the
// frame queue with its pool of at most four textures, the delivery that
// maps a frame's instant to recording time and crops it, and the running
// screen capture backend.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/erro.h"
#include "captura/relogio.h"
#include "plataforma/dano.h"
#include "plataforma/gpu.h"

namespace nodi {

using plataforma::gpu::ConjuntoGpu;
using plataforma::gpu::Retangulo;
using plataforma::gpu::Textura;

// ---- The device set

Resultado<std::shared_ptr<ConjuntoGpu>> criar_conjunto_gpu();

// A one-time cell: once filled it holds the set or the creation error's
// text, and never changes.
class CelulaGpu {
public:
  using Fabrica = Resultado<std::shared_ptr<ConjuntoGpu>> (*)();
  explicit CelulaGpu(Fabrica f = criar_conjunto_gpu) : fabrica_(f) {}
  Resultado<std::shared_ptr<ConjuntoGpu>> obter();

private:
  Fabrica fabrica_;
  std::once_flag uma_;
  std::shared_ptr<ConjuntoGpu> conjunto_;
  std::string erro_;
};

// The first caller creates the set; later ones get the same set or text.
Resultado<std::shared_ptr<ConjuntoGpu>> dispositivo_gpu(CelulaGpu& celula);

// ---- The frame queue

// At most this many pool textures exist: a slow encoder costs dropped
// frames, not memory or capture latency.
constexpr unsigned MAX_TEXTURAS_FILA = 4;

struct QuadroCapturado {
  std::shared_ptr<Textura> textura;
  std::int64_t tempo = 0;
  std::optional<Retangulo> recorte;
  std::uint32_t largura = 1, altura = 1;
  std::uint64_t serie = 0;  // the number of the queued image, from 1
  // The texture is one of the queue's, to go back with devolver_textura;
  // else a capture buffer queued itself, only released.
  bool da_fila = true;
};

// How many queued images keep what changed in them: enough to bring any
// pool texture or the encoder up to date across the frames given away.
constexpr std::size_t HISTORICO_DANO = 16;

// A still screen queues no frame, and the file's writer puts a frame out
// only when the next one comes: this long without a frame, the encoder is
// asked to write out what it has, so a kill loses at most about this much.
constexpr std::int64_t INTERVALO_DESCARGA_100NS = 5'000'000;

// The closest two frames of a track may be: 0.9 of the frame period, taken
// up to the file's 10 us unit so the rounding of times cannot bring two
// frames under it. Players read a frame rate from the shortest gap.
constexpr std::int64_t intervalo_minimo_100ns(std::int64_t periodo_100ns) {
  return (9 * periodo_100ns + 999) / 1000 * 100;
}

struct FilaQuadros {
  std::mutex trava;
  std::vector<std::shared_ptr<Textura>> livres;  // a stack
  std::deque<QuadroCapturado> fila;
  unsigned texturas = 0;
  std::uint64_t descartados = 0;    // queued frames that gave way to newer ones
  std::int64_t ultimo_tirado = -1;  // the time of the last frame the encoder took
  bool fechada = false;
  std::condition_variable sinal;
  // Changes between consecutive queued images, newest last, and the image
  // each pool texture holds (0: unknown), so copies touch only what changed.
  std::uint64_t serie = 0;
  std::deque<std::pair<std::uint64_t, plataforma::Dano>> historico;
  std::unordered_map<const Textura*, std::uint64_t> conteudo;
  // The recording time a flush is to reach once no frame is queued (-1:
  // none asked), and that of the last frame queued or flush asked.
  std::int64_t descarga = -1;
  std::int64_t ultimo_tempo = -1;
  // No frame or flush is queued closer than this to the one before (0:
  // no floor); a later one is moved to that distance.
  std::int64_t intervalo_minimo = 0;
};

// Asks the encoder to put what it has in the file, the video reaching
// recording time `tempo`, once the frames queued before are written.
struct PedidoDescarga {
  std::int64_t tempo = 0;
};
using ItemFila = std::variant<QuadroCapturado, PedidoDescarga>;

// What changed from queued image `de` to image `ate` (`de` < `ate`): whole
// when `de` is 0 or older than the history. Takes the queue's lock.
plataforma::Dano dano_entre(FilaQuadros& fila, std::uint64_t de, std::uint64_t ate);

std::shared_ptr<FilaQuadros> nova_fila_quadros();
// The oldest frame, else the flush asked; nothing once the queue is closed
// and empty. Blocks otherwise.
std::optional<ItemFila> tirar_item(FilaQuadros& fila);
// The same, frames only (a flush asked is dropped).
std::optional<QuadroCapturado> tirar_quadro(FilaQuadros& fila);
void pedir_descarga(FilaQuadros& fila, std::int64_t tempo);
void devolver_textura(FilaQuadros& fila, std::shared_ptr<Textura> textura);
// The textures made before the clock starts: one being encoded and one
// being written keep up with an encoder that keeps up. Each is a whole
// screen of memory touched on creation (8 MiB at 1080p); the other pool
// textures are made only when the encoder falls behind.
constexpr unsigned TEXTURAS_RESERVADAS = 2;

// Makes TEXTURAS_RESERVADAS of the queue's textures of size `d` now, before
// the clock starts: a new texture's pages fault in on its first write, tens
// of milliseconds each, which in the capture's hand-over cost the first
// frames.
Resultado<void> reservar_texturas(FilaQuadros& fila, ConjuntoGpu& gpu,
                                  const plataforma::gpu::DescricaoTextura& d);
void fechar_fila(FilaQuadros& fila);

// ---- Delivery

struct RecorteNenhum {};
struct RecorteRetangulo {
  Retangulo r;
};
struct RecorteJanela {
  std::int64_t janela = 0;
  std::int32_t x = 0, y = 0;  // the monitor's top-left corner
};
using FonteRecorte = std::variant<RecorteNenhum, RecorteRetangulo, RecorteJanela>;

// A window's visible frame on screen, or nothing (see plataforma).
using LimitesJanela = std::optional<Retangulo> (*)(std::int64_t janela);

struct EntregaQuadros {
  std::shared_ptr<ConjuntoGpu> gpu;
  std::shared_ptr<Relogio> relogio;
  std::shared_ptr<FilaQuadros> fila;
  // Guards the two fields below.
  std::mutex trava;
  FonteRecorte fonte_recorte = RecorteNenhum{};
  std::optional<Retangulo> recorte_janela;
  LimitesJanela limites = nullptr;  // the desktop's by default
};

std::shared_ptr<EntregaQuadros> nova_entrega(std::shared_ptr<ConjuntoGpu> gpu,
                                             std::shared_ptr<Relogio> relogio,
                                             std::shared_ptr<FilaQuadros> fila,
                                             FonteRecorte fonte = RecorteNenhum{});

// Queues a copy of `textura` with its recording time; false when dropped.
// The caller keeps its texture. `dano`: what differs in `textura` from the
// image of the last call that answered true (whole when not known); only
// that is copied into a pool texture that held that image.
bool entregar_quadro(EntregaQuadros& e, const Textura& textura, std::int64_t instante, std::uint32_t largura,
                     std::uint32_t altura, const plataforma::Dano& dano = std::nullopt);
// At most this many frames queued by entregar_textura wait for the
// encoder, as many as the copying queue's textures let wait beside the one
// being encoded.
constexpr std::size_t MAX_QUADROS_ESPERA = MAX_TEXTURAS_FILA - 1;

// Queues `textura` itself, with no copy: a capture buffer that nobody
// writes while a frame holds it. Full, a waiting frame gives way as in
// entregar_quadro. Answers false when outside the recording's time.
bool entregar_textura(EntregaQuadros& e, std::shared_ptr<Textura> textura, std::int64_t instante,
                      std::uint32_t largura, std::uint32_t altura,
                      const plataforma::Dano& dano = std::nullopt);
// The screen shows at `instante` what it showed at the last frame queued:
// when that was INTERVALO_DESCARGA_100NS or more of recording time ago,
// asks for a flush up to the instant's recording time. Nothing outside the
// recording's time, nor before a first frame.
void marcar_tela_parada(EntregaQuadros& e, std::int64_t instante);

// ---- Screen capture

// The backend that runs one recording's screen capture.
class CapturaTela {
public:
  CapturaTela();
  CapturaTela(CapturaTela&&) noexcept;
  CapturaTela& operator=(CapturaTela&&) noexcept;
  ~CapturaTela();  // stops it
  // "wgc" or "duplicacao".
  const char* backend() const;
  struct Interno;
  explicit CapturaTela(std::unique_ptr<Interno> i);

private:
  friend void parar_captura_tela(CapturaTela&);
  std::unique_ptr<Interno> i_;
};

// Starts capturing `monitor` (an id of listar_monitores) at the given frame
// period; `NODI_CAPTURA` picks the backend ("wgc" unless "duplicacao").
Resultado<CapturaTela> iniciar_captura_tela(std::int64_t monitor, std::shared_ptr<ConjuntoGpu> gpu,
                                            std::uint32_t periodo_ns,
                                            std::shared_ptr<EntregaQuadros> entrega);
void parar_captura_tela(CapturaTela& c);

}  // namespace nodi
