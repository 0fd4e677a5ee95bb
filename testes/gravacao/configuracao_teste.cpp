/*
 * Checks how the settings record is read from and written to config.json in a data folder. Reading
 * is all or nothing: a missing setting keeps its default, but one unusable value turns the whole
 * result into the default record. Saving writes a config.json.tmp twin first and renames it over
 * the file, so a failed save leaves the earlier content in place. The tests put raw text into a
 * fresh folder, run the reader or the writer on it and compare the outcome with hand-built records
 * and fixed text. Error messages are checked directly on the JSON layer, since the reader answers
 * a bad file with defaults.
 */
#include "gravacao/configuracao.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "json/json.h"
#include "apoio.h"

namespace fs = std::filesystem;
using nodi::Config;

namespace {

// A fresh temporary folder that plays the data folder, so no test sees a config.json left by
// another.
class Pasta : public ::testing::Test {
protected:
  void SetUp() override {
    std::string modelo = (fs::temp_directory_path() / "nodi-config-XXXXXX").string();
    ASSERT_NE(::mkdtemp(modelo.data()), nullptr);
    raiz = modelo;
  }
  void TearDown() override { fs::remove_all(raiz); }

  // Binary mode keeps carriage returns and odd bytes exactly as given. The temporary stream closes
  // at the end of the statement, so the file is complete before anything reads it.
  void escrever(const fs::path& caminho, const std::string& dados) {
    std::ofstream(caminho, std::ios::binary) << dados;
  }

  fs::path raiz;
};

// The default record on one line. Key order is part of the expectation, because values given as a
// plain list are matched to fields by position. A changed default has to be changed here and in
// PADRAO_BONITO.
const std::string PADRAO_COMPACTO =
    R"({"fonte":"tela","monitor":0,"fps":60,"contagem":3,"mostrar_cursor":true,"teclas":false,)"
    R"("sistema":{"ativo":true,"dispositivo":null},"microfone":{"ativo":true,"dispositivo":null},)"
    R"("webcam":{"ativo":false,"dispositivo":null,"forma":"circulo"},)"
    R"("regioes_recentes":[{"largura":1280,"altura":720},{"largura":1080,"altura":1920},)"
    R"({"largura":1200,"altura":1200}],"pasta":"",)"
    R"("exportacao":{"formato":"mp4","altura":1080,"fps":60,"qualidade":"alta","abrir_pasta":true},)"
    R"("tema":"escuro","codificador":"auto","barra":true,"idioma":"sistema"})";

// The same record as it stands on disk: two spaces per level and no line feed after the last
// brace. A saved default is compared with it byte for byte.
const std::string PADRAO_BONITO = R"({
  "fonte": "tela",
  "monitor": 0,
  "fps": 60,
  "contagem": 3,
  "mostrar_cursor": true,
  "teclas": false,
  "sistema": {
    "ativo": true,
    "dispositivo": null
  },
  "microfone": {
    "ativo": true,
    "dispositivo": null
  },
  "webcam": {
    "ativo": false,
    "dispositivo": null,
    "forma": "circulo"
  },
  "regioes_recentes": [
    {
      "largura": 1280,
      "altura": 720
    },
    {
      "largura": 1080,
      "altura": 1920
    },
    {
      "largura": 1200,
      "altura": 1200
    }
  ],
  "pasta": "",
  "exportacao": {
    "formato": "mp4",
    "altura": 1080,
    "fps": 60,
    "qualidade": "alta",
    "abrir_pasta": true
  },
  "tema": "escuro",
  "codificador": "auto",
  "barra": true,
  "idioma": "sistema"
})";

// Sixteen valid values in declaration order, none of them a default.
const std::string DEZESSEIS =
    R"(["regiao",2,30,5,false,true,[false,"s"],{"dispositivo":"m"},[true,"w","quadrado"],)"
    R"([[10,20]],"/v",["gif",720,15,"maxima",false],"claro","software",false,"es"])";

// Built field by field without the parser, so it can serve as an independent expectation for
// DEZESSEIS and as a full record for the round trip.
Config dezesseis() {
  Config c;
  c.fonte = "regiao";
  c.monitor = 2;
  c.fps = 30;
  c.contagem = 5;
  c.mostrar_cursor = false;
  c.teclas = true;
  c.sistema = {false, "s"};
  // The text gives the microphone as an object with only a device, so true here comes from the
  // default.
  c.microfone = {true, "m"};
  c.webcam = {true, "w", "quadrado"};
  c.regioes_recentes = {{10, 20}};
  c.pasta = "/v";
  c.exportacao = {"gif", 720, 15, "maxima", false};
  c.tema = "claro";
  c.codificador = "software";
  c.barra = false;
  c.idioma = "es";
  return c;
}

