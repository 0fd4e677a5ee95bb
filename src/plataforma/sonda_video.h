#pragma once
// What a video file holds, read from its packets without decoding them:
// enough to describe a recording whose writer never finished it.
#include <cstdint>
#include <string>

#include "base/erro.h"

namespace nodi::plataforma {

struct SondaVideo {
  std::uint32_t largura = 0, altura = 0;
  std::uint64_t quadros = 0;  // frames whose bytes are all in the file
  std::int64_t fim = 0;       // 100-ns units: the end of the last of them (its time plus its duration)
  double fps = 0.0;           // the stream's own frame rate, 0 when it gives none
};

// The first video stream. A frame cut by the end of the file, and all after
// it, do not count. Errors are FFmpeg's text with its code.
Resultado<SondaVideo> sondar_video(const std::string& caminho);

// Writes `fim_100ns` as the length of a fragmented MP4 (its movie and its
// video track) where readers look for it, in place: the file keeps its
// layout. For a file whose writer left the index's durations at zero.
Resultado<void> escrever_duracao_mp4(const std::string& caminho, std::int64_t fim_100ns);

}  // namespace nodi::plataforma
