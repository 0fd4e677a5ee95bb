// The recording state without windows: phases and their events, lock ranks,
// the status thread and its wire form, the shortcuts by phase, the overlay
// modes and the frame and bar geometry.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "gravacao/atalhos.h"
#include "gravacao/controle.h"
#include "gravacao/estado.h"
#include "gravacao/janelas_auxiliares.h"
#include "gravacao/sessao_sintetica.h"
#include "gravacao/status.h"
#include "base/aplicacao.h"
#include "base/idioma.h"
#include "plataforma/principal.h"
#include "shell_falso.h"

using namespace nodi;
using nodi::teste::EventoEmitido;
using nodi::teste::ShellFalso;

namespace {

// Wires a fake shell, an application and a state together without windows. Calls go through app or
// estado, and the tests read back what the shell was asked to emit or send.
class EstadoGravacao : public ::testing::Test {
protected:
  void SetUp() override {
    // It takes no argument, so the thread it marks is the one running this setup, which also runs
    // the test body.
    plataforma::marcar_thread_principal();
    // Language 1 is English, which lets the tests compare error texts such as "nothing prepared"
    // literally.
    IDIOMA_UI = 1;
    motor = std::make_shared<MotorSintetico>(std::vector<InfoMonitor>{monitor_sintetico()});
    estado = std::make_shared<Estado>(".", "Nodi", Config{}, motor);
    app.shell = &shell;
    app.registrar_estado(estado);
  }

  // Stores a session and returns a reference to it. Moving the pointer does not move the object,
  // so the reference stays good until the stored session is reset or replaced.
  SessaoSintetica& guardar_sessao(AlvoSintetico alvo = {}) {
    alvo.monitor = monitor_sintetico();
    auto s = std::make_unique<SessaoSintetica>(std::move(alvo));
    SessaoSintetica& r = *s;
    *estado->sessao_gravacao.travar() = std::move(s);
    return r;
  }

  // Keeps only the phase events, in order. The payloads are JSON text, so the expected names carry
  // their own quotes.
  std::vector<std::string> fases() {
    std::vector<std::string> r;
    for (const auto& e : shell.eventos())
      if (e.nome == "gravacao-fase") r.push_back(e.carga);
    return r;
  }

