// The key log: combination texts, and real key presses injected with XTest.
#include "captura/teclas.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/idioma.h"
#include "plataforma/ganchos.h"

namespace nodi {
namespace {

// Key symbols by value, as the server gives them.
constexpr std::uint32_t SIM_A = 0x61, SIM_ESPACO = 0x20, SIM_ESQUERDA = 0xff51, SIM_F5 = 0xffc2,
                        SIM_F13 = 0xffca, SIM_CTRL = 0xffe3, SIM_SHIFT = 0xffe1, SIM_ALT = 0xffe9,
                        SIM_SUPER = 0xffeb;

TEST(Teclas, CombinationTexts) {
  IDIOMA_UI = 1;
  struct Caso {
    std::uint32_t mods, simbolo;
    std::optional<std::string> texto;
  };
  const Caso casos[] = {
      {1 | 2 | 4 | 8, SIM_F5, "Ctrl + Alt + Shift + Win + F5"},
      {8, SIM_ESQUERDA, "Win + ←"},
      {1, SIM_ESPACO, "Ctrl + Space"},
      {1, SIM_F13, "Ctrl + F13"},
      {1 | 2, SIM_A, "Ctrl + Shift + A"},
      {2, SIM_A, std::nullopt},
      {0, SIM_A, std::nullopt},
  };
  for (const auto& c : casos)
    EXPECT_EQ(texto_combinacao(c.mods, plataforma::nome_tecla(c.simbolo)), c.texto)
        << c.mods << " " << c.simbolo;
  IDIOMA_UI = 0;
  EXPECT_EQ(texto_combinacao(1, plataforma::nome_tecla(SIM_ESPACO)), "Ctrl + Espaço");
  EXPECT_EQ(plataforma::bit_modificador(SIM_CTRL), 1u);
  EXPECT_EQ(plataforma::bit_modificador(SIM_SHIFT), 2u);
  EXPECT_EQ(plataforma::bit_modificador(SIM_ALT), 4u);
  EXPECT_EQ(plataforma::bit_modificador(SIM_SUPER), 8u);
  EXPECT_EQ(plataforma::bit_modificador(SIM_A), 0u);
}

std::vector<std::string> textos(const std::vector<RegistroTecla>& r) {
  std::vector<std::string> t;
  for (const auto& x : r) t.push_back(x.texto);
  return t;
}

TEST(Teclas, InjectedKeysGiveOnlyTheCombinations) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs scripts/ambiente-teste";
  IDIOMA_UI = 1;
  auto h = iniciar_hook_teclas("/tmp/teclas.json", nullptr);
  ASSERT_TRUE(h);
  ASSERT_EQ(std::system("xdotool key ctrl+shift+r && xdotool key shift+a && xdotool type hello && "
                        "xdotool keydown ctrl keydown s && sleep 2 && xdotool keyup s keyup ctrl"),
            0);
  // Ctrl held, S pressed twice: two records.
  ASSERT_EQ(std::system("xdotool keydown ctrl key s key s keyup ctrl"), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto r = parar_hook_teclas(*h);
  EXPECT_EQ(textos(r), (std::vector<std::string>{"Ctrl + Shift + R", "Ctrl + S", "Ctrl + S", "Ctrl + S"}));
  for (std::size_t i = 1; i < r.size(); ++i) EXPECT_GE(r[i].t, r[i - 1].t);
  // After the stop nothing more is recorded.
  ASSERT_EQ(std::system("xdotool key ctrl+q"), 0);
  EXPECT_TRUE(parar_hook_teclas(*h).empty());
}

// Threads of this process whose name starts with `prefixo`.
int threads_com_nome(const std::string& prefixo) {
  int n = 0;
  std::error_code ec;
  for (const auto& t : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream f(t.path() / "comm");
    std::string nome;
    if (std::getline(f, nome) && nome.rfind(prefixo, 0) == 0) ++n;
  }
  return n;
}

TEST(Teclas, HookThatAnswersAfterTheWaitEndsByItself) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs scripts/ambiente-teste";
  const std::string nome = "nodi-teclas-hoo";  // the 15 bytes Linux keeps
  ASSERT_EQ(threads_com_nome(nome), 0);
  auto h = iniciar_hook_teclas("/tmp/teclas.json", nullptr, [] {
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    return plataforma::LacoGancho::instalar_teclado(proc_hook_teclas);
  });
  // On a machine slow enough to wake the opener after the answer, the hook
  // comes back after all; stopped, its thread must end just the same.
  if (h) parar_hook_teclas(*h);
  const auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (threads_com_nome(nome) > 0 && std::chrono::steady_clock::now() < fim)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(threads_com_nome(nome), 0);
}

}  // namespace
}  // namespace nodi
