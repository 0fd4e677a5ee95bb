// The editor's audio on a 60 s recording (stereo system audio, mono voice
// with noise): rendering the whole mix in the preview's 1 MiB slices, noise
// suppression and stretching at 2x. `x_tempo_real` is seconds of audio per
// second of work. The input files stay in $NODI_BENCH_AUDIO (default
// /tmp/nodi-audio-bench) for bench/editor/comparar_audio.sh.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "captura/wav.h"
#include "editor/estica.h"
#include "editor/mixagem.h"
#include "editor/processamento.h"

namespace nodi {
namespace {

namespace fs = std::filesystem;
constexpr double SEGUNDOS = 60;

const std::string& pasta() {
  static const std::string p = [] {
    const char* e = std::getenv("NODI_BENCH_AUDIO");
    std::string d = e && *e ? e : "/tmp/nodi-audio-bench";
    fs::create_directories(fs::path(d) / "midia");
    const auto n = static_cast<std::size_t>(SEGUNDOS * 48000);
    std::mt19937 g(1);
    std::normal_distribution<float> ruido(0, 0.02f);
    std::vector<float> voz(n), sistema(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
      const bool fala = (i / 14400) % 2 == 0;
      voz[i] = (fala ? 0.3f * std::sin(2 * float(M_PI) * 220 * float(i) / 48000) : 0.0f) + ruido(g);
      sistema[2 * i] = sistema[2 * i + 1] = 0.2f * std::sin(2 * float(M_PI) * 330 * float(i) / 48000);
    }
    auto escrever = [&](const char* nome, std::uint16_t c, const std::vector<float>& a) {
      auto w = criar_escritor_wav((fs::path(d) / nome).string(), c, 48000);
      (void)w->escrever_amostras(a);
      (void)finalizar_escritor_wav(std::move(*w));
    };
    escrever("midia/microfone.wav", 1, voz);
    escrever("midia/sistema.wav", 2, sistema);
    escrever("midia/musica.wav", 2, sistema);
    return d;
  }();
  return p;
}

Gravacao gravacao() {
  Gravacao g;
  g.duracao = SEGUNDOS;
  g.sistema = MidiaAudio{"midia/sistema.wav", "", 2, 48000};
  g.microfone = MidiaAudio{"midia/microfone.wav", "", 1, 48000};
  return g;
}

void renderizar_tudo(benchmark::State& s, const PlanoMixagem& plano) {
  const std::uint64_t total = tamanho_mixagem(plano);
  for (auto _ : s)
    for (std::uint64_t a = 0; a < total; a += 1 << 20) {
      auto r = renderizar_mixagem(plano, a, a + (1 << 20) - 1);
      benchmark::DoNotOptimize(r);
    }
  s.counters["x_tempo_real"] =
      benchmark::Counter(SEGUNDOS * double(s.iterations()), benchmark::Counter::kIsRate);
}

// A plain recording: both tracks, no cuts, no music.
void BM_RenderizarMixagemSimples(benchmark::State& s) {
  renderizar_tudo(s, montar_mixagem(pasta(), gravacao(), Edicao{}));
}
BENCHMARK(BM_RenderizarMixagemSimples)->Unit(benchmark::kMillisecond);

// Both tracks, a cut, looping music ducked under the voice, fades.
void BM_RenderizarMixagemComMusica(benchmark::State& s) {
  Edicao e;
  e.cortes = {{20, 25}};
  e.musica = Musica{"midia/musica.wav", "m", SEGUNDOS, 0.3f, true, true};
  e.fade_entrada = 1;
  e.fade_saida = 1;
  renderizar_tudo(s, montar_mixagem(pasta(), gravacao(), e));
}
BENCHMARK(BM_RenderizarMixagemComMusica)->Unit(benchmark::kMillisecond);

void BM_RemoverRuido(benchmark::State& s) {
  const std::string fonte = pasta() + "/midia/microfone.wav",
                    destino = pasta() + "/cache/microfone-sem-ruido.wav";
  for (auto _ : s) {
    fs::remove(destino);
    auto r = remover_ruido(fonte, destino);
    if (!r) s.SkipWithError(r.error().texto().c_str());
  }
  s.counters["x_tempo_real"] =
      benchmark::Counter(SEGUNDOS * double(s.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RemoverRuido)->Unit(benchmark::kMillisecond);

// Seconds of input stretched per second, as the plan does it: from the file
// to the cache file.
void BM_EsticarTrecho(benchmark::State& s) {
  const double v = double(s.range(0)) / 100;
  const std::string trilha = pasta() + "/midia/microfone.wav";
  for (auto _ : s) {
    fs::remove(fs::path(pasta()) / "cache" / *nome_esticado(trilha, 0, SEGUNDOS, v));
    auto r = esticar_trecho(trilha, pasta(), 0, SEGUNDOS, v);
    if (!r) s.SkipWithError("stretch failed");
  }
  s.counters["x_tempo_real"] =
      benchmark::Counter(SEGUNDOS * double(s.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EsticarTrecho)->Arg(200)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace nodi
