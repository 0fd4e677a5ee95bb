// The shell for real: WebKit pages under X running web/teste.html through
// the real bridge, with a toy dispatcher standing in for the product's.
#include "plataforma/shell.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>

#include "plataforma/ativos_web.h"
#include "plataforma/pool.h"

namespace nodi::plataforma {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

// Runs the real shell with its web pages and checks commands, channels, events, inner views and
// window state from both sides. A test opens a window, waits until its page has called
// teste_pronto, then sends a teste-cenario event naming what the page should try. The page answers
// with the teste_relatorio command, which despachar stores under scenario and window, and the test
// compares that report. Everything on the test side waits by running the shell's own loop, so
// handlers fill the shared maps while a test seems to stand still. A window must be open and ready
// before a scenario is sent to it.
struct Relatorio {
  bool ok = false;
  std::string detalhe;
};

// The commands of the test page. Heavy ones run on the pool, as the product's
// task commands do, so answers and channel messages come from other threads.
class Bancada {
public:
  // The handlers are set before any window exists, so the first call of a page already finds them.
  // They capture this, which ties them to the address of this object.
  Bancada() {
    auto s = Shell::iniciar({.ativos = ativos_web_teste(), .console_na_saida = true});
    if (!s) throw std::runtime_error(s.error().texto());
    shell = std::move(*s);
    shell->ao_comando([this](Chamada&& c) { return despachar(std::move(c)); });
    shell->ao_evento_janela([this](const std::string& r, EventoJanela e) {
      eventos.emplace_back(r, e.tipo);
      // The event is recorded one line earlier, so a close request that is then refused still
      // counts in eventos.
      if (e.tipo == EventoJanela::Tipo::pedido_fechar && impedir_fechar.contains(r)) e.impedir_fechamento();
    });
  }

  // Opens the test page and returns once it has reported ready, or null if the window could not be
  // made. prontas is filled by label and not emptied here, so reopening a label within one test
  // would not wait for the new page.
  Janela* abrir(const std::string& rotulo, bool visivel = true) {
    OpcoesJanela o;
    o.rotulo = rotulo;
    o.titulo = "teste " + rotulo;
    o.visivel = visivel;
    o.url = "nodi://app/teste.html";
    auto j = shell->criar_janela(o);
    EXPECT_TRUE(j) << (j ? "" : j.error().texto());
    EXPECT_TRUE(Shell::rodar_ate([&] { return prontas.contains(rotulo); }, 20s)) << rotulo << " never loaded";
    return j ? *j : nullptr;
  }

  // Runs one scenario in a window and returns its report. The request needs a "nome", since that
  // name and the window's label form the key under which the answer is awaited. On a timeout the
  // test is marked failed and a report with ok false comes back, so callers can go on to print
  // detalhe.
  Relatorio cenario(const std::string& janela, json pedido, std::chrono::milliseconds limite = 20s) {
    std::string nome = pedido["nome"];
    // An earlier report under the same key would end the wait at once with an old result. Several
    // tests run "fim" or "tamanho" more than once in one window, so it is dropped before the event
    // goes out.
    relatorios.erase({nome, janela});
    EXPECT_TRUE(shell->emitir_para(janela, "teste-cenario", pedido.dump()));
    bool veio = Shell::rodar_ate([&] { return relatorios.contains({nome, janela}); }, limite);
    EXPECT_TRUE(veio) << "no report of " << nome << " from " << janela;
    return veio ? relatorios[{nome, janela}] : Relatorio{false, "timeout"};
  }

