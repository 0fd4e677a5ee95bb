// The developer tool's estimate on a fixture project whose `duracao` says a
// day over a 2 s video: figures past the encoders are refused with their
// message, numbers wider than 32 bits are a usage error, and the estimate
// is the video's length.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "../editor/pasta_temporaria.h"
#include "fixture_projeto.h"

namespace nodi {
namespace {

struct Saida {
  int codigo = -1;
  std::string texto;  // stdout and stderr
};

Saida rodar(const std::string& cmd) {
  Saida s;
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return s;
  char b[4096];
  while (std::size_t n = std::fread(b, 1, sizeof b, p)) s.texto.append(b, n);
  const int st = ::pclose(p);
  s.codigo = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return s;
}

TEST(FerramentaExportar, EstimativaComFigurasHostis) {
  PastaTemporaria t;
  teste::Fixture f;
  f.segundos = 2;
  f.audio = false;
  ASSERT_TRUE(teste::criar_projeto(t.caminho, f));
  auto p = ler_projeto(t.caminho.string());
  ASSERT_TRUE(p);
  p->gravacoes[0].duracao = 86400;
  ASSERT_TRUE(salvar_projeto(*p, t.caminho.string()));
  const struct {
    const char* args;
    int codigo;
    const char* trecho;
  } casos[] = {
      {"--fps 30", 0, R"("duracao":2.0,)"},
      {"--fps 240", 0, R"("fps":240,)"},
      {"--fps 241", 1, "frame rate out of range: 241 (at most 240)"},
      {"--fps 4294967295", 1, "frame rate out of range: 4294967295 (at most 240)"},
      {"--altura 4294967295", 1, "output size out of range: "},
      {"--fps 4294967296", 64, "uso: nodi-exportar"},
      {"--altura -1", 64, "uso: nodi-exportar"},
      {"--fps 30x", 64, "uso: nodi-exportar"},
  };
  for (const auto& c : casos) {
    const auto s = rodar(fmt::format("'{}/ferramentas/nodi-exportar/nodi-exportar' '{}' --estimar --idioma en {}",
                                     NODI_BIN, t.caminho.string(), c.args));
    EXPECT_EQ(s.codigo, c.codigo) << c.args << ": " << s.texto;
    EXPECT_NE(s.texto.find(c.trecho), std::string::npos) << c.args << ": " << s.texto;
  }
}

}  // namespace
}  // namespace nodi
