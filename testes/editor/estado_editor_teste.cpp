// The editor state: opening and closing a project, the audio generation
// counter, the cursor accessor and the lock's preference for writers.
#include "editor/estado_editor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "base/idioma.h"
#include "editor/abrir.h"
#include "exportacao/fixture_projeto.h"
#include "json/json.h"
#include "pasta_temporaria.h"
#include "plataforma/pool.h"

namespace nodi {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Opens and closes projects on disk through an EstadoEditor and checks what the page is answered,
// what the state holds and how the lock behaves under contention. Bancada gives a test its own
// temporary folder, state and media scope, and the scope can be told to refuse. The audio version
// goes up with a successful opening, is kept across a close and is untouched by failures. Closing
// must not block its caller, so the tests hold the lock or keep the pool busy to force a deferred
// release.
struct EscopoEspiao : plataforma::EscopoMidia {
  std::vector<std::string> pastas;
  std::optional<std::string> recusar;
  Resultado<void> permitir_pasta(std::string_view pasta) override {
    if (recusar) return falha(*recusar);
    pastas.emplace_back(pasta);
    return {};
  }
};

// One recording with a screen path whose file is not created; opening such a project still
// succeeds.
Projeto projeto_minimo(std::string nome = "p") {
  Projeto p;
  p.versao = 1;
  p.nome = std::move(nome);
  p.criado = "2026-12-15T20:41:07";
  Gravacao g;
  g.id = "g1";
  g.alvo = AlvoMonitor{1, "M"};
  g.duracao = 2;
  g.tela = {"midia/tela.mp4", 1920, 1080, 60, 120, "software"};
  p.gravacoes.push_back(g);
  return p;
}

struct Bancada {
  PastaTemporaria t;
  EstadoEditor estado;
  EscopoEspiao escopo;

  std::string pasta(const std::string& nome, const Projeto& p) {
    fs::create_directories(t.caminho / nome);
    EXPECT_TRUE(salvar_projeto(p, (t.caminho / nome).string()));
    return (t.caminho / nome).string();
  }
  Resultado<AberturaProjeto> abrir(const std::string& caminho) {
    return abrir_projeto(estado, caminho, escopo, nullptr);
  }
};

// The screen video damaged in the ways a copy or a full disk leaves it:
// the answer's `tela_danificada`, as the page gets it.
TEST(AbrirProjeto, UmaTelaDanificadaEDitaNaResposta) {
  // The fraction is the part kept, so cortar(0) leaves an empty file.
  const auto cortar = [](double fracao) {
    return [fracao](const fs::path& v) {
      fs::resize_file(v, std::uintmax_t(double(fs::file_size(v)) * fracao));
    };
  };
  const struct Caso {
    const char* nome;
    std::function<void(const fs::path&)> estragar;
    bool danificada;
  } casos[] = {
      {"whole", [](const fs::path&) {}, false},
      {"cut to 90 %", cortar(0.9), true},
      {"cut to 50 %", cortar(0.5), true},
      {"first KiB flipped",
       [](const fs::path& v) {
         std::fstream f(v, std::ios::in | std::ios::out | std::ios::binary);
         std::string b(1024, '\0');
         f.read(b.data(), std::streamsize(b.size()));
         for (char& c : b) c = char(~c);
         // The read has moved the stream to 1024; it must go back to the start before writing, or
         // the flipped block would land after the original. Switching from reading to writing also
         // needs such a seek.
         f.seekp(0);
         f.write(b.data(), std::streamsize(b.size()));
       },
       true},
      {"0 bytes", cortar(0), true},
      {"a FIFO",
       [](const fs::path& v) {
         // A plain open for reading on a FIFO without a writer blocks, so this case also shows
         // that opening the project does not hang on one.
         fs::remove(v);
         ASSERT_EQ(::mkfifo(v.c_str(), 0600), 0);
       },
       true},
  };
  teste::Fixture f;
  f.segundos = 10;
  f.audio = false;
  PastaTemporaria modelo;
  ASSERT_TRUE(teste::criar_projeto(modelo.caminho / "p", f));
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    Bancada b;
    const fs::path pasta = b.t.caminho / "p";
    fs::copy(modelo.caminho / "p", pasta, fs::copy_options::recursive);
    c.estragar(pasta / "midia/tela.mp4");
    auto r = b.abrir(pasta.string());
    // Damage does not make opening fail; the flag is how the page learns of it.
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_NE(
        json::compacto(*r).find(c.danificada ? "\"tela_danificada\":true" : "\"tela_danificada\":false"),
        std::string::npos);
  }
}

