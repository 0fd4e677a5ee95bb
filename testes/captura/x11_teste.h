#pragma once
// Programs on the test display, stopped by process id when the test ends.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace nodi::teste {

// Starts `argv` from the PATH; 0 when it could not be started.
inline pid_t lancar(std::vector<std::string> argv, const posix_spawn_file_actions_t* acoes = nullptr) {
  std::vector<char*> a;
  for (auto& s : argv) a.push_back(s.data());
  a.push_back(nullptr);
  pid_t pid = 0;
  return posix_spawnp(&pid, a[0], acoes, nullptr, a.data(), environ) == 0 ? pid : 0;
}
inline void encerrar(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int e = 0;
  waitpid(pid, &e, 0);
}

class Programa {
public:
  explicit Programa(std::vector<std::string> argv) : pid_(lancar(std::move(argv))) {}
  ~Programa() { encerrar(pid_); }
  Programa(const Programa&) = delete;
  Programa& operator=(const Programa&) = delete;
  bool ok() const { return pid_ > 0; }

private:
  pid_t pid_ = 0;
};

// Waits up to `limite` for `feito` to hold.
template <class F>
bool esperar_ate(F feito, std::chrono::milliseconds limite = std::chrono::seconds(10)) {
  const auto fim = std::chrono::steady_clock::now() + limite;
  while (std::chrono::steady_clock::now() < fim) {
    if (feito()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return feito();
}

// An X display of the test's own, for what would disturb every other test
// on the shared one (RandR monitors, a screen resize). It becomes $DISPLAY:
// create it before anything in the process opens a connection, and let it go
// only after the last one closed (Xlib ends the process on a lost server):
// a function-local static made first does that. Stopped by process id.
class TelaPropria {
public:
  explicit TelaPropria(const std::string& tela = "1920x1080x24") {
    int canal[2];
    if (pipe(canal) != 0) return;
    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    posix_spawn_file_actions_adddup2(&acoes, canal[1], 3);
    posix_spawn_file_actions_addclose(&acoes, canal[0]);
    // It tries the busy display numbers first, complaining about each.
    posix_spawn_file_actions_addopen(&acoes, 2, "/dev/null", O_WRONLY, 0);
    pid_ = lancar({"Xvfb", "-displayfd", "3", "-noreset", "-nolisten", "tcp", "-screen", "0", tela}, &acoes);
    posix_spawn_file_actions_destroy(&acoes);
    close(canal[1]);
    // The server writes its number, with a newline, once it takes connections.
    std::string numero;
    char c;
    while (pid_ > 0 && read(canal[0], &c, 1) == 1 && c != '\n') numero += c;
    close(canal[0]);
    if (numero.empty()) return;
    setenv("DISPLAY", (":" + numero).c_str(), 1);
    pronta_ = true;
  }
  ~TelaPropria() { encerrar(pid_); }
  TelaPropria(const TelaPropria&) = delete;
  TelaPropria& operator=(const TelaPropria&) = delete;
  bool pronta() const { return pronta_; }

private:
  pid_t pid_ = 0;
  bool pronta_ = false;
};

}  // namespace nodi::teste
