#pragma once
// The strict JSON text reader. It reads one token at a time so that record
// decoders see faults in reading order, and places every fault at the byte
// where it stopped: line from 1, column = bytes of that line consumed so far.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/erro_json.h"
#include "json/valor.h"

namespace nodi::json {

class Leitor {
public:
  // Arrays and objects at this level of nesting are refused; skipped values
  // are not limited.
  static constexpr int PROFUNDIDADE_MAXIMA = 128;
  static constexpr int FIM = -1;

  explicit Leitor(std::string_view texto) : t_(texto) {}

  // Skips whitespace and looks at the next byte without taking it.
  int espiar_apos_espaco() {
    while (i_ < t_.size()) {
      const char c = t_[i_];
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
      ++i_;
    }
    return FIM;
  }
  int espiar() const { return i_ < t_.size() ? static_cast<unsigned char>(t_[i_]) : FIM; }
  void comer() { ++i_; }
  int proximo() { return i_ < t_.size() ? static_cast<unsigned char>(t_[i_++]) : FIM; }
  std::size_t indice() const { return i_; }

  // A fault placed after the bytes consumed so far.
  ErroJson erro(std::string mensagem) const;
  // A fault placed on the byte looked at (one past the consumed ones).
  ErroJson erro_espiado(std::string mensagem) const;
  // Places a fault that has no place yet at the current position.
  void posicionar(ErroJson& e) const;

  // The rest of a literal after its first byte ("rue" after 't').
  ResJson<> ident(std::string_view resto);
  // A number; the caller has taken the '-' of a negative one.
  ResJson<Numero> numero(bool positivo);
  // A string's content after its opening quote, unescaped and checked as UTF-8.
  ResJson<> texto(std::string& saida);
  // Any value, skipped without building it and without a depth limit.
  ResJson<> pular_valor();
  // Any value, built (depth limited). `unicos`: keep each key's last
  // occurrence, sorted by bytes; otherwise keep every member in order.
  ResJson<Valor> valor(bool unicos);

  // Inside an array: true when an element follows (the reader is then at
  // it), false at the closing bracket, which is left for fim_lista.
  ResJson<bool> proximo_elemento(bool& primeiro);
  // Inside an object: reads the next key into `chave`; false at the closing
  // brace, which is left for fim_objeto.
  ResJson<bool> proxima_chave(bool& primeiro, std::string& chave);
  // The colon between a key and its value.
  ResJson<> dois_pontos();

  // The endings of an array, an object and the whole text.
  ResJson<> fim_lista();
  ResJson<> fim_objeto();
  ResJson<> fim();

  // Depth bookkeeping for the containers of typed decoders.
  ResJson<> entrar();
  void sair() { ++profundidade_restante_; }

  // For a value that is not what the decoder expects: takes a scalar so the
  // message can quote it and places the fault after it; containers are only
  // looked at. `esperado` is the expected side of the message.
  ErroJson tipo_invalido(std::string_view esperado);

private:
  void posicao(std::size_t indice, std::size_t& linha, std::size_t& coluna) const;
  ResJson<> escape(std::string& saida);
  ResJson<std::uint16_t> hex4();
  ResJson<> pular_texto();
  ResJson<> pular_numero();

  std::string_view t_;
  std::size_t i_ = 0;
  int profundidade_restante_ = PROFUNDIDADE_MAXIMA;
};

}  // namespace nodi::json
