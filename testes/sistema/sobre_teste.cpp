// The about window on a real shell under the test desktop. Its page here is
// the product's page, which never reports for "sobre": so these tests see
// the back end alone (the watchdog shows the window).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "apoio.h"
#include "base/aplicacao.h"
#include "base/idioma.h"
#include "app/instancia.h"
#include "app/janela_principal.h"
#include "plataforma/ativos_web.h"
#include "plataforma/janela_dialogo.h"
#include "plataforma/pool.h"
#include "plataforma/shell.h"
#include "sistema/sobre.h"

namespace {

using namespace nodi;
using namespace std::chrono_literals;
using plataforma::Janela;
using plataforma::Shell;

// The real shell, counting the windows it builds and the events it sends.
class ShellContado final : public Shell {
public:
  // Keeps only a reference, so the wrapped shell must outlive this object; TearDown resets the two
  // in that order.
  explicit ShellContado(Shell& s) : s_(s) {}
  void ao_comando(Despachante d) override { s_.ao_comando(std::move(d)); }
  void ao_evento_janela(TratadorEventoJanela t) override { s_.ao_evento_janela(std::move(t)); }
  Resultado<void> registrar_esquema(const std::string& n, TratadorEsquema t) override {
    return s_.registrar_esquema(n, std::move(t));
  }
  Resultado<Janela*> criar_janela(const plataforma::OpcoesJanela& o) override {
    // Counted before the call, so a creation that fails counts too. main goes through here as
    // well, which is why the tests expect 2 with one about window.
    ++criadas;
    return s_.criar_janela(o);
  }
  Janela* janela(std::string_view r) override {
    Janela* j = s_.janela(r);
    // The order of the conditions matters: exchange comes last, so the flag stays armed until a
    // lookup really finds "sobre", then goes off once. Later lookups pass straight through.
    if (r == "sobre" && j && fechar_sobre_ao_achar.exchange(false)) {
      // Gone for good while it is being looked up: the pointer handed back
      // outlives the window.
      j->fechar();
      // The lookup goes to s_, not to this override. While it still returns j, visivel() losing
      // its value also ends the wait; once it returns something else, the || stops before j is
      // touched.
      Shell::rodar_ate([&] { return s_.janela("sobre") != j || !j->visivel().has_value(); }, 5s);
    }
    return j;
  }
  std::vector<std::string> rotulos() const override { return s_.rotulos(); }
  Resultado<void> emitir(std::string n, std::string j) override {
    return s_.emitir(std::move(n), std::move(j));
  }
  Resultado<void> emitir_para(std::string r, std::string n, std::string j) override {
    // Counts just the announcement addressed to "sobre", before it is forwarded; other events pass
    // uncounted.
    if (r == "sobre" && n == "sobre-mostrar") ++anuncios;
    return s_.emitir_para(std::move(r), std::move(n), std::move(j));
  }
  plataforma::Canal canal(const plataforma::Chamada& c, std::uint64_t id) override { return s_.canal(c, id); }
  int executar() override { return s_.executar(); }
  void sair(int c) override { s_.sair(c); }

  // Atomic because the tests read and set these on the main thread while the calls under test run
  // on others.
  std::atomic<int> criadas{0}, anuncios{0};
  std::atomic<bool> fechar_sobre_ao_achar{false};

protected:
  bool enviar_canal(std::uint64_t, std::uint64_t, std::uint64_t, std::string) override { return false; }
  bool vista_viva(std::uint64_t, std::uint64_t) const override { return false; }

private:
  Shell& s_;
};

// Puts the counting shell between the application and the real one. The tests call the about
// window's functions from another thread while this one turns the main loop, then read the
// counters, the globals and the X server's own view of the windows.
class Sobre : public ::testing::Test {
protected:
  void SetUp() override {
    // These globals outlive each test, so they are set afresh here. Language 1 gives the English
    // texts, 0 the Portuguese and 2 the Spanish.
    IDIOMA_UI = 1;
    SOBRE_ABERTA = 0;
    JANELA_PRONTA_FEITA = 0;
    auto s = Shell::iniciar({.ativos = plataforma::ativos_web_teste()});
    ASSERT_TRUE(s) << s.error().texto();
    real = std::move(*s);
    contado = std::make_unique<ShellContado>(*real);
    app.shell = contado.get();
    app.pool = &pool;
    // Events of "sobre" reach its handler, which turns a close into a hide. With deixar_fechar set
    // the handler is skipped and the close destroys the window.
    app.shell->ao_evento_janela([this](const std::string& rotulo, plataforma::EventoJanela e) {
      if (rotulo == "sobre" && !deixar_fechar) tratar_evento_sobre(app, e);
    });
  }
  // Waits out what is left of 3.2 s since the last abrir(): opened 500 ms ago, it turns the loop
  // 2700 ms more. The counting shell goes before the real one it refers to.
  void TearDown() override {
    // The watchdog holds the application: let it finish first.
    Shell::rodar_ate([] { return false; }, std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::max(0ns, ultimo_abrir + 3200ms - Relogio::now())));
    contado.reset();
    real.reset();
    IDIOMA_UI = 0;
    SOBRE_ABERTA = 0;
  }

