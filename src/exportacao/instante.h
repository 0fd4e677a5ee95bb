#pragma once
// One frame of an export at a source instant, drawn as the export draws it
// and read back: for developer tools and tests that look at single frames.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/erro.h"
#include "editor/projeto.h"
#include "plataforma/gpu.h"

namespace nodi {

struct QuadroLido {
  std::vector<std::uint8_t> bgra;  // largura x 4 bytes a row
  std::uint32_t largura = 0, altura = 0;
};

// The frame of the export at output height `altura` showing source time
// `t` seconds (the recording's last frame at or before it).
Resultado<QuadroLido> quadro_no_instante(std::shared_ptr<plataforma::gpu::ConjuntoGpu> gpu,
                                         const std::string& pasta, const Projeto& projeto,
                                         std::uint32_t altura, double t);

}  // namespace nodi
