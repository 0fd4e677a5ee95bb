/*
 * Builds and checks the strings that pass between the native side and its pages. Replies become
 * one-letter envelopes, with bytes going through base64 and errors through the JSON writer; events
 * and channel messages become calls on window.__NODI__. The rest decides what a page may load and
 * how its files are labelled. The only changing state is the local port, stored atomically and
 * read whenever a policy is built.
 */
#include "plataforma/ponte.h"

#include "json/escritor.h"
#include "json/leitor.h"

#include <atomic>
#include <fmt/format.h>

#include <array>

namespace nodi::plataforma {

namespace {

constexpr std::string_view ALFABETO = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Built at compile time with one entry per byte value; -1 marks characters outside the alphabet,
// so decoding needs no range tests.
constexpr std::array<std::int8_t, 256> tabela_inversa() {
  std::array<std::int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (std::size_t i = 0; i < ALFABETO.size(); ++i)
    t[static_cast<unsigned char>(ALFABETO[i])] = static_cast<std::int8_t>(i);
  return t;
}
constexpr auto INVERSA = tabela_inversa();

bool termina_com(std::string_view s, std::string_view fim) {
  return s.size() >= fim.size() && s.substr(s.size() - fim.size()) == fim;
}

}  // namespace

std::string base64(std::span<const std::uint8_t> b) {
  std::string s;
  // Four characters for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
  s.reserve((b.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= b.size(); i += 3) {
    // Three bytes form 24 bits, cut into four 6-bit indices: "Man" is 77, 97, 110, which gives 19,
    // 22, 5, 46 and so "TWFu".
    std::uint32_t v = (b[i] << 16) | (b[i + 1] << 8) | b[i + 2];
    s += ALFABETO[v >> 18];
    s += ALFABETO[(v >> 12) & 63];
    s += ALFABETO[(v >> 6) & 63];
    s += ALFABETO[v & 63];
  }
  // One leftover byte gives two characters and "==", two give three and "=": "M" becomes "TQ==".
  if (std::size_t resto = b.size() - i) {
    std::uint32_t v = b[i] << 16;
    if (resto == 2) v |= b[i + 1] << 8;
    s += ALFABETO[v >> 18];
    s += ALFABETO[(v >> 12) & 63];
    s += resto == 2 ? ALFABETO[(v >> 6) & 63] : '=';
    s += '=';
  }
  return s;
}

std::optional<Bytes> de_base64(std::string_view t) {
  while (!t.empty() && t.back() == '=') t.remove_suffix(1);
  // A lone last character carries 6 bits, too few for a byte.
  if (t.size() % 4 == 1) return std::nullopt;
  Bytes b;
  b.reserve(t.size() * 3 / 4);
  std::uint32_t acumulado = 0;
  int bits = 0;
  for (char c : t) {
    int v = INVERSA[static_cast<unsigned char>(c)];
    if (v < 0) return std::nullopt;
    acumulado = (acumulado << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    // After two characters 12 bits are held: one byte leaves and 4 bits stay. The mask drops the
    // bits already written, so fewer than 8 remain between rounds.
    if (bits >= 8) {
      bits -= 8;
      b.push_back(static_cast<std::uint8_t>(acumulado >> bits));
      acumulado &= (1u << bits) - 1;
    }
  }
  return b;
}

std::string texto_json(std::string_view t) {
  std::string s;
  json::anexar_texto_json(s, t);
  return s;
}

std::string envelope_json(std::string_view json) {
  std::string s;
  s.reserve(json.size() + 1);
  s += 'J';
  s += json;
  return s;
}

std::string envelope_bytes(std::span<const std::uint8_t> bytes) {
  return "B" + base64(bytes);
}

std::string envelope_erro(std::string_view mensagem) {
  return "E" + texto_json(mensagem);
}

bool nome_evento_valido(std::string_view nome) {
  if (nome.empty()) return false;
  for (char c : nome) {
    // Explicit ASCII ranges keep the answer independent of the locale.
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool um_valor_json(std::string_view texto) {
  json::Leitor l(texto);
  return l.pular_valor() && l.fim();
}

std::string script_evento(std::string_view nome, std::string_view json) {
  // The payload goes in unquoted as an expression, so an empty one must become null or the call
  // would not parse as intended.
  return fmt::format("window.__NODI__.evento({},{});", texto_json(nome), json.empty() ? "null" : json);
}

std::string script_canal(std::uint64_t id, std::string_view envelope) {
  // Unlike an event's payload, the envelope is quoted and reaches the page as a string.
  return fmt::format("window.__NODI__.canal({},{});", id, texto_json(envelope));
}

// The guard keeps an existing object and its queue if the script runs again. Doubled braces are
// fmt's escape for single ones.
std::string script_interno(std::string_view rotulo) {
  // Kept tiny: ponte.js replaces evento/canal and drains the queue.
  return fmt::format(
      "if(!window.__NODI__){{const f=[];window.__NODI__={{rotulo:{},fila:f,"
      "evento(n,p){{f.push(['e',n,p]);}},canal(i,m){{f.push(['c',i,m]);}}}};}}",
      texto_json(rotulo));
}

namespace {
// 0 means no port has been allowed, and the policy then stays unchanged.
std::atomic<std::uint16_t> PORTA_LOCAL{0};
}  // namespace

void permitir_porta_local(std::uint16_t porta) {
  PORTA_LOCAL.store(porta);
}

std::string politica_conteudo() {
  std::string p(POLITICA_CONTEUDO);
  const std::uint16_t porta = PORTA_LOCAL.load();
  if (porta == 0) return p;
  // The leading space separates this source from the one before it in the directive.
  const std::string fonte = " http://127.0.0.1:" + std::to_string(porta);
  for (std::string_view diretiva : {"img-src ", "media-src ", "connect-src "}) {
    const auto i = p.find(diretiva);
    if (i == std::string::npos) continue;
    const auto fim = p.find(';', i);
    // Inserting before the semicolon extends that directive alone; connect-src comes last without
    // one, so its source goes at the end.
    p.insert(fim == std::string::npos ? p.size() : fim, fonte);
  }
  return p;
}

bool origem_permitida(std::string_view uri) {
  return uri.starts_with(ORIGEM_APP);
}

std::string_view tipo_mime(std::string_view caminho) {
  struct Par {
    std::string_view extensao, tipo;
  };
  static constexpr Par TIPOS[] = {
      {".html", "text/html"},        {".js", "text/javascript"},    {".mjs", "text/javascript"},
      {".css", "text/css"},          {".json", "application/json"}, {".svg", "image/svg+xml"},
      {".png", "image/png"},         {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},         {".webp", "image/webp"},       {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},      {".woff", "font/woff"},        {".ttf", "font/ttf"},
      {".wasm", "application/wasm"}, {".txt", "text/plain"},        {".map", "application/json"},
  };
  for (const auto& p : TIPOS) {
    // The dot is part of the comparison, so "a.mjs" does not match ".js".
    if (termina_com(caminho, p.extensao)) return p.tipo;
  }
  return "application/octet-stream";
}

}  // namespace nodi::plataforma