struct Caso {
  const char* nome;
  std::string arquivo;
  std::function<void(Config&)> esperado;  // changes to the default record; none: the default
};

// Stands both for input that is accepted but sets nothing, such as {}, and for input that is
// refused. Either way the default record is the result.
void nada(Config&) {}
void fps30(Config& c) {
  c.fps = 30;
}

}  // namespace

// Compares with literal text rather than with another record, so a changed default, key name or
// field order shows up here.
TEST(Configuracao, PadraoTemOsValoresDaTabela) {
  EXPECT_EQ(nodi::json::compacto(nodi::configuracao_padrao()), PADRAO_COMPACTO);
  EXPECT_EQ(nodi::json::bonito(nodi::configuracao_padrao()), PADRAO_BONITO);
}

TEST_F(Pasta, LeituraDoArquivo) {
  // Many refused inputs also carry a valid "fps":30. If the reader kept the good part of a bad
  // file, the result would show 30 instead of the default 60.
  const Caso casos[] = {
      {"objeto vazio", "{}", nada},
      {"lista vazia", "[]", nada},
      {"espaco em volta", " \t\r\n{\"fps\":30}\n\r\t ", fps30},
      {"chave alheia com valor aninhado", R"({"x":[1,{"y":null,"fps":1}],"fps":30,"z":{"a":[[]]}})", fps30},
      {"chave repetida", R"({"fps":30,"fps":30})", nada},
      {"chave repetida aninhada", R"({"fps":30,"microfone":{"ativo":false,"ativo":false}})", nada},
      {"fps negativo", R"({"fps":-1})", nada},
      {"fps com fracao", R"({"fps":60.0})", nada},
      {"fps com expoente", R"({"fps":6e1})", nada},
      {"fps acima de u32", R"({"fps":4294967296})", nada},
      {"fps no limite de u32", R"({"fps":4294967295})", [](Config& c) { c.fps = 4294967295u; }},
      {"monitor no limite de u64", R"({"monitor":18446744073709551615})",
       [](Config& c) { c.monitor = 18446744073709551615ull; }},
      {"monitor acima de u64", R"({"monitor":18446744073709551616})", nada},
      {"valores fora do uso guardados", R"({"fps":0,"contagem":1000,"tema":"roxo","codificador":"Software"})",
       [](Config& c) {
         // Reading checks type and width, not meaning: 0 frames per second, an unknown theme and a
         // wrongly cased encoder are kept as they stand.
         c.fps = 0;
         c.contagem = 1000;
         c.tema = "roxo";
         c.codificador = "Software";
       }},
      {"campos validos nao sobrevivem", R"({"fps":30,"fonte":null})", nada},
      {"texto que nao e texto", R"({"fps":30,"idioma":1})", nada},
      {"bool que e numero", R"({"fps":30,"barra":1})", nada},
      {"regioes nulas", R"({"fps":30,"regioes_recentes":null})", nada},
      {"regiao sem altura", R"({"fps":30,"regioes_recentes":[{"largura":5}]})", nada},
      {"regiao curta", R"({"fps":30,"regioes_recentes":[[5]]})", nada},
      {"regiao longa", R"({"fps":30,"regioes_recentes":[[5,6,7]]})", nada},
      {"regiao acima de i32", R"({"fps":30,"regioes_recentes":[[2147483648,1]]})", nada},
      {"regiao com chave repetida", R"({"fps":30,"regioes_recentes":[{"largura":1,"altura":2,"altura":3}]})",
       nada},
      {"regioes nas duas formas",
       R"({"regioes_recentes":[[-5,-2147483648],{"altura":4,"z":[0],"largura":3}]})",
       [](Config& c) {
         // A list is taken in the order width, height. In an object the order is free and the
         // foreign key z is ignored, so altura 4 and largura 3 become {3, 4}. The lowest 32-bit
         // value is written as a subtraction because 2147483648 does not fit an int literal.
         c.regioes_recentes = {{-5, -2147483647 - 1}, {3, 4}};
       }},
      {"regioes vazias", R"({"regioes_recentes":[]})", [](Config& c) { c.regioes_recentes.clear(); }},
      {"sistema vazio", R"({"fps":30,"sistema":{"ativo":false},"microfone":{}})",
       [](Config& c) {
         // An empty microphone object is valid and keeps both of its defaults, so only the system
         // entry and the frame rate change.
         c.fps = 30;
         c.sistema.ativo = false;
       }},
      {"webcam vazia", R"({"fps":30,"webcam":{}})", fps30},
      {"sistema em lista curta", R"({"sistema":[false]})",
       [](Config& c) {
         // A short list fills fields from the front and leaves the rest at their defaults. A
         // region size is stricter and needs exactly two values.
         c.sistema = {false, std::nullopt};
       }},
      {"sistema em lista longa", R"({"fps":30,"sistema":[false,null,1]})", nada},
      {"dispositivo nulo e texto",
       R"({"sistema":{"dispositivo":null},"webcam":{"dispositivo":"v0","ativo":true}})",
       [](Config& c) {
         // The shape is not given and stays "circulo"; the reversed key order makes no difference.
         c.webcam = {true, "v0", "circulo"};
       }},
      {"exportacao em lista curta", R"({"exportacao":["gif",720]})",
       [](Config& c) {
         // Two of five values are given, so frame rate, quality and the open-folder flag stay at
         // 60, "alta" and true.
         c.exportacao.formato = "gif";
         c.exportacao.altura = 720;
       }},
      {"lista curta no topo", R"(["janela",1])",
       [](Config& c) {
         // The short-list rule holds for the whole record too: two of sixteen values are set,
         // while a seventeenth makes the list unusable.
         c.fonte = "janela";
         c.monitor = 1;
       }},
      {"lista de dezesseis", DEZESSEIS, [](Config& c) { c = dezesseis(); }},
      {"lista de dezessete", DEZESSEIS.substr(0, DEZESSEIS.size() - 1) + ",1]", nada},
      {"marca de ordem de bytes", "\xEF\xBB\xBF{\"fps\":30}", nada},
      {"virgula depois", R"({"fps":30},)", nada},
      {"segundo valor", R"({"fps":30}{})", nada},
      {"nulo", "null", nada},
      {"texto", R"("x")", nada},
      {"arquivo vazio", "", nada},
      {"truncado", R"({"fps":30,)", nada},
  };
  for (const auto& caso : casos) {
    // All cases fail on the same source lines, so the trace is what names the one at fault.
    SCOPED_TRACE(caso.nome);
    escrever(raiz / "config.json", caso.arquivo);
    Config esperado = nodi::configuracao_padrao();
    caso.esperado(esperado);
    const Config lido = nodi::ler_configuracao(raiz.string());
    // The text form shows the differing value when a case fails; the record comparison after it
    // also covers the equality operator.
    EXPECT_EQ(nodi::json::compacto(lido), nodi::json::compacto(esperado));
    EXPECT_EQ(lido, esperado);
    // The reader never rewrites what it could not use.
    EXPECT_EQ(nodi::teste::ler_texto(raiz / "config.json"), caso.arquivo);
  }
}

