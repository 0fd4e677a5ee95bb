/*
 * Converts typed values to and from JSON by choosing a Json<T> specialisation at compile time,
 * which recurses into members and elements. Reading starts in de_texto or de_valor, which wrap the
 * input in a source; scalar decoders ask that source for a value, while the others mostly give
 * composto one handler for arrays and one for objects. A fault travels back as a result and ends
 * the decode. Container and record decoders fill a local and assign it to the output only on
 * success. Tagged records are first buffered as a Valor, because the tag may follow other keys.
 * Writing starts in compacto or bonito and sends the same field tables through an Escritor.
 */
#pragma once
// The record engine: each record is described once by a table of fields
// (key, member, kind) and is then decoded from text or from a parsed value
// and written in the pretty or compact form by the same generic code.
//
//   template <> struct Registro<EstadoJanela> {
//     static constexpr std::string_view nome = "EstadoJanela";
//     static constexpr auto campos = std::tuple{
//         campo("x", &EstadoJanela::x, Tipo::Obrigatorio), ...};
//   };
//
// Optional members of a description: `tipo_nome` ("struct" unless said,
// "struct variant" for the variants of a tagged record) and `padrao()`, the
// instance whose values absent defaulted fields take (else `T{}`).
#include <array>
#include <bitset>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "json/escritor.h"
#include "json/fonte.h"

