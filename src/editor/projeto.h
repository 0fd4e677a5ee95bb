#pragma once
// A project: the folder holding projeto.json and the `midia` folder with the
// raw media of its recordings. These are the records of projeto.json apart
// from the edit, and the file's reader and writer.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/erro.h"
#include "captura/alvo.h"
#include "editor/registros.h"
#include "json/json.h"

namespace nodi {

struct MidiaVideo {
  std::string arquivo;  // "midia/tela.mp4"
  std::uint32_t largura = 0;
  std::uint32_t altura = 0;
  std::uint32_t fps = 0;
  std::uint64_t quadros = 0;
  std::string caminho;  // "gpu" or "software"
  bool operator==(const MidiaVideo&) const = default;
};

struct MidiaAudio {
  std::string arquivo;  // "midia/sistema.wav" or "midia/microfone.wav"
  std::string dispositivo;
  std::uint16_t canais = 0;
  std::uint32_t taxa = 0;
  bool operator==(const MidiaAudio&) const = default;
};

struct MidiaCursor {
  std::string arquivo;  // "midia/cursor.bin"
  std::string formas;   // "midia/cursores.json"
  std::uint32_t cliques = 0;
  bool mostrar = false;
  bool operator==(const MidiaCursor&) const = default;
};

struct MidiaWebcam {
  std::string arquivo;  // "midia/webcam.mp4"
  std::string dispositivo;
  std::uint32_t largura = 0;
  std::uint32_t altura = 0;
  std::uint32_t fps = 0;
  std::uint64_t quadros = 0;
  bool operator==(const MidiaWebcam&) const = default;
};

struct Gravacao {
  std::string id;
  Alvo alvo;
  double duracao = 0.0;
  MidiaVideo tela;
  std::optional<MidiaAudio> sistema;
  std::optional<MidiaAudio> microfone;
  std::optional<MidiaCursor> cursor;
  std::optional<MidiaWebcam> webcam;
  std::optional<std::string> teclas;  // "midia/teclas.json"
  bool operator==(const Gravacao&) const = default;
};

// The longest recording anything sizes its work by: a day. Tracks, pieces and
// frame counts follow `duracao`, so a damaged or crafted one must not reach
// them unbounded.
inline constexpr double DURACAO_MAXIMA = 86400.0;
// `duracao` within [0, DURACAO_MAXIMA]: a longer one is the limit; negatives,
// NaN and infinities are 0, as the tracks take a duration that is not finite.
double duracao_limitada(double duracao);

// The whole content of projeto.json. Only `gravacoes[0]` is ever consulted.
struct Projeto {
  std::uint32_t versao = 0;
  std::string nome;
  std::string criado;
  std::vector<Gravacao> gravacoes;
  Edicao edicao;
  bool operator==(const Projeto&) const = default;
};

// Records own all their texts and lists, so a copy is a deep copy.
inline Projeto clonar_projeto(const Projeto& p) {
  return p;
}

// A record's relative file name joined to the project folder: one "/"
// between them unless the folder is empty or already ends in one; an
// absolute name replaces the folder.
std::string juntar_caminho(std::string_view pasta, std::string_view relativo);

// Whether a record's file name stays inside the project folder: relative and
// without a ".." component. Names that do not are never opened.
bool nome_dentro_do_projeto(std::string_view relativo);

// A record's file name joined to the project folder; "path outside the
// project" when the name leaves it, by its text or, once links are
// resolved, by where the file really is.
Resultado<std::string> arquivo_do_projeto(std::string_view pasta, std::string_view nome);

// Whether the existing file `caminho` resolves (links followed) outside the
// real folder `pasta`; false when either cannot be resolved.
bool resolve_fora_da_pasta(const std::string& pasta, const std::string& caminho);

// The project folder's projeto.json as a record, every recording's
// `duracao` limited as above. A failed read is "ler projeto.json: <os
// error>"; a decoding fault is the decoder's message with its position,
// without context.
Resultado<Projeto> ler_projeto(std::string_view pasta);

// Writes the record as pretty JSON to projeto.json.tmp and renames it over
// projeto.json. Saves of one folder in this process run one at a time, so
// they never share a half-written twin. Errors are the system's, unchanged.
Resultado<void> salvar_projeto(const Projeto& projeto, std::string_view pasta);

// Removes a projeto.json.tmp a killed save left in the folder (a regular
// file only, never what a link there points to), under the saves' lock.
void remover_temporario_projeto(std::string_view pasta);

}  // namespace nodi