  // Answers a page's command by name and returns whether the name is known. Quick commands answer
  // here; the others hand a copy of the responder to the pool and return true before the answer
  // exists. Tasks copy what they need, because c belongs to the caller and may be gone when they
  // run.
  bool despachar(Chamada&& c) {
    chamadas_por_janela[c.janela]++;
    auto args = [&] { return json::parse(std::get<std::string>(c.carga)); };
    const std::string& n = c.comando;
    if (n == "teste_pronto") {
      prontas.insert(c.janela);
      c.responder.json("null");
    } else if (n == "teste_relatorio") {
      auto a = args();
      // The key comes from the payload, not from c.janela, so the page has to report the same
      // scenario name and label that cenario was given.
      relatorios[{a["cenario"], a["janela"]}] = {a["ok"], a["detalhe"]};
      c.responder.json("null");
    } else if (n == "janela_pronta") {
      janela_pronta.insert(c.janela);
      c.responder.json("null");
    } else if (n == "ping") {
      c.responder.json("null");
    } else if (n == "eco") {
      c.responder.json(std::get<std::string>(c.carga));
    } else if (n == "quem") {
      c.responder.json(json(c.janela).dump());
    } else if (n == "falha") {
      // The quotes and the line break are there on purpose: the text has to be escaped on its way
      // to the page and arrive whole.
      c.responder.erro("deu \"errado\"\nlinha 2");
    } else if (n == "panico") {
      Respondedor r = c.responder;
      // The task throws instead of answering; the second function receives the message and turns
      // it into the command's error, so the page's call still ends.
      pool.tarefa([] { throw std::runtime_error("quebrou"); }, [r](const std::string& m) { r.erro(m); });
    } else if (n == "bytes") {
      std::size_t tamanho = args()["n"];
      pool.tarefa([r = c.responder, tamanho] {
        Bytes b(tamanho);
        // The pattern lets the receiver compute each byte from its position: 0, 7, 14 and so on,
        // with position 37 giving 259 & 255 = 3. As 7 is odd, the pattern goes through all 256
        // values before repeating, so a shifted or damaged block shows.
        for (std::size_t i = 0; i < tamanho; ++i) b[i] = static_cast<std::uint8_t>((i * 7) & 255);
        r.bytes(std::move(b));
      });
    } else if (n == "soma") {
      const auto& b = std::get<Bytes>(c.carga);
      // The size and the sum go back together, so lost bytes and changed values both show. The
      // 64-bit total leaves ample room for the sizes used here.
      std::uint64_t soma = 0;
      for (auto v : b) soma += v;
      c.responder.json(json{{"n", b.size()}, {"soma", soma}}.dump());
    } else if (n == "contar" || n == "contar_bytes") {
      auto a = args();
      Canal canal = shell->canal(c, a["canal"]["__canal"]);
      // Kept so that a test can hold the channel after the command has ended and see what becomes
      // of it when the page goes.
      ultimo_canal = canal;
      int total = a["n"];
      std::size_t tamanho = a.value("tamanho", 0);
      // n refers to the name inside c, so the comparison is made now and only its result travels
      // with the task.
      pool.tarefa([r = c.responder, canal, total, tamanho, bytes = n == "contar_bytes"] {
        for (int i = 0; i < total; ++i) {
          if (bytes) {
            Bytes b(tamanho, 0);
            // Marks both ends of the block with the message number, so order and completeness can
            // be checked: message 19 starts with 19 and ends with 236. This needs a tamanho of at
            // least 1.
            b.front() = static_cast<std::uint8_t>(i);
            b.back() = static_cast<std::uint8_t>(255 - i);
            canal.enviar_bytes(b);
          } else {
            canal.enviar_json(json{{"i", i}}.dump());
          }
        }
        // Sent by the same task after its last message. The order test relies on this: an answer
        // sent from elsewhere could overtake the messages.
        r.json("null");
      });
    } else if (n == "dormir") {
      int ms = args()["ms"];
      // The sleep holds its thread for the whole time, so it goes through bloqueante and not
      // through tarefa like the other pool commands.
      pool.bloqueante([r = c.responder, ms] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        r.json("null");
      });
    } else {
      // No answer has been sent on this path; the false tells the shell that the command is
      // unknown, and the refusal the page sees comes from there.
      return false;
    }
    return true;
  }

  std::unique_ptr<Shell> shell;
  Pool pool;
  std::set<std::string> prontas;
  std::set<std::string> janela_pronta;
  std::map<std::pair<std::string, std::string>, Relatorio> relatorios;
  std::map<std::string, int> chamadas_por_janela;
  std::vector<std::pair<std::string, EventoJanela::Tipo>> eventos;
  std::set<std::string> impedir_fechar;
  Canal ultimo_canal;
};

