#include "base/arquivos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <cerrno>
#include <filesystem>
#include <system_error>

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
  const fs::path alvo = caminho.lexically_normal();
  fs::path atual;
  for (const auto& parte : alvo) {
    atual /= parte;
    if (parte.empty() || parte == "/" || parte == "." || parte == "..") continue;
    if (::mkdir(atual.c_str(), MODO_PASTA_PRIVADA) == 0) continue;
    const int e = errno;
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
