/*
 * Makes the path absolute and normalised, hands it to GIO's trash call and sorts the outcome into
 * moved, no trash here, or an error text.
 */
#include "plataforma/lixeira.h"

#include <gio/gio.h>

#include <filesystem>

namespace nodi::plataforma {

Resultado<Lixeira> mover_para_lixeira(const std::string& caminho) {
  // GIO cuts "x/.." lexically while the kernel follows a link first: the
  // two would name different folders.
  for (const auto& parte : std::filesystem::path(caminho))
    if (parte == "..") return falha("a path with \"..\" parts is not moved to the trash");
  std::error_code ec;
  // When no absolute path can be formed, ec is set and GIO gets the path as given.
  const std::string absoluto = std::filesystem::absolute(caminho, ec).lexically_normal().string();
  GFile* f = g_file_new_for_path(ec ? caminho.c_str() : absoluto.c_str());
  GError* erro = nullptr;
  const gboolean ok = g_file_trash(f, nullptr, &erro);
  g_object_unref(f);
  if (ok) return Lixeira::movido;
  // Both the code and the message must be taken before g_error_free.
  const bool sem = g_error_matches(erro, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED);
  std::string texto = erro && erro->message ? erro->message : "the trash operation failed";
  if (erro) g_error_free(erro);
  if (sem) return Lixeira::sem_lixeira;
  return falha(std::move(texto));
}

}  // namespace nodi::plataforma