namespace nodi::json {

template <>
struct Registro<MidiaVideo> {
  static constexpr std::string_view nome = "MidiaVideo";
  static constexpr auto campos = std::tuple{
      campo("arquivo", &MidiaVideo::arquivo, Tipo::Obrigatorio),
      campo("largura", &MidiaVideo::largura, Tipo::Obrigatorio),
      campo("altura", &MidiaVideo::altura, Tipo::Obrigatorio),
      campo("fps", &MidiaVideo::fps, Tipo::Obrigatorio),
      campo("quadros", &MidiaVideo::quadros, Tipo::Obrigatorio),
      campo("caminho", &MidiaVideo::caminho, Tipo::Obrigatorio),
  };
};

template <>
struct Registro<MidiaAudio> {
  static constexpr std::string_view nome = "MidiaAudio";
  static constexpr auto campos = std::tuple{
      campo("arquivo", &MidiaAudio::arquivo, Tipo::Obrigatorio),
      campo("dispositivo", &MidiaAudio::dispositivo, Tipo::Obrigatorio),
      campo("canais", &MidiaAudio::canais, Tipo::Obrigatorio),
      campo("taxa", &MidiaAudio::taxa, Tipo::Obrigatorio),
  };
};

template <>
struct Registro<MidiaCursor> {
  static constexpr std::string_view nome = "MidiaCursor";
  static constexpr auto campos = std::tuple{
      campo("arquivo", &MidiaCursor::arquivo, Tipo::Obrigatorio),
      campo("formas", &MidiaCursor::formas, Tipo::Obrigatorio),
      campo("cliques", &MidiaCursor::cliques, Tipo::Obrigatorio),
      campo("mostrar", &MidiaCursor::mostrar, Tipo::Obrigatorio),
  };
};

template <>
struct Registro<MidiaWebcam> {
  static constexpr std::string_view nome = "MidiaWebcam";
  static constexpr auto campos = std::tuple{
      campo("arquivo", &MidiaWebcam::arquivo, Tipo::Obrigatorio),
      campo("dispositivo", &MidiaWebcam::dispositivo, Tipo::Obrigatorio),
      campo("largura", &MidiaWebcam::largura, Tipo::Obrigatorio),
      campo("altura", &MidiaWebcam::altura, Tipo::Obrigatorio),
      campo("fps", &MidiaWebcam::fps, Tipo::Obrigatorio),
      campo("quadros", &MidiaWebcam::quadros, Tipo::Obrigatorio),
  };
};

// In the array form the seven values up to `cursor` must be there; `webcam`
// and `teclas` may be left off the end.
template <>
struct Registro<Gravacao> {
  static constexpr std::string_view nome = "Gravacao";
  static constexpr auto campos = std::tuple{
      campo("id", &Gravacao::id, Tipo::Obrigatorio),
      campo("alvo", &Gravacao::alvo, Tipo::Obrigatorio),
      campo("duracao", &Gravacao::duracao, Tipo::Obrigatorio),
      campo("tela", &Gravacao::tela, Tipo::Obrigatorio),
      campo("sistema", &Gravacao::sistema, Tipo::Opcional),
      campo("microfone", &Gravacao::microfone, Tipo::Opcional),
      campo("cursor", &Gravacao::cursor, Tipo::Opcional),
      campo("webcam", &Gravacao::webcam, Tipo::OpcionalAoFim),
      campo("teclas", &Gravacao::teclas, Tipo::OpcionalAoFim),
  };
};

template <>
struct Registro<Projeto> {
  static constexpr std::string_view nome = "Projeto";
  static constexpr auto campos = std::tuple{
      campo("versao", &Projeto::versao, Tipo::Obrigatorio),
      campo("nome", &Projeto::nome, Tipo::Obrigatorio),
      campo("criado", &Projeto::criado, Tipo::Obrigatorio),
      campo("gravacoes", &Projeto::gravacoes, Tipo::Obrigatorio),
      campo("edicao", &Projeto::edicao),
  };
};

}  // namespace nodi::json
