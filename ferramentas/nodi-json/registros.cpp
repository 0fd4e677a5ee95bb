/*
 * Fills one process-wide map from a record name to a function that decodes JSON text as that
 * record and writes it back out. registrar_todos has to run before a lookup through tabela,
 * because until then the map is empty. Another record takes one more line here, and its type must
 * have JSON decoding and writing, since the template is instantiated for it.
 */
#include "registros.h"

#include <cstdint>
#include <string>

#include "captura/cursor.h"
#include "captura/dispositivos.h"
#include "editor/abrir.h"
#include "editor/importar.h"
#include "editor/projeto.h"
#include "gravacao/configuracao.h"
#include "app/estado_janela.h"

namespace nodi::ferramentas {

// The local static is built on the first call, so registration depends on no start-up order
// between files. Nothing locks later insertions.
std::map<std::string, Conversor, std::less<>>& tabela() {
  static std::map<std::string, Conversor, std::less<>> t;
  return t;
}

void registrar_todos() {
  registrar_tipo<float>("f32");
  registrar_tipo<double>("f64");
  registrar_tipo<std::uint32_t>("u32");
  registrar_tipo<std::string>("texto");
  registrar_tipo<json::Valor>("valor");
  registrar_tipo<EstadoJanela>("EstadoJanela");
  registrar_tipo<Config>("Config");
  // Same type as the line above, so both names convert identically.
  registrar_tipo<Config>("Configuracao");
  registrar_tipo<Projeto>("Projeto");
  registrar_tipo<Gravacao>("Gravacao");
  registrar_tipo<Alvo>("Alvo");
  registrar_tipo<MidiaVideo>("MidiaVideo");
  registrar_tipo<MidiaAudio>("MidiaAudio");
  registrar_tipo<MidiaCursor>("MidiaCursor");
  registrar_tipo<MidiaWebcam>("MidiaWebcam");
  registrar_tipo<Edicao>("Edicao");
  registrar_tipo<AjusteTrilha>("AjusteTrilha");
  registrar_tipo<Visual>("Visual");
  registrar_tipo<Fundo>("Fundo");
  registrar_tipo<AjusteCursor>("AjusteCursor");
  registrar_tipo<Zoom>("Zoom");
  registrar_tipo<std::vector<Zoom>>("Zooms");
  registrar_tipo<Anotacao>("Anotacao");
  registrar_tipo<AjusteWebcam>("AjusteWebcam");
  registrar_tipo<Musica>("Musica");
  registrar_tipo<Velocidade>("Velocidade");
  registrar_tipo<AberturaProjeto>("AberturaProjeto");
  registrar_tipo<ImagemImportada>("ImagemImportada");
  registrar_tipo<FormaCursor>("FormaCursor");
  registrar_tipo<std::vector<FormaCursor>>("FormasCursor");
  registrar_tipo<plataforma::DispositivoAudio>("DispositivoAudio");
  registrar_tipo<plataforma::DispositivoVideo>("DispositivoVideo");
  registrar_tipo<ListaAudio>("ListaAudio");
}

}  // namespace nodi::ferramentas
