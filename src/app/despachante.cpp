/*
 * Finds a page's command by name in a fixed table and runs its body, either on the calling thread
 * or as a task on the pool. A known call is numbered before it runs, so the number reflects
 * arrival even when pool tasks overtake each other. The returned bool only says whether the name
 * was known; results and errors travel through the call's own responder, possibly after this
 * function has returned.
 */
#include "app/despachante.h"

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "app/comandos/comandos.h"
#include "base/idioma.h"
#include "plataforma/pool.h"

namespace nodi {

namespace {

// One row of the table. The name is matched exactly, including case, and em_lugar decides the
// thread, so a body that may take long should not be marked true.
struct Comando {
  std::string_view nome;
  bool em_lugar;  // on the calling (main) thread; else a task on the run time
  CorpoComando corpo;
};

// The size is part of the type: a row beyond 71 does not compile, so raise it with each addition.
// A new name must also fit the length check in despachar_comando, whose bounds come from this
// table: "parar" has 5 bytes and "desligar_previa_webcam" has 22. A longer name would be listed
// here yet stay unreachable.
constexpr std::array<Comando, 71> COMANDOS{{
    {"pausar", true, cmd_pausar},
    {"retomar", true, cmd_retomar},
    {"comecar", true, cmd_comecar},
    {"config_ler", true, cmd_config_ler},
    {"app_nome", true, cmd_app_nome},
    {"app_versao", true, cmd_app_versao},
    {"fase_atual", true, cmd_fase_atual},
    {"modo_desenho", true, cmd_modo_desenho},
    {"overlay_modo", true, cmd_overlay_modo},
    {"sobre_pronto", true, cmd_sobre_pronto},
    {"janela_pronta", true, cmd_janela_pronta},
    {"assinar_niveis", true, cmd_assinar_niveis},
    {"pasta_projetos", true, cmd_pasta_projetos},
    {"fechar_projeto", true, cmd_fechar_projeto},
    {"pasta_registros", true, cmd_pasta_registros},
    {"enderecos_midia", true, cmd_enderecos_midia},
    {"cancelar_niveis", true, cmd_cancelar_niveis},
    {"abrir_ao_iniciar", true, cmd_abrir_ao_iniciar},
    {"gravar_ao_iniciar", true, cmd_gravar_ao_iniciar},
    {"cancelar_selecao", true, cmd_cancelar_selecao},
    {"selecionar_regiao", true, cmd_selecionar_regiao},
    {"cancelar_exportacao", true, cmd_cancelar_exportacao},
    {"parar", false, cmd_parar},
    {"picos", false, cmd_picos},
    {"gravar", false, cmd_gravar},
    {"editar", false, cmd_editar},
    {"cliques", false, cmd_cliques},
    {"exportar", false, cmd_exportar},
    {"miniatura", false, cmd_miniatura},
    {"descartar", false, cmd_descartar},
    {"cursor_info", false, cmd_cursor_info},
    {"abrir_pasta", false, cmd_abrir_pasta},
    {"abrir_sobre", false, cmd_abrir_sobre},
    {"listar_audio", false, cmd_listar_audio},
    {"info_sistema", false, cmd_info_sistema},
    {"config_salvar", false, cmd_config_salvar},
    {"listar_fontes", false, cmd_listar_fontes},
    {"previa_webcam", false, cmd_previa_webcam},
    {"abrir_projeto", false, cmd_abrir_projeto},
    {"trilha_cursor", false, cmd_trilha_cursor},
    {"trilha_camera", false, cmd_trilha_camera},
    {"listar_webcams", false, cmd_listar_webcams},
    {"listar_recentes", false, cmd_listar_recentes},
    {"excluir_projeto", false, cmd_excluir_projeto},
    {"importar_imagem", false, cmd_importar_imagem},
    {"importar_musica", false, cmd_importar_musica},
    {"renomear_projeto", false, cmd_renomear_projeto},
    {"mostrar_na_pasta", false, cmd_mostrar_na_pasta},
    {"miniatura_projeto", false, cmd_miniatura_projeto},
    {"zooms_automaticos", false, cmd_zooms_automaticos},
    {"detectar_silencios", false, cmd_detectar_silencios},
    {"estimar_exportacao", false, cmd_estimar_exportacao},
    {"destino_exportacao", false, cmd_destino_exportacao},
    {"desligar_previa_webcam", false, cmd_desligar_previa_webcam},
    {"janela_maximizada", true, cmd_janela_maximizada},
    {"janela_alternar_max", true, cmd_janela_alternar_maximizar},
    {"janela_alternar_cheia", true, cmd_janela_alternar_tela_cheia},
    {"janela_fechar", true, cmd_janela_fechar},
    {"janela_mostrar", true, cmd_janela_mostrar},
    {"janela_tamanho", true, cmd_janela_tamanho},
    {"janela_minimizar", true, cmd_janela_minimizar},
    {"janela_arrastar", true, cmd_janela_arrastar},
    {"janela_cor_fundo", true, cmd_janela_cor_fundo},
    {"previa_posicionar", true, cmd_previa_posicionar},
    {"area_ler_texto", true, cmd_area_ler_texto},
    {"area_escrever_texto", true, cmd_area_escrever_texto},
    {"dialogo_abrir", true, cmd_dialogo_abrir},
    {"dialogo_salvar", true, cmd_dialogo_salvar},
    {"atualizacao_baixar", false, cmd_atualizacao_baixar},
    {"atualizacao_instalar", false, cmd_atualizacao_instalar},
    {"atualizacao_procurar", false, cmd_atualizacao_procurar},
}};

}  // namespace

// A false return leaves the call unmoved and unanswered, although it is taken by rvalue reference.
bool despachar_comando(Aplicacao& app, Chamada&& chamada) {
  // This is a view of the call's own text, so it must not be used once the call has been moved
  // into shared ownership below.
  const std::string_view nome = chamada.comando;
  // Names are 5 to 22 bytes long; others are unknown without a look.
  if (nome.size() < 5 || nome.size() > 22) return false;
  // Points into the constant table, which lives as long as the process, so the pointer cannot
  // dangle.
  const Comando* cmd = nullptr;
  // The search is linear and stops at the first match, so of two rows with the same name the later
  // one would never run.
  for (const auto& k : COMANDOS)
    if (k.nome == nome) {
      cmd = &k;
      break;
    }
  if (!cmd) return false;
  // Calls come in one at a time (the shell's main thread), so this is the order they were sent in.
  static std::atomic<std::uint64_t> chegadas{0};
  // Incremented before it is read, so the first known command gets 1. Unknown names have already
  // returned and use up no number.
  chamada.ordem = ++chegadas;
  // With no pool set, each command runs in place, whatever its row says.
  if (cmd->em_lugar || !app.pool) {
    cmd->corpo(app, chamada);
    return true;
  }
  // The task and its error callback both need the call after this function has returned, so they
  // share ownership and the last one to go releases it.
  auto c = std::make_shared<Chamada>(std::move(chamada));
  const CorpoComando corpo = cmd->corpo;
  // The application is captured by reference and must outlive the queued tasks. The second
  // callable passes a message from the pool to the page as this call's error.
  app.pool->tarefa([&app, c, corpo] { corpo(app, *c); },
                   [c](const std::string& mensagem) { c->responder.erro(mensagem); });
  return true;
}

}  // namespace nodi
