/*
 * Keeps one holder per user through an exclusive lock on a file in a private folder. The launch
 * that gets the lock binds a Unix socket and serves it from a thread; a launch that finds it held
 * connects instead, sends its working folder and arguments, and waits for one confirmation byte.
 * The thread passes each delivery to no_principal with the callback. Without a usable folder, lock
 * or socket, iniciar returns avulsa and holds nothing.
 */
#include "plataforma/instancia.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "base/erro.h"
#include "base/arquivos.h"
#include "base/registrar.h"
#include "plataforma/principal.h"

namespace nodi::plataforma {

namespace {

constexpr std::uint32_t TIPO_ENTREGA = 1543;
// A header announcing more than 1048576 bytes is dropped before any memory is reserved for its
// body.
constexpr std::uint32_t MAXIMO_CORPO = 1u << 20;
// A peer that connects and then stalls is dropped after this.
constexpr auto ESPERA_LEITURA = std::chrono::milliseconds(2000);
// The holder of the lock binds its socket right after taking it; a launch
// that finds the lock held waits this long for the socket to answer.
constexpr auto ESPERA_SOCKET = std::chrono::milliseconds(1500);
constexpr char CONFIRMACAO = 0x06;

using Relogio = std::chrono::steady_clock;

// lstat does not follow a symbolic link, so a link to a good folder is refused too. Mode 0700
// passes; 0750 leaves 050 under the mask and fails.
bool pasta_privada(const std::string& p) {
  struct stat s{};
  if (lstat(p.c_str(), &s) != 0) return false;
  return S_ISDIR(s.st_mode) && s.st_uid == getuid() && (s.st_mode & 077) == 0;
}

std::string caminho_socket() {
  const std::string p = pasta_marcas();
  return p.empty() ? "" : p + "/com.kel.nodi-sic";
}

// The path must leave room for its final NUL: with the 108 bytes Linux gives sun_path, 107
// characters fit and 108 are refused.
bool endereco_de(const std::string& caminho, sockaddr_un& a) {
  a = {};
  a.sun_family = AF_UNIX;
  if (caminho.empty() || caminho.size() >= sizeof a.sun_path) return false;
  std::memcpy(a.sun_path, caminho.c_str(), caminho.size() + 1);
  return true;
}

// The kernel supplies these credentials, not the peer's messages. Both ends check them: conectar
// before sending, atender before reading.
bool mesmo_usuario(int fd) {
  ucred c{};
  socklen_t n = sizeof c;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &c, &n) == 0 && c.uid == getuid();
}

// Until the deadline: whether fd is ready for the events.
bool esperar_fd(int fd, short eventos, Relogio::time_point limite) {
  for (;;) {
    // Worked out again on each turn, so a signal that interrupts poll does not extend the
    // deadline. Less than a whole millisecond left counts as expired.
    const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(limite - Relogio::now()).count();
    if (resta <= 0) return false;
    pollfd p{fd, eventos, 0};
    const int r = poll(&p, 1, static_cast<int>(resta));
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
  }
}

bool ler_tudo(int fd, char* dados, std::size_t n, Relogio::time_point limite) {
  while (n > 0) {
    if (!esperar_fd(fd, POLLIN, limite)) return false;
    const ssize_t r = ::read(fd, dados, n);
    if (r < 0 && errno == EINTR) continue;
    // Zero means the peer closed before all n bytes came, so a partial message is a failure.
    if (r <= 0) return false;
    dados += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

bool escrever_tudo(int fd, const char* dados, std::size_t n, Relogio::time_point limite) {
  while (n > 0) {
    if (!esperar_fd(fd, POLLOUT, limite)) return false;
    // MSG_NOSIGNAL turns a vanished peer into an error return; otherwise SIGPIPE could end the
    // process.
    const ssize_t r = ::send(fd, dados, n, MSG_NOSIGNAL);
    if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (r <= 0) return false;
    dados += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

int conectar(const std::string& caminho) {
  sockaddr_un a;
  if (!endereco_de(caminho, a)) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || !mesmo_usuario(fd)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::vector<std::string> argumentos_do_processo() {
  // The kernel ends every argument with a NUL: "nodi\0a\0" gives two entries, and the loop stops
  // at the end without adding an empty third. Empty arguments in between are kept.
  const std::string t = ler_arquivo("/proc/self/cmdline").value_or("");
  std::vector<std::string> r;
  std::size_t inicio = 0;
  while (inicio < t.size()) {
    const auto fim = t.find('\0', inicio);
    r.push_back(t.substr(inicio, fim - inicio));
    if (fim == std::string::npos) break;
    inicio = fim + 1;
  }
  return r;
}

std::string pasta_atual() {
  std::error_code ec;
  auto p = std::filesystem::current_path(ec);
  return ec ? std::string() : p.string();
}

std::uint32_t u32_de(const char* p) {
  std::uint32_t v = 0;
  // Least significant byte first, the order u32_em writes: 02 01 00 00 gives 258. The unsigned
  // cast keeps bytes above 127 from being sign-extended.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

void u32_em(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
}

}  // namespace

std::string pasta_marcas() {
  if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r && pasta_privada(r)) return r;
  std::error_code ec;
  const std::string p = (std::filesystem::temp_directory_path(ec) / ("com.kel.nodi-" + std::to_string(getuid()))).string();
  if (ec) return "";
  // An existing folder is accepted here because an earlier launch may have made it; the check
  // below decides whether it can be used.
  if (::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) return "";
  // Somebody else's folder, or one that others can enter, is not ours to use.
  return pasta_privada(p) ? p : "";
}

// NULs separate the body's items and none closes it: folder "/a" with "x" and "yz" makes 7 bytes,
// 15 with the header. ler_entrega relies on this, reading a trailing NUL as an empty last
// argument.
std::string mensagem_entrega(const std::vector<std::string>& argumentos, const std::string& pasta) {
  std::string corpo = pasta;
  for (const auto& a : argumentos) {
    corpo += '\0';
    corpo += a;
  }
  std::string m;
  u32_em(m, TIPO_ENTREGA);
  u32_em(m, static_cast<std::uint32_t>(corpo.size()));
  return m + corpo;
}

void ler_entrega(const std::string& corpo, std::vector<std::string>& argumentos, std::string& pasta) {
  argumentos.clear();
  std::size_t fim = corpo.find('\0');
  pasta = corpo.substr(0, fim);
  while (fim != std::string::npos) {
    const std::size_t inicio = fim + 1;
    fim = corpo.find('\0', inicio);
    argumentos.push_back(corpo.substr(inicio, fim == std::string::npos ? std::string::npos : fim - inicio));
  }
}

bool instancia_existe() {
  // The serving thread sees this connection close before a header arrives and drops it without
  // calling ao_ativar.
  const int fd = conectar(caminho_socket());
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

struct InstanciaUnica::Interno {
  int trava = -1;
  int escuta = -1;
  int parar[2] = {-1, -1};
  std::string socket;
  std::thread atendente;
  AoAtivar ao_ativar;

  ~Interno() {
    // The thread uses escuta and parar, so it is woken through the pipe and joined before they are
    // closed.
    if (atendente.joinable()) {
      const char c = 1;
      [[maybe_unused]] auto n = ::write(parar[1], &c, 1);
      atendente.join();
    }
    if (escuta >= 0) {
      ::close(escuta);
      ::unlink(socket.c_str());
    }
    for (int fd : parar)
      if (fd >= 0) ::close(fd);
    // Released last: if another launch could take the lock earlier, the unlink above might remove
    // its new socket.
    if (trava >= 0) ::close(trava);
  }

  void atender(int fd) {
    // One deadline covers header, body and confirmation together, so a slow peer cannot restart
    // the wait with each byte.
    const auto limite = Relogio::now() + ESPERA_LEITURA;
    char cabecalho[8];
    if (!mesmo_usuario(fd) || !ler_tudo(fd, cabecalho, sizeof cabecalho, limite)) return;
    const std::uint32_t tipo = u32_de(cabecalho), n = u32_de(cabecalho + 4);
    if (tipo != TIPO_ENTREGA || n > MAXIMO_CORPO) return;
    std::string corpo(n, '\0');
    if (!ler_tudo(fd, corpo.data(), n, limite)) return;
    [[maybe_unused]] const bool ok = escrever_tudo(fd, &CONFIRMACAO, 1, limite);
    auto argumentos = std::make_shared<std::vector<std::string>>();
    auto pasta = std::make_shared<std::string>();
    ler_entrega(corpo, *argumentos, *pasta);
    // Captures copies and no pointer to this object, so the call may run after Interno is gone.
    no_principal([f = ao_ativar, argumentos, pasta] {
      if (f) f(std::move(*argumentos), std::move(*pasta));
    });
  }

  void laco() {
    for (;;) {
      pollfd p[2] = {{escuta, POLLIN, 0}, {parar[0], POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Looked at before the listener, so a stop request wins over waiting connections.
      if (p[1].revents) return;
      if (!(p[0].revents & POLLIN)) continue;
      const int fd = ::accept4(escuta, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      atender(fd);
      ::close(fd);
    }
  }
};

InstanciaUnica::InstanciaUnica(Papel p, std::unique_ptr<Interno> i) : papel_(p), i_(std::move(i)) {}
InstanciaUnica::InstanciaUnica(InstanciaUnica&&) noexcept = default;
InstanciaUnica& InstanciaUnica::operator=(InstanciaUnica&&) noexcept = default;
InstanciaUnica::~InstanciaUnica() = default;

InstanciaUnica InstanciaUnica::iniciar(AoAtivar ao_ativar) {
  const std::string pasta = pasta_marcas();
  if (pasta.empty()) {
    registrar("single instance: no private folder for the marks");
    return {Papel::avulsa, nullptr};
  }
  auto i = std::make_unique<Interno>();
  i->socket = pasta + "/com.kel.nodi-sic";
  const std::string trava = pasta + "/com.kel.nodi-sim";
  // A flock lasts while any copy of the descriptor is open; O_CLOEXEC keeps programs started from
  // here from holding it on.
  i->trava = ::open(trava.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (i->trava < 0) {
    registrar("single instance: " + trava + ": " + erro_os(errno));
    return {Papel::avulsa, nullptr};
  }

  if (::flock(i->trava, LOCK_EX | LOCK_NB) != 0) {
    // Held: hand this launch over. The holder may still be binding its socket.
    const auto limite_socket = Relogio::now() + ESPERA_SOCKET;
    int fd = conectar(i->socket);
    while (fd < 0 && Relogio::now() < limite_socket) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      fd = conectar(i->socket);
    }
    if (fd < 0) return {Papel::avulsa, nullptr};
    // Delivered once written: the running instance reads it whenever it can.
    // The confirmation only keeps this launch alive until then, at most
    // ESPERA_ENTREGA.
    const auto limite = Relogio::now() + ESPERA_ENTREGA;
    const std::string m = mensagem_entrega(argumentos_do_processo(), pasta_atual());
    char c = 0;
    if (escrever_tudo(fd, m.data(), m.size(), limite)) (void)ler_tudo(fd, &c, 1, limite);
    ::close(fd);
    return {Papel::entregue, nullptr};
  }

  // First: a socket left by an instance that was killed is replaced.
  ::unlink(i->socket.c_str());
  sockaddr_un a;
  i->escuta = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (i->escuta < 0 || !endereco_de(i->socket, a) ||
      ::bind(i->escuta, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    registrar("single instance: " + i->socket + ": " + erro_os(errno));
    if (i->escuta >= 0) ::close(i->escuta);
    // Keeps the destructor from closing the descriptor again and from unlinking the path.
    i->escuta = -1;
    return {Papel::avulsa, nullptr};
  }
  ::chmod(i->socket.c_str(), 0600);
  if (::listen(i->escuta, 16) != 0 || ::pipe2(i->parar, O_CLOEXEC) != 0) {
    registrar("single instance: " + i->socket + ": " + erro_os(errno));
    return {Papel::avulsa, nullptr};
  }
  i->ao_ativar = std::move(ao_ativar);
  // The thread keeps this raw pointer; moving InstanciaUnica moves only the unique_ptr, so the
  // address stays valid.
  Interno* p = i.get();
  i->atendente = std::thread([p] { p->laco(); });
  return {Papel::primeira, std::move(i)};
}

}  // namespace nodi::plataforma
