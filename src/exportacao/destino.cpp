#include "exportacao/destino.h"

#include <sys/stat.h>

#include <fmt/format.h>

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
  for (char& c : s)
    if (caractere_proibido(char32_t(static_cast<unsigned char>(c)))) c = '-';
  return s;
}

namespace {

bool existe(const std::string& caminho) {
  struct stat st;
  return ::lstat(caminho.c_str(), &st) == 0;
}

}  // namespace

std::string propor_destino(std::string_view pasta, std::string_view nome, FormatoExportacao formato) {
  const std::string_view ext = formato == FormatoExportacao::gif ? "gif" : "mp4";
  const std::string base = nome_sem_proibidos(nome);
  std::string candidato = juntar_caminho(pasta, fmt::format("{}.{}", base, ext));
  for (std::uint64_t k = 2; existe(candidato); ++k)
    candidato = juntar_caminho(pasta, fmt::format("{} ({}).{}", base, k, ext));
  return candidato;
}

}  // namespace nodi