class Shell_ : public ::testing::Test {
protected:
  Bancada b;
};

TEST_F(Shell_, ComandoRespondeJsonEConheceAJanela) {
  b.abrir("main");
  auto r = b.cenario("main", {{"nome", "json"}});
  EXPECT_TRUE(r.ok) << r.detalhe;
}

TEST_F(Shell_, NomeDesconhecidoERecusadoComOTextoExato) {
  b.abrir("main");
  auto r = b.cenario("main", {{"nome", "desconhecido"}});
  EXPECT_TRUE(r.ok) << r.detalhe;
}

TEST_F(Shell_, ErrosRejeitamComOTexto) {
  b.abrir("main");
  for (const char* nome : {"erro", "panico"}) {
    auto r = b.cenario("main", {{"nome", nome}});
    EXPECT_TRUE(r.ok) << nome << ": " << r.detalhe;
  }
}

TEST_F(Shell_, BytesCruzamIntactosNosDoisSentidos) {
  b.abrir("main");
  // The 102400 bytes are 400 full rounds of the 256-value pattern.
  auto volta = b.cenario("main", {{"nome", "bytes"}, {"n", 102400}});
  EXPECT_TRUE(volta.ok) << volta.detalhe;
  auto ida = b.cenario("main", {{"nome", "bytes_ida"}, {"n", 100000}});
  EXPECT_TRUE(ida.ok) << ida.detalhe;
}

TEST_F(Shell_, MilMensagensDeCanalChegamEmOrdemAntesDaResposta) {
  b.abrir("main");
  auto r = b.cenario("main", {{"nome", "canal"}, {"n", 1000}});
  EXPECT_TRUE(r.ok) << r.detalhe;
  auto rb = b.cenario("main", {{"nome", "canal_bytes"}, {"n", 20}, {"tamanho", 102400}});
  EXPECT_TRUE(rb.ok) << rb.detalhe;
}

TEST_F(Shell_, TarefasRespondemNaOrdemEmQueTerminam) {
  b.abrir("main");
  auto r = b.cenario("main", {{"nome", "concorrente"}, {"n", 10}});
  EXPECT_TRUE(r.ok) << r.detalhe;
}

TEST_F(Shell_, EventoParaMainSoChegaAMain) {
  b.abrir("main");
  b.abrir("barra");
  ASSERT_TRUE(b.shell->emitir_para("main", "ping", R"({"n":1})"));
  // Without a label the event goes to both windows, which gives each list a known last entry. If
  // "ping" had leaked to barra, it would stand before "fim" there.
  ASSERT_TRUE(b.shell->emitir("fim", ""));
  // Per window, delivery is in order: "fim" comes after any "ping".
  EXPECT_EQ(b.cenario("main", {{"nome", "fim"}}).detalhe, R"(["ping","fim"])");
  EXPECT_EQ(b.cenario("barra", {{"nome", "fim"}}).detalhe, R"(["fim"])");
}

TEST_F(Shell_, PaginaEmiteParaOutraJanela) {
  b.abrir("main");
  b.abrir("barra");
  EXPECT_TRUE(b.cenario("main", {{"nome", "emitir"}, {"para", "barra"}, {"evento", "recado"}}).ok);
  EXPECT_EQ(b.cenario("barra", {{"nome", "fim"}}).detalhe, R"(["recado"])");
  // The sender's own list stays empty: an event addressed to another window is not echoed back.
  EXPECT_EQ(b.cenario("main", {{"nome", "fim"}}).detalhe, "[]");
}

TEST_F(Shell_, CargaDeEventoQueNaoEJsonERecusadaENadaRoda) {
  b.abrir("main");
  b.abrir("barra");
  // The payload would close an open parenthesis and set the title if it were pasted into a script
  // as text. The checks below look at three effects: the call is refused, barra gets no event, and
  // both titles stay as they were.
  auto r = b.cenario("main", {{"nome", "emitir_bruto"},
                              {"para", "barra"},
                              {"evento", "recado"},
                              {"carga", "1);document.title='injetado';(2"}});
  EXPECT_TRUE(r.ok) << "not refused: " << r.detalhe;
  // The report holds the error as JSON text, hence the quotes inside the expected string.
  EXPECT_EQ(r.detalhe, R"("event payload is not one JSON value")");
  EXPECT_EQ(b.cenario("barra", {{"nome", "fim"}}).detalhe, "[]");
  EXPECT_EQ(b.cenario("barra", {{"nome", "titulo"}}).detalhe, "teste");
  EXPECT_EQ(b.cenario("main", {{"nome", "titulo"}}).detalhe, "teste");
}

