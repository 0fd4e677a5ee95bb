// The editor's analysis commands: tracks, zooms, clicks, peaks, silences.
#include "editor/analise.h"
#include "editor/audio_projeto.h"
#include "editor/cursor/log.h"
#include "editor/cursor/respostas.h"
#include "editor/cursor/trilha_camera.h"
#include "editor/cursor/trilha_cursor.h"
#include "editor/cursor/zooms.h"
#include "editor/estado_editor.h"
#include "app/comandos/comandos.h"

namespace nodi {

namespace {

// The first recording's cursor.bin: nothing without cursor data, an error
// when its name leaves the project folder.
std::optional<Resultado<std::string>> log_do_cursor(const PrimeiraGravacao& g) {
  // Callers choose between the two layers of the result. cmd_zooms_automaticos reports the inner
  // error to the page, while cmd_trilha_camera and cmd_cliques treat a refused path just like
  // missing cursor data.
  if (!g.gravacao.cursor) return std::nullopt;
  return arquivo_do_projeto(g.pasta, g.gravacao.cursor->arquivo);
}

}  // namespace

// Everything taken from the editor's state is resolved here, before the work is handed on. The
// lambda owns copies of the path and the three numbers, so it needs neither the call's arguments
// nor an open project while it runs.
void cmd_detectar_silencios(Aplicacao& app, Chamada& c) {
  Argumentos a(c);
  NODI_ARG(limiar, a.obter<float>("limiarDb"));
  NODI_ARG(minimo, a.obter<double>("minimoS"));
  NODI_ARG(margem, a.obter<double>("margemS"));
  NODI_ARG(estado, estado_de<EstadoEditor>(app, c, "estado"));
  NODI_ARG(arquivo, trilha_para_silencios(**estado));
  responder_do_bloqueante(app, c, [arquivo = *arquivo, limiar = *limiar, minimo = *minimo, margem = *margem] {
    return detectar_silencios(arquivo, limiar, minimo, margem);
  });
}

// Path, clicks and zooms follow from each other: the log is read, its clicks are extracted, and
// zooms are made from them within the recording's duration.
void cmd_zooms_automaticos(Aplicacao& app, Chamada& c) {
  NODI_ARG(estado, estado_de<EstadoEditor>(app, c, "estado"));
  NODI_ARG(g, primeira_gravacao(**estado));
  auto log = log_do_cursor(*g);
  // A recording without cursor data is an ordinary case and gets an empty list. A path error is
  // kept apart and goes through NODI_ARG on the next line.
  if (!log) return c.responder.json("[]");
  NODI_ARG(caminho, std::move(*log));
  responder_do_bloqueante(app, c, [caminho = std::move(*caminho), duracao = g->gravacao.duracao] {
    // Answered as compact JSON, as serializar_zooms writes it.
    auto eventos = ler_cursor_bin(caminho);
    // Unlike the camera track, automatic zooms have nothing to fall back on, so an unreadable log
    // becomes the call's error.
    if (!eventos) return Resultado<std::vector<Zoom>>(std::unexpected(eventos.error()));
    return Resultado<std::vector<Zoom>>(zooms_de_cliques(cliques_do_cursor(*eventos), duracao));
  });
}

void cmd_trilha_camera(Aplicacao& app, Chamada& c) {
  NODI_ARG(estado, estado_de<EstadoEditor>(app, c, "estado"));
  Argumentos a(c);
  NODI_ARG(zooms, a.obter<std::vector<Zoom>>("zooms"));
  NODI_ARG(g, primeira_gravacao(**estado));
  // Without a readable log the camera still answers, holding each zoom's point.
  std::string caminho;
  // No cursor data and a refused path both leave caminho empty, which the lambda takes as the sign
  // to skip reading.
  if (auto log = log_do_cursor(*g); log && *log) caminho = std::move(**log);
  // This refers into g, which is local to the handler, so the captures below take the width and
  // height by value.
  const auto& tela = g->gravacao.tela;
  responder_do_bloqueante(
      app, c,
      [caminho = std::move(caminho), zooms = std::move(*zooms), duracao = g->gravacao.duracao,
       largura = double(tela.largura), altura = double(tela.altura)]() -> Resultado<plataforma::Bytes> {
        // Stays empty when there is no path or the read fails, and the calculation then runs on
        // the zooms alone.
        std::vector<PontoCursor> cursor;
        if (!caminho.empty())
          if (auto eventos = ler_cursor_bin(caminho)) cursor = trilha_cursor_padrao(*eventos, duracao);
        return bytes_trilha_camera(calcular_trilha_camera(zooms, cursor, largura, altura, duracao));
      });
}

void cmd_trilha_cursor(Aplicacao& app, Chamada& c) {
  NODI_ARG(estado, estado_de<EstadoEditor>(app, c, "estado"));
  Argumentos a(c);
  NODI_ARG(ajuste, a.obter<AjusteCursor>("ajuste"));
  NODI_ARG(caminhos, caminhos_cursor_projeto(**estado));
  // A project without cursor paths is answered with zero bytes, not with an error.
  if (!*caminhos) return c.responder.bytes({});
  // Closed since the paths were copied: a track of one point.
  const auto depois = primeira_gravacao(**estado);
  // The state is asked a second time, so the project may be gone by now; a duration of 0.0 then
  // stands in and the call still gets its track.
  const double duracao = depois ? depois->gravacao.duracao : 0.0;
  responder_do_bloqueante(app, c, [caminho = (*caminhos)->log, ajuste = std::move(*ajuste), duracao] {
    auto eventos = ler_cursor_bin(caminho);
    if (!eventos) return Resultado<plataforma::Bytes>(std::unexpected(eventos.error()));
    return Resultado<plataforma::Bytes>(
        bytes_trilha_cursor(calcular_trilha_cursor(*eventos, duracao, ajuste)));
  });
}

void cmd_cursor_info(Aplicacao& app, Chamada& c) {
  NODI_ARG(estado, estado_de<EstadoEditor>(app, c, "estado"));
  NODI_ARG(caminhos, caminhos_cursor_projeto(**estado));
  if (!*caminhos) return responder(c, Resultado<InfoCursor>(InfoCursor{}));
  responder_do_bloqueante(app, c, [caminhos = std::move(**caminhos)] {
    InfoCursor info;
    // A failed read only leaves the clicks at their default. The shapes and the mostrar flag are
    // filled in regardless, so this command does not fail over the log.
    if (auto eventos = ler_cursor_bin(caminhos.log)) info.cliques = cliques_do_cursor(*eventos);
    info.formas = ler_formas_cursor(caminhos.formas);
    info.mostrar = caminhos.mostrar;
    return Resultado<InfoCursor>(std::move(info));
  });
}

void cmd_cliques(Aplicacao& app, Chamada& c) {
  NODI_ARG(estado, estado_de<EstadoEditor>(app, c, "estado"));
  NODI_ARG(g, primeira_gravacao(**estado));
  auto log = log_do_cursor(*g);
  // Both layers are tested, so the page sees an empty list for a refused path as well as for
  // missing cursor data.
  if (!log || !*log) return c.responder.json("[]");
  responder_do_bloqueante(app, c, [caminho = std::move(**log)] {
    return Resultado<std::vector<double>>(tempos_cliques_esquerdos(caminho));
  });
}

void cmd_picos(Aplicacao& app, Chamada& c) {
  NODI_ARG(estado, estado_de<EstadoEditor>(app, c, "estado"));
  Argumentos a(c);
  NODI_ARG(trilha, a.obter<std::string>("trilha"));
  NODI_ARG(pedido, pedido_picos(**estado, *trilha));
  // The return type is written out because the error and the bytes are returned as different
  // types, which a lambda cannot deduce by itself.
  responder_do_bloqueante(app, c, [p = std::move(*pedido)]() -> Resultado<plataforma::Bytes> {
    auto picos = picos_em_cache(p.fonte, p.cache);
    if (!picos) return falha(picos.error());
    // Copies the peaks into the answer. The end is size() bytes after the start, which covers the
    // data exactly only while one element takes one byte.
    return plataforma::Bytes(reinterpret_cast<const std::uint8_t*>(picos->data()),
                             reinterpret_cast<const std::uint8_t*>(picos->data()) + picos->size());
  });
}

}  // namespace nodi
