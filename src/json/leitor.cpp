/*
 * Reads JSON straight from the text with a single index, i_, that moves forward as bytes are
 * consumed. Callers peek at the first byte of a value, consume it where the grammar needs it and
 * call the matching reader, so most routines start just past that byte. A value can be built as a
 * tree, skipped without being stored, or stepped through item by item by a record decoder. Faults
 * come back as results, and their line and column are worked out from the index only when one
 * occurs.
 */
#include "json/leitor.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <charconv>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "json/utf8.h"

namespace nodi::json {

namespace {

// Takes an int so that the end marker can be tested like a byte; it must count as no digit, since
// the digit loops stop on it.
bool digito(int c) { return c >= '0' && c <= '9'; }

int valor_hex(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Expects a code point up to 0x10FFFF that is no surrogate; escape sees to both. For example, 0xE9
// becomes the bytes C3 A9.
void anexar_utf8(std::string& s, std::uint32_t c) {
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Bytes that end a run of plain string content: the quote, the backslash
// and the control characters.
constexpr auto ESPECIAIS = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  t['"'] = t['\\'] = true;
  return t;
}();

// Valid UTF-8, with a fast path over runs of ASCII.
bool utf8_valido_rapido(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    while (i + 8 <= n) {
      std::uint64_t bloco;
      // Eight bytes at a time: a set high bit in any of them means non-ASCII. The copy avoids an
      // unaligned read.
      std::memcpy(&bloco, p + i, 8);
      if (bloco & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= n) break;
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    // Zero marks a malformed or cut-off sequence; otherwise it is the length to step over, after
    // which the block test gets another chance.
    const std::size_t k = sequencia_utf8(p + i, n - i);
    if (!k) return false;
    i += k;
  }
  return true;
}

// Sorts members by key and keeps only the last occurrence of each. Sorts
// positions, not members, so each member moves once.
void unificar(Objeto& o) {
  const std::size_t n = o.size();
  bool ordenado = true;
  // Strictly rising keys are both sorted and unique, so the common case costs one pass. Equal
  // neighbours fail the test and take the long way.
  for (std::size_t i = 1; i < n && ordenado; ++i) ordenado = o[i - 1].first < o[i].first;
  if (ordenado) return;
  std::vector<std::uint32_t> ordem(n);
  for (std::size_t i = 0; i < n; ++i) ordem[i] = static_cast<std::uint32_t>(i);
  // The sort must be stable, so equal keys keep their reading order and the last one can be told.
  // Keys b, a, b give positions 1, 0, 2; the loop below drops position 0 and keeps a and the
  // second b.
  std::stable_sort(ordem.begin(), ordem.end(), [&](auto a, auto b) { return o[a].first < o[b].first; });
  Objeto r;
  r.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    // Of a run of equal keys, the last in reading order stays.
    if (k + 1 < n && o[ordem[k]].first == o[ordem[k + 1]].first) continue;
    r.push_back(std::move(o[ordem[k]]));
  }
  o = std::move(r);
}

}  // namespace

void Leitor::posicao(std::size_t indice, std::size_t& linha, std::size_t& coluna) const {
  linha = 1;
  std::size_t inicio_linha = 0;
  for (std::size_t k = 0; k < indice; ++k) {
    if (t_[k] == '\n') {
      ++linha;
      inicio_linha = k + 1;
    }
  }
  coluna = indice - inicio_linha;
}

// For a fault in a byte that has been consumed, or at the end of the text.
ErroJson Leitor::erro(std::string mensagem) const {
  ErroJson e{std::move(mensagem)};
  posicao(i_, e.linha, e.coluna);
  return e;
}

ErroJson Leitor::erro_espiado(std::string mensagem) const {
  ErroJson e{std::move(mensagem)};
  // The peeked byte is not consumed yet, so one is added to point at it; the cap keeps the index
  // inside the text at its end.
  posicao(std::min(t_.size(), i_ + 1), e.linha, e.coluna);
  return e;
}

void Leitor::posicionar(ErroJson& e) const {
  if (!e.posicionado()) posicao(i_, e.linha, e.coluna);
}

// Takes the rest of a literal whose first letter is already consumed. It does not look at what
// follows: after "nullx" the x is left for the next call to reject.
ResJson<> Leitor::ident(std::string_view resto) {
  for (char esperado : resto) {
    const int c = proximo();
    if (c == FIM) return std::unexpected(erro("EOF while parsing a value"));
    if (c != static_cast<unsigned char>(esperado)) return std::unexpected(erro("expected ident"));
  }
  return {};
}

// With `positivo` false the minus sign has just been consumed. Whole numbers that fit stay
// integers; a fraction, an exponent or too many digits turns the result into a double converted
// from the original text, not from the partial sum.
ResJson<Numero> Leitor::numero(bool positivo) {
  // The text of the number, '-' included, for the float conversion.
  const std::size_t inicio = positivo ? i_ : i_ - 1;
  const int primeiro = proximo();
  if (primeiro == FIM) return std::unexpected(erro("EOF while parsing a value"));
  std::uint64_t significando = 0;
  bool real = false;
  if (primeiro == '0') {
    // JSON allows no leading zeros: "0" and "0.5" pass, "01" fails.
    if (digito(espiar())) return std::unexpected(erro_espiado("invalid number"));
  } else if (digito(primeiro)) {
    significando = static_cast<std::uint64_t>(primeiro - '0');
    while (digito(espiar())) {
      const auto d = static_cast<std::uint64_t>(espiar() - '0');
      // Tested before multiplying, so the sum cannot wrap. With 1844674407370955161 read so far, a
      // 5 still fits and gives the 64-bit maximum, while a 6 does not. Later digits are still
      // consumed, as the conversion needs the full text.
      if (!real && significando > (UINT64_MAX - d) / 10) real = true;  // beyond 64 bits: a float
      if (!real) significando = significando * 10 + d;
      comer();
    }
  } else {
    return std::unexpected(erro("invalid number"));
  }
  if (espiar() == '.') {
    real = true;
    comer();
    bool algum = false;
    while (digito(espiar())) {
      comer();
      algum = true;
    }
    // A point needs a digit after it, so "1." fails.
    if (!algum) {
      if (espiar() == FIM) return std::unexpected(erro_espiado("EOF while parsing a value"));
      return std::unexpected(erro_espiado("invalid number"));
    }
  }
  if (espiar() == 'e' || espiar() == 'E') {
    real = true;
    comer();
    if (espiar() == '+' || espiar() == '-') comer();
    // The first exponent digit is required; after it any number may follow.
    const int c = proximo();
    if (c == FIM) return std::unexpected(erro("EOF while parsing a value"));
    if (!digito(c)) return std::unexpected(erro("invalid number"));
    while (digito(espiar())) comer();
  }
  if (!real) {
    if (positivo) return Numero::de_u64(significando);
    // An integer cannot hold the sign of "-0", so it becomes a double.
    if (significando == 0) return Numero::de_f64(-0.0);
    // The negative range reaches one further than the positive. For 9223372036854775808 the
    // unsigned subtraction gives the same bits, which read as signed are the lowest 64-bit value.
    // Anything beyond becomes a double.
    if (significando <= static_cast<std::uint64_t>(INT64_MAX) + 1)
      return Numero::de_i64(static_cast<std::int64_t>(0 - significando));
    return Numero::de_f64(-static_cast<double>(significando));
  }
  // Correctly rounded, whatever the locale.
  const char* a = t_.data() + inicio;
  const char* b = t_.data() + i_;
  double v = 0.0;
  const auto r = std::from_chars(a, b, v);
  // from_chars reports too large and too small alike and leaves the value unset. Too large is a
  // fault; too small becomes a signed zero.
  if (r.ec == std::errc::result_out_of_range) {
    // Tell overflow from underflow by the decimal exponent of the first
    // significant digit.
    std::string_view s(a, static_cast<std::size_t>(b - a));
    const bool negativo = s.front() == '-';
    if (negativo) s.remove_prefix(1);
    long expoente = 0;
    const auto pos_e = s.find_first_of("eE");
    if (pos_e != std::string_view::npos) {
      std::string_view ex = s.substr(pos_e + 1);
      const bool neg_ex = !ex.empty() && ex.front() == '-';
      if (!ex.empty() && (ex.front() == '-' || ex.front() == '+')) ex.remove_prefix(1);
      // Capped, so a very long exponent cannot overflow the sum.
      for (char c : ex) expoente = std::min(expoente * 10 + (c - '0'), 100000L);
      if (neg_ex) expoente = -expoente;
      s = s.substr(0, pos_e);
    }
    const auto ponto = s.find('.');
    const std::string_view inteira = s.substr(0, ponto);
    // The power of ten of the first nonzero digit, before the written exponent is added.
    // "123.4e400" gives 2 + 400, out of range; "0.001e-400" gives -3 - 400 and becomes 0.0.
    long dec = 0;
    const auto nz = inteira.find_first_not_of('0');
    if (nz != std::string_view::npos) {
      dec = static_cast<long>(inteira.size() - nz) - 1;
    } else if (ponto != std::string_view::npos) {
      const std::string_view frac = s.substr(ponto + 1);
      const auto fz = frac.find_first_not_of('0');
      dec = fz == std::string_view::npos ? -100000L : -static_cast<long>(fz) - 1;
    }
    if (dec + expoente > 0) return std::unexpected(erro("number out of range"));
    v = negativo ? -0.0 : 0.0;
  } else if (r.ec != std::errc() || !std::isfinite(v)) {
    return std::unexpected(erro("number out of range"));
  }
  return Numero::de_f64(v);
}

ResJson<std::uint16_t> Leitor::hex4() {
  if (t_.size() < i_ + 4) {
    // Moves to the end, so the fault is placed where the text stops.
    i_ = t_.size();
    return std::unexpected(erro("EOF while parsing a string"));
  }
  std::uint16_t n = 0;
  for (int k = 0; k < 4; ++k) {
    const int h = valor_hex(static_cast<unsigned char>(t_[i_]));
    ++i_;
    if (h < 0) return std::unexpected(erro("invalid escape"));
    n = static_cast<std::uint16_t>((n << 4) + h);
  }
  return n;
}

// Starts just past the backslash and appends the decoded character. On failure the string keeps
// what was decoded before.
ResJson<> Leitor::escape(std::string& s) {
  const int c = proximo();
  switch (c) {
    case FIM: return std::unexpected(erro("EOF while parsing a string"));
    case '"': s += '"'; break;
    case '\\': s += '\\'; break;
    case '/': s += '/'; break;
    case 'b': s += '\b'; break;
    case 'f': s += '\f'; break;
    case 'n': s += '\n'; break;
    case 'r': s += '\r'; break;
    case 't': s += '\t'; break;
    case 'u': {
      auto n1 = hex4();
      if (!n1) return std::unexpected(n1.error());
      std::uint32_t cp = *n1;
      // A low surrogate may only come second in a pair; on its own it has no UTF-8 form.
      if (cp >= 0xDC00 && cp <= 0xDFFF) return std::unexpected(erro("lone leading surrogate in hex escape"));
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        int d = proximo();
        if (d == FIM) return std::unexpected(erro("EOF while parsing a string"));
        if (d != '\\') return std::unexpected(erro("unexpected end of hex escape"));
        d = proximo();
        if (d == FIM) return std::unexpected(erro("EOF while parsing a string"));
        if (d != 'u') return std::unexpected(erro("unexpected end of hex escape"));
        auto n2 = hex4();
        if (!n2) return std::unexpected(n2.error());
        if (*n2 < 0xDC00 || *n2 > 0xDFFF) return std::unexpected(erro("lone leading surrogate in hex escape"));
        // Each half carries ten bits. D83D and DE00 give (0x3D << 10 | 0x200) + 0x10000 = 0x1F600.
        // The largest pair gives 0x10FFFF, the top of the Unicode range.
        cp = (((cp - 0xD800) << 10) | (*n2 - 0xDC00u)) + 0x10000;
      }
      anexar_utf8(s, cp);
      break;
    }
    default: return std::unexpected(erro("invalid escape"));
  }
  return {};
}