namespace nodi::json {

// The kinds matter only for a field that is absent; a present one is decoded by its member type
// alone. Opcional and OpcionalAoFim act alike in an object and differ in an array: for fields
// Obrigatorio then Opcional, [1] is an invalid length but [1, null] is accepted, while with
// OpcionalAoFim second both are accepted.
enum class Tipo : std::uint8_t {
  Obrigatorio,    // absent: "missing field"; short array: "invalid length"
  Opcional,       // std::optional; absent key or null: none; short array: "invalid length"
  OpcionalAoFim,  // std::optional that may also be left off the end of an array
  Padrao,         // absent anywhere: the default instance's value
};

// One row of a record's table. Membro exposes the member type so that the generic lambdas walking
// the table can pick the right Json specialisation.
template <class R, class M>
struct Campo {
  using Membro = M;
  // A view, not a copy: the characters must outlive the table, as string literals do.
  std::string_view chave;
  M R::*membro;
  Tipo tipo;
};

// Deduces the record and member types from the member pointer. Leaving the kind out means Padrao,
// so a field is allowed to be absent unless its table row says otherwise.
template <class R, class M>
constexpr Campo<R, M> campo(std::string_view chave, M R::*membro, Tipo tipo = Tipo::Padrao) {
  return {chave, membro, tipo};
}

template <class T>
struct Registro;  // described records

// A tagged record: `T` is a std::variant of described records, in
// declaration order; `variantes` names each alternative's tag.
//   template <> struct Marcado<Fundo> {
//     static constexpr std::string_view nome = "Fundo";
//     static constexpr std::array<std::string_view, 2> variantes{"gradiente", "cor"};
//   };
template <class T>
struct Marcado;

// The primary Registro is declared but not defined, so for a type with no description this is
// simply false rather than a compile error. A type should meet only one of EhRegistro and
// EhMarcado, since both would make the choice of Json specialisation ambiguous.
template <class T>
concept EhRegistro = requires {
  Registro<T>::nome;
  Registro<T>::campos;
};

template <class T>
concept EhMarcado = requires { Marcado<T>::variantes; };

// The second parameter is the slot for enable_if conditions. With no definition here, using a type
// that has no specialisation fails to compile.
template <class T, class = void>
struct Json;

// --- helpers ---------------------------------------------------------------

namespace detalhe {

// Needed because the field kind is a run-time value: code that calls reset() is instantiated for
// every member type and has to be compiled out for those that are not optional.
template <class T>
struct EhOpcional : std::false_type {};
template <class T>
struct EhOpcional<std::optional<T>> : std::true_type {};

// `n` is the number of elements that were read before the array ended. There is no source at hand
// here, so the place is given further out, by whoever holds the reader.
inline std::unexpected<ErroJson> comprimento_invalido(std::size_t n, std::string_view esperado) {
  return falha_json(fmt::format("invalid length {}, expected {}", n, esperado));
}

// Places the fault at once, while the source still stands at the offending value.
template <class F>
ResJson<> falha_posicionada(F& f, std::string mensagem) {
  ErroJson e{std::move(mensagem)};
  f.posicionar(e);
  return std::unexpected(std::move(e));
}

// The comma fold runs left to right, so fields are visited in table order. The index arrives as a
// type, usable as a constant. The walk cannot be stopped early; callers keep a flag or a result
// and return at the top of the callback once they are done.
template <class Tup, class Fn, std::size_t... I>
void cada_campo(const Tup& t, Fn&& fn, std::index_sequence<I...>) {
  (fn(std::integral_constant<std::size_t, I>{}, std::get<I>(t)), ...);
}
template <class Tup, class Fn>
void cada_campo(const Tup& t, Fn&& fn) {
  cada_campo(t, fn, std::make_index_sequence<std::tuple_size_v<Tup>>{});
}

template <class R>
std::string_view tipo_nome() {
  if constexpr (requires { Registro<R>::tipo_nome; })
    return Registro<R>::tipo_nome;
  else
    return "struct";
}

// The instance that a record decode starts from. R{} value-initialises, so plain numbers without
// an initialiser begin at zero rather than undefined.
template <class R>
R padrao() {
  if constexpr (requires { Registro<R>::padrao(); })
    return Registro<R>::padrao();
  else
    return R{};
}

template <class I>
constexpr std::string_view nome_inteiro() {
  if constexpr (std::is_same_v<I, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<I, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<I, std::uint64_t>) return "u64";
  else if constexpr (std::is_same_v<I, std::int32_t>) return "i32";
  else if constexpr (std::is_same_v<I, std::int64_t>) return "isize";
  else static_assert(sizeof(I) == 0, "integer width without a JSON name");
}

}  // namespace detalhe

// --- scalars ---------------------------------------------------------------

template <>
struct Json<bool> {
  static constexpr std::string_view esperado() { return "a boolean"; }
  template <class F>
  static ResJson<> decodificar(F& f, bool& saida) {
    auto b = f.booleano();
    if (!b) return std::unexpected(b.error());
    saida = *b;
    return {};
  }
  static void escrever(Escritor& e, bool v) { e.booleano(v); }
};

template <class I>
struct Json<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
  static constexpr std::string_view esperado() { return detalhe::nome_inteiro<I>(); }
  template <class F>
  static ResJson<> decodificar(F& f, I& saida) {
    auto n = f.numero(esperado());
    if (!n) return std::unexpected(n.error());
    // A number is accepted by its stored form and then by range; a failed range check breaks out
    // to the "invalid value" fault after the switch.
    switch (n->tipo) {
      case Numero::Tipo::U64:
        // Compared as 64-bit unsigned before narrowing, so nothing wraps: 70000 for a u16 exceeds
        // 65535 and is refused instead of becoming 4464.
        if (n->u <= static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
          saida = static_cast<I>(n->u);
          return {};
        }
        break;
      case Numero::Tipo::I64:
        // For unsigned targets this block is compiled out, so a number held as I64, such as -1, is
        // an invalid value.
        if constexpr (std::is_signed_v<I>) {
          if (n->i >= std::numeric_limits<I>::min() && n->i <= std::numeric_limits<I>::max()) {
            saida = static_cast<I>(n->i);
            return {};
          }
        }
        break;
      // A number held as F64 is refused even if it has no fraction; it counts as the wrong type,
      // not as out of range.
      case Numero::Tipo::F64:
        return detalhe::falha_posicionada(f, fmt::format("invalid type: {}, expected {}", descrever(*n), esperado()));
    }
    return detalhe::falha_posicionada(f, fmt::format("invalid value: {}, expected {}", descrever(*n), esperado()));
  }
  static void escrever(Escritor& e, I v) {
    if constexpr (std::is_signed_v<I>)
      e.inteiro(v);
    else
      e.natural(v);
  }
};

template <>
struct Json<double> {
  static constexpr std::string_view esperado() { return "f64"; }
  template <class F>
  static ResJson<> decodificar(F& f, double& saida) {
    auto n = f.numero(esperado());
    if (!n) return std::unexpected(n.error());
    // All integer forms are accepted as well. Integers beyond 2^53 may be rounded to the nearest
    // double.
    saida = n->como_f64();
    return {};
  }
  static void escrever(Escritor& e, double v) { e.real64(v); }
};

