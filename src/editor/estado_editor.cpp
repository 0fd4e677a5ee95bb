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

Resultado<std::optional<CaminhosCursor>> caminhos_cursor_projeto(EstadoEditor& estado) {
  std::string pasta;
  std::optional<MidiaCursor> cursor;
  {
    auto aberto = estado.aberto.ler();
    if (!*aberto) return falha(texto_nenhum_projeto());
    pasta = (*aberto)->caminho;
    const auto& gravacoes = (*aberto)->projeto.gravacoes;
    if (!gravacoes.empty()) cursor = gravacoes.front().cursor;
  }
  if (!cursor) return std::optional<CaminhosCursor>{};
  // A name that leaves the project folder is never opened.
  for (const std::string* nome : {&cursor->arquivo, &cursor->formas})
    if (!nome_dentro_do_projeto(*nome))
      return falha(fmt::format(fmt::runtime(msg("caminho fora do projeto: {}", "path outside the project: {}",
                                                "ruta fuera del proyecto: {}")),
                               *nome));
  return std::optional<CaminhosCursor>(CaminhosCursor{
      juntar_caminho(pasta, cursor->arquivo), juntar_caminho(pasta, cursor->formas), cursor->mostrar});
}

}  // namespace nodi
