/*
 * Gives record decoders one set of calls over two inputs. The text source forwards to the reader,
 * so its calls consume input and have to follow the order of the text; the value source walks a
 * tree by pointer and leaves it unchanged. In both, composto picks the list or object visitor and
 * hands it an accessor, which the visitor asks for the next item and then for the source to decode
 * it from.
 */
#pragma once
// The two sources a record decoder reads from: JSON text (streaming, faults
// placed) and a parsed value (faults unplaced). Both offer the same calls, so
// every record is described once and decoded the same way from either.
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "json/leitor.h"
#include "json/valor.h"

namespace nodi::json {

class FonteTexto {
public:
  explicit FonteTexto(Leitor& l) : l_(l) {}

  // Holds no element of its own: elemento returns the same source, now standing at the element.
  // The visitor must consume each one before it asks for the next.
  class AcessoLista {
  public:
    explicit AcessoLista(FonteTexto& f) : f_(f) {}
    ResJson<bool> proximo() { return f_.l_.proximo_elemento(primeiro_); }
    FonteTexto& elemento() { return f_; }

  private:
    FonteTexto& f_;
    bool primeiro_ = true;
  };

  class AcessoObjeto {
  public:
    explicit AcessoObjeto(FonteTexto& f) : f_(f) {}
    ResJson<bool> proxima_chave(std::string_view& chave) {
      auto r = f_.l_.proxima_chave(primeiro_, chave_);
      // The view points into chave_, which the next key overwrites, so it is good only until the
      // next call.
      chave = chave_;
      return r;
    }
    // Consumes the colon, so it has to come between the key and the read of its value. For an
    // unwanted key, pular does both steps and replaces this call.
    ResJson<> valor() { return f_.l_.dois_pontos(); }
    FonteTexto& elemento() { return f_; }
    ResJson<> pular() {
      if (auto r = f_.l_.dois_pontos(); !r) return r;
      return f_.l_.pular_valor();
    }

  private:
    FonteTexto& f_;
    bool primeiro_ = true;
    std::string chave_;
  };

  // False leaves the value unread, so the caller can go on to decode it as something else.
  ResJson<bool> nulo() {
    if (l_.espiar_apos_espaco() != 'n') return false;
    l_.comer();
    if (auto r = l_.ident("ull"); !r) return std::unexpected(r.error());
    return true;
  }

  ResJson<bool> booleano() {
    const int c = l_.espiar_apos_espaco();
    if (c == Leitor::FIM) return std::unexpected(l_.erro_espiado("EOF while parsing a value"));
    if (c == 't' || c == 'f') {
      l_.comer();
      if (auto r = l_.ident(c == 't' ? "rue" : "alse"); !r) return std::unexpected(r.error());
      return c == 't';
    }
    return std::unexpected(l_.tipo_invalido("a boolean"));
  }

  ResJson<Numero> numero(std::string_view esperado) {
    const int c = l_.espiar_apos_espaco();
    if (c == Leitor::FIM) return std::unexpected(l_.erro_espiado("EOF while parsing a value"));
    if (c == '-') {
      // The reader expects the sign to be consumed already and steps back one byte to include it
      // in the number's text.
      l_.comer();
      return l_.numero(false);
    }
    if (c >= '0' && c <= '9') return l_.numero(true);
    return std::unexpected(l_.tipo_invalido(esperado));
  }

  ResJson<> texto(std::string& s, std::string_view esperado) {
    const int c = l_.espiar_apos_espaco();
    if (c == Leitor::FIM) return std::unexpected(l_.erro_espiado("EOF while parsing a value"));
    if (c == '"') {
      l_.comer();
      return l_.texto(s);
    }
    return std::unexpected(l_.tipo_invalido(esperado));
  }

  // An array (or, when `aceita_objeto`, an object) read through the given
  // visitors; any other value fails as "invalid type" against `esperado`.
  template <class FL, class FO>
  ResJson<> composto(std::string_view esperado, bool aceita_objeto, FL&& em_lista, FO&& em_objeto) {
    const int c = l_.espiar_apos_espaco();
    ResJson<> r;
    if (c == Leitor::FIM) return std::unexpected(l_.erro_espiado("EOF while parsing a value"));
    if (c == '[') {
      // Entered before the bracket is consumed, so a depth fault points at the bracket. On failure
      // the depth is already restored and sair must not run.
      if (auto e = l_.entrar(); !e) return e;
      l_.comer();
      AcessoLista ac(*this);
      r = em_lista(ac);
      l_.sair();
      // Runs even when the visitor failed, but the visitor's fault wins. After a success it also
      // catches elements left unread.
      auto f = l_.fim_lista();
      if (r && !f) r = f;
    } else if (c == '{' && aceita_objeto) {
      if (auto e = l_.entrar(); !e) return e;
      l_.comer();
      AcessoObjeto ac(*this);
      r = em_objeto(ac);
      l_.sair();
      auto f = l_.fim_objeto();
      if (r && !f) r = f;
    } else {
      return std::unexpected(l_.tipo_invalido(esperado));
    }
    // Gives a position to faults the visitor raised without one; placed faults keep theirs.
    if (!r) l_.posicionar(r.error());
    return r;
  }

