// The command table, argument decoding and the bodies that live in the
// dispatcher, driven without a page.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/aplicacao.h"
#include "base/idioma.h"
#include "editor/estado_editor.h"
#include "exportacao/estado_exportacao.h"
#include "gravacao/estado.h"
#include "gravacao/sessao_sintetica.h"
#include "json/json.h"
#include "lib/despachante.h"
#include "plataforma/pool.h"

namespace {

using namespace nodi;

// Carries one answer from whichever thread responds back to the test. It is held by shared_ptr so
// that an answer arriving after the wait has given up still has somewhere to be written.
struct Resposta {
  std::mutex m;
  std::condition_variable cv;
  std::optional<std::string> envelope;

  std::string esperar() {
    std::unique_lock l(m);
    // The predicate covers an answer that came before the wait began as well as spurious wake-ups.
    // After ten seconds the placeholder text is returned, so a lost answer fails a comparison
    // instead of hanging the run.
    cv.wait_for(l, std::chrono::seconds(10), [&] { return envelope.has_value(); });
    return envelope.value_or("(sem resposta)");
  }
};

class Despachante : public ::testing::Test {
protected:
  void SetUp() override {
    app.pool = &pool;
    auto estado = std::make_shared<Estado>();
    app.registrar_estado(estado);
    app.registrar_estado(std::make_shared<EstadoEditor>());
    app.registrar_estado(exportacao);
    // This is a global that one of the tests changes to 1, so it is reset before each test to keep
    // their order from mattering.
    IDIOMA_UI = 0;
  }

  // Dispatches and returns (known, envelope); unknown names give no envelope.
  std::pair<bool, std::string> chamar(Aplicacao& a, std::string nome, plataforma::Carga carga) {
    auto r = std::make_shared<Resposta>();
    plataforma::Chamada c;
    c.comando = nome;
    c.carga = std::move(carga);
    c.janela = "teste";
    // The lambda owns its own reference to the Resposta, so the slot lives for as long as the
    // responder does.
    c.responder = plataforma::Respondedor::para(nome, [r](std::string e) {
      std::lock_guard l(r->m);
      r->envelope = std::move(e);
      r->cv.notify_all();
    });
    const bool conhecido = despachar_comando(a, std::move(c));
    // An unknown command sends no answer, so waiting for one would cost the full ten seconds.
    if (!conhecido) return {false, ""};
    return {true, r->esperar()};
  }
  std::string chamar(std::string nome, std::string json = "{}") { return chamar(app, nome, json).second; }

