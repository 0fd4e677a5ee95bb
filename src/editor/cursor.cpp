/*
 * Turns a recorded cursor log into timed events, then extracts the button presses from them.
 * Positions stay absolute in the events; cliques_do_cursor makes them relative to the captured
 * area, which needs the events in file order.
 */
#include "editor/cursor.h"

#include <span>

#include "captura/cursor.h"
#include "base/arquivos.h"
#include "base/idioma.h"

namespace nodi {

Resultado<std::vector<EventoCursor>> ler_cursor_bin(const std::string& caminho) {
  const auto lido = ler_arquivo(caminho);
  if (!lido) return std::unexpected(lido.error());
  const std::vector<std::uint8_t> bytes(lido->begin(), lido->end());
  // A file shorter than the magic is passed on whole, since subtracting the magic's size would
  // wrap around. Otherwise the integer division drops a partial last record.
  const std::size_t inteiros =
      bytes.size() < sizeof MAGICO_CURSOR
          ? bytes.size()
          : sizeof MAGICO_CURSOR + (bytes.size() - sizeof MAGICO_CURSOR) / TAMANHO_REGISTRO_CURSOR * TAMANHO_REGISTRO_CURSOR;
  auto registros = ler_registros_cursor(std::span(bytes.data(), inteiros));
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
  // Presses before any origin event are measured from (0, 0). After an origin of (100, 50), a
  // press at (130, 70) becomes (30, 20).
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

}  // namespace nodi
