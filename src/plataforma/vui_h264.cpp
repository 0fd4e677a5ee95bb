/*
 * Replaces the timing in H.264 sequence headers within a start-code separated stream and copies
 * all else through. com_ritmo_vui walks the units; for a sequence header it removes the escape
 * bytes, reads field after field to find the timing, overwrites it in place and escapes the result
 * again. Most fields before the timing vary in length or presence, so its position comes only from
 * parsing them in order.
 */
#include "plataforma/vui_h264.h"

#include <cstddef>
#include <optional>

namespace nodi::plataforma::midia {

namespace {

constexpr std::uint8_t NAL_SPS = 7;

// The payload without its emulation-prevention bytes, and back.
std::vector<std::uint8_t> sem_prevencao(std::span<const std::uint8_t> nal) {
  std::vector<std::uint8_t> r;
  int zeros = 0;
  for (std::uint8_t b : nal) {
    // A 3 after two zeros is an escape, not payload: 00 00 03 01 becomes 00 00 01.
    if (zeros >= 2 && b == 3) {
      zeros = 0;
      continue;
    }
    r.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return r;
}

std::vector<std::uint8_t> com_prevencao(std::span<const std::uint8_t> rbsp) {
  std::vector<std::uint8_t> r;
  int zeros = 0;
  for (std::uint8_t b : rbsp) {
    // Unescaped, such bytes could pass for a start code. 00 00 00 00 becomes 00 00 03 00 00, the
    // zero after the 3 starting a new run.
    if (zeros >= 2 && b <= 3) {
      r.push_back(3);
      zeros = 0;
    }
    r.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return r;
}

// Reads bits; past the end it reads zeros and says so in `fora`.
struct LeitorBits {
  std::span<const std::uint8_t> d;
  std::size_t pos = 0;
  bool fora = false;
  std::uint32_t bit() {
    if (pos >= d.size() * 8) {
      fora = true;
      return 0;
    }
    const std::uint32_t b = (d[pos / 8] >> (7 - pos % 8)) & 1;
    ++pos;
    return b;
  }
  std::uint32_t u(int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 1) | bit();
    return v;
  }
  // Exp-Golomb: n zeros, a one (consumed by the loop), then n bits added to 2^n - 1. 00101 gives 3
  // + 1 = 4. At 32 zeros the shift would overflow, so that counts as unreadable.
  std::uint32_t ue() {
    int zeros = 0;
    while (!bit() && !fora && zeros < 32) ++zeros;
    if (zeros >= 32) fora = true;
    return fora ? 0 : (std::uint32_t(1) << zeros) - 1 + u(zeros);
  }
  // Codes 1, 2, 3, 4 stand for 1, -1, 2, -2.
  std::int32_t se() {
    const std::uint32_t k = ue();
    return k & 1 ? std::int32_t((k + 1) / 2) : -std::int32_t(k / 2);
  }
};

// Only the bits consumed matter. Once proximo is 0 no further deltas are stored: a first delta of
// -8 gives (8 - 8 + 256) % 256 = 0, and the remaining turns read nothing.
void pular_lista_escala(LeitorBits& l, int tamanho) {
  int ultimo = 8, proximo = 8;
  for (int j = 0; j < tamanho; ++j) {
    if (proximo != 0) proximo = (ultimo + l.se() + 256) % 256;
    if (proximo != 0) ultimo = proximo;
  }
}

// The bit just after timing_info_present_flag, when the header has timing.
std::optional<std::size_t> posicao_tempo(std::span<const std::uint8_t> rbsp) {
  LeitorBits l{rbsp};
  l.u(8);  // NAL header
  const std::uint32_t perfil = l.u(8);
  l.u(16);  // constraint flags, level
  l.ue();   // seq_parameter_set_id
  // Only these profiles carry the chroma, depth and scaling fields; reading them for others would
  // misplace every later field.
  switch (perfil) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
    case 135: {
      const std::uint32_t croma = l.ue();
      if (croma == 3) l.u(1);
      l.ue();  // bit depths
      l.ue();
      l.u(1);
      if (l.u(1))
        for (int i = 0; i < (croma != 3 ? 8 : 12); ++i)
          if (l.u(1)) pular_lista_escala(l, i < 6 ? 16 : 64);
      break;
    }
    default: break;
  }
  l.ue();  // log2_max_frame_num_minus4
  const std::uint32_t poc = l.ue();
  if (poc == 0) {
    l.ue();
  } else if (poc == 1) {
    l.u(1);
    l.se();
    l.se();
    const std::uint32_t n = l.ue();
    // The count comes from the stream, so running out of data must also end the loop.
    for (std::uint32_t i = 0; i < n && !l.fora; ++i) l.se();
  }
  l.ue();  // max_num_ref_frames
  l.u(1);
  l.ue();  // size in macroblocks
  l.ue();
  if (!l.u(1)) l.u(1);  // frame_mbs_only, mb_adaptive_frame_field
  l.u(1);
  if (l.u(1))
    for (int i = 0; i < 4; ++i) l.ue();  // cropping
  if (!l.u(1)) return std::nullopt;      // no VUI
  if (l.u(1) && l.u(8) == 255) l.u(32);  // aspect ratio
  if (l.u(1)) l.u(1);                    // overscan
  if (l.u(1)) {                          // video signal type
    l.u(4);
    if (l.u(1)) l.u(24);
  }
  if (l.u(1)) {  // chroma location
    l.ue();
    l.ue();
  }
  if (!l.u(1) || l.fora) return std::nullopt;
  return l.pos;
}

// Clears bits as well as setting them, since old values lie underneath. There is no bounds check:
// the caller ensures pos + n fits in d.
void escrever_bits(std::vector<std::uint8_t>& d, std::size_t pos, int n, std::uint32_t v) {
  for (int i = n - 1; i >= 0; --i, ++pos) {
    const std::uint8_t m = std::uint8_t(0x80 >> (pos % 8));
    if ((v >> i) & 1)
      d[pos / 8] |= m;
    else
      d[pos / 8] &= std::uint8_t(~m);
  }
}

// Where the start code at or after `i` begins (its three bytes), or the end.
std::size_t proximo_codigo(std::span<const std::uint8_t> d, std::size_t i) {
  for (; i + 2 < d.size(); ++i)
    if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) return i;
  return d.size();
}

}  // namespace

