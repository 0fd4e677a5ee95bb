// The cursor log as the editor reads it, its images and its clicks.
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/idioma.h"
#include "captura/cursor.h"
#include "editor/cursor/log.h"
#include "editor/pasta_temporaria.h"

namespace nodi {
namespace {

// An event holds time, x, y, data and type, in that order. Type 5 sets the origin for the presses
// after it: (130, 70) minus (100, 50) gives (30, 20), then the second origin (0, 0) leaves (10,
// 10) as it is. The release, type 2, and the unknown type 9 give no click.
TEST(Cliques, OrigemDeCapturaEBotoes) {
  const std::vector<EventoCursor> ev{{0, 100, 50, 0, 5}, {1, 130, 70, 1, 1}, {1.1, 130, 70, 1, 2},
                                     {2, 0, 0, 0, 5},    {3, 10, 10, 0, 1},  {4, 5, 5, 0, 9}};
  const std::vector<CliqueCursor> esperado{{1, 30, 20, 1}, {3, 10, 10, 0}};
  EXPECT_EQ(cliques_do_cursor(ev), esperado);
}

// Replaces the whole file; the temporary stream closes it before the function returns, so it can
// be read at once.
void escrever(const std::filesystem::path& p, const std::vector<std::uint8_t>& b) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Builds a log in memory: the magic, the encoded records and then sobra filler bytes, which stand
// for a record cut off while being written.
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
  // Records are written as type, time, x, y, data. The 20 extra bytes are less than a whole
  // record, so three events come out. The smallest 32-bit integer is spelt as a subtraction
  // because 2147483648 does not fit an int.
  escrever(p, arquivo({{5, 0, 0, 0, 0}, {1, -10'000'000, -2147483647 - 1, 7, 2}, {9, 5, 1, 1, -1}}, 20));
  auto ev = ler_cursor_bin(p.string());
  ASSERT_TRUE(ev) << ev.error().texto();
  ASSERT_EQ(ev->size(), 3u);
  // -10000000 units of 100 ns make -1 s: times before zero are kept, and the extreme x survives
  // the conversion to double exactly.
  EXPECT_EQ((*ev)[1], (EventoCursor{-1.0, -2147483648.0, 7.0, 2, 1}));
  // The reader passes unknown types on; leaving them out is up to the code that uses the events.
  EXPECT_EQ((*ev)[2].tipo, 9);
  escrever(p, arquivo({}));
  ASSERT_TRUE(ler_cursor_bin(p.string()));
  EXPECT_TRUE(ler_cursor_bin(p.string())->empty());
}

// The magic with no records is a valid log, unlike the empty file in the next test, which is an
// error.
TEST(LerCursorBin, SoOMagicoEhUmaListaVazia) {
  PastaTemporaria d;
  const auto p = d.caminho / "cursor.bin";
  escrever(p, arquivo({}));
  auto ev = ler_cursor_bin(p.string());
  ASSERT_TRUE(ev) << ev.error().texto();
  EXPECT_TRUE(ev->empty());
}

TEST(LerCursorBin, CurtoOuMagicoErradoNaLinguaDaInterface) {
  PastaTemporaria d;
  const auto p = d.caminho / "cursor.bin";
  // An empty file, one a byte short, one with the last byte wrong and one with the first byte
  // wrong.
  const std::vector<std::vector<std::uint8_t>> arquivos{{},
                                                        {'N', 'O', 'D', 'I', 'C', 'U', 'R'},
                                                        {'N', 'O', 'D', 'I', 'C', 'U', 'R', '2'},
                                                        {'M', 'O', 'D', 'I', 'C', 'U', 'R', '1'}};
  // An unknown language number, 7 here, falls back to the Portuguese text.
  const std::pair<int, const char*> textos[] = {{0, "cursor.bin inválido"},
                                                {1, "invalid cursor.bin"},
                                                {2, "cursor.bin no válido"},
                                                {7, "cursor.bin inválido"}};
  for (const auto& [idioma, texto] : textos) {
    IDIOMA_UI.store(std::uint8_t(idioma));
    for (const auto& b : arquivos) {
      escrever(p, b);
      auto r = ler_cursor_bin(p.string());
      ASSERT_FALSE(r) << b.size();
      EXPECT_EQ(r.error().texto(), texto) << idioma << " " << b.size();
    }
  }
  // Puts the global language back before going on, so the tests after this one start from the
  // default.
  IDIOMA_UI.store(0);
  auto r = ler_cursor_bin((d.caminho / "nada.bin").string());
  ASSERT_FALSE(r);
  // A file that cannot be opened keeps the system's own error instead of being called invalid.
  EXPECT_NE(r.error().texto().find("(os error 2)"), std::string::npos) << r.error().texto();
}

TEST(TemposCliquesEsquerdos, SoPressoesDoBotaoEsquerdo) {
  PastaTemporaria d;
  const auto p = d.caminho / "cursor.bin";
  // Of the five records only two count: 25000000 gives 2.5 s and -5000000 gives -0.5 s. The
  // origin, the release and the press of button 1 are passed over, as are the 13 loose bytes.
  // Results keep the order of the file and are not sorted by time.
  escrever(p, arquivo({{5, 0, 100, 100, 0},
                       {1, 25'000'000, 1, 1, 0},
                       {2, 26'000'000, 1, 1, 0},
                       {1, 30'000'000, 1, 1, 1},
                       {1, -5'000'000, 1, 1, 0}},
                      13));
  EXPECT_EQ(tempos_cliques_esquerdos(p.string()), (std::vector<double>{2.5, -0.5}));
  // A short or missing log gives an empty list here, where ler_cursor_bin would return an error.
  escrever(p, {'N', 'O', 'D', 'I'});
  EXPECT_TRUE(tempos_cliques_esquerdos(p.string()).empty());
  EXPECT_TRUE(tempos_cliques_esquerdos((d.caminho / "nada.bin").string()).empty());
}

// One row of the table. nome becomes part of the test's name, so it must be unique and use only
// letters, digits and underscores.
struct CasoFormas {
  const char* nome;
  const char* texto;  // nullptr: no file
  std::size_t formas;
};

class LerFormas : public ::testing::TestWithParam<CasoFormas> {};

constexpr const char* UMA =
    R"({"arquivo":"cursores/0.png","hotspot_x":4,"hotspot_y":5,"largura":32,"altura":33})";

// The list is accepted whole or not at all: one bad entry among good ones empties it, with no
// error to tell why.
TEST_P(LerFormas, TudoOuNada) {
  const auto& c = GetParam();
  PastaTemporaria d;
  const auto p = d.caminho / "cursores.json";
  // A null text leaves the file uncreated, which is not the same case as an empty file.
  if (c.texto) std::ofstream(p) << c.texto;
  const auto formas = ler_formas_cursor(p.string());
  EXPECT_EQ(formas.size(), c.formas);
}

// Numbers must be written as unsigned integers of up to 32 bits: 4294967295 passes, while
// 4294967296, -1, 12.0 and 1e3 are refused. Unknown keys and any key order are accepted, but a
// repeated or missing key is not, nor is an entry written as a list.
INSTANTIATE_TEST_SUITE_P(
    Tabela, LerFormas,
    ::testing::Values(
        CasoFormas{"vazia", "[]", 0}, CasoFormas{"sem_arquivo", nullptr, 0},
        CasoFormas{"uma", R"([
  {
    "arquivo": "cursores/0.png",
    "hotspot_x": 4,
    "hotspot_y": 5,
    "largura": 32,
    "altura": 33
  }
]
)",
                   1},
        CasoFormas{"chaves_em_outra_ordem_e_extra",
                   R"([{"altura":1,"x":[1,{}],"largura":2,"hotspot_y":0,"hotspot_x":0,"arquivo":"a.png"}])",
                   1},
        CasoFormas{"limite_de_32_bits",
                   R"([{"arquivo":"a","hotspot_x":0,"hotspot_y":0,"largura":4294967295,"altura":1}])", 1},
        CasoFormas{"falta_altura", R"([{"arquivo":"a","hotspot_x":0,"hotspot_y":0,"largura":2}])", 0},
        CasoFormas{"negativo", R"([{"arquivo":"a","hotspot_x":0,"hotspot_y":0,"largura":-1,"altura":1}])", 0},
        CasoFormas{"decimal", R"([{"arquivo":"a","hotspot_x":0,"hotspot_y":0,"largura":12.0,"altura":1}])",
                   0},
        CasoFormas{"expoente", R"([{"arquivo":"a","hotspot_x":0,"hotspot_y":0,"largura":1e3,"altura":1}])",
                   0},
        CasoFormas{"acima_de_32_bits",
                   R"([{"arquivo":"a","hotspot_x":0,"hotspot_y":0,"largura":4294967296,"altura":1}])", 0},
        CasoFormas{"chave_repetida",
                   R"([{"arquivo":"a","hotspot_x":0,"hotspot_x":1,"hotspot_y":0,"largura":2,"altura":1}])",
                   0},
        CasoFormas{"arquivo_nao_texto",
                   R"([{"arquivo":3,"hotspot_x":0,"hotspot_y":0,"largura":2,"altura":1}])", 0},
        CasoFormas{"uma_boa_e_uma_ruim",
                   R"([{"arquivo":"a","hotspot_x":0,"hotspot_y":0,"largura":2,"altura":1},{"arquivo":"b"}])",
                   0},
        CasoFormas{"registro_como_lista", R"([["a",0,0,2,1]])", 0}, CasoFormas{"objeto", "{}", 0},
        CasoFormas{"texto_depois", "[] x", 0}, CasoFormas{"espaco_depois", "[] \n\t", 0},
        CasoFormas{"nao_json", "\x89PNG", 0}),
    [](const auto& i) { return std::string(i.param.nome); });

TEST(LerFormas, CaminhoJuntoAPastaDoArquivo) {
  PastaTemporaria d;
  std::filesystem::create_directories(d.caminho / "midia");
  const auto p = d.caminho / "midia" / "cursores.json";
  // Joins a relative name and an absolute one in the same list, so both path rules run in a single
  // read.
  std::ofstream(p) << "[" << UMA
                   << R"(,{"arquivo":"/abs/1.png","hotspot_x":0,"hotspot_y":0,"largura":1,"altura":1}])";
  const auto formas = ler_formas_cursor(p.string());
  ASSERT_EQ(formas.size(), 2u);
  // The relative name is resolved against the folder that holds cursores.json, here "midia", and
  // not against the project folder above it.
  EXPECT_EQ(formas[0], (FormaCursor{(d.caminho / "midia").string() + "/cursores/0.png", 4, 5, 32, 33}));
  EXPECT_EQ(formas[1].arquivo, "/abs/1.png");  // an absolute name stands by itself
}

}  // namespace
}  // namespace nodi