TEST_F(Shell_, NomeDeEventoInvalidoERecusado) {
  EXPECT_FALSE(b.shell->emitir("a\");alert(1);(\"", ""));
  EXPECT_FALSE(b.shell->emitir_para("main", "", "1"));
}

TEST_F(Shell_, FolhaDeEstiloEAceita) {
  b.abrir("main");
  auto r = b.cenario("main", {{"nome", "estilo"}});
  EXPECT_TRUE(r.ok) << "margin " << r.detalhe;
}

TEST_F(Shell_, ScriptEmLinhaNaoRoda) {
  b.abrir("main");
  auto r = b.cenario("main", {{"nome", "csp"}});
  EXPECT_TRUE(r.ok) << "inline script ran: " << r.detalhe;
}

TEST_F(Shell_, PaginaDeOutraOrigemNaoChamaComandos) {
  // abrir cannot be used here: it loads the test page and waits for a teste_pronto that this page
  // does not send. The page shows its result in its title instead, which the test can read without
  // the bridge.
  OpcoesJanela o;
  o.rotulo = "intruso";
  o.url =
      "data:text/html,<script>window.webkit.messageHandlers.nodi.postMessage({c:'eco',j:'{}'})"
      ".then(r=>document.title='R'+r,e=>document.title='X'+e)</script>";
  auto j = b.shell->criar_janela(o);
  ASSERT_TRUE(j);
  ASSERT_TRUE(Shell::rodar_ate([&] { return !(*j)->titulo_pagina().empty(); }, 20s));
  // R means the promise resolved, and the E after it marks the answer as an error. A refusal
  // therefore arrives as an ordinary reply, not as a rejection at this level.
  EXPECT_EQ((*j)->titulo_pagina(), R"(RE"commands are allowed only from nodi://app/")");
  // The refusal happened before the dispatcher: despachar counts a call before it looks at the
  // name, so even an unknown command would have raised this.
  EXPECT_EQ(b.chamadas_por_janela["intruso"], 0);
}

// A script's navigation never replaces a window's page: the window stays on
// the page the shell loaded.
TEST_F(Shell_, NavegacaoPorScriptNaoTrocaAPagina) {
  OpcoesJanela o;
  o.rotulo = "navega";
  o.url = "data:text/html,<script>document.title='ok';location.href='http://127.0.0.1:9/fora'</script>";
  auto j = b.shell->criar_janela(o);
  ASSERT_TRUE(j);
  // The title is set just before the navigation is tried, so seeing it proves that the script ran.
  ASSERT_TRUE(Shell::rodar_ate([&] { return (*j)->titulo_pagina() == "ok"; }, 20s));
  // Success here is a wait that runs out: the address has to stay unchanged for the full three
  // seconds.
  EXPECT_FALSE(Shell::rodar_ate([&] { return !(*j)->uri_pagina().starts_with("data:"); }, 3s))
      << (*j)->uri_pagina();
}

// A view inside a window, over its page: a page of its own under its own
// label for commands and events, at the place and size it is given, gone
// with its window. Only a window made for inner views takes one.
TEST_F(Shell_, VistaInternaTemPaginaPropriaNoLugarDadoEVaiComAJanela) {
  OpcoesJanela o;
  o.rotulo = "main";
  o.url = "nodi://app/teste.html";
  // abrir leaves this option at its default, so main is created by hand, while barra, opened with
  // abrir, serves as the window that must refuse a view.
  o.vistas_internas = true;
  ASSERT_TRUE(b.shell->criar_janela(o));
  ASSERT_TRUE(Shell::rodar_ate([&] { return b.prontas.contains("main"); }, 20s));
  b.abrir("barra");

  OpcoesJanela i;
  i.rotulo = "interna";
  i.url = "nodi://app/teste.html";
  i.visivel = false;
  EXPECT_FALSE(b.shell->criar_vista_interna("barra", i));
  // The outer label has to name an existing window.
  EXPECT_FALSE(b.shell->criar_vista_interna("nenhuma", i));
  auto v = b.shell->criar_vista_interna("main", i);
  ASSERT_TRUE(v) << v.error().texto();
  EXPECT_FALSE(b.shell->criar_vista_interna("main", i)) << "a second view under one label";
  ASSERT_TRUE(Shell::rodar_ate([&] { return b.prontas.contains("interna"); }, 20s));
  EXPECT_EQ((*v)->visivel(), false);
  (*v)->definir_posicao({40, 30});
  (*v)->definir_tamanho_interno({300, 200});
  (*v)->mostrar();
  EXPECT_EQ((*v)->visivel(), true);
  Relatorio r;
  // The new size reaches the page some time after the call, so the page is asked again until it
  // reports 300x200. cenario runs the loop inside this condition, so the waits are nested.
  ASSERT_TRUE(Shell::rodar_ate(
      [&] {
        r = b.cenario("interna", {{"nome", "tamanho"}});
        return r.detalhe == "300x200";
      },
      20s))
      << r.detalhe;
  // Events and page-to-page messages reach it by its label alone.
  ASSERT_TRUE(b.shell->emitir_para("interna", "ping", "1"));
  EXPECT_EQ(b.cenario("interna", {{"nome", "fim"}}).detalhe, R"(["ping"])");
  EXPECT_EQ(b.cenario("main", {{"nome", "fim"}}).detalhe, "[]");
  EXPECT_TRUE(b.cenario("main", {{"nome", "emitir"}, {"para", "interna"}, {"evento", "recado"}}).ok);
  // The page's list grows and is not cleared by reading it, so the earlier "ping" is still in
  // front.
  EXPECT_EQ(b.cenario("interna", {{"nome", "fim"}}).detalhe, R"(["ping","recado"])");
  (*v)->esconder();
  EXPECT_EQ((*v)->visivel(), false);

  b.shell->janela("main")->fechar();
  // The view is looked up by label like a window and must vanish with main, while barra is
  // untouched.
  EXPECT_TRUE(Shell::rodar_ate([&] { return !b.shell->janela("interna") && !b.shell->janela("main"); }, 20s));
  EXPECT_NE(b.shell->janela("barra"), nullptr);
}

TEST_F(Shell_, JanelaEscondidaTemTamanhoParaAPagina) {
  b.abrir("main", false);
  auto r = b.cenario("main", {{"nome", "tamanho"}});
  EXPECT_TRUE(r.ok) << r.detalhe;
  EXPECT_EQ(b.shell->janela("main")->visivel(), false);
}

// The product's first page under its policy: React boots, the fonts and
// the size of a hidden window are there, and it reports ready.
TEST_F(Shell_, PaginaInicialAvisaQueEstaPronta) {
  // No url is given, so the shell's default page loads. It reports through janela_pronta and not
  // teste_pronto, which is why abrir is not used.
  OpcoesJanela o;
  o.rotulo = "main";
  o.visivel = false;
  ASSERT_TRUE(b.shell->criar_janela(o));
  EXPECT_TRUE(Shell::rodar_ate([&] { return b.janela_pronta.contains("main"); }, 20s));
}

TEST_F(Shell_, GeometriaEEstadosDaJanela) {
  Janela* j = b.abrir("main");
  ASSERT_TRUE(j);
  auto primario = j->monitor_primario();
  ASSERT_TRUE(primario);
  EXPECT_EQ(primario->area.largura, 1920u);
  EXPECT_EQ(primario->area.altura, 1080u);
  EXPECT_EQ(primario->escala, 1.0);
  ASSERT_TRUE(j->monitor_atual());

  // Size and maximized state pass through the window manager and change later, so they are polled.
  // Hiding and showing are expected to be visible at once.
  j->definir_tamanho_interno({1000, 700});
  EXPECT_TRUE(Shell::rodar_ate(
      [&] {
        auto t = j->tamanho_interno();
        return t && t->largura == 1000 && t->altura == 700;
      },
      5s));
  // The window manager's frame makes the outer size at least the inner one.
  auto externo = j->tamanho_externo();
  ASSERT_TRUE(externo);
  EXPECT_GE(externo->largura, 1000u);
  EXPECT_GE(externo->altura, 700u);

  EXPECT_EQ(j->maximizada(), false);
  j->maximizar();
  EXPECT_TRUE(Shell::rodar_ate([&] { return j->maximizada() == true; }, 5s));
  j->desmaximizar();
  EXPECT_TRUE(Shell::rodar_ate([&] { return j->maximizada() == false; }, 5s));

  j->esconder();
  EXPECT_EQ(j->visivel(), false);
  j->mostrar();
  EXPECT_EQ(j->visivel(), true);
  EXPECT_NE(j->xid(), 0u);
}

TEST_F(Shell_, PedidoDeFecharPodeSerImpedidoEJanelaDesabilitadaNaoFecha) {
  Janela* j = b.abrir("sobre");
  ASSERT_TRUE(j);
  // The condition is never true, so the loop always runs the full 300 ms. Two of the three uses
  // expect the window to stay, and there is no event to wait for in that case.
  auto fechar_e_esperar = [&] {
    j->fechar();
    Shell::rodar_ate([] { return false; }, 300ms);
  };
  auto contar = [&](EventoJanela::Tipo t) {
    return std::count_if(b.eventos.begin(), b.eventos.end(),
                         [&](auto& e) { return e.first == "sobre" && e.second == t; });
  };

  b.impedir_fechar.insert("sobre");
  fechar_e_esperar();
  EXPECT_EQ(contar(EventoJanela::Tipo::pedido_fechar), 1);
  EXPECT_NE(b.shell->janela("sobre"), nullptr);

  b.impedir_fechar.clear();
  j->habilitar(false);
  fechar_e_esperar();
  // The counts add up over the whole test: the 1 is the refused request from before, so a disabled
  // window adds none.
  EXPECT_EQ(contar(EventoJanela::Tipo::pedido_fechar), 1) << "a disabled window saw the close request";
  EXPECT_NE(b.shell->janela("sobre"), nullptr);

  j->habilitar(true);
  fechar_e_esperar();
  EXPECT_EQ(contar(EventoJanela::Tipo::destruida), 1);
  EXPECT_EQ(b.shell->janela("sobre"), nullptr);
}

TEST_F(Shell_, CanalMorreComSuaPagina) {
  Janela* j = b.abrir("sobre");
  ASSERT_TRUE(j);
  ASSERT_TRUE(b.cenario("sobre", {{"nome", "canal"}, {"n", 1}}).ok);
  // A copy of the channel, held past the page's life. It has to learn of the page's end by itself:
  // vivo turns false and sending reports failure.
  Canal c = b.ultimo_canal;
  EXPECT_TRUE(c.vivo());
  j->fechar();
  ASSERT_TRUE(Shell::rodar_ate([&] { return b.shell->janela("sobre") == nullptr; }, 5s));
  EXPECT_FALSE(c.vivo());
  EXPECT_FALSE(c.enviar_json("1"));
}

TEST_F(Shell_, MovidaERedimensionadaChegamAoTratador) {
  Janela* j = b.abrir("main");
  ASSERT_TRUE(j);
  // Opening the window may already have produced size and move events, which would satisfy the
  // checks below without the two calls.
  b.eventos.clear();
  j->definir_tamanho_interno({900, 650});
  j->definir_posicao({200, 150});
  auto viu = [&](EventoJanela::Tipo t) {
    return std::any_of(b.eventos.begin(), b.eventos.end(),
                       [&](auto& e) { return e.first == "main" && e.second == t; });
  };
  EXPECT_TRUE(Shell::rodar_ate([&] { return viu(EventoJanela::Tipo::redimensionada); }, 5s));
  EXPECT_TRUE(Shell::rodar_ate([&] { return viu(EventoJanela::Tipo::movida); }, 5s));
}

}  // namespace
}  // namespace nodi::plataforma