template <>
struct Json<float> {
  static constexpr std::string_view esperado() { return "f32"; }
  template <class F>
  static ResJson<> decodificar(F& f, float& saida) {
    auto n = f.numero(esperado());
    if (!n) return std::unexpected(n.error());
    // The limit tested below is halfway between the largest float, 0x1.fffffep127, and 2^128. A
    // tie rounds to even, which here means infinity, hence >= and not >. A value just under it,
    // such as 3.4028235e38, still rounds down to the largest float and is accepted.
    const double d = n->como_f64();
    // Past this a float rounds to infinity, which would be saved as null and
    // make the file unreadable: refuse it here.
    if (std::fabs(d) >= 0x1.ffffffp127)
      return detalhe::falha_posicionada(
          f, fmt::format("invalid value: floating point `{}`, expected f32", formatar_f64(d)));
    saida = static_cast<float>(d);
    return {};
  }
  static void escrever(Escritor& e, float v) { e.real32(v); }
};

template <>
struct Json<std::string> {
  static constexpr std::string_view esperado() { return "a string"; }
  template <class F>
  static ResJson<> decodificar(F& f, std::string& saida) {
    // Reads straight into the output with no local in between. When the string is a record member,
    // the record's own local keeps a failed read away from the caller.
    return f.texto(saida, esperado());
  }
  static void escrever(Escritor& e, const std::string& v) { e.texto(v); }
};

// Any JSON value, kept as parsed (keys unique, last wins, sorted).
template <>
struct Json<Valor> {
  template <class F>
  static ResJson<> decodificar(F& f, Valor& saida) {
    auto v = f.conteudo(true);
    if (!v) return std::unexpected(v.error());
    saida = std::move(*v);
    return {};
  }
  static void escrever(Escritor& e, const Valor& v) {
    // One overload per kind of value. Lists and objects call Json<Valor>::escrever again, so stack
    // use grows with the nesting of the value.
    struct W {
      Escritor& e;
      void operator()(const Nulo&) { e.nulo(); }
      void operator()(bool b) { e.booleano(b); }
      void operator()(const Numero& n) {
        // Each form keeps its own writer: 18446744073709551615 goes out as an integer with all its
        // digits, which a trip through double would lose.
        switch (n.tipo) {
          case Numero::Tipo::U64: e.natural(n.u); break;
          case Numero::Tipo::I64: e.inteiro(n.i); break;
          case Numero::Tipo::F64: e.real64(n.f); break;
        }
      }
      void operator()(const std::string& s) { e.texto(s); }
      void operator()(const Lista& l) {
        e.abrir_lista();
        for (const auto& x : l) Json<Valor>::escrever(e, x);
        e.fechar_lista();
      }
      void operator()(const Objeto& o) {
        e.abrir_objeto();
        for (const auto& [k, x] : o) {
          e.chave(k);
          Json<Valor>::escrever(e, x);
        }
        e.fechar_objeto();
      }
    };
    std::visit(W{e}, v.dados());
  }
};

// --- containers ------------------------------------------------------------

template <class T>
struct Json<std::optional<T>> {
  static std::string_view esperado() { return Json<T>::esperado(); }
  template <class F>
  static ResJson<> decodificar(F& f, std::optional<T>& saida) {
    // Null must be tested before the inner decoder runs. This also means that null for an
    // optional<Valor> gives an empty optional, not a Valor holding null.
    auto n = f.nulo();
    if (!n) return std::unexpected(n.error());
    if (*n) {
      saida.reset();
      return {};
    }
    T v{};
    if (auto r = Json<T>::decodificar(f, v); !r) return r;
    saida = std::move(v);
    return {};
  }
  static void escrever(Escritor& e, const std::optional<T>& v) {
    if (v)
      Json<T>::escrever(e, *v);
    else
      e.nulo();
  }
};