// Starts just past the opening quote and ends past the closing one. The target is cleared first,
// so a buffer can be reused from key to key; after a failure it may hold part of the text.
ResJson<> Leitor::texto(std::string& s) {
  s.clear();
  std::size_t inicio = i_;
  bool escapado = false;
  for (;;) {
    std::size_t k = i_;
    while (k < t_.size() && !ESPECIAIS[static_cast<unsigned char>(t_[k])]) ++k;
    // Plain content is copied a run at a time; the index then stands on the byte that stopped the
    // run.
    s.append(t_.data() + i_, k - i_);
    i_ = k;
    if (i_ == t_.size()) return std::unexpected(erro("EOF while parsing a string"));
    const char c = t_[i_];
    if (c == '"') {
      ++i_;
      // Raw bytes are checked once the string has ended, as a whole.
      const bool ok = escapado ? utf8_valido_rapido(s) : utf8_valido_rapido(t_.substr(inicio, i_ - 1 - inicio));
      if (!ok) return std::unexpected(erro("invalid unicode code point"));
      return {};
    }
    if (c == '\\') {
      ++i_;
      escapado = true;
      if (auto r = escape(s); !r) return r;
      continue;
    }
    // Consumed first, so the fault points at the control character itself.
    ++i_;
    return std::unexpected(erro("control character (\\u0000-\\u001F) found while parsing a string"));
  }
}

