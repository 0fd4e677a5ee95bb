// The cursor and camera tracks of a one-hour recording, as the editor and
// the export compute them: a synthetic log of 125 moves a second (450,000
// moves), a click every 7 s and an image change every 30 s.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "editor/cursor/log.h"
#include "editor/cursor/respostas.h"
#include "editor/cursor/trilha_camera.h"
#include "editor/cursor/trilha_cursor.h"
#include "editor/cursor/zooms.h"

namespace {

using namespace nodi;

constexpr double DURACAO = 3600.0;

std::vector<RegistroCursor> log_de_uma_hora() {
  // Three records at time zero give the origin, a first position and a first image before the
  // movement starts.
  std::vector<RegistroCursor> r{
      {CURSOR_ORIGEM, 0, 0, 0, 0}, {CURSOR_MOVIMENTO, 0, 960, 540, 0}, {CURSOR_FORMA, 0, 0, 0, 0}};
  // Turns seconds into 100 ns units: the 0.008 s step becomes 80,000. Rounding keeps an inexact
  // product from being cut to the unit below.
  const auto t100ns = [](double t) { return std::int64_t(std::llround(t * 10'000'000.0)); };
  for (std::int64_t i = 1; i <= std::int64_t(DURACAO * 125); ++i) {
    const double t = double(i) / 125.0;
    // Two sines of different speed give a slow sweep with a quicker wobble. x stays within 960 ±
    // 740 and y within 540 ± 400, so the pointer never leaves a 1920x1080 screen.
    const auto x = std::int32_t(960 + 700 * std::sin(t * 0.7) + 40 * std::sin(t * 5.3));
    const auto y = std::int32_t(540 + 400 * std::cos(t * 0.45));
    r.push_back({CURSOR_MOVIMENTO, t100ns(t), x, y, 0});
    if (i % 875 == 0) {  // every 7 s
      r.push_back({CURSOR_PRESSAO, t100ns(t), x, y, 0});
      // The release comes 4 ms after the press, half a step, so it falls before the next move at 8
      // ms.
      r.push_back({CURSOR_SOLTURA, t100ns(t + 0.004), x, y, 0});
    }
    // 3750 moves at 125 a second are 30 s. The image number runs 1, 2, 0 and round again, so each
    // record really changes the image.
    if (i % 3750 == 0) r.push_back({CURSOR_FORMA, t100ns(t), 0, 0, std::int32_t((i / 3750) % 3)});
  }
  return r;
}

// The log written once to a temporary cursor.bin.
const std::string& arquivo_log() {
  // The lambda runs on the first call only; later calls return the same path without writing
  // again.
  static const std::string caminho = [] {
    const auto p =
        std::filesystem::temp_directory_path() / ("nodi-bench-cursor-" + std::to_string(::getpid()) + ".bin");
    std::ofstream f(p, std::ios::binary);
    f.write(MAGICO_CURSOR, sizeof MAGICO_CURSOR);
    for (const auto& r : log_de_uma_hora()) {
      const auto b = codificar_registro_cursor(r);
      f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    }
    // atexit takes a plain function, so the lambda can't capture p and builds the path again; the
    // two expressions must stay the same. The error_code overload keeps a failed removal from
    // throwing during exit.
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove(std::filesystem::temp_directory_path() /
                                  ("nodi-bench-cursor-" + std::to_string(::getpid()) + ".bin"),
                              ec);
    });
    // The stream is closed as the lambda returns, so the records are flushed before a caller can
    // open the path.
    return p.string();
  }();
  return caminho;
}

// Parsed once and shared by the benchmarks that time only the computation.
const std::vector<EventoCursor>& eventos() {
  static const auto e = ler_cursor_bin(arquivo_log()).value();
  return e;
}

void BM_LerCursorBin(benchmark::State& s) {
  eventos();  // the file is written before the timing starts
  for (auto _ : s) benchmark::DoNotOptimize(ler_cursor_bin(arquivo_log()));
  s.counters["eventos"] = double(eventos().size());
}
BENCHMARK(BM_LerCursorBin)->Unit(benchmark::kMillisecond);

void BM_TrilhaCursor(benchmark::State& s) {
  // Fetched before the loop, so that neither writing nor parsing the log is timed.
  const auto& e = eventos();
  for (auto _ : s) benchmark::DoNotOptimize(calcular_trilha_cursor(e, DURACAO, cursor_padrao()));
  s.counters["pontos"] = double(pontos_da_trilha(DURACAO));
}
BENCHMARK(BM_TrilhaCursor)->Unit(benchmark::kMillisecond);

void BM_TrilhaCursorPadrao(benchmark::State& s) {
  const auto& e = eventos();
  for (auto _ : s) benchmark::DoNotOptimize(trilha_cursor_padrao(e, DURACAO));
}
BENCHMARK(BM_TrilhaCursorPadrao)->Unit(benchmark::kMillisecond);

// The automatic zooms of the log's clicks, all following the cursor.
void BM_TrilhaCamera(benchmark::State& s) {
  // The cursor track and the zooms are inputs here; only the camera calculation is timed.
  const auto cursor = trilha_cursor_padrao(eventos(), DURACAO);
  const auto zooms = zooms_de_cliques(cliques_do_cursor(eventos()), DURACAO);
  for (auto _ : s) benchmark::DoNotOptimize(calcular_trilha_camera(zooms, cursor, 1920, 1080, DURACAO));
  s.counters["zooms"] = double(zooms.size());
}
BENCHMARK(BM_TrilhaCamera)->Unit(benchmark::kMillisecond);

// What the commands do per call: read the log, compute, write the bytes.
void BM_ComandoTrilhaCursor(benchmark::State& s) {
  for (auto _ : s)
    benchmark::DoNotOptimize(bytes_trilha_cursor(
        calcular_trilha_cursor(ler_cursor_bin(arquivo_log()).value(), DURACAO, cursor_padrao())));
}
BENCHMARK(BM_ComandoTrilhaCursor)->Unit(benchmark::kMillisecond);

void BM_ComandoTrilhaCamera(benchmark::State& s) {
  // The zooms are prepared outside the loop, while reading the log and computing the cursor track
  // are repeated in each iteration.
  const auto zooms = zooms_de_cliques(cliques_do_cursor(eventos()), DURACAO);
  for (auto _ : s)
    benchmark::DoNotOptimize(bytes_trilha_camera(calcular_trilha_camera(
        zooms, trilha_cursor_padrao(ler_cursor_bin(arquivo_log()).value(), DURACAO), 1920, 1080, DURACAO)));
}
BENCHMARK(BM_ComandoTrilhaCamera)->Unit(benchmark::kMillisecond);

}  // namespace
