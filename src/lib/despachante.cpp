/*
 * Finds a call's name in a constant table and runs the matching body, on the calling thread or as
 * a pool task. A body first fetches the state it needs, then reads its arguments through
 * Argumentos, and NODI_ARG answers with the first failure and leaves. What gets past those checks
 * is answered with a result, null, or the message that the command is not available. Argumentos
 * parses the payload once and holds back a parse error until an argument is asked for.
 */
#include "lib/despachante.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "exportacao/estado_exportacao.h"
#include "gravacao/estado.h"
#include "json/json.h"
#include "json/utf8.h"
#include "lib/aplicacao.h"
#include "lib/idioma.h"
#include "lib/janela_principal.h"
#include "lib/registrar.h"
#include "plataforma/pool.h"

namespace nodi {

using plataforma::Chamada;

// The text is picked at run time, so fmt::runtime is needed and the compiler no longer checks it.
// A translation with a second {} would build and then throw when used.
std::string mensagem_indisponivel(std::string_view comando) {
  return fmt::format(fmt::runtime(msg("o comando {} ainda não está disponível nesta versão do Nodi",
                                      "command {} is not available yet in this version of Nodi",
                                      "el comando {} aún no está disponible en esta versión de Nodi")),
                     comando);
}

namespace {

// The payload of one call, read under the commands' wire keys.
class Argumentos {
public:
  // Reports no failure itself: a payload that is not text leaves bytes_ set, a parse error is kept
  // as text, and bruto reports either when the first argument is read.
  Argumentos(const Chamada& c) : c_(c) {
    if (const auto* t = std::get_if<std::string>(&c.carga)) {
      bytes_ = false;
      // Empty text is no syntax error. valor_ stays null, so a required key is reported as missing
      // and an optional one as absent.
      if (!t->empty()) {
        auto v = json::analisar_valor(*t);
        if (v) valor_ = std::move(*v);
        else erro_sintaxe_ = v.error().texto();
      }
    }
  }

  template <class T>
  Resultado<T> obter(std::string_view chave) {
    // A key present with null counts as present here: the null goes to the decoder for T, unlike
    // in opcional.
    auto v = bruto(chave, true);
    if (!v) return std::unexpected(v.error());
    return decodificar<T>(chave, **v);
  }

  // Absent when the key is missing or null.
  template <class T>
  Resultado<std::optional<T>> opcional(std::string_view chave) {
    // Being optional covers absence alone: a bytes payload, broken JSON or a value of the wrong
    // type still fails.
    auto v = bruto(chave, false);
    if (!v) return std::unexpected(v.error());
    if (!*v || (*v)->nulo()) return std::optional<T>{};
    auto r = decodificar<T>(chave, **v);
    if (!r) return std::unexpected(r.error());
    return std::optional<T>(std::move(*r));
  }

  // A channel the page opened, passed as {"__canal": id}.
  Resultado<plataforma::Canal> canal(Aplicacao& app, std::string_view chave) {
    auto v = bruto(chave, true);
    if (!v) return std::unexpected(v.error());
    // campo gives a null pointer for anything but an object, so a plain 3 and an object without
    // the key fail the same test. An id must be U64: {"__canal": 3} passes, while -1 and 3.0 are
    // of other kinds and are refused.
    const json::Valor* id = (*v)->campo("__canal");
    const json::Numero* n = id ? id->numero() : nullptr;
    if (!n || n->tipo != json::Numero::Tipo::U64)
      return falha(fmt::format("invalid args `{}` for command `{}`: invalid type: {}, expected a channel", chave,
                               c_.comando, json::descrever(**v)));
    return app.shell->canal(c_, n->u);
  }

private:
  // Success can carry a null pointer, which means an optional key was absent; callers that pass
  // true never see it. The order matters: bytes and syntax errors come first, since in both cases
  // valor_ is null and the key would look missing. The pointer refers into valor_ and must not
  // outlive this object.
  Resultado<const json::Valor*> bruto(std::string_view chave, bool obrigatorio) {
    if (bytes_)
      return falha(fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                               c_.comando, chave));
    if (!erro_sintaxe_.empty())
      return falha(fmt::format("invalid args `{}` for command `{}`: {}", chave, c_.comando, erro_sintaxe_));
    const json::Valor* v = valor_.campo(chave);
    if (!v && obrigatorio) return falha(fmt::format("command {} missing required key {}", c_.comando, chave));
    return v;
  }

