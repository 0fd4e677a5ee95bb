/*
 * Gets voice tracks ready for the mix and keeps the costly results in the cache folder, reused
 * while they are no older than their source. preparar_trilha leads: caminho_trilha picks the raw
 * file or the one remover_ruido cleans, and ganho_normalizacao then measures the file picked, so
 * the gain fits what will be heard. TravaDerivado lets one thread at a time build a given file.
 * Failures mostly fall back to the raw track or a gain of 1, so a track is dropped when it is
 * absent, lies outside the project or cannot be read.
 */
#include "editor/processamento.h"

#include <sys/stat.h>

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "base/arquivos.h"
#include "captura/wav.h"
#include "plataforma/supressor_ruido.h"

namespace nodi {

namespace {

// Voiced level the normalisation aims at, and the windows that count as voice.
constexpr float ALVO_DB = -20.0f;
// Windows at or below this level are left out of the average, so pauses do not make a voice seem
// quieter than it is.
constexpr float PORTA_DB = -50.0f;
constexpr float PICO_MAXIMO = 0.89f;
constexpr float GANHO_MINIMO = 0.25f;
// Together with the minimum this allows about -12 to +18 dB, and the same range decides whether a
// cached gain is believable.
constexpr float GANHO_MAXIMO = 8.0f;

std::optional<timespec> modificado(const std::string& caminho) {
  struct stat st {};
  if (::stat(caminho.c_str(), &st) != 0) return std::nullopt;
  return st.st_mtim;
}

// The lead byte gives the sequence length, and each byte after it must start with the bits 10. A
// sequence cut short by the end of the text fails: E2 82 alone promises three bytes.
bool utf8_valido(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += n;
  }
  return true;
}

// The destinations being built right now in this process. trava guards the set and is not held
// during the work itself, so different files can be built side by side.
struct Derivados {
  std::mutex trava;
  std::condition_variable livre;
  std::set<std::string> ocupados;
};
Derivados& derivados() {
  static Derivados d;
  return d;
}

}  // namespace

