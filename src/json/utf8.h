#pragma once
// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
#include <cstddef>
#include <string>
#include <string_view>

namespace nodi::json {

// The length of the valid sequence starting at p (with `resto` bytes
// available), or 0 when none starts there.
inline std::size_t sequencia_utf8(const unsigned char* p, std::size_t resto) {
  const unsigned char c = p[0];
  if (c < 0x80) return 1;
  std::size_t n;
  unsigned char min2 = 0x80, max2 = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) min2 = 0xA0;
    if (c == 0xED) max2 = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) min2 = 0x90;
    if (c == 0xF4) max2 = 0x8F;
  } else {
    return 0;
  }
  if (resto < n || p[1] < min2 || p[1] > max2) return 0;
  for (std::size_t k = 2; k < n; ++k)
    if ((p[k] & 0xC0) != 0x80) return 0;
  return n;
}

inline bool utf8_valido(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = sequencia_utf8(p + i, s.size() - i);
    if (!n) return false;
    i += n;
  }
  return true;
}

// Any byte string as UTF-8 text: each byte that starts no valid sequence
// becomes U+FFFD (paths from the file system may hold such bytes).
inline std::string utf8_reparado(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = sequencia_utf8(p + i, s.size() - i);
    if (n) {
      r.append(s.substr(i, n));
      i += n;
    } else {
      r += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return r;
}

}  // namespace nodi::json
