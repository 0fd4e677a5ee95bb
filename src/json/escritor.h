#pragma once
// The JSON writers: pretty (two-space indent, line feeds, nothing after the
// last brace) for files, compact for answers. Both emit the same tokens.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nodi::json {

// Shortest decimal that reads back to the same value of that width: plain
// form for decimal exponents -5..15 (f64) or -6..12 (f32), else scientific
// ("1e+16", "1.5e-7"); "0.0", "-0.0"; not finite → "null".
std::string formatar_f64(double v);
std::string formatar_f32(float v);

class Escritor {
public:
  explicit Escritor(bool bonito = false) : bonito_(bonito) {}
  void reservar(std::size_t bytes) { s_.reserve(bytes); }

  void abrir_objeto();
  void chave(std::string_view k);
  void fechar_objeto();
  void abrir_lista();
  void fechar_lista();

  void nulo();
  void booleano(bool b);
  void inteiro(std::int64_t v);
  void natural(std::uint64_t v);
  void real64(double v);
  void real32(float v);
  void texto(std::string_view s);
  // An already written JSON text, placed as one value.
  void bruto(std::string_view json);

  const std::string& saida() const& { return s_; }
  std::string saida() && { return std::move(s_); }

private:
  struct Nivel {
    bool lista;
    bool vazio;
  };
  void antes_do_valor();
  void quebra(std::size_t nivel);

  bool bonito_;
  bool apos_chave_ = false;
  std::vector<Nivel> niveis_;
  std::string s_;
};

// A JSON string literal, escaped as the writers escape it.
void anexar_texto_json(std::string& s, std::string_view texto);

}  // namespace nodi::json
