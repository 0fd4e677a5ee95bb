#include "plataforma/nv12.h"

#include <immintrin.h>

#include <algorithm>

namespace nodi::plataforma::midia {

namespace {

// BT.709 studio range in 1/32768: Y from R, G, B; then Cb and Cr.
constexpr int YR = 5983, YG = 20127, YB = 2032;
constexpr int UR = -3298, UG = -11094, UB = 14392;
constexpr int VR = 14392, VG = -13073, VB = -1320;
constexpr int Y0 = (16 << 15) + (1 << 14);
constexpr int C0 = (128 << 17) + (1 << 16);

std::uint8_t y_de(const std::uint8_t* p) { return std::uint8_t((YR * p[2] + YG * p[1] + YB * p[0] + Y0) >> 15); }

// One block from the sums of its four pixels.
void uv_de(int sb, int sg, int sr, std::uint8_t* uv) {
  uv[0] = std::uint8_t((UR * sr + UG * sg + UB * sb + C0) >> 17);
  uv[1] = std::uint8_t((VR * sr + VG * sg + VB * sb + C0) >> 17);
}

// Pixels [x, n) of one row, and blocks [x/2, n/2) of a row pair.
void linha_y_resto(const std::uint8_t* p, std::uint8_t* y, std::uint32_t x, std::uint32_t n) {
  for (; x < n; ++x) y[x] = y_de(p + 4 * x);
}
void linha_uv_resto(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* uv, std::uint32_t x,
                    std::uint32_t pares) {
  for (; x < pares; ++x) {
    const std::uint8_t* p = a + 8 * x;
    const std::uint8_t* q = b + 8 * x;
    uv_de(p[0] + p[4] + q[0] + q[4], p[1] + p[5] + q[1] + q[5], p[2] + p[6] + q[2] + q[6], uv + 2 * x);
  }
}

// AVX2: 32 pixels a step. The 16-bit multiply-adds keep the full 15-bit
// coefficients, so both paths give the same bytes.
[[gnu::target("avx2")]] __m256i y_de_8(__m256i v, __m256i c) {
  const __m256i z = _mm256_setzero_si256();
  const __m256i lo = _mm256_madd_epi16(_mm256_unpacklo_epi8(v, z), c);
  const __m256i hi = _mm256_madd_epi16(_mm256_unpackhi_epi8(v, z), c);
  // In order: pixels 0-3 in the low half, 4-7 in the high half.
  const __m256i s = _mm256_add_epi32(_mm256_hadd_epi32(lo, hi), _mm256_set1_epi32(Y0));
  return _mm256_srai_epi32(s, 15);
}

[[gnu::target("avx2")]] __m256i empacotar(__m256i a, __m256i b, __m256i c, __m256i d) {
  const __m256i q = _mm256_packus_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
  return _mm256_permutevar8x32_epi32(q, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

[[gnu::target("avx2")]] std::uint32_t linha_y_avx2(const std::uint8_t* p, std::uint8_t* y, std::uint32_t n) {
  const __m256i c = _mm256_setr_epi16(YB, YG, YR, 0, YB, YG, YR, 0, YB, YG, YR, 0, YB, YG, YR, 0);
  std::uint32_t x = 0;
  for (; x + 32 <= n; x += 32) {
    const auto* q = reinterpret_cast<const __m256i*>(p + 4 * x);
    const __m256i r = empacotar(y_de_8(_mm256_loadu_si256(q), c), y_de_8(_mm256_loadu_si256(q + 1), c),
                                y_de_8(_mm256_loadu_si256(q + 2), c), y_de_8(_mm256_loadu_si256(q + 3), c));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(y + x), r);
  }
  return x;
}

// Four blocks (8 pixels of two rows) as U,V,U,V,… in 32-bit lanes.
[[gnu::target("avx2")]] __m256i uv_de_4(__m256i a, __m256i b, __m256i cu, __m256i cv) {
  const __m256i z = _mm256_setzero_si256();
  const __m256i lo = _mm256_add_epi16(_mm256_unpacklo_epi8(a, z), _mm256_unpacklo_epi8(b, z));
  const __m256i hi = _mm256_add_epi16(_mm256_unpackhi_epi8(a, z), _mm256_unpackhi_epi8(b, z));
  const __m256i u = _mm256_hadd_epi32(_mm256_madd_epi16(lo, cu), _mm256_madd_epi16(hi, cu));
  const __m256i v = _mm256_hadd_epi32(_mm256_madd_epi16(lo, cv), _mm256_madd_epi16(hi, cv));
  // Per half: U01, U23, V01, V23 → U01, V01, U23, V23.
  const __m256i s = _mm256_shuffle_epi32(_mm256_hadd_epi32(u, v), _MM_SHUFFLE(3, 1, 2, 0));
  return _mm256_srai_epi32(_mm256_add_epi32(s, _mm256_set1_epi32(C0)), 17);
}

[[gnu::target("avx2")]] std::uint32_t linha_uv_avx2(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* uv,
                                                     std::uint32_t pares) {
  const __m256i cu = _mm256_setr_epi16(UB, UG, UR, 0, UB, UG, UR, 0, UB, UG, UR, 0, UB, UG, UR, 0);
  const __m256i cv = _mm256_setr_epi16(VB, VG, VR, 0, VB, VG, VR, 0, VB, VG, VR, 0, VB, VG, VR, 0);
  std::uint32_t x = 0;
  for (; x + 16 <= pares; x += 16) {
    const auto* p = reinterpret_cast<const __m256i*>(a + 8 * x);
    const auto* q = reinterpret_cast<const __m256i*>(b + 8 * x);
    __m256i r[4];
    for (int i = 0; i < 4; ++i) r[i] = uv_de_4(_mm256_loadu_si256(p + i), _mm256_loadu_si256(q + i), cu, cv);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(uv + 2 * x), empacotar(r[0], r[1], r[2], r[3]));
  }
  return x;
}

}  // namespace

void bgra_para_nv12(const std::uint8_t* bgra, std::size_t passo, std::uint32_t largura, std::uint32_t altura,
                    std::uint8_t* y, std::size_t passo_y, std::uint8_t* uv, std::size_t passo_uv) {
  if (largura == 0 || altura == 0) return;
  static const bool avx2 = __builtin_cpu_supports("avx2");
  for (std::uint32_t l = 0; l < altura; l += 2) {
    const std::uint8_t* a = bgra + std::size_t(l) * passo;
    const std::uint8_t* b = bgra + std::size_t(std::min(l + 1, altura - 1)) * passo;
    for (std::uint32_t k = l; k < std::min(l + 2, altura); ++k) {
      const std::uint8_t* p = k == l ? a : b;
      std::uint8_t* o = y + std::size_t(k) * passo_y;
      linha_y_resto(p, o, avx2 ? linha_y_avx2(p, o, largura) : 0, largura);
    }
    std::uint8_t* c = uv + std::size_t(l / 2) * passo_uv;
    linha_uv_resto(a, b, c, avx2 ? linha_uv_avx2(a, b, c, largura / 2) : 0, largura / 2);
    if (largura % 2) {
      // The last block of an odd width: its one column counted twice.
      const std::uint8_t* p = a + std::size_t(largura - 1) * 4;
      const std::uint8_t* q = b + std::size_t(largura - 1) * 4;
      uv_de(2 * (p[0] + q[0]), 2 * (p[1] + q[1]), 2 * (p[2] + q[2]), c + largura - 1);
    }
  }
}

}  // namespace nodi::plataforma::midia
