#pragma once
// What every command body shares: the payload read under its wire keys, the
// managed states, and the bodies themselves, one per command, grouped by the
// subsystem that owns them (comandos/<subsystem>.cpp).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "base/aplicacao.h"
#include "base/erro.h"
#include "json/json.h"
#include "plataforma/pool.h"
#include "plataforma/shell.h"

namespace nodi {

using plataforma::Chamada;

// The payload of one call, read under the commands' wire keys.
class Argumentos {
public:
  explicit Argumentos(const Chamada& c);

  template <class T>
  Resultado<T> obter(std::string_view chave) {
    auto v = bruto(chave, true);
    if (!v) return std::unexpected(v.error());
    return decodificar<T>(chave, **v);
  }

  // Also refuses a decoded value that `recusar` (value -> optional message)
  // finds unusable, as an argument error.
  template <class T, class F>
  Resultado<T> obter(std::string_view chave, F recusar) {
    auto r = obter<T>(chave);
    if (!r) return r;
    if (auto m = recusar(*r)) return falha(mensagem_invalido(chave, *m));
    return r;
  }

  // Absent when the key is missing or null.
  template <class T>
  Resultado<std::optional<T>> opcional(std::string_view chave) {
    auto v = bruto(chave, false);
    if (!v) return std::unexpected(v.error());
    if (!*v || (*v)->nulo()) return std::optional<T>{};
    auto r = decodificar<T>(chave, **v);
    if (!r) return std::unexpected(r.error());
    return std::optional<T>(std::move(*r));
  }

  // A channel the page opened, passed as {"__canal": id}.
  Resultado<plataforma::Canal> canal(Aplicacao& app, std::string_view chave);

private:
  Resultado<const json::Valor*> bruto(std::string_view chave, bool obrigatorio);

  template <class T>
  Resultado<T> decodificar(std::string_view chave, const json::Valor& v) {
    auto r = json::de_valor<T>(v);
    if (!r) return falha(mensagem_invalido(chave, r.error().mensagem));
    return std::move(*r);
  }
  std::string mensagem_invalido(std::string_view chave, std::string_view motivo) const {
    return fmt::format("invalid args `{}` for command `{}`: {}", chave, c_.comando, motivo);
  }

