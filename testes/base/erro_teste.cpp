/*
 * Checks how error messages are built: contexto puts each new text in front of the earlier ones,
 * com_contexto does so for a failed result and passes a value through, and erro_os turns an errno
 * number into the system's text.
 */
#include "base/erro.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace nodi {
namespace {

TEST(Erro, CadeiaUneDeForaParaDentroComDoisPontos) {
  Erro e(erro_os(ENOENT));
  e.contexto("ler projeto.json").contexto("abrir projeto");
  EXPECT_EQ(e.texto(), "abrir projeto: ler projeto.json: No such file or directory (os error 2)");
  EXPECT_EQ(e.causa(), "No such file or directory (os error 2)");
  EXPECT_EQ(e.cadeia().size(), 3u);
}

TEST(Erro, SemMensagemTextoVazio) {
  EXPECT_EQ(Erro().texto(), "");
  EXPECT_EQ(Erro().causa(), "");
}

// Supplies both outcomes: 8 gives 4, while 7 leaves a remainder and fails.
Resultado<int> metade(int n) {
  if (n % 2) return falha("ímpar");
  return n / 2;
}

TEST(Erro, ComContextoSoTocaNaFalha) {
  EXPECT_EQ(com_contexto(metade(8), "dividir").value(), 4);
  auto r = com_contexto(metade(7), "dividir");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().texto(), "dividir: ímpar");
}

TEST(Erro, ErroOsDaMensagemDoSistemaComNumero) {
  struct Caso {
    int numero;
    const char* texto;
  };
  // 9999 stands for numbers the system has no message for; the text then repeats the number.
  const Caso casos[] = {
      {ENOENT, "No such file or directory (os error 2)"},
      {EACCES, "Permission denied (os error 13)"},
      {ENOSPC, "No space left on device (os error 28)"},
      {9999, "Unknown error 9999 (os error 9999)"},
  };
  for (const Caso& c : casos) EXPECT_EQ(erro_os(c.numero), c.texto) << c.numero;
}

}  // namespace
}  // namespace nodi