ResJson<> Leitor::pular_texto() {
  for (;;) {
    while (i_ < t_.size() && !ESPECIAIS[static_cast<unsigned char>(t_[i_])]) ++i_;
    if (i_ == t_.size()) return std::unexpected(erro("EOF while parsing a string"));
    const char c = t_[i_];
    if (c == '"') {
      ++i_;
      return {};
    }
    if (c == '\\') {
      ++i_;
      const int e = proximo();
      switch (e) {
        case FIM: return std::unexpected(erro("EOF while parsing a string"));
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
        case 'u':
          if (auto r = hex4(); !r) return std::unexpected(r.error());
          break;
        default: return std::unexpected(erro("invalid escape"));
      }
      continue;
    }
    ++i_;
    return std::unexpected(erro("control character (\\u0000-\\u001F) found while parsing a string"));
  }
}

// Checks the form only, with the minus sign already consumed. No value is computed, so "1e999" is
// skipped without a range fault.
ResJson<> Leitor::pular_numero() {
  const int c = proximo();
  if (c == '0') {
    if (digito(espiar())) return std::unexpected(erro_espiado("invalid number"));
  } else if (c >= '1' && c <= '9') {
    while (digito(espiar())) comer();
  } else {
    return std::unexpected(erro("invalid number"));
  }
  if (espiar() == '.') {
    comer();
    bool algum = false;
    while (digito(espiar())) {
      comer();
      algum = true;
    }
    if (!algum) return std::unexpected(erro_espiado("invalid number"));
  }
  if (espiar() == 'e' || espiar() == 'E') {
    comer();
    if (espiar() == '+' || espiar() == '-') comer();
    if (!digito(proximo())) return std::unexpected(erro("invalid number"));
    while (digito(espiar())) comer();
  }
  return {};
}

