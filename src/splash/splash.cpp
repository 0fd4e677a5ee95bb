#include "splash/splash.h"

#include <poll.h>
#include <pthread.h>

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/idioma.h"
#include "base/registrar.h"
#include "plataforma/splash.h"
#include "splash/caixa.h"
#include "splash/imagem.h"
#include "splash/passos.h"

namespace nodi {

namespace {

// Where the picture leaves room for the two lines: the text's horizontal
// centre and the bottom of each line, in picture pixels.
constexpr double CENTRO_TEXTO_X = 428;
constexpr double BASE_VERSAO_Y = 322;
constexpr double BASE_STATUS_Y = 339;
constexpr double TAMANHO_TEXTO_PX = 13;
constexpr std::uint32_t COR_TEXTO = 0xD6D6D6;
constexpr std::uint32_t COR_BORDA = 0x1C1C1C;
constexpr const char* VERSAO = "v" NODI_VERSAO;

std::atomic<bool> SPLASH_NA_TELA{false};

std::vector<plat::LinhaSplash> linhas(std::uint64_t passo) {
  // The language is read at each paint: the setup may resolve it again meanwhile.
  const std::string_view status = texto_passo(passo, IDIOMA_UI.load());
  return {{VERSAO, CENTRO_TEXTO_X, BASE_VERSAO_Y, TAMANHO_TEXTO_PX, COR_TEXTO},
          {std::string(status), CENTRO_TEXTO_X, BASE_STATUS_Y, TAMANHO_TEXTO_PX, COR_TEXTO}};
}

void rodar(const RecursosSplash& recursos, plat::TelaSplash tela) {
  using Relogio = PassosSplash::Relogio;
  auto imagem = decodificar_imagem(recursos.imagem_png);
  if (!imagem) return;
  // Declared before the window so that it runs after the window is gone.
  struct ForaDaTela {
    ~ForaDaTela() { SPLASH_NA_TELA.store(false); }
  } fora_da_tela;
  auto janela = plat::JanelaSplash::criar(
      std::move(tela), {imagem->largura, imagem->altura, "Nodi", "NodiSplash", recursos.fonte_ttf});
  if (!janela) return;

  PassosSplash passos(Relogio::now());
  auto pintar = [&] {
    const auto l = linhas(passos.mostrado());
    janela->pintar({imagem->bgra, l, COR_BORDA});
  };
  pintar();
  janela->mostrar();
  SPLASH_NA_TELA.store(true);

  const std::uint64_t eu = abrir_caixa();
  publicar_janela_splash(eu);
  // Picks up a step raised before the window existed.
  postar_splash(eu, MENSAGEM_PASSO);

  std::optional<Relogio::time_point> prazo;
  while (janela->processar_eventos()) {
    int espera_ms = -1;
    if (prazo) {
      const auto falta = std::chrono::ceil<std::chrono::milliseconds>(*prazo - Relogio::now());
      espera_ms = static_cast<int>(std::max<std::int64_t>(0, falta.count()));
    }
    pollfd fds[2] = {{janela->descritor(), POLLIN, 0}, {descritor_caixa(), POLLIN, 0}};
    poll(fds, 2, espera_ms);

    const std::uint32_t m = retirar_mensagens();
    if (m & MENSAGEM_FECHAR) break;
    bool aplicar = m & MENSAGEM_PASSO;
    if (prazo && Relogio::now() >= *prazo) {
      prazo.reset();
      aplicar = true;
    }
    if (!aplicar) continue;
    const auto r = passos.aplicar(PASSO_SPLASH.load(), Relogio::now());
    if (r.pintar) pintar();
    if (r.temporizador) prazo = Relogio::now() + *r.temporizador;
  }

  fechar_caixa(eu);
  // Ended without a close (the display went away): nobody should post to it.
  std::uint64_t ainda = eu;
  JANELA_SPLASH.compare_exchange_strong(ainda, 0);
}

void executar_em(const RecursosSplash& recursos, plat::TelaSplash tela) {
  try {
    rodar(recursos, std::move(tela));
  } catch (const std::exception& e) {
    registrar(std::string("splash: ") + e.what());
  }
}

}  // namespace

void executar_splash(const RecursosSplash& recursos) {
  if (auto tela = plat::TelaSplash::abrir()) executar_em(recursos, std::move(*tela));
}

Resultado<std::thread> iniciar_splash(RecursosSplash recursos) {
  // Opened here, before the caller goes on to open the toolkit's display.
  // Without a display the thread still starts and ends at once, like
  // executar_splash: no splash, no error.
  auto tela = plat::TelaSplash::abrir();
  try {
    return std::thread([recursos, t = std::move(tela)]() mutable {
      pthread_setname_np(pthread_self(), "splash");
      if (t) executar_em(recursos, std::move(*t));
    });
  } catch (const std::system_error& e) {
    return falha(std::string("iniciar a thread do splash: ") + e.what());
  }
}

void avancar_splash(std::uint64_t passo) {
  std::uint64_t atual = PASSO_SPLASH.load();
  while (atual < passo && !PASSO_SPLASH.compare_exchange_weak(atual, passo)) {
  }
  if (const std::uint64_t janela = JANELA_SPLASH.load()) postar_splash(janela, MENSAGEM_PASSO);
}

void fechar_splash() {
  SPLASH_FECHANDO.store(1);
  if (const std::uint64_t janela = JANELA_SPLASH.exchange(0)) postar_splash(janela, MENSAGEM_FECHAR);
}

bool splash_aberta() {
  return SPLASH_NA_TELA.load();
}

}  // namespace nodi
