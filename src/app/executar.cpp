#include "app/executar.h"
#include "plataforma/memoria.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/contexto.h"
#include "app/despachante.h"
#include "app/instancia.h"
#include "app/janela_principal.h"
#include "base/aplicacao.h"
#include "base/idioma.h"
#include "base/registrar.h"
#include "exportacao/estado_exportacao.h"
#include "gravacao/atalhos.h"
#include "gravacao/estado.h"
#include "plataforma/atalhos.h"
#include "plataforma/ativos_web.h"
#include "plataforma/dialogos.h"
#include "plataforma/instancia.h"
#include "plataforma/pastas.h"
#include "plataforma/pool.h"
#include "plataforma/shell.h"
#include "sistema/sobre.h"
#include "splash/splash.h"

namespace nodi {

bool pede_automacao(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--automacao") return true;
  return false;
}

int executar(int argc, char** argv) {
  plataforma::ajustar_alocador();
  const Contexto contexto = criar_contexto();
  // A closed terminal must not end the process through the log's writes.
  std::signal(SIGPIPE, SIG_IGN);

  // A running instance: this launch only hands over, with no splash.
  if (!plataforma::instancia_existe()) {
    if (const auto pasta = pasta_dados_ambiente()) {
      const Config c = ler_configuracao(*pasta);
      IDIOMA_UI.store(idioma_de(c.idioma.c_str()));
    }
    if (auto t = iniciar_splash()) t->detach();
  }

  // Before anything else is set up (the display and the shortcuts
  // included), a later launch hands over to the running instance and ends
  // here. The application outlives the shell: work the loop still has
  // queued for it at the end finds it.
  Aplicacao app;
  auto instancia =
      plataforma::InstanciaUnica::iniciar([&app](std::vector<std::string> argumentos, std::string pasta) {
        ativar_instancia(app, argumentos, pasta);
      });
  if (instancia.papel() == plataforma::InstanciaUnica::Papel::entregue) {
    fechar_splash();
    return 0;
  }

  plataforma::OpcoesShell opcoes;
  opcoes.ativos = plataforma::ativos_web();
  opcoes.automacao = pede_automacao(argc, argv);
  opcoes.nome_aplicacao = contexto.nome;
  opcoes.versao_aplicacao = contexto.versao;
  // Driven runs answer the native dialogs from the driver's file.
  if (opcoes.automacao) {
    if (const char* d = std::getenv("NODI_DIALOGOS"); d && *d) plataforma::substituir_dialogos(d);
  }
  auto shell = plataforma::Shell::iniciar(opcoes);
  if (!shell) {
    fechar_splash();
    std::fprintf(stderr, "erro ao iniciar o Nodi: %s\n", shell.error().texto().c_str());
    return 1;
  }
  plataforma::Pool pool;
  app.shell = shell->get();
  app.pool = &pool;

  // Without its shortcuts the application does not start.
  auto atalhos = plataforma::registrar_atalhos_globais(
      [&app](plataforma::Atalho a, plataforma::EstadoAtalho e) { tratar_atalho(app, a, e); });
  if (!atalhos) {
    fechar_splash();
    std::fprintf(stderr, "erro ao iniciar o Nodi: %s\n", atalhos.error().texto().c_str());
    return 1;
  }

  app.shell->ao_comando([&app](plataforma::Chamada&& c) { return despachar_comando(app, std::move(c)); });
  app.shell->ao_evento_janela([&app](const std::string& rotulo, plataforma::EventoJanela e) {
    if (rotulo == "sobre")
      tratar_evento_sobre(app, e);
    else
      tratar_evento_janela(app, rotulo, e);
  });

  plataforma::OpcoesJanela main;
  main.rotulo = contexto.main.rotulo;
  main.url = contexto.main.url;
  main.titulo = contexto.main.titulo;
  main.largura = contexto.main.largura;
  main.altura = contexto.main.altura;
  main.cor_fundo = contexto.main.cor_fundo;
  main.visivel = contexto.main.visivel;
  main.decoracoes = contexto.main.decoracoes;
  main.redimensionavel = contexto.main.redimensionavel;
  // The editor's preview gets a view of its own over this page; the page
  // itself, mostly still, is painted without the GL compositor, which on a
  // software GL would redraw the whole window for each moving pixel.
  main.vistas_internas = true;
  main.composicao_acelerada = false;
  if (auto j = app.shell->criar_janela(main); !j) {
    fechar_splash();
    std::fprintf(stderr, "erro ao iniciar o Nodi: %s\n", j.error().texto().c_str());
    return 1;
  }
  if (auto r = preparar_app(app); !r) {
    fechar_splash();
    std::fprintf(stderr, "erro ao iniciar o Nodi: %s\n", r.error().texto().c_str());
    return 1;
  }
  const int codigo = app.shell->executar();
  // Detached threads (warm-up, fallback, status) may still hold the
  // application: end the process here instead of tearing it down under them.
  std::fflush(nullptr);
  std::exit(codigo);
}

}  // namespace nodi
