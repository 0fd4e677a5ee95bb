/*
 * Turns the outer position and the inner and outer sizes of a window into the screen rectangle of
 * its client area, and moves a window so that this area is centred in a target. Both public
 * functions take the frame's share from the same helper and give up when the window cannot report
 * one of the three values.
 */
#include "plataforma/posicao_janela.h"

namespace nodi::plataforma {

namespace {

struct Bordas {
  int x = 0, y = 0;  // the frame's share beside and above the client area
};

Bordas bordas(const Tamanho& interno, const Tamanho& externo) {
  // An inner size of 800x600 in an outer one of 810x635 gives x = 10 / 2 = 5 and y = 35 - 5 = 30.
  const int x = static_cast<int>(externo.largura - interno.largura) / 2;
  return {x, static_cast<int>(externo.altura - interno.altura) - x};
}

}  // namespace

std::optional<Retangulo> area_cliente(const Janela& j) {
  const auto pos = j.posicao_externa();
  const auto interno = j.tamanho_interno();
  const auto externo = j.tamanho_externo();
  if (!pos || !interno || !externo) return std::nullopt;
  const Bordas b = bordas(*interno, *externo);
  return Retangulo{pos->x + b.x, pos->y + b.y, interno->largura, interno->altura};
}

void centralizar_janela(Janela& j, std::optional<Retangulo> alvo) {
  if (j.maximizada().value_or(false)) return;
  const auto pos = j.posicao_externa();
  const auto interno = j.tamanho_interno();
  const auto externo = j.tamanho_externo();
  if (!pos || !interno || !externo) return;
  if (!alvo) {
    auto m = j.monitor_atual();
    if (!m) m = j.monitor_primario();
    if (!m) return;
    alvo = m->area_trabalho;
  }
  if (alvo->largura < interno->largura || alvo->altura < interno->altura) return;
  // Centre the client area, not the frame.
  const Bordas b = bordas(*interno, *externo);
  const int cx = alvo->x + static_cast<int>(alvo->largura - interno->largura) / 2;
  const int cy = alvo->y + static_cast<int>(alvo->altura - interno->altura) / 2;
  const int atual_x = pos->x + b.x, atual_y = pos->y + b.y;
  if (cx == atual_x && cy == atual_y) return;
  // The frame moves by the distance the client area is off, so the frame's share drops out.
  j.definir_posicao({pos->x + (cx - atual_x), pos->y + (cy - atual_y)});
}

}  // namespace nodi::plataforma
