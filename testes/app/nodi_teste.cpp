// The product started for real on the test display: its main window, its
// geometry file and its exit, seen from outside as a user's tools see them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "json/json.h"
#include "app/estado_janela.h"
#include "plataforma/atalhos.h"
#include "plataforma/shell.h"
#include "apoio.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;



// Limits are generous: under a loaded machine the page can take the whole
// ready fallback (8 s) before the window shows.

// One nodi process with a data folder of its own.
class Processo {
public:
  explicit Processo(const fs::path& dados) : erro_(dados / "stderr.txt") {
    pid_ = fork();
    if (pid_ == 0) {
      setenv("APPDATA", dados.c_str(), 1);
      const int fd = ::open(erro_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 2);
      execl(NODI_BIN "/nodi", "nodi", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Processo() {
    if (pid_ > 0 && !terminou_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // The exit code, or none when it is still running after the limit.
  std::optional<int> esperar(std::chrono::milliseconds limite) {
    const auto fim = std::chrono::steady_clock::now() + limite;
    while (std::chrono::steady_clock::now() < fim) {
      int st = 0;
      if (waitpid(pid_, &st, WNOHANG) == pid_) {
        terminou_ = true;
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      }
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }
  std::string erro() const { return nodi::teste::ler_texto(erro_); }

private:
  pid_t pid_ = -1;
  bool terminou_ = false;
  fs::path erro_;
};

// The X window id of the main window (class nodi.Nodi; the splash is
// NodiSplash), once the window manager lists it.
std::optional<std::string> janela_nodi(std::chrono::milliseconds limite) {
  const auto fim = std::chrono::steady_clock::now() + limite;
  while (std::chrono::steady_clock::now() < fim) {
    const std::string l = nodi::teste::saida_de("wmctrl -lx 2>/dev/null | awk '$3==\"nodi.Nodi\" {printf \"%s\", $1}'");
    if (!l.empty()) return l;
    std::this_thread::sleep_for(50ms);
  }
  return std::nullopt;
}

// As the window manager's close button does.
void fechar(const std::string& id) { std::system(("wmctrl -i -c " + id).c_str()); }

class Nodi : public ::testing::Test {
protected:
  void SetUp() override {
    dados = fs::temp_directory_path() / ("nodi-teste-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dados);
    fs::create_directories(dados);
  }
  void TearDown() override { fs::remove_all(dados); }
  fs::path janela_json() const { return dados / "com.kel.nodi" / "janela.json"; }
  fs::path dados;
};

TEST_F(Nodi, AbreNoTamanhoPadraoEFechaGravandoAGeometria) {
  Processo p(dados);
  auto linha = janela_nodi(60s);
  ASSERT_TRUE(linha) << p.erro();
  fechar(*linha);
  EXPECT_EQ(p.esperar(60s), 0) << p.erro();

  const std::string texto = nodi::teste::ler_texto(janela_json());
  auto e = nodi::json::de_texto<nodi::EstadoJanela>(texto);
  ASSERT_TRUE(e) << texto;
  EXPECT_EQ(e->largura, 1184u);
  EXPECT_EQ(e->altura, 832u);
  EXPECT_FALSE(e->maximizada);
  // Keys in their order, pretty, nothing after the brace.
  EXPECT_EQ(texto, nodi::json::bonito(*e));
}

TEST_F(Nodi, ReabreNoTamanhoSalvoEMaximizada) {
  fs::create_directories(janela_json().parent_path());
  std::ofstream(janela_json()) << "[10,20,1300,900,true]";
  Processo p(dados);
  auto linha = janela_nodi(60s);
  ASSERT_TRUE(linha) << p.erro();
  bool maximizada = false;
  for (int i = 0; i < 500 && !maximizada; ++i) {
    maximizada = nodi::teste::saida_de("xprop -id " + *linha + " _NET_WM_STATE").find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos;
    if (!maximizada) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(maximizada);
  fechar(*linha);
  EXPECT_EQ(p.esperar(60s), 0) << p.erro();
  auto e = nodi::json::de_texto<nodi::EstadoJanela>(nodi::teste::ler_texto(janela_json()));
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->maximizada);
  // The normal size it was given, not the maximised one.
  EXPECT_EQ(e->largura, 1300u);
  EXPECT_EQ(e->altura, 900u);
}

TEST_F(Nodi, ArquivoDeGeometriaRecusadoValeComoAusente) {
  fs::create_directories(janela_json().parent_path());
  std::ofstream(janela_json()) << R"({"x":1,"y":2,"largura":1300.5,"altura":900,"maximizada":false})";
  Processo p(dados);
  auto linha = janela_nodi(60s);
  ASSERT_TRUE(linha) << p.erro();
  fechar(*linha);
  EXPECT_EQ(p.esperar(60s), 0) << p.erro();
  auto e = nodi::json::de_texto<nodi::EstadoJanela>(nodi::teste::ler_texto(janela_json()));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->largura, 1184u);
}

TEST_F(Nodi, SplashApareceEFechaQuandoAJanelaPrincipalAbre) {
  const auto inicio = std::chrono::steady_clock::now();
  Processo p(dados);
  std::optional<std::chrono::steady_clock::duration> splash;
  std::string main;
  while (std::chrono::steady_clock::now() - inicio < 60s && main.empty()) {
    const std::string l = nodi::teste::saida_de("wmctrl -lx 2>/dev/null");
    if (!splash && l.find("NodiSplash") != std::string::npos) splash = std::chrono::steady_clock::now() - inicio;
    if (auto pos = l.find("nodi.Nodi"); pos != std::string::npos) main = l.substr(l.rfind('\n', pos) + 1, 10);
    std::this_thread::sleep_for(20ms);
  }
  // Seen no later than the main window; how soon depends on the machine's load.
  ASSERT_TRUE(splash) << "the splash never showed before the main window";
  ASSERT_FALSE(main.empty());
  bool fechou = false;
  for (int i = 0; i < 500 && !fechou; ++i) {
    fechou = nodi::teste::saida_de("wmctrl -lx 2>/dev/null").find("NodiSplash") == std::string::npos;
    if (!fechou) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(fechou) << "the splash stayed after main showed";
  fechar(main.substr(0, main.find(' ')));
  EXPECT_EQ(p.esperar(60s), 0) << p.erro();
}

// A second launch hands over and ends at once, with no splash of its own;
// the running instance's main window comes back from minimised, focused.
TEST_F(Nodi, SegundaExecucaoEntregaAPrimeira) {
  Processo a(dados);
  auto linha = janela_nodi(60s);
  ASSERT_TRUE(linha) << a.erro();
  // Shown by the page's report or the fallback: the hand-over acts only then.
  for (int i = 0; i < 600 && nodi::teste::saida_de("xwininfo -id " + *linha + " | grep -c IsViewable").find('1') != 0; ++i)
    std::this_thread::sleep_for(50ms);
  std::this_thread::sleep_for(500ms);
  std::system(("xdotool windowminimize --sync " + *linha).c_str());
  auto oculta = [&] { return nodi::teste::saida_de("xprop -id " + *linha + " _NET_WM_STATE").find("HIDDEN") != std::string::npos; };
  for (int i = 0; i < 500 && !oculta(); ++i) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(oculta());

  const auto inicio = std::chrono::steady_clock::now();
  Processo b(dados);
  bool splash = false;
  std::optional<int> codigo;
  while (!codigo && std::chrono::steady_clock::now() - inicio < 30s) {
    splash = splash || nodi::teste::saida_de("wmctrl -lx 2>/dev/null").find("NodiSplash") != std::string::npos;
    codigo = b.esperar(20ms);
  }
  ASSERT_TRUE(codigo) << "the second launch did not end";
  EXPECT_EQ(*codigo, 0) << b.erro();
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, 20s);
  EXPECT_FALSE(splash);

  for (int i = 0; i < 500 && oculta(); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(oculta());
  const std::string ativa = nodi::teste::saida_de("xdotool getactivewindow");
  EXPECT_EQ(std::stoul(ativa), std::stoul(*linha, nullptr, 16)) << ativa;

  fechar(*linha);
  EXPECT_EQ(a.esperar(60s), 0) << a.erro();
}

// Another client holding Control+Shift+R keeps the application from starting.
TEST_F(Nodi, AtalhoOcupadoImpedeOInicio) {
  auto shell = nodi::plataforma::Shell::iniciar({});
  ASSERT_TRUE(shell) << shell.error().texto();
  ASSERT_TRUE(nodi::plataforma::registrar_atalhos_globais([](auto, auto) {}));
  Processo p(dados);
  const auto codigo = p.esperar(60s);
  ASSERT_TRUE(codigo);
  EXPECT_NE(*codigo, 0);
  EXPECT_EQ(p.erro().rfind("erro ao iniciar o Nodi", 0), 0u) << p.erro();
}

}  // namespace
