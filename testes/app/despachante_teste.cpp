// The command table, argument decoding and the bodies that live in the
// dispatcher, driven without a page.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "base/aplicacao.h"
#include "base/arquivos.h"
#include "base/idioma.h"
#include "editor/estado_editor.h"
#include "exportacao/estado_exportacao.h"
#include "gravacao/estado.h"
#include "gravacao/sessao_sintetica.h"
#include "gravacao/shell_falso.h"
#include "json/json.h"
#include "app/despachante.h"
#include "plataforma/dialogos.h"
#include "plataforma/lixeira.h"
#include "plataforma/pool.h"
#include "plataforma/shell.h"

namespace {

using namespace nodi;

// Carries one answer from the thread that gives it to the test that waits. The optional tells an
// answer that is an empty string from no answer at all.
struct Resposta {
  std::mutex m;
  std::condition_variable cv;
  std::optional<std::string> envelope;

  std::string esperar(std::chrono::seconds limite = std::chrono::seconds(10)) {
    std::unique_lock l(m);
    // The predicate also covers an answer that arrived before the wait began, and spurious
    // wakeups. On a timeout the text returned starts with neither J nor E, so it cannot pass for
    // an envelope.
    cv.wait_for(l, limite, [&] { return envelope.has_value(); });
    return envelope.value_or("(sem resposta)");
  }
  bool pronta() {
    std::lock_guard l(m);
    return envelope.has_value();
  }
};

// Runs commands against an application with a pool and three registered states but no shell, so
// window commands have no window to find. A test that needs a shell or other state sets it up
// itself.
class Despachante : public ::testing::Test {
protected:
  void SetUp() override {
    app.pool = &pool;
    auto estado = std::make_shared<Estado>();
    app.registrar_estado(estado);
    app.registrar_estado(std::make_shared<EstadoEditor>());
    app.registrar_estado(exportacao);
    // The language is a global that some tests change, so each test starts again from 0.
    IDIOMA_UI = 0;
  }

  // Dispatches without waiting; null for an unknown name.
  std::shared_ptr<Resposta> despachar(Aplicacao& a, std::string nome, plataforma::Carga carga) {
    // The responder holds a reference of its own, so an answer that comes after the test stopped
    // waiting still has somewhere to go.
    auto r = std::make_shared<Resposta>();
    plataforma::Chamada c;
    c.comando = nome;
    c.carga = std::move(carga);
    c.janela = "teste";
    c.responder = plataforma::Respondedor::para(nome, [r](std::string e) {
      std::lock_guard l(r->m);
      r->envelope = std::move(e);
      r->cv.notify_all();
    });
    // A false return means the name is not in the table. Null passes that on, so callers can tell
    // an unknown command from one that failed.
    if (!despachar_comando(a, std::move(c))) return nullptr;
    return r;
  }

  // Dispatches and returns (known, envelope); unknown names give no envelope.
  std::pair<bool, std::string> chamar(Aplicacao& a, std::string nome, plataforma::Carga carga) {
    auto r = despachar(a, std::move(nome), std::move(carga));
    if (!r) return {false, ""};
    return {true, r->esperar()};
  }
  // The known flag is dropped here, so an unknown name gives an empty string instead of an
  // envelope.
  std::string chamar(std::string nome, std::string json = "{}") { return chamar(app, nome, json).second; }

