// Project folders over a fixture tree: which entries are projects, their
// order and keys, renaming and its refusals, the thumbnail, the trash.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "apoio.h"
#include "base/idioma.h"
#include "gravacao/projetos.h"
#include "json/json.h"

namespace fs = std::filesystem;
using namespace nodi;

namespace {

// The temporary stream closes at the end of the statement, so the bytes can be read back at once.
// Binary mode keeps them exactly as given; the parent folder must already exist.
void escrever(const fs::path& p, const std::string& s) {
  std::ofstream(p, std::ios::binary) << s;
}

// Pastes `nome` in without escaping, so callers must pass no quote or backslash. std::to_string
// writes six decimals: 1.5 goes in as 1.500000.
std::string projeto_json(const std::string& nome, double duracao, int largura) {
  return R"({"versao":1,"nome":")" + nome +
         R"(","criado":"2025-01-02T03:04:05","gravacoes":[{"id":"g1",)"
         R"("alvo":{"tipo":"monitor","id":1,"nome":"screen"},"duracao":)" +
         std::to_string(duracao) + R"(,"tela":{"arquivo":"midia/tela.mp4","largura":)" +
         std::to_string(largura) +
         R"(,"altura":1080,"fps":60,"quadros":10,"caminho":"software"},"sistema":null,"microfone":null,)"
         R"("cursor":null,"webcam":null,"teclas":null}]})";
}

class Projetos : public ::testing::Test {
protected:
  void SetUp() override {
    // On disk, beside the data folder the trash lives in (GIO refuses tmpfs).
    const char* base = std::getenv("XDG_DATA_HOME");
    // An unset and an empty variable both fall back to /var/tmp. mkdtemp replaces the six X in
    // place, so `modelo` holds the real path only after the call below.
    std::string modelo = ((base && *base) ? fs::path(base) : fs::path("/var/tmp")) / "nodi-projetos-XXXXXX";
    ASSERT_NE(::mkdtemp(modelo.data()), nullptr);
    raiz = modelo;
    // State outside the fixture, set before each test because several of them compare whole error
    // texts.
    IDIOMA_UI = 1;
  }
  void TearDown() override { fs::remove_all(raiz); }

  // Makes a project folder under the root. An empty `json` leaves projeto.json out, and a larger
  // `idade_s` makes the folder older.
  fs::path projeto(const std::string& pasta, const std::string& json, int idade_s) {
    fs::path p = raiz / pasta;
    fs::create_directories(p);
    if (!json.empty()) escrever(p / "projeto.json", json);
    // The times go on last because creating projeto.json inside changes the folder's own
    // modification time. Counting back from a fixed instant keeps the order independent of the
    // clock: an age of 200 gives 1,699,999,800.
    const timespec t[2] = {{1'700'000'000 - idade_s, 0}, {1'700'000'000 - idade_s, 0}};
    ::utimensat(AT_FDCWD, p.c_str(), t, 0);
    return p;
  }

  fs::path raiz;
};

TEST_F(Projetos, SoProjetosDeVerdadeMaisNovosPrimeiro) {
  projeto("a.nodi", projeto_json("A", 1.5, 1920), 200);
  projeto("b.nodi", projeto_json("B", 2.0, 1280), 100);
  // The decoys with a valid projeto.json are 10 s old, newer than B at 100, so one wrongly
  // accepted would take the first place as well as break the count.
  projeto("c.NODI", projeto_json("C", 1, 1), 10);
  projeto("e.nodi", "", 10);  // no projeto.json
  projeto(".nodi", projeto_json("X", 1, 1), 10);
  projeto("x.nodi.bak", projeto_json("X", 1, 1), 10);
  projeto("s.nodi", R"({"versao":1,"nome":"S","criado":"c","gravacoes":[]})", 300);
  escrever(raiz / "d.nodi", "{}");  // a file
  auto r = listar_recentes(raiz.string(), 10);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].nome, "B");
  EXPECT_EQ(r[1].nome, "A");
  EXPECT_EQ(r[2].nome, "S");
  // Comparing the whole text pins the order of the keys and the number format: the duration keeps
  // its decimal as 2.0 while width and height are integers taken from the recording's `tela`.
  EXPECT_EQ(json::compacto(r[0]), R"({"caminho":")" + (raiz / "b.nodi").string() +
                                      R"(","nome":"B","criado":"2025-01-02T03:04:05","duracao":2.0,)"
                                      R"("largura":1280,"altura":1080,"miniatura":false,"recuperado":false})");
  // No recordings: 0, 0, 0.
  EXPECT_EQ(r[2].duracao, 0.0);
  EXPECT_EQ(r[2].largura, 0u);
  // A limit of zero and a folder that does not exist both give an empty list rather than an error.
  EXPECT_TRUE(listar_recentes(raiz.string(), 0).empty());
  EXPECT_TRUE(listar_recentes((raiz / "nada").string(), 5).empty());
}

