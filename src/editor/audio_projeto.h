#pragma once
// The open project's audio as the page asks for it: silent stretches of the
// voice, waveform peaks of a track, and the preview of the mix.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/erro.h"
#include "editor/estado_editor.h"
#include "editor/mixagem.h"

namespace nodi {

// The voice file to look for silences in (the microphone, else the system
// audio), copied under the read lock.
Resultado<std::string> trilha_para_silencios(EstadoEditor& estado);
// Measures `arquivo` and answers the silent stretches, in source seconds.
Resultado<std::vector<ParTempo>> detectar_silencios(const std::string& arquivo, float limiar_db,
                                                    double minimo_s, double margem_s);

struct PedidoPicos {
  std::string fonte;  // the recorded WAV
  std::string cache;  // "cache/picos-<track>.bin"
};
// "sistema" selects the system audio, anything else the microphone; the cache
// file is named after the track selected, never after the argument's text.
Resultado<PedidoPicos> pedido_picos(EstadoEditor& estado, std::string_view trilha);

// A preview answer: status, headers in order, and the body's first slice;
// the rest of a long body is rendered slice by slice with `continuar_audio`
// while it is sent. Holds the plan it renders from.
struct RespostaAudio {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> cabecalhos;
  std::vector<std::uint8_t> corpo;
  std::uint64_t tamanho = 0;  // the whole body's length
  std::shared_ptr<const PlanoMixagem> plano;
  std::uint64_t proximo = 0, fim = 0;  // virtual bytes still to come: [proximo, fim]
};

// A ranged answer carries at most this much; 0 leaves it uncapped.
inline constexpr std::uint64_t LIMITE_RESPOSTA_AUDIO = 1 << 20;
// Bodies are rendered this much at a time (about 5.5 s of audio).
inline constexpr std::uint64_t FATIA_AUDIO = 1 << 20;

// [inicio, fim] of a Range header; fim absent when open. Absent when the
// header is to be ignored (then the whole file is served from 0).
struct FaixaAudio {
  std::uint64_t inicio = 0;
  std::optional<std::uint64_t> fim;
  bool operator==(const FaixaAudio&) const = default;
};
std::optional<FaixaAudio> ler_faixa_audio(std::optional<std::string_view> range);

// One answer of the preview audio for the open project's plan. `limite` caps
// a ranged answer's length; a request without Range gets the whole file.
RespostaAudio servir_audio_previa(EstadoEditor& estado, std::optional<std::string_view> range,
                                  std::uint64_t limite = LIMITE_RESPOSTA_AUDIO);
// The next slice of the body; empty once it is all out.
Resultado<std::vector<std::uint8_t>> continuar_audio(RespostaAudio& resposta);

}  // namespace nodi