  // Any value, buffered. `unicos` as in Leitor::valor.
  ResJson<Valor> conteudo(bool unicos) { return l_.valor(unicos); }

  void posicionar(ErroJson& e) const { l_.posicionar(e); }
  // Buffered content only exists for parsed values.
  bool bufferizado() const { return false; }

private:
  Leitor& l_;
};

// Borrows the value, which must outlive this source and its accessors.
class FonteValor {
public:
  // `bufferizado`: the members of a tagged record, whose over-long arrays
  // are reported by the count the variant expects.
  explicit FonteValor(const Valor* v, bool bufferizado = false) : v_(v), bufferizado_(bufferizado) {}

  class AcessoLista;
  class AcessoObjeto;

  ResJson<bool> nulo() { return v_->nulo(); }

  ResJson<bool> booleano() {
    if (const bool* b = v_->booleano()) return *b;
    return std::unexpected(tipo_invalido("a boolean"));
  }

  ResJson<Numero> numero(std::string_view esperado) {
    if (const Numero* n = v_->numero()) return *n;
    return std::unexpected(tipo_invalido(esperado));
  }

  ResJson<> texto(std::string& s, std::string_view esperado) {
    if (const std::string* t = v_->texto()) {
      s = *t;
      return {};
    }
    return std::unexpected(tipo_invalido(esperado));
  }

  template <class FL, class FO>
  ResJson<> composto(std::string_view esperado, bool aceita_objeto, FL&& em_lista, FO&& em_objeto);

  // A full copy of the subtree. The flag has no effect here: duplicate keys stay as the tree holds
  // them.
  ResJson<Valor> conteudo(bool) { return *v_; }
  void posicionar(ErroJson&) const {}
  bool bufferizado() const { return bufferizado_; }

private:
  ErroJson tipo_invalido(std::string_view esperado) const {
    return ErroJson{fmt::format("invalid type: {}, expected {}", descrever(*v_), esperado)};
  }

  const Valor* v_;
  bool bufferizado_;
};

class FonteValor::AcessoLista {
public:
  // The sub-source starts with a null pointer, so elemento is usable only after proximo has
  // returned true.
  AcessoLista(const Lista& l, bool b) : l_(l), sub_(nullptr, b) {}
  ResJson<bool> proximo() {
    if (i_ >= l_.size()) return false;
    // The flag is handed down, so nested arrays report their length in the same way. The index
    // counts elements handed out, whether or not they were decoded.
    sub_ = FonteValor(&l_[i_++], sub_.bufferizado_);
    return true;
  }
  FonteValor& elemento() { return sub_; }
  std::size_t consumidos() const { return i_; }

private:
  const Lista& l_;
  std::size_t i_ = 0;
  FonteValor sub_;
};

class FonteValor::AcessoObjeto {
public:
  AcessoObjeto(const Objeto& o, bool b) : o_(o), sub_(nullptr, b) {}
  ResJson<bool> proxima_chave(std::string_view& chave) {
    if (i_ >= o_.size()) return false;
    // Points into the object's own key, so it stays good while the object is unchanged. Key and
    // value are bound in one step, which leaves valor and pular nothing to do.
    chave = o_[i_].first;
    sub_ = FonteValor(&o_[i_].second, sub_.bufferizado_);
    ++i_;
    return true;
  }
  ResJson<> valor() { return {}; }
  FonteValor& elemento() { return sub_; }
  ResJson<> pular() { return {}; }

private:
  const Objeto& o_;
  std::size_t i_ = 0;
  FonteValor sub_;
};


// Defined down here because it creates both accessors, which must be complete types by then.
template <class FL, class FO>
ResJson<> FonteValor::composto(std::string_view esperado, bool aceita_objeto, FL&& em_lista, FO&& em_objeto) {
  if (const Lista* l = v_->lista()) {
    AcessoLista ac(*l, bufferizado_);
    if (auto r = em_lista(ac); !r) return r;
    // With 5 elements and a visitor that took 4, the buffered form says "invalid length 5,
    // expected 4 elements in sequence", the other "expected fewer elements in array".
    if (ac.consumidos() < l->size()) {
      if (bufferizado_) {
        const std::size_t n = ac.consumidos();
        return falha_json(fmt::format("invalid length {}, expected {}", l->size(),
                                      n == 1 ? std::string("1 element in sequence")
                                             : fmt::format("{} elements in sequence", n)));
      }
      return falha_json(fmt::format("invalid length {}, expected fewer elements in array", l->size()));
    }
    return {};
  }
  if (const Objeto* o = v_->objeto(); o && aceita_objeto) {
    // Unlike a list, an object is not checked for members the visitor left unread.
    AcessoObjeto ac(*o, bufferizado_);
    return em_objeto(ac);
  }
  return std::unexpected(tipo_invalido(esperado));
}


}  // namespace nodi::json
