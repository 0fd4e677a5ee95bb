/*
 * Lets other code use the open project without holding its lock: each getter takes the read guard,
 * fails with the same text when nothing is open, and returns copies. Nothing here changes the
 * state.
 */
#include "editor/estado_editor.h"

#include "base/idioma.h"

namespace nodi {

std::string texto_nenhum_projeto() {
  return std::string(msg("nenhum projeto aberto", "no project open", "ningún proyecto abierto"));
}

Resultado<std::string> pasta_do_projeto_aberto(EstadoEditor& estado) {
  auto aberto = estado.aberto.ler();
  if (!*aberto) return falha(texto_nenhum_projeto());
  return (*aberto)->caminho;
}

Resultado<PrimeiraGravacao> primeira_gravacao(EstadoEditor& estado) {
  auto aberto = estado.aberto.ler();
  if (!*aberto) return falha(texto_nenhum_projeto());
  const auto& gravacoes = (*aberto)->projeto.gravacoes;
  if (gravacoes.empty()) return falha(texto_nenhum_projeto());  // opening refuses such a project
  // gravacoes is a reference into the guarded project; the copy is finished before aberto is
  // released.
  return PrimeiraGravacao{(*aberto)->caminho, gravacoes.front()};
}

Resultado<std::optional<CaminhosCursor>> caminhos_cursor_projeto(EstadoEditor& estado) {
  // Filled under the lock and used after it, so the paths are joined with the lock already free.
  std::string pasta;
  std::optional<MidiaCursor> cursor;
  {
    auto aberto = estado.aberto.ler();
    if (!*aberto) return falha(texto_nenhum_projeto());
    pasta = (*aberto)->caminho;
    const auto& gravacoes = (*aberto)->projeto.gravacoes;
    if (!gravacoes.empty()) cursor = gravacoes.front().cursor;
  }
  // No cursor data is a success holding an empty optional, not a failure.
  if (!cursor) return std::optional<CaminhosCursor>{};
  auto log = arquivo_do_projeto(pasta, cursor->arquivo);
  if (!log) return std::unexpected(log.error());
  auto formas = arquivo_do_projeto(pasta, cursor->formas);
  if (!formas) return std::unexpected(formas.error());
  return std::optional<CaminhosCursor>(CaminhosCursor{std::move(*log), std::move(*formas), cursor->mostrar});
}

}  // namespace nodi
