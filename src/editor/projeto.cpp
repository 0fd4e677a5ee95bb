/*
 * Reads and writes a folder's projeto.json and judges whether file names recorded in it stay
 * inside that folder. Loading decodes the text and then bounds the durations; saving serialises
 * first, then writes through a .tmp twin under the folder's lock. Removing a leftover twin takes
 * the same lock, so it cannot delete one that a save in this process is still writing. Names are
 * checked first as text, then by resolving links.
 */
#include "editor/projeto.h"

#include "base/arquivos.h"
#include "base/idioma.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include <fmt/format.h>

namespace nodi {

namespace {

// The error of a read of the project file, under its context.
Erro read_project_context(Erro causa) {
  return std::move(causa).contexto("ler projeto.json");
}

// One lock per project folder for the whole process, so that two saves of
// one folder never write the same twin at once. Folders are keyed by their
// canonical form, so "p", "./p" and "p/" share a lock.
std::shared_ptr<std::mutex> trava_da_pasta(std::string_view pasta) {
  // Guards only the map. The caller locks the folder's own mutex after this returns, so a slow
  // save in one folder does not hold up another.
  static std::mutex trava_mapa;
  static std::map<std::string, std::shared_ptr<std::mutex>, std::less<>> travas;
  std::error_code ec;
  std::filesystem::path p(pasta.empty() ? std::string_view(".") : pasta);
  auto chave = std::filesystem::weakly_canonical(std::filesystem::absolute(p, ec), ec);
  if (ec) chave = p.lexically_normal();
  std::string texto = chave.string();
  while (texto.size() > 1 && texto.back() == '/') texto.pop_back();
  std::lock_guard l(trava_mapa);
  auto& t = travas[texto];
  if (!t) t = std::make_shared<std::mutex>();
  return t;
}

}  // namespace

std::string juntar_caminho(std::string_view pasta, std::string_view relativo) {
  if (!relativo.empty() && relativo.front() == '/') return std::string(relativo);
  std::string r(pasta);
  if (!r.empty() && r.back() != '/') r += '/';
  r += relativo;
  return r;
}

double duracao_limitada(double duracao) {
  // Must precede the clamp, which would let NaN through and turn infinity into a full day. Finite
  // values are clamped: -5 gives 0, 90000 gives 86400.
  if (!std::isfinite(duracao)) return 0.0;
  return std::clamp(duracao, 0.0, DURACAO_MAXIMA);
}

bool nome_dentro_do_projeto(std::string_view relativo) {
  if (relativo.empty() || relativo.front() == '/' || relativo.front() == '\\') return false;
  std::size_t i = 0;
  // Compares whole components, so "a..b" passes while "a/.." fails on its second one. A backslash
  // also separates.
  while (i <= relativo.size()) {
    std::size_t fim = relativo.find_first_of("/\\", i);
    if (fim == std::string_view::npos) fim = relativo.size();
    if (relativo.substr(i, fim - i) == "..") return false;
    i = fim + 1;
  }
  return true;
}

bool resolve_fora_da_pasta(const std::string& pasta, const std::string& caminho) {
  auto real = [](const std::string& c) -> std::optional<std::string> {
    char* r = ::realpath(c.empty() ? "." : c.c_str(), nullptr);
    if (!r) return std::nullopt;
    std::string s(r);
    std::free(r);
    return s;
  };
  const auto p = real(pasta);
  const auto a = real(caminho);
  if (!p || !a) return false;
  // The closing slash keeps siblings out: for "/a/p", the path "/a/p2/x" does not start with
  // "/a/p/". The folder itself counts as outside too.
  const std::string raiz = *p == "/" ? *p : *p + "/";
  return !a->starts_with(raiz);
}

Resultado<std::string> arquivo_do_projeto(std::string_view pasta, std::string_view nome) {
  const auto fora = [&] {
    return falha(fmt::format(fmt::runtime(msg("caminho fora do projeto: {}", "path outside the project: {}",
                                              "ruta fuera del proyecto: {}")),
                             nome));
  };
  // Must come before the join, where an absolute name would replace the folder.
  if (!nome_dentro_do_projeto(nome)) return fora();
  std::string caminho = juntar_caminho(pasta, nome);
  // A link (the file's or a folder's on the way) that leads out is out too.
  if (resolve_fora_da_pasta(std::string(pasta), caminho)) return fora();
  return caminho;
}

Resultado<Projeto> ler_projeto(std::string_view pasta) {
  auto texto = ler_arquivo(juntar_caminho(pasta, "projeto.json"));
  if (!texto) return falha(read_project_context(std::move(texto.error())));
  auto projeto = json::de_texto<Projeto>(*texto);
  if (!projeto) return falha(projeto.error().texto());
  for (Gravacao& g : projeto->gravacoes) g.duracao = duracao_limitada(g.duracao);
  return std::move(*projeto);
}

Resultado<void> salvar_projeto(const Projeto& projeto, std::string_view pasta) {
  const std::string texto = json::bonito(projeto);
  // The twin sits beside its target because a rename cannot cross filesystems.
  const std::string temporario = juntar_caminho(pasta, "projeto.json.tmp");
  const std::string destino = juntar_caminho(pasta, "projeto.json");
  const auto trava = trava_da_pasta(pasta);
  std::lock_guard l(*trava);
  return escrever_por_gemeo(temporario, destino, texto);
}

void remover_temporario_projeto(std::string_view pasta) {
  const std::string temporario = juntar_caminho(pasta, "projeto.json.tmp");
  const auto trava = trava_da_pasta(pasta);
  std::lock_guard l(*trava);
  struct stat st;
  // lstat looks at the entry itself, so a link is unlinked and its target stays. A directory of
  // that name is left alone.
  if (::lstat(temporario.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
    ::unlink(temporario.c_str());
}

}  // namespace nodi
