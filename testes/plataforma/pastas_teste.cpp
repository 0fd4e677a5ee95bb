// The system's UI language as the environment tells it.
#include "plataforma/pastas.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace nodi::plataforma {
namespace {

// A null field means the variable is unset, which differs from an empty one. In esperado, 0 is
// Portuguese, 2 is Spanish and 1 is the answer for the rest.
struct CasoIdioma {
  const char* lc_all;
  const char* lc_messages;
  const char* lang;
  const char* language;
  std::uint8_t esperado;
};

// Null has to remove the variable, because setting it to "" would test another case.
void definir(const char* nome, const char* valor) {
  if (valor)
    setenv(nome, valor, 1);
  else
    unsetenv(nome);
}

// The first variable with a value decides, in the order LC_ALL, LC_MESSAGES, LANG, LANGUAGE: a
// German LANG gives 1 even when LANGUAGE says pt_BR.
TEST(IdiomaDoSistema, Tabela) {
  const CasoIdioma casos[] = {
      {nullptr, nullptr, "pt_BR.UTF-8", nullptr, 0},
      {nullptr, nullptr, "pt_PT.UTF-8", nullptr, 0},  // Portugal too
      {nullptr, nullptr, "es_AR.UTF-8", nullptr, 2},  // any Spanish
      {nullptr, nullptr, "es", nullptr, 2},
      {nullptr, nullptr, "de_DE.UTF-8", nullptr, 1},
      {nullptr, nullptr, "en_US.UTF-8", nullptr, 1},
      {nullptr, nullptr, "C", nullptr, 1},
      {nullptr, nullptr, "C.UTF-8", nullptr, 1},
      {nullptr, nullptr, "POSIX", nullptr, 1},
      {nullptr, nullptr, nullptr, nullptr, 1},              // nothing set
      {"es_ES.UTF-8", "pt_BR.UTF-8", "de_DE", nullptr, 2},  // LC_ALL first
      {"", "pt_BR.UTF-8", "es_ES", nullptr, 0},             // an empty one is skipped
      {nullptr, nullptr, "de_DE", "pt_BR", 1},              // LANG before LANGUAGE
      {nullptr, nullptr, nullptr, "es_MX", 2},
  };
  // Each row defines all four variables, so neither the previous row nor the caller's environment
  // reaches the result.
  for (const auto& c : casos) {
    definir("LC_ALL", c.lc_all);
    definir("LC_MESSAGES", c.lc_messages);
    definir("LANG", c.lang);
    definir("LANGUAGE", c.language);
    EXPECT_EQ(idioma_do_sistema(), c.esperado)
        << "LC_ALL=" << (c.lc_all ? c.lc_all : "-")
        << " LC_MESSAGES=" << (c.lc_messages ? c.lc_messages : "-") << " LANG=" << (c.lang ? c.lang : "-")
        << " LANGUAGE=" << (c.language ? c.language : "-");
  }
}

}  // namespace
}  // namespace nodi::plataforma