  // Returns null if the window can't be built. Otherwise it waits until the X server has it
  // viewable, then turns the loop 300 ms more so that its position and frame can settle before
  // they are measured.
  Janela* criar_main() {
    plataforma::OpcoesJanela o;
    o.rotulo = "main";
    o.largura = 1184;
    o.altura = 832;
    o.posicao = plataforma::Posicao{200, 100};
    o.url = "nodi://app/teste.html";
    auto j = app.shell->criar_janela(o);
    EXPECT_TRUE(j) << j.error().texto();
    if (!j) return nullptr;
    EXPECT_TRUE(Shell::rodar_ate([&] { return !teste::saida_de(comando_mapeada(*j)).empty(); }, 10s));
    Shell::rodar_ate([] { return false; }, 300ms);
    return *j;
  }
  // Prints "sim" when the X server reports the window viewable and nothing otherwise, so callers
  // test for empty output.
  static std::string comando_mapeada(Janela* j) {
    return "xwininfo -id " + std::to_string(j->xid()) + " 2>/dev/null | grep -q IsViewable && echo sim";
  }

  // Runs fn on another thread while the main loop turns, as a task would.
  template <class F>
  auto fora_do_principal(F fn) {
    using R = decltype(fn());
    std::optional<R> r;
    // Set after the result is stored, so seeing it true means r is filled.
    std::atomic<bool> pronto{false};
    std::thread t([&] {
      r.emplace(fn());
      pronto = true;
    });
    // The loop has to turn here because fn may wait for work done on the main thread. If the 20 s
    // run out, join still waits for fn, so r is never read empty.
    Shell::rodar_ate([&] { return pronto.load(); }, 20s);
    t.join();
    return std::move(*r);
  }

  Resultado<void> abrir() {
    ultimo_abrir = Relogio::now();
    return fora_do_principal([&] { return abrir_sobre(app); });
  }

  using Relogio = std::chrono::steady_clock;
  std::unique_ptr<Shell> real;
  std::unique_ptr<ShellContado> contado;
  // Declared before app so that it is destroyed after it: app.pool points here.
  plataforma::Pool pool;
  Aplicacao app;
  // Ten seconds back, so a test that never calls abrir() has nothing to wait for in TearDown.
  Relogio::time_point ultimo_abrir = Relogio::now() - 10s;
  bool deixar_fechar = false;  // the window's close goes through
};

// Both entry points fail with a text in the language set at the moment of the call, and leave no
// trace: no open flag, no announcement, no window.
TEST_F(Sobre, SemJanelaPrincipalNadaAcontece) {
  auto r = abrir();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().texto(), "main window not found");
  IDIOMA_UI = 0;
  EXPECT_EQ(fora_do_principal([&] { return abrir_sobre(app); }).error().texto(), "sem a janela principal");
  IDIOMA_UI = 2;
  EXPECT_EQ(fora_do_principal([&] { return janela_sobre(app); }).error().texto(), "sin la ventana principal");
  EXPECT_EQ(SOBRE_ABERTA.load(), 0);
  EXPECT_EQ(contado->anuncios.load(), 0);
  EXPECT_EQ(app.shell->janela("sobre"), nullptr);
}

