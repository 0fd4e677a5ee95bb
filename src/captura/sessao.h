#pragma once
// The prepared capture of one recording, as the recording state reaches it.
// The capture engine builds the real one (iniciar_captura); the recording
// state holds it, reads its target, drives its clock, and the finishing step
// stops its parts one by one. Destroying a session that was never finished
// releases it (soltar_sessao): hooks, backend and encoder thread stop,
// nothing is finalised.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/erro.h"
#include "captura/alvo.h"
#include "captura/cursor.h"
#include "captura/entradas.h"
#include "captura/monitor.h"
#include "captura/pedido.h"
#include "captura/teclas.h"
#include "plataforma/gpu.h"
#include "plataforma/trava_arquivo.h"

namespace nodi {

class Relogio;

// A rectangle relative to its monitor's top-left corner, physical pixels.
struct RetanguloMonitor {
  std::int32_t x = 0, y = 0;
  std::int32_t largura = 0, altura = 0;
  bool operator==(const RetanguloMonitor&) const = default;
};

// What the finishing step gets back from the screen video.
struct VideoFinalizado {
  std::uint64_t quadros = 0;
  bool software = false;             // not on the graphics-card path at the end
  std::optional<std::string> aviso;  // the encoder thread's notice, if any
  // Frames the queue gave away because the encoder fell behind, with the
  // share of the captured ones lost.
  std::optional<std::string> aviso_cedidos;
  // Set when a refused write cut the video short: the end of its last whole
  // frame (100 ns).
  std::optional<std::int64_t> fim;
};

struct TeclasParadas {
  std::filesystem::path caminho;         // teclas.json
  std::vector<RegistroTecla> registros;  // raw instants, in the order sent
};

class SessaoGravacao {
public:
  virtual ~SessaoGravacao() = default;

  virtual const std::string& pasta() const = 0;
  // The recording's name and the local time of its preparation (YYYY-MM-DDTHH:MM:SS).
  virtual const std::string& nome() const = 0;
  virtual const std::string& criado() const = 0;
  virtual const Alvo& alvo() const = 0;
  // The captured monitor (the target's, the region's, or the one nearest a window).
  virtual const InfoMonitor& monitor() const = 0;
  // The recorded window (X window id), only for a window target.
  virtual std::optional<std::uint64_t> janela() const = 0;
  // The window brought to the front when the clock starts.
  virtual std::optional<std::uint64_t> janela_frente() const = 0;
  // The fixed rectangle of a region target.
  virtual std::optional<RetanguloMonitor> regiao() const = 0;
  virtual bool webcam_gravando() const = 0;
  virtual bool wav_sistema() const { return false; }
  virtual bool wav_microfone() const { return false; }
  virtual bool mostrar_cursor() const { return true; }
  // The encoded video's size and rate.
  virtual std::uint32_t largura() const = 0;
  virtual std::uint32_t altura() const = 0;
  virtual std::uint32_t fps() const = 0;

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

  // ---- The finishing step's, in the order it calls them

  // Closes an open pause at now and sets the stop (once).
  virtual void parar_relogio() = 0;
  // The recording time of a raw monotonic instant; nothing outside it.
  virtual std::optional<std::int64_t> instante_gravacao(std::int64_t instante) const = 0;
  // Ends the cursor log (cursor.bin and cursores.json written); nothing
  // when it never ran or was already taken.
  virtual std::optional<Resultado<ResumoCursor>> parar_cursor() { return std::nullopt; }
  // Ends the key log and answers every record it sent; nothing without one.
  virtual std::optional<TeclasParadas> parar_teclas() { return std::nullopt; }
  // Stops the screen backend, closes the frame queue, joins the encoder
  // thread and finishes tela.mp4 at `tempo`. The error is the encoder
  // thread's text, "encoder already closed", or the encoder's own.
  virtual Resultado<VideoFinalizado> finalizar_video(std::int64_t tempo) = 0;
  // Leaves an encoding error in the session as the encoder thread does
  // (the command tool uses it to try a failed save).
  virtual void anotar_erro_video(std::string texto) = 0;
  // The lock on the folder's gravando.json (captura/em_curso.h), for the
  // caller to hold until projeto.json is written or the folder deleted.
  virtual std::optional<plataforma::TravaArquivo> tirar_trava() { return std::nullopt; }
  // Called once, from a capture thread, when a file of the recording can no
  // longer be written (the screen video's encoder failed, a track, the
  // cursor log or the key log could not write): the error names the file.
  // The call must not wait for the session; it asks for the stop elsewhere.
  virtual void ao_falhar_escrita(std::function<void(Erro)> aviso) { (void)aviso; }

  // `comecar` already ran for this session (guarded by the session lock):
  // a second start before the clock's stamp starts no second set of threads.
  bool inicio_pedido = false;
};

// What the preparation needs of the recording state, gathered by its caller.
struct EntradaCaptura {
  Pedido pedido;
  std::shared_ptr<plataforma::gpu::ConjuntoGpu> gpu;
  // What the capture reads of the settings record, copied as the
  // preparation starts.
  std::uint32_t fps = 60;
  bool mostrar_cursor = true;
  bool teclas = false;
  EntradaAudio sistema;
  EntradaAudio microfone;
  EntradaWebcam webcam;
  std::string pasta_projetos;
  // Arms sistema.wav and microfone.wav in the running audio captures, under
  // the state's audio lock; answers which were armed.
  std::function<std::pair<bool, bool>(const std::filesystem::path& midia, std::shared_ptr<Relogio> relogio,
                                      bool sistema, bool microfone)>
      armar_audio;
  // The first write failure of an armed WAV track ("sistema.wav: ..."),
  // read without any lock of the recording state; nothing while they write.
  std::function<std::optional<Erro>()> falha_audio;
  // Starts the webcam when needed and arms webcam.mp4, under the webcam lock.
  std::function<Resultado<>(const std::filesystem::path& midia, std::shared_ptr<Relogio> relogio)>
      armar_webcam;
};

// Prepares every device, file and thread of one recording (blocking). The
// folders it created stay on disk after a failure; whatever it had started
// is stopped before it answers.
Resultado<std::unique_ptr<SessaoGravacao>> iniciar_captura(EntradaCaptura entrada);
// Whether an error text is the system refusing a write (a full disk, a
// file size limit, a quota, a read-only or forbidden folder).
bool falha_de_escrita(const std::string& texto);

// Releases a session that will not be finished.
void soltar_sessao(std::unique_ptr<SessaoGravacao> sessao);

// ---- Steps of the preparation, for their tests

// w × h × fps × 0.1, clamped to [6 M, 60 M].
std::uint32_t taxa_bits_video(std::uint32_t largura, std::uint32_t altura, std::uint32_t fps);

// The warning for `cedidos` frames given away of `capturados` queued, in
// the UI language; nothing when none was.
std::optional<std::string> aviso_quadros_cedidos(std::uint64_t cedidos, std::uint64_t capturados);
// `nome`.nodi inside `pasta`, else `nome` (2).nodi, (3)… : the first whose
// path holds nothing (a dangling link counts as something).
std::filesystem::path escolher_pasta_projeto(const std::filesystem::path& pasta, const std::string& nome);
// The settings' rate; 0 is taken as 60 (logged).
std::uint32_t fps_usado(std::uint32_t fps);

}  // namespace nodi
