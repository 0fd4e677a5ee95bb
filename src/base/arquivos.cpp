/*
 * Reads whole files within a limit, writes them so that a finished file replaces the old one by
 * rename, and creates private folders. Reading goes through ArquivoComum, which owns the
 * descriptor and admits regular files only. Writing has two forms: substituir_arquivo picks a
 * unique temporary name, while escrever_por_gemeo uses the caller's name through
 * criar_arquivo_novo. System failures come back as erro_os text, so errno is taken before any
 * clean-up call can change it.
 */
#include "base/arquivos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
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
  return abrir(caminho, texto_nao_comum(caminho));
}

Resultado<ArquivoComum> ArquivoComum::abrir(const std::string& caminho, std::string recusa) {
  const int fd = ::open(caminho.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return falha(erro_os(errno));
  struct stat st {};
  // The check is made on the open descriptor, so it describes the very file that will be read even
  // if the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    return falha(erro_os(e));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return falha(std::move(recusa));
  }
  return ArquivoComum(fd, std::uint64_t(st.st_size));
}

// The source is left with -1, which its destructor skips; each descriptor is thus closed once.
ArquivoComum::ArquivoComum(ArquivoComum&& o) noexcept : fd_(std::exchange(o.fd_, -1)), tamanho_(o.tamanho_) {}

ArquivoComum& ArquivoComum::operator=(ArquivoComum&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
    tamanho_ = o.tamanho_;
  }
  return *this;
}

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
  // A size already past the limit is refused before any reading; the loop checks again as bytes
  // arrive.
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
  // The temporary sits in the same folder because rename cannot cross file systems. mkostemp
  // overwrites the six X in this string, so later calls use the real name.
  std::string temporario = caminho + ".XXXXXX";
  const int fd = ::mkostemp(temporario.data(), O_CLOEXEC);
  if (fd < 0) return falha(erro_os(errno));
  auto desistir = [&](int e) {
    ::close(fd);
    ::unlink(temporario.c_str());
    return falha(erro_os(e));
  };
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return desistir(errno);
    }
    // A write may take fewer bytes than offered: if 4 of 10 go out, the loop continues with the
    // other 6.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  // close can report a write error that came late, so the rename waits for its success. desistir
  // is not used from here on, as it would close the descriptor twice.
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

namespace {

Resultado<> escrever_tudo(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return falha(erro_os(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

Resultado<int> criar_arquivo_novo(const std::string& caminho) {
  constexpr int FLAGS = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::open(caminho.c_str(), FLAGS, MODO_ARQUIVO_PRIVADO);
  if (fd >= 0 || errno != EEXIST) return fd >= 0 ? Resultado<int>(fd) : falha(erro_os(errno));
  struct stat st;
  // lstat looks at the link itself, so a link is removed as a name and its target is left
  // untouched.
  if (::lstat(caminho.c_str(), &st) != 0) return falha(erro_os(errno));
  if (S_ISLNK(st.st_mode) || S_ISREG(st.st_mode)) {
    // A twin left by an earlier attempt, or a link planted there: the name
    // is freed and taken once more; a second loser is an error, not a
    // write through what won.
    if (::unlink(caminho.c_str()) != 0) return falha(erro_os(errno));
    fd = ::open(caminho.c_str(), FLAGS, MODO_ARQUIVO_PRIVADO);
  } else if (S_ISDIR(st.st_mode)) {
    return falha(erro_os(EISDIR));
  } else {
    // A device or a pipe the caller named is written as it is, never
    // removed; a pipe nobody reads fails at once instead of blocking.
    fd = ::open(caminho.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    // Non-blocking mode served only the open; once cleared, later writes to a full pipe wait
    // instead of failing with EAGAIN.
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  if (fd < 0) return falha(erro_os(errno));
  return fd;
}

Resultado<> escrever_por_gemeo(const std::string& temporario, const std::string& destino,
                               std::string_view bytes) {
  auto fd = criar_arquivo_novo(temporario);
  if (!fd) return falha(fd.error());
  auto r = escrever_tudo(*fd, bytes);
  // The descriptor is closed in every case, but a close error is kept only if the writing
  // succeeded, so the first cause survives.
  if (::close(*fd) != 0 && r) r = falha(erro_os(errno));
  if (!r) {
    ::unlink(temporario.c_str());
    return r;
  }
  if (::rename(temporario.c_str(), destino.c_str()) != 0) return falha(erro_os(errno));
  return {};
}

void criar_pastas_privadas(const std::filesystem::path& caminho, std::error_code& ec) {
  namespace fs = std::filesystem;
  ec.clear();
  // Normalizing first removes inner "..": "a/b/../c" creates a and a/c, never b.
  const fs::path alvo = caminho.lexically_normal();
  fs::path atual;
  for (const auto& parte : alvo) {
    atual /= parte;
    if (parte.empty() || parte == "/" || parte == "." || parte == "..") continue;
    if (::mkdir(atual.c_str(), MODO_PASTA_PRIVADA) == 0) continue;
    const int e = errno;
    // An existing folder may answer mkdir with another error, such as a read-only file system; it
    // is accepted if it is a directory. EEXIST passes even for a plain file, which a later step or
    // the final check catches.
    if (e != EEXIST && !fs::is_directory(atual, ec)) {
      ec = std::error_code(e, std::generic_category());
      return;
    }
  }
  if (!fs::is_directory(alvo, ec) && !ec) ec = std::make_error_code(std::errc::not_a_directory);
}

Resultado<> criar_pastas_privadas(const std::string& caminho) {
  std::error_code ec;
  criar_pastas_privadas(std::filesystem::path(caminho), ec);
  if (ec) return falha(erro_os(ec.value()));
  return {};
}

}  // namespace nodi
