#pragma once
// The MP4 side of the frame loop: each drawn frame goes to the encoder,
// with the mixed audio kept half a second ahead of the video.
#include <cstdint>
#include <optional>

#include "captura/codificador.h"
#include "exportacao/quadros.h"

namespace nodi {

struct LacoMp4 {
  LacoQuadros quadros;
  bool gpu = false;  // the encoder takes frames on the device
  Codificador& codificador;
  std::optional<FonteMixagem> audio;
};

// The number of output frame slots passed (see percorrer_quadros).
Resultado<std::uint64_t> exportar_mp4(LacoMp4& l);

// The time stamp of output frame n.
std::int64_t carimbo_quadro(std::uint64_t n, std::uint32_t fps);

}  // namespace nodi
