#pragma once
// The system audio and the microphone, captured all the time for the level
// meters; during a recording each capture also writes its samples to an
// armed WAV file, placed on the recording's timeline by the clock.
//
// For the recording state: keep one `MonitoresAudio` behind the audio
// monitors' lock; call abrir_monitores_audio at start-up and after each
// settings save; read `pico` through trocar_pico(), the open device through
// dispositivo(), a failure through erro(); arm with abrir_wav_gravacao and
// take the writer back out of escritor() when finishing.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "base/protegido.h"
#include "captura/entradas.h"
#include "captura/wav.h"

namespace nodi {

// The recording clock (captura/relogio.h): maps a monotonic instant to
// recording time, nothing outside it.
class Relogio;
std::optional<std::int64_t> instante_gravacao(const Relogio& relogio, std::int64_t instante);

enum class FonteAudio { Sistema, Microfone };

inline constexpr std::uint32_t TAXA_AUDIO = 48000;
// Within 20 ms the file and the packets are taken as in step.
inline constexpr std::int64_t TOLERANCIA_QUADROS = 960;
inline constexpr std::chrono::seconds ESPERA_ABERTURA_AUDIO{5};

// "Sistema" or "Microfone".
std::string_view nome_fonte_audio(FonteAudio f);
inline std::uint16_t canais_fonte(FonteAudio f) {
  return f == FonteAudio::Sistema ? 2 : 1;
}

struct EscritorArmado {
  EscritorWav wav;
  std::shared_ptr<Relogio> relogio;
};

// One running capture thread. Destroying it stops and joins the thread; a
// writer still armed is written out and closed without finishing its header.
class CapturaAudio {
public:
  CapturaAudio(CapturaAudio&&) noexcept = default;
  CapturaAudio& operator=(CapturaAudio&&) noexcept;
  ~CapturaAudio();

  FonteAudio fonte() const { return fonte_; }
  // The device the thread opened (as the system names it).
  const std::string& dispositivo() const { return dispositivo_; }
  // The peak since the last exchange, linear (1.0 full scale); resets it to 0.
  float trocar_pico();
  // The text of the failure that ended the thread, if one did.
  std::optional<std::string> erro() const;
  // Reads erro() later, from any thread, without the owner's lock.
  std::function<std::optional<std::string>()> leitor_erro() const {
    return [c = compartilhado_] { return c->erro.copia(); };
  }
  Protegido<std::optional<EscritorArmado>>& escritor() { return compartilhado_->escritor; }

  // What the thread shares with its owner.
  struct Compartilhado {
    std::atomic<std::uint32_t> pico{0};  // float bits
    Protegido<std::optional<EscritorArmado>> escritor;
    Protegido<std::optional<std::string>> erro;
    std::atomic<bool> parar{false};
  };

private:
  friend Resultado<CapturaAudio> iniciar_captura_audio(const std::optional<std::string>&, FonteAudio);
  CapturaAudio() = default;
  void parar_e_juntar();
  std::shared_ptr<Compartilhado> compartilhado_;
  std::thread thread_;
  std::string dispositivo_;
  FonteAudio fonte_ = FonteAudio::Sistema;
};

struct MonitoresAudio {
  std::optional<CapturaAudio> sistema;
  std::optional<CapturaAudio> microfone;
  std::optional<CapturaAudio>& slot(FonteAudio f) { return f == FonteAudio::Sistema ? sistema : microfone; }
};

// Starts the thread "nodi-audio-<fonte>" and waits up to 5 s for it to open
// its device. A thread that answers later is told to stop.
Resultado<CapturaAudio> iniciar_captura_audio(const std::optional<std::string>& dispositivo,
                                              FonteAudio fonte);

// Brings both slots in line with the settings (the caller holds the audio
// monitors' lock). A source that cannot be opened is left empty, silently.
void abrir_monitores_audio(MonitoresAudio& m, const EntradaAudio& sistema, const EntradaAudio& microfone);

// Arms pasta/nome as the source's writer; false when there is no healthy
// capture or the file cannot be created.
bool abrir_wav_gravacao(MonitoresAudio& m, const std::filesystem::path& pasta,
                        std::shared_ptr<Relogio> relogio, FonteAudio fonte, std::string_view nome);

// Stops and releases the slot's capture, if any.
void parar_captura_audio(std::optional<CapturaAudio>& slot);

// The largest absolute sample, NaN ignored.
float pico_amostras(std::span<const float> amostras);
// Raises a shared peak to p, never lowering it.
void elevar_pico(std::atomic<std::uint32_t>& pico, float p);

// Appends one packet that starts at recording time t (100-ns units): silence
// first when the file is more than 20 ms behind, the first samples dropped
// when it is more than 20 ms ahead. `amostras` empty means a silent packet
// of `quadros` frames.
Resultado<> escrever_pacote_alinhado(EscritorWav& wav, std::int64_t t, std::span<const float> amostras,
                                     std::uint32_t quadros);

}  // namespace nodi