TEST_F(Projetos, DanificadoNaoContaNoLimite) {
  projeto("a.nodi", projeto_json("A", 1, 1), 300);
  projeto("b.nodi", projeto_json("B", 1, 1), 200);
  // The damaged project is the newest, so it is met first. If it used up one of the two places,
  // only B would come back.
  projeto("c.nodi", "{ quebrado", 100);
  auto r = listar_recentes(raiz.string(), 2);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].nome, "B");
  EXPECT_EQ(r[1].nome, "A");
}

TEST_F(Projetos, RenomearAparaEMudaAPasta) {
  auto p = projeto("Gravação 1.nodi", projeto_json("Gravação 1", 1, 1), 0);
  // The no-break space counts as blank just like the plain space and the tab, so what remains is
  // "Demo", for the folder and for the name inside the file.
  auto r = renomear_projeto(p.string(), "\u00a0 Demo \t");
  ASSERT_TRUE(r) << r.error().texto();
  EXPECT_EQ(*r, (raiz / "Demo.nodi").string());
  EXPECT_FALSE(fs::exists(p));
  // The fixture writes no space after the colon, so finding one here also shows that the file was
  // written anew.
  EXPECT_NE(teste::ler_texto(raiz / "Demo.nodi" / "projeto.json").find("\"nome\": \"Demo\""),
            std::string::npos);
  // Something in the way: the name changes, the folder stays.
  auto q = projeto("Outro.nodi", projeto_json("Outro", 1, 1), 0);
  // Outro.nodi already exists, so the call still succeeds but returns the old path; callers must
  // go on with the returned path, not one built from the new name.
  auto r2 = renomear_projeto((raiz / "Demo.nodi").string(), "Outro");
  ASSERT_TRUE(r2);
  EXPECT_EQ(*r2, (raiz / "Demo.nodi").string());
  EXPECT_NE(teste::ler_texto(raiz / "Demo.nodi" / "projeto.json").find("\"nome\": \"Outro\""),
            std::string::npos);
}

// However the page spells the folder's path, the folder is renamed where it is.
TEST_F(Projetos, RenomearComBarraNoFim) {
  // The empty suffix is the plain case. With a trailing slash std::filesystem gives an empty
  // filename(), so a rename working on the raw path would look for the wrong folder.
  struct {
    const char* sufixo;
  } casos[] = {{""}, {"/"}, {"//"}, {"/./"}};
  int n = 0;
  for (const auto& c : casos) {
    // The counter goes up here, before `novo` reads it, so each case has its own pair: "Gravação
    // 1.nodi" becomes "Demo 1.nodi", and no case meets a folder left by an earlier one.
    const std::string antigo = "Gravação " + std::to_string(++n) + ".nodi";
    const std::string novo = "Demo " + std::to_string(n);
    auto p = projeto(antigo, projeto_json("Gravação", 1, 1), 0);
    auto r = renomear_projeto(p.string() + c.sufixo, novo);
    ASSERT_TRUE(r) << c.sufixo << ": " << r.error().texto();
    EXPECT_EQ(*r, (raiz / (novo + ".nodi")).string()) << c.sufixo;
    EXPECT_FALSE(fs::exists(raiz / antigo)) << c.sufixo;
    EXPECT_NE(teste::ler_texto(raiz / (novo + ".nodi") / "projeto.json").find("\"nome\": \"" + novo + "\""),
              std::string::npos)
        << c.sufixo;
  }
}

TEST_F(Projetos, NomeRecusadoNaoMudaNada) {
  auto p = projeto("a.nodi", projeto_json("A", 1, 1), 0);
  const std::string antes = teste::ler_texto(p / "projeto.json");
  // Two names hold a forbidden character; the other two are nothing but blanks, the last an
  // ideographic space. Both kinds get the same message.
  for (const char* nome : {"a/b", "   ", "x:y", "\u3000"}) {
    auto r = renomear_projeto(p.string(), nome);
    ASSERT_FALSE(r) << nome;
    EXPECT_EQ(r.error().texto(), "use a name without \\ / : * ? \" < > |");
  }
  EXPECT_EQ(teste::ler_texto(p / "projeto.json"), antes);
  EXPECT_TRUE(caractere_invalido(U'|'));
  // The newline is not one of the nine characters this function knows, yet a name with one inside
  // is refused: renaming checks control characters apart from this call.
  EXPECT_FALSE(caractere_invalido(U'\n'));
  EXPECT_FALSE(caractere_invalido(U'\uff0e'));
}

