// One instance per user: the hand-over from a later launch (another
// process), a busy first instance, the marks left by a killed one, and the
// folder the marks live in.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "plataforma/instancia.h"
#include "plataforma/shell.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nodi::plataforma::InstanciaUnica;
using Papel = InstanciaUnica::Papel;

// Checks the one-instance rule with real processes: the test process takes a role through
// InstanciaUnica::iniciar, then forks children that do the same and report the role they got as an
// exit code. The children share the environment set by the fixture, so all of them meet in the
// same marks folder under a temporary root. A hand-over reaches the first instance's callback only
// while Shell::rodar_ate turns the loop. Because a forked child keeps its parent's command line,
// this function yields the very arguments the first instance should receive.
std::vector<std::string> meus_argumentos() {
  std::ifstream f("/proc/self/cmdline", std::ios::binary);
  std::string t((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::vector<std::string> r;
  std::size_t i = 0;
  while (i < t.size()) {
    const auto fim = t.find('\0', i);
    r.push_back(t.substr(i, fim - i));
    // Text with no closing NUL ends here: npos + 1 would wrap to 0 and start over for ever. Empty
    // arguments survive the split, so "a\0\0b\0" gives "a", "" and "b".
    if (fim == std::string::npos) break;
    i = fim + 1;
  }
  return r;
}

// A later launch in a process of its own; its exit code says its role.
pid_t segunda_instancia() {
  const pid_t p = fork();
  if (p == 0) {
    auto i = InstanciaUnica::iniciar({});
    // _exit skips the test runner's exit handlers, which the child inherited. 0 means handed over,
    // 10 first, 11 any other role.
    _exit(i.papel() == Papel::entregue ? 0 : i.papel() == Papel::primeira ? 10 : 11);
  }
  return p;
}

// Polls every 10 ms while the child runs. A child ended by a signal gives 128 plus its number, so
// SIGKILL gives 137; one that outlives the limit is killed and reaped, and the result is empty.
std::optional<int> esperar(pid_t p, std::chrono::milliseconds limite) {
  const auto fim = std::chrono::steady_clock::now() + limite;
  while (std::chrono::steady_clock::now() < fim) {
    int st = 0;
    if (waitpid(p, &st, WNOHANG) == p) return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    usleep(10'000);
  }
  kill(p, SIGKILL);
  waitpid(p, nullptr, 0);
  return std::nullopt;
}

class Instancia : public ::testing::Test {
protected:
  void SetUp() override {
    raiz = fs::temp_directory_path() / ("nodi-instancia-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(raiz);
    fs::create_directories(raiz / "run");
    // Set explicitly because the umask may leave the folder open to others, and such a runtime
    // folder is passed over.
    fs::permissions(raiz / "run", fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", (raiz / "run").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(raiz); }
  fs::path raiz;
};

TEST_F(Instancia, MensagemLevaPastaEArgumentos) {
  // An empty list and a list of empty strings must stay distinct after the round trip.
  const std::vector<std::vector<std::string>> casos = {
      {}, {"nodi"}, {"nodi", "", "/tmp/um projeto/ação.nodi"}, {"", ""}};
  for (const auto& args : casos) {
    const std::string m = nodi::plataforma::mensagem_entrega(args, "/home/u");
    ASSERT_GE(m.size(), 8u);
    // The low byte comes first: 7 | (6 << 8) = 1543. The casts keep a byte above 127 from being
    // sign-extended.
    EXPECT_EQ(static_cast<unsigned char>(m[0]) | (static_cast<unsigned char>(m[1]) << 8), 1543);
    std::vector<std::string> lidos;
    std::string pasta;
    nodi::plataforma::ler_entrega(m.substr(8), lidos, pasta);
    EXPECT_EQ(pasta, "/home/u");
    EXPECT_EQ(lidos, args);
  }
}

TEST_F(Instancia, SegundaEntregaAoPrimeiroMesmoOcupado) {
  EXPECT_FALSE(nodi::plataforma::instancia_existe());
  // Declared before the instance, so they outlive the callback that refers to them.
  std::vector<std::vector<std::string>> recebidos;
  std::vector<std::string> pastas;
  auto a = InstanciaUnica::iniciar([&](std::vector<std::string> args, std::string pasta) {
    recebidos.push_back(std::move(args));
    pastas.push_back(std::move(pasta));
  });
  ASSERT_EQ(a.papel(), Papel::primeira);
  EXPECT_TRUE(nodi::plataforma::instancia_existe());
  EXPECT_EQ(fs::status(raiz / "run" / "com.kel.nodi-sic").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // The first instance's main loop does not turn while the second launches.
  const auto inicio = std::chrono::steady_clock::now();
  EXPECT_EQ(esperar(segunda_instancia(), 5s), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, 3s);
  EXPECT_TRUE(recebidos.empty());
  // Launched while the first hand-over is still undelivered: both must wait their turn and arrive.
  EXPECT_EQ(esperar(segunda_instancia(), 5s), 0);

  ASSERT_TRUE(nodi::plataforma::Shell::rodar_ate([&] { return recebidos.size() == 2; }, 3s));
  EXPECT_EQ(recebidos[0], meus_argumentos());
  EXPECT_EQ(pastas[0], fs::current_path().string());
}

TEST_F(Instancia, MarcasDeUmaInstanciaMortaNaoImpedemONovoInicio) {
  int pronto[2];
  ASSERT_EQ(pipe(pronto), 0);
  const pid_t morta = fork();
  if (morta == 0) {
    auto i = InstanciaUnica::iniciar({});
    const char c = i.papel() == Papel::primeira ? 'p' : 'x';
    [[maybe_unused]] auto n = write(pronto[1], &c, 1);
    pause();
    _exit(0);
  }
  char c = 0;
  // Blocks until the child has taken its role, so the kill cannot come too early.
  ASSERT_EQ(read(pronto[0], &c, 1), 1);
  ASSERT_EQ(c, 'p');
  // SIGKILL lets no destructor run, which is what leaves the socket file behind.
  kill(morta, SIGKILL);
  waitpid(morta, nullptr, 0);
  // Its socket is still there, but nobody answers on it.
  EXPECT_TRUE(fs::exists(raiz / "run" / "com.kel.nodi-sic"));
  EXPECT_FALSE(nodi::plataforma::instancia_existe());

  int chamadas = 0;
  auto a = InstanciaUnica::iniciar([&](auto, auto) { ++chamadas; });
  ASSERT_EQ(a.papel(), Papel::primeira);
  EXPECT_EQ(esperar(segunda_instancia(), 5s), 0);
  EXPECT_TRUE(nodi::plataforma::Shell::rodar_ate([&] { return chamadas == 1; }, 3s));
}

TEST_F(Instancia, SoAsMarcasDeQuemAsDeixouSaoUsadas) {
  unsetenv("XDG_RUNTIME_DIR");
  // With no runtime folder set, the marks go to a per-user folder under TMPDIR, created with
  // access for its owner alone.
  setenv("TMPDIR", raiz.c_str(), 1);
  const fs::path privada = raiz / ("com.kel.nodi-" + std::to_string(getuid()));
  EXPECT_EQ(nodi::plataforma::pasta_marcas(), privada.string());
  EXPECT_EQ(fs::status(privada).permissions() & fs::perms::all, fs::perms::owner_all);

  // A runtime folder others may enter is not used.
  fs::create_directories(raiz / "aberta");
  fs::permissions(raiz / "aberta", fs::perms::all);
  setenv("XDG_RUNTIME_DIR", (raiz / "aberta").c_str(), 1);
  EXPECT_EQ(nodi::plataforma::pasta_marcas(), privada.string());

  // Nor a folder of that name that others may enter: then there are no marks.
  fs::permissions(privada, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  EXPECT_EQ(nodi::plataforma::pasta_marcas(), "");
  // With no marks folder the launch can neither be first nor hand over, so it runs on its own.
  EXPECT_EQ(InstanciaUnica::iniciar({}).papel(), Papel::avulsa);
  // The next SetUp asks for the temporary folder again, and this one is about to be removed.
  unsetenv("TMPDIR");
}

}  // namespace
