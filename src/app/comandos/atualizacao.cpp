// The updater's commands and the application queries the pages make of the
// shell: the version and the name.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/atualizador.h"
#include "app/comandos/comandos.h"
#include "app/contexto.h"
#include "base/arquivos.h"
#include "base/idioma.h"
#include "base/protegido.h"
#include "base/registrar.h"
#include "gravacao/estado.h"
#include "plataforma/http.h"
#include "plataforma/minisign.h"
#include "plataforma/principal.h"
#include "plataforma/programa.h"

namespace nodi {

namespace {

// An installer larger than this is not ours.
constexpr std::size_t MAXIMO_BAIXADO = std::size_t(1) << 30;
// How often a download's progress reaches the page.
constexpr auto INTERVALO_PROGRESSO = std::chrono::milliseconds(50);

// The download waits in a file of its own beside the program, never in
// memory: an answer may be as large as the cap, or have no length at all.
struct Baixado {
  // The version, with the signature below, is copied from the offer when the download starts, so a
  // later search cannot change what this file is checked against.
  std::string versao;
  std::string assinatura;
  std::string arquivo;
  ~Baixado() {
    // Runs when the last shared_ptr to the download goes. An empty name means that no file was
    // created yet, so there is nothing to remove.
    if (!arquivo.empty()) ::unlink(arquivo.c_str());
  }
};

std::string texto_maior_que_oferecido() {
  return std::string(msg("o download passou do tamanho anunciado",
                         "the download went past its announced size",
                         "la descarga superó el tamaño anunciado"));
}

std::string texto_grande_demais() {
  return std::string(msg("o download é grande demais para ser uma atualização",
                         "the download is too large to be an update",
                         "la descarga es demasiado grande para ser una actualización"));
}

// What the search, download and install commands share, reached only through the lock of
// estado_atualizacao(). A search sets or clears the offer, a download needs an offer, and an
// install needs both an offer and a finished download.
struct EstadoAtualizacao {
  std::optional<AtualizacaoOferecida> pendente;
  // Shared, so an install holds its own reference: a search or a newer download may replace this
  // one without removing the file that the install is reading.
  std::shared_ptr<const Baixado> baixado;
  bool baixando = false;
  // Lowered only when an install fails. After a success it stays true, which refuses a second
  // install in the moment before the restart.
  bool instalando = false;
};

// A function-local static is built on first use, and C++ makes that first use thread-safe, so
// commands and pool threads may arrive in any order.
Protegido<EstadoAtualizacao>& estado_atualizacao() {
  static Protegido<EstadoAtualizacao> e;
  return e;
}

std::string sem_pendente() {
  return std::string(
      msg("nenhuma atualização pendente", "no pending update", "ninguna actualización pendiente"));
}

}  // namespace

void cmd_app_versao(Aplicacao&, Chamada& c) {
  c.responder.json(json::compacto(contexto_atual().versao));
}

void cmd_app_nome(Aplicacao&, Chamada& c) {
  c.responder.json(json::compacto(contexto_atual().nome));
}

// Reads the arguments on the calling thread, so a bad header is answered before any request is
// made, then asks the service on the pool. The page gets null when there is no offer, else an
// object with the offer's body and version.
void cmd_atualizacao_procurar(Aplicacao& app, Chamada& c) {
  Argumentos a(c);
  NODI_ARG(cabecalhos, a.opcional<json::Valor>("cabecalhos"));
  NODI_ARG(destino, destino_atualizacao(contexto_atual()));
  plataforma::PedidoHttp pedido;
  pedido.url = destino->url;
  pedido.permitir_http_local = destino->http_local;
  // The page's headers are appended after this one; one of the same name is added beside it and
  // does not replace it.
  pedido.cabecalhos.emplace_back("accept", "application/json");
  // The first star opens the Resultado and leaves an optional: a missing or null argument is no
  // error and adds no headers.
  if (*cabecalhos) {
    const json::Objeto* o = (*cabecalhos)->objeto();
    if (!o) {
      c.responder.erro(
          fmt::format("invalid args `cabecalhos` for command `{}`: expected an object", c.comando));
      return;
    }
    for (const auto& [n, v] : *o) {
      if (!v.texto()) {
        c.responder.erro(
            fmt::format("invalid args `cabecalhos` for command `{}`: header {} is not text", c.comando, n));
        return;
      }
      pedido.cabecalhos.emplace_back(n, *v.texto());
    }
  }
  responder_do_bloqueante(app, c, [pedido = std::move(pedido)]() -> Resultado<json::Valor> {
    auto r = plataforma::http_obter(pedido, 1 << 20);
    if (!r) return std::unexpected(std::move(r.error()).contexto("procurar atualização"));
    auto oferta = ler_resposta_servico(r->status, r->corpo, contexto_atual().versao);
    if (!oferta) return std::unexpected(oferta.error());
    // Locked only once the request has been answered, so a slow service does not hold up the other
    // commands.
    auto g = estado_atualizacao().travar();
    if (!*oferta) {
      // A finished download is kept here, but without an offer both the download and the install
      // command refuse to start.
      g->pendente.reset();
      return json::Valor();
    }
    // A new offer drops a download of another version.
    if (g->baixado && g->baixado->versao != (*oferta)->versao) g->baixado.reset();
    // Two stars: the Resultado was checked above for an error and the optional inside it for "no
    // offer".
    g->pendente = **oferta;
    return json::Valor(
        json::Objeto{{"body", json::Valor((*oferta)->body)}, {"versao", json::Valor((*oferta)->versao)}});
  });
}

// Claims the download under the lock, then fetches the file on the pool while sending Started,
// Progress and Finished events over the page's channel. Only a complete download is stored for the
// install command; a failed one removes its file.
void cmd_atualizacao_baixar(Aplicacao& app, Chamada& c) {
  Argumentos a(c);
  NODI_ARG(canal, a.canal(app, "canal"));
  AtualizacaoOferecida oferta;
  {
    auto g = estado_atualizacao().travar();
    if (!g->pendente) {
      c.responder.erro(sem_pendente());
      return;
    }
    if (g->baixando) {
      c.responder.erro(
          std::string(msg("a atualização já está sendo baixada", "the update is already downloading",
                          "la actualización ya se está descargando")));
      return;
    }
    // Raised in the same locked block that tested it, so two calls cannot both pass the test. The
    // offer is copied here too, as a search may replace it while the download runs.
    g->baixando = true;
    oferta = *g->pendente;
  }
  // A failure here is not answered: it only leaves local false, and the download goes on with the
  // offer's own URL.
  const auto destino = destino_atualizacao(contexto_atual());
  const bool local = destino && destino->http_local;
  responder_do_bloqueante(app, c, [canal = *canal, oferta = std::move(oferta), local]() -> Resultado<void> {
    auto b = std::make_shared<Baixado>();
    b->versao = oferta.versao;
    b->assinatura = oferta.assinatura;
    auto programa = plataforma::caminho_programa();
    if (!programa) {
      // Each early return has to lower the flag itself, or later calls would be told that a
      // download is still running.
      estado_atualizacao().travar()->baixando = false;
      return com_contexto(Resultado<void>(std::unexpected(programa.error())), "baixar atualização");
    }
    // A name of its own per download: an older one may still be held (and
    // removed when dropped) while this one is written.
    static std::atomic<unsigned> baixados{0};
    // With the program at /opt/app and process 4321, the first download is /opt/app.baixado-4321-1
    // and the next ends in -2.
    const std::string arquivo = fmt::format("{}.baixado-{}-{}", *programa, ::getpid(), ++baixados);
    auto aberto = criar_arquivo_novo(arquivo);
    if (!aberto) {
      estado_atualizacao().travar()->baixando = false;
      return com_contexto(Resultado<void>(std::unexpected(aberto.error())),
                          fmt::format("baixar atualização: {}", arquivo));
    }
    // Set only after the file was created: from here on, dropping b removes the file, which is how
    // the failures below clean up.
    b->arquivo = arquivo;
    const int fd = *aberto;
    std::uint64_t recebido = 0, limite = MAXIMO_BAIXADO;
    // The body callback can only answer false to stop the transfer, so the reason is left here and
    // becomes the error once http_baixar returns.
    std::optional<std::string> recusa;
    // Progress goes out summed over an interval: one message per chunk of a
    // fast download queued thousands of scripts on the main loop.
    std::uint64_t por_enviar = 0;
    auto ultimo_envio = std::chrono::steady_clock::now();
    // Sends the bytes gathered since the last message, not the running total, and nothing when
    // there are none.
    auto enviar_progresso = [&] {
      if (por_enviar == 0) return;
      canal.enviar_json(fmt::format("{{\"evento\":\"Progress\",\"pedaco\":{}}}", por_enviar));
      por_enviar = 0;
    };
    plataforma::PedidoHttp pedido{oferta.url, {}, local};
    auto r = plataforma::http_baixar(
        pedido,
        [&](std::optional<std::uint64_t> n) {
          // The limit can only shrink. An announced 5000 bytes makes it 5000; an announced 2 GiB,
          // or no length, leaves the 1 GiB cap.
          if (n && *n < limite) limite = *n;
          canal.enviar_json(
              fmt::format("{{\"evento\":\"Started\",\"tamanho\":{}}}", n ? std::to_string(*n) : "null"));
        },
        [&](std::span<const std::uint8_t> p) {
          // Tested before writing, so the file never grows past the limit: with a limit of 5000
          // and 4096 bytes received, a chunk of 1000 would make 5096 and is refused whole.
          if (recebido + p.size() > limite) {
            // A limit below the cap can only have come from the announced size, which tells the
            // two messages apart.
            recusa = limite < MAXIMO_BAIXADO ? texto_maior_que_oferecido() : texto_grande_demais();
            return false;
          }
          for (std::size_t feito = 0; feito < p.size();) {
            // write may take fewer bytes than it was given, so the loop goes on from where it
            // stopped; a call interrupted by a signal is simply repeated.
            const ssize_t n = ::write(fd, p.data() + feito, p.size() - feito);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
              recusa = fmt::format("{}: {}", b->arquivo, erro_os(errno));
              return false;
            }
            feito += std::size_t(n);
          }
          // Counted only when the whole chunk is on file.
          recebido += p.size();
          por_enviar += p.size();
          if (const auto agora = std::chrono::steady_clock::now();
              agora - ultimo_envio >= INTERVALO_PROGRESSO) {
            enviar_progresso();
            ultimo_envio = agora;
          }
          return true;
        });
    // close can report a write error that the system had put off. It is noted only if nothing
    // failed earlier, so the first cause is the one the page sees.
    if (::close(fd) != 0 && r && !recusa) recusa = fmt::format("{}: {}", b->arquivo, erro_os(errno));
    if (recusa) r = falha(*recusa);
    auto g = estado_atualizacao().travar();
    g->baixando = false;
    if (!r) return com_contexto(std::move(r), "baixar atualização");
    // The last chunks may have come within one interval. Sending them now makes the Progress
    // amounts add up to the full size before Finished.
    enviar_progresso();
    // Replaces an earlier download, whose file goes away once no install holds it.
    g->baixado = std::move(b);
    canal.enviar_json("{\"evento\":\"Finished\"}");
    return {};
  });
}

