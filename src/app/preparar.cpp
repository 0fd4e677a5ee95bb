#include "app/executar.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "base/aplicacao.h"
#include "base/idioma.h"
#include "base/registrar.h"
#include "base/thread_solta.h"
#include "captura/codificador.h"
#include "editor/estado_editor.h"
#include "exportacao/estado_exportacao.h"
#include "gravacao/config_salvar.h"
#include "gravacao/estado.h"
#include "gravacao/janelas_auxiliares.h"
#include "gravacao/motor_captura.h"
#include "app/comandos/audio_previa.h"
#include "app/janela_principal.h"
#include "plataforma/atalhos.h"
#include "plataforma/pastas.h"
#include "plataforma/servidor_midia.h"
#include "plataforma/shell.h"
#include "sistema/sobre.h"
#include "splash/splash.h"

namespace nodi {

namespace {

// How long "main" may wait for its page before it is shown anyway.
constexpr auto ESPERA_PAGINA = std::chrono::seconds(8);

}  // namespace

unsigned char idioma_de(const char* idioma) {
  return resolver_idioma(idioma ? idioma : "");
}

Resultado<void> preparar_app(Aplicacao& app) {
  avancar_splash(1);

  // The states come first: sizing "main" below waits for the window system
  // in the main loop, where a page that has loaded already sends commands.
  const std::string pasta_dados = pasta_dados_ambiente().value_or(".");
  const auto videos = plataforma::pasta_videos();
  const std::string pasta_projetos =
      videos ? (std::filesystem::path(*videos) / "Nodi").string() : std::string("Nodi");

  Config config = ler_configuracao(pasta_dados);
  CODIFICADOR_SOFTWARE.store(config.codificador == "software" ? 1 : 0);
  IDIOMA_UI.store(idioma_de(config.idioma.c_str()));

  auto estado = std::make_shared<Estado>(pasta_dados, pasta_projetos, std::move(config), motor_captura());
  app.registrar_estado(estado);
  auto editor = std::make_shared<EstadoEditor>();
  app.registrar_estado(editor);
  if (auto servidor = plataforma::ServidorMidia::do_processo())
    ligar_audio_previa(editor, **servidor);
  else
    registrar("servidor de mídia: " + servidor.error().texto());
  app.registrar_estado(std::make_shared<EstadoExportacao>());

  if (plataforma::Janela* main = app.shell->janela("main")) {
    aplicar_geometria_inicial(*main);
    // The web view keeps no form data or passwords: nothing to turn off.
    auto r = iniciar_thread_solta([&app] {
      std::this_thread::sleep_for(ESPERA_PAGINA);
      if (!JANELA_PRONTA_FEITA.load())
        registrar("main: a página não avisou que está pronta; mostrada mesmo assim");
      marcar_janela_pronta(app, "main");
    });
    if (!r) return r;
  }

  // The warm-up: the splash's second step first, then what a recording
  // will need, long before it does (on the state registered first: a
  // tool's stays).
  return iniciar_thread_solta(
      [&app, estado = app.estado<Estado>(), inicio = std::chrono::steady_clock::now()] {
        avancar_splash(2);
        preparar_janelas_auxiliares(app, estado, inicio, {});
        if (auto sobre = janela_sobre(app); !sobre) registrar("sobre: " + sobre.error().texto());
      });
}

}  // namespace nodi
