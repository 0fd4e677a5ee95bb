// Through nodi-cmd on the test display, as a page would: the status stream
// and its end, the shortcuts by phase (NumLock on too, a held key once),
// the selector over the monitor and its cancel.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "apoio.h"

namespace {

std::string rodar(const std::string& roteiro) {
  // A file of the test's own: ctest runs this file's tests side by side,
  // and with one shared name a test could run another's script.
  const std::string arquivo = ::testing::TempDir() + "nodi-cmd-roteiro-" +
                              ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                              std::to_string(::getpid()) + ".txt";
  std::ofstream(arquivo) << roteiro;
  const std::string cmd = std::string(NODI_BIN) + "/ferramentas/nodi-cmd/nodi-cmd --sintetico < " + arquivo + " 2>/dev/null";
  std::string saida = nodi::teste::saida_de(cmd);
  std::remove(arquivo.c_str());
  return saida;
}

int contar(const std::string& s, const std::string& parte) {
  int n = 0;
  for (auto i = s.find(parte); i != std::string::npos; i = s.find(parte, i + 1)) ++n;
  return n;
}

TEST(NodiCmd, StatusAteCancelar) {
  const std::string s = rodar(
      "canal 4\n"
      "cmd assinar_niveis {\"canal\":{\"__canal\":4}}\n"
      "dorme 500\n"
      "cmd cancelar_niveis {\"id\":1}\n"
      "sh echo corte\n"
      "dorme 300\n");
  EXPECT_NE(s.find("assinar_niveis J 1\n"), std::string::npos) << s;
  EXPECT_NE(s.find("CANAL 4 {\"fase\":\"ocioso\",\"tempo\":0.0,\"sistema\":0.5,\"microfone\":0.25}\n"),
            std::string::npos);
  const auto corte = s.find("sh 0");
  ASSERT_NE(corte, std::string::npos);
  EXPECT_GE(contar(s.substr(0, corte), "CANAL 4 {\"fase\":\"ocioso\",\"tempo\":0.0,"), 5);
  // At most the tick already under way after the cancel.
  EXPECT_LE(contar(s.substr(corte), "CANAL 4"), 1);
}

TEST(NodiCmd, AtalhosPorFase) {
  const std::string s = rodar(
      "dorme 300\n"
      "sh xdotool key ctrl+shift+r\n"
      "dorme 200\n"
      "sh xdotool key Num_Lock\n"
      "sh xdotool key ctrl+shift+r\n"
      "dorme 200\n"
      "sh xdotool key Num_Lock\n"
      "sh xdotool key ctrl+r\n"
      "dorme 200\n"
      "sessao {}\n"
      "cmd comecar {}\n"
      "dorme 200\n"
      "sh xdotool key ctrl+shift+p\n"
      "dorme 200\n"
      "cmd fase_atual {}\n"
      "sh xdotool key ctrl+shift+p\n"
      "dorme 200\n"
      "cmd fase_atual {}\n"
      "sh xdotool keydown ctrl+shift+r; sleep 1; xdotool keyup r shift ctrl\n"
      "dorme 500\n"
      "cmd fase_atual {}\n");
  EXPECT_EQ(contar(s, "EVENTO main atalho-gravar null"), 2) << s;
  EXPECT_NE(s.find("fase_atual J \"pausado\"\nsh 0\nEVENTO * gravacao-fase \"gravando\"\nfase_atual J \"gravando\""),
            std::string::npos);
  // Held for a second: one stop, not a stop and a new start.
  EXPECT_EQ(contar(s, "gravacao-fase \"salvando\""), 1);
  EXPECT_NE(s.rfind("fase_atual J \"ocioso\""), std::string::npos);
  EXPECT_EQ(contar(s, "EVENTO main atalho-gravar"), 2);
}

TEST(NodiCmd, SelecaoSobreOMonitorECancelamento) {
  const std::string s = rodar(
      "dorme 1300\n"
      "cmd selecionar_regiao {\"tamanho\":[1280,720]}\n"
      "dorme 300\n"
      "sh for w in $(xdotool search --name '^Nodi$'); do xwininfo -id $w | grep -q 'Width: 1920' && xwininfo -id $w | grep -q IsViewable && echo overlay-visivel; done\n"
      "cmd cancelar_selecao {}\n"
      "dorme 300\n"
      "sh for w in $(xdotool search --name '^Nodi$'); do xwininfo -id $w | grep -q IsViewable && echo ainda-visivel; done; true\n"
      "cmd selecionar_regiao {\"tamanho\":[1280]}\n");
  EXPECT_NE(s.find("EVENTO overlay overlay-modo {\"modo\":\"regiao\",\"monitor\":{\"id\":1,\"nome\":\"screen\","
                   "\"principal\":true,\"x\":0,\"y\":0,\"largura\":1920,\"altura\":1080,\"hz\":60},"
                   "\"recentes\":[[1280,720],[1080,1920],[1200,1200]],\"inicial\":[1280,720]}"),
            std::string::npos)
      << s;
  EXPECT_NE(s.find("overlay-visivel"), std::string::npos);
  EXPECT_NE(s.find("EVENTO overlay overlay-modo {\"modo\":\"oculto\"}"), std::string::npos);
  EXPECT_EQ(s.find("ainda-visivel"), std::string::npos);
  EXPECT_NE(s.find("selecionar_regiao E invalid args `tamanho` for command `selecionar_regiao`"), std::string::npos);
}

}  // namespace
