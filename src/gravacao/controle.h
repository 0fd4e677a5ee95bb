#pragma once
// Starting, pausing and resuming a prepared recording (main thread), and
// stopping it (the recording road's operation, also used by the shortcut).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/erro.h"
#include "captura/pedido.h"
#include "gravacao/estado.h"

namespace nodi {

class Aplicacao;

inline constexpr auto ESPERA_CARIMBO = std::chrono::milliseconds(80);

// Prepares a recording (the capture on the blocking pool), places the bar
// and shows the countdown, or starts at once when the countdown is 0. Runs
// on a task worker.
Resultado<void> gravar(Aplicacao& app, const std::shared_ptr<Estado>& estado, const Pedido& pedido);

// `regioes_recentes` after recording a region of that size: moved to the
// front, at most five.
void lembrar_regiao(std::vector<TamanhoRegiao>& recentes, TamanhoRegiao tamanho);

// Shows the frame and the bar, announces "gravando" and stamps the clock
// 80 ms later. Without a session: "nothing prepared". Once per session: a
// call after the start, or before the stamp, does nothing.
Resultado<void> comecar(Aplicacao& app, const std::shared_ptr<Estado>& estado);
void pausar_gravacao(Aplicacao& app, Estado& estado);
void retomar_gravacao(Aplicacao& app, Estado& estado);

// The start-stamp thread's body.
void iniciar_relogio_janela(std::optional<std::uint64_t> janela_frente, std::function<void()> iniciar);

struct ResultadoGravacao {
  std::string caminho;
  std::string nome;
  double duracao = 0.0;
  std::string caminho_video;  // "gpu" or "software"
  std::vector<std::string> avisos;
};
std::string serializar_resultado_gravacao(const ResultadoGravacao& r);

// Takes the session out, finishes it and saves the project; the answer of
// `parar`, also run by the record shortcut. Task worker.
Resultado<ResultadoGravacao> parar_gravacao(Aplicacao& app, const std::shared_ptr<Estado>& estado);
// The user's message when a refused write ended a recording in `pasta`:
// the disk is full, the folder is read-only, or the system's words.
std::string mensagem_falha_escrita(const Erro& erro, const std::string& pasta);
// Takes `sessao` out when it is still the stored one and stops it as
// parar_gravacao does, telling the user why. Task worker.
void parar_por_falha(Aplicacao& app, const std::shared_ptr<Estado>& estado, const SessaoGravacao* sessao,
                     const Erro& erro);
// What a session calls on a refused write: parar_por_falha on a task worker.
std::function<void(Erro)> aviso_falha_escrita(Aplicacao& app, const std::shared_ptr<Estado>& estado,
                                              const SessaoGravacao* sessao);
// Takes the session out, finishes it and deletes its folder. Task worker.
void descartar(Aplicacao& app, const std::shared_ptr<Estado>& estado);

// The blocking tasks of the stop paths; the session was taken out before.
Resultado<ResultadoGravacao> salvar_gravacao(Estado& estado, std::unique_ptr<SessaoGravacao> sessao);
void abandonar_gravacao(Estado& estado, std::unique_ptr<SessaoGravacao> sessao);
void descartar_gravacao(Estado& estado, std::unique_ptr<SessaoGravacao> sessao);
// Stops the webcam unless the preview or a stored session still uses it.
void liberar_webcam_sem_uso(Estado& estado);

}  // namespace nodi

template <>
struct nodi::json::Registro<nodi::ResultadoGravacao> {
  static constexpr std::string_view nome = "ResultadoGravacao";
  static constexpr auto campos = std::tuple{
      campo("caminho", &ResultadoGravacao::caminho, Tipo::Obrigatorio),
      campo("nome", &ResultadoGravacao::nome, Tipo::Obrigatorio),
      campo("duracao", &ResultadoGravacao::duracao, Tipo::Obrigatorio),
      campo("caminho_video", &ResultadoGravacao::caminho_video, Tipo::Obrigatorio),
      campo("avisos", &ResultadoGravacao::avisos, Tipo::Obrigatorio),
  };
};
