/*
 * Keeps one locked entry file per twin being exported and, at start-up, uses those locks to tell
 * abandoned twins from live ones. The sweep first tries every entry's lock, sorting them into free
 * and in use, and only then deletes, so a twin named by both a dead and a running export survives.
 */
#include "exportacao/pendentes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "base/arquivos.h"
#include "base/registrar.h"

namespace nodi {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view EXTENSAO = ".gemeo";
// An entry is the twin's path and a newline; one path is far under this.
constexpr std::uint64_t MAX_ENTRADA = 64 * 1024;
// An entry without its newline may be one whose writer has not yet written
// it; only one this old is taken as abandoned.
constexpr auto INCOMPLETA_ABANDONADA = std::chrono::minutes(1);

std::atomic<unsigned> PROXIMA{0};

bool nome_de_gemeo(const fs::path& p) {
  const std::string n = p.filename().string();
  return n.ends_with(".mp4.parcial") || n.ends_with(".gif.parcial");
}

}  // namespace

std::optional<std::string> pasta_gemeos_anotados() {
  auto dados = pasta_dados_ambiente();
  if (!dados) return std::nullopt;
  return *dados + "/exportacoes";
}

std::optional<GemeoAnotado> GemeoAnotado::anotar(const std::string& gemeo) {
  auto pasta = pasta_gemeos_anotados();
  if (!pasta) return std::nullopt;
  if (auto r = criar_pastas_privadas(*pasta); !r) {
    registrar("exportação: anotar " + gemeo + ": " + r.error().texto());
    return std::nullopt;
  }
  const auto agora = std::chrono::system_clock::now().time_since_epoch().count();
  // The counter separates two entries made by this process within the same clock tick.
  const std::string entrada = fmt::format("{}/{}-{}-{}{}", *pasta, ::getpid(), agora, PROXIMA++, EXTENSAO);
  auto t = plataforma::TravaArquivo::tentar(entrada);
  if (!t || !*t) {
    if (!t) registrar("exportação: anotar " + gemeo + ": " + t.error().texto());
    return std::nullopt;
  }
  // The newline ends the entry: the sweep takes a path without it as incomplete and never deletes
  // by it.
  if (auto r = (*t)->escrever(gemeo + "\n"); !r) {
    registrar("exportação: anotar " + gemeo + ": " + r.error().texto());
    (*t)->remover();
    return std::nullopt;
  }
  return GemeoAnotado(std::move(**t));
}

GemeoAnotado::~GemeoAnotado() {
  if (trava_) trava_->remover();
}

std::size_t remover_gemeos_anotados() {
  auto pasta = pasta_gemeos_anotados();
  if (!pasta) return 0;
  std::vector<fs::path> entradas;
  std::error_code ec;
  fs::directory_iterator it(*pasta, ec);
  // A missing folder sets `ec` at construction, so the loop is skipped and the answer is 0.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (it->path().extension() != EXTENSAO) continue;
    if (fs::is_regular_file(fs::symlink_status(it->path(), ec))) entradas.push_back(it->path());
  }
  // A later export to the same destination may be writing the same twin now.
  struct Livre {
    plataforma::TravaArquivo trava;
    std::string texto;
  };
  // The locks taken here stay held until the second pass removes or releases them.
  std::vector<Livre> livres;
  std::set<std::string> em_uso;
  for (const fs::path& e : entradas) {
    // Read before trying the lock, since the text is needed even when another holder has it.
    auto texto = ler_arquivo(e.string(), MAX_ENTRADA);
    if (!texto) continue;
    auto t = plataforma::TravaArquivo::tentar(e.string());
    if (!t) continue;
    if (!*t) {
      em_uso.insert(*texto);
      continue;
    }
    livres.push_back({std::move(**t), std::move(*texto)});
  }
  std::size_t removidos = 0;
  for (Livre& l : livres) {
    // A cut path could name another file, so its twin is left alone: an entry 10 s old stays, one
    // 2 minutes old is removed.
    if (!l.texto.ends_with('\n')) {
      const auto quando = fs::last_write_time(l.trava.caminho(), ec);
      if (!ec && fs::file_time_type::clock::now() - quando > INCOMPLETA_ABANDONADA) l.trava.remover();
      continue;
    }
    const fs::path gemeo(l.texto.substr(0, l.texto.size() - 1));
    struct stat st;
    // Both sides of the in-use comparison keep their newline. `lstat` reports a link as itself, so
    // a link fails the regular file test.
    if (!em_uso.contains(l.texto) && gemeo.is_absolute() && nome_de_gemeo(gemeo) &&
        ::lstat(gemeo.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(gemeo.c_str()) == 0) {
      registrar("exportação interrompida: removido " + gemeo.string());
      ++removidos;
    }
    // The entry goes even when no twin was deleted, as when it no longer exists.
    l.trava.remover();
  }
  return removidos;
}

}  // namespace nodi
