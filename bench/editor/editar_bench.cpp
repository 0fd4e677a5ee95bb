// One `editar` of a large edit, as the page sends it after a change: the
// payload parsed, the edit decoded, applied to the open project and saved.
// 2,000 annotations with 400-byte SVG texts, about 1.3 MB of pretty JSON.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "editor/abrir.h"
#include "editor/edicao.h"

namespace {

using namespace nodi;

// Builds the same edit on every call: 2,000 annotations, 500 zooms and 250 cuts. Annotations start
// every 0.5 s and last 2 s, so they overlap.
Edicao edicao_grande() {
  Edicao e;
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100 100\">";
  while (svg.size() < 380) svg += "<path d=\"M10 10 L90 90\" stroke=\"#ff0000\"/>";
  svg += "</svg>";
  for (int i = 0; i < 2000; ++i) {
    Anotacao a;
    a.tipo = "seta";
    a.inicio = i * 0.5;
    a.fim = i * 0.5 + 2;
    a.svg = svg;
    a.caixa = {0.1f * (i % 10), 0.25f, 0.5f, 0.125f};
    e.anotacoes.push_back(a);
    // Every fourth annotation brings a zoom, so zooms start 2 s apart and last 2 s: 0 to 2, 2 to 4
    // and so on, end to end.
    if (i % 4 == 0) e.zooms.push_back({i * 0.5, i * 0.5 + 2.0});
    if (i % 8 == 0) e.cortes.emplace_back(i * 0.25, i * 0.25 + 0.1);
  }
  return e;
}

// Stands in for the media scope that abrir_projeto takes: it accepts any folder and does nothing.
struct EscopoNulo : plataforma::EscopoMidia {
  Resultado<void> permitir_pasta(std::string_view) override { return {}; }
};

// A project saved to its own temporary folder and then opened into estado. The folder lives as
// long as the object, so saves made by a benchmark must happen before it goes out of scope.
struct Aberto {
  std::string pasta;
  std::shared_ptr<EstadoEditor> estado = std::make_shared<EstadoEditor>();
  Aberto() {
    // mkdtemp writes the final name over the X characters, so it needs a mutable string.
    std::string modelo = (std::filesystem::temp_directory_path() / "nodi-bench-XXXXXX").string();
    pasta = ::mkdtemp(modelo.data());
    Projeto p;
    p.versao = 1;
    p.gravacoes.emplace_back();
    p.edicao = edicao_grande();
    (void)salvar_projeto(p, pasta);
    EscopoNulo escopo;
    (void)abrir_projeto(*estado, pasta, escopo, nullptr);
  }
  ~Aberto() { std::filesystem::remove_all(pasta); }
};

// The payload of the call, with a moved zoom (no audio change).
std::string carga(int passo) {
  Edicao e = edicao_grande();
  // The first zoom ends at 2 for an even passo and at 3 for an odd one.
  e.zooms[0].fim += passo % 2;
  return "{\"edicao\":" + json::compacto(e) + ",\"salvar\":true}";
}

void BM_editar_decodificar_e_salvar(benchmark::State& st) {
  Aberto a;
  // Serialized before the loop. Alternating the two makes each applied edit differ from the one
  // before it.
  const std::string cargas[2] = {carga(0), carga(1)};
  int i = 0;
  for (auto _ : st) {
    auto v = json::analisar_valor(cargas[i++ % 2]);
    auto e = edicao_do_valor(*v->campo("edicao"));
    auto r = aplicar_edicao(a.estado, std::move(*e), true);
    if (!r) st.SkipWithError(r.error().texto().c_str());
  }
  // The payloads differ in one number only, so the size of the first serves for both.
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * cargas[0].size()));
}
BENCHMARK(BM_editar_decodificar_e_salvar)->Unit(benchmark::kMillisecond);

// The same steps with saving turned off; the gap to the benchmark above is the cost of the save.
void BM_editar_sem_salvar(benchmark::State& st) {
  Aberto a;
  const std::string cargas[2] = {carga(0), carga(1)};
  int i = 0;
  for (auto _ : st) {
    auto v = json::analisar_valor(cargas[i++ % 2]);
    auto e = edicao_do_valor(*v->campo("edicao"));
    benchmark::DoNotOptimize(aplicar_edicao(a.estado, std::move(*e), false));
  }
}
BENCHMARK(BM_editar_sem_salvar)->Unit(benchmark::kMillisecond);

void BM_salvar_projeto(benchmark::State& st) {
  Aberto a;
  // Copied out of the open state once, so the loop times salvar_projeto alone, writing to the same
  // folder again and again.
  const Projeto p = (*a.estado->aberto.ler())->projeto;
  for (auto _ : st) benchmark::DoNotOptimize(salvar_projeto(p, a.pasta));
}
BENCHMARK(BM_salvar_projeto)->Unit(benchmark::kMillisecond);

}  // namespace
