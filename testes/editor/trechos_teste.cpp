// The kept pieces against the shared table of cases, and the order rule.
#include "editor/trechos.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>

namespace nodi {
namespace {

nlohmann::json tabela() {
  std::ifstream f(NODI_FIXTURES "/trechos.json");
  return nlohmann::json::parse(f);
}

Edicao edicao_do_caso(const nlohmann::json& caso) {
  Edicao e;
  for (const auto& c : caso["cortes"]) e.cortes.emplace_back(c[0].get<double>(), c[1].get<double>());
  for (const auto& v : caso["velocidades"])
    e.velocidades.push_back({v["inicio"].get<double>(), v["fim"].get<double>(), v["fator"].get<double>()});
  return e;
}

TEST(TrechosMantidos, TabelaDeCasos) {
  const auto t = tabela();
  ASSERT_GE(t["casos"].size(), 10u);
  for (const auto& caso : t["casos"]) {
    SCOPED_TRACE(caso["nome"].get<std::string>());
    const auto r = trechos_mantidos(edicao_do_caso(caso), caso["duracao"].get<double>());
    std::vector<Trecho> esperado;
    for (const auto& p : caso["trechos"])
      esperado.push_back({p[0].get<double>(), p[1].get<double>(), p[2].get<double>()});
    EXPECT_EQ(r, esperado);
    EXPECT_NEAR(duracao_saida(r), caso["saida"].get<double>(), 1e-9);
  }
}

TEST(TrechosMantidos, AOrdemDasListasNaoImporta) {
  const auto t = tabela();
  for (const auto& caso : t["casos"]) {
    SCOPED_TRACE(caso["nome"].get<std::string>());
    Edicao e = edicao_do_caso(caso);
    const auto r = trechos_mantidos(e, caso["duracao"].get<double>());
    std::reverse(e.cortes.begin(), e.cortes.end());
    // Speed segments with equal starts keep their list order (the first wins).
    std::stable_sort(e.velocidades.begin(), e.velocidades.end(),
                     [](const Velocidade& a, const Velocidade& b) { return a.inicio > b.inicio; });
    EXPECT_EQ(trechos_mantidos(e, caso["duracao"].get<double>()), r);
  }
}

// Speed segments `n` of `largura` s each from `inicio`, alternating between
// the two factors.
std::vector<Velocidade> alternados(double inicio, std::size_t n, double largura, double a, double b) {
  std::vector<Velocidade> v;
  for (std::size_t i = 0; i < n; ++i)
    v.push_back({inicio + double(i) * largura, inicio + double(i + 1) * largura, i % 2 ? b : a});
  return v;
}

// 10,000 speed pieces over 7.4 s made the export seek per piece and the
// sound write a stretched copy per piece: pieces that hold no frame at
// 240 fps are joined, keeping the output length.
TEST(TrechosMantidos, PedacosSemQuadroSeJuntamMantendoASaida) {
  const struct {
    const char* caso;
    double duracao;
    std::vector<Velocidade> velocidades;
    std::vector<ParTempo> cortes;
    std::size_t trechos;
  } casos[] = {
      {"10,000 pieces of 0.74 ms", 7.4, alternados(0, 10000, 0.00074, 0.25, 4), {}, 1},
      {"a run between whole pieces", 10, alternados(2, 1000, 0.001, 2, 3), {}, 3},
      {"a short piece alone stays", 10, {{4, 4.001, 2}}, {}, 3},
      {"pieces of a frame and more stay", 1, alternados(0, 200, 0.005, 1, 1.1), {}, 200},
      {"a cut splits a run", 2, alternados(0, 2000, 0.001, 0.5, 2), {{1, 1.0005}}, 2},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    Edicao e;
    e.velocidades = c.velocidades;
    e.cortes = c.cortes;
    // The output length the pieces had one by one.
    double esperada = 0;
    {
      std::vector<ParTempo> mantidos;
      double ini = 0;
      for (const auto& [a, b] : c.cortes) {
        mantidos.emplace_back(ini, a);
        ini = b;
      }
      mantidos.emplace_back(ini, c.duracao);
      for (const auto& [a, b] : mantidos) {
        double l = a;
        for (const auto& v : c.velocidades) {
          const double i = std::max(v.inicio, l), f = std::min(v.fim, b);
          if (f <= i) continue;
          esperada += (i - l) + (f - i) / v.fator;
          l = f;
        }
        esperada += b - l;
      }
    }
    const auto r = trechos_mantidos(e, c.duracao);
    EXPECT_EQ(r.size(), c.trechos);
    EXPECT_NEAR(duracao_saida(r), esperada, 1e-6);
    double fim = 0;
    for (const auto& t : r) {
      EXPECT_GE(t.inicio, fim);
      EXPECT_GT(t.fim, t.inicio);
      EXPECT_GE(t.velocidade, VELOCIDADE_MINIMA);
      EXPECT_LE(t.velocidade, VELOCIDADE_MAXIMA);
      fim = t.fim;
    }
    EXPECT_DOUBLE_EQ(fim, c.duracao);
  }
}

}  // namespace
}  // namespace nodi