template <class T>
struct Json<std::vector<T>> {
  static constexpr std::string_view esperado() { return "a sequence"; }
  template <class F>
  static ResJson<> decodificar(F& f, std::vector<T>& saida) {
    std::vector<T> v;
    // Passes false where records pass true, with an object handler that reads nothing: only the
    // array form is of use here.
    auto r = f.composto(
        esperado(), false,
        [&](auto& ac) -> ResJson<> {
          for (;;) {
            // proximo() has to come before each elemento(): it reports whether an element follows
            // and brings the source to it. For [] it is false at once and the result is an empty
            // vector.
            auto p = ac.proximo();
            if (!p) return std::unexpected(p.error());
            if (!*p) return {};
            T x{};
            if (auto d = Json<T>::decodificar(ac.elemento(), x); !d) return d;
            v.push_back(std::move(x));
          }
        },
        [](auto&) -> ResJson<> { return {}; });
    if (!r) return r;
    // Replaces the old contents rather than appending to them.
    saida = std::move(v);
    return {};
  }
  static void escrever(Escritor& e, const std::vector<T>& v) {
    e.abrir_lista();
    for (const auto& x : v) Json<T>::escrever(e, x);
    e.fechar_lista();
  }
};

namespace detalhe {
// Fixed-length arrays: a time pair and a box of four.
template <class T, std::size_t N, class F, class Fn>
ResJson<> ler_fixo(F& f, std::string_view esperado, Fn&& em_cada) {
  // Asks for exactly N elements. With N = 4, [1, 2] ends when i is 2 and gives "invalid length 2".
  // After the last element the handler returns without looking further; whatever follows is left
  // to composto.
  return f.composto(
      esperado, false,
      [&](auto& ac) -> ResJson<> {
        for (std::size_t i = 0; i < N; ++i) {
          auto p = ac.proximo();
          if (!p) return std::unexpected(p.error());
          if (!*p) return comprimento_invalido(i, esperado);
          if (auto d = em_cada(i, ac.elemento()); !d) return d;
        }
        return {};
      },
      [](auto&) -> ResJson<> { return {}; });
}
}  // namespace detalhe

// Travels as an array of two numbers, not as an object with named members. The same expected text
// serves a wrong type and a short array.
template <>
struct Json<std::pair<double, double>> {
  static constexpr std::string_view esperado() { return "a tuple of size 2"; }
  template <class F>
  static ResJson<> decodificar(F& f, std::pair<double, double>& saida) {
    std::pair<double, double> p{};
    auto r = detalhe::ler_fixo<double, 2>(f, esperado(), [&](std::size_t i, auto& sub) {
      return Json<double>::decodificar(sub, i == 0 ? p.first : p.second);
    });
    if (!r) return r;
    saida = p;
    return {};
  }
  static void escrever(Escritor& e, const std::pair<double, double>& v) {
    e.abrir_lista();
    e.real64(v.first);
    e.real64(v.second);
    e.fechar_lista();
  }
};

template <class T, std::size_t N>
struct Json<std::array<T, N>> {
  static std::string_view esperado() {
    // The returned view needs storage that outlives the call, so the string is a static, built
    // once for each T and N.
    static const std::string s = fmt::format("an array of length {}", N);
    return s;
  }
  template <class F>
  static ResJson<> decodificar(F& f, std::array<T, N>& saida) {
    std::array<T, N> a{};
    auto r = detalhe::ler_fixo<T, N>(f, esperado(), [&](std::size_t i, auto& sub) {
      return Json<T>::decodificar(sub, a[i]);
    });
    if (!r) return r;
    saida = a;
    return {};
  }
  static void escrever(Escritor& e, const std::array<T, N>& v) {
    e.abrir_lista();
    for (const auto& x : v) Json<T>::escrever(e, x);
    e.fechar_lista();
  }
};

// --- described records -----------------------------------------------------

template <class R>
struct Json<R, std::enable_if_t<EhRegistro<R>>> {
  using D = Registro<R>;
  // The number of fields: it sizes the set of seen keys and appears in the length message.
  static constexpr std::size_t N = std::tuple_size_v<std::remove_cvref_t<decltype(D::campos)>>;

  static std::string_view esperado() {
    static const std::string s = fmt::format("{} {}", detalhe::tipo_nome<R>(), D::nome);
    return s;
  }
  // The expected side when an array is too short, for example "struct EstadoJanela with 4
  // elements"; a single field drops the plural "s".
  static std::string_view comprimento() {
    static const std::string s =
        fmt::format("{} {} with {} element{}", detalhe::tipo_nome<R>(), D::nome, N, N == 1 ? "" : "s");
    return s;
  }

