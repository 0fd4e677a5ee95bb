/*
 * Finds the folder to show for a path that may no longer exist and asks the desktop to open it.
 * Requests fall back step by step: selecting the item, then opening its folder in the file
 * manager, then xdg-open. Failures of the first two are only logged, so the caller gets the error
 * of the last step or of the folder search.
 */
#include "explorador/explorador.h"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "base/idioma.h"
#include "base/registrar.h"
#include "plataforma/gerenciador_arquivos.h"

namespace nodi {

namespace fs = std::filesystem;

namespace {

// A status that cannot be read, for lack of permission for instance, counts as missing, and the
// search goes on to the parent.
bool existe(const fs::path& p, fs::file_status* status = nullptr) {
  std::error_code ec;
  const auto s = fs::status(p, ec);
  if (ec || !fs::exists(s)) return false;
  if (status) *status = s;
  return true;
}

// The next path up, or empty at the top ("a" and "/" have none).
fs::path pai(const fs::path& p) {
  fs::path r = p.parent_path();
  // The parent of "/" is "/" itself, which would keep the search in pasta_para_abrir from ending.
  return r == p ? fs::path() : r;
}

std::unexpected<Erro> nao_encontrada(const std::string& caminho) {
  return falha(fmt::format(
      fmt::runtime(msg("pasta não encontrada: {}", "folder not found: {}", "carpeta no encontrada: {}")), caminho));
}

std::string absoluto(const fs::path& p) {
  std::error_code ec;
  fs::path a = fs::absolute(p, ec);
  fs::path n = (ec ? p : a).lexically_normal();
  // "/x/pasta/" and "/x/pasta" are one folder.
  if (!n.has_filename() && n.has_parent_path() && n != n.root_path()) n = n.parent_path();
  return n.string();
}

}  // namespace

Resultado<std::string> pasta_para_abrir(const std::string& caminho) {
  fs::path alvo = caminho;
  fs::file_status s;
  while (!alvo.empty() && !existe(alvo, &s)) alvo = pai(alvo);
  if (alvo.empty()) return nao_encontrada(caminho);

  // Anything but a folder (a file, a device, a socket) is never opened
  // itself: its folder is.
  if (!fs::is_directory(s)) {
    alvo = pai(alvo);
    // A bare file name such as "notas.txt" has no parent: its folder is the current one.
    if (alvo.empty()) alvo = ".";
  }
  std::error_code ec;
  // `s` still describes the path first found, so after a step up the folder needs a status of its
  // own.
  const auto de_novo = fs::status(alvo, ec);
  if (ec) return falha(erro_os(ec.value()));
  if (!fs::is_directory(de_novo)) return nao_encontrada(caminho);
  return absoluto(alvo);
}

Resultado<void> abrir_caminho_shell(const std::string& caminho) {
  auto pasta = pasta_para_abrir(caminho);
  if (!pasta) return falha(pasta.error());
  auto r = plataforma::mostrar_pasta(*pasta);
  if (r) return {};
  registrar("abrir pasta: " + r.error().texto());
  return plataforma::abrir_pasta_xdg(*pasta);
}

Resultado<void> mostrar_caminho_shell(const std::string& caminho) {
  if (!caminho.empty() && existe(caminho)) {
    auto r = plataforma::revelar_item(absoluto(caminho));
    if (r) return {};
    registrar("mostrar na pasta: " + r.error().texto());
  }
  return abrir_caminho_shell(caminho);
}

}  // namespace nodi