  template <class T>
  Resultado<T> decodificar(std::string_view chave, const json::Valor& v) {
    auto r = json::de_valor<T>(v);
    if (!r) return falha(fmt::format("invalid args `{}` for command `{}`: {}", chave, c_.comando, r.error().mensagem));
    return std::move(*r);
  }

  // A reference: the call must outlive this object, which holds when both are used within one
  // body.
  const Chamada& c_;
  bool bytes_ = true;
  json::Valor valor_;
  std::string erro_sintaxe_;
};

// Looks the state up by type; parametro is used in the error text alone. The result shares
// ownership, so the state lives while the body holds it.
template <class T>
Resultado<std::shared_ptr<T>> estado_de(Aplicacao& app, const Chamada& c, std::string_view parametro) {
  auto e = app.estado<T>();
  if (!e)
    return falha(fmt::format("state `{}` of command `{}` was never registered", parametro, c.comando));
  return e;
}

// Runs the first failing step's error as the answer; true when all passed.
#define NODI_ARG(var, expr)               \
  auto var = (expr);                      \
  if (!var) {                             \
    c.responder.erro(var.error().texto()); \
    return;                               \
  }

void responder_indisponivel(Chamada& c) { c.responder.erro(mensagem_indisponivel(c.comando)); }

using Corpo = void (*)(Aplicacao&, Chamada&);

// One table row. corpo is a plain function pointer, so a body captures nothing and gets its input
// through app and the call.
struct Comando {
  std::string_view nome;
  bool em_lugar;
  Corpo corpo;
};

// --- bodies that live here --------------------------------------------------

void config_ler(Aplicacao& app, Chamada& c) {
  NODI_ARG(estado, estado_de<Estado>(app, c, "estado"));
  const Config copia = (*estado)->config.copia();
  c.responder.json(json::compacto(copia));
}

void janela_pronta(Aplicacao& app, Chamada& c) {
  plataforma::Janela* j = app.shell ? app.shell->janela(c.janela) : nullptr;
  if (!j) {
    c.responder.erro("current webview is not a WebviewWindow");
    return;
  }
  marcar_janela_pronta(app, c.janela);
  c.responder.json("null");
}

void nulo(Aplicacao&, Chamada& c) { c.responder.json("null"); }

void pasta_registros(Aplicacao&, Chamada& c) {
  const auto p = pasta_dados_ambiente();
  c.responder.json(json::compacto(p ? json::utf8_reparado(*p) : std::string()));
}

void cancelar_exportacao(Aplicacao& app, Chamada& c) {
  NODI_ARG(estado, estado_de<EstadoExportacao>(app, c, "estado"));
  {
    auto g = (*estado)->cancelar.travar();
    if (*g) (*g)->store(true);
  }
  c.responder.json("null");
}

// --- bodies still to come: decode what they take, then say so --------------

template <class EstadoT>
void so_estado(Aplicacao& app, Chamada& c) {
  // The state check comes first, so an unregistered EstadoT gives its own error.
  NODI_ARG(e, estado_de<EstadoT>(app, c, "estado"));
  responder_indisponivel(c);
}

void so_indisponivel(Aplicacao&, Chamada& c) { responder_indisponivel(c); }

void com_caminho(Aplicacao&, Chamada& c) {
  Argumentos a(c);
  NODI_ARG(caminho, a.obter<std::string>("caminho"));
  responder_indisponivel(c);
}

template <class EstadoT>
void estado_e_caminho(Aplicacao& app, Chamada& c) {
  NODI_ARG(e, estado_de<EstadoT>(app, c, "estado"));
  Argumentos a(c);
  NODI_ARG(caminho, a.obter<std::string>("caminho"));
  responder_indisponivel(c);
}

void modo_desenho(Aplicacao& app, Chamada& c) {
  NODI_ARG(e, estado_de<Estado>(app, c, "estado"));
  Argumentos a(c);
  NODI_ARG(ativo, a.obter<bool>("ativo"));
  responder_indisponivel(c);
}

void assinar_niveis(Aplicacao& app, Chamada& c) {
  NODI_ARG(e, estado_de<Estado>(app, c, "estado"));
  Argumentos a(c);
  NODI_ARG(canal, a.canal(app, "canal"));
  responder_indisponivel(c);
}

void cancelar_niveis(Aplicacao& app, Chamada& c) {
  NODI_ARG(e, estado_de<Estado>(app, c, "estado"));
  Argumentos a(c);
  NODI_ARG(id, a.obter<std::uint64_t>("id"));
  responder_indisponivel(c);
}

void selecionar_regiao(Aplicacao& app, Chamada& c) {
  NODI_ARG(e, estado_de<Estado>(app, c, "estado"));
  Argumentos a(c);
  NODI_ARG(tamanho, a.opcional<json::Valor>("tamanho"));
  responder_indisponivel(c);
}

void gravar(Aplicacao& app, Chamada& c) {
  NODI_ARG(e, estado_de<Estado>(app, c, "estado"));
  Argumentos a(c);
  NODI_ARG(pedido, a.obter<json::Valor>("pedido"));
  responder_indisponivel(c);
}

void config_salvar(Aplicacao& app, Chamada& c) {
  NODI_ARG(e, estado_de<Estado>(app, c, "estado"));
  Argumentos a(c);
  NODI_ARG(config, a.obter<Config>("config"));
  responder_indisponivel(c);
}

void listar_recentes(Aplicacao& app, Chamada& c) {
  NODI_ARG(e, estado_de<Estado>(app, c, "estado"));
  Argumentos a(c);
  NODI_ARG(limite, a.obter<std::uint32_t>("limite"));
  responder_indisponivel(c);
}

void miniatura(Aplicacao&, Chamada& c) {
  Argumentos a(c);
  NODI_ARG(tipo, a.obter<std::string>("tipo"));
  // Not narrowed to a number here: a string id passes too, unlike largura.
  NODI_ARG(id, a.obter<json::Valor>("id"));
  NODI_ARG(largura, a.obter<std::uint32_t>("largura"));
  responder_indisponivel(c);
}

void renomear_projeto(Aplicacao&, Chamada& c) {
  Argumentos a(c);
  NODI_ARG(caminho, a.obter<std::string>("caminho"));
  NODI_ARG(nome, a.obter<std::string>("nome"));
  responder_indisponivel(c);
}

void previa_webcam(Aplicacao& app, Chamada& c) {
  NODI_ARG(e, estado_de<Estado>(app, c, "estado"));
  Argumentos a(c);
  NODI_ARG(dispositivo, a.opcional<std::string>("dispositivo"));
  NODI_ARG(canal, a.canal(app, "canal"));
  responder_indisponivel(c);
}

void editar(Aplicacao&, Chamada& c) {
  Argumentos a(c);
  NODI_ARG(edicao, a.obter<json::Valor>("edicao"));
  NODI_ARG(salvar, a.obter<bool>("salvar"));
  responder_indisponivel(c);
}

void picos(Aplicacao&, Chamada& c) {
  Argumentos a(c);
  NODI_ARG(trilha, a.obter<std::string>("trilha"));
  responder_indisponivel(c);
}

// Chave is a template argument so that one body serves several keys and still fits the plain
// function pointer in Comando.
template <const char* Chave>
void com_valor(Aplicacao&, Chamada& c) {
  Argumentos a(c);
  NODI_ARG(v, a.obter<json::Valor>(Chave));
  responder_indisponivel(c);
}

void detectar_silencios(Aplicacao&, Chamada& c) {
  Argumentos a(c);
  NODI_ARG(limiar, a.obter<float>("limiarDb"));
  NODI_ARG(minimo, a.obter<float>("minimoS"));
  NODI_ARG(margem, a.obter<float>("margemS"));
  responder_indisponivel(c);
}

void exportar(Aplicacao& app, Chamada& c) {
  NODI_ARG(e, estado_de<EstadoExportacao>(app, c, "estado"));
  Argumentos a(c);
  NODI_ARG(opcoes, a.obter<json::Valor>("opcoes"));
  NODI_ARG(canal, a.canal(app, "canal"));
  responder_indisponivel(c);
}

void destino_exportacao(Aplicacao& app, Chamada& c) {
  // Here the state goes by the name gravacao in the error text, where the other bodies say estado.
  NODI_ARG(g, estado_de<Estado>(app, c, "gravacao"));
  Argumentos a(c);
  NODI_ARG(formato, a.obter<std::string>("formato"));
  responder_indisponivel(c);
}

// Named arrays because a string literal cannot be a template argument for com_valor; these have
// static storage, so their addresses can.
constexpr char k_ajuste[] = "ajuste";
constexpr char k_zooms[] = "zooms";
constexpr char k_opcoes[] = "opcoes";

// The 51 commands; in place = on the calling (main) thread, else a task.
constexpr std::array<Comando, 51> COMANDOS{{
    {"pausar", true, so_estado<Estado>},
    {"retomar", true, so_estado<Estado>},
    {"comecar", true, so_estado<Estado>},
    {"config_ler", true, config_ler},
    {"fase_atual", true, so_estado<Estado>},
    {"modo_desenho", true, modo_desenho},
    {"overlay_modo", true, so_estado<Estado>},
    {"sobre_pronto", true, so_indisponivel},
    {"janela_pronta", true, janela_pronta},
    {"assinar_niveis", true, assinar_niveis},
    {"pasta_projetos", true, so_estado<Estado>},
    {"fechar_projeto", true, so_indisponivel},
    {"pasta_registros", true, pasta_registros},
    {"cancelar_niveis", true, cancelar_niveis},
    {"abrir_ao_iniciar", true, nulo},
    {"gravar_ao_iniciar", true, nulo},
    {"cancelar_selecao", true, so_estado<Estado>},
    {"selecionar_regiao", true, selecionar_regiao},
    {"cancelar_exportacao", true, cancelar_exportacao},
    {"parar", false, so_estado<Estado>},
    {"picos", false, picos},
    {"gravar", false, gravar},
    {"editar", false, editar},
    {"cliques", false, so_indisponivel},
    {"exportar", false, exportar},
    {"miniatura", false, miniatura},
    {"descartar", false, so_estado<Estado>},
    {"cursor_info", false, so_indisponivel},
    {"abrir_pasta", false, com_caminho},
    {"abrir_sobre", false, so_indisponivel},
    {"listar_audio", false, so_estado<Estado>},
    {"info_sistema", false, so_indisponivel},
    {"config_salvar", false, config_salvar},
    {"listar_fontes", false, so_indisponivel},
    {"previa_webcam", false, previa_webcam},
    {"abrir_projeto", false, com_caminho},
    {"trilha_cursor", false, com_valor<k_ajuste>},
    {"trilha_camera", false, com_valor<k_zooms>},
    {"listar_webcams", false, so_indisponivel},
    {"listar_recentes", false, listar_recentes},
    {"excluir_projeto", false, com_caminho},
    {"importar_imagem", false, com_caminho},
    {"importar_musica", false, com_caminho},
    {"renomear_projeto", false, renomear_projeto},
    {"mostrar_na_pasta", false, com_caminho},
    {"miniatura_projeto", false, com_caminho},
    {"zooms_automaticos", false, so_indisponivel},
    {"detectar_silencios", false, detectar_silencios},
    {"estimar_exportacao", false, com_valor<k_opcoes>},
    {"destino_exportacao", false, destino_exportacao},
    {"desligar_previa_webcam", false, so_estado<Estado>},
}};

#undef NODI_ARG

}  // namespace