// Converting a double outside the target's range is undefined, so both ends are caught first. The
// negated test also sends NaN to 0, and the upper bound is 2^64, which a double holds exactly.
std::uint64_t u64_saturado(double x) {
  if (!(x > 0)) return 0;
  if (x >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(x);
}

// Equal times count as fresh, and a missing file on either side does not.
bool cache_fresco(const std::string& derivado, const std::string& fonte) {
  const auto d = modificado(derivado), f = modificado(fonte);
  if (!d || !f) return false;
  return d->tv_sec > f->tv_sec || (d->tv_sec == f->tv_sec && d->tv_nsec >= f->tv_nsec);
}

std::string radical(const std::string& caminho, std::string_view reserva) {
  const std::filesystem::path p(caminho);
  if (!p.has_filename()) return std::string(reserva);
  std::string s = p.stem().string();
  if (s.empty() || !utf8_valido(s)) return std::string(reserva);
  return s;
}

std::string gemeo_parcial(const std::string& destino) {
  return std::filesystem::path(destino).replace_extension("parcial").string();
}

TravaDerivado::TravaDerivado(const std::string& destino) : destino_(destino) {
  auto& d = derivados();
  std::unique_lock l(d.trava);
  // The lock is released while waiting. A thread that already holds this destination must not ask
  // for it again, as it would wait for itself for ever.
  d.livre.wait(l, [&] { return !d.ocupados.contains(destino_); });
  d.ocupados.insert(destino_);
}

TravaDerivado::~TravaDerivado() {
  auto& d = derivados();
  {
    std::lock_guard l(d.trava);
    d.ocupados.erase(destino_);
  }
  // Waiters may want different destinations, so all are woken and each tests its own.
  d.livre.notify_all();
}

Resultado<std::string> remover_ruido(const std::string& fonte, const std::string& destino) {
  // Taken before the freshness check, so a caller that had to wait finds the finished file and
  // does not build it again.
  TravaDerivado trava(destino);
  if (cache_fresco(destino, fonte)) return destino;
  std::error_code ec;
  criar_pastas_privadas(std::filesystem::path(destino).parent_path(), ec);
  if (ec) return falha(erro_os(ec.value()));
  auto info = ler_info_wav(fonte);
  if (!info) return falha(info.error());
  // A track at another rate is used as it is, so the returned path is not always destino.
  if (info->taxa != TAXA_EDITOR) return fonte;

  const std::string parcial = gemeo_parcial(destino);
  auto escritor = criar_escritor_wav(parcial, 1, TAXA_EDITOR);
  if (!escritor) return falha(escritor.error());
  auto supressor = plataforma::SupressorRuido::criar();
  if (!supressor) return falha(supressor.error());
  auto arquivo = ArquivoWav::abrir(fonte);
  if (!arquivo) return falha(arquivo.error());

  constexpr std::uint64_t Q = plataforma::QUADRO_SUPRESSOR;
  std::vector<float> lidos;
  std::vector<float> quadro(Q), saida(Q);
  const std::size_t c = info->canais;
  // Channels are averaged rather than summed, which keeps the mono result within the range of the
  // source.
  const float por_canal = 1.0f / static_cast<float>(c);
  for (std::uint64_t f = 0; f < info->quadros; f += Q) {
    if (auto r = ler_quadros_wav(*info, *arquivo, f, Q, lidos); !r) return falha(r.error());
    for (std::size_t i = 0; i < Q; ++i) {
      float s = 0.0f;
      for (std::size_t k = 0; k < c; ++k) s += lidos[i * c + k];
      // The suppressor works on floats at 16-bit scale; its output is brought back to ±1 before
      // writing.
      quadro[i] = s * por_canal * 32768.0f;
    }
    (*supressor)->processar(quadro, saida);
    // The first frame out is the suppressor's one-frame delay.
    if (f == 0) continue;
    for (auto& x : saida) x *= 1.0f / 32768.0f;
    if (auto r = escritor->escrever_amostras(saida); !r) return falha(r.error());
  }
  // A frame of silence pushes out the last delayed frame. Three frames read give two written in
  // the loop and the third here, keeping the cleaned track aligned with its source.
  std::fill(quadro.begin(), quadro.end(), 0.0f);
  (*supressor)->processar(quadro, saida);
  for (auto& x : saida) x *= 1.0f / 32768.0f;
  if (auto r = escritor->escrever_amostras(saida); !r) return falha(r.error());
  if (auto r = finalizar_escritor_wav(std::move(*escritor)); !r) return falha(r.error());
  std::filesystem::rename(parcial, destino, ec);
  if (ec) return falha(erro_os(ec.value()));
  return destino;
}

std::optional<std::string> caminho_trilha(std::string_view pasta, const std::optional<MidiaAudio>& midia,
                                          const AjusteTrilha& ajuste, std::string_view nome) {
  if (!midia) return std::nullopt;
  auto dentro = arquivo_do_projeto(pasta, midia->arquivo);
  if (!dentro) return std::nullopt;
  std::string fonte = std::move(*dentro);
  if (!ajuste.ruido) return fonte;
  const std::string destino =
      juntar_caminho(juntar_caminho(pasta, "cache"), fmt::format("{}-sem-ruido.wav", nome));
  auto r = remover_ruido(fonte, destino);
  // If cleaning fails, the raw track plays instead of nothing.
  return r ? *r : fonte;
}

float ganho_normalizacao(const std::string& arquivo, const std::string& cache, std::string_view nome) {
  const std::string caminho = juntar_caminho(cache, fmt::format("ganho-{}.bin", radical(arquivo, nome)));
  if (cache_fresco(caminho, arquivo)) {
    if (auto b = ler_arquivo(caminho, LIMITE_LEITURA_PEQUENO); b && b->size() == 4) {
      float g;
      std::memcpy(&g, b->data(), 4);
      // A value no measurement can give means the file is damaged: measure again.
      if (std::isfinite(g) && g >= GANHO_MINIMO && g <= GANHO_MAXIMO) return g;
    }
  }
  auto niveis = medir_niveis(arquivo);
  // This fallback is not cached, so a later call measures again. A file that measures but has no
  // window above the gate also gets 1, and that is stored.
  if (!niveis) return 1.0f;
  float soma = 0.0f;
  std::size_t n = 0;
  for (float r : niveis->rms)
    if (nivel_db(r) > PORTA_DB) {
      soma += r * r;
      ++n;
    }
  float g = 1.0f;
  if (n > 0) {
    const float nivel = std::sqrt(soma / static_cast<float>(n));
    // A voice at -30 dB needs 10 dB, a factor of about 3.16. With a peak of 0.5 the next line
    // lowers that to 1.78, so the loudest sample stays at 0.89; its 1e-6 floor avoids dividing by
    // zero.
    g = std::pow(10.0f, (ALVO_DB - nivel_db(nivel)) / 20.0f);
    g = std::min(g, PICO_MAXIMO / std::max(niveis->pico, 1e-6f));
    g = std::max(g, GANHO_MINIMO);
    g = std::min(g, GANHO_MAXIMO);
  }
  std::error_code ec;
  criar_pastas_privadas(cache, ec);
  char bytes[4];
  std::memcpy(bytes, &g, 4);  // little-endian on every target we build for
  // A failed write only means measuring again next time.
  (void)substituir_arquivo(caminho, std::string_view(bytes, 4));
  return g;
}

std::optional<TrilhaMixagem> preparar_trilha(std::string_view pasta, const std::string& cache,
                                             const std::optional<MidiaAudio>& midia,
                                             const AjusteTrilha& ajuste, std::string_view nome) {
  auto caminho = caminho_trilha(pasta, midia, ajuste, nome);
  if (!caminho) return std::nullopt;
  auto info = ler_info_wav(*caminho);
  if (!info) return std::nullopt;
  float ganho = ajuste.volume;
  if (ajuste.normalizar) ganho *= ganho_normalizacao(*caminho, cache, nome);
  // Comes last so that mute wins over volume and normalisation. The track stays in the plan with a
  // gain of 0.
  if (ajuste.mudo) ganho = 0.0f;
  return TrilhaMixagem{std::move(*info), ganho};
}

}  // namespace nodi
