// The window interface a page uses on its own window (the calling one), the
// clipboard and the native file dialogs.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "app/comandos/comandos.h"
#include "app/janela_principal.h"
#include "base/idioma.h"
#include "json/registro.h"
#include "json/utf8.h"
#include "plataforma/area_transferencia.h"
#include "plataforma/dialogos.h"
#include "plataforma/vista_interna.h"

namespace nodi {

struct FiltroDialogo {
  std::string nome;
  std::vector<std::string> extensoes;
};

// What a page may ask of a file dialog.
struct OpcoesDialogo {
  std::string titulo;
  bool diretorio = false;
  std::vector<FiltroDialogo> filtros;
  std::string caminho;  // folder to start in, or the proposed file when saving
};

}  // namespace nodi

template <>
struct nodi::json::Registro<nodi::FiltroDialogo> {
  static constexpr std::string_view nome = "FiltroDialogo";
  static constexpr auto campos = std::tuple{
      campo("nome", &FiltroDialogo::nome),
      campo("extensoes", &FiltroDialogo::extensoes),
  };
};

template <>
struct nodi::json::Registro<nodi::OpcoesDialogo> {
  static constexpr std::string_view nome = "OpcoesDialogo";
  static constexpr auto campos = std::tuple{
      campo("titulo", &OpcoesDialogo::titulo),
      campo("diretorio", &OpcoesDialogo::diretorio),
      campo("filtros", &OpcoesDialogo::filtros),
      campo("caminho", &OpcoesDialogo::caminho),
  };
};

