/*
 * Groups the clicks in a first pass, then turns each group into a padded segment held inside the
 * recording. Both passes look only at the last element they stored, so the clicks must come in
 * time order. Empty input gives no zooms.
 */
#include "editor/cursor/zooms.h"

#include <algorithm>
#include <cstdint>

namespace nodi {

namespace {
constexpr double INTERVALO_GRUPO = 2.5;
constexpr double ANTES = 0.6, DEPOIS = 1.6;
constexpr double MINIMO = 2.0, DESCARTE = 0.5, EMENDA = 0.3;
}  // namespace

std::vector<Zoom> zooms_de_cliques(const std::vector<CliqueCursor>& cliques, double duracao) {
  struct Grupo {
    double primeiro, ultimo;
    std::uint32_t n;
  };
  std::vector<Grupo> grupos;
  for (const auto& c : cliques) {
    // A difference that is not a number opens a group too.
    if (!grupos.empty() && c.t - grupos.back().ultimo < INTERVALO_GRUPO) {
      grupos.back().ultimo = c.t;
      ++grupos.back().n;
    } else {
      grupos.push_back({c.t, c.t, 1});
    }
  }
  std::vector<Zoom> zooms;
  for (const auto& g : grupos) {
    double fim = std::min(g.ultimo + DEPOIS, duracao);
    double inicio = std::max(g.primeiro - ANTES, 0.0);
    double duracao_segmento = fim - inicio;
    // Padding alone gives at least 0.6 + 1.6 = 2.2 s, so this runs only when an end of the
    // recording cut it. A click at 9.9 of 10 s starts as 9.3 to 10 and becomes 8.65 to 10, still
    // under MINIMO.
    if (duracao_segmento < MINIMO) {
      inicio = std::max(inicio - (MINIMO - duracao_segmento) / 2, 0.0);
      fim = std::min(inicio + MINIMO, duracao);
      duracao_segmento = fim - inicio;
    }
    if (duracao_segmento < DESCARTE) continue;
    if (!zooms.empty() && inicio <= zooms.back().fim + EMENDA) {
      zooms.back().fim = fim;
      zooms.back().cliques += g.n;
      continue;
    }
    Zoom z;
    z.inicio = inicio;
    z.fim = fim;
    z.escala = 2.0f;
    z.foco = "cursor";
    z.x = z.y = 0.5f;
    z.suavidade = 0.65f;
    z.transicao = 0.6f;
    z.automatico = true;
    z.cliques = g.n;
    zooms.push_back(std::move(z));
  }
  return zooms;
}

}  // namespace nodi
