// The recording road over the stand-in engine: preparing, starting,
// stopping, saving, discarding, and the pure rules of the finishing step.
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "captura/sessao.h"
#include "gravacao/config_salvar.h"
#include "gravacao/controle.h"
#include "gravacao/estado.h"
#include "gravacao/finalizar.h"
#include "gravacao/janelas_auxiliares.h"
#include "gravacao/sessao_sintetica.h"
#include "base/aplicacao.h"
#include "base/idioma.h"
#include "plataforma/principal.h"
#include "plataforma/shell.h"
#include "shell_falso.h"

using namespace nodi;

namespace {

std::string ler(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class Gravar : public ::testing::Test {
protected:
  void SetUp() override {
    plataforma::marcar_thread_principal();
    IDIOMA_UI = 1;
    std::string modelo = (std::filesystem::temp_directory_path() / "nodi-gravar-XXXXXX").string();
    raiz = ::mkdtemp(modelo.data());
    Config c;
    c.pasta = (raiz / "proj").string();
    c.contagem = 0;
    motor = std::make_shared<MotorSintetico>(std::vector<InfoMonitor>{monitor_sintetico()});
    estado = std::make_shared<Estado>(raiz.string(), "Nodi", c, motor);
    app.shell = &shell;
    app.registrar_estado(estado);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(raiz, ec);
    IDIOMA_UI = 0;
  }

  std::vector<std::string> fases() {
    std::vector<std::string> r;
    for (const auto& e : shell.eventos())
      if (e.nome == "gravacao-fase") r.push_back(e.carga);
    return r;
  }
  std::string pasta_da_sessao() { return (*estado->sessao_gravacao.travar())->pasta(); }
  void esperar_inicio() {
    const auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < fim) {
      {
        auto s = estado->sessao_gravacao.travar();
        if (*s && (*s)->relogio_iniciado()) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    FAIL() << "the clock was never stamped";
  }

  std::filesystem::path raiz;
  teste::ShellFalso shell;
  Aplicacao app;
  std::shared_ptr<MotorSintetico> motor;
  std::shared_ptr<Estado> estado;
};

TEST_F(Gravar, SemContagemComecaEPararSalvaOProjeto) {
  ASSERT_TRUE(gravar(app, estado, PedidoMonitor{1}));
  EXPECT_EQ(fases(), (std::vector<std::string>{"\"contagem\"", "\"gravando\""}));
  EXPECT_EQ(gravar(app, estado, PedidoMonitor{1}).error().texto(), "a recording is already in progress");
  const std::string pasta = pasta_da_sessao();
  EXPECT_EQ(std::filesystem::path(pasta).parent_path(), raiz / "proj");
  esperar_inicio();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto r = parar_gravacao(app, estado);
  ASSERT_TRUE(r) << r.error().texto();
  EXPECT_EQ(fases(), (std::vector<std::string>{"\"contagem\"", "\"gravando\"", "\"salvando\"", "\"ocioso\""}));
  // The result goes out before the phase returns to ocioso.
  std::vector<std::string> nomes;
  for (const auto& e : shell.eventos())
    if (e.nome == "gravacao-concluida" || e.nome == "gravacao-fase") nomes.push_back(e.nome + e.carga);
  ASSERT_GE(nomes.size(), 2u);
  EXPECT_EQ(nomes[nomes.size() - 2], "gravacao-concluida" + serializar_resultado_gravacao(*r));
  EXPECT_EQ(serializar_resultado_gravacao(*r).rfind("{\"caminho\":", 0), 0u);
  EXPECT_GT(r->duracao, 0.03);
  auto p = ler_projeto(pasta);
  ASSERT_TRUE(p) << p.error().texto();
  EXPECT_EQ(p->versao, 1u);
  ASSERT_EQ(p->gravacoes.size(), 1u);
  EXPECT_EQ(p->gravacoes[0].id, "g1");
  EXPECT_EQ(p->gravacoes[0].tela.arquivo, "midia/tela.mp4");
  EXPECT_DOUBLE_EQ(p->gravacoes[0].duracao, r->duracao);
  EXPECT_FLOAT_EQ(p->edicao.webcam.tamanho, 0.22f);
  EXPECT_FALSE(p->edicao.cursor.esconder);
  EXPECT_EQ(parar_gravacao(app, estado).error().texto(), "no recording in progress");
}

// Under the usual umask every folder and file the recording made (project,
// media, key log, project file) is its user's alone.
TEST_F(Gravar, GravacaoComUmaskComumFicaPrivada) {
  const mode_t antes = ::umask(022);
  ASSERT_TRUE(gravar(app, estado, PedidoMonitor{1}));
  esperar_inicio();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto r = parar_gravacao(app, estado);
  ::umask(antes);
  ASSERT_TRUE(r) << r.error().texto();
  int vistos = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(raiz)) {
    struct stat st {};
    ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << e.path() << " " << std::oct << (st.st_mode & 0777);
    ++vistos;
  }
  EXPECT_GE(vistos, 4);
}

TEST_F(Gravar, PararAntesDoInicioApagaAPasta) {
  estado->config.travar()->contagem = 3;
  // The test shell cannot show the countdown: the session is given up.
  auto r = gravar(app, estado, PedidoMonitor{1});
  ASSERT_FALSE(r);
  EXPECT_EQ(fases(), (std::vector<std::string>{"\"contagem\"", "\"ocioso\""}));
  EXPECT_FALSE(ha_sessao(*estado));
  EXPECT_TRUE(std::filesystem::is_empty(raiz / "proj"));

  // A stored session whose clock never started.
  estado->config.travar()->contagem = 0;
  auto s = motor->iniciar_captura(*estado, PedidoMonitor{1});
  ASSERT_TRUE(s);
  const std::string pasta = (*s)->pasta();
  *estado->sessao_gravacao.travar() = std::move(*s);
  *estado->fase.travar() = Fase::contagem;
  EXPECT_EQ(parar_gravacao(app, estado).error().texto(), "the recording never started");
  EXPECT_EQ(fases(), (std::vector<std::string>{"\"contagem\"", "\"ocioso\"", "\"ocioso\""}));
  EXPECT_FALSE(std::filesystem::exists(pasta));
}

TEST_F(Gravar, VideoQueFalhaDeixaErroTxt) {
  ASSERT_TRUE(gravar(app, estado, PedidoMonitor{1}));
  esperar_inicio();
  const std::string pasta = pasta_da_sessao();
  (*estado->sessao_gravacao.travar())->anotar_erro_video("disk full");
  auto r = parar_gravacao(app, estado);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().texto(), "finishing the video: disk full");
  EXPECT_EQ(ler(std::filesystem::path(pasta) / "erro.txt"), "finishing the video: disk full");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(pasta) / "projeto.json"));
  EXPECT_EQ(fases().back(), "\"ocioso\"");
}

