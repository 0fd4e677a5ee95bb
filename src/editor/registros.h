/*
 * Holds the plain records that make up an edit and the tables that map them to JSON. Each struct
 * carries the values and their defaults; its Registro specialisation further down pairs every key
 * with a member pointer. Decoding and writing both go through the json templates over those
 * tables, so a new field needs a member and a table entry. Ranges and order are not checked here:
 * code that uses the values, such as trechos_mantidos, filters, sorts and clamps them.
 */
#pragma once
// The edit of a project (key `edicao` of projeto.json) and its parts. Every
// field has a default, given here as the member's initialiser; declaration
// order is the key order of every writer and the element order of the array
// form.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "json/json.h"

namespace nodi {

// A stretch of the recording's time line, [inicio, fim] in seconds.
using ParTempo = std::pair<double, double>;

// Settings of one audio track; Edicao holds one for `sistema` and one for `microfone`. `ruido`
// decides which file is read, while the other three bear on the gain.
struct AjusteTrilha {
  bool mudo = false;
  float volume = 1.0f;
  bool ruido = false;
  bool normalizar = false;
  // Equality is memberwise here and in the other records, so a NaN in a float makes a record
  // differ even from itself.
  bool operator==(const AjusteTrilha&) const = default;
};

struct FundoCor {
  std::string cor;
  bool operator==(const FundoCor&) const = default;
};

struct FundoGradiente {
  std::string de;
  std::string ate;
  float angulo = 0.0f;  // degrees, 0 pointing up, clockwise
  bool operator==(const FundoGradiente&) const = default;
};

// Tagged by `tipo`: "cor" or "gradiente", in this order.
using Fundo = std::variant<FundoCor, FundoGradiente>;

struct Visual {
  // With 0 up and clockwise angles, 135 points to the lower right. This default applies when
  // `fundo` is absent as a whole; a background that is given must bring all its own keys.
  Fundo fundo = FundoGradiente{"#5d52b4", "#d85164", 135.0f};
  float padding = 0.0f;
  float raio = 0.0f;
  float sombra = 0.0f;
  bool borda = false;
  std::string proporcao = "16:9";
  bool operator==(const Visual&) const = default;
};

// Styles and colours are plain strings with no list of accepted values attached, so code that
// reads them has to cope with unknown text.
struct AjusteCursor {
  std::string estilo = "padrao";
  float tamanho = 1.0f;
  float suavizacao = 0.7f;
  bool clique = true;
  std::string clique_estilo = "anel";
  std::string clique_cor = "#ffffff";
  bool esconder_parado = true;
  float apos = 1.5f;
  bool esconder = false;
  bool operator==(const AjusteCursor&) const = default;
};

// `inicio` and `fim` both start at 0, so a zoom that leaves them out spans no time.
struct Zoom {
  double inicio = 0.0;
  double fim = 0.0;
  float escala = 2.0f;
  std::string foco = "cursor";
  float x = 0.5f;
  float y = 0.5f;
  float suavidade = 0.65f;
  float transicao = 0.6f;
  // The member cannot share its key's name because `auto` is a C++ keyword.
  bool automatico = false;  // key "auto"
  std::uint32_t cliques = 0;
  bool operator==(const Zoom&) const = default;
};

// The initialisers are `anotacao_padrao`.
struct Anotacao {
  std::string tipo = "texto";
  double inicio = 0.0;
  double fim = 0.0;
  float x = 0.4f;
  float y = 0.4f;
  float w = 0.2f;
  float h = 0.1f;
  std::string texto;
  std::uint16_t peso = 600;
  float tamanho = 28.0f;
  std::string cor = "#ffffff";
  float espessura = 3.0f;
  bool fundo = true;
  std::string animacao = "nenhuma";
  std::string svg;
  std::array<float, 4> caixa{0.0f, 0.0f, 0.0f, 0.0f};
  bool operator==(const Anotacao&) const = default;
};

// `esconder` is a single flag without a time, whereas `ocultos` lists stretches of the time line
// and starts empty.
struct AjusteWebcam {
  std::string forma = "circulo";
  float tamanho = 0.22f;
  std::string posicao = "inf-dir";
  float x = 0.85f;
  float y = 0.8f;
  bool borda = true;
  bool sombra = true;
  bool espelhar = true;
  bool esconder = false;
  std::vector<ParTempo> ocultos;
  bool operator==(const AjusteWebcam&) const = default;
};

// Edicao holds this as an optional, so no music is an absent record rather than one with an empty
// `arquivo`.
struct Musica {
  std::string arquivo;
  std::string nome;
  double duracao = 0.0;
  float volume = 0.3f;
  bool abafar = true;
  bool repetir = true;
  bool operator==(const Musica&) const = default;
};

// All three fields are required.
struct Velocidade {
  double inicio = 0.0;
  double fim = 0.0;
  // The initial 0 is not a usable speed: trechos_mantidos skips segments whose factor is not above
  // 0 or whose end is not after their start, and clamps the remaining factors.
  double fator = 0.0;
  bool operator==(const Velocidade&) const = default;
};

struct Edicao {
  // May be unsorted and overlapping: trechos_mantidos clips the cuts to the recording, sorts them
  // and merges them. With 10 s recorded, cuts 5-7 and 2-6 leave 0-2 and 7-10.
  std::vector<ParTempo> cortes;
  // Single times, not stretches. trechos_mantidos does not read them, so they have no effect on
  // which pieces are kept.
  std::vector<double> divisoes;
  AjusteTrilha sistema;
  AjusteTrilha microfone;
  Visual visual;
  AjusteCursor cursor;
  std::vector<Zoom> zooms;
  std::vector<Anotacao> anotacoes;
  AjusteWebcam webcam;
  float fade_entrada = 0.0f;
  float fade_saida = 0.0f;
  std::optional<Musica> musica;
  // Times are those of the recording, before cuts. In 10 s with a cut at 2-4, a segment 3-6
  // changes the speed of 4-6 only; 0-2 and 6-10 stay at speed 1.
  std::vector<Velocidade> velocidades;
  bool operator==(const Edicao&) const = default;
};

// The empty braces pick up the members' initialisers at each level, with empty lists and no music.
// Change a default in its struct, not here.
inline Edicao edicao_padrao() {
  return {};
}
// Equals the `visual` of edicao_padrao(), since Edicao gives that member no initialiser of its
// own; the same holds for cursor_padrao and `cursor`.
inline Visual visual_padrao() {
  return {};
}
inline AjusteCursor cursor_padrao() {
  return {};
}
inline Anotacao anotacao_padrao() {
  return {};
}

// Decoders over a parsed value (command arguments); their faults carry no
// position. The text forms are json::de_texto of the same records.
inline json::ResJson<Edicao> edicao_do_valor(const json::Valor& v) {
  return json::de_valor<Edicao>(v);
}
inline json::ResJson<AjusteCursor> cursor_do_valor(const json::Valor& v) {
  return json::de_valor<AjusteCursor>(v);
}
inline json::ResJson<std::vector<Zoom>> zooms_do_valor(const json::Valor& v) {
  return json::de_valor<std::vector<Zoom>>(v);
}
// Fits both `cortes` and `ocultos`, which share this type. A pair with its end before its start is
// not rejected here.
inline json::ResJson<std::vector<ParTempo>> pares_do_valor(const json::Valor& v) {
  return json::de_valor<std::vector<ParTempo>>(v);
}

// Compact JSON appended to `saida`.
inline void serializar_zooms(const std::vector<Zoom>& zooms, std::string& saida) {
  // Appends, so text already in `saida` stays and the caller can build a larger message around the
  // list.
  saida += json::compacto(zooms);
}
// Takes the record itself, so a caller holding the optional of Edicao must first deal with its
// absence.
inline void serializar_musica(const Musica& musica, std::string& saida) {
  saida += json::compacto(musica);
}

}  // namespace nodi

