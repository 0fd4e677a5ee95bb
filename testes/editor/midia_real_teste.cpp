// The open project's media reach the page through the loopback server: the
// real page plays the screen video from it and gets nothing outside the
// project's `midia` folder. Plain HTTP requests check the token and Host.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "editor/abrir.h"
#include "pagina_apoio.h"
#include "pasta_temporaria.h"
#include "plataforma/servidor_midia.h"

namespace nodi {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using teste::pedir;

// Starts one loopback media server for the whole suite and gives each test a fresh project with a
// generated one-second video. The project has to be opened through abrir_projeto, which receives
// the server, before its files are asked for. Two tests send plain HTTP requests and compare
// status lines and headers; the last has the real page load the same addresses. The server
// outlives the single tests, so whatever opening a project sets in it carries over to the next
// one.
class Midia : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    auto s = plataforma::ServidorMidia::iniciar();
    ASSERT_TRUE(s) << s.error().texto();
    // The static pointer takes over ownership here and TearDownTestSuite deletes it.
    servidor = std::move(*s).release();
  }
  static void TearDownTestSuite() { delete servidor; }

  void SetUp() override {
    fs::create_directories(t.caminho / "midia");
    tela = (t.caminho / "midia" / "tela.mp4").string();
    const std::string cmd =
        "ffmpeg -loglevel error -f lavfi -i testsrc=size=320x240:rate=30 -t 1 -c:v libx264 "
        "-pix_fmt yuv420p -movflags +faststart -y '" +
        tela + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    Projeto p;
    p.versao = 1;
    p.gravacoes.emplace_back();
    p.gravacoes[0].tela.arquivo = "midia/tela.mp4";
    ASSERT_TRUE(salvar_projeto(p, t.caminho.string()));
    // The link sits inside midia but points to a file outside it, so its path alone looks
    // acceptable. Refusing it takes a look at the link's target.
    fs::create_symlink(t.caminho / "projeto.json", t.caminho / "midia" / "atalho.json");
    auto r = abrir_projeto(estado, t.caminho.string(), *servidor, nullptr);
    ASSERT_TRUE(r) << r.error().texto();
    ASSERT_EQ(r->tela, tela);
  }

  static plataforma::ServidorMidia* servidor;
  PastaTemporaria t;
  EstadoEditor estado;
  std::string tela;
};
plataforma::ServidorMidia* Midia::servidor = nullptr;

TEST_F(Midia, PedidosDiretos) {
  const std::string host = fmt::format("127.0.0.1:{}", servidor->porta());
  // Cuts the scheme, host and port from the base address, leaving the path that starts with
  // /midia/.
  const std::string base = servidor->base().substr(servidor->base().find("/midia/"));
  // The difference between the two lengths is that of the part cut above, so the same prefix is
  // dropped from the video's full address.
  const std::string caminho = servidor->endereco(tela).substr(servidor->base().size() - base.size());
  EXPECT_EQ(pedir(servidor->porta(), caminho, host).rfind("HTTP/1.0 200", 0), 0u);
  const std::string faixa = pedir(servidor->porta(), caminho, host, "Range: bytes=0-99\r\n");
  EXPECT_EQ(faixa.rfind("HTTP/1.0 206", 0), 0u) << faixa.substr(0, 200);
  // The number after the slash is the size of the whole file, not of the 100 bytes sent.
  EXPECT_NE(faixa.find(fmt::format("Content-Range: bytes 0-99/{}", fs::file_size(tela))), std::string::npos);
  EXPECT_EQ(pedir(servidor->porta(), caminho, "localhost").rfind("HTTP/1.0 403", 0), 0u);  // rebinding
  // The file is the right one, but the part of the path before it is not, and the answer is the
  // same 404 as for a forbidden file.
  EXPECT_EQ(pedir(servidor->porta(), "/midia/outraficha" + tela, host).rfind("HTTP/1.0 404", 0), 0u);
  // Four ways out of the folder: a sibling named directly, one reached through .., one behind a
  // link, and an unrelated absolute path.
  for (const std::string fora :
       {(t.caminho / "projeto.json").string(), (t.caminho / "midia/../projeto.json").string(),
        (t.caminho / "midia/atalho.json").string(), std::string("/etc/passwd")})
    EXPECT_EQ(pedir(servidor->porta(), base + fora, host).rfind("HTTP/1.0 404", 0), 0u) << fora;
  // Without an Access-Control header, a browser does not let a page of another origin read the
  // response.
  EXPECT_EQ(pedir(servidor->porta(), caminho, host, "Origin: http://evil.example\r\n").find("Access-Control"),
            std::string::npos);
}

// A project whose `midia` folder, or whose screen video, is a link to a
// folder or file elsewhere: nothing there is served.
TEST_F(Midia, LinkParaForaDoProjetoNaoEServido) {
  const std::string host = fmt::format("127.0.0.1:{}", servidor->porta());
  const std::string base = servidor->base().substr(servidor->base().find("/midia/"));
  PastaTemporaria outra;
  fs::create_directories(outra.caminho / "fora");
  fs::copy_file(tela, outra.caminho / "fora/tela.mp4");
  Projeto p;
  p.versao = 1;
  p.gravacoes.emplace_back();
  p.gravacoes[0].tela.arquivo = "midia/tela.mp4";
  // `midia` a link out; then only `midia/tela.mp4` a link out.
  const fs::path a = outra.caminho / "a.nodi", b = outra.caminho / "b.nodi";
  fs::create_directories(a);
  fs::create_symlink(outra.caminho / "fora", a / "midia");
  fs::create_directories(b / "midia");
  fs::create_symlink(outra.caminho / "fora/tela.mp4", b / "midia/tela.mp4");
  // Opening either project may succeed or fail, so its result is dropped; what counts is that the
  // server gives nothing out. Both the path inside the project and the link's real target are
  // requested.
  for (const fs::path& proj : {a, b}) {
    SCOPED_TRACE(proj.string());
    ASSERT_TRUE(salvar_projeto(p, proj.string()));
    EstadoEditor e;
    (void)abrir_projeto(e, proj.string(), *servidor, nullptr);
    for (const fs::path& pedido : {proj / "midia/tela.mp4", outra.caminho / "fora/tela.mp4"})
      EXPECT_EQ(pedir(servidor->porta(), base + pedido.string(), host).rfind("HTTP/1.0 404", 0), 0u) << pedido;
  }
}

TEST_F(Midia, PaginaTocaATelaERecusaOResto) {
  teste::PaginaTeste pagina;
  ASSERT_TRUE(pagina.abrir());
  auto video = [&](const std::string& url) {
    return pagina.cenario(nlohmann::json{{"nome", "video"}, {"url", url}}, 30s);
  };
  // Only the start of the answer is compared. The size matches the 320x240 the video was generated
  // with in SetUp, so the page really decoded it.
  EXPECT_EQ(video(servidor->endereco(tela)).substr(0, 10), "ok 320x240");
  // The two refused files come from the direct requests above; here the page itself has to report
  // an error for them.
  EXPECT_EQ(video(servidor->endereco((t.caminho / "projeto.json").string())).substr(0, 4), "erro");
  EXPECT_EQ(video(servidor->endereco((t.caminho / "midia/atalho.json").string())).substr(0, 4), "erro");
}

}  // namespace
}  // namespace nodi
