// projeto.json on disk: reading with its error forms, the pretty writer
// through its twin, and saves of one folder from several threads.
#include "editor/projeto.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "pasta_temporaria.h"

namespace nodi {
namespace {

namespace fs = std::filesystem;

std::string ler_texto(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void escrever_texto(const fs::path& p, std::string_view t) {
  std::ofstream f(p, std::ios::binary);
  f << t;
}

TEST(Projeto, ErrosDeLeitura) {
  PastaTemporaria t;
  struct Caso {
    std::string conteudo, erro;
  } casos[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"[1,\"a\",\"b\",[]] x", "trailing characters at line 1 column 16"},
      {"{\"versao\":1,\"nome\":\"a\",\"nome\":\"b\"}", "duplicate field `nome` at line 1 column 29"},
  };
  for (const auto& c : casos) {
    escrever_texto(t.caminho / "projeto.json", c.conteudo);
    auto r = ler_projeto(t.caminho.string());
    ASSERT_FALSE(r) << c.conteudo;
    EXPECT_EQ(r.error().texto(), c.erro);
  }
  escrever_texto(t.caminho / "projeto.json", "[1,\"a\",\"b\",[]] \n\t\r\n");
  EXPECT_TRUE(ler_projeto(t.caminho.string()));

  auto falta = ler_projeto((t.caminho / "nao-existe").string());
  ASSERT_FALSE(falta);
  EXPECT_EQ(falta.error().texto(), "ler projeto.json: No such file or directory (os error 2)");
}

// A recording's duration sizes tracks and pieces: the reader hands on none
// beyond a day, whatever the file says.
TEST(Projeto, DuracaoLidaLimitada) {
  PastaTemporaria t;
  const struct {
    const char* texto;
    double duracao;
  } casos[] = {{"1e9", 86400}, {"1e300", 86400}, {"-1e300", 0}, {"-0.5", 0}, {"4.25", 4.25}, {"86400", 86400}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.texto);
    Projeto p;
    p.versao = 1;
    p.gravacoes.emplace_back();
    std::string json = json::bonito(p);
    const std::string de = "\"duracao\": 0.0";
    const auto i = json.find(de);
    ASSERT_NE(i, std::string::npos) << json;
    json.replace(i, de.size(), std::string("\"duracao\": ") + c.texto);
    escrever_texto(t.caminho / "projeto.json", json);
    auto r = ler_projeto(t.caminho.string());
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_EQ(r->gravacoes[0].duracao, c.duracao);
  }
}

TEST(Projeto, SalvarLerSalvarDaOsMesmosBytes) {
  PastaTemporaria t;
  const std::string fixture = ler_texto(fs::path(NODI_FIXTURES) / "projeto.json");
  escrever_texto(t.caminho / "projeto.json", fixture);
  auto p = ler_projeto(t.caminho.string());
  ASSERT_TRUE(p) << p.error().texto();
  ASSERT_TRUE(salvar_projeto(*p, t.caminho.string()));
  const std::string primeira = ler_texto(t.caminho / "projeto.json");
  auto de_novo = ler_projeto(t.caminho.string());
  ASSERT_TRUE(de_novo);
  EXPECT_EQ(*de_novo, *p);
  ASSERT_TRUE(salvar_projeto(*de_novo, t.caminho.string()));
  EXPECT_EQ(ler_texto(t.caminho / "projeto.json"), primeira);
  EXPECT_FALSE(fs::exists(t.caminho / "projeto.json.tmp"));
  // The fixture is already in the written form: unknown keys aside, nothing moves.
  EXPECT_EQ(primeira, ler_texto(fs::path(NODI_FIXTURES) / "projeto_escrito.json"));
  EXPECT_NE(primeira.back(), '\n');
  EXPECT_EQ(primeira.find('\r'), std::string::npos);
  // An empty list stays on its key's line.
  EXPECT_NE(json::bonito(Projeto{}).find("\"gravacoes\": [],\n"), std::string::npos);
}

TEST(Projeto, SalvarEmPastaInexistenteNaoCriaNada) {
  PastaTemporaria t;
  auto r = salvar_projeto(Projeto{}, (t.caminho / "nao" / "ha").string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().texto(), "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(t.caminho / "nao"));
}

TEST(Projeto, RenomeacaoFalhaDeixaOAntigoLegivel) {
  PastaTemporaria t;
  // A non-empty folder in the way of the rename.
  fs::create_directories(t.caminho / "projeto.json" / "dentro");
  Projeto p;
  p.nome = "novo";
  auto r = salvar_projeto(p, t.caminho.string());
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().texto().find("(os error "), std::string::npos);
  EXPECT_EQ(json::de_texto<Projeto>(ler_texto(t.caminho / "projeto.json.tmp")).value(), p);
  EXPECT_TRUE(fs::is_directory(t.caminho / "projeto.json" / "dentro"));
}

// A save past the file size limit (none allowed): refused (EFBIG) with the signal
// ignored, the process killed by it otherwise. Either way projeto.json keeps
// its bytes; the refused save removes its twin, the killed one leaves it
// empty and the next open's clean-up removes it.
TEST(Projeto, SalvarQueFalhaNaoDeixaTemporario) {
  for (const bool morre : {false, true}) {
    SCOPED_TRACE(morre ? "killed by SIGXFSZ" : "EFBIG");
    PastaTemporaria t;
    Projeto p;
    p.nome = "antigo";
    ASSERT_TRUE(salvar_projeto(p, t.caminho.string()));
    const std::string antes = ler_texto(t.caminho / "projeto.json");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::signal(SIGXFSZ, morre ? SIG_DFL : SIG_IGN);
      const rlimit limite{0, 0};
      ::setrlimit(RLIMIT_FSIZE, &limite);
      Projeto novo;
      novo.nome = "novo";
      const auto r = salvar_projeto(novo, t.caminho.string());
      ::_exit(!r && r.error().texto() == "File too large (os error 27)" ? 0 : 1);
    }
    int st = 0;
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    EXPECT_EQ(ler_texto(t.caminho / "projeto.json"), antes);
    if (morre) {
      ASSERT_TRUE(WIFSIGNALED(st));
      EXPECT_EQ(fs::file_size(t.caminho / "projeto.json.tmp"), 0u);
      remover_temporario_projeto(t.caminho.string());
    } else {
      EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(t.caminho / "projeto.json.tmp")));
  }
}