TEST(AbrirProjeto, ContadorEResposta) {
  Bancada b;
  const std::string p = b.pasta("a", projeto_minimo());
  // The trailing slash is kept in the path echoed back but must not be doubled in the paths built
  // from it.
  auto r = b.abrir(p + "/");
  ASSERT_TRUE(r) << r.error().texto();
  EXPECT_EQ(r->versao_audio, 1u);
  EXPECT_EQ(r->caminho, p + "/");  // as sent
  EXPECT_EQ(r->tela, p + "/midia/tela.mp4");
  ASSERT_EQ(b.escopo.pastas.size(), 1u);
  EXPECT_EQ(b.escopo.pastas[0], p + "/midia");
  const std::string resposta = json::compacto(*r);
  EXPECT_EQ(resposta.rfind("{\"caminho\":", 0), 0u);
  EXPECT_NE(resposta.find(",\"projeto\":{\"versao\":1,"), std::string::npos);
  EXPECT_NE(resposta.find("\"musica\":null"), std::string::npos);
  EXPECT_NE(resposta.find("\"tela\":\"" + p + "/midia/tela.mp4\",\"versao_audio\":1}"), std::string::npos);

  bool respondido = false;
  // The state belongs to the Bancada, so the shared_ptr gets a deleter that does nothing; the
  // default one would delete a member.
  auto estado = std::shared_ptr<EstadoEditor>(&b.estado, [](EstadoEditor*) {});
  // With no pool and the lock free, the answer comes before the call returns.
  fechar_projeto(estado, nullptr, [&] { respondido = true; });
  EXPECT_TRUE(respondido);
  EXPECT_EQ(b.abrir(p)->versao_audio, 2u);
}

TEST(AbrirProjeto, FalhasDeixamTudoComoEstava) {
  Bancada b;
  const std::string boa = b.pasta("boa", projeto_minimo("boa"));
  Projeto vazio = projeto_minimo("vazio");
  vazio.gravacoes.clear();
  const std::string sem_gravacao = b.pasta("vazio", vazio);
  ASSERT_TRUE(b.abrir(boa));

  auto falta = b.abrir((b.t.caminho / "nada").string());
  ASSERT_FALSE(falta);
  EXPECT_EQ(falta.error().texto().rfind("ler projeto.json: ", 0), 0u);

  for (auto [idioma, texto] : {std::pair{0, "projeto sem gravação"},
                               {1, "project has no recording"},
                               {2, "proyecto sin grabación"}}) {
    IDIOMA_UI = static_cast<std::uint8_t>(idioma);
    auto r = b.abrir(sem_gravacao);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().texto(), texto);
  }
  IDIOMA_UI = 0;

  b.escopo.recusar = "recusado";
  auto recusa = b.abrir(boa);
  ASSERT_FALSE(recusa);
  EXPECT_EQ(recusa.error().texto(), "recusado");
  b.escopo.recusar.reset();

  // Still the one folder from the first opening: the project without a recording was turned down
  // before permission was asked for, and the refused one was not recorded.
  EXPECT_EQ(b.escopo.pastas.size(), 1u);
  EXPECT_EQ(b.estado.versao_audio.load(), 1u);
  EXPECT_EQ((*b.estado.aberto.ler())->projeto.nome, "boa");
  EXPECT_EQ(b.abrir(boa)->versao_audio, 2u);
}

TEST(AbrirProjeto, ReabrirRecarregaDoDisco) {
  Bancada b;
  const std::string p = b.pasta("a", projeto_minimo());
  ASSERT_TRUE(b.abrir(p));
  (*b.estado.aberto.escrever())->projeto.edicao.fade_entrada = 3;
  // The change above was made in memory and not saved, so opening the same path again must drop it
  // and read 0 from the file.
  auto r = b.abrir(p);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->versao_audio, 2u);
  EXPECT_EQ((*b.estado.aberto.ler())->projeto.edicao.fade_entrada, 0.0f);
}

TEST(FecharProjeto, NaoEsperaNaThreadDoChamador) {
  Bancada b;
  ASSERT_TRUE(b.abrir(b.pasta("a", projeto_minimo())));
  auto estado = std::shared_ptr<EstadoEditor>(&b.estado, [](EstadoEditor*) {});
  plataforma::Pool pool;
  std::atomic<int> respostas{0};
  {
    // An edit holding the lock for a long rebuild.
    auto edicao = b.estado.aberto.escrever();
    const auto antes = std::chrono::steady_clock::now();
    // This thread holds the write lock, so waiting for it here would deadlock; the release has to
    // go to the pool.
    fechar_projeto(estado, &pool, [&] { ++respostas; });
    EXPECT_LT(std::chrono::steady_clock::now() - antes, 100ms);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(respostas.load(), 0);
  }
  for (int i = 0; i < 200 && respostas.load() == 0; ++i) std::this_thread::sleep_for(10ms);
  // A further wait after the first answer gives a wrongly repeated one time to show.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(respostas.load(), 1);
  EXPECT_FALSE(*b.estado.aberto.ler());
  // With no project open it answers too.
  fechar_projeto(estado, &pool, [&] { ++respostas; });
  EXPECT_EQ(respostas.load(), 2);
}