  // Declared before `app`, which stores its address: members are destroyed in reverse order, so
  // the pool outlives the application that points to it.
  plataforma::Pool pool;
  Aplicacao app;
  // Kept as a member so that a test can reach the very object the commands see through `app`.
  std::shared_ptr<EstadoExportacao> exportacao = std::make_shared<EstadoExportacao>();
};

// The refused names are near misses: another case, a trailing space, one letter more, and the
// empty string.
TEST_F(Despachante, NomesExatos) {
  for (const char* nome : {"parar", "desligar_previa_webcam", "picos", "config_ler"})
    EXPECT_TRUE(chamar(app, nome, std::string("{}")).first) << nome;
  for (const char* nome : {"Parar", "parar ", "pararr", "nope", "abcd", "desligar_previa_webcamx", ""})
    EXPECT_FALSE(chamar(app, nome, std::string("{}")).first) << nome;
}

// An answer is a letter followed by JSON, E for an error and J for a result. Keys are matched
// exactly, so `limiar_db` does not satisfy `limiarDb`. A list payload counts as having no keys,
// while raw bytes get a message of their own.
TEST_F(Despachante, ErrosDeArgumento) {
  struct {
    const char* comando;
    plataforma::Carga carga;
    const char* envelope;
  } casos[] = {
      {"detectar_silencios", std::string(R"({"limiar_db":-40,"minimoS":1,"margemS":0.1})"),
       R"(E"command detectar_silencios missing required key limiarDb")"},
      {"editar", std::string(R"({"edicao":{},"salvar":"sim"})"),
       R"(E"invalid args `salvar` for command `editar`: invalid type: string \"sim\", expected a boolean")"},
      {"abrir_pasta", plataforma::Bytes{1, 2, 3},
       R"(E"command abrir_pasta expected a value for key caminho but the IPC call used a bytes payload")"},
      {"abrir_pasta", std::string("[1]"), R"(E"command abrir_pasta missing required key caminho")"},
      {"modo_desenho", std::string(R"({"ativo":1})"),
       R"(E"invalid args `ativo` for command `modo_desenho`: invalid type: integer `1`, expected a boolean")"},
      {"listar_recentes", std::string(R"({"limite":-1})"),
       R"(E"invalid args `limite` for command `listar_recentes`: invalid value: integer `-1`, expected u32")"},
  };
  for (auto& c : casos) EXPECT_EQ(chamar(app, c.comando, c.carga).second, c.envelope) << c.comando;
}

TEST_F(Despachante, RegiaoMenorQueDoisRecusadaSemCriarPasta) {
  // mkdtemp replaces the trailing XXXXXX in place, so it needs a writable string and not a
  // constant.
  std::string modelo = (std::filesystem::temp_directory_path() / "nodi-despachante-XXXXXX").string();
  const std::filesystem::path raiz = ::mkdtemp(modelo.data());
  Config config;
  // Names a folder that does not exist yet, so finding it absent at the end proves that no refused
  // request created it.
  config.pasta = (raiz / "proj").string();
  config.contagem = 0;
  // A separate application is used because this test needs its own configuration and the synthetic
  // engine in place of the fixture's default Estado.
  Aplicacao a;
  a.pool = &pool;
  a.registrar_estado(std::make_shared<Estado>(
      raiz.string(), "Nodi", config,
      std::make_shared<MotorSintetico>(std::vector<InfoMonitor>{monitor_sintetico()})));
  IDIOMA_UI = 1;
  struct {
    const char* tamanho;
    const char* motivo;
  } casos[] = {
      {R"("largura":-5,"altura":100)", "invalid value: integer `-5`, expected `largura` of at least 2"},
      {R"("largura":0,"altura":100)", "invalid value: integer `0`, expected `largura` of at least 2"},
      {R"("largura":100,"altura":1)", "invalid value: integer `1`, expected `altura` of at least 2"},
      {R"("largura":-2147483648,"altura":-1)",
       "invalid value: integer `-2147483648`, expected `largura` of at least 2"},
  };
  // In the last row both sides are too small and only `largura` is named, so the width is checked
  // first. The smallest 32-bit integer also has to be reported as written, without wrapping round.
  for (const auto& c : casos) {
    const std::string carga =
        std::string(R"({"pedido":{"tipo":"regiao","monitor":1,"x":0,"y":0,)") + c.tamanho + "}}";
    EXPECT_EQ(chamar(a, "gravar", carga).second,
              std::string("E\"invalid args `pedido` for command `gravar`: ") + c.motivo + "\"")
        << c.tamanho;
  }
  EXPECT_FALSE(std::filesystem::exists(raiz / "proj"));
  // Nothing was remembered either.
  EXPECT_EQ(a.estado<Estado>()->config.travar()->regioes_recentes, Config{}.regioes_recentes);
  std::filesystem::remove_all(raiz);
}

TEST_F(Despachante, CorposDaqui) {
  EXPECT_EQ(chamar("abrir_ao_iniciar"), "Jnull");
  EXPECT_EQ(chamar("gravar_ao_iniciar", R"({"qualquer":1})"), "Jnull");
  EXPECT_EQ(chamar("janela_pronta"), R"(E"current webview is not a WebviewWindow")");

  // Cancelling with no export flag in place still answers null. Once a flag is stored, the same
  // command must set it to true.
  EXPECT_EQ(chamar("cancelar_exportacao"), "Jnull");
  auto flag = std::make_shared<std::atomic<bool>>(false);
  *exportacao->cancelar.travar() = flag;
  EXPECT_EQ(chamar("cancelar_exportacao"), "Jnull");
  EXPECT_TRUE(flag->load());
}

TEST_F(Despachante, PastaRegistros) {
  const char* antigo = std::getenv("APPDATA");
  // The values are copied because the pointers returned by getenv may stop being valid once the
  // environment is changed.
  const std::string guardado = antigo ? antigo : "";
  // The lone byte 0xff is not valid UTF-8 and the answer is JSON, so it has to come back as the
  // replacement character U+FFFD, bytes EF BF BD.
  setenv("APPDATA", "/tmp/dados \xff", 1);
  EXPECT_EQ(chamar("pasta_registros"), "J\"/tmp/dados \xEF\xBF\xBD/com.kel.nodi\"");
  unsetenv("APPDATA");
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  const std::string x = xdg ? xdg : "", h = home ? home : "";
  // With all three variables gone there is no base folder, and the command answers an empty string
  // instead of an error.
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");
  EXPECT_EQ(chamar("pasta_registros"), "J\"\"");
  // The environment belongs to the whole process, so it is put back for later tests. The checks
  // above are EXPECTs, which let a failing run still reach these lines.
  if (xdg) setenv("XDG_CONFIG_HOME", x.c_str(), 1);
  if (home) setenv("HOME", h.c_str(), 1);
  if (antigo) setenv("APPDATA", guardado.c_str(), 1);
}

TEST_F(Despachante, ConfigLerResponde16ChavesNaOrdem) {
  const std::string e = chamar("config_ler");
  ASSERT_EQ(e[0], 'J') << e;
  // Drops the leading J, which is not part of the JSON.
  auto v = json::analisar_valor(e.substr(1));
  ASSERT_TRUE(v);
  // The answer's own order, not the parsed (sorted) one.
  const char* chaves[] = {"fonte",          "monitor",          "fps",     "contagem",
                          "mostrar_cursor", "teclas",           "sistema", "microfone",
                          "webcam",         "regioes_recentes", "pasta",   "exportacao",
                          "tema",           "codificador",      "barra",   "idioma"};
  std::size_t pos = 0;
  for (const char* k : chaves) {
    // Each search starts where the previous key was found, so a key written too early is missed
    // and fails the test. Checking the size afterwards rules out extra keys.
    const auto p = e.find(std::string("\"") + k + "\":", pos);
    ASSERT_NE(p, std::string::npos) << k;
    pos = p;
  }
  EXPECT_EQ(v->objeto()->size(), 16u);
}

// The application has a pool but no states, so the command is recognised and still answers, with
// an error naming the state it lacks.
TEST_F(Despachante, EstadoNaoRegistrado) {
  Aplicacao vazia;
  vazia.pool = &pool;
  EXPECT_EQ(chamar(vazia, "config_ler", std::string("{}")).second,
            R"(E"state `estado` of command `config_ler` was never registered")");
}

}  // namespace
