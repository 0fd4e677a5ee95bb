// The decoder's messages and positions, from text and through a parsed value.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "json/json.h"
#include "app/estado_janela.h"
#include "registros_teste.h"

namespace {

using namespace nodi::json;

// Both routes end in the same signature, JSON text in and compact re-encoding or error out, so
// records of unrelated types can share one map and one test body.
struct Decodificador {
  std::function<ResJson<std::string>(std::string_view)> texto;
  std::function<ResJson<std::string>(std::string_view)> valor;
};

template <class T>
Decodificador para() {
  // The error is passed on untouched, so the line and column found by the text reader are still
  // there for the test to compare.
  return {[](std::string_view s) -> ResJson<std::string> {
            auto r = de_texto<T>(s);
            if (!r) return std::unexpected(r.error());
            return compacto(*r);
          },
          [](std::string_view s) -> ResJson<std::string> {
            // A fault in the syntax returns here, before the record's rules are tried. That is why
            // a text with both a wrong type and a later syntax fault reports the first through
            // `texto` and the second through `valor`.
            auto v = analisar_valor(s);
            if (!v) return std::unexpected(v.error());
            auto r = de_valor<T>(*v);
            if (!r) return std::unexpected(r.error());
            return compacto(*r);
          }};
}

// Keys are the names used in Caso::registro. The map is built on the first call and shared by
// every case; a row naming a record that is not listed here makes `at` throw inside its test.
const std::map<std::string, Decodificador>& decodificadores() {
  static const std::map<std::string, Decodificador> m{
      {"valor", para<Valor>()},       {"Projeto", para<teste::Projeto>()},
      {"Edicao", para<teste::Edicao>()}, {"EstadoJanela", para<nodi::EstadoJanela>()},
      {"f32", para<float>()}};
  return m;
}

// `entrada` marks the expected place of the fault with '@' (the column is
// the count of bytes of that line before the mark); no mark: it decodes.
// `valor`: the message through a parsed value; null means the same message
// without a place, "OK" that it decodes there.
struct Caso {
  const char* registro;
  std::string entrada;
  // Null means the text must decode. With `valor` null as well, the route through a parsed value
  // must succeed too.
  const char* mensagem;
  // Two rows show why both columns exist. A repeated `id` fails from text but is "OK" here,
  // because the parsed value keeps one entry per key. The 2000-level nesting decodes from text,
  // yet expects "recursion limit exceeded" here.
  const char* valor = nullptr;
};

std::string sem_marca(const std::string& s, std::size_t& linha, std::size_t& coluna, bool& marcado) {
  std::string r;
  linha = 1;
  coluna = 0;
  marcado = false;
  // The loop goes byte by byte, so a character of two UTF-8 bytes moves the column by two,
  // matching how the table counts.
  for (char c : s) {
    if (c == '@') {
      marcado = true;
      continue;
    }
    r += c;
    // Counting freezes at the first mark, while the rest of the text is still copied because the
    // decoder needs the whole input.
    if (!marcado) {
      if (c == '\n') {
        ++linha;
        coluna = 0;
      } else {
        ++coluna;
      }
    }
  }
  return r;
}

// Opens a project up to the value of `alvo`, so a row supplies only the tagged record and then one
// of the two endings below. These strings must stay above `casos`, whose initialisers concatenate
// them: within a file, dynamic initialisation follows the order of definition.
const std::string P = R"({"versao":1,"nome":"a","criado":"b","gravacoes":[{"id":"g","alvo":)";
// Continues the recording with a null `webcam`, so the reader has more to read after the tagged
// record.
const std::string VIRGULA = R"(,"webcam":null}]})";
// Closes the recording with no `webcam` at all; rows that use it and expect success show that the
// key may be left out.
const std::string FIM = "}]}";

// aninhado(2) gives "[[]]". The table uses it on the accepted side of the parsed value's limit,
// 127 levels, while a marked row shows the 128th opening bracket being refused.
std::string aninhado(int n) { return std::string(n, '[') + std::string(n, ']'); }

// In a plain record a scalar of the wrong type is placed after its last byte, a container of the
// wrong type before its bracket, and a repeated key after its closing quote. So "[5@]" points past
// the 5, but "cortes":@{} points at the brace. Numbers are classed before the range check:
// 4294967296, one past the u32 maximum, is still an integer and gets "invalid value", while
// 18446744073709551616, one past the u64 maximum, is already floating point and gets "invalid
// type", as does -0.
const Caso casos[] = {
    // syntax
    {"valor", "@", "EOF while parsing a value"},
    {"Projeto", "@", "EOF while parsing a value"},
    {"Projeto", "\xef@\xbb\xbf{}", "expected value"},
    {"valor", "[1,2@", "EOF while parsing a list"},
    {"valor", R"({"a":1@)", "EOF while parsing an object"},
    {"valor", R"("abc@)", "EOF while parsing a string"},
    {"valor", R"({"a" 1@})", "expected `:`"},
    {"valor", "[1 2@]", "expected `,` or `]`"},
    {"valor", R"({"a":1 "@b":2})", "expected `,` or `}`"},
    {"valor", "trux@", "expected ident"},
    {"valor", "tru@", "EOF while parsing a value"},
    {"valor", "x@", "expected value"},
    {"valor", "{1@:2}", "key must be a string"},
    {"valor", R"("\x@")", "invalid escape"},
    {"valor", R"("\u12x@")", "invalid escape"},
    {"valor", R"("\u12"@)", "EOF while parsing a string"},
    {"valor", R"("\uD800"@)", "unexpected end of hex escape"},
    {"valor", R"("\uD800\u0041@")", "lone leading surrogate in hex escape"},
    {"valor", R"("\uDC00@")", "lone leading surrogate in hex escape"},
    {"valor", "\"a\xff\"@", "invalid unicode code point"},
    {"valor", "\"a\xed\xa0\x80\"@", "invalid unicode code point"},
    {"valor", "\"a\x01@\"", "control character (\\u0000-\\u001F) found while parsing a string"},
    {"valor", "-@", "EOF while parsing a value"},
    {"valor", "01@", "invalid number"},
    {"valor", "1.@", "EOF while parsing a value"},
    {"valor", "1.x@", "invalid number"},
    {"valor", "1e400@", "number out of range"},
    {"valor", "1e-400", nullptr},
    {"valor", "[1,]@", "trailing comma"},
    {"valor", R"({"a":1,}@)", "trailing comma"},
    {"valor", "{} {@}", "trailing characters"},
    {"valor", "{}\n x@", "trailing characters"},
    {"valor", std::string(128, '[') + "@" + std::string(128, ']'), "recursion limit exceeded"},
    {"valor", aninhado(127), nullptr},
    {"valor", R"("\uD83D\uDE00é/")", nullptr},
    // record rules
    {"Projeto", "{}@", "missing field `versao`"},
    {"Projeto", R"({"criado":"x"}@)", "missing field `versao`"},
    {"Projeto", R"({"nome":"a","nome"@:"b"})", "duplicate field `nome`", "missing field `versao`"},
    {"Projeto", R"({"versao":1.0@})", "invalid type: floating point `1.0`, expected u32"},
    {"Projeto", R"({"versao":1e3@})", "invalid type: floating point `1000.0`, expected u32"},
    {"Projeto", R"({"versao":-1@})", "invalid value: integer `-1`, expected u32"},
    {"Projeto", R"({"versao":-0@})", "invalid type: floating point `-0.0`, expected u32"},
    {"Projeto", R"({"versao":4294967296@})", "invalid value: integer `4294967296`, expected u32"},
    {"Projeto", R"({"versao":18446744073709551616@})",
     "invalid type: floating point `1.8446744073709552e+19`, expected u32"},
    {"Projeto", R"({"versao":"1"@})", "invalid type: string \"1\", expected u32"},
    {"Projeto", R"({"versao":true@})", "invalid type: boolean `true`, expected u32"},
    {"Projeto", R"({"versao":null@})", "invalid type: null, expected u32"},
    {"Projeto", R"({"versao":@[1]})", "invalid type: sequence, expected u32"},
    {"Projeto", R"([1,"a"]@)", "invalid length 2, expected struct Projeto with 5 elements"},
    {"Projeto", R"([1,"a","b",[]])", nullptr},
    {"Projeto", R"([1,"a","b",[],{},6@])", "trailing characters",
     "invalid length 6, expected fewer elements in array"},
    {"Projeto", R"({"versao":1,"nome":"a","criado":"b","gravacoes":[]} x@)", "trailing characters"},
    {"Projeto", R"({"versao":1,"nome":"a","criado":"b","gravacoes":[],}@)", "trailing comma"},
    {"Projeto", R"({"versao":1,"nome":"a","criado":"b","gravacoes":[],"edicao":null@})",
     "invalid type: null, expected struct Edicao"},
    {"Projeto", R"({"versao":1.0@, "nome":"a" x)", "invalid type: floating point `1.0`, expected u32",
     "expected `,` or `}`"},
    // tagged records, placed by the record around them
    {"Projeto", P + R"({"nome":"M","id":1,"tipo":"tela"@})" + VIRGULA,
     "unknown variant `tela`, expected one of `monitor`, `janela`, `regiao`"},
    {"Projeto", P + R"({"tipo":1@,"id":1})" + VIRGULA, "invalid type: integer `1`, expected variant identifier"},
    {"Projeto", P + R"({"id":1,"nome":"M"}@)" + VIRGULA, "missing field `tipo`"},
    {"Projeto", P + R"({"tipo":"monitor","id":1}@)" + VIRGULA, "missing field `nome`"},
    {"Projeto", P + R"({"tipo":"monitor","id":1}}@]})", "missing field `nome`"},
    {"Projeto", P + R"({"tipo":"monitor","id":1,"nome":"M","id":2}@)" + VIRGULA, "duplicate field `id`", "OK"},
    {"Projeto", P + R"({"tipo":"monitor","tipo"@:"janela"})" + VIRGULA, "duplicate field `tipo`",
     "missing field `id`"},
    {"Projeto", P + R"({"tipo":"monitor","id":1.5,"nome":"M"}@)" + VIRGULA,
     "invalid type: floating point `1.5`, expected isize"},
    {"Projeto", P + R"(["monitor",1]@)" + VIRGULA,
     "invalid length 1, expected struct variant Alvo::Monitor with 2 elements"},
    {"Projeto", P + R"(["monitor",1,"M",3]@)" + VIRGULA, "invalid length 3, expected 2 elements in sequence"},
    {"Projeto", P + R"([]@)" + VIRGULA, "missing field `tipo`"},
    {"Projeto", P + R"("monitor"@)" + VIRGULA, "invalid type: string \"monitor\", expected internally tagged enum Alvo"},
    {"Projeto", P + R"({"id":7,"tipo":"monitor","nome":"M"})" + FIM, nullptr},
    {"Projeto", P + R"({"tipo":"regiao","monitor":1,"x":-5,"y":0,"largura":10,"altura":20})" + FIM, nullptr},
    // edit-shaped records
    {"Edicao", R"({"visual":{"borda":1@}})", "invalid type: integer `1`, expected a boolean"},
    {"Edicao", R"({"visual":{"fundo":{"tipo":"cor"}@,"padding":1}})", "missing field `cor`"},
    {"Edicao", R"({"visual":{"fundo":{"tipo":"cor"}}@})", "missing field `cor`"},
    {"Edicao", R"({"visual":{"fundo":{"tipo":"imagem"@}}})", "unknown variant `imagem`, expected `cor` or `gradiente`"},
    {"Edicao", R"({"visual":{"fundo":{}@}})", "missing field `tipo`"},
    {"Edicao", R"({"visual":{"fundo":["cor","#000000","x"]}@})", "invalid length 2, expected 1 element in sequence"},
    {"Edicao", R"({"fade_entrada":null@})", "invalid type: null, expected f32"},
    {"Edicao", R"({"fade_entrada":1e39@})", "invalid value: floating point `1e+39`, expected f32"},
    {"Edicao", R"({"fade_entrada":-3.5e38@})", "invalid value: floating point `-3.5e+38`, expected f32"},
    {"Edicao", R"({"fade_entrada":3.4028235e38})", nullptr},
    {"Edicao", R"({"cortes":[[1,2,3@]]})", "trailing characters", "invalid length 3, expected fewer elements in array"},
    {"Edicao", R"({"cortes":[[1]@]})", "invalid length 1, expected a tuple of size 2"},
    {"Edicao", R"({"cortes":[5@]})", "invalid type: integer `5`, expected a tuple of size 2"},
    {"Edicao", R"({"cortes":@{}})", "invalid type: map, expected a sequence"},
    {"Edicao", R"({"cortes":[],"cortes"@:[]})", "duplicate field `cortes`", "OK"},
    {"Edicao", R"({"anotacoes":[{"caixa":[1,2,3]@}]})", "invalid length 3, expected an array of length 4"},
    {"Edicao", R"({"anotacoes":[{"caixa":[1,2,3,4,5@]}]})", "trailing characters",
     "invalid length 5, expected fewer elements in array"},
    {"Edicao", R"({"anotacoes":[{"peso":65536@}]})", "invalid value: integer `65536`, expected u16"},
    {"Edicao", R"({"velocidades":[{}@]})", "missing field `inicio`"},
    {"Edicao", R"({"velocidades":[{"inicio":1,"fim":2}@]})", "missing field `fator`"},
    {"Edicao", R"({"velocidades":[[1,2]@]})", "invalid length 2, expected struct Velocidade with 3 elements"},
    {"Edicao", R"({"velocidades":[[1,2,3,4@]]})", "trailing characters", "invalid length 4, expected fewer elements in array"},
    {"Edicao", "{\"zooms\":[{\"foco\":\"a\x01@\"}]}", "control character (\\u0000-\\u001F) found while parsing a string"},
    {"Edicao", R"({"zooms":1@,"cortes":"x"})", "invalid type: integer `1`, expected a sequence",
     "invalid type: string \"x\", expected a sequence"},
    {"Edicao", "[]", nullptr},
    {"Edicao", R"({"musica":null,"naoexiste":{"a":[1,{"b":null}],"c":"\u00e9"}})", nullptr},
    // A parsed payload is depth-limited; the text reader skips without limit.
    {"Edicao", R"({"x":)" + aninhado(2000) + "}", nullptr, "recursion limit exceeded"},
    {"Edicao", R"({"x":[1,2,@)", "EOF while parsing a value"},
    // the window geometry file
    {"EstadoJanela", "[10,20,1300,900]@", "invalid length 4, expected struct EstadoJanela with 5 elements"},
    {"EstadoJanela", R"({"x":1,"y":2,"largura":1300.5@,"altura":3,"maximizada":false})",
     "invalid type: floating point `1300.5`, expected u32"},
    {"EstadoJanela", R"({"x":1,"y":2,"largura":3,"altura":4,"maximizada":true,"x"@:9})", "duplicate field `x`",
     "OK"},
    {"EstadoJanela", R"({"y":-2,"x":-1,"maximizada":true,"altura":4,"largura":3,"extra":[{}]})", nullptr},
    {"EstadoJanela", R"({"x":2147483648@,"y":0,"largura":1,"altura":1,"maximizada":false})",
     "invalid value: integer `2147483648`, expected i32"},
    {"f32", "@[1]", "invalid type: sequence, expected f32"},
};

// The rows register under Tabela/Decodificacao. The plain TESTs further down share the name but
// derive from ::testing::Test, so anything added to this fixture does not reach them.
class Decodificacao : public ::testing::TestWithParam<Caso> {};

// Runs one row through both routes: first from text, where message and place are checked, then
// through a parsed value, where only the message is.
TEST_P(Decodificacao, TextoEValor) {
  const Caso& c = GetParam();
  // Cut to 200 bytes because the deep nesting row is over 4000 bytes long and would flood a
  // failure report.
  SCOPED_TRACE(c.entrada.size() > 200 ? c.entrada.substr(0, 200) : c.entrada);
  std::size_t linha, coluna;
  bool marcado;
  const std::string entrada = sem_marca(c.entrada, linha, coluna, marcado);
  const auto& d = decodificadores().at(c.registro);

  auto t = d.texto(entrada);
  if (!c.mensagem) {
    // The streamed part is evaluated only when the check fails, so error() is not called on a
    // result that holds a value.
    EXPECT_TRUE(t.has_value()) << t.error().texto();
  } else {
    // This has to be an ASSERT: the lines after it read error(), which is valid only when decoding
    // failed.
    ASSERT_FALSE(t.has_value()) << "decodificou: " << *t;
    EXPECT_EQ(t.error().mensagem, c.mensagem);
    if (marcado) {
      EXPECT_EQ(t.error().linha, linha);
      EXPECT_EQ(t.error().coluna, coluna);
    } else {
      EXPECT_FALSE(t.error().posicionado());
    }
  }

  // Syntax faults belong to the parse of the payload; the rest must agree.
  auto v = d.valor(entrada);
  // Both routes often agree, so a row states the second message only when it differs. Key order is
  // one cause: for {"zooms":1,"cortes":"x"} the text reader stops at `zooms`, while the parsed
  // object is sorted and its fault is the one in `cortes`.
  const char* esperado = c.valor ? c.valor : c.mensagem;
  // The string_view makes this a comparison of characters; comparing the two pointers would only
  // compare addresses.
  if (!esperado || std::string_view(esperado) == "OK") {
    EXPECT_TRUE(v.has_value()) << v.error().texto();
  } else {
    ASSERT_FALSE(v.has_value()) << "decodificou: " << *v;
    EXPECT_EQ(v.error().mensagem, esperado);
  }
}

// Each row becomes a test named by its index, so inserting a row in the middle renumbers those
// after it.
INSTANTIATE_TEST_SUITE_P(Tabela, Decodificacao, ::testing::ValuesIn(casos));

// A record may also come as an array, filled by position. Two elements reach `inicio` and `fim`;
// `escala` and `foco` then keep the initialisers of the struct instead of failing, since none of
// Zoom's fields is required.
TEST(Decodificacao, PadroesDeRegistroEArrayCurto) {
  auto e = de_texto<teste::Edicao>(R"({"zooms":[[3.5,6]]})");
  ASSERT_TRUE(e) << e.error().texto();
  ASSERT_EQ(e->zooms.size(), 1u);
  EXPECT_EQ(e->zooms[0].inicio, 3.5);
  EXPECT_EQ(e->zooms[0].fim, 6.0);
  EXPECT_EQ(e->zooms[0].escala, 2.0f);
  EXPECT_EQ(e->zooms[0].foco, "cursor");
  // The route through a parsed value must fill the same defaults, which comparing the full
  // re-encoding checks in one step.
  EXPECT_EQ(compacto(*e), compacto(*de_valor<teste::Edicao>(*analisar_valor(R"({"zooms":[[3.5,6]]})"))));
}

// Fields are matched by key, not by place, so the reversed object must give the same record as the
// one in declaration order.
TEST(Decodificacao, ChavesEmQualquerOrdem) {
  auto a = de_texto<nodi::EstadoJanela>(R"({"x":1,"y":-2,"largura":3,"altura":4,"maximizada":true})");
  auto b = de_texto<nodi::EstadoJanela>(R"({"maximizada":true,"altura":4,"largura":3,"y":-2,"x":1})");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(*a, (nodi::EstadoJanela{1, -2, 3, 4, true}));
}

// The later "b":3 replaces "b":1, leaving two entries, and sorting puts "a" first although the
// text begins with "b". Other rows rely on both effects when they expect a different message
// through a value.
TEST(Decodificacao, UltimaOcorrenciaValeNoValor) {
  auto v = analisar_valor(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(v);
  ASSERT_EQ(v->objeto()->size(), 2u);
  EXPECT_EQ(v->objeto()->at(0).first, "a");
  EXPECT_EQ(v->campo("b")->numero()->u, 3u);
}

// The input lacks `altura` and `maximizada`, so the fault is known only after three fields have
// been read. Each starting number differs from the one in the text, so a decoder writing fields
// straight into the destination would be caught.
TEST(Decodificacao, FalhaNaoAlteraODestino) {
  nodi::EstadoJanela antes{5, 6, 7, 8, true};
  Leitor l(R"({"x":1,"y":2,"largura":3})");
  FonteTexto f(l);
  // Called directly because de_texto, as used here, hands back a new record and offers no
  // destination to inspect.
  auto r = Json<nodi::EstadoJanela>::decodificar(f, antes);
  ASSERT_FALSE(r);
  EXPECT_EQ(antes, (nodi::EstadoJanela{5, 6, 7, 8, true}));
}

// A value skipped under an unknown key may nest far deeper than any stack.
TEST(Decodificacao, ValorIgnoradoSemLimiteDeProfundidade) {
  const int n = 200000;
  // The `fade_entrada` after the nested lists proves that the skip ended at the matching bracket
  // and that decoding went on from there.
  std::string s = R"({"x":)" + std::string(n, '[') + std::string(n, ']') + R"(,"fade_entrada":0.5})";
  auto e = de_texto<teste::Edicao>(s);
  ASSERT_TRUE(e) << e.error().texto();
  EXPECT_EQ(e->fade_entrada, 0.5f);
  // The same depth with objects, where a key has to be skipped at every level. The closing run is
  // n braces plus one for the outer object.
  std::string o = R"({"x":)";
  for (int i = 0; i < n; ++i) o += R"({"a":)";
  o += "1" + std::string(n, '}') + "}";
  EXPECT_TRUE(de_texto<teste::Edicao>(o));
}

}  // namespace
