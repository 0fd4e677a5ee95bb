/*
 * Sizes "main" at start from janela.json or the monitor, shows it once, saves its geometry on
 * closing and ends the loop when it is destroyed. Move and resize events record the normal
 * geometry in GEOMETRIA_JANELA; a close request is either held and passed to the page with a
 * deadline, or accepted, and only then is the file written. Showing and forced closing go through
 * no_principal, and atomics carry the decisions between threads. INICIAR_MAXIMIZADA has to be
 * stored before the first showing consumes it.
 */
#include "app/janela_principal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <thread>

#include "json/json.h"
#include "base/arquivos.h"
#include "base/aplicacao.h"
#include "base/registrar.h"
#include "base/thread_solta.h"
#include "gravacao/estado.h"
#include "gravacao/projetos.h"
#include "exportacao/pendentes.h"
#include "gravacao/recuperar.h"
#include "plataforma/posicao_janela.h"
#include "plataforma/principal.h"
#include "splash/splash.h"

namespace nodi {

namespace {

// Longer than the page's own bound on its close work (5 s): a page that
// does not close by then is not going to, and the window closes anyway.
constexpr auto ESPERA_FECHAMENTO_PAGINA = std::chrono::seconds(10);

std::uint32_t limitar_u32(double v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(v);
}

}  // namespace

Resultado<std::string> caminho_janela_json() {
  const auto pasta = pasta_dados_ambiente();
  if (!pasta) return falha("no data folder");
  return (std::filesystem::path(*pasta) / "janela.json").string();
}

// A file that cannot be read and one that does not parse give the same empty answer, so
// aplicar_geometria_inicial falls back to the default size.
std::optional<EstadoJanela> ler_janela_json(const std::string& caminho) {
  const auto texto = ler_arquivo(caminho);
  if (!texto) return std::nullopt;
  auto r = json::de_texto<EstadoJanela>(*texto);
  if (!r) return std::nullopt;
  return *r;
}

void escrever_janela_json(const std::string& caminho, const EstadoJanela& e) {
  std::error_code ec;
  criar_pastas_privadas(std::filesystem::path(caminho).parent_path(), ec);
  const std::string texto = json::bonito(e);
  // The mode counts only when the file is created; an existing one is truncated and keeps its own.
  const int fd = ::open(caminho.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  [[maybe_unused]] const auto n = ::write(fd, texto.data(), texto.size());
  ::close(fd);
}

namespace {

// The window system answers a size request later: let the loop run until
// the window reports the size asked for, or a short while has passed.
std::optional<plataforma::Tamanho> pedir_tamanho(plataforma::Janela& j, unsigned w, unsigned h) {
  j.definir_tamanho_interno({w, h});
  plataforma::Shell::rodar_ate(
      [&] {
        // An unknown size ends the wait too, as there is nothing to compare; after the 100 ms the
        // last reported size is returned, right or wrong.
        const auto t = j.tamanho_interno();
        return !t || (t->largura == w && t->altura == h);
      },
      std::chrono::milliseconds(100));
  return j.tamanho_interno();
}

}  // namespace

// Each retry shifts the request by the error just seen. Asked for 800 and given 852, it requests 2
// * 800 - 852 = 748; if that yields 790, the last request is 800 + 748 - 790 = 758. The sums are
// signed 64-bit so they cannot wrap, and ajuste keeps a request at 1 or more.
void definir_tamanho_interno(plataforma::Janela& j, std::uint32_t w, std::uint32_t h) {
  auto ajuste = [](std::int64_t v) { return static_cast<unsigned>(v < 2 ? 1 : v); };
  auto a1 = pedir_tamanho(j, w, h);
  if (!a1 || (a1->largura == w && a1->altura == h)) return;
  const unsigned r1 = ajuste(2 * std::int64_t(w) - a1->largura), s1 = ajuste(2 * std::int64_t(h) - a1->altura);
  auto a2 = pedir_tamanho(j, r1, s1);
  if (!a2 || (a2->largura == w && a2->altura == h)) return;
  (void)pedir_tamanho(j, ajuste(std::int64_t(w) + r1 - a2->largura), ajuste(std::int64_t(h) + s1 - a2->altura));
}

void aplicar_geometria_inicial(plataforma::Janela& main) {
  auto monitor = main.monitor_atual();
  if (!monitor) monitor = main.monitor_primario();
  const double s = monitor ? monitor->escala : 1.0;
  // Without a monitor the huge value lets the fixed limits win in each std::min below, giving a
  // 1024 by 640 minimum; a smaller screen lowers that minimum to its own size.
  const double mw_log = monitor ? monitor->area.largura / s : 1e300;
  const double mh_log = monitor ? monitor->area.altura / s : 1e300;
  const double mw = std::min(mw_log, 1024.0), mh = std::min(mh_log, 640.0);

  std::optional<EstadoJanela> salvo;
  if (auto caminho = caminho_janela_json()) salvo = ler_janela_json(*caminho);

  if (!salvo) {
    // At scale 1 a 1920x1080 area gives 1184x832, both caps reached; 1280x720 gives 1177.6 by
    // 662.4, rounded to 1178x662.
    const double lw = std::max(mw, std::min(0.92 * mw_log, 1184.0));
    const double lh = std::max(mh, std::min(0.92 * mh_log, 832.0));
    definir_tamanho_interno(main, limitar_u32(std::round(lw * s)), limitar_u32(std::round(lh * s)));
  } else {
    const std::uint32_t min_w = limitar_u32(mw * s), min_h = limitar_u32(mh * s);
    const std::uint32_t mon_w = monitor ? limitar_u32(mw_log * s) : 4294967295u;
    const std::uint32_t mon_h = monitor ? limitar_u32(mh_log * s) : 4294967295u;
    // The saved size is in physical pixels, hence limits multiplied by the scale. At scale 1 on a
    // 1920-wide area, 3000 becomes 1920 and 500 becomes 1024. The inner max keeps the upper bound
    // from falling below the lower one, which std::clamp requires.
    const std::uint32_t w = std::clamp(salvo->largura, min_w, std::max(mon_w, min_w));
    const std::uint32_t h = std::clamp(salvo->altura, min_h, std::max(mon_h, min_h));
    // Before the sizing turns the loop, where the page may already report ready.
    INICIAR_MAXIMIZADA.store(salvo->maximizada ? 1 : 0);
    definir_tamanho_interno(main, w, h);
  }

  double moldura_w = 0, moldura_h = 0;
  const auto externo = main.tamanho_externo();
  const auto interno = main.tamanho_interno();
  if (externo && interno) {
    // The frame is measured in physical pixels and divided by the scale to match mw and mh; it
    // counts as 0 when either size is unknown.
    moldura_w = std::max(0.0, (double(externo->largura) - interno->largura) / s);
    moldura_h = std::max(0.0, (double(externo->altura) - interno->altura) / s);
  }
  main.definir_tamanho_minimo({static_cast<unsigned>(std::lround(mw + moldura_w)),
                               static_cast<unsigned>(std::lround(mh + moldura_h))});
}

void marcar_janela_pronta(Aplicacao& app, const std::string& rotulo) {
  // The page's report and the timeout thread of preparar_app can both arrive here; the exchange
  // lets just the first one through.
  if (JANELA_PRONTA_FEITA.exchange(1)) return;
  fechar_splash();
  plataforma::no_principal([&app, rotulo] {
    // The window is looked up when the task runs, not when it is queued, since it may be gone by
    // then.
    plataforma::Janela* j = app.shell ? app.shell->janela(rotulo) : nullptr;
    if (!j) return;
    plataforma::centralizar_janela(*j, std::nullopt);
    j->mostrar();
    if (INICIAR_MAXIMIZADA.exchange(0)) j->maximizar();
    j->focar();
    // Recordings cut short come back once the window is up, off this thread.
    if (auto estado = app.estado<Estado>()) {
      // What a killed run left half written goes first; anything begun
      // from now on is newer than this moment and stays.
      auto r = iniciar_thread_solta([estado, antes = std::filesystem::file_time_type::clock::now()] {
        const std::string pasta = pasta_projetos_atual(*estado);
        remover_gemeos_anotados();
        remover_gemeos_velhos(pasta, antes);
        recuperar_gravacoes(pasta);
      });
      if (!r) registrar("recuperar: " + r.error().texto());
    }
  });
}

void mostrar_janela_principal(Aplicacao& app) {
  plataforma::no_principal([&app] {
    plataforma::Janela* j = app.shell ? app.shell->janela("main") : nullptr;
    if (!j) return;
    j->mostrar();
    j->desminimizar();
    j->focar();
  });
}

namespace {

void forcar_fechamento(Aplicacao& app) {
  plataforma::no_principal([&app] {
    // Must precede fechar(): otherwise tratar_evento_janela would hold the resulting close request
    // once more.
    FECHAMENTO_LIBERADO.store(1);
    if (plataforma::Janela* j = app.shell ? app.shell->janela("main") : nullptr) j->fechar();
  });
}

void pedir_fechamento_a_pagina(Aplicacao& app) {
  (void)app.shell->emitir_para("main", "fechar-pedido", "null");
  try {
    std::thread([&app] {
      // If the page has closed the window in the meantime, forcar_fechamento finds no "main" and
      // does nothing more than set the flag.
      std::this_thread::sleep_for(ESPERA_FECHAMENTO_PAGINA);
      forcar_fechamento(app);
    }).detach();
  } catch (const std::system_error& e) {
    // With no thread to keep the deadline, the window closes at once rather than depend on the
    // page alone.
    registrar(std::string("fechar: ") + e.what());
    forcar_fechamento(app);
  }
}

}  // namespace

void tratar_evento_janela(Aplicacao& app, const std::string& rotulo, const plataforma::EventoJanela& evento) {
  using T = plataforma::EventoJanela::Tipo;
  if (rotulo != "main" || !app.shell) return;
  plataforma::Janela* j = app.shell->janela("main");
  switch (evento.tipo) {
    case T::movida:
    case T::redimensionada: {
      if (!j) return;
      // Only a visible, normal window is recorded, so closing while maximized still saves the size
      // to restore. An unknown visibility counts as hidden.
      if (!j->visivel().value_or(false) || j->maximizada().value_or(false) || j->minimizada().value_or(false)) return;
      const auto pos = j->posicao_externa();
      const auto tam = j->tamanho_interno();
      if (!pos || !tam) return;
      auto g = GEOMETRIA_JANELA.travar();
      *g = {true, pos->x, pos->y, tam->largura, tam->altura};
      return;
    }
    case T::pedido_fechar: {
      if (!j) return;
      if (PAGINA_PRINCIPAL_PRONTA.load() && !FECHAMENTO_LIBERADO.load()) {
        evento.impedir_fechamento();
        // Repeated close requests are all held, but the page is told once and one deadline runs.
        if (!FECHAMENTO_PEDIDO.exchange(1)) pedir_fechamento_a_pagina(app);
        return;
      }
      EstadoJanela e;
      e.maximizada = j->maximizada().value_or(false);
      const GeometriaJanela g = GEOMETRIA_JANELA.copia();
      if (g.valida) {
        e.x = g.x, e.y = g.y, e.largura = g.largura, e.altura = g.altura;
      } else {
        // No normal geometry was ever recorded, so the current one is used; if that is unknown
        // too, nothing is written and the close still proceeds.
        const auto pos = j->posicao_externa();
        const auto tam = j->tamanho_interno();
        if (!pos || !tam) return;
        e.x = pos->x, e.y = pos->y, e.largura = tam->largura, e.altura = tam->altura;
      }
      if (auto caminho = caminho_janela_json()) escrever_janela_json(*caminho, e);
      return;
    }
    case T::destruida: app.shell->sair(0); return;
  }
}

}  // namespace nodi
