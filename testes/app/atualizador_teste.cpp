// The updater's own logic: the endpoint, version order, the service's answer.
#include <gtest/gtest.h>

#include "app/atualizador.h"
#include "base/idioma.h"

namespace {

using nodi::comparar_versoes;

// The arguments follow the template: target, architecture, then running version. No double braces
// may remain in the result.
TEST(Atualizador, PreencheOEndpoint) {
  EXPECT_EQ(nodi::preencher_endpoint("https://a.example/v1/update/{{target}}/{{arch}}/{{current_version}}",
                                     "linux", "x86_64", "1.0.1"),
            "https://a.example/v1/update/linux/x86_64/1.0.1");
}

// The expected order is 1 when the first version is newer, 0 when equal, -1 when older, and
// nullopt when either cannot be read. Comparing as text would put 1.10.0 below 1.9.9, so the parts
// must compare as numbers. A suffix after a hyphen ranks below the plain version but above the
// previous one, a suffix after a plus is ignored, and two or four parts are refused.
TEST(Atualizador, OrdemDasVersoes) {
  struct {
    const char *a, *b;
    std::optional<int> ordem;
  } casos[] = {
      {"1.0.2", "1.0.1", 1},          {"1.0.1", "1.0.1", 0},
      {"1.0.0", "1.0.1", -1},         {"1.10.0", "1.9.9", 1},
      {"v2.0.0", "1.0.1", 1},         {"1.0.2-beta", "1.0.2", -1},
      {"1.0.2-beta", "1.0.1", 1},     {"1.0.2+abc", "1.0.2", 0},
      {"1.0", "1.0.1", std::nullopt}, {"1.0.1.5", "1.0.1", std::nullopt},
      {"", "1.0.1", std::nullopt},    {"1.x.0", "1.0.1", std::nullopt},
  };
  for (auto& c : casos) EXPECT_EQ(comparar_versoes(c.a, c.b), c.ordem) << c.a << " vs " << c.b;
}

// The answer has three outcomes, and callers must tell them apart: an error, a success holding an
// offer, and a success holding nothing.
TEST(Atualizador, RespostaDoServico) {
  // "untrusted comment: x\n" in Base64: only its being Base64 matters here.
  const std::string sig = "dW50cnVzdGVkIGNvbW1lbnQ6IHgK";
  auto r = nodi::ler_resposta_servico(
      200,
      R"({"version":"1.0.2","notes":"A\n\n  B  ","url":"https://a.example/nodi","signature":")" + sig + "\"}",
      "1.0.1");
  ASSERT_TRUE(r) << r.error().texto();
  // The first check covers the result and this one the optional inside it; both must hold before
  // the fields are read.
  ASSERT_TRUE(*r);
  EXPECT_EQ((*r)->versao, "1.0.2");
  EXPECT_EQ((*r)->body, "A\n\n  B  ");
  EXPECT_EQ((*r)->url, "https://a.example/nodi");
  // The signature comes back already decoded from Base64, not as it was sent.
  EXPECT_EQ((*r)->assinatura, "untrusted comment: x\n");

  // Nothing newer.
  for (auto [status, corpo] : std::initializer_list<std::pair<long, std::string>>{
           {204, ""},
           {200, R"({"version":"1.0.1","url":"u","signature":")" + sig + "\"}"},
           {200, R"({"version":"0.9.0","url":"u","signature":")" + sig + "\"}"},
       }) {
    // A 204 has an empty body, so it must succeed without being parsed as JSON. The same version
    // and an older one succeed with no offer too.
    auto n = nodi::ler_resposta_servico(status, corpo, "1.0.1");
    ASSERT_TRUE(n) << corpo;
    EXPECT_FALSE(*n) << corpo;
  }

  // Faults of the service are errors, not "no update".
  for (auto [status, corpo] : std::initializer_list<std::pair<long, std::string>>{
           {500, ""},
           {404, ""},
           {200, "not json"},
           {200, R"({"url":"u","signature":"x"})"},
           {200, R"({"version":"soon","url":"u","signature":")" + sig + "\"}"},
           {200, R"({"version":"1.0.2","signature":")" + sig + "\"}"},
           {200, R"({"version":"1.0.2","url":"u"})"},
           {200, R"({"version":"1.0.2","url":"u","signature":"*"})"},
       }) {
    // The last three bodies offer 1.0.2, newer than 1.0.1, so their refusal comes from the missing
    // url, the missing signature or the bad Base64, not from the version.
    EXPECT_FALSE(nodi::ler_resposta_servico(status, corpo, "1.0.1")) << status << " " << corpo;
  }
}

// What is installed is what was signed: the trusted comment's file names
// the offered version, for this target, newer than the running one.
TEST(Atualizador, ComentarioAssinadoAmarraAVersao) {
  struct {
    const char* comentario;
    const char* oferta;
    bool aceito;
  } casos[] = {
      {"timestamp:1765843200\tfile:nodi-1.0.2", "1.0.2", true},
      {"timestamp:1765843200\tfile:nodi-1.0.2-linux-x86_64", "1.0.2", true},
      {"file:nodi-v1.0.2", "v1.0.2", true},
      {"timestamp:1765843200\tfile:nodi-0.0.1", "9.9.9", false},   // an older build
      {"timestamp:1765843200\tfile:nodi-1.0.1", "1.0.1", false},   // the same version
      {"timestamp:1765843200\tfile:nodi-0.0.1", "0.0.1", false},   // older, offered as such
      {"timestamp:1765843200\tfile:nodi-1.0.2", "1.0.3", false},   // another version than offered
      {"timestamp:1765843200\tfile:nodi-1.0.2-windows-x86_64", "1.0.2", false},  // another target
      {"timestamp:1765843200\tfile:nodi-1.0.2-linux-aarch64", "1.0.2", false},
      {"timestamp:1765843200\tfile:nodi", "1.0.2", false},          // no version
      {"timestamp:1765843200", "1.0.2", false},
      {"", "1.0.2", false},
      {"file:outro-1.0.2", "1.0.2", false},
  };
  // The message is compared in English below, and the language is a global shared with other
  // tests, so it is set back to 0 after the loop.
  nodi::IDIOMA_UI = 1;
  for (const auto& c : casos) {
    // The running version stays 1.0.1 in each case. A comment naming 0.0.1 offered as 9.9.9 fails
    // on the mismatch, while 0.0.1 offered as 0.0.1 matches but is older than 1.0.1.
    auto r = nodi::conferir_comentario_assinado(c.comentario, c.oferta, "1.0.1", "x86_64");
    EXPECT_EQ(bool(r), c.aceito) << c.comentario << " / " << c.oferta;
    if (!r) {
      EXPECT_NE(r.error().texto().find("the signature is for another file"), std::string::npos);
    }
  }
  nodi::IDIOMA_UI = 0;
}

}  // namespace
