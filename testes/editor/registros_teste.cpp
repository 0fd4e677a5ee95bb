// The project file's records as tables: each case decodes one input through
// text and through a parsed value and compares the compact form written
// back, or the message of the first fault.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "editor/projeto.h"
#include "editor/registros.h"

namespace nodi {
namespace {

// One row of the table. The record type is hidden inside `decodificar`, so rows for Zoom, Fundo or
// Projeto fit in one vector. `nome` also becomes part of the gtest name, so it must be unique and
// keep to letters, digits and underscores.
struct Caso {
  std::string nome;
  std::function<std::string(std::string_view, bool valor)> decodificar;
  std::string entrada;
  std::string texto;  // the compact form, or "!" + the text form's message
  std::string valor;  // the same through a parsed value; empty: as `texto` without position
};

// Binds T into a plain function that runs either path and gives back one string. A failure is
// marked by a leading "!", which can't be taken for a success because a record's compact form
// opens with a brace.
template <class T>
std::function<std::string(std::string_view, bool)> como() {
  return [](std::string_view e, bool valor) -> std::string {
    json::ResJson<T> r;
    if (valor) {
      auto v = json::analisar_valor(e);
      // Input that isn't JSON at all stops here, before T is involved, and is reported in the same
      // "!" form as a record's fault.
      if (!v) return "!" + v.error().texto();
      r = json::de_valor<T>(*v);
    } else {
      r = json::de_texto<T>(e);
    }
    return r ? json::compacto(*r) : "!" + r.error().texto();
  };
}

// The tail of a default Zoom, closing brace included but without the opening one or the two times.
// Rows put their own start in front: for "[3.5,6]" that is `{"inicio":3.5,"fim":6.0,`.
const std::string ZOOM_PADRAO =
    R"("escala":2.0,"foco":"cursor","x":0.5,"y":0.5,"suavidade":0.65,"transicao":0.6,"auto":false,"cliques":0})";
// What a lone `tipo` expands to. Real numbers keep ".0" when whole (`28.0`) and integers don't
// (`600`), so the comparison also catches a field that changes kind.
const std::string ANOTACAO_SETA =
    R"({"tipo":"seta","inicio":0.0,"fim":0.0,"x":0.4,"y":0.4,"w":0.2,"h":0.1,"texto":"","peso":600,"tamanho":28.0,)"
    R"("cor":"#ffffff","espessura":3.0,"fundo":true,"animacao":"nenhuma","svg":"","caixa":[0.0,0.0,0.0,0.0]})";
// Its length counts: gravacao_lista_6 expects its fault at column 151, and 94 of those characters
// are this text. Changing it moves that column.
const std::string TELA =
    R"({"arquivo":"midia/tela.mp4","largura":1920,"altura":1080,"fps":60,"quadros":5,"caminho":"gpu"})";
// The five optional parts are written as null even when the input leaves them out. It must stay
// below TELA, since globals in one source file are initialised in order of definition.
const std::string GRAVACAO_NULA =
    R"({"id":"g1","alvo":{"tipo":"monitor","id":-7,"nome":"M"},"duracao":5.0,"tela":)" + TELA +
    R"(,"sistema":null,"microfone":null,"cursor":null,"webcam":null,"teclas":null})";

// A column in a message counts from 1 and is the last character read when the fault was noticed:
// the end of the number in `{"cliques":-1}` (13), the closing brace for a missing field, the
// closing quote of the second key for a repeated one. Lists that are too long need their own
// `valor`: the text reader stops at the extra element as trailing characters, while a parsed value
// reports the full length, 5 or 6.
std::vector<Caso> casos() {
  // Records are read from an object or from a list in field order. Zoom has defaults and takes a
  // short list; Velocidade needs all three values. Gravacao passes with seven elements, as the
  // last two become null, but not with six. A tag may come last in an object but leads in a list.
  // Integer fields refuse `600.0` and anything out of range, such as 65536 for a u16, while real
  // fields accept a plain 5. Keys are case-sensitive, so `Escala` is ignored.
  return {
      {"zoom_vazio", como<Zoom>(), "{}", R"({"inicio":0.0,"fim":0.0,)" + ZOOM_PADRAO, ""},
      {"zoom_lista_curta", como<Zoom>(), "[3.5,6]", R"({"inicio":3.5,"fim":6.0,)" + ZOOM_PADRAO, ""},
      {"zoom_chave_noutra_caixa", como<Zoom>(), R"({"Escala":9})",
       R"({"inicio":0.0,"fim":0.0,)" + ZOOM_PADRAO, ""},
      {"zoom_cliques_negativo", como<Zoom>(), R"({"cliques":-1})",
       "!invalid value: integer `-1`, expected u32 at line 1 column 13", ""},
      {"anotacao_so_tipo", como<Anotacao>(), R"({"tipo":"seta"})", ANOTACAO_SETA, ""},
      {"anotacao_peso_real", como<Anotacao>(), R"({"peso":600.0})",
       "!invalid type: floating point `600.0`, expected u16 at line 1 column 13", ""},
      {"anotacao_peso_grande", como<Anotacao>(), R"({"peso":65536})",
       "!invalid value: integer `65536`, expected u16 at line 1 column 13", ""},
      {"anotacao_caixa_3", como<Anotacao>(), R"({"caixa":[1,2,3]})",
       "!invalid length 3, expected an array of length 4 at line 1 column 16", ""},
      {"anotacao_caixa_5", como<Anotacao>(), R"({"caixa":[1,2,3,4,5]})",
       "!trailing characters at line 1 column 19", "!invalid length 5, expected fewer elements in array"},
      {"velocidade_vazia", como<Velocidade>(), "{}", "!missing field `inicio` at line 1 column 2", ""},
      {"velocidade_sem_fator", como<Velocidade>(), R"({"inicio":1,"fim":2})",
       "!missing field `fator` at line 1 column 20", ""},
      {"velocidade_lista_2", como<Velocidade>(), "[1,2]",
       "!invalid length 2, expected struct Velocidade with 3 elements at line 1 column 5", ""},
      {"velocidade_lista_3", como<Velocidade>(), "[1,2,3]", R"({"inicio":1.0,"fim":2.0,"fator":3.0})", ""},
      {"musica_vazia", como<Musica>(), "{}",
       R"({"arquivo":"","nome":"","duracao":0.0,"volume":0.3,"abafar":true,"repetir":true})", ""},
      {"webcam_oculto_curto", como<AjusteWebcam>(), R"({"ocultos":[[1]]})",
       "!invalid length 1, expected a tuple of size 2 at line 1 column 15", ""},
      {"edicao_so_mudo", como<Edicao>(), R"({"sistema":{"mudo":true}})", "", ""},
      {"edicao_fade_nulo", como<Edicao>(), R"({"fade_entrada":null})",
       "!invalid type: null, expected f32 at line 1 column 20", ""},
      {"edicao_borda_numero", como<Edicao>(), R"({"visual":{"borda":1}})",
       "!invalid type: integer `1`, expected a boolean at line 1 column 20", ""},
      {"edicao_cortes_repetido", como<Edicao>(), R"({"cortes":[],"cortes":[[1,2]]})",
       "!duplicate field `cortes` at line 1 column 21", ""},
      {"fundo_cor_sem_cor", como<Fundo>(), R"({"tipo":"cor"})", "!missing field `cor` at line 1 column 14",
       ""},
      {"fundo_cor", como<Fundo>(), R"({"tipo":"cor","cor":"#5d52b4"})", R"({"tipo":"cor","cor":"#5d52b4"})",
       ""},
      {"fundo_lista", como<Fundo>(), R"(["gradiente","#000000","#ffffff",90])",
       R"({"tipo":"gradiente","de":"#000000","ate":"#ffffff","angulo":90.0})", ""},
      {"fundo_imagem", como<Fundo>(), R"({"tipo":"imagem"})",
       "!unknown variant `imagem`, expected `cor` or `gradiente` at line 1 column 16", ""},
      {"fundo_tipo_numero", como<Fundo>(), R"({"tipo":1})",
       "!invalid type: integer `1`, expected variant identifier at line 1 column 9", ""},
      {"fundo_vazio", como<Fundo>(), "{}", "!missing field `tipo` at line 1 column 2", ""},
      {"fundo_gradiente_curto", como<Fundo>(), R"(["gradiente","#000000"])",
       "!invalid length 1, expected struct variant Fundo::Gradiente with 3 elements at line 1 column 23", ""},
      {"alvo_tipo_no_fim", como<Alvo>(), R"({"id":3,"nome":"M","tipo":"monitor"})",
       R"({"tipo":"monitor","id":3,"nome":"M"})", ""},
      {"alvo_tela", como<Alvo>(), R"({"tipo":"tela"})",
       "!unknown variant `tela`, expected one of `monitor`, `janela`, `regiao` at line 1 column 14", ""},
      {"alvo_regiao_negativa", como<Alvo>(),
       R"({"tipo":"regiao","monitor":-1,"x":-5,"y":0,"largura":-2,"altura":3})",
       R"({"tipo":"regiao","monitor":-1,"x":-5,"y":0,"largura":-2,"altura":3})", ""},
      {"midia_canais_grande", como<MidiaAudio>(),
       R"({"arquivo":"a","dispositivo":"d","canais":65536,"taxa":1})",
       "!invalid value: integer `65536`, expected u16 at line 1 column 47", ""},
      {"midia_quadros_64", como<MidiaVideo>(),
       R"({"arquivo":"a","largura":1,"altura":1,"fps":1,"quadros":4294967296,"caminho":"gpu"})",
       R"({"arquivo":"a","largura":1,"altura":1,"fps":1,"quadros":4294967296,"caminho":"gpu"})", ""},
      {"gravacao_sem_opcionais", como<Gravacao>(),
       R"({"id":"g1","alvo":{"tipo":"monitor","id":-7,"nome":"M"},"duracao":5,"tela":)" + TELA + "}",
       GRAVACAO_NULA, ""},
      {"gravacao_opcionais_nulos", como<Gravacao>(), GRAVACAO_NULA, GRAVACAO_NULA, ""},
      {"gravacao_lista_7", como<Gravacao>(),
       R"(["g1",{"tipo":"monitor","id":-7,"nome":"M"},5,)" + TELA + ",null,null,null]", GRAVACAO_NULA, ""},
      {"gravacao_lista_6", como<Gravacao>(),
       R"(["g1",{"tipo":"monitor","id":-7,"nome":"M"},5,)" + TELA + ",null,null]",
       "!invalid length 6, expected struct Gravacao with 9 elements at line 1 column 151", ""},
      {"projeto_lista_curta", como<Projeto>(), R"([1,"a"])",
       "!invalid length 2, expected struct Projeto with 5 elements at line 1 column 7", ""},
      {"projeto_lista_longa", como<Projeto>(), R"([1,"a","b",[],{},1])",
       "!trailing characters at line 1 column 18", "!invalid length 6, expected fewer elements in array"},
      {"projeto_sem_versao_nem_nome", como<Projeto>(), R"({"criado":"x","gravacoes":[]})",
       "!missing field `versao` at line 1 column 29", ""},
      {"projeto_versao_real", como<Projeto>(), R"({"versao":1.0})",
       "!invalid type: floating point `1.0`, expected u32 at line 1 column 13", ""},
      {"projeto_versao_negativa", como<Projeto>(), R"({"versao":-1})",
       "!invalid value: integer `-1`, expected u32 at line 1 column 12", ""},
      {"projeto_edicao_nula", como<Projeto>(),
       R"({"versao":4294967295,"nome":"a","criado":"b","gravacoes":[],"edicao":null})",
       "!invalid type: null, expected struct Edicao at line 1 column 73", ""},
  };
}

// Holds no state; it only gives the table its own fixture. The instantiated suite is named
// Tabela/Registros, which keeps it apart from the plain Registros tests below: gtest fails tests
// that share a suite name but not a fixture class.
class Registros : public ::testing::TestWithParam<Caso> {};

// gtest finds this through the argument's namespace, so it must stay beside Caso. Without it a
// failing row is printed as the raw bytes of the struct.
void PrintTo(const Caso& c, std::ostream* os) {
  *os << c.nome;
}

TEST_P(Registros, TextoEValor) {
  const Caso& c = GetParam();
  std::string texto = c.texto;
  // Such a row, edicao_so_mudo, takes its expectation from the text form, so its real check is the
  // one on the value form. The contents for the same input are checked in
  // VazioEListaVaziaDaoOPadrao.
  if (texto.empty()) texto = c.decodificar(c.entrada, false);  // only the two forms are compared
  EXPECT_EQ(c.decodificar(c.entrada, false), texto);
  std::string valor = c.valor;
  if (valor.empty()) {
    valor = texto;
    if (const auto p = valor.find(" at line "); valor[0] == '!' && p != std::string::npos) valor.resize(p);
  }
  // A parsed value never sees a repeated key: the last one counts.
  if (c.nome == "edicao_cortes_repetido") valor = c.decodificar(R"({"cortes":[[1,2]]})", false);
  EXPECT_EQ(c.decodificar(c.entrada, true), valor);
}

// Tests are named after the row instead of its index, so a row added in the middle doesn't rename
// those after it.
INSTANTIATE_TEST_SUITE_P(Tabela, Registros, ::testing::ValuesIn(casos()),
                         [](const auto& i) { return i.param.nome; });

TEST(Registros, VazioEListaVaziaDaoOPadrao) {
  const Edicao padrao = edicao_padrao();
  for (const char* e : {"{}", "[]"}) {
    EXPECT_EQ(json::de_texto<Edicao>(e).value(), padrao) << e;
    // `edicao_do_valor` is a separate way in for a value already parsed, and it must fill the same
    // defaults as reading from text.
    EXPECT_EQ(edicao_do_valor(json::analisar_valor(e).value()).value(), padrao) << e;
  }
  // The outer list is the Edicao in field order, with `cortes` first; the next is the list of
  // cuts, and the innermost is one cut from 2.5 to 4.
  const auto cortes = json::de_texto<Edicao>("[[[2.5,4]]]").value();
  ASSERT_EQ(cortes.cortes.size(), 1u);
  EXPECT_EQ(cortes.cortes[0], ParTempo(2.5, 4.0));
  // Starting from the defaults and changing one field shows that the partial input left all the
  // others alone.
  Edicao esperado = padrao;
  esperado.cortes = cortes.cortes;
  EXPECT_EQ(cortes, esperado);
  const auto mudo = json::de_texto<Edicao>(R"({"sistema":{"mudo":true}})").value();
  // Back to the defaults, or the cut from the step above would still be in the expected value.
  esperado = padrao;
  esperado.sistema.mudo = true;
  EXPECT_EQ(mudo, esperado);
}

// Writes go to the copy and reads come from the original, so storage shared between the two would
// show. One string sits in a vector's element and the other behind `->`, the two places where a
// shallow copy could slip in.
TEST(Registros, CopiaProfunda) {
  Projeto p;
  p.gravacoes.push_back({});
  p.gravacoes[0].cursor = MidiaCursor{"midia/cursor.bin", "midia/cursores.json", 2, true};
  p.edicao.anotacoes.push_back(anotacao_padrao());
  p.edicao.anotacoes[0].texto = "antes";
  Projeto c = clonar_projeto(p);
  c.edicao.anotacoes[0].texto = "depois";
  c.gravacoes[0].cursor->arquivo = "x";
  EXPECT_EQ(p.edicao.anotacoes[0].texto, "antes");
  EXPECT_EQ(p.gravacoes[0].cursor->arquivo, "midia/cursor.bin");
}

TEST(Registros, Serializadores) {
  Zoom z;
  z.inicio = 0.4;
  z.fim = 2.6;
  // This member is written under the key `auto`, not under its own name.
  z.automatico = true;
  z.cliques = 1;
  std::string s;
  serializar_zooms({}, s);
  EXPECT_EQ(s, "[]");
  // Emptied between the calls so the second comparison sees only its own output.
  s.clear();
  serializar_zooms({z}, s);
  EXPECT_EQ(s, R"([{"inicio":0.4,"fim":2.6,"escala":2.0,"foco":"cursor","x":0.5,"y":0.5,"suavidade":0.65,)"
               R"("transicao":0.6,"auto":true,"cliques":1}])");
}

}  // namespace
}  // namespace nodi
