#include "exportacao/compositor/blur.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <system_error>
#include <thread>

namespace nodi {

namespace {

constexpr int PASSO_TAP = 6;            // output pixels between two taps
constexpr int ALCANCE = 2 * PASSO_TAP;  // the farthest tap from its pixel
constexpr int TAPS = 5;
constexpr int LINHAS_H = ALCANCE * 2 + 1;  // the horizontal halves a vertical one reads
constexpr std::size_t C = 4;               // floats per pixel (the fourth unused)
constexpr std::int32_t FAIXAS = 8;         // threads for one box

// A bilinear read along one axis of a level n texels long, clamped to the
// edge as the source's sampler is.
struct Leitura {
  std::uint32_t i0 = 0, i1 = 0;
  float f = 0;
};

// The reads for output pixels t0, t0 + 1, ... whose texture coordinate is
// a + b * (t + 0.5): the pixel's centre, as the shaders see it.
void leituras(std::vector<Leitura>& r, std::uint32_t n, double a, double b, std::int32_t t0, std::int32_t quantos) {
  r.resize(std::size_t(quantos));
  const std::int32_t ultimo = std::int32_t(n) - 1;
  for (std::int32_t i = 0; i < quantos; ++i) {
    const double s = std::clamp((a + b * (double(t0 + i) + 0.5)) * double(n) - 0.5, -2.0, double(n) + 1.0);
    const double piso = std::floor(s);
    const auto k = std::int32_t(piso);
    r[std::size_t(i)] = {std::uint32_t(std::clamp(k, 0, ultimo)), std::uint32_t(std::clamp(k + 1, 0, ultimo)),
                         float(s - piso)};
  }
}

// P's source coordinate of output pixel t along one axis, in P's own float
// steps, so the areas hold the same pixels here as there.
float coordenada(std::int32_t t, float inicio, float tamanho, float centro, float zoom) {
  const float u = (float(t) + 0.5f - inicio) / tamanho;
  return centro + (u - 0.5f) / zoom;
}

}  // namespace

void borrar_caixa(const NivelMip& nivel, const NivelMip& seguinte, float fracao, const float video[4],
                  const float camera[3], std::span<const AreaBlur> areas, plataforma::gpu::Retangulo caixa,
                  std::vector<std::vector<float>>& trabalho, std::uint8_t* destino, std::size_t passo) {
  const std::int32_t bw = caixa.right - caixa.left, bh = caixa.bottom - caixa.top;
  if (bw <= 0 || bh <= 0 || nivel.largura == 0 || nivel.altura == 0) return;
  // The samples the box reads: the box and ALCANCE around it.
  const std::int32_t tw = bw + 2 * ALCANCE, th = bh + 2 * ALCANCE;
  const std::array<const NivelMip*, 2> niveis{&nivel, &seguinte};
  const std::array<float, 2> pesos{1.0f - fracao, fracao};
  const std::size_t quantos = fracao > 0.0f && seguinte.largura > 0 && seguinte.altura > 0 ? 2 : 1;

  // Output pixel to source coordinate: camera.xy + ((p - video.xy) /
  // video.zw - 0.5) / zoom, affine in p.
  const double z = std::max(double(camera[2]), 1e-6);
  const double bx = 1.0 / (std::max(double(video[2]), 1e-6) * z);
  const double by = 1.0 / (std::max(double(video[3]), 1e-6) * z);
  const double ax = double(camera[0]) - (double(video[0]) * bx * z + 0.5) / z;
  const double ay = double(camera[1]) - (double(video[1]) * by * z + 0.5) / z;
  std::array<std::vector<Leitura>, 2> lx, ly;
  std::size_t tamanho_linhas = 0;
  for (std::size_t l = 0; l < quantos; ++l) {
    leituras(lx[l], niveis[l]->largura, ax, bx, caixa.left - ALCANCE, tw);
    leituras(ly[l], niveis[l]->altura, ay, by, caixa.top - ALCANCE, th);
    tamanho_linhas += std::size_t(niveis[l]->largura) * C;
  }

  // How much of the mean each pixel takes: 1 - the product of (1 -
  // opacity) over the areas holding it, which is mixing them in turn.
  const std::size_t na = std::min<std::size_t>(areas.size(), 8);
  std::array<std::vector<std::uint8_t>, 8> colunas_dentro;
  for (std::size_t b = 0; b < na; ++b) {
    colunas_dentro[b].resize(std::size_t(bw));
    for (std::int32_t x = 0; x < bw; ++x) {
      const float u = coordenada(caixa.left + x, video[0], video[2], camera[0], camera[2]);
      colunas_dentro[b][std::size_t(x)] = u >= areas[b].x0 && u <= areas[b].x1;
    }
  }

  // Output rows r0 to r1 of the box (from its top); each band reads
  // ALCANCE * 2 rows of taps past its own.
  const auto borrar_faixa = [&](std::int32_t r0, std::int32_t r1, std::vector<float>& rascunho) {
    const std::size_t linha_h = std::size_t(bw) * C;
    rascunho.resize(tamanho_linhas + std::size_t(tw) * C + LINHAS_H * linha_h + std::size_t(bw));
    float* const linhas = rascunho.data();
    float* const amostras = linhas + tamanho_linhas;
    float* const metades = amostras + std::size_t(tw) * C;  // a ring of LINHAS_H rows
    float* const fica = metades + LINHAS_H * linha_h;       // per column: the video's share left

    for (std::int32_t y = r0; y < r1 + 2 * ALCANCE; ++y) {
      // Each level's row at this height, filtered down once.
      float* linha = linhas;
      std::array<const float*, 2> lin{};
      for (std::size_t l = 0; l < quantos; ++l) {
        const NivelMip& m = *niveis[l];
        const Leitura& v = ly[l][std::size_t(y)];
        const std::uint8_t* cima = m.bgra.data() + std::size_t(v.i0) * m.largura * 4;
        const std::uint8_t* baixo = m.bgra.data() + std::size_t(v.i1) * m.largura * 4;
        for (std::size_t i = 0; i < std::size_t(m.largura) * 4; ++i) {
          const float a = cima[i], b = baixo[i];
          linha[i] = a + v.f * (b - a);
        }
        lin[l] = linha;
        linha += std::size_t(m.largura) * C;
      }
      // The taps across it.
      for (std::int32_t x = 0; x < tw; ++x) {
        float s[C] = {0, 0, 0, 0};
        for (std::size_t l = 0; l < quantos; ++l) {
          const Leitura& h = lx[l][std::size_t(x)];
          const float* p0 = lin[l] + h.i0 * C;
          const float* p1 = lin[l] + h.i1 * C;
          for (std::size_t c = 0; c < C; ++c) s[c] += pesos[l] * (p0[c] + h.f * (p1[c] - p0[c]));
        }
        std::copy(s, s + C, amostras + std::size_t(x) * C);
      }
      // The horizontal half: five taps PASSO_TAP apart.
      float* h = metades + std::size_t(y % LINHAS_H) * linha_h;
      for (std::size_t i = 0; i < linha_h; ++i) {
        float s = 0;
        for (int k = 0; k < TAPS; ++k) s += amostras[i + std::size_t(k * PASSO_TAP) * C];
        h[i] = s;
      }
      // The vertical half of the row whose taps are all in now.
      const std::int32_t yb = y - 2 * ALCANCE;
      if (yb < r0) continue;
      std::array<const float*, TAPS> hs{};
      for (int k = 0; k < TAPS; ++k) hs[std::size_t(k)] = metades + std::size_t((yb + k * PASSO_TAP) % LINHAS_H) * linha_h;
      std::fill(fica, fica + bw, 1.0f);
      const float v = coordenada(caixa.top + yb, video[1], video[3], camera[1], camera[2]);
      for (std::size_t b = 0; b < na; ++b) {
        if (!(v >= areas[b].y0 && v <= areas[b].y1)) continue;
        const float resta = 1.0f - areas[b].opacidade;
        for (std::int32_t x = 0; x < bw; ++x)
          if (colunas_dentro[b][std::size_t(x)]) fica[x] *= resta;
      }
      std::uint8_t* saida = destino + std::size_t(caixa.top + yb) * passo + std::size_t(caixa.left) * 4;
      constexpr float MEDIA = 1.0f / float(TAPS * TAPS);
      for (std::int32_t x = 0; x < bw; ++x) {
        const std::size_t i = std::size_t(x) * C;
        for (std::size_t c = 0; c < 3; ++c) {
          const float s = hs[0][i + c] + hs[1][i + c] + hs[2][i + c] + hs[3][i + c] + hs[4][i + c];
          saida[std::size_t(x) * 4 + c] = std::uint8_t(std::clamp(s * MEDIA, 0.0f, 255.0f) + 0.5f);
        }
        saida[std::size_t(x) * 4 + 3] = std::uint8_t(std::clamp(1.0f - fica[x], 0.0f, 1.0f) * 255.0f + 0.5f);
      }
    }
  };

  // Bands of rows on threads of their own.
  const std::int32_t faixas = std::clamp<std::int32_t>(bh / 64, 1, FAIXAS);
  trabalho.resize(std::size_t(faixas));
  std::vector<std::thread> outras;
  for (std::int32_t i = 1; i < faixas; ++i) {
    const auto faixa = [&, i] { borrar_faixa(bh * i / faixas, bh * (i + 1) / faixas, trabalho[std::size_t(i)]); };
    try {
      outras.emplace_back(faixa);
    } catch (const std::system_error&) {
      faixa();  // no thread to be had: this one does the band
    }
  }
  borrar_faixa(0, bh / faixas, trabalho[0]);
  for (std::thread& t : outras) t.join();
}

}  // namespace nodi
