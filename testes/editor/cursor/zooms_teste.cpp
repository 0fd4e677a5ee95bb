// The automatic zooms proposed from a recording's clicks.
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "editor/cursor/zooms.h"

namespace nodi {
namespace {

// Feeds click times to zooms_de_cliques and compares the proposed segments with a table. A row
// gives the clicks, the recording's length and the expected start, end and click count; the test
// places the clicks at one fixed spot, so the rows differ in timing alone.
struct CasoZoom {
  const char* nome;
  std::vector<double> cliques;
  double duracao;
  std::vector<std::tuple<double, double, std::uint32_t>> esperado;  // inicio, fim, cliques
};

class Zooms : public ::testing::TestWithParam<CasoZoom> {};

TEST_P(Zooms, Segmentos) {
  const auto& c = GetParam();
  std::vector<CliqueCursor> cliques;
  for (double t : c.cliques) cliques.push_back({t, 10, 10, 0});
  const auto z = zooms_de_cliques(cliques, c.duracao);
  ASSERT_EQ(z.size(), c.esperado.size());
  for (std::size_t i = 0; i < z.size(); ++i) {
    EXPECT_NEAR(z[i].inicio, std::get<0>(c.esperado[i]), 1e-9) << i;
    EXPECT_NEAR(z[i].fim, std::get<1>(c.esperado[i]), 1e-9) << i;
    EXPECT_EQ(z[i].cliques, std::get<2>(c.esperado[i])) << i;
    EXPECT_TRUE(z[i].automatico);
    EXPECT_EQ(z[i].foco, "cursor");
    EXPECT_FLOAT_EQ(z[i].escala, 2.0f);
    EXPECT_FLOAT_EQ(z[i].suavidade, 0.65f);
    EXPECT_FLOAT_EQ(z[i].transicao, 0.6f);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tabela, Zooms,
    ::testing::Values(CasoZoom{"nenhum", {}, 60, {}}, CasoZoom{"um_clique", {10}, 60, {{9.4, 11.6, 1}}},
                      CasoZoom{"perto_do_inicio", {0.2}, 60, {{0, 2, 1}}},
                      CasoZoom{"perto_do_fim", {59.9}, 60, {{58.65, 60, 1}}},
                      CasoZoom{"curto_demais", {0.1}, 0.3, {}},
                      CasoZoom{"um_grupo", {10, 12, 14.4}, 60, {{9.4, 16.0, 3}}},
                      CasoZoom{"grupos_emendados", {10, 12.5}, 60, {{9.4, 14.1, 2}}},
                      CasoZoom{"dois_segmentos", {10, 12.7}, 60, {{9.4, 11.6, 1}, {12.1, 14.3, 1}}}),
    [](const auto& i) { return std::string(i.param.nome); });

}  // namespace
}  // namespace nodi
