#include "editor/cursor/trilha_cursor.h"

#include <algorithm>
#include <cmath>

#include "editor/cursor/mola.h"
#include "editor/projeto.h"

namespace nodi {

namespace {

constexpr double ALCANCE_CLIQUE = 0.15;
constexpr double SUBIDA = 0.1388888888888889;    // shown in 0.12 s
constexpr double DESCIDA = 0.05555555555555556;  // hidden in 0.3 s

struct Quadro {
  double ultimo_movimento = 0.0;
  std::int16_t forma = -1;
  bool conhecida = false;
};

// The raw position at each 240 Hz instant and, per point, what the events
// said up to its time. One forward pass over the events.
void amostrar(const std::vector<EventoCursor>& eventos, std::size_t pontos, std::vector<Par>& amostras,
              std::vector<Quadro>& quadros) {
  Par pos, origem;
  bool conhecida = false;
  double ultimo_movimento = 0.0;
  std::int16_t forma = -1;
  std::size_t e = 0;
  std::size_t primeira_conhecida = amostras.size();
  for (std::size_t k = 0; k < pontos; ++k) {
    const double t = double(k) / PONTOS_POR_SEGUNDO;
    for (int s = 0; s < 4; ++s) {
      const double instante = t - ANTES_DO_PONTO[s];
      // A time that is not a number stops the reading there.
      for (; e < eventos.size() && eventos[e].t <= instante; ++e) {
        const auto& ev = eventos[e];
        switch (ev.tipo) {
          case CURSOR_MOVIMENTO:
          case CURSOR_PRESSAO:
          case CURSOR_SOLTURA:
          case CURSOR_RODA: {
            const Par novo{ev.x - origem.x, ev.y - origem.y};
            if (!conhecida || novo.x != pos.x || novo.y != pos.y) ultimo_movimento = ev.t;
            pos = novo;
            conhecida = true;
            break;
          }
          case CURSOR_FORMA: forma = static_cast<std::int16_t>(static_cast<std::uint16_t>(ev.valor)); break;
          case CURSOR_ORIGEM:
            // The captured area moved: the pointer stays where it was on the screen.
            if (conhecida) {
              pos.x -= ev.x - origem.x;
              pos.y -= ev.y - origem.y;
            }
            origem = {ev.x, ev.y};
            break;
          default: break;
        }
      }
      const std::size_t i = 4 * k + std::size_t(s);
      amostras[i] = pos;
      if (conhecida && primeira_conhecida == amostras.size()) primeira_conhecida = i;
    }
    quadros[k] = {ultimo_movimento, forma, conhecida};
  }
  // Before the first known position the cursor sits where it first shows up.
  if (primeira_conhecida < amostras.size())
    std::fill(amostras.begin(), amostras.begin() + std::ptrdiff_t(primeira_conhecida),
              amostras[primeira_conhecida]);
}

// A critically damped spring run forward, then backward over its own
// output, so the cursor neither trails nor leads the recording.
void suavizar(std::vector<Par>& p, double suavizacao) {
  const Mola mola(80.0 - 70.0 * suavizacao);
  Par atual = p.front(), vel;
  for (std::size_t i = 1; i < p.size(); ++i) {
    mola.passo(atual, vel, p[i]);
    p[i] = atual;
  }
  atual = p.back();
  vel = {};
  for (std::size_t i = p.size() - 1; i-- > 0;) {
    mola.passo(atual, vel, p[i]);
    p[i] = atual;
  }
}

}  // namespace

std::size_t pontos_da_trilha(double duracao) {
  if (!std::isfinite(duracao) || duracao < 0.0) return 1;
  // Bounded, so that the count is always a size that can be allocated.
  return std::size_t(std::ceil(duracao_limitada(duracao) * PONTOS_POR_SEGUNDO)) + 1;
}

std::vector<PontoCursor> calcular_trilha_cursor(const std::vector<EventoCursor>& eventos, double duracao,
                                                const AjusteCursor& ajuste) {
  const std::size_t pontos = pontos_da_trilha(duracao);
  std::vector<Par> brutas(4 * pontos);
  std::vector<Quadro> quadros(pontos);
  amostrar(eventos, pontos, brutas, quadros);

  const double s = std::clamp(double(ajuste.suavizacao), 0.0, 1.0);
  std::vector<Par> suaves;
  if (s > 0.001) {
    suaves = brutas;
    suavizar(suaves, s);
  }
  const std::vector<Par>& base = s > 0.001 ? suaves : brutas;

  std::vector<double> cliques;
  for (const auto& e : eventos)
    if (e.tipo == CURSOR_PRESSAO) cliques.push_back(e.t);

  const double repouso = std::max(double(ajuste.apos), 0.0);
  std::vector<PontoCursor> trilha(pontos);
  std::size_t c = 0;
  double alfa = 1.0;
  for (std::size_t k = 0; k < pontos; ++k) {
    const double t = double(k) / PONTOS_POR_SEGUNDO;
    double g = 0.0;
    if (!cliques.empty()) {
      while (c + 1 < cliques.size() && cliques[c + 1] <= t) ++c;
      double d = std::abs(t - cliques[c]);
      if (c + 1 < cliques.size()) d = std::min(d, std::abs(t - cliques[c + 1]));
      g = std::exp(-(d / ALCANCE_CLIQUE) * (d / ALCANCE_CLIQUE));
    }
    const Par& r = brutas[4 * k + 3];
    const Par& sv = base[4 * k + 3];

    const Quadro& q = quadros[k];
    bool mostrar = q.forma >= 0 && !ajuste.esconder && q.conhecida;
    if (ajuste.esconder_parado) mostrar = mostrar && !(t - q.ultimo_movimento > repouso);
    const double alvo = mostrar ? 1.0 : 0.0;
    alfa = alvo > alfa ? std::min(alfa + SUBIDA, alvo) : std::max(alfa - DESCIDA, alvo);

    trilha[k] = {float(sv.x + g * (r.x - sv.x)), float(sv.y + g * (r.y - sv.y)), float(alfa), q.forma};
  }
  return trilha;
}

std::vector<PontoCursor> trilha_cursor_padrao(const std::vector<EventoCursor>& eventos, double duracao) {
  AjusteCursor a = cursor_padrao();
  a.esconder_parado = false;
  a.esconder = false;
  return calcular_trilha_cursor(eventos, duracao, a);
}

}  // namespace nodi
