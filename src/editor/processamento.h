#pragma once
// Preparing a recorded track for the mix: which file is read (the recording
// or its noise-suppressed copy in `cache`) and at which gain (volume,
// loudness normalisation, mute). Also the cache rules the derived files share.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/erro.h"
#include "editor/analise.h"
#include "editor/projeto.h"

namespace nodi {

// One track as it is mixed.
struct TrilhaMixagem {
  InfoWav wav;
  float ganho = 1.0f;  // 0 when muted
  bool operator==(const TrilhaMixagem&) const = default;
};

// x as a count: negatives and NaN give 0, values past the range saturate.
std::uint64_t u64_saturado(double x);

// A derived file is fresh when both modification times can be read and its
// own is not earlier than its source's.
bool cache_fresco(const std::string& derivado, const std::string& fonte);
// The file's name without its last extension; `reserva` when there is none
// or it is not valid UTF-8.
std::string radical(const std::string& caminho, std::string_view reserva);
// "<path without extension>.parcial": the twin a cache WAV is written to.
std::string gemeo_parcial(const std::string& destino);

// Serialises the making of one cache file within the process: the export's
// plan and an editor rebuild may ask for the same missing file at once.
class TravaDerivado {
public:
  explicit TravaDerivado(const std::string& destino);
  ~TravaDerivado();
  TravaDerivado(const TravaDerivado&) = delete;
  TravaDerivado& operator=(const TravaDerivado&) = delete;

private:
  std::string destino_;
};

// Writes a noise-suppressed mono copy of `fonte` at `destino` (reused while
// fresh). Answers the path to mix: `destino`, or `fonte` itself when its rate
// is not 48 kHz.
Resultado<std::string> remover_ruido(const std::string& fonte, const std::string& destino);

// Absent when the recording has no such track or its name leaves the project
// folder. With `ruido` on, the suppressed copy when it can be made.
std::optional<std::string> caminho_trilha(std::string_view pasta, const std::optional<MidiaAudio>& midia,
                                          const AjusteTrilha& ajuste, std::string_view nome);

// The loudness-normalisation gain of the file, from its cache file in `cache`
// or measured (and then written there). `nome` names the cache file when the
// file's own name cannot.
float ganho_normalizacao(const std::string& arquivo, const std::string& cache, std::string_view nome);

// Absent when `caminho_trilha` is, or when its file is not a readable WAV.
std::optional<TrilhaMixagem> preparar_trilha(std::string_view pasta, const std::string& cache,
                                             const std::optional<MidiaAudio>& midia,
                                             const AjusteTrilha& ajuste, std::string_view nome);

}  // namespace nodi
