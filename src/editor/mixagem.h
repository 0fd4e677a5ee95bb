#pragma once
// The mixed audio of a project: a small immutable description of what makes
// up each stretch of the output, rendered on demand as a virtual 48 kHz
// 16-bit stereo WAV file, any byte range at a time. Built when a project
// opens and after each edit that changes the audio; shared read-only.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/erro.h"
#include "editor/analise.h"
#include "editor/processamento.h"
#include "editor/projeto.h"

namespace nodi {

// One kept piece of the source timeline, in output order.
struct TrechoMixagem {
  std::optional<InfoWav> esticado_sistema;  // only for pieces whose speed is not 1
  std::optional<InfoWav> esticado_microfone;
  std::uint64_t saida = 0;   // first output frame
  std::uint64_t origem = 0;  // first source frame
  std::uint64_t quadros = 0;
  double velocidade = 1.0;
  bool operator==(const TrechoMixagem&) const = default;
};

struct PlanoMixagem {
  std::vector<TrechoMixagem> trechos;
  std::optional<TrilhaMixagem> trilha_sistema;
  std::optional<TrilhaMixagem> trilha_microfone;
  std::optional<InfoWav> wav_musica;
  float ganho_musica = 0.0f;
  bool repetir_musica = false;
  std::vector<float> envelope_abafar;  // duck gain per 960 source frames
  std::uint64_t total_quadros = 0;     // output frames at 48 kHz
  std::uint64_t quadros_fade_entrada = 0;
  std::uint64_t quadros_fade_saida = 0;
};

// Never fails: what cannot be prepared is left out of the plan. Blocks while
// the cache files are made (noise suppression, stretches, measurements).
PlanoMixagem montar_mixagem(std::string_view pasta, const Gravacao& gravacao, const Edicao& edicao);

// Bytes 44 + 4 × total_quadros of the virtual file.
inline std::uint64_t tamanho_mixagem(const PlanoMixagem& plano) {
  return 44 + 4 * plano.total_quadros;
}

// Bytes a..b (inclusive) of the virtual file; b is lowered to its last byte,
// and nothing comes back when it then lies before a. Any thread; the plan is
// only read.
Resultado<std::vector<std::uint8_t>> renderizar_mixagem(const PlanoMixagem& plano, std::uint64_t a,
                                                        std::uint64_t b);

}  // namespace nodi
