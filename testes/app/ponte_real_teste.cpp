// The product's dispatcher behind the real bridge: a WebKit page calls the
// commands as the front end will.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

#include "exportacao/estado_exportacao.h"
#include "gravacao/estado.h"
#include "json/json.h"
#include "base/aplicacao.h"
#include "app/despachante.h"
#include "plataforma/ativos_web.h"
#include "plataforma/pool.h"
#include "plataforma/shell.h"

namespace {

using namespace nodi;
using namespace std::chrono_literals;

// All tests share one shell, one window and one loaded page, so this state is static and set up
// once. A test sends a command with invocar; the page runs it through the bridge and reports back
// with a command of its own, which the handler stores in relatorio.
class PonteReal : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    auto s = plataforma::Shell::iniciar({.ativos = plataforma::ativos_web_teste()});
    ASSERT_TRUE(s) << s.error().texto();
    shell = std::move(*s).release();
    app.shell = shell;
    app.pool = new plataforma::Pool();
    app.registrar_estado(std::make_shared<Estado>());
    app.registrar_estado(std::make_shared<EstadoExportacao>());
    // Two names belong to the test page and are answered here with JSON null: one says the page is
    // ready, the other carries a result. Every other name goes on to the dispatcher under test.
    shell->ao_comando([](plataforma::Chamada&& c) {
      if (c.comando == "teste_pronto") {
        pronta = true;
        c.responder.json("null");
        return true;
      }
      if (c.comando == "teste_relatorio") {
        auto v = json::analisar_valor(std::get<std::string>(c.carga));
        // detalhe is JSON text carried inside the JSON payload, so it is kept as a string here and
        // parsed a second time in invocar.
        relatorio = *v->campo("detalhe")->texto();
        c.responder.json("null");
        return true;
      }
      return despachar_comando(app, std::move(c));
    });
    plataforma::OpcoesJanela o;
    o.rotulo = "main";
    o.url = "nodi://app/teste.html";
    ASSERT_TRUE(shell->criar_janela(o));
    // The page can only load and send teste_pronto while the event loop runs. A page that stays
    // silent fails the setup after 30 s.
    ASSERT_TRUE(plataforma::Shell::rodar_ate([] { return pronta; }, 30s));
  }

  // The page's report: {"resposta": …} or {"erro": "…"}.
  json::Valor invocar(const std::string& cmd, const std::string& args) {
    // Without the reset, the report of an earlier call would end the wait below at once.
    relatorio.reset();
    // Both arguments are pasted in unescaped: cmd must need no JSON escaping and args must already
    // be valid JSON. With config_ler and {} the message is
    // {"nome":"invocar","cmd":"config_ler","args":{}}.
    EXPECT_TRUE(shell->emitir_para("main", "teste-cenario",
                                   R"({"nome":"invocar","cmd":")" + cmd + R"(","args":)" + args + "}"));
    EXPECT_TRUE(plataforma::Shell::rodar_ate([] { return relatorio.has_value(); }, 20s));
    // After a timeout the text null is parsed instead, so the empty optional is not read; text
    // that does not parse gives a default Valor.
    auto v = json::analisar_valor(relatorio.value_or("null"));
    return v ? *v : json::Valor();
  }

  static inline plataforma::Shell* shell = nullptr;
  // Never destroyed: the shell and the states live until the process ends.
  static inline Aplicacao& app = *new Aplicacao;
  static inline bool pronta = false;
  static inline std::optional<std::string> relatorio;
};

TEST_F(PonteReal, ConfigLerResponde) {
  auto v = invocar("config_ler", "{}");
  const json::Valor* r = v.campo("resposta");
  ASSERT_TRUE(r) << json::compacto(v);
  ASSERT_TRUE(r->objeto());
  EXPECT_EQ(r->objeto()->size(), 16u);
  EXPECT_EQ(*r->campo("fonte")->texto(), "tela");
}

TEST_F(PonteReal, ErrosChegamComOTextoExato) {
  // One case for each kind of refusal: an unknown command, a key spelled limiar_db where limiarDb
  // is required, and a string where a boolean belongs.
  struct {
    const char* cmd;
    const char* args;
    const char* erro;
  } casos[] = {
      {"nope", "{}", "Command nope not found"},
      {"detectar_silencios", R"({"limiar_db":-40,"minimoS":1,"margemS":0.1})",
       "command detectar_silencios missing required key limiarDb"},
      {"modo_desenho", R"({"ativo":"sim"})",
       "invalid args `ativo` for command `modo_desenho`: invalid type: string \"sim\", expected a boolean"},
  };
  for (const auto& c : casos) {
    auto v = invocar(c.cmd, c.args);
    const json::Valor* e = v.campo("erro");
    ASSERT_TRUE(e && e->texto()) << c.cmd << ": " << json::compacto(v);
    EXPECT_EQ(*e->texto(), c.erro);
  }
}

TEST_F(PonteReal, PastaRegistrosETexto) {
  auto v = invocar("pasta_registros", "{}");
  const json::Valor* r = v.campo("resposta");
  ASSERT_TRUE(r && r->texto()) << json::compacto(v);
  // Only the ending is compared, because the folders before it depend on the environment.
  EXPECT_TRUE(r->texto()->ends_with("com.kel.nodi"));
}

}  // namespace
