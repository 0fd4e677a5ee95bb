/*
 * Checks how a destination path is proposed: the name with its forbidden characters replaced, the
 * format's extension, and a number from (2) upwards while that path is taken. The tests plant
 * files and a folder in a temporary folder between calls, so the order of planting and calling
 * matters.
 */
#include "exportacao/destino.h"

#include <fstream>

#include <gtest/gtest.h>

#include "../editor/pasta_temporaria.h"

namespace nodi {
namespace {

std::string nome_de(const std::string& caminho) {
  return std::filesystem::path(caminho).filename().string();
}

TEST(Destino, NumbersTheNameUntilNothingIsThere) {
  PastaTemporaria p;
  const std::string pasta = p.caminho.string();
  EXPECT_EQ(propor_destino(pasta, "Aula 1", FormatoExportacao::mp4), pasta + "/Aula 1.mp4");
  std::ofstream(p.caminho / "Aula 1.mp4") << "x";
  EXPECT_EQ(nome_de(propor_destino(pasta, "Aula 1", FormatoExportacao::mp4)), "Aula 1 (2).mp4");
  // A folder counts as taken too.
  std::filesystem::create_directory(p.caminho / "Aula 1 (2).mp4");
  EXPECT_EQ(nome_de(propor_destino(pasta, "Aula 1", FormatoExportacao::mp4)), "Aula 1 (3).mp4");
  // Per format.
  EXPECT_EQ(nome_de(propor_destino(pasta, "Aula 1", FormatoExportacao::gif)), "Aula 1.gif");
}

TEST(Destino, ForbiddenCharactersBecomeHyphensAndNothingElseChanges) {
  PastaTemporaria p;
  const std::string pasta = p.caminho.string();
  EXPECT_EQ(nome_de(propor_destino(pasta, "a/b:c?", FormatoExportacao::mp4)), "a-b-c-.mp4");
  EXPECT_EQ(nome_sem_proibidos("\\/:*?\"<>|"), "---------");
  EXPECT_EQ(nome_sem_proibidos(" Ação. \t"), " Ação. \t");
  // An empty name is kept as it is, giving a bare extension; once that is taken, the number goes
  // before the extension, with its leading space.
  EXPECT_EQ(nome_de(propor_destino(pasta, "", FormatoExportacao::mp4)), ".mp4");
  std::ofstream(p.caminho / ".mp4") << "x";
  EXPECT_EQ(nome_de(propor_destino(pasta, "", FormatoExportacao::mp4)), " (2).mp4");
  EXPECT_FALSE(caractere_proibido(U'\n'));
  EXPECT_FALSE(caractere_proibido(U'\uff0f'));
}

}  // namespace
}  // namespace nodi
