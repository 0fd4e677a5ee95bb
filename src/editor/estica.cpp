/*
 * Stretches a piece of a WAV in time by laying overlapping windows: the output moves a fixed PASSO
 * per window while the source moves PASSO times the speed, and a search around each source
 * position picks the window that best continues the previous one. esticar_trecho names the copy,
 * reuses it when cache_fresco allows or has esticar write it, then answers from the stored file.
 */
#include "editor/estica.h"
#include "base/arquivos.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "captura/wav.h"
#include "editor/processamento.h"
#include "editor/projeto.h"

namespace nodi {

namespace {

constexpr std::int64_t JANELA = 1536;
// Half a window, because Hann weights half a window apart add up to 1: at n = 256 and 1024 they
// are 0.25 and 0.75.
constexpr std::int64_t PASSO = JANELA / 2;
constexpr std::int64_t ALCANCE = 384;
// The similarity search compares every 4th frame of the mono mix.
constexpr std::int64_t DIZIMACAO = 4;
constexpr std::size_t MODELO = PASSO / DIZIMACAO;                   // 192
// Offsets run from -384 to +384 frames in steps of 4, both ends included. The last one reads s up
// to 192 + 191 = 383, the final entry of a decimated window.
constexpr std::size_t DESLOCAMENTOS = 2 * ALCANCE / DIZIMACAO + 1;  // 193

const std::array<float, JANELA>& hann() {
  static const auto w = [] {
    std::array<float, JANELA> a{};
    for (std::int64_t n = 0; n < JANELA; ++n)
      a[n] = 0.5f - 0.5f * std::cos(6.2831855f * static_cast<float>(n) / static_cast<float>(JANELA));
    return a;
  }();
  return w;
}

std::int64_t para_i64(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (x < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(x);
}

std::uint64_t milissegundos(double s) {
  return u64_saturado(std::trunc(s * 1000.0));
}

// The mono mix of every 4th frame of `quadros`.
void mono_dizimado(const std::vector<float>& quadros, std::size_t canais, std::size_t n,
                   std::vector<float>& saida) {
  saida.resize(n);
  const float por_canal = 1.0f / static_cast<float>(canais);
  for (std::size_t i = 0; i < n; ++i) {
    const float* f = &quadros[i * DIZIMACAO * canais];
    float s = 0.0f;
    for (std::size_t k = 0; k < canais; ++k) s += f[k];
    saida[i] = s * por_canal;
  }
}

bool esticar(const std::string& trilha, const std::string& destino, double inicio, double fim, double v) {
  auto info = ler_info_wav(trilha);
  if (!info) return false;
  const double r = info->taxa;
  const std::size_t c = info->canais;
  const std::int64_t s0 = para_i64(std::round(inicio * r));
  const double l = std::max(std::round((fim - inicio) * r), 0.0);
  // Past the track's data the source is silence, and the mix reads past the
  // copy's end as silence: the copy stops once no window (search range
  // included) reaches the data, so a `duracao` longer than the audio writes
  // no hours of zeros. Every frame before that is as it would be.
  const double resto =
      std::max(static_cast<double>(info->quadros) - static_cast<double>(s0), 0.0) + ALCANCE;
  const std::uint64_t n =
      std::min(u64_saturado(std::round(l / v)), u64_saturado(std::ceil(resto / v)) + JANELA);

  auto arquivo = ArquivoWav::abrir(trilha);
  if (!arquivo) return false;
  // destino appears only through the rename at the end, so a stopped run leaves no half-written
  // copy under that name.
  const std::string parcial = gemeo_parcial(destino);
  auto escritor = criar_escritor_wav(parcial, static_cast<std::uint16_t>(c), info->taxa);
  if (!escritor) return false;

  const auto& w = hann();
  std::vector<float> soma(3 * PASSO * c, 0.0f);
  std::vector<float> lidos, t, s;
  std::int64_t q_anterior = 0;
  std::uint64_t escritos = 0;
  for (std::uint64_t k = 0; k * PASSO < n; ++k) {
    // Counted from k, not from the last q, so the search offsets never add up to a drift: at v =
    // 2, window 3 aims at s0 + 4608.
    const std::int64_t p = s0 + para_i64(std::round(static_cast<double>(k * PASSO) * v));
    std::int64_t q = p;
    if (k > 0) {
      // The source frames that come right after the previous window's first half: what would play
      // next at normal speed, and so the model to match.
      if (!ler_quadros_wav_desde(*info, *arquivo, q_anterior + PASSO, PASSO, lidos)) return false;
      mono_dizimado(lidos, c, MODELO, t);
      if (!ler_quadros_wav_desde(*info, *arquivo, p - ALCANCE, JANELA, lidos)) return false;
      mono_dizimado(lidos, c, JANELA / DIZIMACAO, s);
      float melhor_soma = -3.4028235e38f;
      std::size_t melhor = 0;
      for (std::size_t d = 0; d < DESLOCAMENTOS; ++d) {
        float cor = 0.0f;
        for (std::size_t i = 0; i < MODELO; ++i) cor += t[i] * s[d + i];
        // Strict, so a tie keeps the lowest offset; in silence every sum is 0 and q becomes p -
        // ALCANCE.
        if (cor > melhor_soma) {
          melhor_soma = cor;
          melhor = d;
        }
      }
      q = p - ALCANCE + DIZIMACAO * static_cast<std::int64_t>(melhor);
    }
    if (!ler_quadros_wav_desde(*info, *arquivo, q, JANELA, lidos)) return false;
    for (std::int64_t i = 0; i < JANELA; ++i)
      for (std::size_t k2 = 0; k2 < c; ++k2) soma[i * c + k2] += lidos[i * c + k2] * w[i];
    // The last hop may be shorter: 48000 source frames at v = 2 make n = 24000, so 31 hops write
    // 23808 frames and the last one 192.
    const std::uint64_t m = std::min<std::uint64_t>(PASSO, n - escritos);
    if (!escritor->escrever_amostras(std::span<const float>(soma.data(), m * c))) return false;
    escritos += m;
    // The hop just written leaves, and the window's falling half moves to the front, where the
    // next window's rising half is added to it.
    std::copy(soma.begin() + PASSO * c, soma.end(), soma.begin());
    std::fill(soma.end() - PASSO * c, soma.end(), 0.0f);
    q_anterior = q;
  }
  if (!finalizar_escritor_wav(std::move(*escritor))) return false;
  std::error_code ec;
  std::filesystem::rename(parcial, destino, ec);
  return !ec;
}

}  // namespace

std::optional<std::string> nome_esticado(const std::string& trilha, double inicio, double fim,
                                         double velocidade) {
  const std::string r = radical(trilha, "");
  if (r.empty()) return std::nullopt;
  return fmt::format("vel-{}-{}-{}-{}.wav", r, milissegundos(inicio), milissegundos(fim),
                     para_i64(std::round(velocidade * 100.0)));
}

std::optional<InfoWav> esticar_trecho(const std::optional<std::string>& trilha, std::string_view pasta,
                                      double inicio, double fim, double velocidade) {
  if (!trilha) return std::nullopt;
  const auto nome = nome_esticado(*trilha, inicio, fim, velocidade);
  if (!nome) return std::nullopt;
  const std::string cache = juntar_caminho(pasta, "cache");
  const std::string destino = juntar_caminho(cache, *nome);
  {
    // Held over both the check and the build. The check needs only the track, since the interval
    // and speed are in the name.
    TravaDerivado trava(destino);
    if (!cache_fresco(destino, *trilha)) {
      std::error_code ec;
      criar_pastas_privadas(cache, ec);
      if (ec) return std::nullopt;
      if (!esticar(*trilha, destino, inicio, fim, velocidade)) return std::nullopt;
    }
  }
  auto info = ler_info_wav(destino);
  if (!info) return std::nullopt;
  return *info;
}

}  // namespace nodi