TEST_F(Gravar, DescartarApagaENadaMudaDuranteUmSalvamento) {
  ASSERT_TRUE(gravar(app, estado, PedidoMonitor{1}));
  const std::string pasta = pasta_da_sessao();
  descartar(app, estado);
  EXPECT_FALSE(std::filesystem::exists(pasta));
  EXPECT_EQ(fases(), (std::vector<std::string>{"\"contagem\"", "\"gravando\"", "\"salvando\"", "\"ocioso\""}));
  // A save holds the session already: a discard then announces nothing.
  *estado->fase.travar() = Fase::salvando;
  const auto n = shell.eventos().size();
  descartar(app, estado);
  EXPECT_EQ(shell.eventos().size(), n);
  EXPECT_EQ(ler_fase(*estado), Fase::salvando);
  EXPECT_EQ(gravar(app, estado, PedidoMonitor{1}).error().texto(), "a recording is already in progress");
  // Idle without a session: ocioso again.
  *estado->fase.travar() = Fase::ocioso;
  descartar(app, estado);
  EXPECT_EQ(fases().back(), "\"ocioso\"");
}

TEST_F(Gravar, FalhaDoPreparoVoltaAoInicio) {
  motor->falha = "monitor not found";
  EXPECT_EQ(gravar(app, estado, PedidoRegiao{1, 0, 0, 1200, 1200}).error().texto(), "monitor not found");
  EXPECT_EQ(fases(), std::vector<std::string>{"\"ocioso\""});
  // The size moved to the front before the preparation, and was written.
  const auto& r = estado->config.travar()->regioes_recentes;
  EXPECT_EQ(r.front(), (TamanhoRegiao{1200, 1200}));
  EXPECT_NE(ler(raiz / "config.json").find("1200"), std::string::npos);
}

