#pragma once
// Opening and closing the editor's project, and the build of its mixed audio.
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "base/erro.h"
#include "editor/estado_editor.h"
#include "plataforma/pool.h"
#include "plataforma/servidor_midia.h"

namespace nodi {

// The answer of `abrir_projeto`.
struct AberturaProjeto {
  std::string caminho;  // the argument as received
  Projeto projeto;      // as decoded: unknown keys dropped, defaults filled in
  std::string tela;     // the folder joined with the first recording's screen video
  std::uint64_t versao_audio = 0;
  // The screen video cannot be read, or holds clearly less than the project
  // says: the page warns on opening.
  bool tela_danificada = false;
};

// Reads the screen video's packets (no decoding) and compares its frames,
// or its end, with the recording's. A link out of the folder counts as damaged.
bool tela_danificada(const std::string& pasta, const Gravacao& gravacao);

// "projeto sem gravação" when the project has no recording.
Resultado<std::shared_ptr<const PlanoMixagem>> preparar_audio_projeto(const std::string& caminho,
                                                                      const Projeto& projeto);

// The end of the longest of the recording's screen video and sound tracks
// in seconds; 0 when none can be read.
double duracao_da_midia(const std::string& pasta, const Gravacao& g);
// A `duracao` more than a second past that end is that end: a day over a
// 7 s video sized the tracks and the export plan by the day. Kept when no
// media can be read.
void limitar_duracao_pela_midia(const std::string& pasta, Gravacao& g);

struct ProjetoCarregado {
  Projeto projeto;
  std::shared_ptr<const PlanoMixagem> audio;
};
// Reads projeto.json, bounds the first recording's `duracao` by its media
// and builds the mixed audio.
Resultado<ProjetoCarregado> carregar_projeto(const std::string& pasta);

// Loads the folder on the blocking pool with no lock held, lets the page
// load its `midia` folder, then swaps it in as the open project. Any
// failure leaves the state, the counter and the scope as they were.
Resultado<AberturaProjeto> abrir_projeto(EstadoEditor& estado, const std::string& caminho,
                                         plataforma::EscopoMidia& escopo, plataforma::Pool* pool);

// Releases the open project, if any, and then calls `pronto` once. Runs on
// the main thread without ever waiting there: when an edit holds the lock,
// the release is finished on the blocking pool.
void fechar_projeto(std::shared_ptr<EstadoEditor> estado, plataforma::Pool* pool,
                    std::function<void()> pronto);

}  // namespace nodi

template <>
struct nodi::json::Registro<nodi::AberturaProjeto> {
  static constexpr std::string_view nome = "AberturaProjeto";
  static constexpr auto campos = std::tuple{
      campo("caminho", &AberturaProjeto::caminho, Tipo::Obrigatorio),
      campo("projeto", &AberturaProjeto::projeto, Tipo::Obrigatorio),
      campo("tela_danificada", &AberturaProjeto::tela_danificada, Tipo::Obrigatorio),
      campo("tela", &AberturaProjeto::tela, Tipo::Obrigatorio),
      campo("versao_audio", &AberturaProjeto::versao_audio, Tipo::Obrigatorio),
  };
};
