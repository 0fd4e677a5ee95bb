/*
 * Finds the running executable through /proc, swaps its file for new contents and starts a program
 * in place of the current process. For an update the path has to be read before the swap, because
 * afterwards /proc/self/exe refers to the deleted old file.
 */
#include "plataforma/programa.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <vector>

#include <fmt/format.h>

#include "base/arquivos.h"

namespace nodi::plataforma {

Resultado<std::string> caminho_programa() {
  char b[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", b, sizeof b - 1);
  if (n <= 0) return falha(fmt::format("read /proc/self/exe: {}", erro_os(errno)));
  // readlink writes no terminator, so the length comes from its result.
  return std::string(b, static_cast<std::size_t>(n));
}

Resultado<void> substituir_programa(const std::string& caminho, std::span<const std::uint8_t> novo) {
  const std::string gemeo = caminho + ".nova";
  // A link already standing at the twin's name makes the open fail instead of being written
  // through.
  const int fd = ::open(gemeo.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0755);
  if (fd < 0) return falha(fmt::format("create {}: {}", gemeo, erro_os(errno)));
  std::size_t feito = 0;
  while (feito < novo.size()) {
    const ssize_t n = ::write(fd, novo.data() + feito, novo.size() - feito);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Saved first, since close and unlink may overwrite errno.
      const int e = errno;
      ::close(fd);
      ::unlink(gemeo.c_str());
      return falha(fmt::format("write {}: {}", gemeo, erro_os(e)));
    }
    feito += static_cast<std::size_t>(n);
  }
  // The data must reach the disk before the rename makes it the program. The mode is set again
  // because the umask may have cut it and a leftover twin keeps its old one.
  if (::fsync(fd) != 0 || ::fchmod(fd, 0755) != 0) {
    const int e = errno;
    ::close(fd);
    ::unlink(gemeo.c_str());
    return falha(fmt::format("write {}: {}", gemeo, erro_os(e)));
  }
  ::close(fd);
  if (::rename(gemeo.c_str(), caminho.c_str()) != 0) {
    const int e = errno;
    ::unlink(gemeo.c_str());
    return falha(fmt::format("replace {}: {}", caminho, erro_os(e)));
  }
  return {};
}

Resultado<void> reiniciar_como(const std::string& caminho) {
  auto cmd = ler_arquivo("/proc/self/cmdline");
  if (!cmd) return falha(fmt::format("read /proc/self/cmdline: {}", cmd.error().texto()));
  std::vector<std::string> partes;
  std::string atual;
  // Each argument ends in a zero byte: "app\0-x\0" gives "app" and "-x", and empty arguments
  // survive.
  for (char c : *cmd) {
    if (c == '\0') {
      partes.push_back(std::move(atual));
      atual.clear();
    } else {
      atual += c;
    }
  }
  if (partes.empty()) partes.push_back(caminho);
  // These pointers lead into partes, which must stay unchanged until execv.
  std::vector<char*> argv;
  for (auto& p : partes) argv.push_back(p.data());
  argv.push_back(nullptr);
  // A successful execv discards whatever stdio still holds in its buffers.
  std::fflush(nullptr);
  ::execv(caminho.c_str(), argv.data());
  return falha(fmt::format("start {}: {}", caminho, erro_os(errno)));
}

}  // namespace nodi::plataforma