// False means the name is not in the table: nothing was answered and chamada was not moved from,
// so the caller may still use it. True means the body has run or been handed to the pool.
bool despachar_comando(Aplicacao& app, Chamada&& chamada) {
  // A view of the call's name, so it must not be read after the move below.
  const std::string_view nome = chamada.comando;
  // The table's names run from 5 characters (parar, picos) to 22 (desligar_previa_webcam), so
  // other lengths are refused without a search. A new name outside that range needs new bounds
  // here.
  if (nome.size() < 5 || nome.size() > 22) return false;
  const Comando* cmd = nullptr;
  for (const auto& k : COMANDOS)
    if (k.nome == nome) {
      cmd = &k;
      break;
    }
  if (!cmd) return false;
  // Without a pool, commands meant for a task also run on the calling thread.
  if (cmd->em_lugar || !app.pool) {
    cmd->corpo(app, chamada);
    return true;
  }
  // The task and the error function both need the call after this function returns, so they share
  // it on the heap.
  auto c = std::make_shared<Chamada>(std::move(chamada));
  const Corpo corpo = cmd->corpo;
  // app is captured by reference and must outlive the queued task. The second function answers
  // with the message the pool gives it.
  app.pool->tarefa([&app, c, corpo] { corpo(app, *c); },
                   [c](const std::string& mensagem) { c->responder.erro(mensagem); });
  return true;
}

}  // namespace nodi
