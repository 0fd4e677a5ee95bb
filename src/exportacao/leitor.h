#pragma once
// The export's source videos: the recording's screen video and, when shown,
// its webcam video, decoded as BGRA pictures one sample at a time. The frame
// size and row stride follow the stream when it changes its format.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/erro.h"
#include "editor/projeto.h"
#include "plataforma/gpu.h"
#include "plataforma/video_decodificar.h"

namespace nodi {

// One decoded sample and its presentation time in 100-ns units.
struct Amostra {
  plataforma::QuadroDecodificado quadro;
  std::int64_t tempo = 0;
};

struct LeitorVideo {
  std::unique_ptr<plataforma::DecodificadorVideo> decodificador;
  std::uint32_t largura = 0, altura = 0;
  std::int32_t passo = 0;
  bool fim = false;     // set at the end of the stream; whoever seeks clears it
  bool webcam = false;  // the webcam video, else the screen video
  std::string caminho;  // named in a read error
};

// "the screen video of this project is damaged", in the user's language.
std::string video_tela_danificado();

struct LeitorWebcam {
  LeitorVideo leitor;
  std::optional<Amostra> mostrado, adiante;
  std::int64_t tempo_enviado = -1;
  bool esgotado = false;
};

// `com_gpu` asks for pictures left on the device; this platform always
// decodes into memory, so it only matters to the caller's choice of path.
Resultado<LeitorVideo> abrir_leitor_gravacao(plataforma::gpu::ConjuntoGpu* gpu, const std::string& caminho,
                                             bool com_gpu);
// None without a webcam video, with the bubble hidden, or when the file
// cannot be opened (logged once); the export goes on without it.
std::optional<LeitorWebcam> abrir_leitor_webcam(plataforma::gpu::ConjuntoGpu* gpu, const std::string& pasta,
                                                const Projeto& projeto);
// The next sample, or none at the end of the stream (until a seek).
Resultado<std::optional<Amostra>> ler_amostra(LeitorVideo& leitor);
// Positions the reader at `tempo` (100-ns units) and clears `fim`.
Resultado<void> buscar_leitor(LeitorVideo& leitor, std::int64_t tempo);

}  // namespace nodi
