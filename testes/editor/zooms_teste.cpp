// The cursor log as the editor reads it, its clicks, and the automatic zooms.
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "captura/cursor.h"
#include "editor/cursor.h"
#include "editor/zooms.h"
#include "base/idioma.h"
#include "pasta_temporaria.h"

namespace nodi {
namespace {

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
  // Position and button are the same for each click, so only the times shape the segments.
  for (double t : c.cliques) cliques.push_back({t, 10, 10, 0});
  const auto z = zooms_de_cliques(cliques, c.duracao);
  // Stops the test on a mismatch, because the loop indexes both lists by the same `i`.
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
    ::testing::Values(CasoZoom{"nenhum", {}, 60, {}},
                      CasoZoom{"um_clique", {10}, 60, {{9.4, 11.6, 1}}},
                      CasoZoom{"perto_do_inicio", {0.2}, 60, {{0, 2, 1}}},
                      CasoZoom{"perto_do_fim", {59.9}, 60, {{58.65, 60, 1}}},
                      CasoZoom{"curto_demais", {0.1}, 0.3, {}},
                      CasoZoom{"um_grupo", {10, 12, 14.4}, 60, {{9.4, 16.0, 3}}},
                      CasoZoom{"grupos_emendados", {10, 12.5}, 60, {{9.4, 14.1, 2}}},
                      CasoZoom{"dois_segmentos", {10, 12.7}, 60, {{9.4, 11.6, 1}, {12.1, 14.3, 1}}}),
    [](const auto& i) { return std::string(i.param.nome); });

// The last number of an event is its type. Type 5 sets the origin taken off later positions:
// (130,70) less (100,50) gives (30,20), and after the second origin (10,10) stays as it is. Types
// 2 and 9 yield no click.
TEST(Cliques, OrigemDeCapturaEBotoes) {
  const std::vector<EventoCursor> ev{
      {0, 100, 50, 0, 5}, {1, 130, 70, 1, 1}, {1.1, 130, 70, 1, 2}, {2, 0, 0, 0, 5}, {3, 10, 10, 0, 1}, {4, 5, 5, 0, 9}};
  const std::vector<CliqueCursor> esperado{{1, 30, 20, 1}, {3, 10, 10, 0}};
  EXPECT_EQ(cliques_do_cursor(ev), esperado);
}

void escrever(const std::filesystem::path& p, const std::vector<std::uint8_t>& b) {
  // The temporary stream closes at the end of the statement, so the bytes are in the file before a
  // test reads it.
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// `sobra` adds filler after the last record, to imitate a log cut off in the middle of one.
std::vector<std::uint8_t> arquivo(const std::vector<RegistroCursor>& rs, std::size_t sobra = 0) {
  std::vector<std::uint8_t> b(std::begin(MAGICO_CURSOR), std::end(MAGICO_CURSOR));
  for (const auto& r : rs) {
    auto c = codificar_registro_cursor(r);
    b.insert(b.end(), c.begin(), c.end());
  }
  b.resize(b.size() + sobra, 0xAB);
  return b;
}

TEST(LerCursorBin, RegistrosInteirosSobraIgnorada) {
  PastaTemporaria d;
  const auto p = d.caminho / "cursor.bin";
  // `-2147483647 - 1` spells the lowest 32-bit integer, as 2147483648 doesn't fit an int.
  escrever(p, arquivo({{5, 0, 0, 0, 0}, {1, -10'000'000, -2147483647 - 1, 7, 2}, {9, 5, 1, 1, -1}}, 20));
  auto ev = ler_cursor_bin(p.string());
  ASSERT_TRUE(ev) << ev.error().texto();
  ASSERT_EQ(ev->size(), 3u);
  // Time is read from ten-millionths into seconds, so -10,000,000 becomes -1.0, and the type moves
  // from first place to last.
  EXPECT_EQ((*ev)[1], (EventoCursor{-1.0, -2147483648.0, 7.0, 2, 1}));
  EXPECT_EQ((*ev)[2].tipo, 9);
  // The magic alone is a valid log with no events.
  escrever(p, arquivo({}));
  ASSERT_TRUE(ler_cursor_bin(p.string()));
  EXPECT_TRUE(ler_cursor_bin(p.string())->empty());
}

TEST(LerCursorBin, CurtoOuMagicoErrado) {
  PastaTemporaria d;
  const auto p = d.caminho / "cursor.bin";
  // The expected message is the English one. The language is global, so it goes back to 0 at the
  // end for the tests that follow.
  IDIOMA_UI.store(1);
  for (auto b : {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{'N', 'O', 'D', 'I', 'C', 'U', 'R'},
                 std::vector<std::uint8_t>{'N', 'O', 'D', 'I', 'C', 'U', 'R', '2'}}) {
    escrever(p, b);
    auto r = ler_cursor_bin(p.string());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().texto(), "invalid cursor.bin");
  }
  auto r = ler_cursor_bin((d.caminho / "nada.bin").string());
  ASSERT_FALSE(r);
  // A file that can't be opened keeps the system's error instead of being called invalid.
  EXPECT_NE(r.error().texto().find("(os error 2)"), std::string::npos) << r.error().texto();
  IDIOMA_UI.store(0);
}

}  // namespace
}  // namespace nodi
