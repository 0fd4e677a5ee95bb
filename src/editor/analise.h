#pragma once
// Reading 16-bit PCM WAV files as floats, and what the editor measures on
// them: levels per 20 ms, silent stretches and waveform peaks.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/arquivos.h"
#include "base/erro.h"
#include "editor/registros.h"

namespace nodi {

inline constexpr std::uint32_t TAXA_EDITOR = 48000;

// Where the samples of one file lie.
struct InfoWav {
  std::string caminho;
  std::uint64_t inicio_dados = 0;  // byte offset of the first sample
  std::uint64_t quadros = 0;
  std::uint32_t taxa = 0;  // 0 when no "fmt " chunk came before "data"
  std::uint16_t canais = 1;
  bool operator==(const InfoWav&) const = default;
};

struct NiveisAudio {
  std::vector<float> rms;  // per 20 ms window, linear
  float pico = 0.0f;       // largest |sample| of the whole file
};

// "não é WAV" in the UI language.
std::string texto_nao_e_wav();

// Headers beyond these describe no file anything records or imports; they are
// refused as not a WAV file, so that no buffer is sized by them.
inline constexpr std::uint16_t MAXIMO_CANAIS_WAV = 32;
inline constexpr std::uint32_t MAXIMO_TAXA_WAV = 768000;

Resultado<InfoWav> ler_info_wav(const std::string& caminho);

// A read-only handle on a WAV file, kept open over many reads. Owns the
// scratch buffer of raw samples so that a long loop reads without allocating.
class ArquivoWav {
public:
  // Opens without blocking and refuses anything but a regular file (a FIFO
  // or a device named by a project) as not a WAV file.
  static Resultado<ArquivoWav> abrir(const std::string& caminho);
  ArquivoWav(ArquivoWav&& o) noexcept = default;
  ArquivoWav& operator=(ArquivoWav&& o) noexcept = default;
  ArquivoWav(const ArquivoWav&) = delete;
  ArquivoWav& operator=(const ArquivoWav&) = delete;

  // Exactly `n` bytes at `posicao`, or an error (a short read included).
  Resultado<> ler(std::uint64_t posicao, void* destino, std::size_t n);
  std::vector<std::int16_t>& bruto() { return bruto_; }
  // The file's length when it was opened.
  std::uint64_t tamanho() const { return arquivo_.tamanho(); }

private:
  explicit ArquivoWav(ArquivoComum arquivo) : arquivo_(std::move(arquivo)) {}
  ArquivoComum arquivo_;
  std::vector<std::int16_t> bruto_;
};

// Exactly n × canais floats in `buffer`; frames past the data read as zeros.
Resultado<> ler_quadros_wav(const InfoWav& info, ArquivoWav& arquivo, std::uint64_t primeiro, std::uint64_t n,
                            std::vector<float>& buffer);
// As above; frames before the start of the file read as zeros too.
Resultado<> ler_quadros_wav_desde(const InfoWav& info, ArquivoWav& arquivo, std::int64_t primeiro,
                                  std::uint64_t n, std::vector<float>& buffer);

// A file whose rate gives no 20 ms window (under 50 Hz) is refused as not a WAV file.
Resultado<NiveisAudio> medir_niveis(const std::string& caminho);

// 20 × log10(max(rms, 1e-9)).
float nivel_db(float rms);

// The runs of 20 ms windows quieter than `limiar_db` that last at least
// `minimo_s`, shrunk by `margem_s` (no margin at the recording's start or end).
std::vector<ParTempo> silencios(const std::vector<float>& rms, float limiar_db, double minimo_s,
                                double margem_s);

// One (min, max) pair of high bytes per 1/200 s, channels pooled.
Resultado<std::vector<std::int8_t>> calcular_picos(const InfoWav& info);
// The peaks of `fonte`, from the cache file while its stamp (the source's
// size) matches, else computed and written there.
Resultado<std::vector<std::int8_t>> picos_em_cache(const std::string& fonte,
                                                   const std::string& arquivo_cache);

}  // namespace nodi
