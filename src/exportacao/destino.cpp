/*
 * Proposes a file name for an export and checks a chosen path and the options before the work
 * begins. The proposal cleans the project's name, then tries numbered variants until one is not on
 * disk. The checks return an error in the UI language at the first rule broken and an empty result
 * otherwise. The disk is only consulted: no file is created or reserved here.
 */
#include "exportacao/destino.h"

#include <sys/stat.h>

#include <filesystem>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "base/idioma.h"
#include "editor/projeto.h"

namespace nodi {

bool caractere_proibido(char32_t c) {
  switch (c) {
    case U'\\':
    case U'/':
    case U':':
    case U'*':
    case U'?':
    case U'"':
    case U'<':
    case U'>':
    case U'|': return true;
    default: return false;
  }
}

std::string nome_sem_proibidos(std::string_view nome) {
  // The nine are ASCII, and bytes of multi-byte UTF-8 sequences never are.
  std::string s(nome);
  // Plain char may be signed, so the cast keeps bytes above 127 from widening into huge code
  // points. "a/b:c" becomes "a-b-c".
  for (char& c : s)
    if (caractere_proibido(char32_t(static_cast<unsigned char>(c)))) c = '-';
  return s;
}

namespace {

bool existe(const std::string& caminho) {
  // lstat looks at the link itself, so a link whose target is gone still counts as taken.
  struct stat st;
  return ::lstat(caminho.c_str(), &st) == 0;
}

// The path with every link and "." or ".." resolved as far as it exists;
// empty when the status of a part cannot be read.
std::filesystem::path resolvido(const std::string& caminho) {
  std::error_code ec;
  // The weak form is needed because the destination usually does not exist yet.
  auto p = std::filesystem::weakly_canonical(caminho, ec);
  return ec ? std::filesystem::path() : p;
}

// Compares whole components, so "/a/proj2" is not inside "/a/proj". The folder itself counts as
// inside.
bool dentro_de(const std::filesystem::path& caminho, const std::filesystem::path& pasta) {
  auto c = caminho.begin();
  for (auto p = pasta.begin(); p != pasta.end(); ++p, ++c) {
    if (p->empty() && std::next(p) == pasta.end()) break;  // a trailing "/"
    if (c == caminho.end() || *c != *p) return false;
  }
  return true;
}

}  // namespace

Resultado<void> verificar_destino(const std::string& destino, const std::string& pasta_projeto) {
  if (destino.empty() || destino.front() != '/')
    return falha(std::string(msg("o destino da exportação deve ser um caminho completo",
                                 "the export destination must be a full path",
                                 "el destino de la exportación debe ser una ruta completa")) +
                 ": \"" + destino + "\"");
  const std::filesystem::path pasta = resolvido(pasta_projeto);
  const std::filesystem::path alvo = resolvido(destino);
  // A path that could not be resolved is refused too, since it cannot be shown to lie outside the
  // project.
  if (pasta.empty() || alvo.empty() || dentro_de(alvo, pasta))
    return falha(std::string(msg("o destino da exportação fica dentro da pasta do projeto",
                                 "the export destination is inside the project's folder",
                                 "el destino de la exportación está dentro de la carpeta del proyecto")) +
                 ": " + destino);
  struct stat st;
  // Tests the path as given, so even a link to a regular file is refused. A missing file passes,
  // and so does an existing regular one.
  if (::lstat(destino.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return falha(std::string(msg("o destino da exportação existe e não é um arquivo comum",
                                 "the export destination exists and is not a regular file",
                                 "el destino de la exportación existe y no es un archivo común")) +
                 ": " + destino);
  return {};
}

Resultado<void> verificar_opcoes(const Projeto& projeto, const Opcoes& opcoes) {
  // Comes before the GIF return, so this rate limit holds for both formats.
  if (opcoes.fps > FPS_MAXIMO_EXPORTACAO)
    return falha(fmt::format(fmt::runtime(msg("taxa de quadros fora do intervalo: {} (no máximo {})",
                                              "frame rate out of range: {} (at most {})",
                                              "tasa de cuadros fuera de rango: {} (como máximo {})")),
                             opcoes.fps, FPS_MAXIMO_EXPORTACAO));
  // The GIF branch has its own limit and message.
  if (opcoes.formato == FormatoExportacao::gif) return {};
  const auto [largura, altura] = tamanho_saida(projeto, opcoes.altura);
  // Each side is tested alone, and exactly 8192 is still accepted.
  if (largura > LADO_MAXIMO_EXPORTACAO || altura > LADO_MAXIMO_EXPORTACAO)
    return falha(
        fmt::format(fmt::runtime(msg("tamanho de saída fora do intervalo: {}x{} (no máximo {} px de lado)",
                                     "output size out of range: {}x{} (at most {} px a side)",
                                     "tamaño de salida fuera de rango: {}x{} (como máximo {} px de lado)")),
                    largura, altura, LADO_MAXIMO_EXPORTACAO));
  return {};
}

std::string propor_destino(std::string_view pasta, std::string_view nome, FormatoExportacao formato) {
  const std::string_view ext = formato == FormatoExportacao::gif ? "gif" : "mp4";
  // Only the name is cleaned; `pasta` keeps its slashes.
  const std::string base = nome_sem_proibidos(nome);
  std::string candidato = juntar_caminho(pasta, fmt::format("{}.{}", base, ext));
  // Numbering starts at 2 because the plain name was the first: "Demo.mp4", then "Demo (2).mp4".
  for (std::uint64_t k = 2; existe(candidato); ++k)
    candidato = juntar_caminho(pasta, fmt::format("{} ({}).{}", base, k, ext));
  return candidato;
}

}  // namespace nodi
