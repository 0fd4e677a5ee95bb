#include "base/arquivos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "base/idioma.h"

namespace nodi {

namespace {

std::string texto_nao_comum(const std::string& caminho) {
  return caminho + ": " +
         std::string(msg("não é um arquivo comum", "not a regular file", "no es un archivo común"));
}

}  // namespace

Resultado<ArquivoComum> ArquivoComum::abrir(const std::string& caminho) {
  const int fd = ::open(caminho.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return falha(erro_os(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    return falha(erro_os(e));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return falha(texto_nao_comum(caminho));
  }
  return ArquivoComum(fd, std::uint64_t(st.st_size));
}

ArquivoComum::ArquivoComum(ArquivoComum&& o) noexcept : fd_(std::exchange(o.fd_, -1)), tamanho_(o.tamanho_) {}

ArquivoComum::~ArquivoComum() {
  if (fd_ >= 0) ::close(fd_);
}

Resultado<std::string> ler_arquivo(const std::string& caminho, std::uint64_t limite) {
  auto f = ArquivoComum::abrir(caminho);
  if (!f) return std::unexpected(f.error());
  const std::string grande =
      caminho + ": " +
      std::string(msg("arquivo grande demais para o que é", "file too large for what it is",
                      "archivo demasiado grande para lo que es"));
  if (f->tamanho() > limite) return falha(grande);
  std::string texto;
  // A file of the system (/proc) tells a size of 0: read in blocks to the limit.
  char bloco[65536];
  for (;;) {
    const ssize_t n = ::read(f->fd(), bloco, sizeof bloco);
    if (n < 0) {
      if (errno == EINTR) continue;
      return falha(erro_os(errno));
    }
    if (n == 0) break;
    if (texto.size() + std::size_t(n) > limite) return falha(grande);  // grown since the size was read
    texto.append(bloco, static_cast<std::size_t>(n));
  }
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
