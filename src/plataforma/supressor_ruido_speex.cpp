// The suppressor over libspeexdsp's preprocessor: denoise only, at its
// default strength.
#include <speex/speex_preprocess.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "plataforma/supressor_ruido.h"

namespace nodi::plataforma {

namespace {

constexpr int TAXA = 48000;
// The preprocessor's own default; stronger settings were not listened to.
constexpr int SUPRESSAO_DB = -15;

// Owns the preprocessor state from construction to destruction, and works through one frame buffer
// that every call reuses, so one instance serves one stream at a time.
class SupressorSpeex final : public SupressorRuido {
public:
  explicit SupressorSpeex(SpeexPreprocessState* e) : estado_(e) {}
  ~SupressorSpeex() override { speex_preprocess_state_destroy(estado_); }

  void processar(std::span<const float> entrada, std::span<float> saida) override {
    for (int i = 0; i < QUADRO_SUPRESSOR; ++i) {
      const float x = entrada[i];
      // NaN becomes silence because lround has no defined result for it. Other samples are rounded
      // and then clamped: 40000.0 turns into 32767, and -1.5 into -2.
      quadro_[i] = std::isnan(x) ? 0 : static_cast<spx_int16_t>(std::clamp(std::lround(x), -32768L, 32767L));
    }
    speex_preprocess_run(estado_, quadro_.data());
    // Output is written only after the whole input frame was read, which is what lets both spans
    // share memory.
    for (int i = 0; i < QUADRO_SUPRESSOR; ++i) saida[i] = static_cast<float>(quadro_[i]);
  }

private:
  SpeexPreprocessState* estado_;
  std::array<spx_int16_t, QUADRO_SUPRESSOR> quadro_{};
};

}  // namespace

Resultado<std::unique_ptr<SupressorRuido>> SupressorRuido::criar() {
  SpeexPreprocessState* e = speex_preprocess_state_init(QUADRO_SUPRESSOR, TAXA);
  if (!e) return falha("speex_preprocess_state_init");
  // The control call takes its values by address, hence the named variables.
  int ligado = 1, nivel = SUPRESSAO_DB, desligado = 0;
  speex_preprocess_ctl(e, SPEEX_PREPROCESS_SET_DENOISE, &ligado);
  speex_preprocess_ctl(e, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &nivel);
  speex_preprocess_ctl(e, SPEEX_PREPROCESS_SET_AGC, &desligado);
  speex_preprocess_ctl(e, SPEEX_PREPROCESS_SET_DEREVERB, &desligado);
  return std::unique_ptr<SupressorRuido>(std::make_unique<SupressorSpeex>(e));
}

}  // namespace nodi::plataforma
