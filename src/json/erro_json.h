#pragma once
// A fault of the JSON reader or of a record decoder: one message, and for
// faults found in text the line and column where the reader stopped.
#include <cstddef>
#include <expected>
#include <string>

namespace nodi::json {

struct ErroJson {
  std::string mensagem;
  // Line 0 means no position (faults of parsed values, or not yet placed).
  std::size_t linha = 0;
  std::size_t coluna = 0;

  bool posicionado() const { return linha != 0; }
  // "message at line L column C", or the message alone when unplaced.
  std::string texto() const;
};

template <class T = void>
using ResJson = std::expected<T, ErroJson>;

inline std::unexpected<ErroJson> falha_json(std::string mensagem) {
  return std::unexpected(ErroJson{std::move(mensagem)});
}

}  // namespace nodi::json
