// info_sistema on this machine, inside the test desktop: its X screen, its
// sound server with the null devices, no camera, no hardware encoder.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "json/json.h"
#include "base/aplicacao.h"
#include "app/despachante.h"
#include "base/idioma.h"
#include "plataforma/pool.h"
#include "sistema/info_sistema.h"

namespace {

using namespace nodi;

// Collects the system sections from the real machine, once directly and once through the
// info_sistema command, and compares them with what the test desktop is known to offer. valor
// looks up a row by its label and returns the first match, so with repeated labels the later rows
// are not seen. The language is a global read while the sections are built, so each test sets it
// before collecting and puts it back to 0 at its end.
std::string valor(const SecaoSistema& s, std::string_view rotulo) {
  for (const auto& l : s.linhas)
    if (l[0] == rotulo) return l[1];
  // A marker instead of an empty text, so a missing row differs from a row with an empty value.
  return "(ausente)j";
}

TEST(InfoSistemaReal, SecoesComOsFatosDestaMaquina) {
  IDIOMA_UI = 1;
  const auto s = coletar_info_sistema(versao_aplicacao());
  std::vector<std::string> titulos;
  for (const auto& sec : s) titulos.push_back(sec.titulo);
  // The checks below pick sections by index, so a wrong list has to stop the test here.
  ASSERT_EQ(titulos, (std::vector<std::string>{"Nodi", "System", "Processor", "Memory", "Video", "Encoder",
                                               "Audio", "Camera"}));
  EXPECT_EQ(json::compacto(s[0]), R"j({"titulo":"Nodi","linhas":[["Version","1.0.1"]]})j");
  // "Linux" is the name used when the system's own could not be read.
  EXPECT_NE(valor(s[1], "System"), "Linux");  // os-release is there
  EXPECT_EQ(valor(s[1], "Architecture"), "64 bits");
  EXPECT_NE(valor(s[2], "Threads"), "(ausente)j");
  EXPECT_NE(valor(s[3], "Total"), "(ausente)j");
  // The test screen; llvmpipe is a software renderer and is not listed.
  EXPECT_EQ(valor(s[4], "Main monitor").rfind("1920×1080", 0), 0u) << json::compacto(s[4]);
  EXPECT_EQ(valor(s[4], "Graphics card"), "(ausente)j");
  EXPECT_EQ(json::compacto(s[5]), R"j({"titulo":"Encoder","linhas":[["H.264","Software (processor)"]]})j");
  EXPECT_EQ(valor(s[6], "Default output"), "Nodi_saida") << json::compacto(s[6]);
  EXPECT_EQ(valor(s[6], "Default input"), "Nodi_microfone") << json::compacto(s[6]);
  // No monitor of a sink is offered as an input.
  EXPECT_EQ(json::compacto(s[6]).find("Monitor of"), std::string::npos) << json::compacto(s[6]);
  EXPECT_EQ(json::compacto(s[7]), R"j({"titulo":"Camera","linhas":[["Webcam","none"]]})j");
  IDIOMA_UI = 0;
}

TEST(InfoSistemaReal, ComandoResponde) {
  plataforma::Pool pool;
  Aplicacao app;
  app.pool = &pool;
  IDIOMA_UI = 2;
  struct {
    std::mutex m;
    std::condition_variable cv;
    std::optional<std::string> e;
  } r;
  plataforma::Chamada c;
  c.comando = "info_sistema";
  c.carga = std::string("{}");
  // The answer may come from a pool thread, hence the lock. The function holds r by reference, so
  // r has to live until the answer is in.
  c.responder = plataforma::Respondedor::para("info_sistema", [&r](std::string e) {
    std::lock_guard l(r.m);
    r.e = std::move(e);
    r.cv.notify_all();
  });
  ASSERT_TRUE(despachar_comando(app, std::move(c)));
  std::unique_lock l(r.m);
  // The condition is tested before sleeping, so an answer that came before this wait is not lost.
  ASSERT_TRUE(r.cv.wait_for(l, std::chrono::seconds(20), [&] { return r.e.has_value(); }));
  // The leading J marks a JSON answer, as E marks an error; it is cut off before parsing.
  ASSERT_EQ(r.e->substr(0, 14), R"j(J[{"titulo":"N)j");
  auto v = json::de_texto<std::vector<SecaoSistema>>(r.e->substr(1));
  ASSERT_TRUE(v) << *r.e;
  ASSERT_GE(v->size(), 2u);
  EXPECT_EQ(v->front().linhas.at(0).at(0), "Versión");
  EXPECT_EQ(v->at(1).titulo, "Sistema");
  IDIOMA_UI = 0;
}

}  // namespace
