#pragma once
// Errors are values: a message with a chain of context added on the way out.
// At the command boundary the chain becomes one text, outermost first,
// joined by ": " ("ler projeto.json: No such file or directory (os error 2)").
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nodi {

class Erro {
public:
  Erro() = default;
  explicit Erro(std::string mensagem) { cadeia_.push_back(std::move(mensagem)); }

  // Adds an outer context message ("ler projeto.json").
  Erro& contexto(std::string mensagem) & {
    cadeia_.insert(cadeia_.begin(), std::move(mensagem));
    return *this;
  }
  Erro&& contexto(std::string mensagem) && { return std::move(contexto(std::move(mensagem))); }

  // The whole chain, outermost first, joined by ": ".
  std::string texto() const {
    std::string t;
    for (std::size_t i = 0; i < cadeia_.size(); ++i) {
      if (i) t += ": ";
      t += cadeia_[i];
    }
    return t;
  }
  // The innermost message: what went wrong, without the context.
  const std::string& causa() const {
    static const std::string vazio;
    return cadeia_.empty() ? vazio : cadeia_.back();
  }
  const std::vector<std::string>& cadeia() const { return cadeia_; }

private:
  std::vector<std::string> cadeia_;
};

template <class T = void>
using Resultado = std::expected<T, Erro>;

inline std::unexpected<Erro> falha(std::string mensagem) {
  return std::unexpected(Erro(std::move(mensagem)));
}
inline std::unexpected<Erro> falha(Erro erro) {
  return std::unexpected(std::move(erro));
}

// Adds context to the error of a result, leaving a success unchanged.
template <class T>
Resultado<T> com_contexto(Resultado<T> r, std::string mensagem) {
  if (!r) r.error().contexto(std::move(mensagem));
  return r;
}

// A failed file operation as the system words it: "<strerror> (os error N)".
std::string erro_os(int numero);
// The N of the last "(os error N)" in a text made by erro_os; nothing without one.
std::optional<int> numero_erro_os(std::string_view texto);

}  // namespace nodi
