// The GIF side of the export at 960 x 540: each iteration decodes one
// source frame, draws it through the compositor, reads it back and hands it
// to the GIF recorder (changed rectangle, batches of 12 quantised in
// parallel, written to /dev/null). NODI_BENCH_VIDEO names the source
// (comparar_gif.sh makes it). The quantiser alone on one full frame too.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "captura/video.h"
#include "exportacao/compositor.h"
#include "exportacao/gif.h"
#include "exportacao/leitor.h"

namespace {

using namespace nodi;

constexpr std::uint32_t W = 960, H = 540;

void BM_QuadroGif960(benchmark::State& estado) {
  const char* video = std::getenv("NODI_BENCH_VIDEO");
  if (!video) return estado.SkipWithError("NODI_BENCH_VIDEO not set");
  auto gpu = criar_conjunto_gpu();
  if (!gpu) return estado.SkipWithError(gpu.error().texto().c_str());
  auto leitor = abrir_leitor_gravacao(gpu->get(), video, false);
  if (!leitor) return estado.SkipWithError(leitor.error().texto().c_str());
  auto c = criar_compositor(*gpu, W, H, Visual{}, leitor->largura, leitor->altura);
  if (!c) return estado.SkipWithError(c.error().texto().c_str());
  auto gif = GravadorGif::abrir("/dev/null", W, H, 15);
  if (!gif) return estado.SkipWithError(gif.error().texto().c_str());
  const std::vector<ItemSobreposto> itens;
  std::vector<std::uint8_t> leitura(std::size_t(W) * H * 4);
  for (auto _ : estado) {
    auto a = ler_amostra(*leitor);
    if (!a) return estado.SkipWithError(a.error().texto().c_str());
    if (!*a) {
      estado.PauseTiming();
      (void)buscar_leitor(*leitor, 0);
      estado.ResumeTiming();
      continue;
    }
    // A 30 fps source at 15: every other frame.
    if (auto b = ler_amostra(*leitor); !b) return estado.SkipWithError(b.error().texto().c_str());
    auto img = (*a)->quadro.bgra();
    if (!img) return estado.SkipWithError(img.error().texto().c_str());
    auto alvo = compor_quadro(*c, img->dados, img->passo, img->largura, img->altura, itens);
    if (!alvo) return estado.SkipWithError(alvo.error().texto().c_str());
    if (auto r = c->gpu->ler(**alvo, {0, 0, W, H}, leitura.data(), W * 4); !r)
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
