// The status tick with four subscribers (build one message, queue it four
// times), and listing the newest 20 of 1,000 project folders.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <benchmark/benchmark.h>

#include "../../testes/gravacao/shell_falso.h"
#include "gravacao/projetos.h"
#include "gravacao/sessao_sintetica.h"
#include "gravacao/status.h"

namespace fs = std::filesystem;
using namespace nodi;

// Times one tick against a state made to look like a running recording: a synthetic session in
// phase gravando, synthetic meters and four channels of the fake shell. All of that is built once,
// outside the timed loop.
static void BM_TiqueStatus4Assinantes(benchmark::State& st) {
  teste::ShellFalso shell;
  auto motor = std::make_shared<MotorSintetico>(std::vector<InfoMonitor>{monitor_sintetico()});
  Estado estado(".", "Nodi", Config{}, motor);
  // The state owns the meters after reset; the raw pointer is kept only so the loop can change the
  // levels, and is valid while the state holds them.
  auto* m = new MonitoresSinteticos(0.5f, 0.25f);
  estado.monitores_audio.travar()->reset(m);
  auto s = std::make_unique<SessaoSintetica>(AlvoSintetico{});
  // The clock must start before the move below, which leaves s empty.
  s->relogio()->iniciar();
  *estado.sessao_gravacao.travar() = std::move(s);
  *estado.fase.travar() = Fase::gravando;
  for (std::uint32_t i = 1; i <= 4; ++i) estado.assinantes.travar()->push_back({i, shell.canal(i)});
  for (auto _ : st) {
    m->definir(0.7f, 0.3f);
    benchmark::DoNotOptimize(tique_status(estado));
  }
  benchmark::DoNotOptimize(shell.mensagens(1).size());
}
BENCHMARK(BM_TiqueStatus4Assinantes)->Unit(benchmark::kMicrosecond);

static void BM_ListarRecentes1000(benchmark::State& st) {
  std::string modelo = (fs::temp_directory_path() / "nodi-bench-recentes-XXXXXX").string();
  if (!::mkdtemp(modelo.data())) {
    st.SkipWithError("mkdtemp");
    return;
  }
  const fs::path raiz = modelo;
  for (int i = 0; i < 1000; ++i) {
    const fs::path p = raiz / ("Gravação " + std::to_string(i) + ".nodi");
    fs::create_directories(p / "midia");
    // The temporary stream closes at the end of this statement, so each file is complete before
    // the listing. For i = 7 the folder "Gravação 7.nodi" holds the name "G7"; the creation date
    // is the same in all 1,000.
    std::ofstream(p / "projeto.json")
        << R"({"versao":1,"nome":"G)" << i
        << R"(","criado":"2025-01-02T03:04:05","gravacoes":[{"id":"g1","alvo":{"tipo":"monitor","id":1,"nome":"s"},)"
           R"("duracao":12.5,"tela":{"arquivo":"midia/tela.mp4","largura":1920,"altura":1080,"fps":60,"quadros":750,)"
           R"("caminho":"software"},"sistema":null,"microfone":null,"cursor":null,"webcam":null,"teclas":null}]})";
  }
  for (auto _ : st) benchmark::DoNotOptimize(listar_recentes(raiz.string(), 20));
  fs::remove_all(raiz);
}
BENCHMARK(BM_ListarRecentes1000)->Unit(benchmark::kMillisecond);
