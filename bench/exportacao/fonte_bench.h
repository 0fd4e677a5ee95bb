#pragma once
// What the export benchmarks share: the source video named by
// NODI_BENCH_VIDEO, read in a loop, each sample drawn through a compositor.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>

#include "captura/video.h"
#include "exportacao/compositor/compositor.h"
#include "exportacao/leitor.h"

namespace nodi::bench {

struct Fonte {
  std::shared_ptr<plataforma::gpu::ConjuntoGpu> gpu;
  LeitorVideo leitor;
  std::optional<Compositor> compositor;

  // Opens the video and a compositor of the given size; false after
  // skipping the benchmark with the reason.
  bool abrir(benchmark::State& estado, std::uint32_t largura, std::uint32_t altura) {
    const char* video = std::getenv("NODI_BENCH_VIDEO");
    if (!video) return estado.SkipWithError("NODI_BENCH_VIDEO not set"), false;
    auto g = criar_conjunto_gpu();
    if (!g) return estado.SkipWithError(g.error().texto().c_str()), false;
    gpu = *g;
    auto l = abrir_leitor_gravacao(gpu.get(), video, false);
    if (!l) return estado.SkipWithError(l.error().texto().c_str()), false;
    leitor = std::move(*l);
    auto c = criar_compositor(gpu, largura, altura, Visual{}, leitor.largura, leitor.altura);
    if (!c) return estado.SkipWithError(c.error().texto().c_str()), false;
    compositor = std::move(*c);
    return true;
  }

  // Reads `passo` samples and draws the first; the video starts again
  // (untimed) at its end. None after an error (the benchmark is skipped)
  // and at the end of the video.
  std::optional<const plataforma::gpu::Textura*> desenhar(benchmark::State& estado, int passo = 1) {
    auto a = ler_amostra(leitor);
    if (!a) return estado.SkipWithError(a.error().texto().c_str()), std::nullopt;
    if (!*a) {
      estado.PauseTiming();
      (void)buscar_leitor(leitor, 0);
      estado.ResumeTiming();
      return std::nullopt;
    }
    for (int k = 1; k < passo; ++k)
      if (auto b = ler_amostra(leitor); !b)
        return estado.SkipWithError(b.error().texto().c_str()), std::nullopt;
    auto img = (*a)->quadro.bgra();
    if (!img) return estado.SkipWithError(img.error().texto().c_str()), std::nullopt;
    auto alvo = compor_quadro(*compositor, img->dados, img->passo, img->largura, img->altura, {});
    if (!alvo) return estado.SkipWithError(alvo.error().texto().c_str()), std::nullopt;
    return *alvo;
  }
};

}  // namespace nodi::bench