// The rename saves through projeto.json.tmp: a link planted there is
// replaced, the file it names untouched, and what is written is private.
TEST_F(Projetos, RenomearNaoEscreveAtravesDeUmLinkNoGemeo) {
  auto p = projeto("a.nodi", projeto_json("A", 1, 1), 0);
  const fs::path fora = raiz / "fora.txt";
  escrever(fora, "sentinela");
  fs::create_symlink(fora, p / "projeto.json.tmp");
  // Under 022 a file created with the usual 0666 would be readable by others, so the mode check
  // below proves the save asks for a private file itself. The mask belongs to the whole process,
  // hence it is restored before an ASSERT can leave the test.
  const mode_t antes = ::umask(022);
  auto r = renomear_projeto(p.string(), "B");
  ::umask(antes);
  ASSERT_TRUE(r) << r.error().texto();
  EXPECT_EQ(teste::ler_texto(fora), "sentinela");
  const fs::path json = raiz / "B.nodi" / "projeto.json";
  // symlink_status does not follow links, so this fails if the planted link itself had been
  // renamed into place.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(json)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(raiz / "B.nodi" / "projeto.json.tmp")));
  struct stat st {};
  ASSERT_EQ(::stat(json.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
}

// A control character would cut the folder's name at a NUL or break a line:
// refused like the nine, the folder and its file as they were.
TEST_F(Projetos, NomeComCaractereDeControleRecusado) {
  auto p = projeto("a.nodi", projeto_json("A", 1, 1), 0);
  const std::string antes = teste::ler_texto(p / "projeto.json");
  // The names holding a NUL need an explicit length, or the string would end at it and "x" would
  // be a valid name. U+0085 and U+009B take two bytes in UTF-8, so a check for bytes below 0x20
  // would miss them.
  const std::string casos[] = {
      std::string("x\0y", 3), "x\ny", "x\ry", "x\ty", "x\x01y", "x\x1fy", "x\x7fy", "x\u0085y", "x\u009by",
      std::string("\0", 1)};
  for (const auto& nome : casos) {
    auto r = renomear_projeto(p.string(), nome);
    ASSERT_FALSE(r) << testing::PrintToString(nome);
    EXPECT_EQ(r.error().texto(), "use a name without \\ / : * ? \" < > |");
    EXPECT_TRUE(fs::is_directory(p));
    EXPECT_EQ(teste::ler_texto(p / "projeto.json"), antes);
  }
  // Spaces around the name are trimmed, as before.
  auto r = renomear_projeto(p.string(), "\tB\n");
  ASSERT_TRUE(r) << r.error().texto();
  EXPECT_EQ(*r, (raiz / "B.nodi").string());
}

TEST_F(Projetos, MiniaturaBytesOuErroDoSistema) {
  auto p = projeto("a.nodi", projeto_json("A", 1, 1), 0);
  auto r = miniatura_projeto(p.string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().texto(), "No such file or directory (os error 2)");
  // The length is given because the data has a zero byte in the middle. These seven bytes are no
  // complete image: the call must return the file as it is, without decoding it.
  const std::string jpg("\xff\xd8\xff\0\x01\xff\xd9", 7);
  escrever(p / "miniatura.jpg", jpg);
  auto b = miniatura_projeto(p.string());
  ASSERT_TRUE(b);
  EXPECT_EQ(std::string(b->begin(), b->end()), jpg);
}

TEST_F(Projetos, ExcluirParaALixeira) {
  auto p = projeto("b.nodi", "{ danificado", 0);  // not parsed: still deleted
  auto e = projeto("e.nodi", "", 0);
  // The callback would say yes, so the refusal comes from the missing projeto.json alone.
  auto nao = excluir_projeto(e.string(), [] { return true; });
  ASSERT_FALSE(nao);
  EXPECT_EQ(nao.error().texto(), "this is not a Nodi project");
  EXPECT_TRUE(fs::exists(e));

  bool perguntou = false;
  // The assignment both records that the callback ran and answers yes. It must stay unused when
  // the trash accepts the folder.
  auto r = excluir_projeto(p.string(), [&] { return perguntou = true; });
  ASSERT_TRUE(r) << r.error().texto();
  EXPECT_FALSE(perguntou);
  EXPECT_FALSE(fs::exists(p));
  const char* dados = std::getenv("XDG_DATA_HOME");
  ASSERT_TRUE(dados);
  const fs::path lixo = fs::path(dados) / "Trash";
  // The trash may already hold a b.nodi from another run: find ours by its Path=.
  bool achou = false;
  for (const auto& i : fs::directory_iterator(lixo / "info")) {
    const std::string info = teste::ler_texto(i.path());
    if (info.find("Path=" + p.string()) != std::string::npos ||
        info.find("Path=" + fs::absolute(p).string()) != std::string::npos) {
      achou = true;
      // The trash pairs info/NAME.trashinfo with files/NAME; stem() drops only the last extension,
      // so b.nodi.trashinfo leads to b.nodi.
      EXPECT_TRUE(fs::exists(lixo / "files" / i.path().stem()));
    }
  }
  EXPECT_TRUE(achou);
}

// However the path is spelled, the folder checked is the folder acted on:
// a ".." after a link into a project is refused, and a folder without a
// project is never touched.
TEST_F(Projetos, ExcluirERenomearAgemNaPastaVerificada) {
  // Read as text, "A/L/.." is A; followed through the link it is Q.nodi, a real project. Neither
  // may be touched.
  const struct {
    const char* caso;
    bool aceito;
  } casos[] = {{"P.nodi", true}, {"P.nodi/", true}, {"P.nodi/.", true}, {"A/L/..", false}, {"vazia", false}};
  for (bool excluir : {true, false}) {
    for (const auto& c : casos) {
      // An accepted case takes P.nodi away, so the tree is built again for each one.
      fs::remove_all(raiz);
      fs::create_directories(raiz);
      projeto("P.nodi", projeto_json("P", 1, 1), 0);
      projeto("Q.nodi", projeto_json("Q", 1, 1), 0);
      fs::create_directories(raiz / "A" / "dentro");
      fs::create_directories(raiz / "vazia" / "x");
      // The link dangles until the next line creates its target, inside the project Q.nodi.
      fs::create_directory_symlink(raiz / "Q.nodi" / "sub", raiz / "A" / "L");
      fs::create_directories(raiz / "Q.nodi" / "sub");
      const std::string q = teste::ler_texto(raiz / "Q.nodi" / "projeto.json");
      const std::string caminho = (raiz / c.caso).string();
      const std::string nome = std::string(excluir ? "excluir " : "renomear ") + c.caso;
      bool perguntou = false;
      // Starts as a success, so the rename branch has to store only a failure.
      Resultado<void> r = {};
      if (excluir) {
        r = excluir_projeto(caminho, [&] { return perguntou = true; });
      } else if (auto n = renomear_projeto(caminho, "Novo"); !n) {
        r = std::unexpected(n.error());
      } else {
        EXPECT_EQ(*n, (raiz / "Novo.nodi").string()) << nome;
      }
      EXPECT_EQ(bool(r), c.aceito) << nome << ": " << (r ? "" : r.error().texto());
      EXPECT_FALSE(perguntou) << nome;
      // Deleting and renaming both make P.nodi disappear; only the rename leaves Novo.nodi, which
      // the next check tells apart.
      EXPECT_EQ(fs::exists(raiz / "P.nodi"), !c.aceito) << nome;
      EXPECT_EQ(fs::exists(raiz / "Novo.nodi"), c.aceito && !excluir) << nome;
      EXPECT_TRUE(fs::exists(raiz / "A" / "dentro")) << nome;
      EXPECT_TRUE(fs::is_symlink(raiz / "A" / "L")) << nome;
      EXPECT_TRUE(fs::exists(raiz / "vazia" / "x")) << nome;
      EXPECT_FALSE(fs::exists(raiz / "vazia" / "projeto.json")) << nome;
      EXPECT_EQ(teste::ler_texto(raiz / "Q.nodi" / "projeto.json"), q) << nome;
      EXPECT_FALSE(fs::exists(raiz / "Q.nodi" / "sub" / "projeto.json")) << nome;
    }
  }
  // The last round was a refused one, so the link is still there to be walked through.
  auto r = excluir_projeto((raiz / "A/L/..").string(), [] { return true; });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().texto(),
            "the project's path must not have \"..\" parts: " + (raiz / "A/L/..").string());
}

}  // namespace
