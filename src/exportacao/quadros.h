#pragma once
// The frame loop both formats share: walks the kept pieces at the export's
// frame rate, maps each output frame to an instant of the recording, draws
// the decoded picture of that instant with what lies over it, hands the
// render target to the format and reports progress. Three stages overlap,
// a few frames apart through bounded queues: decoding and picking the
// pictures, drawing them (one of three render targets each), and the
// format's work with the progress on the calling thread; a format that
// takes NV12 frames gets a fourth, the read-back and conversion, before
// its own.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "base/erro.h"
#include "editor/projeto.h"
#include "exportacao/compositor/compositor.h"
#include "exportacao/leitor.h"
#include "exportacao/progresso.h"

namespace nodi {

struct LacoQuadros {
  LeitorVideo& tela;
  const Projeto& projeto;
  std::uint32_t fps = 1;
  const std::atomic<bool>& cancelar;
  CenaExportacao& cena;
  std::optional<LeitorWebcam>& webcam;
  Compositor& compositor;
  ContextoProgresso& progresso;
  // Each frame redraws, reads back and converts only what differs from the
  // frame before (compor_origem); off, every frame is made whole, with the
  // same pixels.
  bool so_o_que_mudou = true;
};

// Takes each drawn frame: its number, its output time in seconds and the
// render target holding it.
using AoQuadro =
    std::function<Resultado<void>(std::uint64_t n, double t, const plataforma::gpu::Textura& alvo)>;

// The number of output frame slots passed. Stopping for the cancel flag is
// a success too; the caller tells them apart by the flag. A slot with no
// decoded picture to show is skipped: nothing is drawn or reported.
Resultado<std::uint64_t> percorrer_quadros(LacoQuadros& l, const AoQuadro& ao_quadro);

// A drawn frame read back and converted to NV12 (BT.709 studio range), for
// an encoder that takes it so: the read-back and the conversion then run on
// a stage of their own, ahead of the encoding.
struct QuadroNv12 {
  std::vector<std::uint8_t> y, uv;
  std::size_t passo_y = 0, passo_uv = 0;
};
using AoQuadroNv12 = std::function<Resultado<void>(std::uint64_t n, double t, const QuadroNv12& quadro)>;
// percorrer_quadros with each frame handed over in NV12.
Resultado<std::uint64_t> percorrer_quadros_nv12(LacoQuadros& l, const AoQuadroNv12& ao_quadro);

// Draws the picture of source time s (seconds) with what lies over it:
// the scene's items, the webcam bubble when there is a reader, the camera
// and the blur areas (`blur`: their picture worked out ahead); answers the
// render target.
Resultado<const plataforma::gpu::Textura*> desenhar_instante(Compositor& c, const CenaExportacao& cena,
                                                             std::optional<LeitorWebcam>& webcam,
                                                             const Amostra& amostra, double s,
                                                             const BlurQuadro* blur = nullptr);

// The source instant of output time t inside a piece that starts at output
// offset `a`, in 100-ns units.
std::int64_t instante_origem(double t, double a, double inicio, double velocidade);
// The camera (x, y, zoom) of the track at source time s.
std::array<float, 3> camera_em(const std::vector<PontoCamera>& trilha, double s);

}  // namespace nodi
