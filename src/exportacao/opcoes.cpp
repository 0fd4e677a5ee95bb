/*
 * Derives an export's size, rate, length and estimated bytes from the project and the options,
 * with no drawing or file access. calcular_estimativa chains the other functions: output size and
 * effective rate give the bit rate, which with the kept duration gives the bytes. Results are
 * clamped or saturated before they become integers.
 */
#include "exportacao/opcoes.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "editor/trechos.h"

namespace nodi {

std::uint32_t fps_efetivo(const Opcoes& o) {
  const std::uint32_t f = o.formato == FormatoExportacao::gif ? std::min(o.fps, 30u) : o.fps;
  return std::max(f, 1u);
}

double bits_por_pixel(QualidadeExportacao q) {
  switch (q) {
    case QualidadeExportacao::rascunho: return 0.035;
    case QualidadeExportacao::padrao: return 0.06;
    case QualidadeExportacao::alta: return 0.1;
    case QualidadeExportacao::maxima: return 0.16;
  }
  // Reached only by a value outside the enum, which is treated as padrao.
  return 0.06;
}

std::uint32_t taxa_bits(std::uint32_t largura, std::uint32_t altura, std::uint32_t fps,
                        QualidadeExportacao q) {
  // Multiplied as doubles, so large sizes cannot overflow 32 bits. 1920 x 1080 at 30 fps and 0.06
  // gives 3,732,480; 640 x 360 gives 414,720, which is raised to 1,500,000.
  const double b = double(largura) * double(altura) * double(fps) * bits_por_pixel(q);
  return std::uint32_t(std::clamp(b, 1'500'000.0, 80'000'000.0));
}

namespace {

// Halves away from zero, clamped to u32, truncated, lowest bit cleared.
std::uint32_t lado(double x) {
  const double c = std::clamp(std::round(x), 0.0, 4294967295.0);
  // Sides are made even, as video with halved chroma needs: 480 at 16:9 gives 853.33, then 853,
  // then 852.
  return std::uint32_t(c) & ~1u;
}

}  // namespace

// altura sets the shorter side, so 1080 at 9:16 gives 1080 x 1920. An unknown proportion falls
// through to 16:9.
std::pair<std::uint32_t, std::uint32_t> tamanho_saida(const Projeto& projeto, std::uint32_t altura) {
  const double s = double(std::max(altura, 2u));
  const std::string& p = projeto.edicao.visual.proporcao;
  if (p == "1:1") return {lado(s), lado(s)};
  if (p == "4:3") return {lado(4.0 / 3.0 * s), lado(s)};
  if (p == "9:16") return {lado(s), lado(s / 0.5625)};
  if (p == "original") {
    double r = 16.0 / 9.0;
    if (!projeto.gravacoes.empty()) {
      const MidiaVideo& t = projeto.gravacoes.front().tela;
      r = double(t.largura) / double(std::max(t.altura, 1u));
    }
    if (r >= 1) return {lado(r * s), lado(s)};
    return {lado(s), lado(s / r)};
  }
  return {lado(16.0 / 9.0 * s), lado(s)};
}

double duracao_mantida(const Projeto& projeto) {
  if (projeto.gravacoes.empty()) return 0.0;
  double d = 0.0;
  for (const Trecho& t : trechos_mantidos(projeto.edicao, projeto.gravacoes.front().duracao))
    d += (t.fim - t.inicio) / t.velocidade;
  return d;
}

bool tem_audio(const Projeto& projeto) {
  if (!projeto.gravacoes.empty()) {
    const Gravacao& g = projeto.gravacoes.front();
    if (g.sistema || g.microfone) return true;
  }
  return projeto.edicao.musica.has_value();
}

std::uint64_t saturar_u64(double v) {
  // Written as a negation so that NaN also lands here.
  if (!(v > 0)) return 0;
  if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return std::uint64_t(v);
}

std::int64_t saturar_i64(double v) {
  if (std::isnan(v)) return 0;
  // The bound is 2^63 because the largest int64 has no exact double. Converting a value out of
  // range would be undefined.
  if (v >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (v < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return std::int64_t(v);
}

std::uint64_t total_quadros(std::uint32_t fps, double duracao) {
  return saturar_u64(std::ceil(double(fps) * duracao));
}

EstimativaExportacao calcular_estimativa(const Projeto& projeto, const Opcoes& opcoes) {
  EstimativaExportacao e;
  std::tie(e.largura, e.altura) = tamanho_saida(projeto, opcoes.altura);
  e.fps = fps_efetivo(opcoes);
  e.duracao = duracao_mantida(projeto);
  e.bitrate = taxa_bits(e.largura, e.altura, e.fps, opcoes.qualidade);
  if (opcoes.formato == FormatoExportacao::mp4) {
    e.com_audio = tem_audio(projeto);
    // Bits to bytes: 3,732,480 plus 192,000 for audio over 10 seconds gives 4,905,600.
    e.bytes = saturar_u64((double(e.bitrate) + 192'000.0 * (e.com_audio ? 1 : 0)) * e.duracao / 8.0);
  } else {
    e.com_audio = false;
    // A tenth of a byte per pixel and frame: 640 x 360 at 15 fps for 10 seconds gives 3,456,000.
    // Quality plays no part here.
    e.bytes = saturar_u64(double(e.largura) * double(e.altura) * double(e.fps) * e.duracao * 0.1);
  }
  return e;
}

std::string estimativa_json(const EstimativaExportacao& e) {
  return json::compacto(e);
}

}  // namespace nodi
