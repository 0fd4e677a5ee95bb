// The twins of exports listed in the data folder: nodi-exportar killed
// mid-way into a folder of the user's, then the start-up's clean-up; twins
// of running exports, links and names not of the export's kept.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "../editor/pasta_temporaria.h"
#include "base/arquivos.h"
#include "exportacao/pendentes.h"
#include "fixture_projeto.h"

namespace nodi {
namespace {

namespace fs = std::filesystem;

class GemeosAnotados : public ::testing::Test {
protected:
  void SetUp() override {
    ::unsetenv("APPDATA");
    ::setenv("XDG_CONFIG_HOME", (pasta_.caminho / "config").c_str(), 1);
  }
  std::vector<fs::path> entradas() {
    std::vector<fs::path> r;
    std::error_code ec;
    for (fs::directory_iterator it(pasta_.caminho / "config/com.kel.nodi/exportacoes", ec), fim;
         !ec && it != fim; it.increment(ec))
      r.push_back(it->path());
    return r;
  }
  void escrever(const fs::path& p, const std::string& texto) { std::ofstream(p, std::ios::binary) << texto; }
  PastaTemporaria pasta_;
};

// The export runs in a child whose progress lines are read until some
// frames are done; then SIGKILL. The twin and its entry stay; the clean-up
// removes both.
TEST_F(GemeosAnotados, AnExportKilledMidWayLeavesNothingAfterTheCleanUp) {
  teste::Fixture f;
  f.segundos = 20.0;
  f.audio = false;
  ASSERT_TRUE(teste::criar_projeto(pasta_.caminho / "proj", f));
  const fs::path outra = pasta_.caminho / "outra pasta";
  fs::create_directories(outra);
  const fs::path destino = outra / "Aula.mp4";
  int canal[2];
  ASSERT_EQ(::pipe2(canal, O_CLOEXEC), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(canal[1], STDOUT_FILENO);
    const std::string prog = NODI_BIN "/ferramentas/nodi-exportar/nodi-exportar";
    const std::string proj = (pasta_.caminho / "proj").string();
    ::execl(prog.c_str(), "nodi-exportar", proj.c_str(), "--altura", "720", "--arquivo", destino.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(canal[1]);
  FILE* saida = ::fdopen(canal[0], "r");
  ASSERT_NE(saida, nullptr);
  char linha[4096];
  bool meio = false;
  while (!meio && std::fgets(linha, sizeof linha, saida)) {
    const std::string l = linha;
    const auto q = l.find("\"quadros\":");
    meio = l.find("\"exportando\"") != std::string::npos && q != std::string::npos &&
           std::atoi(l.c_str() + q + 10) >= 5;
  }
  ::kill(pid, SIGKILL);
  int st = 0;
  ::waitpid(pid, &st, 0);
  std::fclose(saida);
  ASSERT_TRUE(meio) << "the export ended before 5 frames were reported";
  ASSERT_TRUE(WIFSIGNALED(st));
  const fs::path gemeo = outra / "Aula.mp4.parcial";
  ASSERT_TRUE(fs::exists(gemeo));
  ASSERT_EQ(entradas().size(), 1u);
  EXPECT_EQ(ler_arquivo(entradas()[0].string()).value_or(""), gemeo.string() + "\n");

  EXPECT_EQ(remover_gemeos_anotados(), 1u);
  EXPECT_FALSE(fs::exists(gemeo));
  EXPECT_TRUE(entradas().empty());
  EXPECT_FALSE(fs::exists(destino));
}

// An entry still held is a running export's: its twin stays, as does a
// dead entry's naming the same twin. A dead entry naming a link, or a file
// not of the export's naming, removes only itself.
TEST_F(GemeosAnotados, RunningExportsLinksAndOtherNamesAreKept) {
  const fs::path vivo = pasta_.caminho / "vivo.mp4.parcial", link = pasta_.caminho / "link.gif.parcial",
                 alvo = pasta_.caminho / "alvo.gif.parcial", outro = pasta_.caminho / "notas.txt",
                 velho = pasta_.caminho / "velho.gif.parcial";
  for (const auto& p : {vivo, alvo, outro, velho}) escrever(p, "x");
  fs::create_symlink(alvo, link);
  auto em_curso = GemeoAnotado::anotar(vivo.string());
  ASSERT_TRUE(em_curso);
  const fs::path pasta = pasta_.caminho / "config/com.kel.nodi/exportacoes";
  escrever(pasta / "1-1-0.gemeo", vivo.string() + "\n");  // a killed export of the same destination
  escrever(pasta / "1-2-0.gemeo", link.string() + "\n");
  escrever(pasta / "1-3-0.gemeo", outro.string() + "\n");
  escrever(pasta / "1-4-0.gemeo", velho.string() + "\n");
  escrever(pasta / "1-5-0.gemeo", (pasta_.caminho / "meio").string());  // being written
  EXPECT_EQ(remover_gemeos_anotados(), 1u);
  EXPECT_FALSE(fs::exists(velho));
  for (const auto& p : {vivo, alvo, outro}) EXPECT_TRUE(fs::exists(p)) << p;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(entradas().size(), 2u);  // the running export's and the one being written
  em_curso.reset();
  EXPECT_EQ(entradas().size(), 1u);
  EXPECT_TRUE(fs::exists(vivo));
}

}  // namespace
}  // namespace nodi