TEST_F(Sobre, ModalSobreAPrincipalMostradaPeloVigiaEDevolvidaAoFechar) {
  Janela* main = criar_main();
  ASSERT_TRUE(main);
  EXPECT_FALSE(sobre_pronto());
  // Taken before opening, so the time measured below can't come out shorter than the watchdog's
  // own wait.
  const auto inicio = Relogio::now();
  ASSERT_TRUE(abrir());
  Janela* sobre = app.shell->janela("sobre");
  ASSERT_TRUE(sobre);
  EXPECT_EQ(plataforma::dono_do_dialogo(*sobre, *app.shell), main);
  EXPECT_NE(
      teste::saida_de("xprop -id " + std::to_string(sobre->xid()) + " _NET_WM_NAME").find("\"About Nodi\""),
      std::string::npos);
  EXPECT_NE(
      teste::saida_de("xprop -id " + std::to_string(sobre->xid()) + " _NET_WM_WINDOW_TYPE").find("DIALOG"),
      std::string::npos);
  EXPECT_FALSE(main->habilitada());
  EXPECT_TRUE(sobre_pronto());
  EXPECT_EQ(contado->anuncios.load(), 1);

  // The page never shows it: the watchdog does, after 3 s.
  EXPECT_FALSE(Shell::rodar_ate([&] { return sobre->visivel().value_or(false); }, 2500ms));
  // With the 2.5 s already spent above, the window has until about 4 s to appear; the next check
  // rules out anything before 2.9 s.
  ASSERT_TRUE(Shell::rodar_ate([&] { return sobre->visivel().value_or(false); }, 1500ms));
  EXPECT_GE(Relogio::now() - inicio, 2900ms);
  ASSERT_TRUE(Shell::rodar_ate([&] { return !teste::saida_de(comando_mapeada(sobre)).empty(); }, 5s));
  Shell::rodar_ate([] { return false; }, 300ms);

  // Centred on main's client area.
  const auto pm = main->posicao_externa(), ps = sobre->posicao_externa();
  const auto tm = main->tamanho_interno(), ts = sobre->tamanho_interno();
  const auto em = main->tamanho_externo();
  ASSERT_TRUE(pm && ps && tm && ts && em);
  EXPECT_EQ(ts->largura, 560u);
  EXPECT_EQ(ts->altura, 572u);
  // Takes the side borders as equal and the bottom one as thick as a side; the rest of the height
  // is the title bar. An outer 1192x860 around 1184x832 gives 4 and 28 - 4 = 24.
  const int borda_x = static_cast<int>(em->largura - tm->largura) / 2;
  const int borda_y = static_cast<int>(em->altura - tm->altura) - borda_x;
  // 280 and 286 are half of 560 and 572. With main at x 200, no border and 1184 inside, the centre
  // is 792 and the about window starts at 512.
  EXPECT_NEAR(ps->x + 280.0, pm->x + borda_x + tm->largura / 2.0, 2);
  EXPECT_NEAR(ps->y + 286.0, pm->y + borda_y + tm->altura / 2.0, 2);

  // Visible: a second call only focuses it.
  ASSERT_TRUE(abrir());
  EXPECT_EQ(contado->anuncios.load(), 1);
  EXPECT_FALSE(main->habilitada());

  // A second launch while it is open brings it, not main, forward.
  JANELA_PRONTA_FEITA = 1;
  ativar_instancia(app, {"nodi", "/tmp/x.nodi"}, "/");
  // Both ids are decimal, and the match must be at the start of the output.
  EXPECT_TRUE(Shell::rodar_ate(
      [&] { return teste::saida_de("xdotool getactivewindow").find(std::to_string(sobre->xid())) == 0; },
      3s));

  // Closing hides it and gives main back.
  sobre->fechar();
  // A failed query counts as visible, so a window that is gone can't pass for a hidden one.
  ASSERT_TRUE(Shell::rodar_ate([&] { return !sobre->visivel().value_or(true); }, 3s));
  EXPECT_EQ(app.shell->janela("sobre"), sobre);
  EXPECT_TRUE(main->habilitada());
  EXPECT_FALSE(sobre_pronto());

  // Opened again: the same window, centred and announced again.
  sobre->definir_posicao({0, 0});
  ASSERT_TRUE(abrir());
  EXPECT_EQ(app.shell->janela("sobre"), sobre);
  EXPECT_EQ(contado->criadas.load(), 2);  // main and sobre
  EXPECT_EQ(contado->anuncios.load(), 2);
  EXPECT_FALSE(main->habilitada());
  ASSERT_TRUE(Shell::rodar_ate([&] { return sobre->visivel().value_or(false); }, 4s));
  Shell::rodar_ate([] { return false; }, 300ms);
  const auto ps2 = sobre->posicao_externa();
  ASSERT_TRUE(ps2);
  EXPECT_EQ(ps2->x, ps->x);
  EXPECT_EQ(ps2->y, ps->y);
}

