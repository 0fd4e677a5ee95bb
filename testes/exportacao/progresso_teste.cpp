/*
 * Checks the progress messages of an export: their exact JSON text, and how often they are sent.
 * Time comes from a clock the test sets and messages go into a list, so the limit is tested
 * without waiting.
 */
#include "exportacao/progresso.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace nodi {
namespace {

using std::chrono::milliseconds;

TEST(Progresso, MessagesAreCompactJsonInTheirKeyOrder) {
  ProgressoExportacao p;
  p.fase = FaseExportacao::concluido;
  p.quadros = 3;
  p.total = 3;
  // JSON has no infinity, so it must come out as null.
  p.velocidade = std::numeric_limits<double>::infinity();
  p.arquivo = "clip.mp4";
  p.caminho = "/x/clip.mp4";
  EXPECT_EQ(
      progresso_json(p),
      R"({"fase":"concluido","quadros":3,"total":3,"restante":0.0,"velocidade":null,"arquivo":"clip.mp4","caminho":"/x/clip.mp4","erro":null})");
}

TEST(Progresso, AtMostOneMessageEvery120MsAndDroppedOnesNeverComeLater) {
  RelogioProgresso::time_point t0{};
  auto agora = t0;
  std::vector<std::string> enviadas;
  ContextoProgresso c;
  c.agora = [&] { return agora; };
  c.inicio = t0;
  c.canal = [&](const std::string& m) { enviadas.push_back(m); };
  c.total = 100;
  // Turns frames into seconds of video: 1 frame in 0.001 s is 1000 frames, or 100 s of video, per
  // second, and the other 99 take 0.099 s.
  c.fps = 10;
  c.arquivo = "a.mp4";
  struct Passo {
    int ms;
    std::uint64_t quadros;
    bool enviada;
  };
  // The 120 ms run from the last message sent, not from the last call: 239 is 119 after 120 and is
  // dropped, 240 goes out.
  const Passo passos[] = {{0, 1, true},    {50, 2, false},  {119, 3, false}, {120, 4, true},
                          {200, 5, false}, {239, 6, false}, {240, 7, true},  {1000, 50, true}};
  std::size_t esperadas = 0;
  for (const auto& p : passos) {
    agora = t0 + milliseconds(p.ms);
    enviar_progresso(c, p.quadros);
    esperadas += p.enviada;
    // Counting after each step shows that a dropped message isn't sent along with the next one.
    ASSERT_EQ(enviadas.size(), esperadas) << p.ms;
  }
  // First frame at once: e = 0.001 s.
  EXPECT_EQ(
      enviadas[0],
      R"({"fase":"exportando","quadros":1,"total":100,"restante":0.099,"velocidade":100.0,"arquivo":"a.mp4","caminho":null,"erro":null})");
  // 50 of 100 frames in 1 s at 10 fps: 1 s left, 5 s of video per second.
  EXPECT_EQ(
      enviadas[3],
      R"({"fase":"exportando","quadros":50,"total":100,"restante":1.0,"velocidade":5.0,"arquivo":"a.mp4","caminho":null,"erro":null})");
}

}  // namespace
}  // namespace nodi
