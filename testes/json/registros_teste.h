/*
 * Declares plain structs and, for each of them, a compile-time table tying JSON keys to members,
 * which is what lets the templates of json/json.h read and write them. A Projeto holds recordings,
 * each with one tagged Alvo, and an Edicao that gathers the lists, the nested Visual and the
 * optional music. The member initialisers supply the values that remain when an optional key is
 * absent, while the tables decide which keys may be absent. The order of a table matters twice: it
 * is the order in which keys are written, and the order in which elements are taken when a record
 * arrives as an array.
 */
#pragma once
// Small records shaped like the project file's, for exercising the engine's
// rules (required, optional and defaulted fields, lists, pairs, fixed
// arrays, tagged records) without depending on the real ones.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "json/json.h"

namespace teste {

struct AlvoMonitor {
  std::int64_t id = 0;
  std::string nome;
  bool operator==(const AlvoMonitor&) const = default;
};
struct AlvoJanela {
  std::int64_t id = 0;
  std::string titulo;
  std::string app;
  bool operator==(const AlvoJanela&) const = default;
};
// The position is signed and the size is not: a region may start at x = -5, but its width cannot
// be negative.
struct AlvoRegiao {
  std::int64_t monitor = 0;
  std::int32_t x = 0, y = 0;
  std::uint32_t largura = 0, altura = 0;
  bool operator==(const AlvoRegiao&) const = default;
};
using Alvo = std::variant<AlvoMonitor, AlvoJanela, AlvoRegiao>;

struct Gravacao {
  std::string id;
  Alvo alvo;
  // A null and a missing key are both accepted; the decoder's table has rows ending each way.
  std::optional<std::string> webcam;
  bool operator==(const Gravacao&) const = default;
};

struct FundoCor {
  std::string cor;
  bool operator==(const FundoCor&) const = default;
};
// These values serve a Visual built without any `fundo`. They do not fill gaps in a JSON gradient,
// whose table marks all three keys as required.
struct FundoGradiente {
  std::string de = "#5d52b4";
  std::string ate = "#d85164";
  float angulo = 135.0f;
  bool operator==(const FundoGradiente&) const = default;
};
using Fundo = std::variant<FundoCor, FundoGradiente>;

struct Visual {
  // Without this initialiser the variant would start at its first alternative, a FundoCor with an
  // empty colour.
  Fundo fundo = FundoGradiente{};
  float padding = 0.1f;
  bool borda = false;
  bool operator==(const Visual&) const = default;
};

struct Anotacao {
  // Being 16 bits wide sets the limit the decoder enforces: 65535 fits and 65536 is refused.
  std::uint16_t peso = 600;
  // The fixed size is part of the format: three elements fail as too short and a fifth one is
  // refused.
  std::array<float, 4> caixa{0, 0, 1, 1};
  std::string texto;
  bool operator==(const Anotacao&) const = default;
};

struct Velocidade {
  double inicio = 0, fim = 0;
  // The initialiser matters only to records built in code; from JSON `fator` is required, so
  // {"inicio":1,"fim":2} fails.
  float fator = 1;
  bool operator==(const Velocidade&) const = default;
};

// Has two leading fields like those of Velocidade, but here each field may be missing, so the two
// structs test opposite rules on similar data.
struct Zoom {
  double inicio = 0, fim = 0;
  float escala = 2.0f;
  std::string foco = "cursor";
  bool operator==(const Zoom&) const = default;
};

struct Edicao {
  // Each pair is an array of exactly two numbers in JSON, as in [[1.0,2.5]].
  std::vector<std::pair<double, double>> cortes;
  Visual visual;
  float fade_entrada = 0.0f;
  std::vector<Anotacao> anotacoes;
  std::vector<Velocidade> velocidades;
  std::vector<Zoom> zooms;
  std::optional<std::string> musica;
  // Memberwise equality reaches down through the lists and the variant, which lets a round trip be
  // checked with a single comparison.
  bool operator==(const Edicao&) const = default;
};

struct Projeto {
  std::uint32_t versao = 0;
  std::string nome;
  std::string criado;
  std::vector<Gravacao> gravacoes;
  Edicao edicao;
  bool operator==(const Projeto&) const = default;
};

}  // namespace teste

