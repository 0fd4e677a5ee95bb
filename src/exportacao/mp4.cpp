/*
 * Feeds drawn frames to the video encoder and tops up the audio after each one. A software encoder
 * gets NV12 planes in memory, other encoders get the render target itself, and both paths stamp
 * frames with carimbo_quadro.
 */
#include "exportacao/mp4.h"

#include "exportacao/opcoes.h"

namespace nodi {

// Computed from n each time instead of adding a rounded step, so truncation does not build up: at
// 30 fps, frames 1 and 2 get 333,333 and 666,666.
std::int64_t carimbo_quadro(std::uint64_t n, std::uint32_t fps) {
  return saturar_i64(double(n) * (10'000'000.0 / double(fps)));
}

Resultado<std::uint64_t> exportar_mp4(LacoMp4& l) {
  const Compositor& c = l.quadros.compositor;
  const std::uint32_t fps = l.quadros.fps;
  if (tipo_codificador(l.codificador) == TipoCodificador::Software)
    // The read-back and the conversion on a stage of their own, so this
    // thread only encodes.
    return percorrer_quadros_nv12(
        l.quadros, [&](std::uint64_t n, double t, const QuadroNv12& q) -> Resultado<void> {
          if (auto r = escrever_quadro_nv12(l.codificador, q.y.data(), q.passo_y, q.uv.data(), q.passo_uv,
                                            carimbo_quadro(n, fps));
              !r)
            return std::unexpected(r.error());
          // Reached only once the frame was accepted; a video error returns before any audio is
          // written.
          return escrever_audio(l.audio, l.codificador, t + 0.5);
        });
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
