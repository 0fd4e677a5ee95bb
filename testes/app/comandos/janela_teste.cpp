// The window commands a page calls on its own window, on a real shell.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "base/aplicacao.h"
#include "app/despachante.h"
#include "plataforma/ativos_web.h"
#include "plataforma/pool.h"
#include "plataforma/shell.h"

namespace {

using namespace nodi;
using namespace std::chrono_literals;

// Each test gets a started shell and one visible 900 by 600 window labelled main. Commands go
// through the real dispatcher, and their effects appear while rodar_ate turns the main loop.
class ComandosJanela : public ::testing::Test {
protected:
  void SetUp() override {
    auto s = plataforma::Shell::iniciar({.ativos = plataforma::ativos_web_teste()});
    ASSERT_TRUE(s) << s.error().texto();
    shell = std::move(*s);
    app.shell = shell.get();
    app.pool = &pool;
    plataforma::OpcoesJanela o;
    o.rotulo = "main";
    o.largura = 900;
    o.altura = 600;
    o.url = "nodi://app/teste.html";
    auto j = app.shell->criar_janela(o);
    ASSERT_TRUE(j) << j.error().texto();
    janela = *j;
    // A failed visibility read counts as not yet visible, so the wait goes on until the window
    // shows or five seconds pass.
    ASSERT_TRUE(plataforma::Shell::rodar_ate([&] { return janela->visivel().value_or(false); }, 5s));
  }

  std::string chamar(const std::string& comando, const std::string& json = "{}",
                     const std::string& rotulo = "main") {
    // The string is shared with the responder, which may still run after the wait below has timed
    // out and this call has returned.
    auto envelope = std::make_shared<std::string>();
    plataforma::Chamada c;
    c.comando = comando;
    c.carga = json;
    c.janela = rotulo;
    c.responder =
        plataforma::Respondedor::para(comando, [envelope](std::string e) { *envelope = std::move(e); });
    EXPECT_TRUE(despachar_comando(app, std::move(c))) << comando;
    // An empty string means no answer yet. After three seconds it is returned as it is and fails
    // the caller's comparison.
    plataforma::Shell::rodar_ate([&] { return !envelope->empty(); }, 3s);
    return *envelope;
  }

  // The pool is declared first so that it is destroyed last: app keeps raw pointers to it and to
  // the shell.
  plataforma::Pool pool;
  std::unique_ptr<plataforma::Shell> shell;
  Aplicacao app;
  plataforma::Janela* janela = nullptr;
};

TEST_F(ComandosJanela, MaximizaRestauraEInformaOTamanho) {
  // An envelope is J followed by the JSON result, or E followed by the JSON error.
  EXPECT_EQ(chamar("janela_tamanho"), R"(J{"largura":900,"altura":600})");
  EXPECT_EQ(chamar("janela_maximizada"), "Jfalse");
  EXPECT_EQ(chamar("janela_alternar_max"), "Jnull");
  // The command's answer does not prove that the window has changed, so the state is awaited
  // separately.
  ASSERT_TRUE(plataforma::Shell::rodar_ate([&] { return janela->maximizada().value_or(false); }, 5s));
  EXPECT_EQ(chamar("janela_maximizada"), "Jtrue");
  EXPECT_EQ(chamar("janela_alternar_max"), "Jnull");
  // The fallback is true here, so a failed read cannot pass for a restored window.
  EXPECT_TRUE(plataforma::Shell::rodar_ate([&] { return !janela->maximizada().value_or(true); }, 5s));
}

TEST_F(ComandosJanela, AlternaATelaCheiaDaJanela) {
  EXPECT_EQ(chamar("janela_alternar_cheia"), "Jnull");
  ASSERT_TRUE(plataforma::Shell::rodar_ate([&] { return janela->tela_cheia().value_or(false); }, 5s));
  EXPECT_EQ(chamar("janela_alternar_cheia"), "Jnull");
  EXPECT_TRUE(plataforma::Shell::rodar_ate([&] { return !janela->tela_cheia().value_or(true); }, 5s));
}

TEST_F(ComandosJanela, MinimizaEAceitaSoCoresHexadecimais) {
  EXPECT_EQ(chamar("janela_cor_fundo", R"({"cor":"#efefed"})"), "Jnull");
  // The refusal quotes the offending colour, and the error names both the argument and the
  // command.
  EXPECT_EQ(chamar("janela_cor_fundo", R"({"cor":"red; x"})"),
            R"(E"invalid args `cor` for command `janela_cor_fundo`: red; x")");
  EXPECT_EQ(chamar("janela_minimizar"), "Jnull");
  EXPECT_TRUE(plataforma::Shell::rodar_ate([&] { return janela->minimizada().value_or(false); }, 5s));
}

TEST_F(ComandosJanela, AreaDeTransferenciaIdaEVolta) {
  // The quotes and the accented letter must survive JSON decoding, the clipboard and encoding
  // again.
  EXPECT_EQ(chamar("area_escrever_texto", R"({"texto":"olá \"Nodi\""})"), "Jnull");
  EXPECT_EQ(chamar("area_ler_texto"), R"(J"olá \"Nodi\"")");
}

TEST_F(ComandosJanela, SoAJanelaQueChamaEAtendida) {
  // The fixture makes no window with this label, so the command must fail rather than fall back to
  // main.
  EXPECT_EQ(chamar("janela_maximizada", "{}", "nenhuma"), R"(E"current webview is not a WebviewWindow")");
  EXPECT_EQ(chamar("area_escrever_texto", "{}"),
            R"(E"command area_escrever_texto missing required key texto")");
}

}  // namespace