// Iterative, with the open containers on an explicit stack: a skipped value
// may nest as deep as it likes without touching the call stack.
ResJson<> Leitor::pular_valor() {
  // In `[1,{"a":2}]` the list is held in `envolvente` while 1 is read, moves to this stack when
  // the object opens, and is popped again when the object closes. Finding the stack empty after a
  // closing bracket means the whole value has been read.
  std::vector<char> abertos;
  int envolvente = 0;  // the innermost open container, not yet on the stack
  for (;;) {
    const int c = espiar_apos_espaco();
    if (c == FIM) return std::unexpected(erro_espiado("EOF while parsing a value"));
    // Stays zero after a scalar; after an opening bracket it holds that bracket, which becomes the
    // container to continue.
    int quadro = 0;
    switch (c) {
      case 'n': comer(); if (auto r = ident("ull"); !r) return r; break;
      case 't': comer(); if (auto r = ident("rue"); !r) return r; break;
      case 'f': comer(); if (auto r = ident("alse"); !r) return r; break;
      case '-': comer(); if (auto r = pular_numero(); !r) return r; break;
      case '"': comer(); if (auto r = pular_texto(); !r) return r; break;
      case '[':
      case '{':
        // The enclosing container gives up its place to the one being opened.
        if (envolvente) abertos.push_back(static_cast<char>(envolvente));
        envolvente = 0;
        comer();
        quadro = c;
        break;
      default:
        if (digito(c)) {
          if (auto r = pular_numero(); !r) return r;
          break;
        }
        return std::unexpected(erro_espiado("expected value"));
    }
    bool aceita_virgula;
    if (quadro) {
      // Right after an opening bracket no comma may come, only a first item or the closing
      // bracket.
      aceita_virgula = false;
    } else if (envolvente) {
      // A scalar has ended inside this container, so a comma or its closing bracket must follow.
      quadro = envolvente;
      envolvente = 0;
      aceita_virgula = true;
    } else if (!abertos.empty()) {
      quadro = abertos.back();
      abertos.pop_back();
      aceita_virgula = true;
    } else {
      return {};
    }
    // Loops because one closing bracket may be followed by others, as in "]]}". It ends at a comma
    // or at the first item of a new container.
    for (;;) {
      const int d = espiar_apos_espaco();
      if (d == ',' && aceita_virgula) {
        comer();
        break;
      }
      if ((d == ']' && quadro == '[') || (d == '}' && quadro == '{')) {
        comer();
        if (abertos.empty()) return {};
        quadro = abertos.back();
        abertos.pop_back();
        aceita_virgula = true;
        continue;
      }
      if (d == FIM)
        return std::unexpected(erro_espiado(quadro == '[' ? "EOF while parsing a list" : "EOF while parsing an object"));
      if (aceita_virgula)
        return std::unexpected(erro_espiado(quadro == '[' ? "expected `,` or `]`" : "expected `,` or `}`"));
      break;
    }
    // In an object the key and the colon are taken here, so the outer loop always starts at a
    // value.
    if (quadro == '{') {
      const int k = espiar_apos_espaco();
      if (k == FIM) return std::unexpected(erro_espiado("EOF while parsing an object"));
      if (k != '"') return std::unexpected(erro_espiado("key must be a string"));
      comer();
      if (auto r = pular_texto(); !r) return r;
      const int p = espiar_apos_espaco();
      if (p == FIM) return std::unexpected(erro_espiado("EOF while parsing an object"));
      if (p != ':') return std::unexpected(erro_espiado("expected `:`"));
      comer();
    }
    envolvente = quadro;
  }
}