  // Declared before app, which points to it, so that the pool is destroyed after app.
  plataforma::Pool pool;
  Aplicacao app;
  // The fixture keeps its own reference so that a test can plant a cancel flag in the state the
  // commands use.
  std::shared_ptr<EstadoExportacao> exportacao = std::make_shared<EstadoExportacao>();
};

TEST_F(Despachante, NomesExatos) {
  // Just the lookup is checked here; the known commands may answer with an error. The second list
  // shows that letter case, a trailing space and one extra letter each make a name unknown.
  for (const char* nome : {"parar", "desligar_previa_webcam", "picos", "config_ler"})
    EXPECT_TRUE(chamar(app, nome, std::string("{}")).first) << nome;
  for (const char* nome : {"Parar", "parar ", "pararr", "nope", "abcd", "desligar_previa_webcamx", ""})
    EXPECT_FALSE(chamar(app, nome, std::string("{}")).first) << nome;
}

TEST_F(Despachante, ErrosDeArgumento) {
  // A payload is either JSON text or raw bytes, and each kind has its own error. The first case
  // sends limiar_db where the command expects limiarDb, and gets a missing key instead of a guess.
  // JSON that is not an object, such as [1], also reads as a missing key. The number 1 does not
  // pass for a boolean.
  struct {
    const char* comando;
    plataforma::Carga carga;
    const char* envelope;
  } casos[] = {
      {"detectar_silencios", std::string(R"({"limiar_db":-40,"minimoS":1,"margemS":0.1})"),
       R"(E"command detectar_silencios missing required key limiarDb")"},
      {"editar", std::string(R"({"edicao":{},"salvar":"sim"})"),
       R"(E"invalid args `salvar` for command `editar`: invalid type: string \"sim\", expected a boolean")"},
      {"abrir_pasta", plataforma::Bytes{1, 2, 3},
       R"(E"command abrir_pasta expected a value for key caminho but the IPC call used a bytes payload")"},
      {"abrir_pasta", std::string("[1]"), R"(E"command abrir_pasta missing required key caminho")"},
      {"modo_desenho", std::string(R"({"ativo":1})"),
       R"(E"invalid args `ativo` for command `modo_desenho`: invalid type: integer `1`, expected a boolean")"},
      {"listar_recentes", std::string(R"({"limite":-1})"),
       R"(E"invalid args `limite` for command `listar_recentes`: invalid value: integer `-1`, expected u32")"},
  };
  for (auto& c : casos) EXPECT_EQ(chamar(app, c.comando, c.carga).second, c.envelope) << c.comando;
}

TEST_F(Despachante, RegiaoMenorQueDoisRecusadaSemCriarPasta) {
  std::string modelo = (std::filesystem::temp_directory_path() / "nodi-despachante-XXXXXX").string();
  // mkdtemp writes the final name into modelo, so it needs the string's own mutable buffer.
  const std::filesystem::path raiz = ::mkdtemp(modelo.data());
  Config config;
  // This folder does not exist yet, so finding it after the refusals would show that a recording
  // had begun to set itself up.
  config.pasta = (raiz / "proj").string();
  config.contagem = 0;
  Aplicacao a;
  a.pool = &pool;
  a.registrar_estado(std::make_shared<Estado>(
      raiz.string(), "Nodi", config,
      std::make_shared<MotorSintetico>(std::vector<InfoMonitor>{monitor_sintetico()})));
  IDIOMA_UI = 1;
  // The last case has both sides too small and names just largura, so the width is judged first.
  // Its value is the lowest 32-bit integer and must come back in the message unchanged.
  struct {
    const char* tamanho;
    const char* motivo;
  } casos[] = {
      {R"("largura":-5,"altura":100)", "invalid value: integer `-5`, expected `largura` of at least 2"},
      {R"("largura":0,"altura":100)", "invalid value: integer `0`, expected `largura` of at least 2"},
      {R"("largura":100,"altura":1)", "invalid value: integer `1`, expected `altura` of at least 2"},
      {R"("largura":-2147483648,"altura":-1)",
       "invalid value: integer `-2147483648`, expected `largura` of at least 2"},
  };
  for (const auto& c : casos) {
    const std::string carga =
        std::string(R"({"pedido":{"tipo":"regiao","monitor":1,"x":0,"y":0,)") + c.tamanho + "}}";
    EXPECT_EQ(chamar(a, "gravar", carga).second,
              std::string("E\"invalid args `pedido` for command `gravar`: ") + c.motivo + "\"")
        << c.tamanho;
  }
  EXPECT_FALSE(std::filesystem::exists(raiz / "proj"));
  // Nothing was remembered either.
  EXPECT_EQ(a.estado<Estado>()->config.travar()->regioes_recentes, Config{}.regioes_recentes);
  std::filesystem::remove_all(raiz);
}

TEST_F(Despachante, CorposDaqui) {
  EXPECT_EQ(chamar("abrir_ao_iniciar"), "Jnull");
  EXPECT_EQ(chamar("gravar_ao_iniciar", R"({"qualquer":1})"), "Jnull");
  // The call carries the label teste, but there is no shell to hold such a window.
  EXPECT_EQ(chamar("janela_pronta"), R"(E"current webview is not a WebviewWindow")");

  // With no export running there is no flag to raise, and cancelling still succeeds. The second
  // call finds the planted flag and must set it.
  EXPECT_EQ(chamar("cancelar_exportacao"), "Jnull");
  auto flag = std::make_shared<std::atomic<bool>>(false);
  *exportacao->cancelar.travar() = flag;
  EXPECT_EQ(chamar("cancelar_exportacao"), "Jnull");
  EXPECT_TRUE(flag->load());
}

TEST_F(Despachante, PastaRegistros) {
  const char* antigo = std::getenv("APPDATA");
  // The value is copied before setenv, which may invalidate the pointer that getenv returned.
  const std::string guardado = antigo ? antigo : "";
  setenv("APPDATA", "/tmp/dados \xff", 1);
  // The byte 0xFF is not valid UTF-8, and JSON text must be, so it comes back as the replacement
  // character, bytes EF BF BD.
  EXPECT_EQ(chamar("pasta_registros"), "J\"/tmp/dados \xEF\xBF\xBD/com.kel.nodi\"");
  unsetenv("APPDATA");
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  const std::string x = xdg ? xdg : "", h = home ? home : "";
  // With APPDATA gone as well, no variable is left to build a path from, and the answer is an
  // empty string rather than an error.
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");
  EXPECT_EQ(chamar("pasta_registros"), "J\"\"");
  // Variables that were unset at the start stay unset; writing back an empty value would change
  // what later tests see.
  if (xdg) setenv("XDG_CONFIG_HOME", x.c_str(), 1);
  if (home) setenv("HOME", h.c_str(), 1);
  if (antigo) setenv("APPDATA", guardado.c_str(), 1);
}

TEST_F(Despachante, ConfigLerResponde16ChavesNaOrdem) {
  const std::string e = chamar("config_ler");
  // This must stop the test on failure, since the next step strips the first character as the J.
  ASSERT_EQ(e[0], 'J') << e;
  auto v = json::analisar_valor(e.substr(1));
  ASSERT_TRUE(v);
  // The answer's own order, not the parsed (sorted) one.
  const char* chaves[] = {"fonte",          "monitor",          "fps",     "contagem",
                          "mostrar_cursor", "teclas",           "sistema", "microfone",
                          "webcam",         "regioes_recentes", "pasta",   "exportacao",
                          "tema",           "codificador",      "barra",   "idioma"};
  // Each search starts at the previous match, so a key that comes too early is not found. The size
  // check at the end then rules out extra keys.
  std::size_t pos = 0;
  for (const char* k : chaves) {
    const auto p = e.find(std::string("\"") + k + "\":", pos);
    ASSERT_NE(p, std::string::npos) << k;
    pos = p;
  }
  EXPECT_EQ(v->objeto()->size(), 16u);
}

TEST_F(Despachante, EstadoNaoRegistrado) {
  // It has a pool but no states, so the command is known and dispatched, and has to answer with an
  // error that names the state it lacks.
  Aplicacao vazia;
  vazia.pool = &pool;
  EXPECT_EQ(chamar(vazia, "config_ler", std::string("{}")).second,
            R"(E"state `estado` of command `config_ler` was never registered")");
}

// Deletes waiting on the user's answer hold no task worker: with five of
// them asking (the main loop is not turned, so no question is answered),
// other commands still answer. Then the questions are answered.
TEST_F(Despachante, ExclusoesAguardandoConfirmacaoNaoPrendemOsComandos) {
  namespace fs = std::filesystem;
  // A file system without a trash, where a delete asks first.
  std::string modelo = "/dev/shm/nodi-excluir-XXXXXX";
  if (!::mkdtemp(modelo.data())) GTEST_SKIP() << "no writable /dev/shm";
  const fs::path raiz = modelo;
  fs::create_directory(raiz / "sonda");
  // A trial move of an empty folder shows whether this file system has a trash. If it has, or the
  // move fails, no delete would ask as this test needs, so it is skipped.
  if (auto s = plataforma::mover_para_lixeira((raiz / "sonda").string());
      !s || *s != plataforma::Lixeira::sem_lixeira) {
    fs::remove_all(raiz);
    GTEST_SKIP() << "/dev/shm has a trash here";
  }
  std::vector<std::string> projetos;
  for (int i = 0; i < 5; ++i) {
    const fs::path p = raiz / ("p" + std::to_string(i) + ".nodi");
    fs::create_directory(p);
    std::ofstream(p / "projeto.json") << "{}";
    projetos.push_back(p.string());
  }

  teste::ShellFalso shell;
  app.shell = &shell;
  // Read only when the loop turns: the first question is agreed to, the rest refused.
  const std::string respostas = (raiz / "respostas").string();
  // One answer for each of the five projects. The deletes run at the same time and may ask in any
  // order, so which project gets the yes is not known in advance.
  std::ofstream(respostas) << "sim\nnao\nnao\nnao\nnao\n";
  plataforma::substituir_dialogos(respostas);
  std::vector<std::shared_ptr<Resposta>> exclusoes;
  auto todas_prontas = [&] {
    // A null entry, from a dispatch that failed, counts as finished so that the clean-up does not
    // wait for it.
    return std::ranges::all_of(exclusoes, [](auto& r) { return !r || r->pronta(); });
  };
  // Even after a failed check the questions are answered before the pool goes.
  struct AoSair {
    // Declared after the shell, the list and the lambda it uses, so its destructor runs while they
    // still exist. It also clears app.shell, which points to a local of this test.
    std::function<void()> f;
    ~AoSair() { f(); }
  } responder_perguntas{[&] {
    plataforma::Shell::rodar_ate(todas_prontas, std::chrono::seconds(60));
    plataforma::substituir_dialogos("");
    app.shell = nullptr;
  }};

  for (const auto& p : projetos) {
    // The path is encoded as a JSON string, so characters that need escaping cannot break the
    // payload.
    exclusoes.push_back(despachar(app, "excluir_projeto", R"({"caminho":)" + json::compacto(p) + "}"));
    ASSERT_TRUE(exclusoes.back());
  }
  // Each delete waits on a blocking thread of its own; more than the task workers.
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The wait sleeps instead of turning the main loop, because turning it would answer the
  // questions too early. The deadline turns a stuck delete into a failed check instead of a hang.
  while (pool.threads_bloqueantes() < projetos.size() && std::chrono::steady_clock::now() < limite)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GE(pool.threads_bloqueantes(), projetos.size()) << "a delete never reached its question";

  // Sent while the five deletes are still waiting. If they held the task workers, this command
  // would time out.
  auto audio = despachar(app, "listar_audio", std::string("{}"));
  ASSERT_TRUE(audio);
  const std::string lista = audio->esperar(std::chrono::seconds(60));
  // Without a sound server the answer is its error; an answer all the same.
  if (std::getenv("PULSE_SERVER"))
    EXPECT_TRUE(lista.starts_with("J{")) << lista;
  else
    EXPECT_TRUE(lista.starts_with("J{") || lista.starts_with("E\"")) << lista;
  const std::string config = chamar("config_ler");
  EXPECT_TRUE(config.starts_with("J{\"fonte\":")) << config;
  for (std::size_t i = 0; i < exclusoes.size(); ++i) {
    // Checked after the other commands have answered, to prove that the deletes were still waiting
    // all that time and had touched nothing.
    EXPECT_FALSE(exclusoes[i]->pronta()) << projetos[i];
    EXPECT_TRUE(fs::exists(fs::path(projetos[i]) / "projeto.json")) << projetos[i];
  }

  // Turning the loop is what lets the questions be answered, so the deletes can end from here on.
  ASSERT_TRUE(plataforma::Shell::rodar_ate(todas_prontas, std::chrono::seconds(60)))
      << "a delete never ended after its answer";
  // One question per delete, naming its folder; find which one was agreed to.
  std::vector<std::string> pedidos;
  {
    std::ifstream f(respostas + ".pedidos");
    for (std::string linha; std::getline(f, linha);) pedidos.push_back(linha);
  }
  ASSERT_EQ(pedidos.size(), projetos.size());
  int confirmados = 0;
  for (std::size_t i = 0; i < projetos.size(); ++i) {
    // The closing quote is part of the search, so the path has to end there and not just begin the
    // same way.
    const auto pedido = std::ranges::find_if(
        pedidos, [&](const std::string& l) { return l.find(projetos[i] + "\"") != std::string::npos; });
    ASSERT_NE(pedido, pedidos.end()) << projetos[i];
    EXPECT_NE(pedido->find(R"("tipo":"pergunta")"), std::string::npos) << *pedido;
    const std::string fim = exclusoes[i]->esperar();
    // The log decides what to expect: a yes gives a null result and removes the folder, a no gives
    // an abort error and leaves the project file in place.
    if (pedido->find(R"("resposta":"sim")") != std::string::npos) {
      ++confirmados;
      EXPECT_EQ(fim, "Jnull") << projetos[i];
      EXPECT_FALSE(fs::exists(projetos[i])) << projetos[i];
    } else {
      EXPECT_NE(pedido->find(R"("resposta":"nao")"), std::string::npos) << *pedido;
      EXPECT_EQ(fim, R"(E"operation aborted")") << projetos[i];
      EXPECT_TRUE(fs::exists(fs::path(projetos[i]) / "projeto.json")) << projetos[i];
    }
  }
  // Without this count the loop would also pass if every question had been refused.
  EXPECT_EQ(confirmados, 1);
  fs::remove_all(raiz);
}

}  // namespace

