// Decoding and writing a project-sized document: 2,000 annotations carrying
// 400-byte SVG texts, about 1 MB of pretty JSON.
#include <benchmark/benchmark.h>

#include <string>

#include "json/json.h"
#include "registros_teste.h"

namespace {

// The content depends only on i, so every benchmark works on the same data: 2,000 annotations, 500
// zooms (every fourth i) and 250 cuts (every eighth).
teste::Projeto projeto_grande() {
  teste::Projeto p;
  p.versao = 1;
  p.nome = "Gravação 2026-12-15 10h00m00s";
  p.criado = "2026-12-15T10:00:00";
  p.gravacoes.push_back({"g1", teste::AlvoMonitor{1, "Monitor"}, std::nullopt});
  // The opening tag is 62 bytes and each path 42, so the loop stops after eight paths at 398, and
  // the closing tag makes 404. The 36 quotes inside must be escaped in JSON, so the text is no
  // plain copy.
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100 100\">";
  while (svg.size() < 380) svg += "<path d=\"M10 10 L90 90\" stroke=\"#ff0000\"/>";
  svg += "</svg>";
  for (int i = 0; i < 2000; ++i) {
    teste::Anotacao a;
    a.peso = static_cast<std::uint16_t>(400 + i % 500);
    a.caixa = {0.1f * (i % 10), 0.25f, 0.5f, 0.125f};
    a.texto = svg;
    p.edicao.anotacoes.push_back(a);
    // Zooms lie end to end: i = 4 covers 2.0 to 4.0 and i = 8 covers 4.0 to 6.0.
    if (i % 4 == 0) p.edicao.zooms.push_back({i * 0.5, i * 0.5 + 2.0, 1.8f, "cursor"});
    if (i % 8 == 0) p.edicao.cortes.emplace_back(i * 0.25, i * 0.25 + 0.1);
  }
  return p;
}

// Built on the first call and then kept, so repeated runs of the benchmark share one text and the
// reference stays valid.
const std::string& texto_grande() {
  static const std::string s = nodi::json::bonito(projeto_grande());
  return s;
}

void BM_decodificar_texto(benchmark::State& st) {
  const std::string& s = texto_grande();
  for (auto _ : st) {
    // The result dies inside the loop, so freeing the decoded project is timed too.
    auto p = nodi::json::de_texto<teste::Projeto>(s);
    benchmark::DoNotOptimize(p);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * s.size()));
  st.counters["bytes"] = static_cast<double>(s.size());
}

void BM_escrever_bonito(benchmark::State& st) {
  const teste::Projeto p = projeto_grande();
  for (auto _ : st) {
    auto s = nodi::json::bonito(p);
    benchmark::DoNotOptimize(s);
  }
}

void BM_escrever_compacto(benchmark::State& st) {
  const teste::Projeto p = projeto_grande();
  for (auto _ : st) {
    auto s = nodi::json::compacto(p);
    benchmark::DoNotOptimize(s);
  }
}

// Takes the two-step path, text to generic value and value to struct, on the compact edicao alone,
// so its time is not directly comparable with BM_decodificar_texto.
void BM_analisar_e_decodificar_valor(benchmark::State& st) {
  const std::string s = nodi::json::compacto(projeto_grande().edicao);
  for (auto _ : st) {
    auto v = nodi::json::analisar_valor(s);
    auto e = nodi::json::de_valor<teste::Edicao>(*v);
    benchmark::DoNotOptimize(e);
  }
}

BENCHMARK(BM_decodificar_texto)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_escrever_bonito)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_escrever_compacto)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_analisar_e_decodificar_valor)->Unit(benchmark::kMillisecond);

}  // namespace