// Moves to the next element without reading it. False means the closing bracket is next; it is
// left for fim_lista to consume. `primeiro` belongs to the caller, starts true and must be kept
// for the whole list.
ResJson<bool> Leitor::proximo_elemento(bool& primeiro) {
  int c = espiar_apos_espaco();
  if (c == ']') return false;
  if (c == ',' && !primeiro) {
    comer();
    c = espiar_apos_espaco();
  } else if (c != FIM) {
    if (!primeiro) return std::unexpected(erro_espiado("expected `,` or `]`"));
    primeiro = false;
  } else {
    return std::unexpected(erro_espiado("EOF while parsing a list"));
  }
  // Reached with a bracket only after a comma, as in "[1,]".
  if (c == ']') return std::unexpected(erro_espiado("trailing comma"));
  if (c == FIM) return std::unexpected(erro_espiado("EOF while parsing a value"));
  return true;
}

// Works like proximo_elemento, but also reads the key. The colon stays unread, so dois_pontos has
// to come before the value.
ResJson<bool> Leitor::proxima_chave(bool& primeiro, std::string& chave) {
  int c = espiar_apos_espaco();
  if (c == '}') return false;
  if (c == ',' && !primeiro) {
    comer();
    c = espiar_apos_espaco();
  } else if (c != FIM) {
    if (!primeiro) return std::unexpected(erro_espiado("expected `,` or `}`"));
    primeiro = false;
  } else {
    return std::unexpected(erro_espiado("EOF while parsing an object"));
  }
  if (c == '"') {
    comer();
    if (auto r = texto(chave); !r) return std::unexpected(r.error());
    return true;
  }
  if (c == '}') return std::unexpected(erro_espiado("trailing comma"));
  if (c == FIM) return std::unexpected(erro_espiado("EOF while parsing a value"));
  return std::unexpected(erro_espiado("key must be a string"));
}

