// Stopping a recording. Until the finishing step lands, a started recording
// is released unfinished with its folder kept; the recording road replaces
// this body with the save of the project.
#include <filesystem>
#include <system_error>

#include "gravacao/controle.h"
#include "gravacao/janelas_auxiliares.h"
#include "lib/aplicacao.h"
#include "lib/idioma.h"

namespace nodi {

Resultado<std::string> parar_gravacao(Aplicacao& app, const std::shared_ptr<Estado>& estado) {
  std::unique_ptr<SessaoGravacao> sessao;
  {
    auto s = estado->sessao_gravacao.travar();
    sessao = std::move(*s);
  }
  if (!sessao)
    return falha(std::string(msg("nenhuma gravação em andamento", "no recording in progress",
                                 "no hay ninguna grabación en curso")));
  if (!sessao->relogio_iniciado()) {
    const std::string pasta = sessao->pasta();
    sessao.reset();
    std::error_code ec;
    std::filesystem::remove_all(pasta, ec);
    definir_fase(*estado, app, Fase::ocioso);
    fechar_janelas_gravacao(*estado, app);
    return falha(std::string(msg("a gravação não chegou a começar", "the recording never started",
                                 "la grabación no llegó a empezar")));
  }
  definir_fase(*estado, app, Fase::salvando);
  esconder_janela(app, "barra");
  sessao.reset();
  definir_fase(*estado, app, Fase::ocioso);
  fechar_janelas_gravacao(*estado, app);
  return falha(std::string(msg("a gravação ainda não pode ser salva nesta versão do Nodi",
                               "recordings cannot be saved yet in this version of Nodi",
                               "las grabaciones aún no se pueden guardar en esta versión de Nodi")));
}

}  // namespace nodi
