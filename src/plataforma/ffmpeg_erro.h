#pragma once
// FFmpeg's error codes as the user reads them: an errno as the system words
// it, any other code by its description alone. The code itself goes to the
// log, for whoever has to find out what the library met.
extern "C" {
#include <libavutil/error.h>
}

#include <string>

#include <fmt/format.h>

#include "base/erro.h"
#include "base/registrar.h"

namespace nodi::plataforma {

inline std::string texto_av(int codigo) {
  if (codigo < 0 && AVUNERROR(codigo) > 0 && AVUNERROR(codigo) < 4096) return erro_os(AVUNERROR(codigo));
  char b[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(codigo, b, sizeof b);
  registrar(fmt::format("ffmpeg: {} (código {})", b, codigo));
  return b;
}

}  // namespace nodi::plataforma
