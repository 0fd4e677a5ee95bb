#pragma once
// A parsed JSON value: the form in which command payloads arrive, and the
// buffer for members of tagged records read from text.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "json/erro_json.h"

namespace nodi::json {

// How the reader classified a number: integers without fraction or exponent
// that fit 64 bits stay integers; everything else ("-0" included) is a float.
struct Numero {
  enum class Tipo : std::uint8_t { U64, I64, F64 };
  Tipo tipo = Tipo::U64;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0.0;

  static Numero de_u64(std::uint64_t v) { return {Tipo::U64, v, 0, 0.0}; }
  static Numero de_i64(std::int64_t v) { return {Tipo::I64, 0, v, 0.0}; }
  static Numero de_f64(double v) { return {Tipo::F64, 0, 0, v}; }
  double como_f64() const;
  bool operator==(const Numero&) const = default;
};

struct Nulo {
  bool operator==(const Nulo&) const = default;
};

class Valor;
using Lista = std::vector<Valor>;
// Members in order. A payload parsed for a command holds each key once (the
// last occurrence) sorted by bytes; a buffer of tagged-record members keeps
// every occurrence in reading order.
using Objeto = std::vector<std::pair<std::string, Valor>>;

class Valor {
public:
  using Dados = std::variant<Nulo, bool, Numero, std::string, Lista, Objeto>;

  Valor() = default;
  Valor(Nulo) {}
  Valor(bool b) : dados_(b) {}
  Valor(Numero n) : dados_(n) {}
  Valor(std::string s) : dados_(std::move(s)) {}
  Valor(const char* s) : dados_(std::string(s)) {}
  Valor(Lista l) : dados_(std::move(l)) {}
  Valor(Objeto o) : dados_(std::move(o)) {}

  bool nulo() const { return std::holds_alternative<Nulo>(dados_); }
  const bool* booleano() const { return std::get_if<bool>(&dados_); }
  const Numero* numero() const { return std::get_if<Numero>(&dados_); }
  const std::string* texto() const { return std::get_if<std::string>(&dados_); }
  const Lista* lista() const { return std::get_if<Lista>(&dados_); }
  const Objeto* objeto() const { return std::get_if<Objeto>(&dados_); }
  Objeto* objeto() { return std::get_if<Objeto>(&dados_); }

  // The value of a key of an object (the last occurrence), or null pointer.
  const Valor* campo(std::string_view chave) const;

  const Dados& dados() const { return dados_; }
  bool operator==(const Valor&) const = default;

private:
  Dados dados_;
};

// Parses a whole JSON text (nothing but whitespace after the value) into a
// value with unique keys, last occurrence winning, sorted by bytes.
ResJson<Valor> analisar_valor(std::string_view texto);

// The found-value words of the decoder's messages: "null", "boolean `true`",
// "integer `-1`", "floating point `1.0`", "string \"x\"", "sequence", "map".
std::string descrever(const Valor& v);
std::string descrever(const Numero& n);

}  // namespace nodi::json