// Placing the frame waits for the main thread: a pause pressed at that
// moment (the main thread waiting for the session lock) must not freeze
// both. The watchdog ends the process if gravar never returns.
TEST_F(Gravar, ComecarNaoEsperaOPrincipalSegurandoASessao) {
  for (int volta = 0; volta < 20; ++volta) {
    std::atomic<bool> voltou{false};
    std::thread vigia([&] {
      for (int i = 0; i < 3000 && !voltou; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (!voltou) {
        std::fprintf(stderr, "gravar never returned while the main thread paused\n");
        std::_Exit(1);
      }
    });
    Resultado<void> r;
    std::thread trabalhador([&] {
      r = gravar(app, estado, PedidoRegiao{1, 10, 10, 400, 300});
      voltou = true;
    });
    // The main thread: pauses as fast as it can and turns its loop.
    plataforma::Shell::rodar_ate(
        [&] {
          pausar_gravacao(app, *estado);
          return voltou.load();
        },
        std::chrono::seconds(60));
    trabalhador.join();
    vigia.join();
    ASSERT_TRUE(r) << r.error().texto();
    descartar(app, estado);
  }
}

// A session left stored while the phase went back to idle (a discard during
// the silent reservation): the next recording takes its place instead of
// announcing "ocioso" while that one still runs.
TEST_F(Gravar, SessaoDeixadaEhSoltaPelaNova) {
  auto velha = motor->iniciar_captura(*estado, PedidoMonitor{1});
  ASSERT_TRUE(velha);
  const std::string pasta_velha = (*velha)->pasta();
  *estado->sessao_gravacao.travar() = std::move(*velha);
  const int soltas = SessaoSintetica::soltas.load();
  ASSERT_TRUE(gravar(app, estado, PedidoMonitor{1}));
  EXPECT_EQ(fases(), (std::vector<std::string>{"\"contagem\"", "\"gravando\""}));
  EXPECT_EQ(SessaoSintetica::soltas.load(), soltas + 1);
  EXPECT_FALSE(std::filesystem::exists(pasta_velha));  // nothing was recorded in it
  ASSERT_TRUE(ha_sessao(*estado));
  EXPECT_NE(pasta_da_sessao(), pasta_velha);
  esperar_inicio();
  EXPECT_TRUE(parar_gravacao(app, estado));
}

// A save that changes the microphone while a recording arms its files: the
// save either reopens the monitors before the arming or leaves them alone,
// never replacing a capture that holds an armed file. The test holds the
// audio lock until both wait for it, then lets them race.
TEST_F(Gravar, ConfigSalvarNuncaTiraOAudioDeUmaGravacaoArmando) {
  using namespace std::chrono_literals;
  for (int volta = 0; volta < 20; ++volta) {
    Config antes = estado->config.copia();
    antes.microfone = {true, std::nullopt};
    ASSERT_TRUE(salvar_config(*estado, antes));
    motor->abrir_monitores_audio(*estado->monitores_audio.travar(), antes);
    Config outro = antes;
    outro.microfone.dispositivo = "outro";
    std::atomic<int> prontos{0};
    std::thread salvar, gravacao;
    {
      auto audio = estado->monitores_audio.travar();
      salvar = std::thread([&] {
        (void)salvar_config(*estado, outro);
        ++prontos;
      });
      // Its file written: the record is stored and the save goes for the monitors.
      plataforma::Shell::rodar_ate(
          [&] { return ler(raiz / "config.json").find("\"outro\"") != std::string::npos; }, 10s);
      gravacao = std::thread([&] {
        (void)gravar(app, estado, PedidoMonitor{1});
        ++prontos;
      });
      plataforma::Shell::rodar_ate([&] { return ler_fase(*estado) == Fase::contagem; }, 10s);
      // Both reach the audio lock soon after; the outcome must not depend on it.
      plataforma::Shell::rodar_ate([] { return false; }, 30ms);
    }
    // The recording places its windows through the main thread.
    plataforma::Shell::rodar_ate([&] { return prontos.load() == 2; }, 60s);
    salvar.join();
    gravacao.join();
    ASSERT_EQ(motor->perdidas.load(), 0) << "round " << volta;
    descartar(app, estado);
    if (auto* m = dynamic_cast<MonitoresSinteticos*>(estado->monitores_audio.travar()->get()))
      m->armado = false;
  }
}

TEST(RegioesRecentes, FrenteSemRepetirNoMaximoCinco) {
  std::vector<TamanhoRegiao> r{{1280, 720}, {1080, 1920}, {1200, 1200}};
  lembrar_regiao(r, {1200, 1200});
  EXPECT_EQ(r, (std::vector<TamanhoRegiao>{{1200, 1200}, {1280, 720}, {1080, 1920}}));
  std::vector<TamanhoRegiao> cinco{{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}};
  lembrar_regiao(cinco, {800, 600});
  EXPECT_EQ(cinco, (std::vector<TamanhoRegiao>{{800, 600}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}));
}

TEST(GeometriaBarra, EscalaUmEUmEMeio) {
  auto texto = [](plataforma::Retangulo r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.largura) + "x" +
           std::to_string(r.altura);
  };
  EXPECT_EQ(texto(geometria_barra(0, 0, 1920, 1080, 1.0)), "740,992 440x72");
  EXPECT_EQ(texto(geometria_barra(0, 0, 2880, 1620, 1.5)), "1110,1488 660x108");
}