// Refuses during a recording, claims the install under the lock, then on the pool reads the file,
// checks its signature and its signed comment, replaces the program and schedules the restart. The
// checks must stay before the replacement, which is the step that changes the installed program.
void cmd_atualizacao_instalar(Aplicacao& app, Chamada& c) {
  // Replacing the program mid-recording would lose the recording.
  if (auto e = app.estado<Estado>(); e && ler_fase(*e) != Fase::ocioso) {
    c.responder.erro(std::string(msg("Termine a gravação para atualizar.", "Finish the recording to update.",
                                     "Termina la grabación para actualizar.")));
    return;
  }
  std::shared_ptr<const Baixado> baixado;
  {
    auto g = estado_atualizacao().travar();
    if (!g->baixado || !g->pendente || g->instalando) {
      c.responder.erro(g->instalando ? std::string(msg("a atualização já está sendo instalada",
                                                       "the update is already being installed",
                                                       "la actualización ya se está instalando"))
                                     : sem_pendente());
      return;
    }
    g->instalando = true;
    baixado = g->baixado;
  }
  // The call is moved into shared ownership because both the body and the pool's failure handler
  // may have to answer it; c must not be used after this.
  auto chamada = std::make_shared<Chamada>(std::move(c));
  // Ends a failed install: lowers the flag so it can be tried again, logs the error and answers
  // the page. The success path does not come through here.
  auto fim = [chamada](Resultado<void> r) {
    if (!r) {
      estado_atualizacao().travar()->instalando = false;
      registrar(fmt::format("instalar atualização: {}", r.error().texto()));
      chamada->responder.erro(r.error().texto());
    }
  };
  auto corpo = [&app, baixado, chamada, fim]() {
    const std::string& chave = contexto_atual().atualizador.chave_publica;
    if (chave.empty())
      return fim(
          falha(std::string(msg("nenhuma chave de atualização configurada", "no update key is configured",
                                "ninguna clave de actualización configurada"))));
    auto dados = ler_arquivo(baixado->arquivo, MAXIMO_BAIXADO);
    if (!dados)
      return fim(com_contexto(Resultado<void>(std::unexpected(dados.error())), "instalar atualização"));
    // A view and not a copy, so dados has to outlive it. The signature is checked over these same
    // bytes that later replace the program; the file is not read a second time.
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(dados->data()),
                                              dados->size());
    auto ok = plataforma::verificar_minisign(bytes, baixado->assinatura, chave);
    if (!ok) return fim(com_contexto(Resultado<void>(std::unexpected(ok.error())), "instalar atualização"));
    // Only a newer build signed as this very version is installed.
    if (auto r =
            conferir_comentario_assinado(*ok, baixado->versao, contexto_atual().versao, arquitetura_atual());
        !r)
      return fim(com_contexto(std::move(r), "instalar atualização"));
    auto caminho = plataforma::caminho_programa();
    if (!caminho) return fim(Resultado<void>(std::unexpected(caminho.error())));
    if (auto r = plataforma::substituir_programa(*caminho, bytes); !r)
      return fim(com_contexto(std::move(r), "instalar atualização"));
    ::unlink(baixado->arquivo.c_str());  // the program restarts: nothing else removes it
    registrar(fmt::format("atualização {} instalada em {}; reiniciando", baixado->versao, *caminho));
    chamada->responder.json("null");
    // Let the answer reach the page, then become the new program.
    std::thread([&app, caminho = *caminho] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      plataforma::no_principal([caminho] {
        if (auto r = plataforma::reiniciar_como(caminho); !r) registrar(r.error().texto());
      });
    }).detach();
    (void)app;
  };
  if (!app.pool) return corpo();
  app.pool->bloqueante(corpo, [chamada](const std::string& m) {
    // An exception leaves the body without passing through fim, so the flag is lowered here as
    // well.
    estado_atualizacao().travar()->instalando = false;
    chamada->responder.erro(m);
  });
}

}  // namespace nodi
