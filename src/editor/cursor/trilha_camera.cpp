#include "editor/cursor/trilha_camera.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "editor/cursor/mola.h"

namespace nodi {

namespace {

constexpr double RAMPA_MINIMA = 0.05;

// The cursor at time `tau` as frame fractions, between its two nearest points.
Par alvo_cursor(const std::vector<PontoCursor>& cursor, double tau, double largura, double altura) {
  const double f = std::max(tau * PONTOS_POR_SEGUNDO, 0.0);
  const std::uint64_t ultimo = cursor.size() - 1;
  const double chao = std::floor(f);
  // floor saturates to the unsigned range (NaN reads as 0)
  const std::uint64_t base = chao >= 18446744073709551616.0 ? std::numeric_limits<std::uint64_t>::max()
                             : chao > 0                     ? std::uint64_t(chao)
                                                            : 0;
  const std::uint64_t i = std::min(base, ultimo);
  const std::uint64_t j = std::min(i + 1, ultimo);
  const float fr = float(std::clamp(f - double(i), 0.0, 1.0));
  const PontoCursor& a = cursor[i];
  const PontoCursor& b = cursor[j];
  const float px = a.x + fr * (b.x - a.x);
  const float py = a.y + fr * (b.y - a.y);
  return {std::clamp(double(px) / largura, 0.0, 1.0), std::clamp(double(py) / altura, 0.0, 1.0)};
}

// The cubic ease-in-out.
double suavizar(double x) {
  x = std::clamp(x, 0.0, 1.0);
  if (x < 0.5) return 4.0 * x * x * x;
  const double r = 2.0 - 2.0 * x;
  return 1.0 - r * r * r / 2.0;
}

// Per point, the first zoom in list order with inicio < k/60 < fim, or
// zooms.size() for none. Each zoom visits only its own points, so an hour
// with hundreds of zooms costs no more than their length.
std::vector<std::size_t> zoom_ativo_por_ponto(const std::vector<Zoom>& zooms, std::size_t pontos) {
  std::vector<std::size_t> ativos(pontos, zooms.size());
  for (std::size_t z = zooms.size(); z-- > 0;) {
    const Zoom& zoom = zooms[z];
    if (!(zoom.inicio < zoom.fim)) continue;
    // A point before the first active one; the test below decides exactly.
    const double antes = std::floor(zoom.inicio * PONTOS_POR_SEGUNDO) - 1.0;
    std::size_t k = antes > 0.0 ? std::size_t(std::min(antes, double(pontos))) : 0;
    for (; k < pontos; ++k) {
      const double u = double(k) / PONTOS_POR_SEGUNDO;
      if (!(u < zoom.fim)) break;
      if (zoom.inicio < u) ativos[k] = z;  // later in the list first, so the earliest wins
    }
  }
  return ativos;
}

}  // namespace

std::vector<PontoCamera> calcular_trilha_camera(const std::vector<Zoom>& zooms,
                                                const std::vector<PontoCursor>& cursor, double largura,
                                                double altura, double duracao) {
  const std::size_t pontos = pontos_da_trilha(duracao);
  std::vector<PontoCamera> trilha(pontos);
  const auto ativos = zoom_ativo_por_ponto(zooms, pontos);
  Par centro{0.5, 0.5}, vel;
  bool ativo_antes = false;
  std::size_t anterior = 0;
  for (std::size_t k = 0; k < pontos; ++k) {
    const double u = double(k) / PONTOS_POR_SEGUNDO;
    const std::size_t z = ativos[k];
    if (z == zooms.size()) {
      trilha[k] = {1.0f, 0.5f, 0.5f};
      ativo_antes = false;
      continue;
    }
    const Zoom& zoom = zooms[z];
    const bool segue = zoom.foco != "fixo" && !cursor.empty();
    const auto alvo = [&](double tau) {
      return segue ? alvo_cursor(cursor, tau, largura, altura) : Par{double(zoom.x), double(zoom.y)};
    };
    if (!ativo_antes || z != anterior) {
      centro = alvo(u);
      vel = {};
    }
    const Mola mola(25.0 - 22.5 * std::clamp(double(zoom.suavidade), 0.0, 1.0));
    for (double antes : ANTES_DO_PONTO) mola.passo(centro, vel, alvo(u - antes));
    double o = std::max((zoom.fim - zoom.inicio) / 2.0, RAMPA_MINIMA);
    o = std::min(o, std::max(RAMPA_MINIMA, double(zoom.transicao)));
    const double m = std::min(suavizar((u - zoom.inicio) / o), suavizar((zoom.fim - u) / o));
    const double s = 1.0 + (std::max(double(zoom.escala), 1.0) - 1.0) * m;
    // The view stays inside the frame; the spring itself is not held back.
    const double h = 0.5 / s;
    trilha[k] = {float(s), float(std::clamp(centro.x, h, 1.0 - h)), float(std::clamp(centro.y, h, 1.0 - h))};
    ativo_antes = true;
    anterior = z;
  }
  return trilha;
}

}  // namespace nodi
