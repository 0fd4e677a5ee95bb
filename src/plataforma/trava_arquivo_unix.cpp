/*
 * Takes an exclusive flock without waiting and ties it to one descriptor, where a negative value
 * means that nothing is held. Moving hands the descriptor over, so a single object closes it, and
 * closing is what releases the lock. Writing goes through that same descriptor and fails with
 * EBADF once it is gone.
 */
#include "plataforma/trava_arquivo.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace nodi::plataforma {

Resultado<std::optional<TravaArquivo>> TravaArquivo::tentar(const std::string& caminho) {
  // Close-on-exec: a child we start must not keep the lock past our death.
  const int fd = ::open(caminho.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return falha(erro_os(errno));
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    // Saved first, because close may overwrite errno.
    const int e = errno;
    ::close(fd);
    // Another holder is an expected outcome, reported as an empty optional and not as an error.
    if (e == EWOULDBLOCK) return std::optional<TravaArquivo>();
    return falha(erro_os(e));
  }
  return std::optional<TravaArquivo>(TravaArquivo(fd, caminho));
}

TravaArquivo::TravaArquivo(TravaArquivo&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), caminho_(std::move(o.caminho_)) {}

TravaArquivo& TravaArquivo::operator=(TravaArquivo&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
    caminho_ = std::move(o.caminho_);
  }
  return *this;
}

TravaArquivo::~TravaArquivo() {
  if (fd_ >= 0) ::close(fd_);
}

Resultado<void> TravaArquivo::escrever(std::string_view texto) {
  if (fd_ < 0) return falha(erro_os(EBADF));
  if (::ftruncate(fd_, 0) != 0) return falha(erro_os(errno));
  std::size_t feito = 0;
  // pwrite may accept only part: if 6 of 10 bytes are taken, the next call writes 4 at offset 6.
  while (feito < texto.size()) {
    const ssize_t n = ::pwrite(fd_, texto.data() + feito, texto.size() - feito, off_t(feito));
    if (n < 0) {
      if (errno == EINTR) continue;
      return falha(erro_os(errno));
    }
    feito += std::size_t(n);
  }
  return {};
}

void TravaArquivo::remover() {
  if (fd_ < 0) return;
  ::unlink(caminho_.c_str());
  ::close(std::exchange(fd_, -1));
}

}  // namespace nodi::plataforma
