#pragma once
// One running instance per user: a later launch hands its working folder and
// arguments to the running one and ends. The marks keep the application's
// names: the lock "com.kel.nodi-sim" (flock) and the socket "com.kel.nodi-sic",
// both in $XDG_RUNTIME_DIR, else in a private folder under the temp folder.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nodi::plataforma {

// How long a later launch waits for the running instance to take its message.
inline constexpr std::chrono::milliseconds ESPERA_ENTREGA{10'000};

// A later launch's working folder and arguments (the program first).
using AoAtivar = std::function<void(std::vector<std::string> argumentos, std::string pasta)>;

// The folder that holds the marks; empty when none can be made safely.
std::string pasta_marcas();

// Whether a running instance answers on its socket. Quick; no message.
bool instancia_existe();

class InstanciaUnica {
public:
  enum class Papel {
    primeira,  // this process runs: later launches reach ao_ativar
    entregue,  // another instance runs and has been handed this launch: exit 0
    avulsa,    // the marks could not be used: run without them
  };

  // Takes the lock, or hands this launch over to its holder. The first
  // instance answers on a thread of its own, so a busy main loop never
  // holds a later launch up; ao_ativar itself runs on the main thread.
  static InstanciaUnica iniciar(AoAtivar ao_ativar);

  InstanciaUnica(InstanciaUnica&&) noexcept;
  InstanciaUnica& operator=(InstanciaUnica&&) noexcept;
  ~InstanciaUnica();  // stops answering and removes the socket

  Papel papel() const { return papel_; }

  struct Interno;

private:
  InstanciaUnica(Papel p, std::unique_ptr<Interno> i);
  Papel papel_;
  std::unique_ptr<Interno> i_;
};

// The hand-over message: kind, length, then the folder and each argument
// preceded by one NUL, as UTF-8. Shared by both sides and the tests.
std::string mensagem_entrega(const std::vector<std::string>& argumentos, const std::string& pasta);
// The folder and arguments of a message body (after kind and length).
void ler_entrega(const std::string& corpo, std::vector<std::string>& argumentos, std::string& pasta);

}  // namespace nodi::plataforma
