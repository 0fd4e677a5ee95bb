// The export's frames without the encoder: decode a 1080p60 source, convert
// to BGRA and draw each frame through the compositor into the render
// target. NODI_BENCH_VIDEO names the source (comparar_exportacao.sh makes it).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "captura/video.h"
#include "exportacao/compositor.h"
#include "exportacao/leitor.h"

namespace {

using namespace nodi;

void BM_QuadroExportacao1080p(benchmark::State& estado) {
  const char* video = std::getenv("NODI_BENCH_VIDEO");
  if (!video) return estado.SkipWithError("NODI_BENCH_VIDEO not set");
  auto gpu = criar_conjunto_gpu();
  if (!gpu) return estado.SkipWithError(gpu.error().texto().c_str());
  auto leitor = abrir_leitor_gravacao(gpu->get(), video, false);
  if (!leitor) return estado.SkipWithError(leitor.error().texto().c_str());
  auto c = criar_compositor(*gpu, 1920, 1080, Visual{}, leitor->largura, leitor->altura);
  if (!c) return estado.SkipWithError(c.error().texto().c_str());
  const std::vector<ItemSobreposto> itens;
  for (auto _ : estado) {
    auto a = ler_amostra(*leitor);
    if (!a) return estado.SkipWithError(a.error().texto().c_str());
    if (!*a) {
      estado.PauseTiming();
      (void)buscar_leitor(*leitor, 0);
      estado.ResumeTiming();
      continue;
    }
    auto img = (*a)->quadro.bgra();
    if (!img) return estado.SkipWithError(img.error().texto().c_str());
    auto alvo = compor_quadro(*c, img->dados, img->passo, img->largura, img->altura, itens);
    if (!alvo) return estado.SkipWithError(alvo.error().texto().c_str());
    benchmark::DoNotOptimize(*alvo);
  }
  estado.SetItemsProcessed(estado.iterations());
}
BENCHMARK(BM_QuadroExportacao1080p)->Unit(benchmark::kMillisecond)->MinTime(5.0);

}  // namespace
