/*
 * Decides in one forward pass whether a text is an SVG made only of listed elements, attributes
 * and values, refusing at the first thing it does not know. No tree is built: a stack of open
 * element names, all views into the input, is enough to check nesting. Each tag's name is looked
 * up first, then its attributes one by one, with values judged by rules that depend on the
 * attribute. Text between tags goes through a separate entity check. Acceptance is decided only at
 * the end, once a root was seen and everything opened was closed.
 */
#include "exportacao/compositor/svg_anotacao.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace nodi {

namespace {

using namespace std::string_view_literals;

// Matching is exact and case-sensitive, so adding an element or attribute to the composer means
// adding it here too, or its pictures are refused.
constexpr std::array ELEMENTOS = {"svg"sv,  "defs"sv,   "filter"sv, "feDropShadow"sv, "g"sv,
                                  "rect"sv, "circle"sv, "line"sv,   "polygon"sv,      "text"sv};
constexpr std::array ATRIBUTOS = {"xmlns"sv,
                                  "width"sv,
                                  "height"sv,
                                  "viewBox"sv,
                                  "id"sv,
                                  "x"sv,
                                  "y"sv,
                                  "dx"sv,
                                  "dy"sv,
                                  "stdDeviation"sv,
                                  "flood-color"sv,
                                  "flood-opacity"sv,
                                  "fill"sv,
                                  "fill-opacity"sv,
                                  "stroke"sv,
                                  "stroke-width"sv,
                                  "stroke-linecap"sv,
                                  "stroke-linejoin"sv,
                                  "paint-order"sv,
                                  "rx"sv,
                                  "cx"sv,
                                  "cy"sv,
                                  "r"sv,
                                  "x1"sv,
                                  "y1"sv,
                                  "x2"sv,
                                  "y2"sv,
                                  "points"sv,
                                  "filter"sv,
                                  "font-family"sv,
                                  "font-weight"sv,
                                  "font-size"sv,
                                  "text-anchor"sv,
                                  "xml:space"sv};
// Whole values are listed because they contain apostrophes, which valor_simples refuses.
constexpr std::array FAMILIAS = {"'Nodi Anotacao', Geist"sv, "'Nodi Anotacao Mono', 'Geist Mono'"sv};

template <std::size_t N>
bool em(const std::array<std::string_view, N>& lista, std::string_view v) {
  return std::find(lista.begin(), lista.end(), v) != lista.end();
}

bool espaco(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
// The colon is needed for "xml:space" and the digits for names such as "x1".
bool letra_nome(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == ':';
}

// Numbers, colours, keywords and lists of them: nothing that can name a
// resource or open a function.
bool valor_simples(std::string_view v) {
  // Parentheses, colons, slashes, quotes and ampersands are all left out. An empty value passes.
  return std::all_of(v.begin(), v.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#' ||
           c == '%' || c == '.' || c == ',' || c == '-' || c == ' ';
  });
}

bool valor_aceito(std::string_view nome, std::string_view v) {
  if (nome == "xmlns") return v == "http://www.w3.org/2000/svg";
  // The one reference allowed, and it points inside the same document.
  if (nome == "filter") return v == "url(#s)";
  if (nome == "font-family") return em(FAMILIAS, v);
  // This colour needs its own case because of its parentheses; other strokes fall through to the
  // plain rule.
  if (nome == "stroke" && v == "rgba(0,0,0,0.45)") return true;
  return valor_simples(v);
}

// Text content (or an attribute value) with only the predefined entities.
bool entidades_aceitas(std::string_view t) {
  // "a &amp; b" passes, while a bare "&" or a numeric reference such as "&#65;" fails.
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '<') return false;
    if (t[i] != '&') continue;
    const std::string_view resto = t.substr(i);
    bool ok = false;
    for (std::string_view e : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"})
      if (resto.starts_with(e)) ok = true;
    if (!ok) return false;
  }
  return true;
}

}  // namespace

