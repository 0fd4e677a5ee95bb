// The writers: float forms per width, string escapes, pretty layout, and
// that whatever is written reads back the same.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <random>

#include "json/json.h"
#include "app/estado_janela.h"
#include "registros_teste.h"

namespace {

using namespace nodi::json;

// The tables pin where the exponent form starts. For f64, 1e15 is still written out and 1e16 is
// not, and 0.00001 is while 1e-6 is not. For f32 the upper change comes by 1e13 and the lower one
// between 0.000001 and 1e-7. Whole numbers keep ".0" and negative zero keeps its sign.
TEST(Escrita, RealPorLargura) {
  struct {
    double v;
    const char* f64;
  } casos64[] = {{1e16, "1e+16"},     {0.00001, "0.00001"}, {1.5e-7, "1.5e-7"}, {-0.0, "-0.0"},
                 {5, "5.0"},          {0.0, "0.0"},         {1000000.0, "1000000.0"}, {0.5, "0.5"},
                 {1e15, "1000000000000000.0"}, {123.456, "123.456"}, {1e-6, "1e-6"}, {-2.5e300, "-2.5e+300"},
                 {0.1, "0.1"},        {1.8446744073709552e19, "1.8446744073709552e+19"}};
  for (const auto& c : casos64) EXPECT_EQ(formatar_f64(c.v), c.f64) << c.v;
  // Floats need their own writer: widened to double, 0.65f would print as 0.6499999761581421
  // instead of the shortest digits that identify the float.
  struct {
    float v;
    const char* f32;
  } casos32[] = {{0.65f, "0.65"},   {0.7f, "0.7"},     {1e13f, "1e+13"},         {0.000001f, "0.000001"},
                 {0.1f, "0.1"},     {16777216.f, "16777216.0"}, {1234567890123.f, "1234568000000.0"},
                 {1e-7f, "1e-7"},   {135.0f, "135.0"}, {-0.0f, "-0.0"}};
  for (const auto& c : casos32) EXPECT_EQ(formatar_f32(c.v), c.f32) << c.v;
  // JSON has no infinity or NaN, so both widths write null for them.
  EXPECT_EQ(formatar_f64(std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(formatar_f32(std::nanf("")), "null");
}

TEST(Escrita, EscapesDeTexto) {
  EXPECT_EQ(compacto(std::string("a\tb\"c\\d\x01/\x7f\xc3\xa9\n\r\b\f")),
            "\"a\\tb\\\"c\\\\d\\u0001/\x7f\xc3\xa9\\n\\r\\b\\f\"");
}

// Pins that empty lists stay on one line, the tag comes before the variant's own fields, and pairs
// and fixed arrays take one element per line.
TEST(Escrita, FormaBonita) {
  teste::Edicao e;
  e.cortes = {{1, 2.5}};
  e.visual.fundo = teste::FundoCor{"#000000"};
  e.anotacoes.push_back({});
  const std::string esperado = R"({
  "cortes": [
    [
      1.0,
      2.5
    ]
  ],
  "visual": {
    "fundo": {
      "tipo": "cor",
      "cor": "#000000"
    },
    "padding": 0.1,
    "borda": false
  },
  "fade_entrada": 0.0,
  "anotacoes": [
    {
      "peso": 600,
      "caixa": [
        0.0,
        0.0,
        1.0,
        1.0
      ],
      "texto": ""
    }
  ],
  "velocidades": [],
  "zooms": [],
  "musica": null
})";
  EXPECT_EQ(bonito(e), esperado);
  EXPECT_EQ(compacto(e),
            R"({"cortes":[[1.0,2.5]],"visual":{"fundo":{"tipo":"cor","cor":"#000000"},"padding":0.1,"borda":false},)"
            R"("fade_entrada":0.0,"anotacoes":[{"peso":600,"caixa":[0.0,0.0,1.0,1.0],"texto":""}],"velocidades":[],)"
            R"("zooms":[],"musica":null})");
  EXPECT_EQ(*de_texto<teste::Edicao>(esperado), e);
}

TEST(Escrita, JanelaBonitaSeteLinhas) {
  EXPECT_EQ(bonito(nodi::EstadoJanela{10, -20, 1300, 900, true}),
            "{\n  \"x\": 10,\n  \"y\": -20,\n  \"largura\": 1300,\n  \"altura\": 900,\n  \"maximizada\": true\n}");
}

// Random records written and read back give the same record and the same
// text; an independent parser agrees that the text is valid JSON.
TEST(Escrita, IdaEVolta) {
  // The fixed seed makes a failure repeatable with the same standard library; the distributions
  // may give other numbers with another one.
  std::mt19937_64 g(42);
  std::uniform_real_distribution<double> d(-1e6, 1e6);
  std::uniform_int_distribution<int> n(0, 5);
  for (int k = 0; k < 300; ++k) {
    teste::Edicao e;
    // The second number is scaled down by 0 to 50 powers of two, which brings small magnitudes and
    // long fractions into the test.
    for (int i = n(g); i > 0; --i) e.cortes.emplace_back(d(g), std::ldexp(d(g), -n(g) * 10));
    e.fade_entrada = static_cast<float>(d(g) / 1e3);
    for (int i = n(g); i > 0; --i)
      e.zooms.push_back({d(g), d(g), static_cast<float>(d(g)), std::string(static_cast<std::size_t>(n(g)), '\x01')});
    // n(g) is above 2 for half of its six outcomes, so present and absent values are both
    // exercised.
    if (n(g) > 2) e.musica = "m\xc3\xa9sica \"x\"";
    if (n(g) > 2) e.visual.fundo = teste::FundoCor{"#ffffff"};
    for (bool b : {false, true}) {
      const std::string s = b ? bonito(e) : compacto(e);
      auto t = de_texto<teste::Edicao>(s);
      ASSERT_TRUE(t) << t.error().texto() << "\n" << s;
      EXPECT_EQ(*t, e);
      // Comparing the text as well catches what operator== lets through, such as -0.0 coming back
      // as 0.0.
      EXPECT_EQ(b ? bonito(*t) : compacto(*t), s);
      auto v = de_valor<teste::Edicao>(*analisar_valor(s));
      ASSERT_TRUE(v);
      EXPECT_EQ(*v, e);
      EXPECT_NO_THROW((void)nlohmann::json::parse(s));
    }
  }
}

TEST(Escrita, ListaVaziaNasDuasFormas) {
  std::vector<std::uint32_t> v;
  EXPECT_EQ(compacto(v), "[]");
  EXPECT_EQ(bonito(v), "[]");
}

}  // namespace
