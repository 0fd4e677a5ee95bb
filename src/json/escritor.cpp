/*
 * Writes JSON tokens into one growing string. Each value first passes through antes_do_valor,
 * which settles the comma and line break from the innermost open level, and then appends its own
 * text. Keys write their own comma and raise a flag that lets the next value follow directly.
 * Numbers and strings go through shared helpers, so the free functions and the class give the same
 * text.
 */
#include "json/escritor.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace nodi::json {

namespace {

// Lays out the shortest digits given by to_chars in scientific form,
// appending to `s` without allocating on its own.
template <class F>
void anexar_real(std::string& s, F v, int exp_min, int exp_max) {
  if (!std::isfinite(v)) {
    s += "null";
    return;
  }
  // Negative zero compares equal to zero, so only the sign bit tells them apart.
  if (v == 0) {
    s += std::signbit(v) ? "-0.0" : "0.0";
    return;
  }
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const char* p = buf;
  const char* fim = r.ptr;
  if (*p == '-') {
    s += '-';
    ++p;
  }
  char digitos[32];
  int n = 0;
  const char* q = p;
  // Keeps the digits and drops the point: 123.45 arrives as "1.2345e+02" and leaves digits 12345,
  // n = 5 and, below, e = 2.
  for (; q < fim && *q != 'e'; ++q)
    if (*q != '.') digitos[n++] = *q;
  int e = 0;
  ++q;  // 'e'
  const bool neg = *q == '-';
  ++q;  // sign
  for (; q < fim; ++q) e = e * 10 + (*q - '0');
  if (neg) e = -e;
  if (e >= exp_min && e <= exp_max) {
    // All digits lie before the point: 1500 has digits 15 and e = 3, so two zeros and ".0" follow.
    if (e >= n - 1) {
      s.append(digitos, static_cast<std::size_t>(n));
      s.append(static_cast<std::size_t>(e - (n - 1)), '0');
      s += ".0";
    } else if (e >= 0) {
      // The point falls inside the digits: 12345 with e = 2 splits into 123 and 45.
      s.append(digitos, static_cast<std::size_t>(e + 1));
      s += '.';
      s.append(digitos + e + 1, static_cast<std::size_t>(n - e - 1));
    } else {
      s += "0.";
      // Zeros between the point and the first digit: 0.00025 has digits 25 and e = -4, which gives
      // three.
      s.append(static_cast<std::size_t>(-e - 1), '0');
      s.append(digitos, static_cast<std::size_t>(n));
    }
  } else {
    s += digitos[0];
    if (n > 1) {
      s += '.';
      s.append(digitos + 1, static_cast<std::size_t>(n - 1));
    }
    s += 'e';
    s += e < 0 ? '-' : '+';
    char ebuf[8];
    // Rewriting the exponent from its value drops the zero to_chars pads with: "e-07" becomes
    // "e-7".
    const auto er = std::to_chars(ebuf, ebuf + sizeof ebuf, e < 0 ? -e : e);
    s.append(ebuf, er.ptr);
  }
}

}  // namespace

std::string formatar_f64(double v) {
  std::string s;
  anexar_real(s, v, -5, 15);
  return s;
}
// The float overload picks the shortest digits for 32 bits, so 0.1f gives "0.1"; widened to double
// it would show more.
std::string formatar_f32(float v) {
  std::string s;
  anexar_real(s, v, -6, 12);
  return s;
}

void anexar_texto_json(std::string& s, std::string_view t) {
  static constexpr char hex[] = "0123456789abcdef";
  static constexpr auto escapar = [] {
    std::array<bool, 256> e{};
    for (int c = 0; c < 0x20; ++c) e[c] = true;
    e['"'] = e['\\'] = true;
    return e;
  }();
  s.reserve(s.size() + t.size() + 2);
  s += '"';
  std::size_t inicio = 0;
  for (std::size_t k = 0; k < t.size(); ++k) {
    const auto c = static_cast<unsigned char>(t[k]);
    if (!escapar[c]) continue;
    s.append(t.data() + inicio, k - inicio);
    inicio = k + 1;
    switch (c) {
      case '"': s += "\\\""; break;
      case '\\': s += "\\\\"; break;
      case '\b': s += "\\b"; break;
      case '\f': s += "\\f"; break;
      case '\n': s += "\\n"; break;
      case '\r': s += "\\r"; break;
      case '\t': s += "\\t"; break;
      default:
        s += "\\u00";
        s += hex[c >> 4];
        s += hex[c & 0xF];
    }
  }
  s.append(t.data() + inicio, t.size() - inicio);
  s += '"';
}

void Escritor::quebra(std::size_t nivel) {
  s_ += '\n';
  s_.append(nivel * 2, ' ');
}

// A value after a key needs no separator, as chave already wrote it. At the top level nothing is
// written either, so a second root value would follow the first directly.
void Escritor::antes_do_valor() {
  if (apos_chave_) {
    apos_chave_ = false;
    return;
  }
  if (niveis_.empty() || !niveis_.back().lista) return;
  auto& n = niveis_.back();
  if (!n.vazio) s_ += ',';
  n.vazio = false;
  if (bonito_) quebra(niveis_.size());
}

// The separator is settled before the push, while the enclosing level is still the innermost one.
void Escritor::abrir_objeto() {
  antes_do_valor();
  s_ += '{';
  niveis_.push_back({false, true});
}

// Needs an open object, and exactly one value must follow.
void Escritor::chave(std::string_view k) {
  auto& n = niveis_.back();
  if (!n.vazio) s_ += ',';
  n.vazio = false;
  if (bonito_) quebra(niveis_.size());
  anexar_texto_json(s_, k);
  s_ += bonito_ ? ": " : ":";
  apos_chave_ = true;
}

void Escritor::fechar_objeto() {
  const bool vazio = niveis_.back().vazio;
  // Popped before the break, so the brace lines up with the parent's indent; an empty object stays
  // "{}" on one line.
  niveis_.pop_back();
  if (bonito_ && !vazio) quebra(niveis_.size());
  s_ += '}';
}

void Escritor::abrir_lista() {
  antes_do_valor();
  s_ += '[';
  niveis_.push_back({true, true});
}

void Escritor::fechar_lista() {
  const bool vazio = niveis_.back().vazio;
  niveis_.pop_back();
  if (bonito_ && !vazio) quebra(niveis_.size());
  s_ += ']';
}

void Escritor::nulo() {
  antes_do_valor();
  s_ += "null";
}
void Escritor::booleano(bool b) {
  antes_do_valor();
  s_ += b ? "true" : "false";
}
void Escritor::inteiro(std::int64_t v) {
  antes_do_valor();
  // Enough for the longest 64-bit value, 20 characters with its sign.
  char buf[24];
  s_.append(buf, static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, v).ptr - buf));
}
void Escritor::natural(std::uint64_t v) {
  antes_do_valor();
  char buf[24];
  s_.append(buf, static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, v).ptr - buf));
}
void Escritor::real64(double v) {
  antes_do_valor();
  anexar_real(s_, v, -5, 15);
}
void Escritor::real32(float v) {
  antes_do_valor();
  anexar_real(s_, v, -6, 12);
}
void Escritor::texto(std::string_view t) {
  antes_do_valor();
  anexar_texto_json(s_, t);
}
// Neither checked nor indented again: the text keeps its own layout.
void Escritor::bruto(std::string_view json) {
  antes_do_valor();
  s_ += json;
}

}  // namespace nodi::json
