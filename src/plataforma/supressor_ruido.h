#pragma once
// A noise suppressor for 48 kHz mono speech in frames of 480 samples, on the
// 16-bit scale (±32768 full scale). Its output lags its input by exactly one
// frame.
#include <memory>
#include <span>

#include "base/erro.h"

namespace nodi::plataforma {

inline constexpr int QUADRO_SUPRESSOR = 480;

class SupressorRuido {
public:
  static Resultado<std::unique_ptr<SupressorRuido>> criar();
  virtual ~SupressorRuido() = default;
  // 480 samples in, 480 out; `entrada` and `saida` may be the same.
  virtual void processar(std::span<const float> entrada, std::span<float> saida) = 0;
};

}  // namespace nodi::plataforma
