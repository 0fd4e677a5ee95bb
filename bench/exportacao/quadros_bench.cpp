// The export's frames without the encoder: decode a 1080p60 source, convert
// to BGRA and draw each frame through the compositor into the render
// target. NODI_BENCH_VIDEO names the source (comparar_exportacao.sh makes it).
#include "fonte_bench.h"

namespace {

void BM_QuadroExportacao1080p(benchmark::State& estado) {
  nodi::bench::Fonte f;
  if (!f.abrir(estado, 1920, 1080)) return;
  for (auto _ : estado) {
    auto alvo = f.desenhar(estado);
    if (estado.error_occurred()) return;
    benchmark::DoNotOptimize(alvo);
  }
  estado.SetItemsProcessed(estado.iterations());
}
BENCHMARK(BM_QuadroExportacao1080p)->Unit(benchmark::kMillisecond)->MinTime(5.0);

}  // namespace
