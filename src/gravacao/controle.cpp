#include "gravacao/controle.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "gravacao/janelas_auxiliares.h"
#include "base/aplicacao.h"
#include "base/idioma.h"
#include "plataforma/janelas.h"
#include "plataforma/principal.h"

namespace nodi {

namespace {
// The longest the bar waits for the thumbnail to be read without it: the
// user expects the bar almost as soon as the countdown ends.
constexpr auto ESPERA_MINIATURA = std::chrono::milliseconds(200);
}  // namespace

Resultado<void> comecar(Aplicacao& app, const std::shared_ptr<Estado>& estado) {
  std::optional<RetanguloMonitor> moldura;
  std::function<void()> iniciar;
  std::optional<std::uint64_t> janela_frente;
  bool alvo_janela = false;
  InfoMonitor monitor;
  const SessaoGravacao* minha = nullptr;
  {
    auto s = estado->sessao_gravacao.travar();
    if (!*s) return falha(std::string(msg("nada preparado", "nothing prepared", "nada preparado")));
    SessaoGravacao& sessao = **s;
    minha = &sessao;
    monitor = sessao.monitor();
    if (sessao.relogio_iniciado() || sessao.inicio_pedido) return {};
    sessao.inicio_pedido = true;
    if (auto r = sessao.regiao()) {
      moldura = r;
    } else if (auto j = sessao.janela()) {
      alvo_janela = true;
      moldura = retangulo_janela(*j, sessao.monitor());
    }
    iniciar = sessao.iniciador_relogio();
    janela_frente = sessao.janela_frente();
  }
  definir_fase(*estado, app, Fase::gravando);
  if (moldura) {
    definir_modo_overlay(*estado, app, OverlayMoldura{*moldura});
    // Placing the frame waits for the main thread, which may itself wait for
    // the session lock (a pause pressed now): the lock is not held meanwhile,
    // and a stop that came in between has the frame taken down again.
    auto mesma_sessao = [&] { return estado->sessao_gravacao.travar()->get() == minha; };
    if (mesma_sessao()) {
      (void)mostrar_overlay(app, monitor, moldura);
      if (!*estado->sessao_gravacao.travar()) {
        definir_modo_overlay(*estado, app, OverlayOculto{});
        esconder_janela(app, "overlay");
      }
    }
  } else {
    definir_modo_overlay(*estado, app, OverlayOculto{});
    esconder_janela(app, "overlay");
  }
  if (alvo_janela) std::thread(seguir_janela_gravada, std::ref(app), estado, moldura).detach();
  std::thread(iniciar_relogio_janela, janela_frente, std::move(iniciar)).detach();
  std::function<void()> miniatura;
  {
    auto s = estado->sessao_gravacao.travar();
    if (*s) miniatura = (*s)->gravador_miniatura();
  }
  // The thumbnail is read before the bar shows, unless reading it takes
  // longer than the bar may wait.
  auto feita = std::make_shared<std::atomic<bool>>(!miniatura);
  if (miniatura)
    std::thread([feita, miniatura = std::move(miniatura)] {
      miniatura();
      feita->store(true);
    }).detach();
  if (estado->config.copia().barra)
    std::thread([&app, estado, feita] {
      const auto fim = std::chrono::steady_clock::now() + ESPERA_MINIATURA;
      while (!feita->load() && std::chrono::steady_clock::now() < fim)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      liberar_barra(app, *estado);
    }).detach();
  return {};
}

void iniciar_relogio_janela(std::optional<std::uint64_t> janela_frente, std::function<void()> iniciar) {
  std::this_thread::sleep_for(ESPERA_CARIMBO);
  if (janela_frente) plataforma::trazer_para_frente(*janela_frente);
  if (iniciar) iniciar();
}

void pausar_gravacao(Aplicacao& app, Estado& estado) {
  bool iniciado = false;
  {
    auto s = estado.sessao_gravacao.travar();
    if (!*s) return;
    iniciado = (*s)->pausar_relogio();
  }
  if (iniciado) definir_fase(estado, app, Fase::pausado);
}

void retomar_gravacao(Aplicacao& app, Estado& estado) {
  {
    auto s = estado.sessao_gravacao.travar();
    if (!*s) return;
    (*s)->retomar_relogio();
  }
  definir_fase(estado, app, Fase::gravando);
}

}  // namespace nodi
