#include "editor/trechos.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace nodi {

namespace {

// Pieces this short are rounding left-overs between touching cuts or segments.
constexpr double COMPRIMENTO_MINIMO = 0.000001;
// A frame at the highest export rate (240 fps): a piece whose output is
// shorter holds no frame of its own at any rate. Each piece costs the
// export a seek and the sound a stretched copy on disk, so 10,000 of them
// over 7 s made 18,666 cache files and a seek for most frames.
constexpr double SAIDA_MINIMA = 1.0 / 240.0;

// Runs of touching pieces each shorter than SAIDA_MINIMA become one piece
// whose speed keeps the run's output length. A short piece alone between
// longer ones or cuts stays as it is: there are at most about as many of
// those as there are longer pieces and cuts.
void juntar_curtos(std::vector<Trecho>& r) {
  std::vector<Trecho> juntos;
  juntos.reserve(r.size());
  double saida = 0.0;  // output of juntos.back(), while it is a run being joined
  bool juntando = false;
  for (const Trecho& t : r) {
    const bool curto = duracao_saida(t) < SAIDA_MINIMA;
    if (curto && juntando && juntos.back().fim == t.inicio) {
      Trecho& b = juntos.back();
      saida += duracao_saida(t);
      b.fim = t.fim;
      b.velocidade = std::clamp((b.fim - b.inicio) / saida, VELOCIDADE_MINIMA, VELOCIDADE_MAXIMA);
      continue;
    }
    juntos.push_back(t);
    juntando = curto;
    saida = duracao_saida(t);
  }
  r = std::move(juntos);
}

// IEEE 754 total order as a signed integer key.
std::int64_t chave_total(double x) {
  const auto b = std::bit_cast<std::int64_t>(x);
  return b < 0 ? b ^ INT64_MAX : b;
}

}  // namespace

std::vector<Trecho> trechos_mantidos(const Edicao& edicao, double duracao) {
  std::vector<Velocidade> segmentos;
  for (const auto& v : edicao.velocidades)
    if (v.fim > v.inicio && v.fator > 0) segmentos.push_back(v);
  std::stable_sort(segmentos.begin(), segmentos.end(), [](const Velocidade& a, const Velocidade& b) {
    return chave_total(a.inicio) < chave_total(b.inicio);
  });

  std::vector<ParTempo> cortes;
  for (const auto& [a, b] : edicao.cortes) {
    const double ini = std::max(a, 0.0), fim = std::min(b, duracao);
    if (fim > ini) cortes.emplace_back(ini, fim);
  }
  std::stable_sort(cortes.begin(), cortes.end(), [](const ParTempo& a, const ParTempo& b) {
    return chave_total(a.first) < chave_total(b.first);
  });

  std::vector<ParTempo> mantidos;
  double c = 0.0;
  for (const auto& [a, b] : cortes) {
    if (c < a) mantidos.emplace_back(c, a);
    c = std::max(c, b);
  }
  if (duracao > c) mantidos.emplace_back(c, duracao);

  std::vector<Trecho> r;
  auto emitir = [&r](double ini, double fim, double v) {
    if (fim - ini > COMPRIMENTO_MINIMO) r.push_back({ini, fim, v});
  };
  for (const auto& [s, e] : mantidos) {
    double l = s;
    for (const auto& seg : segmentos) {
      if (!(seg.fim > s && seg.inicio < e)) continue;
      const double m = std::max(seg.inicio, l);
      if (m > l) emitir(l, m, 1.0);
      const double o = std::min(seg.fim, e);
      if (o > m) emitir(m, o, std::clamp(seg.fator, VELOCIDADE_MINIMA, VELOCIDADE_MAXIMA));
      l = std::max(l, o);
    }
    if (e > l) emitir(l, e, 1.0);
  }
  juntar_curtos(r);
  return r;
}

double duracao_saida(const std::vector<Trecho>& trechos) {
  double total = 0.0;
  for (const auto& t : trechos) total += duracao_saida(t);
  return total;
}

}  // namespace nodi