  template <class F>
  static ResJson<> decodificar(F& f, R& saida) {
    // Starting from the default instance is what makes Padrao work: an absent field of that kind
    // is just left untouched.
    R r = detalhe::padrao<R>();
    auto res = f.composto(
        esperado(), true, [&](auto& ac) { return em_lista(ac, r); }, [&](auto& ac) { return em_objeto(ac, r); });
    if (!res) return res;
    saida = std::move(r);
    return {};
  }

  static void escrever(Escritor& e, const R& r) {
    e.abrir_objeto();
    escrever_campos(e, r);
    e.fechar_objeto();
  }
  // Kept apart from the braces so that a tagged record can put its tag first in the same object.
  // Every field is written, in table order, with an empty optional as null.
  static void escrever_campos(Escritor& e, const R& r) {
    detalhe::cada_campo(D::campos, [&](auto, const auto& c) {
      e.chave(c.chave);
      Json<typename std::remove_cvref_t<decltype(c)>::Membro>::escrever(e, r.*(c.membro));
    });
  }

private:
  // Works in two passes: the first takes keys in whatever order they come, the second settles the
  // fields that were not seen.
  template <class A>
  static ResJson<> em_objeto(A& ac, R& r) {
    std::bitset<N> presentes;
    std::string_view chave;
    for (;;) {
      auto p = ac.proxima_chave(chave);
      if (!p) return std::unexpected(p.error());
      if (!*p) break;
      bool achou = false;
      ResJson<> res;
      detalhe::cada_campo(D::campos, [&](auto I, const auto& c) {
        // The walk goes on after a match, so `achou` turns the remaining calls into no-ops and
        // tells an unknown key from a known one.
        if (achou || c.chave != chave) return;
        achou = true;
        // Tested before the value is read, so for {"x":1,"x":2} the fault comes at the second key.
        // Only described keys are checked; unknown ones may repeat.
        if (presentes[I]) {
          res = falha_json(fmt::format("duplicate field `{}`", c.chave));
          return;
        }
        // Moves from the key to its value, and must succeed before elemento() is used.
        if (auto v = ac.valor(); !v) {
          res = v;
          return;
        }
        using M = typename std::remove_cvref_t<decltype(c)>::Membro;
        res = Json<M>::decodificar(ac.elemento(), r.*(c.membro));
        // Set for null too: a key with null counts as present and is not reset or reported later.
        // After a failed decode the mark has no effect, as the loop returns right away.
        presentes.set(I);
      });
      // Unknown keys are not a fault. pular() is called in place of valor() and elemento(), so it
      // has to deal with everything left of the member.
      if (!achou) res = ac.pular();
      if (!res) return res;
    }
    ResJson<> res;
    // Runs in table order and stops at the first fault: if both x and y are missing, the one
    // described first is named.
    detalhe::cada_campo(D::campos, [&](auto I, const auto& c) {
      if (!res || presentes[I]) return;
      using M = typename std::remove_cvref_t<decltype(c)>::Membro;
      switch (c.tipo) {
        case Tipo::Obrigatorio: res = falha_json(fmt::format("missing field `{}`", c.chave)); break;
        case Tipo::Opcional:
        case Tipo::OpcionalAoFim:
          // The default instance may hold a value here, so an absent optional must be cleared
          // explicitly to end up as none.
          if constexpr (detalhe::EhOpcional<M>::value) (r.*(c.membro)).reset();
          break;
        case Tipo::Padrao: break;
      }
    });
    return res;
  }

