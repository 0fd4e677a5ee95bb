#pragma once
// What an export is asked for (`Opcoes`), and what follows from it before a
// frame is drawn: the output size, the effective frame rate, the video bit
// rate, the frame total and the size estimate. The dialog's estimate and
// the job's encoder settings come from these same rules.
#include <fmt/format.h>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "editor/projeto.h"
#include "json/json.h"

namespace nodi {

enum class FormatoExportacao : std::uint8_t { mp4 = 0, gif = 1 };
enum class QualidadeExportacao : std::uint8_t { rascunho = 0, padrao = 1, alta = 2, maxima = 3 };

struct Opcoes {
  FormatoExportacao formato = FormatoExportacao::mp4;
  std::uint32_t altura = 0;  // the output's short side
  std::uint32_t fps = 0;
  QualidadeExportacao qualidade = QualidadeExportacao::padrao;
  std::string arquivo;
};

struct EstimativaExportacao {
  double duracao = 0.0;
  std::uint64_t bytes = 0;
  std::uint32_t largura = 0, altura = 0;
  std::uint32_t fps = 0;
  std::uint32_t bitrate = 0;
  bool com_audio = false;
};

// The requested rate, at most 30 for GIF, at least 1.
std::uint32_t fps_efetivo(const Opcoes& o);
// Video bits per pixel and frame of a quality.
double bits_por_pixel(QualidadeExportacao q);
// trunc(clamp(W x H x fps' x bpp, 1.5 M, 80 M)).
std::uint32_t taxa_bits(std::uint32_t largura, std::uint32_t altura, std::uint32_t fps,
                        QualidadeExportacao q);
std::pair<std::uint32_t, std::uint32_t> tamanho_saida(const Projeto& projeto, std::uint32_t altura);
// The output seconds of the kept pieces.
double duracao_mantida(const Projeto& projeto);
// Whether an MP4 of this project gets an audio track.
bool tem_audio(const Projeto& projeto);
EstimativaExportacao calcular_estimativa(const Projeto& projeto, const Opcoes& opcoes);
// ceil(fps' x duration), saturating.
std::uint64_t total_quadros(std::uint32_t fps, double duracao);
// A double to u64: negatives and NaN give 0, past the range the maximum.
std::uint64_t saturar_u64(double v);
// A double to i64: NaN gives 0, past either end that end.
std::int64_t saturar_i64(double v);

// The estimate as the dialog reads it (compact JSON).
std::string estimativa_json(const EstimativaExportacao& e);

}  // namespace nodi

namespace nodi::json {

// Text enums: the wire names in declared order, from 0.
template <class E, std::size_t N, const std::array<std::string_view, N>& NOMES>
struct JsonEnumTexto {
  template <class F>
  static ResJson<> decodificar(F& f, E& saida) {
    std::string t;
    if (auto r = f.texto(t, "a string"); !r) return r;
    for (std::size_t i = 0; i < N; ++i)
      if (NOMES[i] == t) {
        saida = static_cast<E>(i);
        return {};
      }
    std::string lista;
    for (std::size_t i = 0; i < N; ++i)
      lista += fmt::format("{}`{}`", i == 0 ? "" : (i + 1 == N ? " or " : ", "), NOMES[i]);
    ErroJson e{fmt::format("unknown variant `{}`, expected {}", t, N == 2 ? lista : "one of " + lista)};
    f.posicionar(e);
    return std::unexpected(std::move(e));
  }
  static void escrever(Escritor& e, E v) { e.texto(NOMES[std::size_t(v) % N]); }
};

inline constexpr std::array<std::string_view, 2> NOMES_FORMATO{"mp4", "gif"};
inline constexpr std::array<std::string_view, 4> NOMES_QUALIDADE{"rascunho", "padrao", "alta", "maxima"};

template <>
struct Json<FormatoExportacao> : JsonEnumTexto<FormatoExportacao, 2, NOMES_FORMATO> {};
template <>
struct Json<QualidadeExportacao> : JsonEnumTexto<QualidadeExportacao, 4, NOMES_QUALIDADE> {};

// The estimate as the dialog reads it, in this key order.
template <>
struct Registro<EstimativaExportacao> {
  static constexpr std::string_view nome = "EstimativaExportacao";
  static constexpr auto campos = std::tuple{
      campo("largura", &EstimativaExportacao::largura),
      campo("altura", &EstimativaExportacao::altura),
      campo("fps", &EstimativaExportacao::fps),
      campo("duracao", &EstimativaExportacao::duracao),
      campo("bitrate", &EstimativaExportacao::bitrate),
      campo("bytes", &EstimativaExportacao::bytes),
      campo("com_audio", &EstimativaExportacao::com_audio),
  };
};

template <>
struct Registro<Opcoes> {
  static constexpr std::string_view nome = "Opcoes";
  static constexpr auto campos = std::tuple{
      campo("formato", &Opcoes::formato, Tipo::Obrigatorio),
      campo("altura", &Opcoes::altura, Tipo::Obrigatorio),
      campo("fps", &Opcoes::fps, Tipo::Obrigatorio),
      campo("qualidade", &Opcoes::qualidade, Tipo::Obrigatorio),
      campo("arquivo", &Opcoes::arquivo, Tipo::Obrigatorio),
  };
};

}  // namespace nodi::json
