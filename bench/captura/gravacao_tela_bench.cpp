// Records the first monitor of $DISPLAY for NODI_BENCH_SEGUNDOS (default 10)
// through the real capture, queue, encoder thread and file, and reports the
// CPU time of the whole process per recorded second and the frames that did
// not reach the file (fps x duration minus the frames written; on a screen
// that changes every frame, that is what was dropped).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "captura/codificador.h"
#include "captura/fontes.h"
#include "captura/video.h"
#include "gravacao/estado.h"

namespace {

using namespace nodi;

double cpu_s() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

void BM_GravacaoTela(benchmark::State& s) {
  const auto fps = std::uint32_t(s.range(0));
  CODIFICADOR_SOFTWARE = std::uint8_t(s.range(1));
  const char* e = std::getenv("NODI_BENCH_SEGUNDOS");
  const double segundos = e ? std::atof(e) : 10.0;
  auto g = ConjuntoGpu::criar();
  auto monitores = listar_monitores();
  if (!g || monitores.empty()) return s.SkipWithError("needs a display and a GPU device set");
  const auto& m = monitores.front();
  const auto arquivo = (std::filesystem::temp_directory_path() / "nodi-bench-tela.mp4").string();
  for (auto _ : s) {
    auto fila = nova_fila_quadros();
    auto relogio = novo_relogio();
    const std::uint32_t taxa = std::clamp<std::uint64_t>(std::uint64_t(m.largura) * m.altura * fps / 10, 6'000'000, 60'000'000);
    auto c = abrir_codificador(*g, {m.largura, m.altura, fps, taxa}, std::nullopt, arquivo);
    if (!c) return s.SkipWithError(c.error().texto().c_str());
    auto slot = std::make_shared<SlotCodificador>(std::move(*c));
    auto erro = std::make_shared<SlotTexto>(), aviso = std::make_shared<SlotTexto>();
    auto th = iniciar_thread_codificador(fila, slot, erro, aviso);
    auto captura = iniciar_captura_tela(m.id, *g, 1'000'000'000 / fps, nova_entrega(*g, relogio, fila));
    if (!captura) return s.SkipWithError(captura.error().texto().c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double cpu0 = cpu_s();
    iniciar_relogio(*relogio);
    std::this_thread::sleep_for(std::chrono::duration<double>(segundos));
    parar_relogio(*relogio);
    parar_captura_tela(*captura);
    fechar_fila(*fila);
    th->join();
    auto n = finalizar_codificador(**slot->travar(), tempo_gravado(*relogio));
    const double cpu = cpu_s() - cpu0;
    if (!n) return s.SkipWithError(n.error().texto().c_str());
    const double gravado = double(tempo_gravado(*relogio)) / 1e7;
    // The repeated last frame is not a captured one.
    const double quadros = double(*n) - 1;
    s.counters["cpu_por_segundo"] = cpu / gravado;
    s.counters["quadros"] = quadros;
    s.counters["perdidos"] = std::max(0.0, double(fps) * gravado - quadros);
    {
      std::lock_guard l(fila->trava);
      s.counters["descartados_fila"] = double(fila->descartados);
    }
  }
  std::filesystem::remove(arquivo);
}
BENCHMARK(BM_GravacaoTela)
    ->ArgsProduct({{60, 30}, {0, 1}})
    ->ArgNames({"fps", "software"})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