  // Matches elements to fields by position, so the order of the table is part of the array format
  // and moving a row changes how arrays are read. For kinds Obrigatorio, OpcionalAoFim, Padrao,
  // the array [7] fills the first, clears the second and leaves the third at its default.
  template <class A>
  static ResJson<> em_lista(A& ac, R& r) {
    std::size_t dados = 0;
    bool acabou = false;
    ResJson<> res;
    detalhe::cada_campo(D::campos, [&](auto, const auto& c) {
      if (!res) return;
      using M = typename std::remove_cvref_t<decltype(c)>::Membro;
      // Once the end has been seen the source is not asked again; the remaining fields are judged
      // by kind alone.
      if (!acabou) {
        auto p = ac.proximo();
        if (!p) {
          res = std::unexpected(p.error());
          return;
        }
        acabou = !*p;
      }
      if (acabou) {
        // `dados` counts the elements read, not the field's index. A required field is reported
        // even when fields before it were allowed to be left off.
        if (c.tipo == Tipo::Obrigatorio || c.tipo == Tipo::Opcional)
          res = detalhe::comprimento_invalido(dados, comprimento());
        else if constexpr (detalhe::EhOpcional<M>::value)
          if (c.tipo == Tipo::OpcionalAoFim) (r.*(c.membro)).reset();
        return;
      }
      res = Json<M>::decodificar(ac.elemento(), r.*(c.membro));
      ++dados;
    });
    return res;
  }
};

// --- tagged records --------------------------------------------------------

template <class T>
struct Json<T, std::enable_if_t<EhMarcado<T>>> {
  using D = Marcado<T>;
  static constexpr std::size_t N = std::variant_size_v<T>;
  // The tag's index doubles as the variant index, so both lists must be in the same order; the
  // assertion can check only that their sizes match.
  static_assert(D::variantes.size() == N);

  static std::string_view esperado() {
    static const std::string s = fmt::format("internally tagged enum {}", D::nome);
    return s;
  }

  template <class F>
  static ResJson<> decodificar(F& f, T& saida) {
    // N means that no tag has been seen yet; real tags run from 0 to N - 1.
    std::size_t tag = N;
    Valor buffer;
    auto res = f.composto(
        esperado(), true,
        [&](auto& ac) -> ResJson<> {
          // In array form the tag must be the first element. The others are passed on in order, so
          // ["cor", 1, 2] leaves [1, 2] for the variant.
          auto p = ac.proximo();
          if (!p) return std::unexpected(p.error());
          if (!*p) return falha_json("missing field `tipo`");
          auto t = ler_tag(ac.elemento());
          if (!t) return std::unexpected(t.error());
          tag = *t;
          Lista resto;
          for (;;) {
            auto q = ac.proximo();
            if (!q) return std::unexpected(q.error());
            if (!*q) break;
            // False keeps repeated keys and their order, so that a record nested in this value can
            // still report a duplicate field.
            auto v = ac.elemento().conteudo(false);
            if (!v) return std::unexpected(v.error());
            resto.push_back(std::move(*v));
          }
          buffer = Valor(std::move(resto));
          return {};
        },
        [&](auto& ac) -> ResJson<> {
          Objeto membros;
          std::string_view chave;
          for (;;) {
            auto p = ac.proxima_chave(chave);
            if (!p) return std::unexpected(p.error());
            if (!*p) break;
            // The tag may stand anywhere and is not added to `membros`: {"a":1,"tipo":"cor","b":2}
            // leaves a and b, and the variant's decoder never meets the tag.
            if (chave == "tipo") {
              if (tag != N) return falha_json("duplicate field `tipo`");
              if (auto v = ac.valor(); !v) return v;
              auto t = ler_tag(ac.elemento());
              if (!t) return std::unexpected(t.error());
              tag = *t;
              continue;
            }
            // Copied before the value is read, because the characters behind the view belong to
            // the source and not to this handler.
            std::string k(chave);
            if (auto v = ac.valor(); !v) return v;
            // As in the array form, duplicates are kept: a repeated key of the variant itself is
            // then caught by its em_objeto.
            auto v = ac.elemento().conteudo(false);
            if (!v) return std::unexpected(v.error());
            membros.emplace_back(std::move(k), std::move(*v));
          }
          if (tag == N) return falha_json("missing field `tipo`");
          buffer = Valor(std::move(membros));
          return {};
        });
    if (!res) return res;
    // The variant is decoded once its record has ended; its faults have no
    // place of their own and take the one of whoever reads around it.
    FonteValor fv(&buffer, true);
    // Both handlers fail unless a tag was found, so `tag` is below N here and exactly one
    // alternative is decoded. `buffer` has to stay alive until this returns, since `fv` points at
    // it.
    return decodificar_variante(fv, tag, saida, std::make_index_sequence<N>{});
  }

