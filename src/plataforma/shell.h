#pragma once
// The application shell: GTK windows holding web views that share one web
// context, the command bridge to their pages, events and channels to them,
// and custom URI schemes. Everything here that is not marked "any thread"
// must be called on the main thread (see principal.h).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/erro.h"
#include "plataforma/ativos.h"
#include "plataforma/ponte.h"

namespace nodi::plataforma {

class Shell;

// Answers one call of a page exactly once, from any thread; the reply is
// carried to the main thread. Copies share the call: the first answer wins
// and later ones are dropped with a log line. When the last copy goes
// unanswered, the call fails with "command <name> was dropped unanswered".
class Respondedor {
public:
  Respondedor() = default;
  void json(std::string texto) const;  // "null" for no value
  void bytes(Bytes dados) const;
  void erro(std::string mensagem) const;
  // Success with JSON text, or the error's chain joined by ": ".
  void resultado(const Resultado<std::string>& r) const;
  bool respondido() const;

  // A call answered to a function of our own (tools and tests that drive
  // the dispatcher without a page): `entregar` gets the reply envelope once.
  static Respondedor para(std::string comando, std::function<void(std::string envelope)> entregar);

  struct Estado;
  explicit Respondedor(std::shared_ptr<Estado> estado) : estado_(std::move(estado)) {}

private:
  void enviar(std::string envelope) const;
  std::shared_ptr<Estado> estado_;
};

using Carga = std::variant<std::string, Bytes>;  // JSON text as posted, or raw bytes

// One command call from a page, as the dispatcher receives it.
struct Chamada {
  std::string comando;
  Carga carga;
  std::string janela;       // label of the calling window
  std::uint64_t vista = 0;  // the calling page, for channels
  // Arrival order, from 1, given by the dispatcher as calls come in: work
  // that runs on other threads can tell which of two calls was sent last.
  std::uint64_t ordem = 0;
  Respondedor responder;
};

// A stream from the back end to one page. The page opens it (`new Channel`)
// and passes it in a command argument as {"__canal": id}. Sending is
// queued through the main loop in order and never blocks; it reports false
// once the page has gone (window closed or page reloaded). Any thread.
class Canal {
public:
  Canal() = default;
  bool enviar_json(std::string json) const;
  bool enviar_bytes(std::span<const std::uint8_t> dados) const;
  bool vivo() const;
  std::uint64_t id() const { return id_; }

private:
  friend class Shell;
  Canal(Shell* shell, std::uint64_t vista, std::uint64_t geracao, std::uint64_t id)
      : shell_(shell), vista_(vista), geracao_(geracao), id_(id) {}
  bool enviar(std::string envelope) const;
  Shell* shell_ = nullptr;
  std::uint64_t vista_ = 0, geracao_ = 0, id_ = 0;
};

// A request on a custom URI scheme, answered once from any thread. When it
// goes unanswered the shell answers it with an error.
class PedidoEsquema {
public:
  std::string uri;
  std::string caminho;  // the path of the URI, without query
  std::string metodo;
  std::map<std::string, std::string> cabecalhos;  // names in lower case
  std::string janela;                             // label of the requesting window, or empty

  void responder(int status, std::string tipo, Bytes corpo,
                 std::map<std::string, std::string> cabecalhos = {}) const;
  void falhar(std::string mensagem) const;

  struct Estado;
  std::shared_ptr<Estado> estado_;
};

struct Posicao {
  int x = 0, y = 0;
};
struct Tamanho {
  unsigned largura = 0, altura = 0;
};
struct Retangulo {
  int x = 0, y = 0;
  unsigned largura = 0, altura = 0;
};
struct Monitor {
  Retangulo area;           // physical pixels
  Retangulo area_trabalho;  // physical pixels
  double escala = 1.0;
  std::string nome;
};

struct EventoJanela {
  enum class Tipo { movida, redimensionada, pedido_fechar, destruida };
  Tipo tipo = Tipo::movida;
  Posicao posicao;  // movida: outer position, physical pixels
  Tamanho tamanho;  // redimensionada: inner size, physical pixels

  // Only for pedido_fechar, and only during the handler's call.
  void impedir_fechamento() const {
    if (impedir_) *impedir_ = true;
  }
  bool* impedir_ = nullptr;
};

struct OpcoesJanela {
  std::string rotulo;
  std::string titulo = "Nodi";
  unsigned largura = 800, altura = 600;  // inner size, logical pixels
  bool visivel = true;
  bool decoracoes = true;
  bool redimensionavel = true;
  std::optional<Posicao> posicao;     // logical pixels; none lets the window manager choose
  std::string cor_fundo = "#0e0f11";  // window and web view before the page paints
  // An RGBA window whose page may leave pixels see-through (shown as such
  // only while a compositing manager runs); cor_fundo is then ignored.
  bool transparente = false;
  // false: the page is painted without WebKit's GL compositor. On a software
  // GL under load its composited frames come seconds apart, and a page that
  // moves on every animation frame then barely moves.
  bool composicao_acelerada = true;
  // The window can hold inner views (Shell::criar_vista_interna).
  bool vistas_internas = false;
  // The page; the label is appended as ?janela=<label>.
  std::string url = "nodi://app/index.html";
};

// A window of the shell with its web view. Main thread only; the shell owns
// it and destroys it when the window closes (after the `destruida` event).
class Janela {
public:
  virtual ~Janela() = default;
  virtual const std::string& rotulo() const = 0;

