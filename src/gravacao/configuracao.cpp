#include "gravacao/configuracao.h"

#include "base/arquivos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "json/json.h"

namespace nodi {

namespace {

std::string juntar(const std::string& pasta, std::string_view nome) {
  return (std::filesystem::path(pasta) / nome).string();
}

// The whole file, or none when it cannot be read (absent, no access, a
// directory).
std::optional<std::string> ler_tudo(const std::string& caminho) {
  auto t = ler_arquivo(caminho);
  if (!t) return std::nullopt;
  return std::move(*t);
}

std::unexpected<Erro> falha_os(int numero) {
  return falha(erro_os(numero));
}

Resultado<> escrever_arquivo(const std::string& caminho, std::string_view dados) {
  auto aberto = criar_arquivo_novo(caminho);
  if (!aberto) return falha(aberto.error());
  const int fd = *aberto;
  while (!dados.empty()) {
    const ssize_t n = ::write(fd, dados.data(), dados.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      return falha_os(e);
    }
    dados.remove_prefix(static_cast<std::size_t>(n));
  }
  // On disk before the rename, so that a crash leaves the old file or the
  // new one, never an empty one.
  if (::fsync(fd) != 0) {
    const int e = errno;
    ::close(fd);
    return falha_os(e);
  }
  if (::close(fd) != 0) return falha_os(errno);
  return {};
}

}  // namespace

Config configuracao_padrao() {
  return Config{};
}

Config ler_configuracao(const std::string& pasta) {
  const auto texto = ler_tudo(juntar(pasta, ARQUIVO_CONFIG));
  if (!texto) return configuracao_padrao();
  // A partly wrong file keeps none of its fields.
  auto c = json::de_texto<Config>(*texto);
  if (!c) return configuracao_padrao();
  return std::move(*c);
}

Resultado<> salvar_configuracao(const Config& config, const std::string& pasta) {
  std::error_code ec;
  criar_pastas_privadas(pasta, ec);
  if (ec) return falha_os(ec.value());
  const std::string temporario = juntar(pasta, ARQUIVO_CONFIG_TEMPORARIO);
  if (auto r = escrever_arquivo(temporario, json::bonito(config)); !r) return r;
  if (::rename(temporario.c_str(), juntar(pasta, ARQUIVO_CONFIG).c_str()) != 0) return falha_os(errno);
  return {};
}

}  // namespace nodi
