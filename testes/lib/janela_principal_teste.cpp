// The main window's readiness with a real shell: a page that never reports
// is shown by the fallback; the page's own report shows it at once, once.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "base/aplicacao.h"
#include "lib/despachante.h"
#include "lib/executar.h"
#include "lib/janela_principal.h"
#include "plataforma/ativos_web.h"
#include "plataforma/pool.h"
#include "plataforma/shell.h"

namespace {

using namespace nodi;
using namespace std::chrono_literals;

TEST(JanelaPrincipal, PaginaQueNuncaAvisaEMostradaAposOitoSegundos) {
  const auto dados = std::filesystem::temp_directory_path() / "nodi-janela-principal-teste";
  std::filesystem::remove_all(dados);
  setenv("APPDATA", dados.c_str(), 1);

  auto shell = plataforma::Shell::iniciar({.ativos = plataforma::ativos_web_teste()});
  ASSERT_TRUE(shell) << shell.error().texto();
  plataforma::Pool pool;
  Aplicacao app;
  app.shell = shell->get();
  app.pool = &pool;
  // The test page answers its own commands and never calls janela_pronta.
  app.shell->ao_comando([&app](plataforma::Chamada&& c) {
    if (c.comando == "teste_pronto") {
      c.responder.json("null");
      return true;
    }
    return despachar_comando(app, std::move(c));
  });

  plataforma::OpcoesJanela o;
  o.rotulo = "main";
  o.visivel = false;
  o.url = "nodi://app/teste.html";
  auto j = app.shell->criar_janela(o);
  ASSERT_TRUE(j) << j.error().texto();

  const auto inicio = std::chrono::steady_clock::now();
  preparar_app(app);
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

}  // namespace
