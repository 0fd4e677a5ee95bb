#include "base/arquivos.h"

#include <fcntl.h>
#include <unistd.h>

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

}  // namespace nodi
