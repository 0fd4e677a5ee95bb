// The project model's commands.
#include "editor/abrir.h"
#include "editor/edicao.h"
#include "editor/estado_editor.h"
#include "editor/importar.h"
#include "app/comandos/comandos.h"
#include "plataforma/servidor_midia.h"

namespace nodi {

// Where the page loads project files and the preview mix from.
struct EnderecosMidia {
  std::string base;   // a file's address is this followed by its absolute path
  std::string audio;  // the preview mix, before its "?v=" version
};

}  // namespace nodi

// Describes the struct's fields to the JSON layer, which responder reaches through json::compacto.
// It has to stand after the struct is complete and before cmd_enderecos_midia, the first use that
// needs it.
template <>
struct nodi::json::Registro<nodi::EnderecosMidia> {
  static constexpr std::string_view nome = "EnderecosMidia";
  static constexpr auto campos = std::tuple{
      campo("base", &EnderecosMidia::base, Tipo::Obrigatorio),
      campo("audio", &EnderecosMidia::audio, Tipo::Obrigatorio),
  };
};

namespace nodi {

// Needs no managed state, as the media server belongs to the process; if it cannot be had, the
// page gets that error and no addresses.
void cmd_enderecos_midia(Aplicacao&, Chamada& c) {
  auto servidor = plataforma::ServidorMidia::do_processo();
  if (!servidor) return c.responder.erro(servidor.error().texto());
  responder(c, Resultado<EnderecosMidia>(EnderecosMidia{(*servidor)->base(), (*servidor)->endereco_audio()}));
}

void cmd_abrir_projeto(Aplicacao& app, Chamada& c) {
  NODI_ARG(estado, estado_de<EstadoEditor>(app, c, "estado"));
  Argumentos a(c);
  NODI_ARG(caminho, a.obter<std::string>("caminho"));
  responder(c, abrir_projeto(**estado, *caminho, plataforma::escopo_midia_do_processo(), app.pool));
}

void cmd_editar(Aplicacao& app, Chamada& c) {
  NODI_ARG(estado, estado_de<EstadoEditor>(app, c, "estado"));
  Argumentos a(c);
  NODI_ARG(edicao, a.obter<Edicao>("edicao"));
  NODI_ARG(salvar, a.obter<bool>("salvar"));
  // Both arguments are decoded before the edit begins, so a bad salvar changes nothing in the
  // project. The edit is moved out of its Resultado and must not be read afterwards.
  responder(c, editar(*estado, std::move(*edicao), *salvar, app.pool));
}

void cmd_fechar_projeto(Aplicacao& app, Chamada& c) {
  NODI_ARG(estado, estado_de<EstadoEditor>(app, c, "estado"));
  // Answered from the callback and not on return, so the responder is copied into it: c is only a
  // reference and may be gone by then.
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
