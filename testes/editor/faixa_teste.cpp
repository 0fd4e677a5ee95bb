// The byte range a media request asks for: a pure function over the header.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "plataforma/servidor_midia.h"

namespace nodi {
namespace {

// Feeds a table of Range header values to faixa_pedida, with a size of 1000 bytes, and compares
// the inclusive first and last byte and the partial flag. Rows with no range expect an empty
// result, and their flag is not compared.
TEST(FaixaPedida, Tabela) {
  using plataforma::faixa_pedida;
  struct Caso {
    // An absent header is not a bad one: nullopt yields 0 to 999 with parcial false, while a value
    // that cannot be used yields no range.
    std::optional<std::string_view> cabecalho;
    std::uint64_t tamanho;
    std::optional<std::array<std::uint64_t, 2>> faixa;  // none: 416
    bool parcial;
  } casos[] = {
      {std::nullopt, 1000, std::array<std::uint64_t, 2>{0, 999}, false},
      {"bytes=0-99", 1000, std::array<std::uint64_t, 2>{0, 99}, true},
      {"bytes=900-", 1000, std::array<std::uint64_t, 2>{900, 999}, true},
      {"bytes=900-5000", 1000, std::array<std::uint64_t, 2>{900, 999}, true},
      {"bytes=-100", 1000, std::array<std::uint64_t, 2>{900, 999}, true},
      {"bytes=-5000", 1000, std::array<std::uint64_t, 2>{0, 999}, true},
      {"bytes=1000-", 1000, std::nullopt, false},
      {"bytes=5-4", 1000, std::nullopt, false},
      {"bytes=0-1,5-6", 1000, std::nullopt, false},
      {"items=0-1", 1000, std::nullopt, false},
      {"bytes=x-", 1000, std::nullopt, false},
      {"bytes=-0", 1000, std::nullopt, false},
  };
  for (const auto& c : casos) {
    const auto f = faixa_pedida(c.cabecalho, c.tamanho);
    const std::string nome(c.cabecalho.value_or("(none)"));
    // Stops the test on a mismatch, because the lines below dereference both optionals.
    ASSERT_EQ(f.has_value(), c.faixa.has_value()) << nome;
    if (!f) continue;
    EXPECT_EQ(f->inicio, (*c.faixa)[0]) << nome;
    EXPECT_EQ(f->fim, (*c.faixa)[1]) << nome;
    EXPECT_EQ(f->parcial, c.parcial) << nome;
  }
}

}  // namespace
}  // namespace nodi
