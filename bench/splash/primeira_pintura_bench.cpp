// Time from starting the splash thread to its window shown with the first
// frame painted (the handle is published only after both). Needs DISPLAY:
//   scripts/ambiente-teste build/release/bench/splash/bench_splash
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <thread>

#include "splash/imagem.h"
#include "splash/splash.h"

namespace {

void BM_PrimeiraPintura(benchmark::State& estado) {
  if (!std::getenv("DISPLAY")) {
    estado.SkipWithError("sem DISPLAY");
    return;
  }
  for (auto _ : estado) {
    nodi::JANELA_SPLASH.store(0);
    nodi::SPLASH_FECHANDO.store(0);
    auto t = nodi::iniciar_splash();
    if (!t) {
      estado.SkipWithError("thread");
      return;
    }
    while (!nodi::JANELA_SPLASH.load()) std::this_thread::yield();
    estado.PauseTiming();
    nodi::fechar_splash();
    t->join();
    estado.ResumeTiming();
  }
}
BENCHMARK(BM_PrimeiraPintura)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodificarImagem(benchmark::State& estado) {
  const auto r = nodi::recursos_splash();
  for (auto _ : estado) benchmark::DoNotOptimize(nodi::decodificar_imagem(r.imagem_png));
}
BENCHMARK(BM_DecodificarImagem)->Unit(benchmark::kMillisecond);

}  // namespace