  virtual std::optional<bool> visivel() const = 0;
  virtual std::optional<bool> maximizada() const = 0;
  virtual std::optional<bool> minimizada() const = 0;
  virtual std::optional<Posicao> posicao_externa() const = 0;  // physical
  virtual std::optional<Tamanho> tamanho_interno() const = 0;  // physical
  virtual std::optional<Tamanho> tamanho_externo() const = 0;  // physical, with the frame
  virtual std::optional<Monitor> monitor_atual() const = 0;
  virtual std::optional<Monitor> monitor_primario() const = 0;

  virtual void definir_tamanho_interno(Tamanho fisico) = 0;
  virtual void definir_tamanho_minimo(Tamanho logico) = 0;
  virtual void definir_posicao(Posicao fisica) = 0;  // outer corner
  virtual void mostrar() = 0;
  virtual void esconder() = 0;
  virtual void maximizar() = 0;
  virtual void desmaximizar() = 0;
  virtual void desminimizar() = 0;
  virtual void focar() = 0;
  virtual void minimizar() {}
  // The window manager's full-screen state of the window (none while it has
  // no window), and the request to enter or leave it.
  virtual std::optional<bool> tela_cheia() const { return std::nullopt; }
  virtual void definir_tela_cheia(bool sim) { (void)sim; }
  // A move by the user, as a drag of the title bar from the pointer's place
  // (the page draws its own title bar); call on a left press.
  virtual void arrastar() {}
  // "#rrggbb": the window's and its web view's background.
  virtual void definir_cor_fundo(const std::string& cor) { (void)cor; }
  // A disabled window takes no input and ignores close requests, as a
  // disabled native window would.
  virtual void habilitar(bool sim) = 0;
  virtual bool habilitada() const = 0;
  virtual void fechar() = 0;              // as if the user asked: the close request comes first
  virtual std::uint64_t xid() const = 0;  // the X window, 0 when not realised
  virtual std::string titulo_pagina() const = 0;
  virtual std::string uri_pagina() const = 0;
};

struct OpcoesShell {
  std::span<const Ativo> ativos;  // served on nodi://app/
  bool console_na_saida = false;  // page console messages to standard output (tests)
  // A WebDriver may drive every window: the shared web context allows
  // automation, each web view is created as controlled by it, and the
  // driver's requests for a new view are answered. Set only from the
  // command line (--automacao).
  bool automacao = false;
  std::string nome_aplicacao = "Nodi";  // what the driver reports as the browser
  std::string versao_aplicacao;
};

class Shell {
public:
  using Despachante = std::function<bool(Chamada&&)>;
  using TratadorEventoJanela = std::function<void(const std::string& rotulo, EventoJanela)>;
  using TratadorEsquema = std::function<void(PedidoEsquema&&)>;

  // gtk_init, the shared web context and the nodi://app scheme. One per
  // process; fails when there is no display.
  static Resultado<std::unique_ptr<Shell>> iniciar(OpcoesShell opcoes);
  virtual ~Shell() = default;

  // The dispatcher: false means the name is not a command, and the shell
  // answers "Command <name> not found".
  virtual void ao_comando(Despachante d) = 0;
  virtual void ao_evento_janela(TratadorEventoJanela t) = 0;
  // A further scheme (e.g. "nodiaudio"); its handler runs on the main thread
  // and may answer later from any thread.
  virtual Resultado<void> registrar_esquema(const std::string& nome, TratadorEsquema t) = 0;

  virtual Resultado<Janela*> criar_janela(const OpcoesJanela& opcoes) = 0;
  // A web view of its own inside the window labelled `hospedeira` (made
  // with vistas_internas), lying over that window's page at the place given
  // by definir_posicao (from the page's top-left corner) and the size given
  // by definir_tamanho_interno; mostrar and esconder show and hide it. It
  // takes no input: the pointer reaches the page beneath. Its own page is
  // addressed by its label, as a window's; it goes with its window.
  virtual Resultado<Janela*> criar_vista_interna(const std::string& hospedeira, const OpcoesJanela& opcoes) {
    (void)hospedeira;
    (void)opcoes;
    return falha("this shell has no inner views");
  }
  virtual Janela* janela(std::string_view rotulo) = 0;
  virtual std::vector<std::string> rotulos() const = 0;

  // Any thread. The payload is JSON text ("" for null). Fails on a bad name.
  virtual Resultado<void> emitir(std::string nome, std::string json) = 0;
  virtual Resultado<void> emitir_para(std::string rotulo, std::string nome, std::string json) = 0;

  // The channel with the page's id, bound to the calling page. Any thread.
  virtual Canal canal(const Chamada& chamada, std::uint64_t id) = 0;

  // Runs the main loop on the calling (main) thread until pronto() holds or
  // the limit passes; false on the limit. For tests and tools that drive the
  // shell without a page.
  static bool rodar_ate(const std::function<bool()>& pronto, std::chrono::milliseconds limite);

  // Runs the main loop until sair; returns its code.
  virtual int executar() = 0;
  virtual void sair(int codigo) = 0;  // any thread

protected:
  friend class Canal;
  Canal novo_canal(std::uint64_t vista, std::uint64_t geracao, std::uint64_t id) {
    return Canal(this, vista, geracao, id);
  }
  virtual bool enviar_canal(std::uint64_t vista, std::uint64_t geracao, std::uint64_t id,
                            std::string envelope) = 0;
  virtual bool vista_viva(std::uint64_t vista, std::uint64_t geracao) const = 0;
};

}  // namespace nodi::plataforma
