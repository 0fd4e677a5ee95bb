// The project model's commands through the real dispatcher, as a page calls
// them: argument errors, answers and their envelopes.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "editor/estado_editor.h"
#include "base/aplicacao.h"
#include "lib/despachante.h"
#include "base/idioma.h"
#include "pasta_temporaria.h"
#include "plataforma/pool.h"

namespace nodi {
namespace {

class ComandosEditor : public ::testing::Test {
protected:
  void SetUp() override {
    app.pool = &pool;
    app.registrar_estado(estado);
    IDIOMA_UI = 0;
    Projeto p;
    p.versao = 1;
    p.gravacoes.emplace_back();
    p.gravacoes[0].tela.arquivo = "midia/tela.mp4";
    std::filesystem::create_directories(t.caminho / "midia");
    ASSERT_TRUE(salvar_projeto(p, t.caminho.string()));
  }

  // The reply envelope: "J" + JSON or "E" + the error as a JSON string.
  std::string chamar(const std::string& nome, const std::string& carga) {
    struct Espera {
      std::mutex m;
      std::condition_variable cv;
      std::optional<std::string> envelope;
      int vezes = 0;
    };
    auto e = std::make_shared<Espera>();
    plataforma::Chamada c;
    c.comando = nome;
    c.carga = carga;
    c.responder = plataforma::Respondedor::para(nome, [e](std::string env) {
      std::lock_guard l(e->m);
      ++e->vezes;
      e->envelope = std::move(env);
      e->cv.notify_all();
    });
    EXPECT_TRUE(despachar_comando(app, std::move(c)));
    std::unique_lock l(e->m);
    e->cv.wait_for(l, std::chrono::seconds(20), [&] { return e->envelope.has_value(); });
    EXPECT_EQ(e->vezes, 1);
    return e->envelope.value_or("(sem resposta)");
  }

  PastaTemporaria t;
  plataforma::Pool pool;
  Aplicacao app;
  std::shared_ptr<EstadoEditor> estado = std::make_shared<EstadoEditor>();
};

TEST_F(ComandosEditor, AbrirEditarFechar) {
  const std::string pasta = t.caminho.string();
  EXPECT_EQ(chamar("editar", R"({"edicao":{},"salvar":false})"), "E\"nenhum projeto aberto\"");
  const std::string aberto = chamar("abrir_projeto", "{\"caminho\":\"" + pasta + "\"}");
  EXPECT_EQ(aberto.rfind("J{\"caminho\":\"" + pasta + "\",\"projeto\":{\"versao\":1,", 0), 0u) << aberto;
  EXPECT_NE(aberto.find("\"tela\":\"" + pasta + "/midia/tela.mp4\",\"versao_audio\":1}"), std::string::npos);

  EXPECT_EQ(chamar("editar", R"({"edicao":{"zooms":[[1,2]]},"salvar":"sim"})"),
            "E\"invalid args `salvar` for command `editar`: invalid type: string \\\"sim\\\", expected a "
            "boolean\"");
  EXPECT_EQ(chamar("editar", R"({"salvar":true})"), "E\"command editar missing required key edicao\"");
  EXPECT_EQ(chamar("editar", R"({"edicao":{"fade_entrada":null},"salvar":true})"),
            "E\"invalid args `edicao` for command `editar`: invalid type: null, expected f32\"");
  // A key repeated in the payload: the last one counts, no error.
  EXPECT_EQ(chamar("editar", R"({"edicao":{"cortes":[[1,2]],"cortes":[]},"salvar":true})"), "J1");
  EXPECT_EQ(chamar("editar", R"({"edicao":{"cortes":[[1,2]]},"salvar":true})"), "J2");
  EXPECT_EQ(ler_projeto(pasta)->edicao.cortes.size(), 1u);

  EXPECT_EQ(chamar("abrir_projeto", R"({"caminho":1})"),
            "E\"invalid args `caminho` for command `abrir_projeto`: invalid type: integer `1`, expected a "
            "string\"");
  IDIOMA_UI = 2;
  EXPECT_EQ(chamar("abrir_projeto", "{\"caminho\":\"" + pasta + "/nada\"}"),
            "E\"ler projeto.json: No such file or directory (os error 2)\"");
  IDIOMA_UI = 0;

  EXPECT_EQ(chamar("fechar_projeto", "{}"), "Jnull");
  EXPECT_EQ(chamar("fechar_projeto", "{}"), "Jnull");
  IDIOMA_UI = 1;
  EXPECT_EQ(chamar("importar_musica", R"({"caminho":"/x.mp3"})"), "E\"no project open\"");
  EXPECT_EQ(chamar("importar_imagem", R"({"caminho":"/x.png"})"), "E\"no project open\"");
  IDIOMA_UI = 0;
  // One open and one rebuild so far; the failed open took no number.
  EXPECT_NE(chamar("abrir_projeto", "{\"caminho\":\"" + pasta + "\"}").find("\"versao_audio\":3}"),
            std::string::npos);
}

}  // namespace
}  // namespace nodi
