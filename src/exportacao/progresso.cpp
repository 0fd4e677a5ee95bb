/*
 * Turns an export's frame count into throttled JSON messages: the 120 ms check comes first, then
 * the estimates, then delivery if a channel is set.
 */
#include "exportacao/progresso.h"

#include <algorithm>

#include "json/json.h"

namespace nodi {

std::string progresso_json(const ProgressoExportacao& p) {
  return json::compacto(p);
}

void serializar_progresso(const ContextoProgresso& c, const ProgressoExportacao& p) {
  if (c.canal) c.canal(progresso_json(p));
}

double segundos_decorridos(const ContextoProgresso& c) {
  return std::max(std::chrono::duration<double>(c.agora() - c.inicio).count(), 0.001);
}

void enviar_progresso(ContextoProgresso& c, std::uint64_t q) {
  const auto agora = c.agora();
  if (c.ultimo_envio &&
      std::chrono::duration_cast<std::chrono::milliseconds>(agora - *c.ultimo_envio).count() < 120)
    return;
  c.ultimo_envio = agora;
  const double e = std::max(std::chrono::duration<double>(agora - c.inicio).count(), 0.001);
  ProgressoExportacao p;
  p.fase = FaseExportacao::exportando;
  p.quadros = q;
  p.total = c.total;
  // Assumes the average pace holds: 100 of 300 frames in 5 s leave 200 * 5 / 100 = 10 s. A count
  // past the total gives 0 instead of wrapping.
  p.restante = q == 0 ? 0.0 : double(c.total > q ? c.total - q : 0) * e / double(q);
  p.velocidade = double(q) / double(c.fps) / e;
  p.arquivo = c.arquivo;
  serializar_progresso(c, p);
}

}  // namespace nodi