  const Chamada& c_;
  bool bytes_ = true;
  json::Valor valor_;
  std::string erro_sintaxe_;
};

// A managed state by type; `parametro` names it in the failure.
template <class T>
Resultado<std::shared_ptr<T>> estado_de(Aplicacao& app, const Chamada& c, std::string_view parametro) {
  auto e = app.estado<T>();
  if (!e) return falha(fmt::format("state `{}` of command `{}` was never registered", parametro, c.comando));
  return e;
}

// A result as the answer: raw bytes for a byte result (thumbnails, sample
// runs), else compact JSON of the value; or the error's text.
template <class T>
void responder(Chamada& c, const Resultado<T>& r) {
  if (!r)
    c.responder.erro(r.error().texto());
  else if constexpr (std::is_void_v<T>)
    c.responder.json("null");
  else if constexpr (std::is_same_v<T, plataforma::Bytes>)
    c.responder.bytes(*r);
  else
    c.responder.json(json::compacto(*r));
}

// Runs `corpo` (answering a Resultado) on the blocking pool and answers the
// call from there; a body that throws answers the pool's failure text.
// Without a pool (tests) it runs on the calling thread.
template <class F>
void responder_do_bloqueante(Aplicacao& app, Chamada& c, F corpo) {
  if (!app.pool) return responder(c, corpo());
  auto chamada = std::make_shared<Chamada>(std::move(c));
  app.pool->bloqueante([chamada, corpo = std::move(corpo)]() mutable { responder(*chamada, corpo()); },
                       [chamada](const std::string& m) { chamada->responder.erro(m); });
}

// Takes a step's value, or answers its error and leaves the body.
#define NODI_ARG(var, expr)                \
  auto var = (expr);                       \
  if (!var) {                              \
    c.responder.erro(var.error().texto()); \
    return;                                \
  }

using CorpoComando = void (*)(Aplicacao&, Chamada&);

// Application shell (shell.cpp)
void cmd_janela_pronta(Aplicacao&, Chamada&);
void cmd_abrir_sobre(Aplicacao&, Chamada&);
void cmd_sobre_pronto(Aplicacao&, Chamada&);
void cmd_info_sistema(Aplicacao&, Chamada&);
void cmd_pasta_registros(Aplicacao&, Chamada&);
void cmd_abrir_ao_iniciar(Aplicacao&, Chamada&);
void cmd_gravar_ao_iniciar(Aplicacao&, Chamada&);
void cmd_abrir_pasta(Aplicacao&, Chamada&);
void cmd_mostrar_na_pasta(Aplicacao&, Chamada&);
void cmd_config_ler(Aplicacao&, Chamada&);
void cmd_cancelar_exportacao(Aplicacao&, Chamada&);

// Project model and editing (editor.cpp)
void cmd_abrir_projeto(Aplicacao&, Chamada&);
void cmd_editar(Aplicacao&, Chamada&);
void cmd_fechar_projeto(Aplicacao&, Chamada&);
void cmd_enderecos_midia(Aplicacao&, Chamada&);
void cmd_importar_musica(Aplicacao&, Chamada&);
void cmd_importar_imagem(Aplicacao&, Chamada&);

// Recording session and settings (gravacao.cpp)
void cmd_config_salvar(Aplicacao&, Chamada&);
void cmd_gravar(Aplicacao&, Chamada&);
void cmd_comecar(Aplicacao&, Chamada&);
void cmd_pausar(Aplicacao&, Chamada&);
void cmd_retomar(Aplicacao&, Chamada&);
void cmd_parar(Aplicacao&, Chamada&);
void cmd_descartar(Aplicacao&, Chamada&);
void cmd_fase_atual(Aplicacao&, Chamada&);
void cmd_overlay_modo(Aplicacao&, Chamada&);
void cmd_selecionar_regiao(Aplicacao&, Chamada&);
void cmd_cancelar_selecao(Aplicacao&, Chamada&);
void cmd_modo_desenho(Aplicacao&, Chamada&);
void cmd_assinar_niveis(Aplicacao&, Chamada&);
void cmd_cancelar_niveis(Aplicacao&, Chamada&);
void cmd_pasta_projetos(Aplicacao&, Chamada&);
void cmd_listar_recentes(Aplicacao&, Chamada&);
void cmd_miniatura_projeto(Aplicacao&, Chamada&);
void cmd_renomear_projeto(Aplicacao&, Chamada&);
void cmd_excluir_projeto(Aplicacao&, Chamada&);

// Sources: screens and windows (fontes.cpp)
void cmd_listar_fontes(Aplicacao&, Chamada&);
void cmd_miniatura(Aplicacao&, Chamada&);

// Devices: audio and webcams (dispositivos.cpp)
void cmd_listar_audio(Aplicacao&, Chamada&);
void cmd_listar_webcams(Aplicacao&, Chamada&);
void cmd_previa_webcam(Aplicacao&, Chamada&);
void cmd_desligar_previa_webcam(Aplicacao&, Chamada&);

// Editor processing (processamento.cpp)
void cmd_detectar_silencios(Aplicacao&, Chamada&);
void cmd_zooms_automaticos(Aplicacao&, Chamada&);
void cmd_trilha_camera(Aplicacao&, Chamada&);
void cmd_trilha_cursor(Aplicacao&, Chamada&);
void cmd_cursor_info(Aplicacao&, Chamada&);
void cmd_cliques(Aplicacao&, Chamada&);
void cmd_picos(Aplicacao&, Chamada&);

// The calling window, the clipboard and file dialogs (janela.cpp)
void cmd_janela_maximizada(Aplicacao&, Chamada&);
void cmd_janela_alternar_maximizar(Aplicacao&, Chamada&);
void cmd_janela_alternar_tela_cheia(Aplicacao&, Chamada&);
void cmd_janela_fechar(Aplicacao&, Chamada&);
void cmd_janela_mostrar(Aplicacao&, Chamada&);
void cmd_janela_tamanho(Aplicacao&, Chamada&);
void cmd_janela_minimizar(Aplicacao&, Chamada&);
void cmd_janela_arrastar(Aplicacao&, Chamada&);
void cmd_janela_cor_fundo(Aplicacao&, Chamada&);
// The label of the editor preview's own view, and its colour before its page paints.
inline constexpr std::string_view ROTULO_PREVIA = "previa";
inline constexpr const char* COR_FUNDO_PREVIA = "#0e0f11";
void cmd_previa_posicionar(Aplicacao&, Chamada&);
void cmd_area_ler_texto(Aplicacao&, Chamada&);
void cmd_area_escrever_texto(Aplicacao&, Chamada&);
void cmd_dialogo_abrir(Aplicacao&, Chamada&);
void cmd_dialogo_salvar(Aplicacao&, Chamada&);

// The updater and the application queries (atualizacao.cpp)
void cmd_app_versao(Aplicacao&, Chamada&);
void cmd_app_nome(Aplicacao&, Chamada&);
void cmd_atualizacao_procurar(Aplicacao&, Chamada&);
void cmd_atualizacao_baixar(Aplicacao&, Chamada&);
void cmd_atualizacao_instalar(Aplicacao&, Chamada&);

// Export (exportacao.cpp)
void cmd_exportar(Aplicacao&, Chamada&);
void cmd_estimar_exportacao(Aplicacao&, Chamada&);
void cmd_destino_exportacao(Aplicacao&, Chamada&);

}  // namespace nodi
