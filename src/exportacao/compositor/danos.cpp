/*
 * Box arithmetic behind partial redraws: comparing two pictures gives one box, boxes gather into
 * regions, and a history of per-frame regions is summed to find what a target holding an older
 * frame must redraw. Boxes are half-open, right and bottom being one past the last pixel. An
 * absent result means unknown, so everything is redrawn, while an empty box or region means
 * nothing changed; callers must keep the two apart. No state lives here: the history belongs to
 * the caller.
 */
#include "exportacao/compositor/danos.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace nodi {

using plataforma::gpu::Retangulo;

bool vazia(const Retangulo& r) { return r.right <= r.left || r.bottom <= r.top; }

Retangulo unir(const Retangulo& a, const Retangulo& b) {
  if (vazia(a)) return b;
  if (vazia(b)) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

Retangulo cortar(const Retangulo& a, const Retangulo& b) {
  Retangulo r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
  // Boxes that do not meet give crossed edges, such as left 10 with right 5; the default box
  // replaces them so that no negative size gets out.
  if (vazia(r)) return {};
  return r;
}

namespace {

std::int64_t area(const Retangulo& r) {
  return vazia(r) ? 0 : std::int64_t(r.right - r.left) * std::int64_t(r.bottom - r.top);
}

}  // namespace

void juntar(Regiao& regiao, Retangulo r) {
  if (vazia(r)) return;
  // The search starts over after each merge because the grown box may now meet one already passed.
  // With r spanning 0 to 10 across, a box at 12 to 20 is passed, one at 8 to 14 stretches r to 14,
  // and the first then overlaps. Boxes that only share an edge stay apart.
  for (bool mudou = true; mudou;) {
    mudou = false;
    for (std::size_t i = 0; i < regiao.size(); ++i)
      if (!vazia(cortar(regiao[i], r))) {
        r = unir(r, regiao[i]);
        regiao.erase(regiao.begin() + std::ptrdiff_t(i));
        mudou = true;
        break;
      }
  }
  regiao.push_back(r);
  if (regiao.size() <= MAXIMO_CAIXAS) return;
  std::size_t a = 0, b = 1;
  std::int64_t menor = INT64_MAX;
  for (std::size_t i = 0; i < regiao.size(); ++i)
    for (std::size_t j = i + 1; j < regiao.size(); ++j) {
      // The pixels a merge would redraw for nothing: two 10 x 10 boxes in a row with a gap of 10
      // cost 300 - 200 = 100.
      const std::int64_t custo = area(unir(regiao[i], regiao[j])) - area(regiao[i]) - area(regiao[j]);
      if (custo < menor) menor = custo, a = i, b = j;
    }
  const Retangulo m = unir(regiao[a], regiao[b]);
  // b is greater than a, so it goes first; erasing a first would shift b's position.
  regiao.erase(regiao.begin() + std::ptrdiff_t(b));
  regiao.erase(regiao.begin() + std::ptrdiff_t(a));
  // The merged box may now overlap others, so it is added like a new one. Two boxes have left, so
  // the region is back within the limit and the recursion ends.
  juntar(regiao, m);
}

void anotar(std::vector<Mudanca>& historia, Mudanca m, std::size_t maximo) {
  historia.push_back(std::move(m));
  if (historia.size() > maximo) historia.erase(historia.begin());
}

std::optional<Regiao> mudado_desde(const std::vector<Mudanca>& historia, std::uint64_t antes, std::uint64_t ate) {
  if (antes == 0) return std::nullopt;
  Regiao r;
  std::uint64_t vistas = 0;
  for (const Mudanca& m : historia)
    if (m.quadro > antes) {
      if (!m.regiao) return std::nullopt;
      for (const Retangulo& x : *m.regiao) juntar(r, x);
      ++vistas;
    }
  // Every frame in the span must have been seen: from 5 to 8 that is 6, 7 and 8, and if 6 was
  // already dropped the count is 2, not 3, and the answer is unknown.
  if (vistas != ate - antes) return std::nullopt;
  return r;
}

namespace {

// The first byte at which n bytes of a and b differ, or n. Compares a
// block at a time: on a still row this is memcmp's speed.
std::size_t primeira_diferenca(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  constexpr std::size_t BLOCO = 256;
  std::size_t i = 0;
  while (i < n) {
    const std::size_t k = std::min(BLOCO, n - i);
    if (std::memcmp(a + i, b + i, k) != 0) break;
    i += k;
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// One past the last byte at which the bytes [inicio, n) differ, or inicio.
std::size_t ultima_diferenca(const std::uint8_t* a, const std::uint8_t* b, std::size_t inicio, std::size_t n) {
  constexpr std::size_t BLOCO = 256;
  std::size_t f = n;
  while (f > inicio) {
    const std::size_t k = std::min(BLOCO, f - inicio);
    if (std::memcmp(a + f - k, b + f - k, k) != 0) break;
    f -= k;
  }
  while (f > inicio && a[f - 1] == b[f - 1]) --f;
  return f;
}

}  // namespace

std::optional<Retangulo> caixa_diferente(const plataforma::ImagemBgra& a, const plataforma::ImagemBgra& b) {
  if (a.largura != b.largura || a.altura != b.altura || !a.dados || !b.dados) return std::nullopt;
  if (a.dados == b.dados && a.passo == b.passo) return Retangulo{};
  const std::size_t bytes = std::size_t(a.largura) * 4;
  const auto linha_a = [&](std::uint32_t y) { return a.dados + std::ptrdiff_t(y) * a.passo; };
  const auto linha_b = [&](std::uint32_t y) { return b.dados + std::ptrdiff_t(y) * b.passo; };
  // An inverted box, so that the first differing row sets both sides. Columns are counted in bytes
  // until the end.
  std::size_t esquerda = bytes, direita = 0;
  std::uint32_t topo = a.altura, fundo = 0;
  for (std::uint32_t y = 0; y < a.altura; ++y) {
    const std::uint8_t* p = linha_a(y);
    const std::uint8_t* q = linha_b(y);
    // Only what lies outside the box found so far needs looking at.
    const std::size_t e = primeira_diferenca(p, q, esquerda);
    // Bytes left of direita are either in the box already or covered by e, so the backward scan
    // stops there.
    const std::size_t inicio = std::max(direita, e);
    const std::size_t d = ultima_diferenca(p, q, inicio, bytes);
    if (e == esquerda && d == inicio) {
      // Nothing new outside the box: the row may still differ inside it.
      if (y >= fundo && esquerda < direita && std::memcmp(p + esquerda, q + esquerda, direita - esquerda) != 0)
        fundo = y + 1;
      continue;
    }
    esquerda = std::min(esquerda, e);
    direita = std::max(direita, d);
    topo = std::min(topo, y);
    fundo = y + 1;
  }
  if (topo >= fundo) return Retangulo{};
  // Bytes become whole pixels, left rounded down and right rounded up: bytes 5 up to 9 give pixels
  // 1 up to 3.
  return Retangulo{std::int32_t(esquerda / 4), std::int32_t(topo), std::int32_t((direita + 3) / 4),
                   std::int32_t(fundo)};
}

// The result is not clamped: a box at the left edge of a 1920 wide picture with a margin of 6
// starts at -6/1920.
std::array<float, 4> caixa_relativa(const Retangulo& r, std::uint32_t largura, std::uint32_t altura,
                                    std::uint32_t margem) {
  if (vazia(r) || largura == 0 || altura == 0) return {0, 0, 0, 0};
  const auto x = [&](std::int64_t v) { return float(double(v) / double(largura)); };
  const auto y = [&](std::int64_t v) { return float(double(v) / double(altura)); };
  return {x(std::int64_t(r.left) - margem), y(std::int64_t(r.top) - margem), x(std::int64_t(r.right) + margem),
          y(std::int64_t(r.bottom) + margem)};
}

std::uint32_t alcance_amostragem(std::uint32_t ultimo_nivel) {
  // Level 0 gives 4 pixels and level 2 gives 10; the cap at 20 keeps the shift within 32 bits.
  return (1u << std::min<std::uint32_t>(ultimo_nivel + 1, 20)) + 2;
}

}  // namespace nodi
