// Preparing a recording: the phase reserved, the capture prepared on the
// blocking pool, the bar placed, then the countdown or the start.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/aplicacao.h"
#include "base/idioma.h"
#include "gravacao/controle.h"
#include "gravacao/janelas_auxiliares.h"
#include "plataforma/bloqueante.h"

namespace nodi {

namespace {

std::string em_andamento() {
  return std::string(msg("já existe uma gravação em andamento", "a recording is already in progress",
                         "ya hay una grabación en curso"));
}

// Back to the start screen after a recording that could not be prepared.
void desfazer_preparo(Aplicacao& app, Estado& estado) {
  definir_fase(estado, app, Fase::ocioso);
  definir_modo_overlay(estado, app, OverlayOculto{});
  for (const char* r : {"overlay", "barra", "desenho"}) esconder_janela(app, r);
  mostrar_principal(app);
}

// The countdown's rectangle: the region, or the recorded window's frame.
std::optional<RetanguloMonitor> retangulo_contagem(const SessaoGravacao& s) {
  if (auto r = s.regiao()) return r;
  if (auto j = s.janela()) return retangulo_janela(*j, s.monitor());
  return std::nullopt;
}

// Finishes the session and deletes its folder; waits without a state lock.
void abandonar_no_bloqueante(Aplicacao& app, Estado& estado, std::unique_ptr<SessaoGravacao> sessao) {
  (void)no_bloqueante(app.pool, [&]() -> Resultado<void> {
    abandonar_gravacao(estado, std::move(sessao));
    return {};
  });
}

// Releases a session left behind without finishing it: the new recording
// has armed the audio and webcam files in its place. A folder that holds
// nothing recorded goes with it.
void soltar_no_bloqueante(Aplicacao& app, std::unique_ptr<SessaoGravacao> sessao) {
  (void)no_bloqueante(app.pool, [&]() -> Resultado<void> {
    const bool iniciada = sessao->relogio_iniciado();
    const std::string pasta = sessao->pasta();
    soltar_sessao(std::move(sessao));
    if (!iniciada) {
      std::error_code ec;
      std::filesystem::remove_all(pasta, ec);
    }
    return {};
  });
}

}  // namespace

void lembrar_regiao(std::vector<TamanhoRegiao>& recentes, TamanhoRegiao tamanho) {
  std::erase(recentes, tamanho);
  recentes.insert(recentes.begin(), tamanho);
  if (recentes.size() > 5) recentes.resize(5);
}

Resultado<void> gravar(Aplicacao& app, const std::shared_ptr<Estado>& estado, const Pedido& pedido) {
  {
    auto f = estado->fase.travar();
    if (*f != Fase::ocioso) return falha(em_andamento());
    *f = Fase::contagem;  // reserved, not announced yet
  }
  esconder_janela(app, "main");
  if (const auto* r = std::get_if<PedidoRegiao>(&pedido)) {
    auto c = estado->config.travar();
    lembrar_regiao(c->regioes_recentes, {r->largura, r->altura});
    (void)salvar_configuracao(*c, estado->pasta_dados);  // the change stays in memory
  }
  const std::uint32_t contagem = estado->config.travar()->contagem;

  auto preparada = no_bloqueante(app.pool, [&] { return estado->motor->iniciar_captura(*estado, pedido); });
  if (!preparada) {
    desfazer_preparo(app, *estado);
    return std::unexpected(preparada.error());
  }
  std::unique_ptr<SessaoGravacao> sessao = std::move(*preparada);
  sessao->ao_falhar_escrita(aviso_falha_escrita(app, estado, sessao.get()));
  const auto rect = retangulo_contagem(*sessao);
  const InfoMonitor monitor = sessao->monitor();
  {
    // A session still stored here was left behind (its phase was reset
    // while it was being prepared): the new one takes its place.
    auto s = estado->sessao_gravacao.travar();
    std::swap(*s, sessao);
  }
  if (sessao) soltar_no_bloqueante(app, std::move(sessao));
  preparar_desenho(app, monitor);
  colocar_barra(app, *estado, monitor);
  definir_fase(*estado, app, Fase::contagem);
  if (contagem == 0) return comecar(app, estado);

  definir_modo_overlay(*estado, app, OverlayContagem{contagem, rect});
  if (auto r = mostrar_overlay(app, monitor, std::nullopt); !r) {
    // Nothing on screen would tell the user a recording waits: give it up.
    std::unique_ptr<SessaoGravacao> abandonada = std::move(*estado->sessao_gravacao.travar());
    if (abandonada) abandonar_no_bloqueante(app, *estado, std::move(abandonada));
    desfazer_preparo(app, *estado);
    return r;
  }
  return {};
}

}  // namespace nodi
