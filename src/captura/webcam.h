#pragma once
// The webcam: one capture thread ("nodi-webcam") for the whole process,
// shared by the start screen's preview and the recording. It opens the
// device type nearest 1280x720 at 30 fps, copies each frame into a BGRA
// buffer (turned 180° when the camera is mounted upside down) and hands it
// to two optional consumers: the preview sink (a 160x160 mirrored square at
// most every 66 ms) and the webcam.mp4 writer, timed by the recording clock.
//
// The webcam slot (SlotWebcam) lives in the recording state behind its own
// lock; every function here that takes the slot expects that lock held.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "captura/relogio.h"
#include "base/erro.h"
#include "base/protegido.h"
#include "plataforma/codec.h"
#include "plataforma/webcam.h"

namespace nodi {

inline constexpr std::chrono::seconds ESPERA_WEBCAM{8};
inline constexpr std::uint32_t LADO_PREVIA = 160;
inline constexpr std::size_t BYTES_PREVIA = std::size_t(LADO_PREVIA) * LADO_PREVIA * 4;  // 102,400
// About 15 preview frames per second reach the page.
inline constexpr std::int64_t INTERVALO_PREVIA_100NS = 660'000;

struct InfoWebcam {
  std::string dispositivo;
  std::uint32_t largura = 0, altura = 0, fps = 0;
};

// ---- Pure steps of the capture, for their tests

// The type's distance from 1280x720 at 30 fps; nothing for a type that is
// never chosen (wider than 1920, taller than 1080, faster than 61 fps).
std::optional<double> pontuar_tipo(const plataforma::TipoNativo& t);
// The lowest score; the earliest among equals.
std::optional<std::size_t> escolher_tipo_nativo(const std::vector<plataforma::TipoNativo>& tipos);
// The delivered size rounded down to even and the rate clamped to 5..60 (30 when unknown).
InfoWebcam formato_entregue(const plataforma::TipoAtual& t);
// The type's rotation when present and not 0, else the mounting's, else 0; mod 360.
std::int32_t rotacao_usada(std::optional<std::int32_t> tipo, std::optional<std::int32_t> montagem);
// Reverses the order of every 32-bit pixel.
void girar_180(std::span<std::uint8_t> bgra);
// The centred square of a BGRA frame (row pitch largura*4), mirrored, as
// 160x160 RGBA with A = 255. The square's corner comes from the size the
// device reported, before rounding.
void construir_previa(const std::uint8_t* bgra, std::uint32_t largura, std::uint32_t altura,
                      std::uint32_t largura_reportada, std::uint32_t altura_reportada,
                      std::span<std::uint8_t, BYTES_PREVIA> saida);
// clamp(w*h*fps*0.12, 2 M, 12 M), the product in 32 bits.
std::uint32_t taxa_bits_webcam(std::uint32_t largura, std::uint32_t altura, std::uint32_t fps);

// ---- Consumers

// Sends one raw-bytes message; false when it could not.
using EnviarPrevia = std::function<bool(std::span<const std::uint8_t>)>;

class DestinoPrevia {
public:
  // The first frame goes out at once: the last send is taken as 1 s ago.
  DestinoPrevia(EnviarPrevia enviar, std::int64_t agora);
  // Sends the frame unless the last one went out less than 66 ms ago.
  bool quadro(std::span<const std::uint8_t> previa, std::int64_t agora);

private:
  EnviarPrevia enviar_;
  std::mutex trava_;
  std::int64_t ultimo_envio_;
};

struct EscritorWebcam {
  plataforma::midia::EscritorMidia escritor;
  std::shared_ptr<Relogio> relogio;
  std::int64_t ultimo_tempo = -1;
  std::uint64_t quadros = 0;
  std::optional<plataforma::midia::QuadroVideo> ultima_amostra;
  std::uint32_t fps = 30;
};

// ---- The running capture

class CapturaWebcam {
public:
  struct Celulas {
    Protegido<std::optional<EscritorWebcam>> escritor;
    Protegido<std::shared_ptr<DestinoPrevia>> previa;
    Protegido<std::optional<std::string>> erro;
    std::atomic<bool> parar{false};
  };

  CapturaWebcam(InfoWebcam info, std::shared_ptr<Celulas> celulas, std::thread thread);
  CapturaWebcam(const CapturaWebcam&) = delete;
  CapturaWebcam& operator=(const CapturaWebcam&) = delete;
  // Stops and joins the thread; a writer still held is dropped unfinished.
  ~CapturaWebcam();

  const std::string& dispositivo() const { return info_.dispositivo; }
  std::uint32_t largura() const { return info_.largura; }
  std::uint32_t altura() const { return info_.altura; }
  std::uint32_t fps() const { return info_.fps; }
  std::optional<std::string> erro() const { return celulas_->erro.copia(); }
  Celulas& celulas() { return *celulas_; }

private:
  InfoWebcam info_;
  std::shared_ptr<Celulas> celulas_;
  std::thread thread_;
};

using SlotWebcam = std::shared_ptr<CapturaWebcam>;

// Leaves a healthy capture of the wanted device (or of any, when none is
// wanted) in the slot, starting "nodi-webcam" when needed and waiting up to
// 8 s for its first answer.
Resultado<> abrir_webcam(SlotWebcam& slot, const std::optional<std::string>& dispositivo,
                         std::shared_ptr<plataforma::ProvedorVideo> provedor = plataforma::provedor_video());
// Creates midia/webcam.mp4 and installs its writer in the running capture.
Resultado<> criar_escritor_webcam(SlotWebcam& slot, const std::filesystem::path& pasta_midia,
                                  std::shared_ptr<Relogio> relogio);
// Installs the preview sink (replacing any); answers the capture's device.
Resultado<std::string> instalar_previa_webcam(SlotWebcam& slot, EnviarPrevia enviar);
void retirar_previa_webcam(SlotWebcam& slot);
// Stops the capture, joins its thread and empties the slot.
void parar_captura_webcam(SlotWebcam& slot);

// For the finishing step: the writer taken out (the thread writes no more).
std::optional<EscritorWebcam> tirar_escritor_webcam(CapturaWebcam& captura);
// Writes the last frame again at `tempo` minus one frame, so the video
// lasts as long as the recording, then finishes the file; answers the
// frames written by the capture (and the last one given again at a pause).
Resultado<std::uint64_t> fechar_escritor_webcam(EscritorWebcam& escritor, std::int64_t tempo);

std::string texto_webcam_fechada();
// The devices as the page lists them; empty when they cannot be listed.
std::vector<plataforma::DispositivoVideo> listar_dispositivos_video(
    std::shared_ptr<plataforma::ProvedorVideo> provedor = plataforma::provedor_video());

}  // namespace nodi
