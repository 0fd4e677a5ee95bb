#include "exportacao/mp4.h"

#include "exportacao/opcoes.h"

namespace nodi {

std::int64_t carimbo_quadro(std::uint64_t n, std::uint32_t fps) {
  return saturar_i64(double(n) * (10'000'000.0 / double(fps)));
}

Resultado<std::uint64_t> exportar_mp4(LacoMp4& l) {
  const Compositor& c = l.quadros.compositor;
  const std::uint32_t fps = l.quadros.fps;
  return percorrer_quadros(
      l.quadros, [&](std::uint64_t n, double t, const plataforma::gpu::Textura& alvo) -> Resultado<void> {
        if (auto r = escrever_quadro(l.codificador, alvo, c.largura, c.altura, std::nullopt,
                                     carimbo_quadro(n, fps));
            !r)
          return std::unexpected(r.error());
        return escrever_audio(l.audio, l.codificador, t + 0.5);
      });
}

}  // namespace nodi