TEST(Preparo, TaxaDeBitsEPastas) {
  EXPECT_EQ(taxa_bits_video(1920, 1080, 60), 12'441'600u);
  EXPECT_EQ(taxa_bits_video(640, 480, 30), 6'000'000u);
  EXPECT_EQ(taxa_bits_video(3840, 2160, 120), 60'000'000u);
  EXPECT_EQ(fps_usado(0), 60u);
  EXPECT_EQ(fps_usado(30), 30u);
  std::string modelo = (std::filesystem::temp_directory_path() / "nodi-pasta-XXXXXX").string();
  const std::filesystem::path d = ::mkdtemp(modelo.data());
  EXPECT_EQ(escolher_pasta_projeto(d, "X"), d / "X.nodi");
  std::filesystem::create_symlink(d / "nada", d / "X.nodi");  // dangling: still taken
  std::filesystem::create_directory(d / "X (2).nodi");
  EXPECT_EQ(escolher_pasta_projeto(d, "X"), d / "X (3).nodi");
  std::filesystem::remove_all(d);
}

TEST(AnotacoesTeclas, Regras) {
  auto a = anotacoes_de_teclas({{1.0, "Ctrl + C"}, {1.1, "Ctrl + V"}, {3.0, "Ctrl + Shift + R"}, {3.1, "Alt + X"},
                                {3.5, "Ctrl + Shift + P"}, {4.1, "Ctrl + A"}, {9.9, "Ctrl + Z"}},
                               10.0);
  ASSERT_EQ(a.size(), 4u);
  EXPECT_EQ(a[0].texto, "Ctrl + C");
  EXPECT_DOUBLE_EQ(a[0].fim, 1.0 + 0.2);  // its minimum, overlapping the next
  EXPECT_EQ(a[1].texto, "Ctrl + V");
  EXPECT_DOUBLE_EQ(a[1].fim, 1.1 + 1.5);
  EXPECT_EQ(a[2].texto, "Alt + X");       // the shortcuts are skipped
  EXPECT_DOUBLE_EQ(a[2].fim, 4.1 - 0.05);  // ends just before the next
  EXPECT_EQ(a[3].texto, "Ctrl + A");
  EXPECT_DOUBLE_EQ(a[3].fim, 4.1 + 1.5);
  EXPECT_EQ(a[3].tipo, "teclas");
  EXPECT_EQ(a[3].animacao, "pop");
  EXPECT_FLOAT_EQ(a[3].x, 0.5f);
  EXPECT_FLOAT_EQ(a[3].y, 0.84f);
  EXPECT_FLOAT_EQ(a[3].tamanho, 26.0f);
  // Ctrl + Z 0.1 s before the end was too short.
  EXPECT_TRUE(anotacoes_de_teclas({{9.9, "Ctrl + Z"}}, 10.0).empty());
}

