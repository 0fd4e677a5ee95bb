// Only the main window's page may report the main window ready: a call from
// an auxiliary window neither shows that window nor uses up the one call.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "base/aplicacao.h"
#include "app/despachante.h"
#include "app/janela_principal.h"
#include "plataforma/ativos_web.h"
#include "plataforma/pool.h"
#include "plataforma/shell.h"

namespace {

using namespace nodi;
using namespace std::chrono_literals;

// Sends janela_pronta through the product's dispatcher as if from a chosen window, then looks at
// which windows became visible and at the process-wide JANELA_PRONTA_FEITA. This helper turns the
// loop until the answer arrives and returns it, or an empty string after 2 s. The order matters:
// the auxiliary window calls first, so the main window's later call proves that the one use was
// still left.
std::string chamar(Aplicacao& app, const std::string& janela, const std::string& comando) {
  auto envelope = std::make_shared<std::string>();
  plataforma::Chamada c;
  c.comando = comando;
  c.carga = std::string("{}");
  c.janela = janela;
  // The responder shares ownership of the string, so an answer that comes after the wait has ended
  // still has somewhere to go.
  c.responder =
      plataforma::Respondedor::para(comando, [envelope](std::string e) { *envelope = std::move(e); });
  EXPECT_TRUE(despachar_comando(app, std::move(c)));
  plataforma::Shell::rodar_ate([&] { return !envelope->empty(); }, 2s);
  return *envelope;
}

TEST(JanelaPronta, SoAJanelaPrincipalAvisa) {
  const auto dados = std::filesystem::temp_directory_path() / "nodi-janela-pronta-teste";
  std::filesystem::remove_all(dados);
  setenv("APPDATA", dados.c_str(), 1);

  auto shell = plataforma::Shell::iniciar({.ativos = plataforma::ativos_web_teste()});
  ASSERT_TRUE(shell) << shell.error().texto();
  plataforma::Pool pool;
  Aplicacao app;
  app.shell = shell->get();
  app.pool = &pool;

  plataforma::Janela* janelas[2] = {};
  const char* rotulos[2] = {"main", "barra"};
  for (int i = 0; i < 2; ++i) {
    plataforma::OpcoesJanela o;
    o.rotulo = rotulos[i];
    o.visivel = false;
    o.url = "nodi://app/teste.html";
    auto j = app.shell->criar_janela(o);
    ASSERT_TRUE(j) << j.error().texto();
    janelas[i] = *j;
  }

  // The refusal is silent: the auxiliary window gets the same answer as the main one, so only the
  // windows' state tells the two apart.
  EXPECT_EQ(chamar(app, "barra", "janela_pronta"), "Jnull");
  // Turns the loop for the full 500 ms, so that a late showing would be caught too.
  EXPECT_FALSE(plataforma::Shell::rodar_ate([&] { return janelas[1]->visivel().value_or(false); }, 500ms));
  EXPECT_FALSE(janelas[0]->visivel().value_or(false));
  // Still 0, which relies on nothing earlier in this process having marked the window ready.
  EXPECT_EQ(JANELA_PRONTA_FEITA.load(), 0);

  EXPECT_EQ(chamar(app, "main", "janela_pronta"), "Jnull");
  EXPECT_TRUE(plataforma::Shell::rodar_ate([&] { return janelas[0]->visivel().value_or(false); }, 3s));
  EXPECT_EQ(JANELA_PRONTA_FEITA.load(), 1);
  EXPECT_FALSE(janelas[1]->visivel().value_or(false));

  std::filesystem::remove_all(dados);
}

}  // namespace