ResJson<> Leitor::dois_pontos() {
  const int c = espiar_apos_espaco();
  if (c == ':') {
    comer();
    return {};
  }
  if (c == FIM) return std::unexpected(erro_espiado("EOF while parsing an object"));
  return std::unexpected(erro_espiado("expected `:`"));
}

// Closes a list once its reader has stopped. A comma here means that the reader took fewer
// elements than the list holds, or that the list ends in a comma; the byte after it decides which.
ResJson<> Leitor::fim_lista() {
  const int c = espiar_apos_espaco();
  if (c == ']') {
    comer();
    return {};
  }
  if (c == ',') {
    comer();
    if (espiar_apos_espaco() == ']') return std::unexpected(erro_espiado("trailing comma"));
    return std::unexpected(erro_espiado("trailing characters"));
  }
  if (c == FIM) return std::unexpected(erro_espiado("EOF while parsing a list"));
  return std::unexpected(erro_espiado("trailing characters"));
}

ResJson<> Leitor::fim_objeto() {
  const int c = espiar_apos_espaco();
  if (c == '}') {
    comer();
    return {};
  }
  if (c == ',') return std::unexpected(erro_espiado("trailing comma"));
  if (c == FIM) return std::unexpected(erro_espiado("EOF while parsing an object"));
  return std::unexpected(erro_espiado("trailing characters"));
}

// Call it after the outermost value: only white space may remain.
ResJson<> Leitor::fim() {
  if (espiar_apos_espaco() != FIM) return std::unexpected(erro_espiado("trailing characters"));
  return {};
}

// Guards the call stack of the recursive readers. A refused entry is undone here, so callers pair
// only a successful entry with sair.
ResJson<> Leitor::entrar() {
  if (--profundidade_restante_ == 0) {
    ++profundidade_restante_;
    return std::unexpected(erro_espiado("recursion limit exceeded"));
  }
  return {};
}

