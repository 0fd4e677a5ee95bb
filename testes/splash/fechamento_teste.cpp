// The close handshake and the paths where there is no splash, without a display.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <future>
#include <thread>

#include "splash/caixa.h"
#include "splash/splash.h"

namespace nodi {
namespace {

using namespace std::chrono_literals;

void zerar() {
  JANELA_SPLASH.store(0);
  PASSO_SPLASH.store(0);
  SPLASH_FECHANDO.store(0);
}

// How many posts reached the mailbox since it was last emptied.
std::uint64_t postagens() {
  std::uint64_t n = 0;
  if (read(descritor_caixa(), &n, sizeof n) != sizeof n) return 0;
  return n;
}

TEST(FecharSplash, UmFechamentoSoNasDuasOrdensEntreDuasThreads) {
  constexpr int VOLTAS = 10000;
  // Two threads for all the rounds, met at a barrier each round: starting
  // two threads a round cost minutes on a loaded machine.
  std::barrier inicio(3), fim(3);
  std::uint64_t janela = 0;
  int ordem = 0;
  std::atomic<bool> primeiro_feito{false};
  // Splash first, closer first, or both at once in no fixed order. The one
  // that goes second sleeps until the first is done.
  auto depois_do_primeiro = [&] { primeiro_feito.wait(false); };
  auto feito = [&] {
    primeiro_feito.store(true);
    primeiro_feito.notify_one();
  };
  std::thread splash([&] {
    for (int i = 0; i < VOLTAS; ++i) {
      inicio.arrive_and_wait();
      if (ordem == 1) depois_do_primeiro();
      publicar_janela_splash(janela);
      if (ordem == 0) feito();
      fim.arrive_and_wait();
    }
  });
  std::thread fechador([&] {
    for (int i = 0; i < VOLTAS; ++i) {
      inicio.arrive_and_wait();
      if (ordem == 0) depois_do_primeiro();
      fechar_splash();
      if (ordem == 1) feito();
      fim.arrive_and_wait();
    }
  });
  int falhas = 0, primeira_falha = -1;
  for (int i = 0; i < VOLTAS; ++i) {
    zerar();
    janela = abrir_caixa();
    ordem = i % 3;
    primeiro_feito.store(false);
    inicio.arrive_and_wait();
    fim.arrive_and_wait();
    const bool certo = JANELA_SPLASH.load() == 0 && postagens() == 1 &&
                       retirar_mensagens() == std::uint32_t{MENSAGEM_FECHAR};
    if (!certo && falhas++ == 0) primeira_falha = i;
    fechar_caixa(janela);
  }
  splash.join();
  fechador.join();
  EXPECT_EQ(falhas, 0) << "first wrong round: " << primeira_falha;
}

TEST(FecharSplash, PostagemParaJanelaFechadaOuNenhumaEDescartada) {
  zerar();
  const std::uint64_t antiga = abrir_caixa();
  fechar_caixa(antiga);
  EXPECT_FALSE(postar_splash(antiga, MENSAGEM_FECHAR));
  EXPECT_FALSE(postar_splash(0, MENSAGEM_PASSO));
  const std::uint64_t nova = abrir_caixa();
  EXPECT_FALSE(postar_splash(antiga, MENSAGEM_FECHAR));
  EXPECT_EQ(retirar_mensagens(), 0u);
  EXPECT_TRUE(postar_splash(nova, MENSAGEM_PASSO));
  EXPECT_EQ(retirar_mensagens(), std::uint32_t{MENSAGEM_PASSO});
  fechar_caixa(nova);
}

TEST(AvancarSplash, SoSobeEAvisaAJanela) {
  zerar();
  const std::uint64_t janela = abrir_caixa();
  JANELA_SPLASH.store(janela);
  avancar_splash(2);
  avancar_splash(1);
  EXPECT_EQ(PASSO_SPLASH.load(), 2u);
  EXPECT_EQ(postagens(), 2u);
  EXPECT_EQ(retirar_mensagens(), std::uint32_t{MENSAGEM_PASSO});
  fechar_caixa(janela);
  zerar();
}

TEST(ExecutarSplash, ImagemEstragadaNaoMostraNadaENaoAtrapalha) {
  zerar();
  const std::byte lixo[16] = {};
  RecursosSplash r = recursos_splash();
  r.imagem_png = lixo;
  auto fim = std::async(std::launch::async, [r] { executar_splash(r); });
  ASSERT_EQ(fim.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(JANELA_SPLASH.load(), 0u);
  EXPECT_FALSE(splash_aberta());
  // The rest of start-up goes on as if there were a splash.
  avancar_splash(1);
  fechar_splash();
  EXPECT_EQ(PASSO_SPLASH.load(), 1u);
  zerar();
}

TEST(ExecutarSplash, SemTelaTerminaCalado) {
  zerar();
  const char* tela = getenv("DISPLAY");
  const std::string guardada = tela ? tela : "";
  setenv("DISPLAY", ":65533", 1);
  auto t = iniciar_splash();
  ASSERT_TRUE(t);
  auto fim = std::async(std::launch::async, [&] { t->join(); });
  EXPECT_EQ(fim.wait_for(5s), std::future_status::ready);
  fim.wait();
  if (tela)
    setenv("DISPLAY", guardada.c_str(), 1);
  else
    unsetenv("DISPLAY");
  EXPECT_EQ(JANELA_SPLASH.load(), 0u);
  EXPECT_FALSE(splash_aberta());
}

}  // namespace
}  // namespace nodi