  // Members are destroyed in reverse order. Being declared first, the shell outlives the
  // application that holds its address and the state whose subscribers use its channels.
  ShellFalso shell;
  Aplicacao app;
  std::shared_ptr<MotorSintetico> motor;
  std::shared_ptr<Estado> estado;
};

// Bytes past the last phase, here 5 and 255, read as idle rather than failing.
TEST(NomeFase, CadaByte) {
  const std::pair<std::uint8_t, const char*> casos[] = {
      {0, "\"ocioso\""}, {1, "\"contagem\""}, {2, "\"gravando\""}, {3, "\"pausado\""},
      {4, "\"salvando\""}, {5, "\"ocioso\""},  {255, "\"ocioso\""},
  };
  for (const auto& [b, nome] : casos) EXPECT_EQ(nome_fase(b), nome) << int(b);
}

TEST_F(EstadoGravacao, NovoEstadoOciosoOcultoPrimeiroId) {
  EXPECT_EQ(ler_fase(*estado), Fase::ocioso);
  EXPECT_EQ(overlay_modo(*estado), R"({"modo":"oculto"})");
  EXPECT_EQ(estado->proximo_id.load(), 1u);
}

TEST_F(EstadoGravacao, DefinirFaseAnunciaCadaVezComATravaLivre) {
  // The window's answer may ask for the phase at once: a lock still held
  // would deadlock (or, with the rank check, abort).
  std::vector<Fase> lidas;
  // Runs inside the emission and takes the phase lock again. Reading "gravando" there also shows
  // that the phase is stored before it is announced.
  shell.ao_emitir = [&] { lidas.push_back(ler_fase(*estado)); };
  definir_fase(*estado, app, Fase::gravando);
  // Setting the same phase again is announced again, hence two events.
  definir_fase(*estado, app, Fase::gravando);
  EXPECT_EQ(fases(), (std::vector<std::string>{"\"gravando\"", "\"gravando\""}));
  EXPECT_EQ(lidas, (std::vector<Fase>{Fase::gravando, Fase::gravando}));
}

TEST(TravasDoEstado, OrdemErradaAborta) {
#ifdef NDEBUG
  GTEST_SKIP() << "the rank check is a debug build's";
#else
  Estado e;
  // A death test runs its block in a child process, so the abort and the locks taken there leave
  // this process and e untouched.
  EXPECT_DEATH(
      {
        auto f = e.fase.travar();
        auto s = e.sessao_gravacao.travar();
      },
      "ordem de travas violada");
  // The settings lock is refused as well once the session lock is held, so config has to be copied
  // or locked before the session.
  EXPECT_DEATH(
      {
        auto s = e.sessao_gravacao.travar();
        auto c = e.config.travar();
      },
      "ordem de travas violada");
  // The documented order passes.
  auto a = e.assinantes.travar();
  // The guards live until the end of the test, so each lock is taken while the earlier ones are
  // still held.
  auto m = e.monitores_audio.travar();
  auto s = e.sessao_gravacao.travar();
  auto f = e.fase.travar();
#endif
}

// Fixes the number format on the wire: 0.7f is written with the few digits that identify it as a
// float, whole values keep ".0", and a NaN becomes null because JSON has no such number.
TEST(StatusGravacao, FormaNoFio) {
  struct Caso {
    StatusGravacao s;
    const char* json;
  } casos[] = {
      {{}, R"({"fase":"ocioso","tempo":0.0,"sistema":0.0,"microfone":0.0})"},
      {{Fase::gravando, 1.5, 0.7f, 1e-45f}, R"({"fase":"gravando","tempo":1.5,"sistema":0.7,"microfone":1e-45})"},
      {{Fase::pausado, 12.0, std::nanf(""), 1.0f}, R"({"fase":"pausado","tempo":12.0,"sistema":null,"microfone":1.0})"},
  };
  for (const auto& c : casos) EXPECT_EQ(json_status(c.s), c.json);
}

TEST_F(EstadoGravacao, TiqueMandaOMesmoAtodosEPicosUmaVez) {
  auto* monitores = new MonitoresSinteticos(0.7f, 0.25f);
  // The state takes ownership of the monitors here. The guard is a temporary, so the lock is free
  // again before the ticks need it.
  estado->monitores_audio.travar()->reset(monitores);
  estado->assinantes.travar()->push_back({1, shell.canal(11)});
  estado->assinantes.travar()->push_back({2, shell.canal(12)});
  ASSERT_TRUE(tique_status(*estado));
  ASSERT_TRUE(tique_status(*estado));
  const auto a = shell.mensagens(11), b = shell.mensagens(12);
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a[0], R"({"fase":"ocioso","tempo":0.0,"sistema":0.7,"microfone":0.25})");
  // The first tick takes the peaks and clears them. No sound follows, so the second reports 0.0
  // instead of repeating 0.7 and 0.25.
  EXPECT_EQ(a[1], R"({"fase":"ocioso","tempo":0.0,"sistema":0.0,"microfone":0.0})");
}

TEST_F(EstadoGravacao, EnvioRecusadoTiraSoAqueleAssinante) {
  for (std::uint32_t id : {1u, 2u, 3u}) estado->assinantes.travar()->push_back({id, shell.canal(id)});
  // Channel 2 accepts one message and refuses the next. Subscriber 3 stands behind it in the list,
  // so removing 2 must not make the same tick skip 3.
  shell.recusar(2, 2);
  tique_status(*estado);
  tique_status(*estado);  // 2 refuses here; 3 still gets this tick
  tique_status(*estado);
  EXPECT_EQ(shell.mensagens(1).size(), 3u);
  EXPECT_EQ(shell.mensagens(2).size(), 1u);
  EXPECT_EQ(shell.mensagens(3).size(), 3u);
  std::vector<std::uint32_t> ids;
  for (const auto& a : *estado->assinantes.travar()) ids.push_back(a.id);
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{1, 3}));
}