// Builds the fault for a value of the wrong kind. Scalars are read in full to name them, so a
// syntax fault inside one is reported instead; for lists and objects the bracket is left unread. A
// string "x" where a boolean is wanted gives: invalid type: string "x", expected a boolean.
ErroJson Leitor::tipo_invalido(std::string_view esperado) {
  std::string achado;
  const int c = espiar_apos_espaco();
  switch (c) {
    case 'n':
      comer();
      if (auto r = ident("ull"); !r) return r.error();
      achado = "null";
      break;
    case 't':
      comer();
      if (auto r = ident("rue"); !r) return r.error();
      achado = "boolean `true`";
      break;
    case 'f':
      comer();
      if (auto r = ident("alse"); !r) return r.error();
      achado = "boolean `false`";
      break;
    case '"': {
      comer();
      std::string s;
      if (auto r = texto(s); !r) return r.error();
      achado = fmt::format("string \"{}\"", s);
      break;
    }
    case '[': achado = "sequence"; break;
    case '{': achado = "map"; break;
    default:
      if (c == '-' || digito(c)) {
        if (c == '-') comer();
        auto n = numero(c != '-');
        if (!n) return n.error();
        achado = descrever(*n);
        break;
      }
      return erro_espiado("expected value");
  }
  ErroJson e{fmt::format("invalid type: {}, expected {}", achado, esperado)};
  posicionar(e);
  return e;
}

// Builds the tree by recursion, one call per nested value, with entrar limiting the depth.
ResJson<Valor> Leitor::valor(bool unicos) {
  const int c = espiar_apos_espaco();
  ResJson<Valor> r;
  switch (c) {
    case FIM: return std::unexpected(erro_espiado("EOF while parsing a value"));
    case 'n':
      comer();
      if (auto e = ident("ull"); !e) r = std::unexpected(e.error());
      else r = Valor(Nulo{});
      break;
    case 't':
      comer();
      if (auto e = ident("rue"); !e) r = std::unexpected(e.error());
      else r = Valor(true);
      break;
    case 'f':
      comer();
      if (auto e = ident("alse"); !e) r = std::unexpected(e.error());
      else r = Valor(false);
      break;
    case '"': {
      comer();
      std::string s;
      if (auto e = texto(s); !e) r = std::unexpected(e.error());
      else r = Valor(std::move(s));
      break;
    }
    case '[': {
      if (auto e = entrar(); !e) return std::unexpected(e.error());
      comer();
      Lista l;
      bool primeiro = true;
      ResJson<> estado;
      for (;;) {
        auto p = proximo_elemento(primeiro);
        if (!p) { estado = std::unexpected(p.error()); break; }
        if (!*p) break;
        auto v = valor(unicos);
        if (!v) { estado = std::unexpected(v.error()); break; }
        l.push_back(std::move(*v));
      }
      // Runs after a failure too, so each successful entry is given back.
      sair();
      auto f = fim_lista();
      // The first fault wins: one from an element hides whatever the closing check found
      // afterwards.
      if (!estado) r = std::unexpected(estado.error());
      else if (!f) r = std::unexpected(f.error());
      else r = Valor(std::move(l));
      break;
    }
    case '{': {
      if (auto e = entrar(); !e) return std::unexpected(e.error());
      comer();
      Objeto o;
      bool primeiro = true;
      std::string chave;
      ResJson<> estado;
      for (;;) {
        auto p = proxima_chave(primeiro, chave);
        if (!p) { estado = std::unexpected(p.error()); break; }
        if (!*p) break;
        if (auto d = dois_pontos(); !d) { estado = d; break; }
        auto v = valor(unicos);
        if (!v) { estado = std::unexpected(v.error()); break; }
        // The key is copied because the next round reads into the same buffer.
        o.emplace_back(chave, std::move(*v));
      }
      sair();
      auto f = fim_objeto();
      if (!estado) r = std::unexpected(estado.error());
      else if (!f) r = std::unexpected(f.error());
      else {
        // Done once at the end, when all members are known. Without `unicos` the members keep
        // their reading order and duplicates stay.
        if (unicos) unificar(o);
        r = Valor(std::move(o));
      }
      break;
    }
    default:
      if (c == '-' || digito(c)) {
        if (c == '-') comer();
        auto n = numero(c != '-');
        if (!n) r = std::unexpected(n.error());
        else r = Valor(*n);
        break;
      }
      return std::unexpected(erro_espiado("expected value"));
  }
  // Inner calls have often placed the fault already; that position is kept.
  if (!r) posicionar(r.error());
  return r;
}

}  // namespace nodi::json
