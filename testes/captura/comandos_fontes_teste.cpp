// listar_fontes and miniatura as the page calls them, on the test display.
#include <gtest/gtest.h>

#include "app/comandos/comandos.h"
#include "base/idioma.h"
#include "chamada_teste.h"
#include "plataforma/ponte.h"

namespace nodi {
namespace {

// Each call gets a new `Aplicacao` with no shell or state set, so nothing carries over from one
// command to the next and the arguments alone have to be enough.
std::string chamar(CorpoComando corpo, std::string nome, std::string carga) {
  Aplicacao app;
  return teste::chamar(app, corpo, std::move(nome), std::move(carga));
}

TEST(ComandosFontes, ListAndThumbnail) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP();
  IDIOMA_UI = 1;
  const auto lista = chamar(cmd_listar_fontes, "listar_fontes", "{}");
  ASSERT_EQ(lista.substr(0, 1), "J") << lista;
  EXPECT_EQ(lista.find("J{\"monitores\":[{\"id\":"), 0u) << lista;
  // The geometry is that of the test display, 1920x1080 at the origin. The text stops right after
  // 60, so a rate with decimals would match too.
  EXPECT_NE(lista.find("\"nome\":\"Monitor "
                       "1\",\"principal\":true,\"x\":0,\"y\":0,\"largura\":1920,\"altura\":1080,\"hz\":60"),
            std::string::npos)
      << lista;
  EXPECT_NE(lista.find("\"janelas\":["), std::string::npos);
  // Cuts the first id out of the raw JSON: `"id":` is five characters long, and the value runs up
  // to the next comma. From `"id":12,"nome"` this takes `12`.
  const auto id = lista.substr(lista.find("\"id\":") + 5,
                               lista.find(',', lista.find("\"id\":")) - lista.find("\"id\":") - 5);
  const auto jpeg =
      chamar(cmd_miniatura, "miniatura", "{\"tipo\":\"monitor\",\"id\":" + id + ",\"largura\":320}");
  // `B` marks a binary answer, carried as base64 after the letter. The failure message is cut to
  // 80 characters to keep the image out of the log.
  ASSERT_EQ(jpeg.substr(0, 1), "B") << jpeg.substr(0, 80);
  auto bytes = plataforma::de_base64(jpeg.substr(1));
  ASSERT_TRUE(bytes);
  ASSERT_GE(bytes->size(), 3u);
  // A JPEG begins with the bytes ff d8 ff.
  EXPECT_EQ((*bytes)[0], 0xff);
  EXPECT_EQ((*bytes)[1], 0xd8);
  EXPECT_EQ((*bytes)[2], 0xff);
  const auto nenhum = chamar(cmd_miniatura, "miniatura", "{\"tipo\":\"monitor\",\"id\":-7,\"largura\":320}");
  EXPECT_EQ(nenhum, "E\"monitor not found\"");
  IDIOMA_UI = 0;
}

// A source type that is neither is refused by name, in the user's language,
// before any window is asked for.
TEST(ComandosFontes, TipoDesconhecido) {
  IDIOMA_UI = 0;
  // Matching is exact, case included: `Monitor` and `JANELA` are refused although `monitor` is
  // accepted.
  for (const char* tipo : {"Monitor", "regiao", "", "JANELA"}) {
    const auto r = chamar(cmd_miniatura, "miniatura",
                          std::string("{\"tipo\":\"") + tipo + "\",\"id\":1,\"largura\":320}");
    EXPECT_EQ(r, "E\"tipo de fonte desconhecido\"") << tipo;
  }
  IDIOMA_UI = 1;
  EXPECT_EQ(chamar(cmd_miniatura, "miniatura", "{\"tipo\":\"x\",\"id\":1,\"largura\":320}"),
            "E\"unknown source type\"");
  IDIOMA_UI = 0;
}

}  // namespace
}  // namespace nodi
