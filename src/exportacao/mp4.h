#pragma once
// The MP4 frame loop: walks the kept pieces at the effective frame rate,
// maps each output frame to an instant of the recording, draws the decoded
// picture of that instant and encodes it, keeping the mixed audio half a
// second ahead of the video.
#include <atomic>
#include <cstdint>
#include <optional>

#include "captura/codificador.h"
#include "editor/projeto.h"
#include "exportacao/compositor.h"
#include "exportacao/leitor.h"
#include "exportacao/progresso.h"

namespace nodi {

struct LacoMp4 {
  LeitorVideo& tela;
  const Projeto& projeto;
  std::uint32_t fps = 1;
  const std::atomic<bool>& cancelar;
  CenaExportacao& cena;
  std::optional<LeitorWebcam>& webcam;
  Compositor& compositor;
  bool gpu = false;  // the encoder takes frames on the device
  Codificador& codificador;
  std::optional<FonteMixagem> audio;
  ContextoProgresso& progresso;
};

// The number of output frame slots passed. Stopping for the cancel flag is
// a success too; the caller tells them apart by the flag.
Resultado<std::uint64_t> exportar_mp4(LacoMp4& l);

// The source instant of output time t inside a piece that starts at output
// offset `a`, in 100-ns units.
std::int64_t instante_origem(double t, double a, double inicio, double velocidade);
// The time stamp of output frame n.
std::int64_t carimbo_quadro(std::uint64_t n, std::uint32_t fps);
// The camera (x, y, zoom) of the track at source time s.
std::array<float, 3> camera_em(const std::vector<PontoCamera>& trilha, double s);

}  // namespace nodi
