#include "base/registrar.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>

#include <fmt/format.h>

#include "base/idioma.h"

namespace nodi {

namespace {

const char* variavel(const char* nome) {
  const char* valor = std::getenv(nome);
  return valor && *valor ? valor : nullptr;
}

// One write() per piece: with O_APPEND (the log) or a shared descriptor
// (stderr) a line written at once never splits around another thread's line.
void escrever_uma_vez(int fd, const std::string& linha) {
  while (::write(fd, linha.data(), linha.size()) < 0 && errno == EINTR) {
  }
}

// mkdir -p; failures are left for open() to report.
void criar_pastas(const std::string& caminho) {
  for (std::size_t i = 1; i <= caminho.size(); ++i) {
    if (i == caminho.size() || caminho[i] == '/') {
      ::mkdir(caminho.substr(0, i).c_str(), 0700);
    }
  }
}

}  // namespace

std::optional<std::string> pasta_dados_ambiente() {
  if (const char* appdata = variavel("APPDATA")) return fmt::format("{}/com.kel.nodi", appdata);
  if (const char* config = variavel("XDG_CONFIG_HOME")) return fmt::format("{}/com.kel.nodi", config);
  if (const char* home = variavel("HOME")) return fmt::format("{}/.config/com.kel.nodi", home);
  return std::nullopt;
}

void registrar(std::string_view texto) {
  escrever_uma_vez(STDERR_FILENO, fmt::format("[nodi] {}\n", texto));

  const std::optional<std::string> pasta = pasta_dados_ambiente();
  if (!pasta) return;
  criar_pastas(*pasta);

  const std::string arquivo = *pasta + "/nodi.log";
  const int fd = ::open(arquivo.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  escrever_uma_vez(fd, fmt::format("{} {}\n", carimbo_agora().carimbo, texto));
  ::close(fd);
}

Carimbo carimbo_agora() {
  timespec agora{};
  ::clock_gettime(CLOCK_REALTIME, &agora);
  // No tzset() per call: the zone is read once, at first use. Calling it from
  // many threads is safe in glibc but invisible to TSan, which then reports
  // every threaded test that logs.
  std::tm local{};
  ::localtime_r(&agora.tv_sec, &local);
  return carimbo_de(
      {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec});
}

Carimbo carimbo_de(const HoraLocal& h) {
  std::string_view palavra = msg("Gravação", "Recording", "Grabación");
  return {
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", h.ano, h.mes, h.dia, h.hora, h.minuto, h.segundo),
      fmt::format("{} {:04}-{:02}-{:02} {:02}h{:02}m{:02}s", palavra, h.ano, h.mes, h.dia, h.hora, h.minuto,
                  h.segundo),
  };
}

}  // namespace nodi