std::vector<std::uint8_t> com_ritmo_vui(std::span<const std::uint8_t> anexo_b, std::uint32_t fps, bool fixo) {
  std::vector<std::uint8_t> r;
  std::size_t i = proximo_codigo(anexo_b, 0);
  // With no start code, this copies the whole input and the loop never runs.
  r.assign(anexo_b.begin(), anexo_b.begin() + std::ptrdiff_t(i));
  while (i < anexo_b.size()) {
    const std::size_t inicio = i + 3;
    std::size_t fim = proximo_codigo(anexo_b, inicio);
    const std::size_t seguinte = fim;
    while (fim > inicio && anexo_b[fim - 1] == 0) --fim;  // the next start code's leading zero
    r.insert(r.end(), anexo_b.begin() + std::ptrdiff_t(i), anexo_b.begin() + std::ptrdiff_t(inicio));
    const auto nal = anexo_b.subspan(inicio, fim - inicio);
    std::optional<std::size_t> pos;
    std::vector<std::uint8_t> rbsp;
    if (!nal.empty() && (nal[0] & 0x1f) == NAL_SPS && fps > 0) {
      rbsp = sem_prevencao(nal);
      pos = posicao_tempo(rbsp);
    }
    // The two 32-bit fields and the flag must all lie inside the payload before anything is
    // written.
    if (pos && *pos + 65 <= rbsp.size() * 8) {
      escrever_bits(rbsp, *pos, 32, 1);             // num_units_in_tick
      escrever_bits(rbsp, *pos + 32, 32, 2 * fps);  // time_scale: two fields a frame
      escrever_bits(rbsp, *pos + 64, 1, fixo ? 1 : 0);
      // The new values bring zero runs of their own (a 32-bit 1 has 31 leading zeros), so the
      // unit's length may change.
      const auto n = com_prevencao(rbsp);
      r.insert(r.end(), n.begin(), n.end());
    } else {
      r.insert(r.end(), nal.begin(), nal.end());
    }
    // Puts back the zeros trimmed from the unit's end, so four-byte start codes keep their length.
    r.insert(r.end(), anexo_b.begin() + std::ptrdiff_t(fim), anexo_b.begin() + std::ptrdiff_t(seguinte));
    i = seguinte;
  }
  return r;
}

}  // namespace nodi::plataforma::midia