TEST(Projeto, SalvamentosSimultaneosDeixamArquivoLegivel) {
  PastaTemporaria t;
  Projeto a, b;
  a.nome = "a";
  b.nome = std::string(20000, 'b');  // long enough that interleaved writes would show
  ASSERT_TRUE(salvar_projeto(a, t.caminho.string()));
  std::atomic<bool> fim{false};
  std::atomic<int> ilegiveis{0};
  std::thread leitor([&] {
    while (!fim)
      if (!ler_projeto(t.caminho.string())) ++ilegiveis;
  });
  // The same folder named two ways still shares one lock.
  auto salvar = [&](const Projeto& p, std::string pasta) {
    for (int i = 0; i < 500; ++i) ASSERT_TRUE(salvar_projeto(p, pasta));
  };
  std::thread ta(salvar, a, t.caminho.string());
  std::thread tb(salvar, b, t.caminho.string() + "/./");
  ta.join();
  tb.join();
  fim = true;
  leitor.join();
  EXPECT_EQ(ilegiveis.load(), 0);
  auto final = ler_projeto(t.caminho.string());
  ASSERT_TRUE(final);
  EXPECT_TRUE(final->nome == "a" || final->nome == b.nome);
}

TEST(Projeto, JuntarCaminho) {
  EXPECT_EQ(juntar_caminho("/p", "midia/a"), "/p/midia/a");
  EXPECT_EQ(juntar_caminho("/p/", "midia/a"), "/p/midia/a");
  EXPECT_EQ(juntar_caminho("", "midia/a"), "midia/a");
  EXPECT_EQ(juntar_caminho("p", "midia/a"), "p/midia/a");
  EXPECT_EQ(juntar_caminho("/p", "/abs"), "/abs");
  for (const char* bom : {"midia/tela.mp4", "midia/imagens/1.png", "a..b"})
    EXPECT_TRUE(nome_dentro_do_projeto(bom));
  for (const char* ruim : {"/etc/passwd", "../x", "midia/../../x", "midia/..", "", "\\x"})
    EXPECT_FALSE(nome_dentro_do_projeto(ruim)) << ruim;
}

// Names that leave the project once links are resolved are refused like
// names with "..": the file a link points to elsewhere is never opened.
TEST(Projeto, ArquivoQueResolveParaForaERecusado) {
  PastaTemporaria t;
  const fs::path proj = t.caminho / "p.nodi", fora = t.caminho / "fora";
  fs::create_directories(proj / "midia");
  fs::create_directories(proj / "dentro");
  fs::create_directories(fora);
  escrever_texto(fora / "tela.mp4", "x");
  escrever_texto(proj / "dentro/sistema.wav", "x");
  escrever_texto(proj / "midia/proprio.wav", "x");
  fs::create_symlink(fora / "tela.mp4", proj / "midia/tela.mp4");
  fs::create_symlink(fora, proj / "saida");
  fs::create_symlink(proj / "dentro/sistema.wav", proj / "midia/sistema.wav");
  struct {
    const char* nome;
    bool dentro;
  } casos[] = {{"midia/tela.mp4", false},   {"saida/tela.mp4", false}, {"midia/sistema.wav", true},
               {"midia/proprio.wav", true}, {"midia/ausente.wav", true}};
  for (const auto& c : casos) {
    auto r = arquivo_do_projeto(proj.string(), c.nome);
    EXPECT_EQ(bool(r), c.dentro) << c.nome;
    if (r) {
      EXPECT_EQ(*r, (proj / c.nome).string());
    } else {
      EXPECT_EQ(r.error().texto(), std::string("caminho fora do projeto: ") + c.nome);
    }
  }
}

}  // namespace
}  // namespace nodi
