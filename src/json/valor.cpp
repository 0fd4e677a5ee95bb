/*
 * Reads JSON text into a Valor through a Leitor, finds members in it and words a found value for
 * error messages, with the variant's alternative choosing the wording.
 */
#include "json/valor.h"

#include <fmt/format.h>

#include "json/escritor.h"
#include "json/leitor.h"

namespace nodi::json {

double Numero::como_f64() const {
  switch (tipo) {
    // Beyond 2^53 the double rounds: 9007199254740993 becomes 9007199254740992.
    case Tipo::U64: return static_cast<double>(u);
    case Tipo::I64: return static_cast<double>(i);
    case Tipo::F64: return f;
  }
  return f;
}

const Valor* Valor::campo(std::string_view chave) const {
  const auto* o = objeto();
  if (!o) return nullptr;
  // Searched from the back so that the last duplicate wins: with a=1, a=2 the result is 2. The
  // pointer refers into this object's own storage and dies with it.
  for (auto it = o->rbegin(); it != o->rend(); ++it)
    if (it->first == chave) return &it->second;
  return nullptr;
}

ResJson<Valor> analisar_valor(std::string_view texto) {
  Leitor l(texto);
  auto v = l.valor(true);
  if (!v) return v;
  // A good value is not enough: for the text 1 2 the reader stops after 1 and fim reports the
  // rest.
  if (auto f = l.fim(); !f) return std::unexpected(f.error());
  return v;
}

std::string descrever(const Numero& n) {
  switch (n.tipo) {
    case Numero::Tipo::U64: return fmt::format("integer `{}`", n.u);
    case Numero::Tipo::I64: return fmt::format("integer `{}`", n.i);
    case Numero::Tipo::F64: return fmt::format("floating point `{}`", formatar_f64(n.f));
  }
  return {};
}

std::string descrever(const Valor& v) {
  struct D {
    std::string operator()(const Nulo&) const { return "null"; }
    std::string operator()(bool b) const { return b ? "boolean `true`" : "boolean `false`"; }
    std::string operator()(const Numero& n) const { return descrever(n); }
    std::string operator()(const std::string& s) const { return fmt::format("string \"{}\"", s); }
    std::string operator()(const Lista&) const { return "sequence"; }
    std::string operator()(const Objeto&) const { return "map"; }
  };
  return std::visit(D{}, v.dados());
}

}  // namespace nodi::json
