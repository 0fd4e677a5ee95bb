// BGRA → NV12 at 1080p: the GLES pass (with its read-back), the writer's
// own CPU conversion, and libswscale as the yardstick.
#include <benchmark/benchmark.h>

#include <vector>

#include "captura/video.h"
#include "plataforma/codec.h"
#include "plataforma/nv12.h"

namespace {

using nodi::ConjuntoGpu;

// The device set, texture, upload and output buffers are made before the loop, so only converter
// is timed. It writes to ordinary vectors, which is why the read-back is part of the figure.
void BM_ConversaoGles(benchmark::State& s) {
  auto g = ConjuntoGpu::criar();
  if (!g) return s.SkipWithError(g.error().texto().c_str());
  const std::uint32_t w = 1920, h = 1080;
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4, 90);
  auto t = (*g)->criar_textura({w, h});
  (*g)->enviar(**t, px.data(), w * 4);
  auto p = (*g)->criar_processador_video({w, h, w, h, 60});
  // NV12 holds one Y byte per pixel and one interleaved UV pair per 2x2 block: 2,073,600 and
  // 1,036,800 bytes here. A UV row is therefore as long as a Y row, and both strides are w.
  std::vector<std::uint8_t> y(std::size_t(w) * h), uv(std::size_t(w) * h / 2);
  for (auto _ : s) {
    auto r = (*p)->converter(**t, {0, 0, int(w), int(h)}, {0, 0, int(w), int(h)}, {y.data(), w, uv.data(), w});
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ConversaoGles)->Unit(benchmark::kMillisecond)->UseRealTime();

// The software path's whole per-frame cost before x264: read-back, then the
// CPU conversion.
void BM_LeituraMaisConversao(benchmark::State& s) {
  auto g = ConjuntoGpu::criar();
  if (!g) return s.SkipWithError(g.error().texto().c_str());
  const std::uint32_t w = 1920, h = 1080;
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4, 90), lido(px.size());
  auto t = (*g)->criar_textura({w, h});
  (*g)->enviar(**t, px.data(), w * 4);
  std::vector<std::uint8_t> y(std::size_t(w) * h), uv(std::size_t(w) * h / 2);
  // Both steps stay inside the timed loop, and lido carries the pixels from one to the other.
  for (auto _ : s) {
    (*g)->ler(**t, {0, 0, int(w), int(h)}, lido.data(), w * 4);
    nodi::plataforma::midia::bgra_para_nv12(lido.data(), w * 4, w, h, y.data(), w, uv.data(), w);
  }
}
BENCHMARK(BM_LeituraMaisConversao)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Swscale(benchmark::State& s) {
  const std::uint32_t w = 1920, h = 1080;
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4, 90);
  // Built once outside the loop, so its setup is not in the per-frame time.
  nodi::plataforma::midia::ConversorCpu c(w, h);
  std::vector<std::uint8_t> y(std::size_t(w) * h), uv(std::size_t(w) * h / 2);
  for (auto _ : s) c.converter(px.data(), w * 4, y.data(), w, uv.data(), w);
}
BENCHMARK(BM_Swscale)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ConversaoCpu(benchmark::State& s) {
  const std::uint32_t w = 1920, h = 1080;
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4), y(std::size_t(w) * h), uv(std::size_t(w) * h / 2);
  // A row is 7680 bytes and 7680 * 7 is a multiple of 256, so i * 7 alone would make every row
  // identical. The i / 8191 term shifts the pattern as it goes down the frame.
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = std::uint8_t(i * 7 + i / 8191);
  for (auto _ : s) nodi::plataforma::midia::bgra_para_nv12(px.data(), w * 4, w, h, y.data(), w, uv.data(), w);
}
BENCHMARK(BM_ConversaoCpu)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
