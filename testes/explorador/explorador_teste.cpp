// The folder chosen for a path, and what reaches the file manager: a
// stand-in FileManager1 on a private session bus, and a stand-in xdg-open
// on PATH for desktops without one.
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
#include <string>
#include <thread>
#include <vector>

#include "explorador/explorador.h"
#include "base/idioma.h"
#include "apoio.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace nodi;


class Explorador : public ::testing::Test {
protected:
  void SetUp() override {
    raiz = fs::temp_directory_path() /
           ("nodi-explorador-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(raiz);
    fs::create_directories(raiz / "pasta" / "sub");
    std::ofstream(raiz / "pasta" / "arquivo.txt") << "x";
    // A file that would run if it were handed to the system's default handler.
    std::ofstream(raiz / "pasta" / "roda.desktop") << "[Desktop Entry]\nType=Application\nExec=false\n";
    fs::permissions(raiz / "pasta" / "roda.desktop", fs::perms::owner_all);
    IDIOMA_UI = 0;
  }
  void TearDown() override {
    parar_servico();
    parar_barramento();
    fs::remove_all(raiz);
  }

  // Starts a program and waits for the first line it prints.
  static pid_t lancar(std::vector<std::string> argv, std::string& linha) {
    int saida[2];
    if (pipe(saida) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(saida[1], 1);
      close(saida[0]);
      std::vector<char*> a;
      for (auto& x : argv) a.push_back(x.data());
      a.push_back(nullptr);
      execvp(a[0], a.data());
      _exit(127);
    }
    close(saida[1]);
    char buf[512] = {};
    FILE* f = fdopen(saida[0], "r");
    linha = fgets(buf, sizeof buf, f) ? buf : "";
    fclose(f);
    while (!linha.empty() && linha.back() == '\n') linha.pop_back();
    return pid;
  }

  // A private session bus for this test alone.
  void iniciar_barramento() {
    std::string endereco;
    barramento = lancar({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                         "--address=unix:path=" + (raiz / "bus").string(), "--print-address=1"},
                        endereco);
    ASSERT_FALSE(endereco.empty()) << "dbus-daemon gave no address";
    setenv("DBUS_SESSION_BUS_ADDRESS", endereco.c_str(), 1);
  }
  void parar_barramento() {
    if (barramento > 0) {
      kill(barramento, SIGTERM);
      waitpid(barramento, nullptr, 0);
      barramento = -1;
    }
  }

  void iniciar_servico() {
    std::string linha;
    servico = lancar({NODI_BIN "/testes/explorador/gerenciador_falso", (raiz / "chamadas").string()}, linha);
    ASSERT_EQ(linha, "pronto") << "the stand-in file manager did not start";
  }
  void parar_servico() {
    if (servico > 0) {
      kill(servico, SIGTERM);
      waitpid(servico, nullptr, 0);
      servico = -1;
    }
  }

  // xdg-open that writes its arguments, first on PATH.
  void xdg_open_falso() {
    fs::create_directories(raiz / "bin");
    std::ofstream(raiz / "bin" / "xdg-open") << "#!/bin/sh\necho \"$@\" >> '" << (raiz / "xdg").string() << "'\n";
    fs::permissions(raiz / "bin" / "xdg-open", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    setenv("PATH", ((raiz / "bin").string() + ":" + (path ? path : "")).c_str(), 1);
  }
  // The stand-in runs detached: wait for its line.
  std::string esperar_xdg() {
    for (int i = 0; i < 200 && !fs::exists(raiz / "xdg"); ++i) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(50ms);
    return teste::ler_texto(raiz / "xdg");
  }

  std::string uri(const fs::path& p) const { return "file://" + p.string(); }

  fs::path raiz;
  pid_t barramento = -1, servico = -1;
};

TEST_F(Explorador, PastaEscolhidaParaCadaCaminho) {
  const std::string p = (raiz / "pasta").string();
  struct {
    std::string caminho, pasta;
  } casos[] = {
      {p, p},
      {p + "/", p},
      {p + "/sub", p + "/sub"},
      {p + "/arquivo.txt", p},
      {p + "/roda.desktop", p},
      {p + "/nada/mais/fundo.mp4", p},
      {"/dev/null", "/dev"},
  };
  for (const auto& c : casos) {
    auto r = pasta_para_abrir(c.caminho);
    ASSERT_TRUE(r) << c.caminho << ": " << r.error().texto();
    EXPECT_EQ(*r, c.pasta) << c.caminho;
  }
}

TEST_F(Explorador, NadaAoLongoDoCaminhoDizQualNaoFoiEncontrado) {
  const fs::path antes = fs::current_path();
  fs::current_path(raiz);
  struct {
    unsigned char idioma;
    std::string caminho, texto;
  } casos[] = {
      {0, "", "pasta não encontrada: "},
      {1, "", "folder not found: "},
      {2, "nada/x", "carpeta no encontrada: nada/x"},
      {1, "nada", "folder not found: nada"},
  };
  for (const auto& c : casos) {
    IDIOMA_UI = c.idioma;
    auto r = abrir_caminho_shell(c.caminho);
    ASSERT_FALSE(r) << c.caminho;
    EXPECT_EQ(r.error().texto(), c.texto);
    auto m = mostrar_caminho_shell(c.caminho);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().texto(), c.texto);
  }
  fs::current_path(antes);
}

TEST_F(Explorador, GerenciadorMostraOItemSelecionadoOuAPastaMaisProxima) {
  iniciar_barramento();
  iniciar_servico();
  xdg_open_falso();
  ASSERT_TRUE(mostrar_caminho_shell((raiz / "pasta" / "arquivo.txt").string()));
  EXPECT_EQ(teste::ler_texto(raiz / "chamadas"), "ShowItems " + uri(raiz / "pasta" / "arquivo.txt") + "\n");
  fs::remove(raiz / "chamadas");

  // A folder is shown selected in its parent.
  ASSERT_TRUE(mostrar_caminho_shell((raiz / "pasta" / "sub").string()));
  EXPECT_EQ(teste::ler_texto(raiz / "chamadas"), "ShowItems " + uri(raiz / "pasta" / "sub") + "\n");
  fs::remove(raiz / "chamadas");

  // Missing: the nearest folder that exists, opened, nothing selected.
  ASSERT_TRUE(mostrar_caminho_shell((raiz / "pasta" / "sumiu" / "video.mp4").string()));
  EXPECT_EQ(teste::ler_texto(raiz / "chamadas"), "ShowFolders " + uri(raiz / "pasta") + "\n");
  fs::remove(raiz / "chamadas");

  // abrir_pasta of a file opens its folder without selecting it.
  ASSERT_TRUE(abrir_caminho_shell((raiz / "pasta" / "arquivo.txt").string()));
  EXPECT_EQ(teste::ler_texto(raiz / "chamadas"), "ShowFolders " + uri(raiz / "pasta") + "\n");
  EXPECT_FALSE(fs::exists(raiz / "xdg"));
}

TEST_F(Explorador, SemGerenciadorAbreAPastaComXdgOpenENuncaOArquivo) {
  iniciar_barramento();
  xdg_open_falso();
  ASSERT_TRUE(abrir_caminho_shell((raiz / "pasta" / "sub").string()));
  EXPECT_EQ(esperar_xdg(), uri(raiz / "pasta" / "sub") + "\n");
  fs::remove(raiz / "xdg");

  // The reveal fails without a file manager: the folder is opened instead,
  // never the item itself.
  ASSERT_TRUE(mostrar_caminho_shell((raiz / "pasta" / "roda.desktop").string()));
  EXPECT_EQ(esperar_xdg(), uri(raiz / "pasta") + "\n");
  fs::remove(raiz / "xdg");
  ASSERT_TRUE(abrir_caminho_shell((raiz / "pasta" / "roda.desktop").string()));
  EXPECT_EQ(esperar_xdg(), uri(raiz / "pasta") + "\n");
}

// xdg-open that finds no program for folders ends at once with an error:
// that reaches the caller (the page tells the user). One still running a
// while later has opened something.
TEST_F(Explorador, XdgOpenQueFalhaChegaAoChamadorOQueSegueAbertoNao) {
  iniciar_barramento();
  xdg_open_falso();
  std::ofstream(raiz / "bin" / "xdg-open", std::ios::trunc) << "#!/bin/sh\nexit 3\n";
  auto r = abrir_caminho_shell((raiz / "pasta").string());
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().texto().find("xdg-open"), std::string::npos) << r.error().texto();
  EXPECT_FALSE(mostrar_caminho_shell((raiz / "pasta" / "arquivo.txt").string()));

  std::ofstream(raiz / "bin" / "xdg-open", std::ios::trunc) << "#!/bin/sh\nexec sleep 5\n";
  EXPECT_TRUE(abrir_caminho_shell((raiz / "pasta").string()));
}

TEST_F(Explorador, SemXdgOpenFalhaComOTextoDoSistema) {
  iniciar_barramento();
  setenv("PATH", (raiz / "vazio").c_str(), 1);
  auto r = abrir_caminho_shell((raiz / "pasta").string());
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().texto().find("xdg-open"), std::string::npos) << r.error().texto();
}

}  // namespace
