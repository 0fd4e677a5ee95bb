// Recordings whose nodi-cmd is killed with SIGKILL: the next start lists
// them, opens them and exports them with the length recorded up to the kill
// (or up to the pause they were killed in), whether the screen changed all
// the time or stayed still; one killed before its first frame is kept but
// not listed; a recording in progress in another process is left alone.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "apoio.h"
#include "captura/fontes.h"
#include "editor/projeto.h"
#include "plataforma/sonda_video.h"

using namespace nodi;
namespace fs = std::filesystem;

namespace {

double agora() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::uint32_t le32(const std::string& b, std::size_t i) {
  return std::uint8_t(b[i]) | std::uint8_t(b[i + 1]) << 8 | std::uint8_t(b[i + 2]) << 16 |
         std::uint32_t(std::uint8_t(b[i + 3])) << 24;
}

class GravacaoInterrompida : public ::testing::Test {
protected:
  void SetUp() override {
    std::string modelo = (fs::temp_directory_path() / "nodi-interrompida-XXXXXX").string();
    raiz = ::mkdtemp(modelo.data());
    const auto ms = listar_monitores();
    if (ms.empty()) GTEST_SKIP() << "needs the test display";
    monitor = ms.front().id;
    // A screen that changes all the time, until a test closes it.
    ASSERT_EQ(
        std::system(("xterm -geometry 40x5+50+50 -e sh -c 'while :; do date +%T.%N; sleep 0.05; done' & "
                     "echo $! > '" +
                     (raiz / "xterm.pid").string() + "'")
                        .c_str()),
        0);
  }
  void TearDown() override {
    if (const std::string x = teste::ler_texto(raiz / "xterm.pid"); !x.empty()) ::kill(std::stoi(x), SIGTERM);
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(raiz, ec);
  }

  std::string bin() const { return std::string(NODI_BIN) + "/ferramentas/nodi-cmd/nodi-cmd"; }
  // `barra`: the recording bar, whose clock would change a still screen.
  std::string config(std::uint32_t contagem, bool niveis = true, bool barra = true) const {
    return "cmd config_salvar {\"config\":{\"contagem\":" + std::to_string(contagem) +
           ",\"mostrar_cursor\":true,\"barra\":" + (barra ? "true" : "false") +
           ",\"idioma\":\"en\",\"pasta\":\"" + (raiz / "proj").string() +
           "\",\"sistema\":{\"ativo\":true},\"microfone\":{\"ativo\":true}}}\n" +
           std::string(niveis ? "canal 7\n"
                                "cmd assinar_niveis {\"canal\":{\"__canal\":7}}\n"
                                "dorme 1500\n"
                              : "");
  }
  std::string gravar() const {
    return "cmd gravar {\"pedido\":{\"tipo\":\"monitor\",\"id\":" + std::to_string(monitor) +
           "}}\n"
           "sh date +INICIO\\ %s.%N\n";
  }

