// The compositor alone: one 1080p output frame from a 1440p or 1080p
// picture in memory (upload, mips when the frame shrinks, pass P, the blur
// pass, pass Q with six overlay items, waiting for the device), with and
// without one blur area over a quarter of the video, at zoom 1 and 1.8 (a
// zoomed frame magnifies the source: no mips but the blur's). Run it under
// LP_NUM_THREADS=8 and LP_NUM_THREADS=2 to see the software rasterizer's
// scaling.
#include <benchmark/benchmark.h>

#include "captura/video.h"
#include "exportacao/compositor/compositor.h"

namespace {

using namespace nodi;

std::vector<std::uint8_t> quadro(std::uint32_t w, std::uint32_t h, std::uint8_t base) {
  std::vector<std::uint8_t> p(std::size_t(w) * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* q = p.data() + (std::size_t(y) * w + x) * 4;
      q[0] = std::uint8_t(x + base), q[1] = std::uint8_t(y), q[2] = std::uint8_t(x ^ y), q[3] = 255;
    }
  return p;
}

void BM_Compositor1080p(benchmark::State& estado) {
  const bool com_blur = estado.range(0) != 0;
  const std::uint32_t ah = std::uint32_t(estado.range(1)), aw = ah * 16 / 9;
  const float zoom = float(estado.range(2)) / 10.0f;
  auto gpu = criar_conjunto_gpu();
  if (!gpu) return estado.SkipWithError(gpu.error().texto().c_str());
  Visual v;
  v.padding = 64;
  v.raio = 24;
  v.sombra = 0.8f;
  v.borda = true;
  auto c = criar_compositor(*gpu, 1920, 1080, v, aw, ah);
  if (!c) return estado.SkipWithError(c.error().texto().c_str());
  // A cursor image and an annotation picture, as a scene would leave them.
  const auto textura = [&](std::uint32_t w, std::uint32_t h, bool mips) {
    plataforma::gpu::DescricaoTextura d{w, h, 87};
    d.mips = mips;
    auto t = (*gpu)->criar_textura(d);
    const auto px = quadro(w, h, 40);
    (void)(*gpu)->enviar(**t, px.data(), w * 4);
    if (mips) (void)(*gpu)->gerar_mips(**t);
    return TexturaSobreposta{*t, w, h};
  };
  c->texturas_cursor.push_back(textura(32, 32, false));
  c->texturas_anotacoes.push_back(textura(600, 160, true));
  const auto webcam = quadro(640, 480, 90);
  if (auto r = textura_webcam(*c, 640, 480, webcam.data(), 640 * 4); !r)
    return estado.SkipWithError(r.error().texto().c_str());
  const std::vector<ItemSobreposto> itens{
      ImagemAnotacao{300, 200, 600, 160, 0.9f, 0},
      Destaque{700, 400, 500, 300, 14, 0.8f},
      Anel{900, 600, 40, 5, 1, 1, 1, 0.7f},
      ImagemCursor{905, 605, 48, 48, 1, 0},
      Sombra{1560, 760, 280, 280, 140, 17, 1},
      ItemWebcam{true, 1560, 740, 280, 140, {0.125f, 0, 0.875f, 1}, 8, 1},
  };
  c->camera = {0.5f, 0.5f, zoom};
  c->nblur = com_blur ? 1 : 0;
  c->blur[0] = {0.25f, 0.25f, 0.75f, 0.75f, 1};
  const auto origem = quadro(aw, ah, 0);
  for (auto _ : estado) {
    auto alvo = compor_quadro(*c, origem.data(), std::int32_t(aw * 4), aw, ah, itens);
    if (!alvo) return estado.SkipWithError(alvo.error().texto().c_str());
    benchmark::DoNotOptimize(*alvo);
  }
  estado.SetItemsProcessed(estado.iterations());
}
// Sources of 1440p (the frame shrinks: mips every frame) and 1080p; zoom
// in tenths.
BENCHMARK(BM_Compositor1080p)
    ->ArgNames({"blur", "origem", "zoom"})
    ->ArgsProduct({{0, 1}, {1440, 1080}, {10, 18}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()  // the device works on its own threads
    ->MinTime(3.0);

}  // namespace