TEST(FecharProjeto, LiberacaoAdiadaNaoFechaOProjetoAbertoDepois) {
  Bancada b;
  ASSERT_TRUE(b.abrir(b.pasta("a", projeto_minimo("a"))));
  const std::string pasta_b = b.pasta("b", projeto_minimo("b"));
  auto estado = std::shared_ptr<EstadoEditor>(&b.estado, [](EstadoEditor*) {});
  // One blocking thread, kept busy: the deferred release runs only after B
  // has been opened, whatever the lock's order of waiters.
  plataforma::Pool pool({.trabalhadores = 1, .max_bloqueantes = 1});
  std::promise<void> soltar;
  auto ocupado = soltar.get_future().share();
  pool.bloqueante([ocupado] { ocupado.wait(); });
  std::atomic<int> respostas{0};
  {
    auto edicao = b.estado.aberto.escrever();
    // With the lock taken, the release is queued behind the busy thread; the block then ends and
    // frees the lock so that B can be opened.
    fechar_projeto(estado, &pool, [&] { ++respostas; });
  }
  ASSERT_TRUE(b.abrir(pasta_b));
  soltar.set_value();
  for (int i = 0; i < 500 && respostas.load() == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(respostas.load(), 1);
  auto aberto = b.estado.aberto.ler();
  ASSERT_TRUE(*aberto);
  // The late release must notice that another project has taken the place of the one it was asked
  // to close.
  EXPECT_EQ((*aberto)->projeto.nome, "b");
}

TEST(CaminhosCursor, Casos) {
  Bancada b;
  IDIOMA_UI = 1;
  auto nenhum = caminhos_cursor_projeto(b.estado);
  ASSERT_FALSE(nenhum);
  EXPECT_EQ(nenhum.error().texto(), "no project open");
  IDIOMA_UI = 0;

  Projeto p = projeto_minimo();
  p.gravacoes.push_back(p.gravacoes[0]);
  p.gravacoes[1].cursor = MidiaCursor{"midia/cursor.bin", "midia/cursores.json", 1, true};
  const std::string pasta = b.pasta("a", p);
  ASSERT_TRUE(b.abrir(pasta));
  auto sem = caminhos_cursor_projeto(b.estado);
  // Success with an empty value: a project without cursor files is not an error.
  ASSERT_TRUE(sem);
  EXPECT_FALSE(*sem);  // only the first recording counts

  (*b.estado.aberto.escrever())->projeto.gravacoes[0].cursor = p.gravacoes[1].cursor;
  auto com = caminhos_cursor_projeto(b.estado);
  ASSERT_TRUE(com && *com);
  EXPECT_EQ((*com)->log, pasta + "/midia/cursor.bin");
  EXPECT_EQ((*com)->formas, pasta + "/midia/cursores.json");
  EXPECT_TRUE((*com)->mostrar);

  (*b.estado.aberto.escrever())->projeto.gravacoes[0].cursor->formas = "../../etc/passwd";
  // The path climbs out of the project folder, so it is an error, not an empty value, even though
  // the log path is still good.
  auto fora = caminhos_cursor_projeto(b.estado);
  ASSERT_FALSE(fora);
  EXPECT_EQ(fora.error().texto(), "caminho fora do projeto: ../../etc/passwd");
}

TEST(TravaLE, EscritorQueEsperaPassaNaFrenteDeNovosLeitores) {
  ProtegidoLE<int> v;
  std::atomic<bool> escreveu{false};
  std::atomic<int> leituras_depois{0};
  std::vector<std::thread> leitores;
  // Readers that overlap, so the lock is never free between them.
  for (int k = 0; k < 4; ++k)
    leitores.emplace_back([&, k] {
      // Starts 0.25 ms apart with holds of 1 ms make the readers' turns overlap.
      std::this_thread::sleep_for(std::chrono::microseconds(250 * k));
      for (int i = 0; i < 200; ++i) {
        auto l = v.ler();
        if (escreveu) ++leituras_depois;
        std::this_thread::sleep_for(1ms);
      }
    });
  std::this_thread::sleep_for(20ms);
  {
    auto e = v.escrever();
    *e = 1;
    // Set while still holding the lock, so a reader that sees it true has got in after the writer.
    escreveu = true;
  }
  for (auto& t : leitores) t.join();
  // Had readers kept their turn, the writer would have waited for the end.
  EXPECT_GT(leituras_depois.load(), 400);
}

}  // namespace
}  // namespace nodi
