// The bridge through a real page: command round trips (p50 and p99) and
// channel throughput from a pool thread to the page. The page's clock is
// coarsened to 1 ms, so a round trip is timed here: the page calls "ping"
// back to back, and the time between two arrivals is one whole trip (reply
// to the page, promise resolved, next call posted).
// Needs an X display (scripts/ambiente-teste).
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

#include "plataforma/ativos_web.h"
#include "plataforma/pool.h"
#include "plataforma/shell.h"

namespace nodi::plataforma {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

class Bancada {
public:
  Bancada() {
    auto s = Shell::iniciar({.ativos = ativos_web_teste()});
    if (!s) throw std::runtime_error(s.error().texto());
    shell = std::move(*s);
    shell->ao_comando([this](Chamada&& c) { return despachar(std::move(c)); });
    OpcoesJanela o;
    o.rotulo = "main";
    o.url = "nodi://app/teste.html";
    if (!shell->criar_janela(o) || !Shell::rodar_ate([&] { return pronta; }, 30s)) {
      throw std::runtime_error("the test page did not load");
    }
  }

  std::string cenario(json pedido) {
    relatorio.reset();
    if (!shell->emitir_para("main", "teste-cenario", pedido.dump())) throw std::runtime_error("emit");
    if (!Shell::rodar_ate([&] { return relatorio.has_value(); }, 60s)) throw std::runtime_error("no report");
    return *relatorio;
  }

  bool despachar(Chamada&& c) {
    const std::string& n = c.comando;
    if (n == "ping") {
      pings.push_back(std::chrono::steady_clock::now());
      c.responder.json("null");
    } else if (n == "teste_pronto") {
      pronta = true;
      c.responder.json("null");
    } else if (n == "teste_relatorio") {
      relatorio = json::parse(std::get<std::string>(c.carga))["detalhe"];
      c.responder.json("null");
    } else if (n == "contar" || n == "contar_bytes") {
      auto a = json::parse(std::get<std::string>(c.carga));
      Canal canal = shell->canal(c, a["canal"]["__canal"]);
      int total = a["n"];
      std::size_t tamanho = a.value("tamanho", 0);
      pool.tarefa([r = c.responder, canal, total, tamanho] {
        Bytes b(tamanho, 7);
        for (int i = 0; i < total; ++i) {
          if (tamanho) {
            canal.enviar_bytes(b);
          } else {
            canal.enviar_json(json{{"i", i}, {"nivel", 0.5}}.dump());
          }
        }
        r.json("null");
      });
    } else {
      return false;
    }
    return true;
  }

  std::unique_ptr<Shell> shell;
  Pool pool;
  bool pronta = false;
  std::vector<std::chrono::steady_clock::time_point> pings;
  std::optional<std::string> relatorio;
};

Bancada& bancada() {
  static Bancada b;
  return b;
}

double percentil(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

void BM_IdaEVoltaComando(benchmark::State& state) {
  constexpr int N = 1000;
  std::vector<double> todos;  // microseconds
  auto& b = bancada();
  for (auto _ : state) {
    b.pings.clear();
    b.cenario({{"nome", "ida_e_volta"}, {"n", N}});
    double soma = 0;
    for (std::size_t i = 1; i < b.pings.size(); ++i) {
      double us = std::chrono::duration<double, std::micro>(b.pings[i] - b.pings[i - 1]).count();
      todos.push_back(us);
      soma += us;
    }
    state.SetIterationTime(soma / 1e6 / static_cast<double>(b.pings.size() - 1));
  }
  state.counters["p50_us"] = percentil(todos, 0.50);
  state.counters["p99_us"] = percentil(todos, 0.99);
}
BENCHMARK(BM_IdaEVoltaComando)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(5);

// Messages from a pool thread until the page has seen the last one.
void BM_VazaoCanal(benchmark::State& state) {
  const std::size_t tamanho = static_cast<std::size_t>(state.range(0));
  const int n = tamanho ? 200 : 5000;
  double ms_total = 0;
  for (auto _ : state) {
    double ms = std::stod(bancada().cenario({{"nome", "vazao"}, {"n", n}, {"tamanho", tamanho}}));
    state.SetIterationTime(ms / 1000.0);
    ms_total += ms;
  }
  double s = ms_total / 1000.0;
  state.counters["msgs_per_s"] = benchmark::Counter(static_cast<double>(n * state.iterations()) / s);
  if (tamanho) {
    state.counters["MB_per_s"] = benchmark::Counter(static_cast<double>(tamanho) * n *
                                                    static_cast<double>(state.iterations()) / s / 1e6);
  }
}
BENCHMARK(BM_VazaoCanal)->Arg(0)->Arg(102400)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace nodi::plataforma
