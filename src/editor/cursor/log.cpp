#include "editor/cursor/log.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <span>

#include "base/arquivos.h"
#include "base/idioma.h"
#include "json/json.h"
#include "json/utf8.h"

namespace nodi {

namespace {

// The magic and every whole record after it, or nothing when the file is
// shorter than the magic or does not start with it.
std::optional<std::vector<RegistroCursor>> registros_do_log(const std::string& bytes) {
  const std::span<const std::uint8_t> tudo(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  if (tudo.size() < sizeof MAGICO_CURSOR) return std::nullopt;
  const std::size_t inteiros = sizeof MAGICO_CURSOR + (tudo.size() - sizeof MAGICO_CURSOR) /
                                                          TAMANHO_REGISTRO_CURSOR * TAMANHO_REGISTRO_CURSOR;
  return ler_registros_cursor(tudo.first(inteiros));
}

}  // namespace

Resultado<std::vector<EventoCursor>> ler_cursor_bin(const std::string& caminho) {
  const auto lido = ler_arquivo(caminho, LIMITE_LEITURA_GRANDE);
  if (!lido) return std::unexpected(lido.error());
  const auto registros = registros_do_log(*lido);
  if (!registros)
    return falha(std::string(msg("cursor.bin inválido", "invalid cursor.bin", "cursor.bin no válido")));
  std::vector<EventoCursor> eventos;
  eventos.reserve(registros->size());
  for (const auto& r : *registros)
    eventos.push_back({double(r.t) / 10'000'000.0, double(r.x), double(r.y), r.valor, r.tipo});
  return eventos;
}

std::vector<CliqueCursor> cliques_do_cursor(const std::vector<EventoCursor>& eventos) {
  std::vector<CliqueCursor> cliques;
  double ox = 0.0, oy = 0.0;
  for (const auto& e : eventos) {
    if (e.tipo == CURSOR_ORIGEM) {
      ox = e.x;
      oy = e.y;
    } else if (e.tipo == CURSOR_PRESSAO) {
      cliques.push_back({e.t, e.x - ox, e.y - oy, e.valor});
    }
  }
  return cliques;
}

std::vector<FormaCursor> ler_formas_cursor(const std::string& caminho) {
  const auto texto = ler_arquivo(caminho);
  if (!texto) return {};
  // The record reader also takes a record written as an array; the file
  // holds objects only, so anything else spoils it like any other fault.
  const auto valor = json::analisar_valor(*texto);
  if (!valor || !valor->lista()) return {};
  for (const auto& e : *valor->lista())
    if (!e.objeto()) return {};
  // Read again from the text: the parsed value keeps only the last of a
  // duplicated key, the record reader refuses it.
  auto formas = json::de_texto<std::vector<FormaCursor>>(*texto);
  if (!formas) return {};
  const auto pasta = std::filesystem::path(caminho).parent_path();
  for (auto& f : *formas)
    f.arquivo = json::utf8_reparado((pasta / std::filesystem::path(f.arquivo)).string());
  return std::move(*formas);
}

std::vector<double> tempos_cliques_esquerdos(const std::string& caminho) {
  const auto lido = ler_arquivo(caminho, LIMITE_LEITURA_GRANDE);
  if (!lido) return {};
  const auto registros = registros_do_log(*lido);
  if (!registros) return {};
  std::vector<double> tempos;
  for (const auto& r : *registros)
    if (r.tipo == CURSOR_PRESSAO && r.valor == 0) tempos.push_back(double(r.t) / 10'000'000.0);
  return tempos;
}

}  // namespace nodi
