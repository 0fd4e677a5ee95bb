// The export commands' bodies, as the page calls them:
// argument errors, the estimate, the destination, no open project.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>

#include "../captura/chamada_teste.h"
#include "../editor/pasta_temporaria.h"
#include "base/aplicacao.h"
#include "base/idioma.h"
#include "editor/estado_editor.h"
#include "exportacao/estado_exportacao.h"
#include "gravacao/estado.h"
#include "plataforma/pool.h"

namespace nodi {
namespace {

// Calls three command bodies with JSON payloads and compares the text of their replies, where J
// opens a result and E an error. The fixture keeps its own pointers to the states it registers in
// app, so a test changes a state directly and the next command sees it. No project is open until
// abrir runs, which is how the "no project open" replies are reached.
class ComandosExportacao : public ::testing::Test {
protected:
  void SetUp() override {
    app.pool = &pool;
    app.registrar_estado(editor);
    app.registrar_estado(exportacao);
    app.registrar_estado(gravacao);
    IDIOMA_UI = 1;
  }
  // The language is a global, so a value left behind would change the messages in later tests.
  void TearDown() override { IDIOMA_UI = 0; }

  // Replaces the open project with one 60 s recording, 1800 frames at 30 fps. Its media files are
  // only named, never created; audio decides whether there is a system track.
  void abrir(bool audio) {
    Projeto p;
    p.versao = 1;
    p.nome = "Aula 1";
    Gravacao g;
    g.duracao = 60.0;
    g.tela = {"midia/tela.mp4", 1920, 1080, 30, 1800, "software"};
    if (audio) g.sistema = MidiaAudio{"midia/sistema.wav", "", 2, 48'000};
    p.gravacoes.push_back(g);
    *editor->aberto.escrever() = ProjetoAberto{t.caminho.string(), p, nullptr};
  }

  // Any name other than the first two runs the cancel body, so a new command needs its own branch
  // here.
  std::string chamar(const std::string& nome, const std::string& carga) {
    const CorpoComando corpo = nome == "estimar_exportacao"   ? cmd_estimar_exportacao
                               : nome == "destino_exportacao" ? cmd_destino_exportacao
                                                              : cmd_cancelar_exportacao;
    return teste::chamar(app, corpo, nome, carga);
  }

  PastaTemporaria t;
  // Declared before app, which holds a raw pointer to it: members are destroyed in reverse order,
  // so the pool outlives app.
  plataforma::Pool pool;
  Aplicacao app;
  std::shared_ptr<EstadoEditor> editor = std::make_shared<EstadoEditor>();
  std::shared_ptr<EstadoExportacao> exportacao = std::make_shared<EstadoExportacao>();
  std::shared_ptr<Estado> gravacao = std::make_shared<Estado>();
};

// formato is pasted in unescaped, so it must not contain quotes or backslashes.
std::string opcoes(std::string formato, int altura, int fps) {
  return R"({"opcoes":{"formato":")" + formato + R"(","altura":)" + std::to_string(altura) + R"(,"fps":)" +
         std::to_string(fps) + R"(,"qualidade":"padrao","arquivo":"x"}})";
}

TEST_F(ComandosExportacao, EstimateAnswersTheFiguresOfTheOptions) {
  EXPECT_EQ(chamar("estimar_exportacao", opcoes("mp4", 1080, 30)), "E\"no project open\"");
  abrir(true);
  // The figures agree: 1920 x 1080 x 30 x 0.06 = 3732480 bit/s, which over 60 s is 27993600 bytes;
  // the other 1440000 bytes equal 192 kbit/s of audio.
  EXPECT_EQ(
      chamar("estimar_exportacao", opcoes("mp4", 1080, 30)),
      R"(J{"largura":1920,"altura":1080,"fps":30,"duracao":60.0,"bitrate":3732480,"bytes":29433600,"com_audio":true})");
  // Both sides come out even: 481 becomes 480, and 480 x 16/9 = 853.3 becomes 854.
  EXPECT_EQ(chamar("estimar_exportacao", opcoes("mp4", 481, 30)).substr(0, 28),
            R"(J{"largura":854,"altura":480)");
  // A GIF asked for at 60 fps is reported at 30, and without audio although the project has a
  // track.
  const std::string gif = chamar("estimar_exportacao", opcoes("gif", 1080, 60));
  EXPECT_NE(gif.find(R"("fps":30,)"), std::string::npos) << gif;
  EXPECT_NE(gif.find(R"("com_audio":false})"), std::string::npos) << gif;
  const std::string ruim = chamar("estimar_exportacao", R"({"opcoes":{"formato":"mp4"}})");
  EXPECT_EQ(
      ruim.rfind("E\"invalid args `opcoes` for command `estimar_exportacao`: missing field `altura`", 0), 0u)
      << ruim;
}

TEST_F(ComandosExportacao, DestinationIsAFreeNameInTheProjectsFolder) {
  EXPECT_EQ(chamar("destino_exportacao", R"({"formato":"mp4"})"), "E\"no project open\"");
  abrir(false);
  gravacao->config.travar()->pasta = t.caminho.string();
  EXPECT_EQ(chamar("destino_exportacao", R"({"formato":"mp4"})"),
            "J\"" + t.caminho.string() + "/Aula 1.mp4\"");
  // The temporary stream closes at the end of the statement, so the name is already taken when the
  // next call looks for a free one.
  std::ofstream(t.caminho / "Aula 1.mp4") << "x";
  EXPECT_EQ(chamar("destino_exportacao", R"({"formato":"mp4"})"),
            "J\"" + t.caminho.string() + "/Aula 1 (2).mp4\"");
  EXPECT_EQ(
      chamar("destino_exportacao", R"({"formato":"webm"})"),
      "E\"invalid args `formato` for command `destino_exportacao`: unknown variant `webm`, expected `mp4` or "
      "`gif`\"");
}

TEST_F(ComandosExportacao, RatesAndSizesPastTheEncodersAreRefusedInTheUsersLanguage) {
  abrir(false);
  // Rows sit on either side of each limit: 4608 x 16/9 is exactly 8192, while 4610 gives 8195.6,
  // reported as 8196. The GIF row shows that an excessive rate is refused rather than lowered to
  // 30.
  const struct {
    const char* formato;
    long long altura, fps;
    const char* resposta;
  } casos[] = {
      {"mp4", 1080, 240, "J{"},
      {"mp4", 1080, 241, "E\"frame rate out of range: 241 (at most 240)\""},
      {"mp4", 1080, 4294967295, "E\"frame rate out of range: 4294967295 (at most 240)\""},
      {"gif", 1080, 4294967295, "E\"frame rate out of range: 4294967295 (at most 240)\""},
      {"mp4", 4608, 30, "J{"},  // 8192x4608
      {"mp4", 4610, 30, "E\"output size out of range: 8196x4610 (at most 8192 px a side)\""},
      {"mp4", 4294967295, 30,
       "E\"output size out of range: 4294967294x4294967294 (at most 8192 px a side)\""},
  };
  for (const auto& c : casos) {
    // Built by hand because opcoes takes int, which cannot hold 4294967295.
    const std::string carga = R"({"opcoes":{"formato":")" + std::string(c.formato) + R"(","altura":)" +
                              std::to_string(c.altura) + R"(,"fps":)" + std::to_string(c.fps) +
                              R"(,"qualidade":"padrao","arquivo":"x"}})";
    const std::string r = chamar("estimar_exportacao", carga);
    // Only the start is compared, so "J{" accepts any successful estimate while errors are spelled
    // out in full.
    EXPECT_EQ(r.rfind(c.resposta, 0), 0u) << carga << " -> " << r;
  }
  // Switching language between calls is enough, as the message follows the value current at the
  // call.
  IDIOMA_UI = 0;
  EXPECT_EQ(chamar("estimar_exportacao", opcoes("mp4", 1080, 1000)),
            "E\"taxa de quadros fora do intervalo: 1000 (no máximo 240)\"");
}

TEST_F(ComandosExportacao, CancellingWhileNothingRunsIsNoError) {
  EXPECT_EQ(chamar("cancelar_exportacao", "{}"), "Jnull");
  // Beyond the quiet reply, the cancel flag must still be false afterwards.
  EXPECT_FALSE(exportacao->cancelar.copia());
}

}  // namespace
}  // namespace nodi
