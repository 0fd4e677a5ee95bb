// The inputs' hot paths: WAV appends of 10 ms stereo packets, the mouse
// hook from a raw event read to the channel (XQueryPointer included; needs
// the test display), the cursor recorder's drain, and the webcam preview.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "captura/cursor.h"
#include "captura/relogio.h"
#include "captura/wav.h"
#include "captura/webcam.h"
#include "plataforma/ganchos.h"

namespace {

namespace fs = std::filesystem;

fs::path arquivo_temporario(const std::string& nome) {
  return fs::temp_directory_path() / (nome + std::to_string(::getpid()));
}

// Appends 10 ms packets (480 stereo frames) as the capture thread does;
// x_tempo_real is seconds of audio written per second of wall time.
void BM_AnexarWav(benchmark::State& s) {
  const auto caminho = arquivo_temporario("nodi-bench-wav-");
  auto wav = nodi::criar_escritor_wav(caminho, 2, 48'000);
  if (!wav) return s.SkipWithError(wav.error().texto().c_str());
  std::vector<float> pacote(480 * 2);
  for (std::size_t i = 0; i < pacote.size(); ++i) pacote[i] = float(i % 200) / 200.0f - 0.5f;
  for (auto _ : s) {
    auto r = wav->escrever_amostras(pacote);
    benchmark::DoNotOptimize(r);
  }
  const double segundos_audio = double(wav->quadros()) / 48'000;
  s.counters["x_tempo_real"] = benchmark::Counter(segundos_audio, benchmark::Counter::kIsRate);
  (void)nodi::finalizar_escritor_wav(std::move(*wav));
  fs::remove(caminho);
}
BENCHMARK(BM_AnexarWav)->Unit(benchmark::kMicrosecond)->UseRealTime();

// From the hook thread's read of a raw event (its stamp) to the channel
// send: the position round trip, the mapping and the non-blocking send.
void BM_GanchoAteCanal(benchmark::State& s) {
  if (!std::getenv("DISPLAY")) return s.SkipWithError("needs scripts/ambiente-teste");
  auto fila = nodi::novo_canal<nodi::EventoMouse>(nodi::CAPACIDADE_CANAL_CURSOR);
  std::mutex m;
  std::vector<double> atrasos_us;
  auto laco = nodi::plataforma::LacoGancho::instalar_mouse([&](const nodi::plataforma::EventoMouseBruto& e) {
    if (auto ev = nodi::mapear_evento_mouse(e)) fila->enviar(*ev);
    const double us = double(nodi::agora_100ns() - e.instante_100ns) / 10.0;
    std::lock_guard l(m);
    atrasos_us.push_back(us);
  });
  if (!laco) return s.SkipWithError(laco.error().texto().c_str());
  auto sair = laco->sair();
  std::thread t([&] { laco->executar(); });
  std::string comandos = "xdotool";
  for (int i = 0; i < 100; ++i) comandos += i % 2 ? " mousemove_relative -- -1 0" : " mousemove_relative 1 0";
  for (auto _ : s) {
    if (std::system(comandos.c_str()) != 0) s.SkipWithError("xdotool");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  sair();
  t.join();
  std::sort(atrasos_us.begin(), atrasos_us.end());
  if (atrasos_us.empty()) return s.SkipWithError("no raw events arrived");
  s.counters["eventos"] = double(atrasos_us.size());
  s.counters["mediana_us"] = atrasos_us[atrasos_us.size() / 2];
  s.counters["p99_us"] = atrasos_us[atrasos_us.size() * 99 / 100];
}
BENCHMARK(BM_GanchoAteCanal)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// The recorder's drain of a full channel: clock mapping and buffered writes.
void BM_GravadorCursor(benchmark::State& s) {
  const auto pasta = arquivo_temporario("nodi-bench-cursor-");
  fs::create_directories(pasta);
  auto relogio = nodi::novo_relogio();
  nodi::iniciar_relogio(*relogio);
  std::size_t eventos = 0;
  for (auto _ : s) {
    s.PauseTiming();
    auto fila = nodi::novo_canal<nodi::EventoMouse>(nodi::CAPACIDADE_CANAL_CURSOR);
    const auto t0 = nodi::agora_100ns();
    for (std::size_t i = 0; i < nodi::CAPACIDADE_CANAL_CURSOR; ++i)
      fila->enviar({t0 + std::int64_t(i), nodi::CURSOR_MOVIMENTO, std::int32_t(i), 0, 0});
    fila->fechar();
    s.ResumeTiming();
    auto r = nodi::gravar_cursor({pasta, relogio, 0, 0, std::nullopt}, fila);
    if (!r) return s.SkipWithError(r.error().texto().c_str());
    eventos += r->movimentos;
  }
  s.counters["eventos_por_s"] = benchmark::Counter(double(eventos), benchmark::Counter::kIsRate);
  fs::remove_all(pasta);
}
BENCHMARK(BM_GravadorCursor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PreviaWebcam(benchmark::State& s) {
  const std::uint32_t w = 1280, h = 720;
  std::vector<std::uint8_t> quadro(std::size_t(w) * h * 4, 77);
  std::vector<std::uint8_t> previa(nodi::BYTES_PREVIA);
  for (auto _ : s) {
    nodi::construir_previa(quadro.data(), w, h, w, h,
                           std::span<std::uint8_t, nodi::BYTES_PREVIA>(previa.data(), nodi::BYTES_PREVIA));
    benchmark::DoNotOptimize(previa.data());
  }
}
BENCHMARK(BM_PreviaWebcam)->Unit(benchmark::kMicrosecond);

void BM_Girar180Webcam(benchmark::State& s) {
  std::vector<std::uint8_t> quadro(std::size_t(1280) * 720 * 4, 33);
  for (auto _ : s) {
    nodi::girar_180(quadro);
    benchmark::DoNotOptimize(quadro.data());
  }
}
BENCHMARK(BM_Girar180Webcam)->Unit(benchmark::kMicrosecond);

}  // namespace
