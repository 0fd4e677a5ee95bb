#include "lib/executar.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "exportacao/estado_exportacao.h"
#include "gravacao/estado.h"
#include "lib/aplicacao.h"
#include "lib/idioma.h"
#include "lib/janela_principal.h"
#include "lib/registrar.h"
#include "plataforma/atalhos.h"
#include "plataforma/pastas.h"
#include "plataforma/shell.h"
#include "splash/splash.h"

namespace nodi {

namespace {

// How long "main" may wait for its page before it is shown anyway.
constexpr auto ESPERA_PAGINA = std::chrono::seconds(8);

}  // namespace

unsigned char idioma_de(const char* idioma) {
  const std::string_view s = idioma ? idioma : "";
  if (s == "pt-BR") return 0;
  if (s == "en") return 1;
  if (s == "es") return 2;
  return plataforma::idioma_do_sistema();
}

void preparar_app(Aplicacao& app) {
  avancar_splash(1);

  if (plataforma::Janela* main = app.shell->janela("main")) {
    aplicar_geometria_inicial(*main);
    // The web view keeps no form data or passwords: nothing to turn off.
    std::thread([&app] {
      std::this_thread::sleep_for(ESPERA_PAGINA);
      marcar_janela_pronta(app, "main");
    }).detach();
  }

  const std::string pasta_dados = pasta_dados_ambiente().value_or(".");
  const auto videos = plataforma::pasta_videos();
  const std::string pasta_projetos =
      videos ? (std::filesystem::path(*videos) / "Nodi").string() : std::string("Nodi");

  Config config = ler_configuracao(pasta_dados);
  CODIFICADOR_SOFTWARE.store(config.codificador == "software" ? 1 : 0);
  IDIOMA_UI.store(idioma_de(config.idioma.c_str()));

  auto estado = std::make_shared<Estado>();
  estado->pasta_dados = pasta_dados;
  estado->pasta_projetos_padrao = pasta_projetos;
  *estado->config.travar() = std::move(config);
  app.registrar_estado(estado);
  app.registrar_estado(std::make_shared<EstadoExportacao>());

  // The warm-up: for now only the splash's second step.
  std::thread([] { avancar_splash(2); }).detach();
}

void tratar_atalho(Aplicacao& app, plataforma::Atalho atalho, plataforma::EstadoAtalho estado) {
  if (estado != plataforma::EstadoAtalho::pressionado) return;
  // No recording can be under way yet: only the idle action applies.
  if (atalho == plataforma::Atalho::gravar) (void)app.shell->emitir_para("main", "atalho-gravar", "null");
}

}  // namespace nodi
