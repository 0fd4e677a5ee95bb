// The main window's readiness with a real shell: a page that never reports
// is shown by the fallback; the page's own report shows it at once, once.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/aplicacao.h"
#include "app/despachante.h"
#include "app/executar.h"
#include "app/janela_principal.h"
#include "plataforma/ativos_web.h"
#include "plataforma/pool.h"
#include "plataforma/shell.h"

namespace {

using namespace nodi;
using namespace std::chrono_literals;

// A real shell and pool, the product's dispatcher behind the test page's own
// commands, and a hidden "main" showing the test page at `url`.
class JanelaPrincipal : public ::testing::Test {
protected:
  void abrir(const std::string& nome_dados, const std::string& url,
             std::optional<std::string> janela_json = std::nullopt) {
    dados = std::filesystem::temp_directory_path() / nome_dados;
    std::filesystem::remove_all(dados);
    setenv("APPDATA", dados.c_str(), 1);
    if (janela_json) {
      std::filesystem::create_directories(dados / "com.kel.nodi");
      std::ofstream(dados / "com.kel.nodi" / "janela.json") << *janela_json;
    }
    auto s = plataforma::Shell::iniciar({.ativos = plataforma::ativos_web_teste()});
    ASSERT_TRUE(s) << s.error().texto();
    shell = std::move(*s);
    app.shell = shell.get();
    app.pool = &pool;
    // The test page answers its own commands and never calls janela_pronta.
    app.shell->ao_comando([this](plataforma::Chamada&& c) {
      if (c.comando == "teste_pronto" || c.comando == "teste_relatorio") {
        if (c.comando == "teste_pronto")
          pronta = true;
        else
          relatorio = std::get<std::string>(c.carga);
        c.responder.json("null");
        return true;
      }
      return despachar_comando(app, std::move(c));
    });
    plataforma::OpcoesJanela o;
    o.rotulo = "main";
    o.visivel = false;
    o.url = url;
    auto j = app.shell->criar_janela(o);
    ASSERT_TRUE(j) << j.error().texto();
    main = *j;
  }
  void TearDown() override { std::filesystem::remove_all(dados); }

  std::filesystem::path dados;
  std::unique_ptr<plataforma::Shell> shell;
  plataforma::Pool pool;
  Aplicacao app;
  plataforma::Janela* main = nullptr;
  bool pronta = false;
  std::optional<std::string> relatorio;
};

TEST_F(JanelaPrincipal, PaginaQueNuncaAvisaEMostradaAposOitoSegundos) {
  ASSERT_NO_FATAL_FAILURE(abrir("nodi-janela-principal-teste", "nodi://app/teste.html"));
  auto* j = &main;
  const auto inicio = std::chrono::steady_clock::now();
  ASSERT_TRUE(preparar_app(app));
  // With no janela.json at 1920x1080: 1184x832.
  auto tam = (*j)->tamanho_interno();
  ASSERT_TRUE(tam);
  EXPECT_EQ(tam->largura, 1184u);
  EXPECT_EQ(tam->altura, 832u);

  EXPECT_FALSE(plataforma::Shell::rodar_ate([&] { return (*j)->visivel().value_or(false); }, 6s));
  ASSERT_TRUE(plataforma::Shell::rodar_ate([&] { return (*j)->visivel().value_or(false); }, 6s));
  EXPECT_GE(std::chrono::steady_clock::now() - inicio, 7500ms);
  EXPECT_EQ(JANELA_PRONTA_FEITA.load(), 1);

  // Centred on the work area, once the window manager has placed it.
  auto m = (*j)->monitor_atual();
  ASSERT_TRUE(m);
  const double centro = m->area_trabalho.x + m->area_trabalho.largura / 2.0;
  auto centrada = [&] {
    auto pos = (*j)->posicao_externa();
    return pos && std::abs(pos->x + 1184 / 2.0 - centro) < 20;
  };
  EXPECT_TRUE(plataforma::Shell::rodar_ate(centrada, 3s));

  std::filesystem::remove_all(dados);
}

// A page that reads the settings as its very first act may send it while
// the set-up still sizes "main" in the loop: it gets the whole record, and a
// saved maximised window still comes up maximised.
TEST_F(JanelaPrincipal, PrimeiroComandoDaPaginaAchaOsEstados) {
  ASSERT_NO_FATAL_FAILURE(abrir("nodi-janela-principal-primeiro", "nodi://app/teste.html?primeiro=config_ler",
                                "[10,20,1300,900,true]"));
  ASSERT_TRUE(preparar_app(app));
  ASSERT_TRUE(plataforma::Shell::rodar_ate([&] { return pronta; }, 20s));
  ASSERT_TRUE(app.shell->emitir_para("main", "teste-cenario", R"({"nome":"primeiro"})"));
  ASSERT_TRUE(plataforma::Shell::rodar_ate([&] { return relatorio.has_value(); }, 20s));
  auto r = nlohmann::json::parse(*relatorio);
  ASSERT_TRUE(r["ok"].get<bool>()) << *relatorio;
  auto resposta = nlohmann::json::parse(r["detalhe"].get<std::string>());
  ASSERT_TRUE(resposta["valor"].is_object()) << *relatorio;
  EXPECT_EQ(resposta["valor"].size(), 16u) << *relatorio;

  // Shown, then maximised at its saved normal size.
  marcar_janela_pronta(app, "main");
  EXPECT_TRUE(plataforma::Shell::rodar_ate([&] { return main->maximizada().value_or(false); }, 10s));
}

}  // namespace