// Covers a missing folder, a missing file and a folder in the file's place. Falling back to
// defaults must leave no trace on disk, so the folder is still empty after the second read.
TEST_F(Pasta, ArquivoIlegivelDaOPadraoSemCriarNada) {
  EXPECT_EQ(nodi::ler_configuracao((raiz / "nao-existe").string()), nodi::configuracao_padrao());
  EXPECT_FALSE(fs::exists(raiz / "nao-existe"));
  EXPECT_EQ(nodi::ler_configuracao(raiz.string()), nodi::configuracao_padrao());
  EXPECT_TRUE(fs::is_empty(raiz));

  fs::create_directory(raiz / "config.json");
  EXPECT_EQ(nodi::ler_configuracao(raiz.string()), nodi::configuracao_padrao());
}

// The messages only `config_salvar` shows, reached through a parsed value as
// the shell hands it over.
TEST(Configuracao, MensagensNomeiamORegistro) {
  // Only a fragment of each message is compared, enough to tell which record or field was refused.
  // The remaining wording is free to change.
  const struct {
    const char* texto;
    const char* trecho;
  } casos[] = {
      {"5", "struct Config"},
      {R"({"sistema":5})", "struct EntradaAudio"},
      {R"({"webcam":"x"})", "struct EntradaWebcam"},
      {R"({"exportacao":true})", "struct PrefExportacao"},
      {R"({"regioes_recentes":[7]})", "struct TamanhoRegiao"},
      {R"({"regioes_recentes":[[1]]})", "struct TamanhoRegiao with 2 elements"},
      {R"({"regioes_recentes":[{"largura":1}]})", "missing field `altura`"},
      {R"({"sistema":[true,null,1]})", "invalid length"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.texto);
    // The text itself must parse, so that the failure checked below comes from fitting the value
    // to the record and not from the syntax.
    auto valor = nodi::json::analisar_valor(caso.texto);
    ASSERT_TRUE(valor);
    auto r = nodi::json::de_valor<Config>(*valor);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().texto().find(caso.trecho), std::string::npos) << r.error().texto();
  }
  auto r = nodi::json::de_texto<Config>(R"({"fps":1,"fps":2})");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().texto().find("duplicate field `fps`"), std::string::npos) << r.error().texto();
}

