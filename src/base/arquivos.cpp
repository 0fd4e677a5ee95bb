#include "base/arquivos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <cerrno>

namespace nodi {

Resultado<std::string> ler_arquivo(const std::string& caminho) {
  const int fd = ::open(caminho.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return falha(erro_os(errno));
  std::string texto;
  char bloco[65536];
  for (;;) {
    const ssize_t n = ::read(fd, bloco, sizeof bloco);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      return falha(erro_os(e));
    }
    if (n == 0) break;
    texto.append(bloco, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return texto;
}

Resultado<> substituir_arquivo(const std::string& caminho, std::string_view bytes) {
  std::string temporario = caminho + ".XXXXXX";
  const int fd = ::mkostemp(temporario.data(), O_CLOEXEC);
  if (fd < 0) return falha(erro_os(errno));
  auto desistir = [&](int e) {
    ::close(fd);
    ::unlink(temporario.c_str());
    return falha(erro_os(e));
  };
  // mkostemp makes the file private; these are ordinary files of the project.
  if (::fchmod(fd, 0644) != 0) return desistir(errno);
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return desistir(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0) {
    const int e = errno;
    ::unlink(temporario.c_str());
    return falha(erro_os(e));
  }
  if (::rename(temporario.c_str(), caminho.c_str()) != 0) {
    const int e = errno;
    ::unlink(temporario.c_str());
    return falha(erro_os(e));
  }
  return {};
}

}  // namespace nodi