TEST_F(EstadoGravacao, TempoDaSessaoParadoNaPausaZeroSemSessao) {
  estado->assinantes.travar()->push_back({1, shell.canal(1)});
  SessaoSintetica& s = guardar_sessao();
  s.relogio()->iniciar();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The clock has to be running for the pause to take hold. Without it, the equal times below
  // would prove nothing.
  ASSERT_TRUE(s.pausar_relogio());
  tique_status(*estado);
  // A clock still running would advance by about 30 ms here, so equal messages mean that the pause
  // froze it.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  tique_status(*estado);
  // The session goes while the phase is still "salvando": the time depends on a session being
  // present, not on the phase.
  estado->sessao_gravacao.travar()->reset();
  *estado->fase.travar() = Fase::salvando;
  tique_status(*estado);
  const auto m = shell.mensagens(1);
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0], m[1]);  // frozen while paused
  EXPECT_EQ(m[0].find("\"tempo\":0.0,"), std::string::npos);  // 20 ms were recorded
  EXPECT_EQ(m[2], R"({"fase":"salvando","tempo":0.0,"sistema":0.0,"microfone":0.0})");
}

TEST_F(EstadoGravacao, AssinarCancelarIdsEUmaThread) {
  EXPECT_EQ(assinar_niveis(estado, shell.canal(1)), 1u);
  EXPECT_EQ(assinar_niveis(estado, shell.canal(2)), 2u);
  EXPECT_TRUE(estado->status_ativo.load());
  // Leaves the status thread time for at least two rounds to both channels before they are
  // cancelled.
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  cancelar_niveis(*estado, 1);
  cancelar_niveis(*estado, 2);
  cancelar_niveis(*estado, 99);  // unknown: no error
  const auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  // The thread ends by itself after the last subscriber has gone. The deadline turns a thread that
  // never ends into a failed expectation instead of a hang.
  while (estado->status_ativo.load() && std::chrono::steady_clock::now() < fim)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(estado->status_ativo.load());
  const auto a = shell.mensagens(1), b = shell.mensagens(2);
  EXPECT_GE(a.size(), 2u);
  // One thread built each message for both.
  ASSERT_GE(b.size(), 2u);
  EXPECT_EQ(a[0], b[0]);
  // Ids go on counting after all subscribers have left, so a late cancel cannot hit a newer one.
  // The subscription also has to start a new thread.
  EXPECT_EQ(assinar_niveis(estado, shell.canal(3)), 3u);
  EXPECT_TRUE(estado->status_ativo.load());
  cancelar_niveis(*estado, 3);
  while (estado->status_ativo.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

TEST_F(EstadoGravacao, AssinarContraOFimDaThreadNuncaFicaSemThread) {
  for (int i = 0; i < 200; ++i) {
    const std::uint32_t id = assinar_niveis(estado, shell.canal(100 + i));
    cancelar_niveis(*estado, id);
    // The occasional pause shifts the next subscription to other moments in the thread's life,
    // including the one where it is about to stop.
    if (i % 7 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(34));
  }
  // This subscription stays. It gets messages only if a thread serves it, so two or more show that
  // it did not rely on one already on its way out.
  const std::uint32_t id = assinar_niveis(estado, shell.canal(999));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_GE(shell.mensagens(999).size(), 2u);
  cancelar_niveis(*estado, id);
  while (estado->status_ativo.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

TEST(AcaoAtalho, TabelaPorFase) {
  using plataforma::Atalho;
  using plataforma::EstadoAtalho;
  using A = AcaoAtalho;
  const Fase fases[] = {Fase::ocioso, Fase::contagem, Fase::gravando, Fase::pausado, Fase::salvando};
  // Both tables follow the order of fases: index 2 is recording, where the record key stops and
  // the pause key pauses. While saving, neither key does anything.
  const A gravar[] = {A::emitir_gravar, A::comecar, A::parar, A::parar, A::nada};
  const A pausar[] = {A::nada, A::nada, A::pausar, A::retomar, A::nada};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(acao_atalho(Atalho::gravar, EstadoAtalho::pressionado, fases[i]), gravar[i]) << i;
    EXPECT_EQ(acao_atalho(Atalho::pausar, EstadoAtalho::pressionado, fases[i]), pausar[i]) << i;
    // Releasing a key does nothing in the five phases, so one press and release acts once.
    EXPECT_EQ(acao_atalho(Atalho::gravar, EstadoAtalho::solto, fases[i]), A::nada);
    EXPECT_EQ(acao_atalho(Atalho::pausar, EstadoAtalho::solto, fases[i]), A::nada);
  }
}

TEST_F(EstadoGravacao, AtalhoOciosoSoParaMain) {
  tratar_atalho(app, plataforma::Atalho::gravar, plataforma::EstadoAtalho::pressionado);
  tratar_atalho(app, plataforma::Atalho::pausar, plataforma::EstadoAtalho::pressionado);
  // The idle record key only tells the main window, with "null" as its payload, and the pause key
  // adds no event.
  EXPECT_EQ(shell.eventos(), (std::vector<EventoEmitido>{{"main", "atalho-gravar", "null"}}));
}

TEST_F(EstadoGravacao, PausarRetomarComecar) {
  // Without a stored session there is nothing to start, so this fails before a phase is announced.
  EXPECT_EQ(comecar(app, estado).error().texto(), "nothing prepared");
  SessaoSintetica& s = guardar_sessao();
  *estado->fase.travar() = Fase::contagem;
  pausar_gravacao(app, *estado);  // before the start: nothing
  EXPECT_TRUE(fases().empty());
  ASSERT_TRUE(comecar(app, estado));
  EXPECT_EQ(fases(), (std::vector<std::string>{"\"gravando\""}));
  // A second start before the stamp starts nothing again.
  ASSERT_TRUE(comecar(app, estado));
  EXPECT_EQ(fases().size(), 1u);
  const auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  // The start returns before the clock is stamped, and a pause needs a running clock. The deadline
  // keeps a missing stamp from hanging the test.
  while (!s.relogio_iniciado() && std::chrono::steady_clock::now() < fim)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(s.relogio_iniciado());
  pausar_gravacao(app, *estado);
  const auto primeira = s.relogio()->pausa_aberta();
  pausar_gravacao(app, *estado);
  // A repeated pause must keep the first opening time. Moving it would count part of the paused
  // time as recorded.
  EXPECT_EQ(s.relogio()->pausa_aberta(), primeira);
  retomar_gravacao(app, *estado);
  retomar_gravacao(app, *estado);  // no pause open: still announced
  // One start, two pauses and two resumes give five events, since a repeated call is announced
  // even when the clock does not change.
  EXPECT_EQ(fases(), (std::vector<std::string>{"\"gravando\"", "\"pausado\"", "\"pausado\"", "\"gravando\"",
                                               "\"gravando\""}));
  // With a session the layer is built; a shell that cannot build it says so.
  EXPECT_EQ(modo_desenho(*estado, app, true).error().texto(), "criar janela desenho: no windows here");
}

TEST_F(EstadoGravacao, ModoDesenhoSemSessao) {
  EXPECT_EQ(modo_desenho(*estado, app, true).error().texto(), "no recording in progress");
}

TEST_F(EstadoGravacao, SelecionarRegiaoSoOcioso) {
  *estado->fase.travar() = Fase::gravando;
  // The refusal comes before any event is emitted, so the windows of the running recording hear
  // nothing of it.
  EXPECT_EQ(selecionar_regiao(*estado, app, std::nullopt).error().texto(), "a recording is already in progress");
  EXPECT_TRUE(shell.eventos().empty());
}

TEST(SoltarEstado, SoltaASessaoEOsMonitores) {
  // The counter is shared by all synthetic sessions and other tests add to it, so only the
  // increase by one is meaningful.
  const int antes = SessaoSintetica::soltas.load();
  auto e = std::make_shared<Estado>();
  *e->sessao_gravacao.travar() = std::make_unique<SessaoSintetica>(AlvoSintetico{});
  // This is the only owner, so the reset destroys the state and with it the session it holds.
  e.reset();
  EXPECT_EQ(SessaoSintetica::soltas.load(), antes + 1);
}

// An absent region or initial size is written as null instead of being left out, rectangles and
// sizes become plain lists, and negative values such as -5 pass through unchanged.
TEST(ModoOverlay, JsonDeCadaModo) {
  InfoMonitor m = monitor_sintetico(7);
  struct Caso {
    ModoOverlay modo;
    const char* json;
  } casos[] = {
      {OverlayOculto{}, R"({"modo":"oculto"})"},
      {OverlayRegiao{m, {{1280, 720}, {-5, 3}}, std::array<std::uint32_t, 2>{1280, 720}},
       R"({"modo":"regiao","monitor":{"id":7,"nome":"screen","principal":true,"x":0,"y":0,"largura":1920,)"
       R"("altura":1080,"hz":60},"recentes":[[1280,720],[-5,3]],"inicial":[1280,720]})"},
      {OverlayRegiao{m, {}, std::nullopt},
       R"({"modo":"regiao","monitor":{"id":7,"nome":"screen","principal":true,"x":0,"y":0,"largura":1920,)"
       R"("altura":1080,"hz":60},"recentes":[],"inicial":null})"},
      {OverlayContagem{3, std::nullopt}, R"({"modo":"contagem","segundos":3,"regiao":null})"},
      {OverlayContagem{5, RetanguloMonitor{-10, 20, 640, 480}}, R"({"modo":"contagem","segundos":5,"regiao":[-10,20,640,480]})"},
      {OverlayMoldura{RetanguloMonitor{100, 100, 400, 300}}, R"({"modo":"moldura","regiao":[100,100,400,300]})"},
  };
  for (const auto& c : casos) EXPECT_EQ(json_modo_overlay(c.modo), c.json);
}

// The ring is 12 pixels wide at scale 1.0: 100 - 12 = 88 for the corner and 400 + 2 * 12 = 424 for
// the width. At 1.5 it is 18, giving 82. A missing scale counts as 1.0.
TEST(Geometria, AnelEBarra) {
  const RetanguloMonitor r{100, 100, 400, 300};
  auto a = anel_moldura(r, 1.0);
  EXPECT_EQ(a.externo.x, 88);
  EXPECT_EQ(a.externo.y, 88);
  EXPECT_EQ(a.externo.largura, 424u);
  EXPECT_EQ(a.externo.altura, 324u);
  EXPECT_EQ(a.interno.x, 100);
  EXPECT_EQ(a.interno.largura, 400u);
  EXPECT_EQ(anel_moldura(r, 1.5).externo.x, 82);  // 18 pixels
  EXPECT_EQ(anel_moldura(r, std::nullopt).externo.x, 88);
  EXPECT_EQ(altura_barra(false, 1.0), 72u);
  EXPECT_EQ(altura_barra(true, 1.0), 120u);
  // The height scales with the display: 120 * 1.5 = 180. A NaN or negative scale gives 0 instead
  // of a meaningless unsigned number.
  EXPECT_EQ(altura_barra(true, 1.5), 180u);
  EXPECT_EQ(altura_barra(false, std::nan("")), 0u);
  EXPECT_EQ(altura_barra(false, -2.0), 0u);
  // Values beyond the 32-bit range stop at its ends. A plain cast of 1e20 to int would be
  // undefined behaviour.
  EXPECT_EQ(truncar_i32(1e20), 2147483647);
  EXPECT_EQ(truncar_i32(-1e20), -2147483647 - 1);
}

}  // namespace
