/*
 * Builds 16-bit PCM WAV files as byte strings and writes them to disk. The number writers append
 * in little-endian order, the chunk builders rest on them, and `riff` wraps whatever chunks it is
 * given, so a test can also compose unusual files. `escrever_wav` chains all of these for a
 * regular one.
 */
#pragma once
// Small WAV files made byte by byte for the audio tests.
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace nodi::teste {

inline void poe32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
}
inline void poe16(std::string& s, std::uint16_t v) {
  s += static_cast<char>(v & 0xff);
  s += static_cast<char>(v >> 8);
}

inline std::string bloco_fmt(std::uint16_t canais, std::uint32_t taxa) {
  std::string s = "fmt ";
  poe32(s, 16);
  poe16(s, 1);
  poe16(s, canais);
  poe32(s, taxa);
  // Bytes per second: two channels at 48000 give 192000.
  poe32(s, taxa * canais * 2);
  poe16(s, static_cast<std::uint16_t>(canais * 2));
  poe16(s, 16);
  return s;
}

inline std::string amostras_bytes(const std::vector<std::int16_t>& a) {
  std::string s;
  for (auto v : a) poe16(s, static_cast<std::uint16_t>(v));
  return s;
}

// "RIFF" size "WAVE" + chunks as given.
inline std::string riff(const std::string& pedacos) {
  std::string s = "RIFF";
  // The size leaves out "RIFF" and itself but counts the four bytes of "WAVE".
  poe32(s, static_cast<std::uint32_t>(4 + pedacos.size()));
  return s + "WAVE" + pedacos;
}

// The declared size is written as given, even when it differs from the samples that follow.
inline std::string bloco_data(const std::vector<std::int16_t>& a, std::uint32_t tamanho_declarado) {
  std::string s = "data";
  poe32(s, tamanho_declarado);
  return s + amostras_bytes(a);
}

inline void gravar(const std::string& caminho, const std::string& bytes) {
  std::ofstream(caminho, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void escrever_wav(const std::string& caminho, std::uint16_t canais, std::uint32_t taxa,
                         const std::vector<std::int16_t>& a) {
  gravar(caminho, riff(bloco_fmt(canais, taxa) + bloco_data(a, static_cast<std::uint32_t>(a.size() * 2))));
}

// 1.0 gives 32767 and -1.0 gives -32767; only values beyond that reach -32768.
inline std::int16_t q16(double x) {
  return static_cast<std::int16_t>(std::clamp(std::lround(x * 32767.0), -32768L, 32767L));
}

}  // namespace nodi::teste
