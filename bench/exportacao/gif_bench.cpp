// The GIF side of the export at 960 x 540: each iteration decodes one
// source frame, draws it through the compositor, reads it back and hands it
// to the GIF recorder (changed rectangle, batches of 12 quantised in
// parallel, written to /dev/null). NODI_BENCH_VIDEO names the source
// (comparar_gif.sh makes it). The quantiser alone on one full frame too.
#include "exportacao/gif.h"
#include "fonte_bench.h"

namespace {

using namespace nodi;

constexpr std::uint32_t W = 960, H = 540;

void BM_QuadroGif960(benchmark::State& estado) {
  nodi::bench::Fonte f;
  if (!f.abrir(estado, W, H)) return;
  auto gif = GravadorGif::abrir("/dev/null", W, H, 15);
  if (!gif) return estado.SkipWithError(gif.error().texto().c_str());
  std::vector<std::uint8_t> leitura(std::size_t(W) * H * 4);
  for (auto _ : estado) {
    auto alvo = f.desenhar(estado, 2);  // a 30 fps source at 15: every other frame
    if (estado.error_occurred()) return;
    if (!alvo) continue;
    if (auto r = f.gpu->ler(**alvo, {0, 0, W, H}, leitura.data(), W * 4); !r)
      return estado.SkipWithError(r.error().texto().c_str());
    if (auto r = gif->adicionar(leitura.data()); !r) return estado.SkipWithError(r.error().texto().c_str());
  }
  estado.SetItemsProcessed(estado.iterations());
}
BENCHMARK(BM_QuadroGif960)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();

// One 960 x 540 frame of many colours, quantised on one thread.
void BM_QuantizarQuadro960(benchmark::State& estado) {
  std::vector<std::uint8_t> px(std::size_t(W) * H * 4);
  for (std::uint32_t y = 0; y < H; ++y)
    for (std::uint32_t x = 0; x < W; ++x) {
      std::uint8_t* p = &px[(std::size_t(y) * W + x) * 4];
      p[0] = std::uint8_t(x * 255 / W);
      p[1] = std::uint8_t(y * 255 / H);
      p[2] = std::uint8_t((x ^ y) & 0xFF);
      p[3] = 255;
    }
  for (auto _ : estado) benchmark::DoNotOptimize(quantizar(px.data(), W, H, 10));
}
BENCHMARK(BM_QuantizarQuadro960)->Unit(benchmark::kMillisecond);

}  // namespace