TEST_F(Pasta, SalvarEscreveOArquivoBonitoPeloGemeo) {
  // Neither a nor b exists yet, so the save has to create the whole chain of folders before it can
  // write the twin.
  const fs::path pasta = raiz / "a" / "b";
  ASSERT_TRUE(nodi::salvar_configuracao(nodi::configuracao_padrao(), pasta.string()));
  EXPECT_EQ(nodi::teste::ler_texto(pasta / "config.json"), PADRAO_BONITO);
  EXPECT_FALSE(fs::exists(pasta / "config.json.tmp"));
}

TEST_F(Pasta, IdaEVoltaPeloArquivo) {
  Config c = dezesseis();
  c.pasta = "C:\\a\\\"b\"\n\t\x01\xC3\xA7";
  // The default has three region sizes, so an empty list must be written out and read back as
  // empty, not treated as missing.
  c.regioes_recentes.clear();
  c.microfone.dispositivo = "{0.0.1.00000000}.{é}";
  // A stale twin of a failed save is simply overwritten.
  escrever(raiz / "config.json.tmp", "lixo");
  // An earlier file is present, so the save has to replace it as well as the stale twin.
  escrever(raiz / "config.json", "{\"fps\":1}");
  ASSERT_TRUE(nodi::salvar_configuracao(c, raiz.string()));

  const std::string arquivo = nodi::teste::ler_texto(raiz / "config.json");
  // The expected text is split because a raw string would keep \xC3 as four characters instead of
  // one byte.
  EXPECT_NE(arquivo.find(R"("pasta": "C:\\a\\\"b\"\n\t\u0001)"
                         "\xC3\xA7\""),
            std::string::npos)
      << arquivo;
  EXPECT_NE(arquivo.find("\"regioes_recentes\": [],\n"), std::string::npos) << arquivo;
  EXPECT_EQ(arquivo.back(), '}');
  EXPECT_FALSE(fs::exists(raiz / "config.json.tmp"));
  EXPECT_EQ(nodi::ler_configuracao(raiz.string()), c);
}

// A foreign key is tolerated on reading, but the record has no place for it, so the next save
// drops it.
TEST_F(Pasta, ChaveAlheiaNaoVoltaAoArquivo) {
  escrever(raiz / "config.json", R"({"fps":30,"velho":{"a":1}})");
  const Config lido = nodi::ler_configuracao(raiz.string());
  ASSERT_TRUE(nodi::salvar_configuracao(lido, raiz.string()));
  const std::string arquivo = nodi::teste::ler_texto(raiz / "config.json");
  EXPECT_EQ(arquivo.find("velho"), std::string::npos);
  // Finding 30 shows that the file was really read. Had it been refused, the save would have
  // written the default 60.
  EXPECT_NE(arquivo.find("\"fps\": 30,"), std::string::npos);
}

// Permissions cannot make a step fail for root, so the failures come from a
// file where a folder should be and the reverse.
TEST_F(Pasta, FalhaDeSalvarDevolveOErroDoSistemaEPreservaOArquivo) {
  escrever(raiz / "arquivo", "x");
  // A regular file stands in the middle of the path, so the data folder cannot be created and the
  // system answers ENOTDIR.
  auto r = nodi::salvar_configuracao(nodi::configuracao_padrao(), (raiz / "arquivo" / "dados").string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().texto(), nodi::erro_os(ENOTDIR));

  const std::string anterior = R"({"fps":30})";
  escrever(raiz / "config.json", anterior);
  // A folder under the twin's name stops the save before config.json is touched, which is why the
  // earlier text must survive.
  fs::create_directory(raiz / "config.json.tmp");
  r = nodi::salvar_configuracao(nodi::configuracao_padrao(), raiz.string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().texto(), nodi::erro_os(EISDIR));
  EXPECT_EQ(nodi::teste::ler_texto(raiz / "config.json"), anterior);

  // The twin written, the rename refused: config.json is a non-empty folder.
  fs::remove(raiz / "config.json.tmp");
  // With the blocked twin gone the write step can succeed. The old file has to go as well, so that
  // a folder can take its name.
  fs::remove(raiz / "config.json");
  fs::create_directories(raiz / "config.json" / "x");
  r = nodi::salvar_configuracao(nodi::configuracao_padrao(), raiz.string());
  ASSERT_FALSE(r);
  // The system's error arrives as a single link, with no further context wrapped around it. Its
  // text is not fixed here.
  EXPECT_EQ(r.error().cadeia().size(), 1u);
  EXPECT_TRUE(fs::is_directory(raiz / "config.json" / "x"));
}