// A million combinations made a 456 MB projeto.json: the first ones are
// kept, the rest counted for the warning. Shortcuts and combinations too
// short to show never count.
TEST(AnotacoesTeclas, AsPrimeirasNoLimiteEAsDemaisContadas) {
  const std::size_t N = ANOTACOES_TECLAS_MAXIMAS;
  EXPECT_EQ(N, 10000u);
  const struct {
    const char* caso;
    std::size_t combinacoes, atalhos;
    bool ultima_curta;
    std::size_t mantidas, deixadas;
  } casos[] = {
      {"at the cap", N, 0, false, N, 0},
      {"one past", N + 1, 0, false, N, 1},
      {"a million", 1'000'000, 0, false, N, 1'000'000 - N},
      {"shortcuts do not count", N, 50, false, N, 0},
      {"a too short one does not count", N + 1, 0, true, N, 0},
  };
  for (const auto& c : casos) {
    std::vector<TeclaGravada> teclas;
    for (std::size_t i = 0; i < c.combinacoes + c.atalhos; ++i)
      teclas.push_back(
          {double(i), i % 2 && i / 2 < c.atalhos ? "Ctrl + Shift + R" : "K" + std::to_string(i)});
    const double duracao = double(teclas.size()) - (c.ultima_curta ? 0.9 : 0.0);
    std::size_t deixadas = 7;
    const auto a = anotacoes_de_teclas(teclas, duracao, &deixadas);
    EXPECT_EQ(a.size(), c.mantidas) << c.caso;
    EXPECT_EQ(deixadas, c.deixadas) << c.caso;
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a.front().texto, "K0") << c.caso;
    // The first ones, in order: the last kept is the Nth combination.
    EXPECT_EQ(a.back().inicio, a.size() == N && !c.atalhos ? double(N - 1) : a.back().inicio) << c.caso;
  }
  for (auto [idioma, texto] :
       {std::pair{0, "teclas: só as primeiras 10000 combinações viraram anotações (3 deixadas de fora)"},
        {1, "keys: only the first 10000 combinations became annotations (3 left out)"},
        {2, "teclas: solo las primeras 10000 combinaciones se volvieron anotaciones (3 omitidas)"}}) {
    IDIOMA_UI = std::uint8_t(idioma);
    EXPECT_EQ(aviso_teclas_deixadas(3), texto);
  }
  IDIOMA_UI = 0;
}

TEST(TeclasJson, FormaNoArquivo) {
  EXPECT_EQ(serializar_teclas({}), "[]");
  EXPECT_EQ(serializar_teclas({{2.0, "Ctrl + \"C\" \\"}, {0.1 + 0.2, "Ctrl + ç"}}),
            "[\n  {\n    \"t\": 2.0,\n    \"teclas\": \"Ctrl + \\\"C\\\" \\\\\"\n  },\n"
            "  {\n    \"t\": 0.30000000000000004,\n    \"teclas\": \"Ctrl + ç\"\n  }\n]");
}

TEST(NomesDeTrilha, TresIdiomas) {
  IDIOMA_UI = 1;
  EXPECT_EQ(nome_trilha_audio(FonteAudio::Sistema), "system audio");
  IDIOMA_UI = 2;
  EXPECT_EQ(nome_trilha_audio(FonteAudio::Microfone), "micrófono");
  IDIOMA_UI = 0;
  EXPECT_EQ(nome_trilha_audio(FonteAudio::Sistema), "áudio do sistema");
}

}  // namespace