namespace nodi::json {

// Entries without a Tipo may be left out, and the member then keeps its initialiser: an object
// with just `mudo` still has volume 1.
template <>
struct Registro<AjusteTrilha> {
  static constexpr std::string_view nome = "AjusteTrilha";
  static constexpr auto campos = std::tuple{
      campo("mudo", &AjusteTrilha::mudo),
      campo("volume", &AjusteTrilha::volume),
      campo("ruido", &AjusteTrilha::ruido),
      campo("normalizar", &AjusteTrilha::normalizar),
  };
};

// The colour is required because its member has no meaningful default, just an empty string.
template <>
struct Registro<FundoCor> {
  static constexpr std::string_view nome = "Fundo::Cor", tipo_nome = "struct variant";
  static constexpr auto campos = std::tuple{campo("cor", &FundoCor::cor, Tipo::Obrigatorio)};
};

template <>
struct Registro<FundoGradiente> {
  static constexpr std::string_view nome = "Fundo::Gradiente", tipo_nome = "struct variant";
  static constexpr auto campos = std::tuple{
      campo("de", &FundoGradiente::de, Tipo::Obrigatorio),
      campo("ate", &FundoGradiente::ate, Tipo::Obrigatorio),
      campo("angulo", &FundoGradiente::angulo, Tipo::Obrigatorio),
  };
};

// Names are matched to the alternatives of Fundo by position: index 0, "cor", is FundoCor and
// index 1, "gradiente", is FundoGradiente. Reordering one list without the other would pair tags
// with the wrong record.
template <>
struct Marcado<Fundo> {
  static constexpr std::string_view nome = "Fundo";
  static constexpr std::array<std::string_view, 2> variantes{"cor", "gradiente"};
};

template <>
struct Registro<Visual> {
  static constexpr std::string_view nome = "Visual";
  static constexpr auto campos = std::tuple{
      campo("fundo", &Visual::fundo), campo("padding", &Visual::padding),
      campo("raio", &Visual::raio),   campo("sombra", &Visual::sombra),
      campo("borda", &Visual::borda), campo("proporcao", &Visual::proporcao),
  };
};

template <>
struct Registro<AjusteCursor> {
  static constexpr std::string_view nome = "AjusteCursor";
  static constexpr auto campos = std::tuple{
      campo("estilo", &AjusteCursor::estilo),
      campo("tamanho", &AjusteCursor::tamanho),
      campo("suavizacao", &AjusteCursor::suavizacao),
      campo("clique", &AjusteCursor::clique),
      campo("clique_estilo", &AjusteCursor::clique_estilo),
      campo("clique_cor", &AjusteCursor::clique_cor),
      campo("esconder_parado", &AjusteCursor::esconder_parado),
      campo("apos", &AjusteCursor::apos),
      campo("esconder", &AjusteCursor::esconder),
  };
};

// `auto` is the one key in these tables that differs from its member's name.
template <>
struct Registro<Zoom> {
  static constexpr std::string_view nome = "Zoom";
  static constexpr auto campos = std::tuple{
      campo("inicio", &Zoom::inicio),
      campo("fim", &Zoom::fim),
      campo("escala", &Zoom::escala),
      campo("foco", &Zoom::foco),
      campo("x", &Zoom::x),
      campo("y", &Zoom::y),
      campo("suavidade", &Zoom::suavidade),
      campo("transicao", &Zoom::transicao),
      campo("auto", &Zoom::automatico),
      campo("cliques", &Zoom::cliques),
  };
};

// Read the entries left to right, then down. A new one belongs after `caixa`: placed earlier, it
// would shift the later elements of the array form.
template <>
struct Registro<Anotacao> {
  static constexpr std::string_view nome = "Anotacao";
  static constexpr auto campos = std::tuple{
      campo("tipo", &Anotacao::tipo),   campo("inicio", &Anotacao::inicio),
      campo("fim", &Anotacao::fim),     campo("x", &Anotacao::x),
      campo("y", &Anotacao::y),         campo("w", &Anotacao::w),
      campo("h", &Anotacao::h),         campo("texto", &Anotacao::texto),
      campo("peso", &Anotacao::peso),   campo("tamanho", &Anotacao::tamanho),
      campo("cor", &Anotacao::cor),     campo("espessura", &Anotacao::espessura),
      campo("fundo", &Anotacao::fundo), campo("animacao", &Anotacao::animacao),
      campo("svg", &Anotacao::svg),     campo("caixa", &Anotacao::caixa),
  };
};

template <>
struct Registro<AjusteWebcam> {
  static constexpr std::string_view nome = "AjusteWebcam";
  static constexpr auto campos = std::tuple{
      campo("forma", &AjusteWebcam::forma),
      campo("tamanho", &AjusteWebcam::tamanho),
      campo("posicao", &AjusteWebcam::posicao),
      campo("x", &AjusteWebcam::x),
      campo("y", &AjusteWebcam::y),
      campo("borda", &AjusteWebcam::borda),
      campo("sombra", &AjusteWebcam::sombra),
      campo("espelhar", &AjusteWebcam::espelhar),
      campo("esconder", &AjusteWebcam::esconder),
      campo("ocultos", &AjusteWebcam::ocultos),
  };
};

template <>
struct Registro<Musica> {
  static constexpr std::string_view nome = "Musica";
  static constexpr auto campos = std::tuple{
      campo("arquivo", &Musica::arquivo), campo("nome", &Musica::nome),
      campo("duracao", &Musica::duracao), campo("volume", &Musica::volume),
      campo("abafar", &Musica::abafar),   campo("repetir", &Musica::repetir),
  };
};

// Required keys make a segment without `fator` a decoding error, instead of a 0 that
// trechos_mantidos would silently skip.
template <>
struct Registro<Velocidade> {
  static constexpr std::string_view nome = "Velocidade";
  static constexpr auto campos = std::tuple{
      campo("inicio", &Velocidade::inicio, Tipo::Obrigatorio),
      campo("fim", &Velocidade::fim, Tipo::Obrigatorio),
      campo("fator", &Velocidade::fator, Tipo::Obrigatorio),
  };
};

// Nested records are decoded through their own tables, so a missing `visual` gives the default
// one, whereas an element of `velocidades` must be complete.
template <>
struct Registro<Edicao> {
  static constexpr std::string_view nome = "Edicao";
  static constexpr auto campos = std::tuple{
      campo("cortes", &Edicao::cortes),
      campo("divisoes", &Edicao::divisoes),
      campo("sistema", &Edicao::sistema),
      campo("microfone", &Edicao::microfone),
      campo("visual", &Edicao::visual),
      campo("cursor", &Edicao::cursor),
      campo("zooms", &Edicao::zooms),
      campo("anotacoes", &Edicao::anotacoes),
      campo("webcam", &Edicao::webcam),
      campo("fade_entrada", &Edicao::fade_entrada),
      campo("fade_saida", &Edicao::fade_saida),
      campo("musica", &Edicao::musica),
      campo("velocidades", &Edicao::velocidades),
  };
};

}  // namespace nodi::json
