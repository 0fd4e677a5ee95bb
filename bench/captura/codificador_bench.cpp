// The product's H.264 settings on fixed input: the raw NV12 clip in
// NODI_BENCH_CLIP (1920x1080 at 60 frames a second) through the media
// writer into NODI_BENCH_SAIDA. Reports the process's CPU milliseconds per
// frame (reading the clip from the page cache included, as for the peer);
// comparar_codificador.sh runs ffmpeg's libx264 veryfast on the same clip
// and measures SSIM against the source for both.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "plataforma/codec.h"

namespace {

namespace midia = nodi::plataforma::midia;

double cpu_s() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

void BM_CodificadorFixo(benchmark::State& s) {
  const char* clip = std::getenv("NODI_BENCH_CLIP");
  const char* saida = std::getenv("NODI_BENCH_SAIDA");
  if (!clip || !saida) return s.SkipWithError("NODI_BENCH_CLIP and NODI_BENCH_SAIDA");
  constexpr std::uint32_t w = 1920, h = 1080, fps = 60, taxa = w * h * fps / 10;
  std::vector<std::uint8_t> bruto(std::size_t(w) * h * 3 / 2);
  for (auto _ : s) {
    std::FILE* f = std::fopen(clip, "rb");
    if (!f) return s.SkipWithError("cannot open the clip");
    const double cpu0 = cpu_s();
    auto e = midia::EscritorMidia::criar(saida, {w, h, fps, taxa, midia::EntradaVideo::Nv12}, std::nullopt);
    if (!e) return s.SkipWithError(e.error().texto().c_str());
    std::int64_t n = 0;
    while (std::fread(bruto.data(), 1, bruto.size(), f) == bruto.size()) {
      auto q = e->novo_quadro();
      if (!q) return s.SkipWithError(q.error().texto().c_str());
      for (std::uint32_t y = 0; y < h; ++y) std::memcpy(q->plano(0) + y * q->passo(0), &bruto[y * w], w);
      for (std::uint32_t y = 0; y < h / 2; ++y)
        std::memcpy(q->plano(1) + y * q->passo(1), &bruto[std::size_t(w) * h + y * w], w);
      if (auto r = e->escrever_video(*q, n * 10'000'000 / fps, 10'000'000 / fps); !r)
        return s.SkipWithError(r.error().texto().c_str());
      ++n;
    }
    if (auto r = e->finalizar(); !r) return s.SkipWithError(r.error().texto().c_str());
    std::fclose(f);
    s.counters["cpu_ms_por_quadro"] = (cpu_s() - cpu0) * 1000 / double(n);
    s.counters["quadros"] = double(n);
  }
}
BENCHMARK(BM_CodificadorFixo)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