  static void escrever(Escritor& e, const T& v) {
    // The tag and the variant's fields share one flat object, which is why escrever_campos is
    // called instead of escrever. std::visit throws if the variant is valueless.
    std::visit(
        [&](const auto& x) {
          e.abrir_objeto();
          e.chave("tipo");
          e.texto(D::variantes[v.index()]);
          Json<std::remove_cvref_t<decltype(x)>>::escrever_campos(e, x);
          e.fechar_objeto();
        },
        v);
  }

private:
  template <class F>
  static ResJson<std::size_t> ler_tag(F& f) {
    std::string nome;
    if (auto r = f.texto(nome, "variant identifier"); !r) return std::unexpected(r.error());
    // Exact, case-sensitive comparison; the position found becomes the tag index.
    for (std::size_t i = 0; i < N; ++i)
      if (D::variantes[i] == nome) return i;
    std::string lista;
    // Two variants read "`gradiente` or `cor`"; for other counts the message lists them after "one
    // of", separated by commas.
    if (N == 2) {
      lista = fmt::format("`{}` or `{}`", D::variantes[0], D::variantes[1]);
    } else {
      lista = "one of ";
      for (std::size_t i = 0; i < N; ++i) lista += fmt::format("{}`{}`", i ? ", " : "", D::variantes[i]);
    }
    ErroJson e{fmt::format("unknown variant `{}`, expected {}", nome, lista)};
    // Placed here, while the source is still at the tag, and not at the end of the record.
    f.posicionar(e);
    return std::unexpected(std::move(e));
  }

  // Turns the run-time tag into a compile-time type: the fold tries every index and only the
  // matching one does work. The output changes only if that variant decodes without fault.
  template <std::size_t... I>
  static ResJson<> decodificar_variante(FonteValor& fv, std::size_t tag, T& saida, std::index_sequence<I...>) {
    ResJson<> res;
    (
        [&] {
          if (tag != I) return;
          std::variant_alternative_t<I, T> x{};
          res = Json<std::variant_alternative_t<I, T>>::decodificar(fv, x);
          if (res) saida = std::move(x);
        }(),
        ...);
    return res;
  }
};

// --- entry points ----------------------------------------------------------

// Decodes a whole JSON text as a T; nothing but whitespace may follow.
template <class T>
ResJson<T> de_texto(std::string_view texto) {
  Leitor l(texto);
  FonteTexto f(l);
  T v{};
  // Faults raised without a place, such as a missing field, get the point where the reader
  // stopped.
  if (auto r = Json<T>::decodificar(f, v); !r) {
    ErroJson e = std::move(r.error());
    l.posicionar(e);
    return std::unexpected(std::move(e));
  }
  // Checked only after a successful decode, so a fault inside the value is reported ahead of
  // trailing text. For an integer T, "1 2" decodes the 1 and then fails here.
  if (auto r = l.fim(); !r) return std::unexpected(r.error());
  return v;
}

// Decodes a parsed value as a T.
template <class T>
ResJson<T> de_valor(const Valor& valor) {
  // There is no text to point into, so a fault is returned just as the decoder left it. `valor` is
  // read through a pointer and must outlive the call.
  FonteValor f(&valor);
  T v{};
  if (auto r = Json<T>::decodificar(f, v); !r) return std::unexpected(r.error());
  return v;
}

namespace detalhe {
// Each thread remembers the largest text it wrote, so a large record is
// written into one allocation instead of a chain of growing ones.
template <class T>
std::string escrever_com_dica(const T& v, bool bonito) {
  // Being a static in a template, there is one per type as well as per thread. The compact and
  // pretty forms share it, so after a pretty text of 900 bytes the next compact one also reserves
  // 900. It never shrinks.
  static thread_local std::size_t dica = 0;
  Escritor e(bonito);
  e.reservar(dica);
  Json<T>::escrever(e, v);
  // Takes the text out of the writer, which must not be used afterwards.
  std::string s = std::move(e).saida();
  if (s.size() > dica) dica = s.size();
  return s;
}
}  // namespace detalhe

template <class T>
std::string compacto(const T& v) {
  return detalhe::escrever_com_dica(v, false);
}

template <class T>
std::string bonito(const T& v) {
  return detalhe::escrever_com_dica(v, true);
}

}  // namespace nodi::json
