#include "exportacao/compositor/blur.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace nodi {

namespace {

constexpr int PASSO_TAP = 6;            // output pixels between two taps
constexpr int ALCANCE = 2 * PASSO_TAP;  // the farthest tap from its pixel
constexpr int TAPS = 5;
constexpr int LINHAS_H = ALCANCE * 2 + 1;  // the horizontal halves a vertical one reads
constexpr std::size_t C = 4;               // floats per pixel (the fourth unused)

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

// One axis of a level's reduction: output texel i reads i0 and i1 of the
// level above, `peso` 256ths of the way to i1.
struct Passo8 {
  std::uint32_t i0 = 0, i1 = 0;
  std::int32_t peso = 0;
};

std::vector<Passo8> passos8(std::uint32_t n, std::uint32_t m) {
  std::vector<Passo8> r(m);
  for (std::uint32_t i = 0; i < m; ++i) {
    const double s = (double(i) + 0.5) * double(n) / double(m) - 0.5;
    const double piso = std::floor(s);
    const auto k = std::int64_t(piso);
    const auto ultimo = std::int64_t(n) - 1;
    r[i] = {std::uint32_t(std::clamp<std::int64_t>(k, 0, ultimo)),
            std::uint32_t(std::clamp<std::int64_t>(k + 1, 0, ultimo)), std::int32_t(std::lround((s - piso) * 256.0))};
  }
  return r;
}

bool metades(const std::vector<Passo8>& p) {
  for (std::size_t i = 0; i < p.size(); ++i)
    if (p[i].i0 != 2 * i || p[i].i1 != 2 * i + 1 || p[i].peso != 128) return false;
  return true;
}

inline std::uint8_t mistura8(std::int32_t a, std::int32_t b, std::int32_t peso) {
  return std::uint8_t((a * 256 + (b - a) * peso + 128) >> 8);
}

// The per-byte mean of two pixels, rounded up, as the rasterizer's 8-bit
// lerp gives it at a weight of one half.
inline std::uint32_t media_alta(std::uint32_t a, std::uint32_t b) {
  return (a | b) - (((a ^ b) & 0xFEFEFEFEu) >> 1);
}

inline std::uint32_t pixel(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// One row of the level above, reduced across.
void reduzir_linha(const std::uint8_t* de, const std::vector<Passo8>& px, std::uint8_t* para) {
  for (std::size_t i = 0; i < px.size(); ++i)
    for (std::size_t c = 0; c < 4; ++c)
      para[i * 4 + c] = mistura8(de[px[i].i0 * 4 + c], de[px[i].i1 * 4 + c], px[i].peso);
}

}  // namespace

void nivel_abaixo(const std::uint8_t* bgra, std::uint32_t largura, std::uint32_t altura, NivelMip& para) {
  para.largura = std::max(1u, largura >> 1);
  para.altura = std::max(1u, altura >> 1);
  const std::size_t linha = std::size_t(para.largura) * 4;
  para.bgra.resize(linha * para.altura);
  if (largura == 0 || altura == 0) return;
  const std::vector<Passo8> px = passos8(largura, para.largura), py = passos8(altura, para.altura);
  const bool meio = metades(px) && metades(py);
  std::vector<std::uint8_t> cima(linha), baixo(linha);
  for (std::uint32_t j = 0; j < para.altura; ++j) {
    const Passo8& v = py[std::size_t(j)];
    const std::uint8_t* a = bgra + std::size_t(v.i0) * largura * 4;
    const std::uint8_t* b = bgra + std::size_t(v.i1) * largura * 4;
    std::uint8_t* s = para.bgra.data() + std::size_t(j) * linha;
    if (meio) {
      // Halving both sides, the common case: 2 x 2 texels a texel.
      for (std::size_t i = 0; i < para.largura; ++i) {
        const std::uint32_t p = media_alta(media_alta(pixel(a + i * 8), pixel(a + i * 8 + 4)),
                                           media_alta(pixel(b + i * 8), pixel(b + i * 8 + 4)));
        std::memcpy(s + i * 4, &p, 4);
      }
      continue;
    }
    reduzir_linha(a, px, cima.data());
    reduzir_linha(b, px, baixo.data());
    for (std::size_t i = 0; i < linha; ++i) s[i] = mistura8(cima[i], baixo[i], v.peso);
  }
}

void borrar_caixa(const NivelMip& nivel, const NivelMip& seguinte, float fracao, const float video[4],
                  const float camera[3], std::span<const AreaBlur> areas, plataforma::gpu::Retangulo caixa,
                  std::vector<float>& trabalho, std::uint8_t* destino, std::size_t passo) {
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

  // All on the calling thread: the export works it out on its reading
  // thread, which has time to spare, and threads of its own for each frame
  // took cores from the rasterizer (a blurred export 5 % slower on eight,
  // 3 % on two).
  const std::size_t linha_h = std::size_t(bw) * C;
  trabalho.resize(tamanho_linhas + std::size_t(tw) * C + LINHAS_H * linha_h + std::size_t(bw));
  float* const linhas = trabalho.data();
  float* const amostras = linhas + tamanho_linhas;
  float* const metades = amostras + std::size_t(tw) * C;  // a ring of LINHAS_H rows
  float* const fica = metades + LINHAS_H * linha_h;       // per column: the video's share left

  for (std::int32_t y = 0; y < bh + 2 * ALCANCE; ++y) {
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
    if (yb < 0) continue;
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
    std::uint8_t* saida = destino + std::size_t(yb) * passo;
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
}

std::optional<plataforma::gpu::Retangulo> caixa_blur(const float video[4], const float camera[3],
                                                     std::span<const AreaBlur> areas, std::uint32_t largura,
                                                     std::uint32_t altura) {
  if (areas.empty()) return std::nullopt;
  float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
  for (const AreaBlur& a : areas) {
    x0 = std::min(x0, a.x0);
    y0 = std::min(y0, a.y0);
    x1 = std::max(x1, a.x1);
    y1 = std::max(y1, a.y1);
  }
  const auto saida = [&](float u, int eixo) {
    return video[eixo] + ((u - camera[eixo]) * camera[2] + 0.5f) * video[2 + eixo];
  };
  const double l = std::max(std::floor(saida(x0, 0)) - 1.0, std::floor(double(video[0])) - 1.0);
  const double t = std::max(std::floor(saida(y0, 1)) - 1.0, std::floor(double(video[1])) - 1.0);
  const double r = std::min(std::ceil(saida(x1, 0)) + 1.0, std::ceil(double(video[0] + video[2])) + 1.0);
  const double b = std::min(std::ceil(saida(y1, 1)) + 1.0, std::ceil(double(video[1] + video[3])) + 1.0);
  plataforma::gpu::Retangulo q{std::int32_t(std::clamp(l, 0.0, double(largura))),
                               std::int32_t(std::clamp(t, 0.0, double(altura))),
                               std::int32_t(std::clamp(r, 0.0, double(largura))),
                               std::int32_t(std::clamp(b, 0.0, double(altura)))};
  if (q.right <= q.left || q.bottom <= q.top) return std::nullopt;
  return q;
}

bool BlurQuadro::serve(plataforma::gpu::Retangulo c, const float cam[3], std::span<const AreaBlur> a) const {
  const auto mesma_area = [](const AreaBlur& x, const AreaBlur& y) {
    return x.x0 == y.x0 && x.y0 == y.y0 && x.x1 == y.x1 && x.y1 == y.y1 && x.opacidade == y.opacidade;
  };
  return caixa.left == c.left && caixa.top == c.top && caixa.right == c.right && caixa.bottom == c.bottom &&
         std::equal(camera.begin(), camera.end(), cam) &&
         std::equal(areas.begin(), areas.end(), a.begin(), a.end(), mesma_area);
}

void fazer_niveis(const std::uint8_t* fonte, std::uint32_t largura, std::uint32_t altura, std::uint32_t ate,
                  OficinaBlur& oficina, std::uint32_t feitos) {
  ate = std::min(ate, NIVEL_MIPS_BLUR);
  for (std::uint32_t n = feitos + 1; n <= ate; ++n) {
    if (n == 1) {
      nivel_abaixo(fonte, largura, altura, oficina.niveis[0]);
    } else {
      const NivelMip& acima = oficina.niveis[n - 2];
      nivel_abaixo(acima.bgra.data(), acima.largura, acima.altura, oficina.niveis[n - 1]);
    }
  }
}

bool niveis_exatos(std::uint32_t largura, std::uint32_t altura, std::uint32_t ate) {
  for (std::uint32_t n = 0; n < ate; ++n) {
    if (largura % 2 != 0 || altura % 2 != 0 || largura == 0 || altura == 0) return false;
    largura /= 2;
    altura /= 2;
  }
  return true;
}

void preparar_blur(const std::uint8_t* fonte, std::uint32_t largura, std::uint32_t altura, const float video[4],
                   const float camera[3], std::span<const AreaBlur> areas, plataforma::gpu::Retangulo caixa,
                   OficinaBlur& oficina, BlurQuadro& saida, std::uint32_t feitos) {
  saida.caixa = caixa;
  std::copy_n(camera, 3, saida.camera.begin());
  saida.areas.assign(areas.begin(), areas.end());
  const std::size_t bw = std::size_t(std::max(caixa.right - caixa.left, 0));
  saida.bgra.resize(bw * std::size_t(std::max(caixa.bottom - caixa.top, 0)) * 4);
  if (saida.bgra.empty() || largura == 0 || altura == 0) return;
  // The level of detail the taps read, as far as the source has levels.
  const auto niveis_fonte = std::uint32_t(std::bit_width(std::max(largura, altura)));  // levels 0 .. floor(log2)
  const float lod = std::min(LOD_BLUR, float(std::min(NIVEL_MIPS_BLUR, niveis_fonte - 1)));
  const auto primeiro = std::uint32_t(lod);
  const float fracao = lod - float(primeiro);
  const std::uint32_t ultimo = primeiro + (fracao > 0.0f ? 1 : 0);
  fazer_niveis(fonte, largura, altura, ultimo, oficina, feitos);
  // A one-pixel source blurs its own level 0.
  NivelMip zero;
  if (primeiro == 0) zero = {std::vector<std::uint8_t>(fonte, fonte + std::size_t(largura) * altura * 4), largura, altura};
  const NivelMip nenhum;
  borrar_caixa(primeiro == 0 ? zero : oficina.niveis[primeiro - 1], fracao > 0.0f ? oficina.niveis[primeiro] : nenhum,
               fracao, video, camera, areas, caixa, oficina.trabalho, saida.bgra.data(), bw * 4);
}

}  // namespace nodi
