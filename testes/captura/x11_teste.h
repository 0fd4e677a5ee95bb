#pragma once
// Programs on the test display, stopped by process id when the test ends.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace nodi::teste {

class Programa {
public:
  explicit Programa(std::vector<std::string> argv) {
    std::vector<char*> a;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    if (posix_spawnp(&pid_, a[0], nullptr, nullptr, a.data(), environ) != 0) pid_ = 0;
  }
  ~Programa() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int e = 0;
      waitpid(pid_, &e, 0);
    }
  }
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

}  // namespace nodi::teste
