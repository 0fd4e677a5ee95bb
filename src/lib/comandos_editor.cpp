// The project model's commands.
#include "editor/abrir.h"
#include "editor/edicao.h"
#include "editor/estado_editor.h"
#include "editor/importar.h"
#include "lib/comandos.h"
#include "plataforma/servidor_midia.h"

namespace nodi {

void cmd_abrir_projeto(Aplicacao& app, Chamada& c) {
  // Holds a shared pointer, so the state stays alive while this function runs; *estado is that
  // pointer and **estado the object.
  NODI_ARG(estado, estado_de<EstadoEditor>(app, c, "estado"));
  Argumentos a(c);
  NODI_ARG(caminho, a.obter<std::string>("caminho"));
  responder(c, abrir_projeto(**estado, *caminho, plataforma::escopo_midia_do_processo(), app.pool));
}

void cmd_editar(Aplicacao& app, Chamada& c) {
  NODI_ARG(estado, estado_de<EstadoEditor>(app, c, "estado"));
  Argumentos a(c);
  // Both arguments are decoded before editar is called, so a malformed edit or a missing salvar
  // leaves the project untouched.
  NODI_ARG(edicao, a.obter<Edicao>("edicao"));
  NODI_ARG(salvar, a.obter<bool>("salvar"));
  responder(c, editar(*estado, std::move(*edicao), *salvar, app.pool));
}

void cmd_fechar_projeto(Aplicacao& app, Chamada& c) {
  NODI_ARG(estado, estado_de<EstadoEditor>(app, c, "estado"));
  // The responder is copied into the callback because c belongs to the caller and may be gone when
  // the callback runs; null is answered from there, not on return.
  fechar_projeto(*estado, app.pool, [r = c.responder] { r.json("null"); });
}

void cmd_importar_musica(Aplicacao& app, Chamada& c) {
  NODI_ARG(estado, estado_de<EstadoEditor>(app, c, "estado"));
  Argumentos a(c);
  NODI_ARG(caminho, a.obter<std::string>("caminho"));
  responder(c, importar_musica(**estado, *caminho, app.pool));
}

void cmd_importar_imagem(Aplicacao& app, Chamada& c) {
  NODI_ARG(estado, estado_de<EstadoEditor>(app, c, "estado"));
  Argumentos a(c);
  NODI_ARG(caminho, a.obter<std::string>("caminho"));
  responder(c, importar_imagem(**estado, *caminho, app.pool));
}

}  // namespace nodi
