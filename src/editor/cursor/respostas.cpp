/*
 * Packs the camera and cursor tracks into fixed-size binary records for the page. Each writer
 * returns the position after its bytes, so calls chain through a buffer sized up front.
 */
#include "editor/cursor/respostas.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace nodi {

namespace {

// Shifting puts the low byte first whatever the host's byte order.
std::uint8_t* escrever_u32(std::uint8_t* o, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) *o++ = std::uint8_t(v >> (8 * i));
  return o;
}
std::uint8_t* escrever_f32(std::uint8_t* o, float v) {
  return escrever_u32(o, std::bit_cast<std::uint32_t>(v));
}

}  // namespace

std::uint8_t byte_alfa(float alfa) {
  // An alfa of 0.5 gives 127.5, which rounds to 128.
  const double v = std::round(std::clamp(double(alfa), 0.0, 1.0) * 255.0);
  return std::uint8_t(std::clamp(v, 0.0, 255.0));
}

std::vector<std::uint8_t> bytes_trilha_camera(const std::vector<PontoCamera>& trilha) {
  std::vector<std::uint8_t> b(trilha.size() * BYTES_POR_PONTO);
  std::uint8_t* o = b.data();
  // The innermost call runs first, so the order written is escala, x, y.
  for (const auto& p : trilha) o = escrever_f32(escrever_f32(escrever_f32(o, p.escala), p.x), p.y);
  return b;
}

std::vector<std::uint8_t> bytes_trilha_cursor(const std::vector<PontoCursor>& trilha) {
  std::vector<std::uint8_t> b(trilha.size() * BYTES_POR_PONTO);
  std::uint8_t* o = b.data();
  for (const auto& p : trilha) {
    o = escrever_f32(escrever_f32(o, p.x), p.y);
    // The unsigned conversion keeps the bit pattern, so a forma of -1 goes out as two 0xFF bytes.
    const auto forma = std::uint16_t(p.forma);
    *o++ = std::uint8_t(forma);
    *o++ = std::uint8_t(forma >> 8);
    *o++ = byte_alfa(p.alfa);
    *o++ = 0;
  }
  return b;
}

}  // namespace nodi
