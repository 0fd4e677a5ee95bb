#pragma once
// The editor's state: the one open project, behind a reader-writer lock,
// and the generation number of its mixed audio, on which the page keys its
// preview audio. Writers (open, close, edit) swap or change the project
// under the write lock; readers hold the read lock only to copy.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/erro.h"
#include "editor/mixagem.h"
#include "editor/projeto.h"
#include "editor/trava_le.h"

namespace nodi {

struct ProjetoAberto {
  std::string caminho;  // the folder exactly as `abrir_projeto` was given it
  Projeto projeto;      // always holds at least one recording
  std::shared_ptr<const PlanoMixagem> audio;
};

struct EstadoEditor {
  ProtegidoLE<std::optional<ProjetoAberto>> aberto;
  // Only ever incremented by one, outside the lock; never reset.
  std::atomic<std::uint64_t> versao_audio{0};
  // Which open the project in `aberto` came from (that open's `versao_audio`),
  // 0 after a close. Changed only under the write lock, so a close that has
  // to wait for the lock can tell whether the project it meant is still there.
  std::atomic<std::uint64_t> geracao_aberta{0};
};

// "nenhum projeto aberto" in the UI language.
std::string texto_nenhum_projeto();

// The open project's folder, copied under the read lock.
Resultado<std::string> pasta_do_projeto_aberto(EstadoEditor& estado);

// The open project's folder and a copy of its first recording, taken under
// the read lock.
struct PrimeiraGravacao {
  std::string pasta;
  Gravacao gravacao;
};
Resultado<PrimeiraGravacao> primeira_gravacao(EstadoEditor& estado);

struct CaminhosCursor {
  std::string log;     // cursor.bin
  std::string formas;  // cursores.json
  bool mostrar = false;
};

// The first recording's cursor files joined to the folder; nothing when it
// has no cursor data.
Resultado<std::optional<CaminhosCursor>> caminhos_cursor_projeto(EstadoEditor& estado);

}  // namespace nodi