bool svg_anotacao_aceito(std::string_view s) {
  std::vector<std::string_view> pilha;
  bool raiz_vista = false;
  std::size_t i = 0;
  const auto pular_espacos = [&] {
    while (i < s.size() && espaco(s[i])) ++i;
  };
  while (i < s.size()) {
    if (s[i] != '<') {
      // Character data: blanks anywhere, text only inside a text element.
      const std::size_t fim = std::min(s.find('<', i), s.size());
      const std::string_view t = s.substr(i, fim - i);
      const bool em_branco = std::all_of(t.begin(), t.end(), espaco);
      if (!em_branco && (pilha.empty() || pilha.back() != "text" || !entidades_aceitas(t))) return false;
      i = fim;
      continue;
    }
    ++i;
    if (i < s.size() && s[i] == '/') {
      ++i;
      const std::size_t ini = i;
      while (i < s.size() && letra_nome(s[i])) ++i;
      const std::string_view nome = s.substr(ini, i - ini);
      pular_espacos();
      // A closing tag must match the innermost open element. Blanks may follow the name, as in
      // "</g >", but not precede it.
      if (i >= s.size() || s[i] != '>' || pilha.empty() || pilha.back() != nome) return false;
      ++i;
      pilha.pop_back();
      continue;
    }
    // No comments, declarations, doctypes, CDATA or processing instructions.
    const std::size_t ini = i;
    while (i < s.size() && letra_nome(s[i])) ++i;
    const std::string_view nome = s.substr(ini, i - ini);
    // "<!" and "<?" end up here with an empty name, because neither character belongs to a name,
    // and an empty name is not listed.
    if (!em(ELEMENTOS, nome)) return false;
    // The first element must be svg and nothing may open after it has closed. Inside, a second svg
    // is refused, and so is any child of a text element.
    if (pilha.empty() ? (raiz_vista || nome != "svg") : (nome == "svg" || pilha.back() == "text"))
      return false;
    raiz_vista = true;
    std::vector<std::string_view> vistos;
    for (;;) {
      // Remembers whether a blank came before the next attribute, so x="1"y="2" is refused while
      // blanks before the closing ">" are fine.
      const bool separado = i < s.size() && espaco(s[i]);
      pular_espacos();
      if (i >= s.size()) return false;
      if (s[i] == '>' || s[i] == '/') break;
      if (!separado) return false;
      const std::size_t a = i;
      while (i < s.size() && letra_nome(s[i])) ++i;
      const std::string_view atributo = s.substr(a, i - a);
      if (!em(ATRIBUTOS, atributo)) return false;
      // A repeated attribute is refused, so no reader has to choose between two values.
      if (std::find(vistos.begin(), vistos.end(), atributo) != vistos.end()) return false;
      vistos.push_back(atributo);
      pular_espacos();
      if (i >= s.size() || s[i] != '=') return false;
      ++i;
      pular_espacos();
      if (i >= s.size() || (s[i] != '"' && s[i] != '\'')) return false;
      const char aspas = s[i++];
      // The value runs to the next quote of the same kind, which lets a double-quoted font-family
      // hold apostrophes.
      const std::size_t fim = s.find(aspas, i);
      if (fim == std::string_view::npos) return false;
      const std::string_view valor = s.substr(i, fim - i);
      if (!valor_aceito(atributo, valor)) return false;
      i = fim + 1;
    }
    // A self-closed element is never pushed, as no closing tag will come for it. The "/" must be
    // followed directly by ">".
    if (s[i] == '/') {
      ++i;
      if (i >= s.size() || s[i] != '>') return false;
      ++i;
      if (pilha.empty()) return false;  // an empty root draws nothing
      continue;
    }
    ++i;
    pilha.push_back(nome);
  }
  // Empty or blank input fails on the first test, an unclosed element on the second.
  return raiz_vista && pilha.empty();
}

}  // namespace nodi