namespace nodi::json {
using namespace teste;
// Both strings surface in error messages, as in "expected struct variant Alvo::Monitor with 2
// elements". Records that give no `tipo_nome` are reported as "struct".
template <> struct Registro<AlvoMonitor> {
  static constexpr std::string_view nome = "Alvo::Monitor", tipo_nome = "struct variant";
  // In array form the tag comes first and these fields follow in order, as in ["monitor",1,"M"].
  // The tag is not counted, so ["monitor",1] is reported as length 1.
  static constexpr auto campos = std::tuple{campo("id", &AlvoMonitor::id, Tipo::Obrigatorio),
                                            campo("nome", &AlvoMonitor::nome, Tipo::Obrigatorio)};
};
template <> struct Registro<AlvoJanela> {
  static constexpr std::string_view nome = "Alvo::Janela", tipo_nome = "struct variant";
  static constexpr auto campos = std::tuple{campo("id", &AlvoJanela::id, Tipo::Obrigatorio),
                                            campo("titulo", &AlvoJanela::titulo, Tipo::Obrigatorio),
                                            campo("app", &AlvoJanela::app, Tipo::Obrigatorio)};
};
template <> struct Registro<AlvoRegiao> {
  static constexpr std::string_view nome = "Alvo::Regiao", tipo_nome = "struct variant";
  static constexpr auto campos = std::tuple{
      campo("monitor", &AlvoRegiao::monitor, Tipo::Obrigatorio), campo("x", &AlvoRegiao::x, Tipo::Obrigatorio),
      campo("y", &AlvoRegiao::y, Tipo::Obrigatorio), campo("largura", &AlvoRegiao::largura, Tipo::Obrigatorio),
      campo("altura", &AlvoRegiao::altura, Tipo::Obrigatorio)};
};
// Nothing else here links a tag to its struct, so the names must keep the order of Alvo's
// alternatives. An unknown tag's message lists them in this same order.
template <> struct Marcado<Alvo> {
  static constexpr std::string_view nome = "Alvo";
  static constexpr std::array<std::string_view, 3> variantes{"monitor", "janela", "regiao"};
};
template <> struct Registro<Gravacao> {
  static constexpr std::string_view nome = "Gravacao";
  static constexpr auto campos = std::tuple{campo("id", &Gravacao::id, Tipo::Obrigatorio),
                                            campo("alvo", &Gravacao::alvo, Tipo::Obrigatorio),
                                            campo("webcam", &Gravacao::webcam, Tipo::OpcionalAoFim)};
};
template <> struct Registro<FundoCor> {
  static constexpr std::string_view nome = "Fundo::Cor", tipo_nome = "struct variant";
  static constexpr auto campos = std::tuple{campo("cor", &FundoCor::cor, Tipo::Obrigatorio)};
};
template <> struct Registro<FundoGradiente> {
  static constexpr std::string_view nome = "Fundo::Gradiente", tipo_nome = "struct variant";
  static constexpr auto campos = std::tuple{campo("de", &FundoGradiente::de, Tipo::Obrigatorio),
                                            campo("ate", &FundoGradiente::ate, Tipo::Obrigatorio),
                                            campo("angulo", &FundoGradiente::angulo, Tipo::Obrigatorio)};
};
template <> struct Marcado<Fundo> {
  static constexpr std::string_view nome = "Fundo";
  static constexpr std::array<std::string_view, 2> variantes{"cor", "gradiente"};
};
template <> struct Registro<Visual> {
  static constexpr std::string_view nome = "Visual";
  // Fields given without a Tipo may be missing and then keep the struct's initialiser. That does
  // not make them nullable: null is still refused for a type that cannot hold it.
  static constexpr auto campos = std::tuple{campo("fundo", &Visual::fundo), campo("padding", &Visual::padding),
                                            campo("borda", &Visual::borda)};
};
template <> struct Registro<Anotacao> {
  static constexpr std::string_view nome = "Anotacao";
  static constexpr auto campos = std::tuple{campo("peso", &Anotacao::peso), campo("caixa", &Anotacao::caixa),
                                            campo("texto", &Anotacao::texto)};
};
template <> struct Registro<Velocidade> {
  static constexpr std::string_view nome = "Velocidade";
  // When several required fields are missing, the first in this order is named: {} reports
  // `inicio`, and a record with the first two reports `fator`.
  static constexpr auto campos = std::tuple{campo("inicio", &Velocidade::inicio, Tipo::Obrigatorio),
                                            campo("fim", &Velocidade::fim, Tipo::Obrigatorio),
                                            campo("fator", &Velocidade::fator, Tipo::Obrigatorio)};
};
template <> struct Registro<Zoom> {
  static constexpr std::string_view nome = "Zoom";
  static constexpr auto campos = std::tuple{campo("inicio", &Zoom::inicio), campo("fim", &Zoom::fim),
                                            campo("escala", &Zoom::escala), campo("foco", &Zoom::foco)};
};
template <> struct Registro<Edicao> {
  static constexpr std::string_view nome = "Edicao";
  // Reordering this list changes the written text, which the writer tests compare literally, and
  // the meaning of each position in array form.
  static constexpr auto campos = std::tuple{
      campo("cortes", &Edicao::cortes),         campo("visual", &Edicao::visual),
      campo("fade_entrada", &Edicao::fade_entrada), campo("anotacoes", &Edicao::anotacoes),
      campo("velocidades", &Edicao::velocidades), campo("zooms", &Edicao::zooms),
      campo("musica", &Edicao::musica)};
};
template <> struct Registro<Projeto> {
  static constexpr std::string_view nome = "Projeto";
  // Only `edicao` may be missing, so four elements such as [1,"a","b",[]] decode. It still counts
  // in the message for a short array: [1,"a"] gives "invalid length 2, expected struct Projeto
  // with 5 elements".
  static constexpr auto campos = std::tuple{
      campo("versao", &Projeto::versao, Tipo::Obrigatorio), campo("nome", &Projeto::nome, Tipo::Obrigatorio),
      campo("criado", &Projeto::criado, Tipo::Obrigatorio), campo("gravacoes", &Projeto::gravacoes, Tipo::Obrigatorio),
      campo("edicao", &Projeto::edicao)};
};
}  // namespace nodi::json