namespace nodi {
namespace {

// Saves sent back to back run on task workers in no set order; what the
// file holds at the end is the last one sent, every time.
TEST(DespachanteOrdem, DoisSalvamentosSeguidosDeixamOSegundo) {
  namespace fs = std::filesystem;
  std::string modelo = (fs::temp_directory_path() / "nodi-ordem-XXXXXX").string();
  ASSERT_NE(::mkdtemp(modelo.data()), nullptr);
  plataforma::Pool pool;
  Aplicacao app;
  app.pool = &pool;
  auto motor = std::make_shared<MotorSintetico>(std::vector<InfoMonitor>{});
  auto estado = std::make_shared<Estado>(modelo, "Nodi", Config{}, motor);
  app.registrar_estado(estado);
  // The order in which workers pick up tasks varies from run to run, so one round could pass by
  // luck; twenty make a wrong order more likely to show.
  for (std::uint32_t i = 0; i < 20; ++i) {
    std::vector<std::shared_ptr<Resposta>> respostas;
    // The values do not repeat across rounds: 1000 and 1001 first, 1038 and 1039 last. A value
    // left over from an earlier round is therefore seen as wrong.
    for (std::uint32_t fps : {1000 + 2 * i, 1001 + 2 * i}) {
      Config c;
      c.fps = fps;
      // The device name carries the same number, so the audio monitors can be matched to the save
      // they came from.
      c.sistema.dispositivo = std::to_string(fps);
      auto r = std::make_shared<Resposta>();
      plataforma::Chamada chamada;
      chamada.comando = "config_salvar";
      chamada.carga = R"({"config":)" + json::compacto(c) + "}";
      chamada.responder = plataforma::Respondedor::para("config_salvar", [r](std::string e) {
        std::lock_guard l(r->m);
        r->envelope = std::move(e);
        r->cv.notify_all();
      });
      ASSERT_TRUE(despachar_comando(app, std::move(chamada)));
      respostas.push_back(r);
    }
    // Both saves must have answered before the file is read, or the second could still be on its
    // way.
    for (auto& r : respostas) ASSERT_EQ(r->esperar(), "Jnull");
    auto arquivo =
        json::de_texto<Config>(ler_arquivo((fs::path(modelo) / "config.json").string()).value_or(""));
    ASSERT_TRUE(arquivo);
    // The file, the configuration in memory and the audio monitors must all hold the second save,
    // 1001 + 2 * i. Agreement in just one of them would miss a save that was applied in a
    // different order elsewhere.
    EXPECT_EQ(arquivo->fps, 1001 + 2 * i);
    EXPECT_EQ(estado->config.copia().fps, 1001 + 2 * i);
    auto monitores = estado->monitores_audio.travar();
    // The cast gives null if the state holds no monitors or another kind, and the check below
    // stops the test before they are read.
    auto* m = dynamic_cast<MonitoresSinteticos*>(monitores->get());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->sistema.dispositivo.value_or(""), std::to_string(1001 + 2 * i));
  }
  fs::remove_all(modelo);
}

}  // namespace
}  // namespace nodi