TEST_F(Sobre, FechadaAntesDoVigiaFicaEscondida) {
  Janela* main = criar_main();
  ASSERT_TRUE(main);
  ASSERT_TRUE(abrir());
  Janela* sobre = app.shell->janela("sobre");
  ASSERT_TRUE(sobre);
  Shell::rodar_ate([] { return false; }, 500ms);
  // As the page's close button does; the window was never shown.
  sobre->fechar();
  Shell::rodar_ate([] { return false; }, 100ms);
  EXPECT_TRUE(main->habilitada());
  // 500 + 100 + 3500 ms puts the end of this wait past the watchdog's 3 s.
  EXPECT_FALSE(Shell::rodar_ate([&] { return sobre->visivel().value_or(false); }, 3500ms));
}

// The window is looked up again by its label on the second turn of the main
// loop: one destroyed in between is not used, and nothing is shown.
TEST_F(Sobre, DestruidaEntreAsDuasVoltasNaoEhUsada) {
  Janela* main = criar_main();
  ASSERT_TRUE(main);
  // Built before the trap is armed, so the lookup that springs it is one made by abrir().
  ASSERT_TRUE(fora_do_principal([&] { return janela_sobre(app); }));
  deixar_fechar = true;
  contado->fechar_sobre_ao_achar = true;
  EXPECT_TRUE(abrir());
  // Proves the trap was sprung; without it the checks below could pass for another reason.
  EXPECT_FALSE(contado->fechar_sobre_ao_achar.load());
  EXPECT_EQ(app.shell->janela("sobre"), nullptr);
  EXPECT_EQ(contado->anuncios.load(), 0);
  EXPECT_TRUE(main->habilitada());
  EXPECT_FALSE(sobre_pronto());
}

TEST_F(Sobre, DuasChamadasAoMesmoTempoConstroemUmaJanela) {
  ASSERT_TRUE(criar_main());
  IDIOMA_UI = 0;
  std::atomic<int> prontas{0};
  Janela* a = nullptr;
  Janela* b = nullptr;
  std::thread t1([&] {
    a = janela_sobre(app).value_or(nullptr);
    ++prontas;
  });
  std::thread t2([&] {
    b = janela_sobre(app).value_or(nullptr);
    ++prontas;
  });
  // Both threads need the main loop turning. a and b are read only after the joins.
  Shell::rodar_ate([&] { return prontas == 2; }, 20s);
  t1.join();
  t2.join();
  ASSERT_TRUE(a);
  EXPECT_EQ(a, b);
  EXPECT_EQ(contado->criadas.load(), 2);
  // Built hidden, titled in the language of that moment.
  EXPECT_FALSE(a->visivel().value_or(true));
  EXPECT_NE(
      teste::saida_de("xprop -id " + std::to_string(a->xid()) + " _NET_WM_NAME").find("\"Sobre o Nodi\""),
      std::string::npos);
  EXPECT_FALSE(sobre_pronto());
}

TEST_F(Sobre, SegundaInstanciaMostraAPrincipalSoDepoisDePronta) {
  Janela* main = criar_main();
  ASSERT_TRUE(main);
  ASSERT_TRUE(fora_do_principal([&] { return janela_sobre(app); }));  // built, hidden
  main->esconder();
  Shell::rodar_ate([] { return false; }, 200ms);
  ativar_instancia(app, {}, "");
  // Until JANELA_PRONTA_FEITA is set, a second launch leaves main hidden.
  EXPECT_FALSE(Shell::rodar_ate([&] { return main->visivel().value_or(false); }, 500ms));

  JANELA_PRONTA_FEITA = 1;
  ativar_instancia(app, {}, "");
  EXPECT_TRUE(Shell::rodar_ate([&] { return main->visivel().value_or(false); }, 3s));
  // The about window exists but was not opened, so it is main that comes forward.
  EXPECT_FALSE(app.shell->janela("sobre")->visivel().value_or(true));
}

}  // namespace