namespace nodi {

namespace {

// The calling window, or the call answered with an error.
plataforma::Janela* janela_chamadora(Aplicacao& app, Chamada& c) {
  plataforma::Janela* j = app.shell ? app.shell->janela(c.janela) : nullptr;
  if (!j) c.responder.erro("current webview is not a WebviewWindow");
  return j;
}

void dialogo(Aplicacao& app, Chamada& c, bool salvar) {
  Argumentos a(c);
  NODI_ARG(opcoes, a.opcional<OpcoesDialogo>("opcoes"));
  const OpcoesDialogo o = opcoes->value_or(OpcoesDialogo{});
  plataforma::OpcoesArquivo pedido;
  pedido.modo = salvar        ? plataforma::OpcoesArquivo::Modo::salvar
                : o.diretorio ? plataforma::OpcoesArquivo::Modo::abrir_pasta
                              : plataforma::OpcoesArquivo::Modo::abrir;
  pedido.titulo = o.titulo;
  pedido.caminho_padrao = o.caminho;
  for (const auto& f : o.filtros) pedido.filtros.push_back({f.nome, f.extensoes});
  plataforma::Janela* pai = app.shell ? app.shell->janela(c.janela) : nullptr;
  plataforma::escolher_arquivo(pai, pedido, [r = c.responder](std::optional<std::string> caminho) {
    r.json(caminho ? json::compacto(json::utf8_reparado(*caminho)) : std::string("null"));
  });
}

}  // namespace

void cmd_janela_maximizada(Aplicacao& app, Chamada& c) {
  auto* j = janela_chamadora(app, c);
  if (j) c.responder.json(j->maximizada().value_or(false) ? "true" : "false");
}

void cmd_janela_alternar_maximizar(Aplicacao& app, Chamada& c) {
  auto* j = janela_chamadora(app, c);
  if (!j) return;
  if (j->maximizada().value_or(false))
    j->desmaximizar();
  else
    j->maximizar();
  c.responder.json("null");
}

// The window manager's state, read when asked: a second toggle before it
// confirmed the first one repeats that one.
void cmd_janela_alternar_tela_cheia(Aplicacao& app, Chamada& c) {
  auto* j = janela_chamadora(app, c);
  if (!j) return;
  j->definir_tela_cheia(!j->tela_cheia().value_or(false));
  c.responder.json("null");
}

void cmd_janela_fechar(Aplicacao& app, Chamada& c) {
  auto* j = janela_chamadora(app, c);
  if (!j) return;
  // Answered first: closing "main" may end the process.
  c.responder.json("null");
  // The page has done its close work: this close request goes ahead.
  if (c.janela == "main") FECHAMENTO_LIBERADO.store(1);
  j->fechar();
}

void cmd_janela_mostrar(Aplicacao& app, Chamada& c) {
  auto* j = janela_chamadora(app, c);
  if (!j) return;
  j->mostrar();
  j->focar();
  c.responder.json("null");
}

void cmd_janela_minimizar(Aplicacao& app, Chamada& c) {
  auto* j = janela_chamadora(app, c);
  if (!j) return;
  j->minimizar();
  c.responder.json("null");
}

void cmd_janela_arrastar(Aplicacao& app, Chamada& c) {
  auto* j = janela_chamadora(app, c);
  if (!j) return;
  j->arrastar();
  c.responder.json("null");
}

void cmd_janela_cor_fundo(Aplicacao& app, Chamada& c) {
  Argumentos a(c);
  NODI_ARG(cor, a.obter<std::string>("cor"));
  auto* j = janela_chamadora(app, c);
  if (!j) return;
  // Only "#rrggbb": the text goes on to GTK as it is.
  const bool valida = cor->size() == 7 && (*cor)[0] == '#' &&
                      cor->find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos;
  if (!valida) {
    c.responder.erro(fmt::format("invalid args `cor` for command `janela_cor_fundo`: {}", *cor));
    return;
  }
  j->definir_cor_fundo(*cor);
  c.responder.json("null");
}

void cmd_janela_tamanho(Aplicacao& app, Chamada& c) {
  auto* j = janela_chamadora(app, c);
  if (!j) return;
  const auto t = j->tamanho_interno();
  if (!t) {
    c.responder.erro(std::string(msg("tamanho da janela indisponível", "window size unavailable",
                                     "tamaño de la ventana no disponible")));
    return;
  }
  c.responder.json(fmt::format(R"({{"largura":{},"altura":{}}})", t->largura, t->altura));
}

// The editor's preview stage lies in a web view of its own over the main
// page: one video frame then costs a composite of the stage, not of the
// whole window. The main page keeps every gesture (the view lets the pointer
// through) and says where its stage is, or that something of its own (a
// menu, a dialog) covers it. The view is made on the first call.
void cmd_previa_posicionar(Aplicacao& app, Chamada& c) {
  if (c.janela != "main" || !app.shell) {
    c.responder.erro("only the main window holds the preview");
    return;
  }
  Argumentos a(c);
  NODI_ARG(ax, a.opcional<double>("x"));
  NODI_ARG(ay, a.opcional<double>("y"));
  NODI_ARG(alargura, a.opcional<double>("largura"));
  NODI_ARG(aaltura, a.opcional<double>("altura"));
  NODI_ARG(aburacos, a.opcional<std::vector<double>>("buracos"));
  const std::optional<double> x = *ax, y = *ay, largura = *alargura, altura = *aaltura;
  const std::vector<double> buracos_lidos = aburacos->value_or(std::vector<double>{});
  auto inteiro = [](double v) {
    return std::isfinite(v) ? static_cast<int>(std::lround(std::clamp(v, 0.0, 65535.0))) : 0;
  };
  const bool mostrar = x && y && largura && altura && inteiro(*largura) >= 1 && inteiro(*altura) >= 1;
  plataforma::Janela* v = app.shell->janela(ROTULO_PREVIA);
  if (!v) {
    if (!mostrar) {
      c.responder.json("null");
      return;
    }
    plataforma::OpcoesJanela o;
    o.rotulo = std::string(ROTULO_PREVIA);
    o.visivel = false;
    o.largura = static_cast<unsigned>(inteiro(*largura));
    o.altura = static_cast<unsigned>(inteiro(*altura));
    o.cor_fundo = COR_FUNDO_PREVIA;
    auto r = app.shell->criar_vista_interna("main", o);
    if (!r) {
      c.responder.resultado(com_contexto(Resultado<std::string>(std::unexpected(r.error())), "previa"));
      return;
    }
    v = *r;
  }
  if (!mostrar) {
    v->esconder();
    c.responder.json("null");
    return;
  }
  // The page's CSS pixels are the window's logical pixels.
  int escala = 1;
  if (auto* m = app.shell->janela("main"))
    if (auto mon = m->monitor_atual()) escala = std::max(1, static_cast<int>(std::lround(mon->escala)));
  v->definir_posicao(plataforma::Posicao{inteiro(*x) * escala, inteiro(*y) * escala});
  v->definir_tamanho_interno(plataforma::Tamanho{static_cast<unsigned>(inteiro(*largura) * escala),
                                                 static_cast<unsigned>(inteiro(*altura) * escala)});
  // Where the page's menus and dialogs lie over the view: x, y, width and
  // height after each other, in the view's CSS pixels.
  std::vector<plataforma::Retangulo> buracos;
  for (std::size_t i = 0; i + 3 < buracos_lidos.size(); i += 4) {
    const int bx = inteiro(buracos_lidos[i]), by = inteiro(buracos_lidos[i + 1]);
    const int bl = inteiro(buracos_lidos[i + 2]), ba = inteiro(buracos_lidos[i + 3]);
    if (bl >= 1 && ba >= 1) buracos.push_back({bx, by, static_cast<unsigned>(bl), static_cast<unsigned>(ba)});
  }
  plataforma::furar_vista_interna(*v, buracos);
  v->mostrar();
  c.responder.json("null");
}

void cmd_area_ler_texto(Aplicacao&, Chamada& c) {
  c.responder.json(json::compacto(json::utf8_reparado(plataforma::ler_texto().value_or(std::string()))));
}

void cmd_area_escrever_texto(Aplicacao&, Chamada& c) {
  Argumentos a(c);
  NODI_ARG(texto, a.obter<std::string>("texto"));
  plataforma::copiar_texto(*texto);
  c.responder.json("null");
}

void cmd_dialogo_abrir(Aplicacao& app, Chamada& c) {
  dialogo(app, c, false);
}
void cmd_dialogo_salvar(Aplicacao& app, Chamada& c) {
  dialogo(app, c, true);
}

}  // namespace nodi
