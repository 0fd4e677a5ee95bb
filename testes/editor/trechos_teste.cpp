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

}  // namespace
}  // namespace nodi
