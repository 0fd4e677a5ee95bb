#pragma once
// Playing a piece of a track faster or slower at the same pitch: a
// waveform-similarity overlap-add copy of the piece, kept in `cache`.
#include <optional>
#include <string>
#include <string_view>

#include "editor/analise.h"

namespace nodi {

// "vel-<stem>-<start ms>-<end ms>-<round(speed × 100)>.wav"; none when the
// track's name has no stem that is valid text.
std::optional<std::string> nome_esticado(const std::string& trilha, double inicio, double fim,
                                         double velocidade);

// The stretched copy of [inicio, fim] of `trilha` at `velocidade`, made or
// reused; nothing when the track is absent or any step fails.
std::optional<InfoWav> esticar_trecho(const std::optional<std::string>& trilha, std::string_view pasta,
                                      double inicio, double fim, double velocidade);

}  // namespace nodi