  // nodi-cmd on `roteiro` in the background; its output goes to `nome`.txt.
  void iniciar(const std::string& roteiro, const std::string& nome) {
    std::ofstream(raiz / (nome + ".roteiro")) << roteiro;
    const std::string entrada = (raiz / (nome + ".roteiro")).string(),
                      saida = (raiz / (nome + ".txt")).string(), erros = (raiz / (nome + ".err")).string();
    pid = ::fork();
    if (pid == 0) {
      ::chdir(raiz.c_str());
      ::dup2(::open(entrada.c_str(), O_RDONLY), 0);
      ::dup2(::open(saida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
      ::dup2(::open(erros.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
      ::execl(bin().c_str(), "nodi-cmd", nullptr);
      ::_exit(127);
    }
  }
  // The epoch seconds printed after `marca`, waiting for it at most 30 s.
  double esperar_marca(const std::string& nome, const std::string& marca) {
    for (int i = 0; i < 600; ++i) {
      std::smatch m;
      const std::string s = teste::ler_texto(raiz / (nome + ".txt"));
      if (std::regex_search(s, m, std::regex(marca + " ([0-9]+\\.[0-9]+)"))) return std::stod(m[1]);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << marca << " never came: " << teste::ler_texto(raiz / (nome + ".txt"))
                  << teste::ler_texto(raiz / (nome + ".err"));
    return agora();
  }
  void matar_em(double quando) {
    std::this_thread::sleep_for(std::chrono::duration<double>(std::max(quando - agora(), 0.0)));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
  }
  // A later nodi-cmd run to its end: its output.
  std::string rodar(const std::string& roteiro) {
    std::ofstream(raiz / "depois.roteiro") << roteiro;
    return teste::saida_de("cd '" + raiz.string() + "' && " + bin() + " < depois.roteiro 2>'" +
                           (raiz / "depois.err").string() + "'");
  }
  std::vector<fs::path> projetos() const {
    std::vector<fs::path> r;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(raiz / "proj", ec)) r.push_back(e.path());
    return r;
  }
  double duracao_fluxo(const fs::path& p, const std::string& tipo) {
    const std::string s = teste::saida_de("ffprobe -v error -select_streams " + tipo +
                                          " -show_entries stream=duration -of csv=p=0 '" + p.string() + "'");
    return s.empty() ? -1 : std::atof(s.c_str());
  }

  // The next start: listed as recovered, opened and exported; its duration near `gravado`.
  void conferir_recuperada(double gravado) {
    const auto ps = projetos();
    ASSERT_EQ(ps.size(), 1u);
    const fs::path pasta = ps.front();
    ASSERT_FALSE(fs::exists(pasta / "projeto.json"));
    const fs::path saida = raiz / "exportado.mp4";
    const std::string s = rodar(config(0, false) + "cmd listar_recentes {\"limite\":5}\n" +
                                "cmd abrir_projeto {\"caminho\":\"" + pasta.string() +
                                "\"}\n"
                                "canal 9\n"
                                "cmd exportar {\"opcoes\":{\"formato\":\"mp4\",\"altura\":360,\"fps\":10,"
                                "\"qualidade\":\"rascunho\",\"arquivo\":\"" +
                                saida.string() +
                                "\"},\"canal\":{\"__canal\":9}}\n"
                                "dorme 45000\n");
    EXPECT_NE(s.find("listar_recentes J [{\"caminho\":\"" + pasta.string() + "\""), std::string::npos)
        << s << teste::ler_texto(raiz / "depois.err");
    EXPECT_NE(s.find("\"recuperado\":true}]"), std::string::npos) << s;
    EXPECT_NE(s.find("abrir_projeto J"), std::string::npos) << s;

    auto p = ler_projeto(pasta.string());
    ASSERT_TRUE(p) << p.error().texto();
    const Gravacao& g = p->gravacoes.at(0);
    EXPECT_NEAR(g.duracao, gravado, 1.0) << teste::ler_texto(pasta / "recuperado.txt");
    // The screen's own video, not only the shortest track.
    auto tela = plataforma::sondar_video((pasta / "midia" / "tela.mp4").string());
    ASSERT_TRUE(tela) << tela.error().texto();
    EXPECT_NEAR(double(tela->fim) / 1e7, gravado, 1.0);
    // Its length is in its index: GStreamer guessed it from the fragments.
    EXPECT_NEAR(teste::duracao_gstreamer(pasta / "midia" / "tela.mp4"), double(tela->fim) / 1e7,
                1.0 / g.tela.fps);
    ASSERT_TRUE(g.sistema && g.microfone && g.cursor);
    for (const char* nome : {"sistema.wav", "microfone.wav"}) {
      const std::string w = teste::ler_texto(pasta / "midia" / nome);
      ASSERT_GE(w.size(), 44u) << nome;
      EXPECT_EQ(le32(w, 4), w.size() - 8) << nome;
      EXPECT_EQ(le32(w, 40), w.size() - 44) << nome;
      EXPECT_GE(duracao_fluxo(pasta / "midia" / nome, "a") + 1e-3, g.duracao) << nome;
    }
    EXPECT_TRUE(fs::exists(pasta / "recuperado.txt"));
    EXPECT_FALSE(fs::exists(pasta / "gravando.json"));
    // The export runs on; its end is the channel's "concluido".
    EXPECT_NE(s.find("\"fase\":\"concluido\""), std::string::npos) << s.substr(s.rfind("CANAL 9"));
    EXPECT_NEAR(duracao_fluxo(saida, "v"), g.duracao, 0.15);
    EXPECT_NEAR(duracao_fluxo(saida, "a"), g.duracao, 0.15);
  }

  fs::path raiz;
  std::int64_t monitor = 0;
  pid_t pid = -1;
};

// Killed `depois` seconds after `marca`; paused there or recording on. With
// the xterm closed at 1 s and no recording bar the screen stays still: the
// writer gets no later frame to push out what it holds.
struct CasoMorte {
  const char* nome;
  const char* roteiro;  // after the start
  const char* marca;
  double depois;
  bool pausada;
  bool barra;
};

void PrintTo(const CasoMorte& k, std::ostream* o) {
  *o << k.nome;
}

class MortaGravando : public GravacaoInterrompida, public ::testing::WithParamInterface<CasoMorte> {};

TEST_P(MortaGravando, VoltaNoProximoInicio) {
  const CasoMorte& k = GetParam();
  iniciar(config(0, true, k.barra) + gravar() + k.roteiro, "gravacao");
  const double inicio = esperar_marca("gravacao", "INICIO");
  const double marca = k.marca == std::string("INICIO") ? inicio : esperar_marca("gravacao", k.marca);
  matar_em(marca + k.depois);
  conferir_recuperada(k.pausada ? marca - inicio : marca + k.depois - inicio);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, MortaGravando,
    ::testing::Values(
        CasoMorte{"AosSeisSegundos",
                  "sh xdotool mousemove 400 300 click 1 sleep 0.5 mousemove 900 600 click 1\ndorme 30000\n",
                  "INICIO", 6.0, false, true},
        CasoMorte{"ComATelaParadaDesdeUmSegundo", "dorme 1000\nsh kill $(cat xterm.pid)\ndorme 30000\n",
                  "INICIO", 6.0, false, false},
        CasoMorte{"TresSegundosDepoisDePausada",
                  "dorme 1000\nsh kill $(cat xterm.pid)\ndorme 2000\ncmd pausar {}\n"
                  "sh date +PAUSA\\ %s.%N\ndorme 30000\n",
                  "PAUSA", 3.0, true, false}),
    [](const auto& i) { return std::string(i.param.nome); });

TEST_F(GravacaoInterrompida, MortaAntesDoPrimeiroQuadroFicaSemSerListada) {
  iniciar(config(3) + gravar() + "dorme 30000\n", "gravacao");
  const double inicio = esperar_marca("gravacao", "INICIO");
  matar_em(inicio + 1.0);  // in the countdown
  const auto antes = projetos();
  ASSERT_EQ(antes.size(), 1u);
  const std::string s = rodar(config(0, false) + "cmd listar_recentes {\"limite\":5}\n");
  EXPECT_NE(s.find("listar_recentes J []"), std::string::npos) << s;
  EXPECT_EQ(projetos(), antes);
  EXPECT_TRUE(fs::exists(antes.front() / "midia"));
  EXPECT_FALSE(fs::exists(antes.front() / "projeto.json"));
}

TEST_F(GravacaoInterrompida, GravacaoEmOutroProcessoNaoETocada) {
  iniciar(config(0) + gravar() + "dorme 20000\ncmd parar {}\n", "gravacao");
  esperar_marca("gravacao", "INICIO");
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const auto ps = projetos();
  ASSERT_EQ(ps.size(), 1u);
  const std::string s = rodar(config(0, false) + "cmd listar_recentes {\"limite\":5}\n");
  EXPECT_NE(s.find("listar_recentes J []"), std::string::npos) << s;
  EXPECT_FALSE(fs::exists(ps.front() / "projeto.json"));
  int estado = 0;
  ::waitpid(pid, &estado, 0);
  pid = -1;
  const std::string a = teste::ler_texto(raiz / "gravacao.txt");
  EXPECT_NE(a.find("parar J"), std::string::npos) << a;
  EXPECT_TRUE(fs::exists(ps.front() / "projeto.json"));
  EXPECT_FALSE(fs::exists(ps.front() / "recuperado.txt"));
  EXPECT_FALSE(fs::exists(ps.front() / "gravando.json"));
}

}  // namespace
