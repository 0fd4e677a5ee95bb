/*
 * Reads WAV files and derives from them what an editor shows and plays: float samples, RMS levels,
 * silent spans and waveform peaks. ler_info_wav walks the chunks once, and the InfoWav it returns
 * gives the sample readers their data offset, channel count and length. Samples are taken as
 * interleaved little-endian 16-bit values. medir_niveis produces one RMS value per window, and
 * silencios turns such a list back into seconds, so both depend on the same window length.
 * picos_em_cache wraps calcular_picos with a file stamped with the source's size.
 */
#include "editor/analise.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "base/arquivos.h"
#include "base/idioma.h"

namespace nodi {

namespace {

// Maps -32768..32767 to -1.0 up to just under 1.0.
constexpr float ESCALA_16 = 1.0f / 32768.0f;
// Index i of an RMS list stands for the time i * 0.02 s; medir_niveis and silencios must agree on
// this.
constexpr double JANELA_S = 0.02;
constexpr std::uint32_t PICOS_POR_SEGUNDO = 200;
// In bytes; calcular_picos halves it to count 16-bit samples.
constexpr std::size_t BUFFER_PICOS = 1 << 20;

std::string texto_fim_inesperado() {
  return std::string(msg("fim de arquivo inesperado", "unexpected end of file", "fin de archivo inesperado"));
}

std::uint32_t u32(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

}  // namespace

std::string texto_nao_e_wav() {
  return std::string(msg("não é WAV", "not a WAV file", "no es WAV"));
}

Resultado<ArquivoWav> ArquivoWav::abrir(const std::string& caminho) {
  auto arquivo = ArquivoComum::abrir(caminho, texto_nao_e_wav());
  if (!arquivo) return falha(arquivo.error());
  return ArquivoWav(std::move(*arquivo));
}

// Success means all n bytes arrived: short reads continue where they stopped, and a file that ends
// first is an error. pread takes its own offset, so calls may come in any order.
Resultado<> ArquivoWav::ler(std::uint64_t posicao, void* destino, std::size_t n) {
  auto* p = static_cast<char*>(destino);
  while (n > 0) {
    const ssize_t r = ::pread(arquivo_.fd(), p, n, static_cast<off_t>(posicao));
    if (r < 0) {
      if (errno == EINTR) continue;
      return falha(erro_os(errno));
    }
    if (r == 0) return falha(texto_fim_inesperado());
    p += r;
    n -= static_cast<std::size_t>(r);
    posicao += static_cast<std::uint64_t>(r);
  }
  return {};
}

Resultado<InfoWav> ler_info_wav(const std::string& caminho) {
  auto arquivo = ArquivoWav::abrir(caminho);
  if (!arquivo) return falha(arquivo.error());
  const std::uint64_t tamanho = arquivo->tamanho();

  unsigned char cab[12];
  if (auto r = arquivo->ler(0, cab, 12); !r) {
    // Too short to be RIFF/WAVE at all.
    if (tamanho < 12) return falha(texto_nao_e_wav());
    return falha(r.error());
  }
  if (std::memcmp(cab, "RIFF", 4) != 0 || std::memcmp(cab + 8, "WAVE", 4) != 0)
    return falha(texto_nao_e_wav());

  std::uint64_t pos = 12;
  std::uint16_t canais = 0;
  std::uint32_t taxa = 0;
  for (;;) {
    unsigned char pedaco[8];
    if (auto r = arquivo->ler(pos, pedaco, 8); !r) return falha(r.error());
    // Held in 64 bits so that adding a size near 4 GiB to the offset cannot wrap.
    const std::uint64_t tam = u32(pedaco + 4);
    const std::uint64_t inicio = pos + 8;
    if (std::memcmp(pedaco, "fmt ", 4) == 0) {
      unsigned char fmt[16];
      if (auto r = arquivo->ler(inicio, fmt, 16); !r) return falha(r.error());
      canais = static_cast<std::uint16_t>(fmt[2] | fmt[3] << 8);
      taxa = u32(fmt + 4);
      if (canais > MAXIMO_CANAIS_WAV || taxa > MAXIMO_TAXA_WAV) return falha(texto_nao_e_wav());
    } else if (std::memcmp(pedaco, "data", 4) == 0) {
      // A writer that never finished its header leaves 0 or a stale size.
      const std::uint64_t dados =
          (tam != 0 && inicio + tam <= tamanho) ? tam : (tamanho > inicio ? tamanho - inicio : 0);
      InfoWav info;
      info.caminho = caminho;
      info.inicio_dados = inicio;
      // A data chunk met before any fmt chunk arrives with both values 0. Channels become 1, which
      // keeps the division below valid, but taxa stays 0 and callers must allow for it.
      info.canais = canais >= 2 ? canais : 1;
      info.taxa = taxa;
      // A trailing partial frame is dropped: 10 bytes of stereo give 2 frames.
      info.quadros = dados / (std::uint64_t(info.canais) * 2);
      return info;
    }
    // RIFF pads odd chunks to an even length: a 5-byte chunk whose content starts at 20 puts the
    // next header at 26. Without a data chunk the walk ends in the read error at the end of the
    // file.
    pos = inicio + tam + (tam & 1);
  }
}

// The buffer always gets n frames, silent past the end: with 100 frames in the file, k = 90 and n
// = 20 give 10 read frames and 10 of zeros.
Resultado<> ler_quadros_wav(const InfoWav& info, ArquivoWav& arquivo, std::uint64_t k, std::uint64_t n,
                            std::vector<float>& buffer) {
  const std::size_t c = info.canais;
  buffer.assign(n * c, 0.0f);
  if (k >= info.quadros) return {};
  const std::uint64_t m = std::min(info.quadros - k, n);
  auto& bruto = arquivo.bruto();
  bruto.resize(m * c);
  if (auto r = arquivo.ler(info.inicio_dados + k * c * 2, bruto.data(), m * c * 2); !r) return r;
  for (std::size_t i = 0; i < m * c; ++i) {
    const auto* b = reinterpret_cast<const unsigned char*>(&bruto[i]);
    buffer[i] = static_cast<float>(static_cast<std::int16_t>(b[0] | b[1] << 8)) * ESCALA_16;
  }
  return {};
}

// Accepts a start before the file, filled with silence: k = -3 and n = 10 give 3 zero frames, then
// frames 0 to 6. With k = -20 all 10 are zeros.
Resultado<> ler_quadros_wav_desde(const InfoWav& info, ArquivoWav& arquivo, std::int64_t k, std::uint64_t n,
                                  std::vector<float>& buffer) {
  if (k >= 0) return ler_quadros_wav(info, arquivo, static_cast<std::uint64_t>(k), n, buffer);
  const std::uint64_t antes = static_cast<std::uint64_t>(-(k + 1)) + 1;  // -k without overflow
  const std::uint64_t zeros = std::min(n, antes);
  const std::uint64_t resto = n > antes ? n - antes : 0;
  // Keeps its capacity between calls, and each thread has its own, so no lock is needed.
  thread_local std::vector<float> rascunho;
  if (auto r = ler_quadros_wav(info, arquivo, 0, resto, rascunho); !r) return r;
  const std::size_t c = info.canais;
  buffer.assign(zeros * c, 0.0f);
  buffer.insert(buffer.end(), rascunho.begin(), rascunho.end());
  return {};
}

Resultado<NiveisAudio> medir_niveis(const std::string& caminho) {
  auto info = ler_info_wav(caminho);
  if (!info) return falha(info.error());
  const auto w = static_cast<std::uint64_t>(static_cast<double>(info->taxa) * JANELA_S);
  // No window fits in 20 ms: the header cannot be a real recording's.
  if (w == 0) return falha(texto_nao_e_wav());
  auto arquivo = ArquivoWav::abrir(caminho);
  if (!arquivo) return falha(arquivo.error());
  NiveisAudio r;
  r.rms.reserve(info->quadros / w + 1);
  std::vector<float> buffer;
  // The divisor is a full window even for the last one, whose missing frames are read as zeros. A
  // half-filled window of constant 0.5 therefore measures about 0.354.
  const double amostras = static_cast<double>(w * info->canais);
  for (std::uint64_t ini = 0; ini < info->quadros; ini += w) {
    if (auto l = ler_quadros_wav(*info, *arquivo, ini, w, buffer); !l) return falha(l.error());
    double s = 0.0;
    float pico = r.pico;
    for (float x : buffer) {
      s += static_cast<double>(x) * x;
      pico = std::max(pico, std::fabs(x));
    }
    r.pico = pico;
    r.rms.push_back(static_cast<float>(std::sqrt(s / amostras)));
  }
  return r;
}

float nivel_db(float rms) {
  // The floor turns digital silence into -180 dB instead of minus infinity.
  return 20.0f * std::log10(std::max(rms, 1e-9f));
}

std::vector<ParTempo> silencios(const std::vector<float>& rms, float limiar_db, double minimo_s,
                                double margem_s) {
  std::vector<ParTempo> r;
  const std::size_t n = rms.size();
  std::size_t s = 0;
  bool em_silencio = false;
  auto examinar = [&](std::size_t ini, std::size_t e) {
    // The minimum applies to the whole run, before margins are taken off.
    if (static_cast<double>(e) * JANELA_S - static_cast<double>(ini) * JANELA_S < minimo_s) return;
    // Margins are cut only where the run borders sound, not at the recording's ends. With a 0.1 s
    // margin, silent windows 50 to 99 of 200 give 1.1 to 1.9 s; a run from window 0 starts at 0.
    const double inicio = ini == 0 ? 0.0 : static_cast<double>(ini) * JANELA_S + margem_s;
    const double fim =
        e < n ? static_cast<double>(e) * JANELA_S - margem_s : static_cast<double>(n) * JANELA_S;
    // Also drops runs the margins consumed: 0.5 s less two margins of 0.23 s leaves 0.04 s.
    if (fim - inicio > 0.05) r.emplace_back(inicio, fim);
  };
  for (std::size_t i = 0; i < n; ++i) {
    const bool silencioso = limiar_db > nivel_db(rms[i]);
    if (silencioso && !em_silencio) {
      s = i;
      em_silencio = true;
    } else if (!silencioso && em_silencio) {
      examinar(s, i);
      em_silencio = false;
    }
  }
  // A run still open at the end has no loud window to close it.
  if (em_silencio) examinar(s, n);
  return r;
}

Resultado<std::vector<std::int8_t>> calcular_picos(const InfoWav& info) {
  auto arquivo = ArquivoWav::abrir(info.caminho);
  if (!arquivo) return falha(arquivo.error());
  // 48000 Hz gives 240 frames per bin; the lower bound of 1 keeps rates under 200 from dividing by
  // zero later.
  const std::uint64_t bin = std::max<std::uint64_t>(1, info.taxa / PICOS_POR_SEGUNDO);
  const std::uint64_t por_bin = bin * info.canais;
  const std::uint64_t total = info.quadros * info.canais;
  std::vector<std::int8_t> r;
  r.reserve(2 * ((info.quadros + bin - 1) / bin));
  // The buffer holds whole bins so none straddles two reads, and never more
  // than the file's samples.
  const std::uint64_t amostras_buffer =
      std::min(std::max<std::uint64_t>(1, BUFFER_PICOS / 2 / por_bin) * por_bin, total);
  // For 48 kHz stereo a bin is 480 samples, so the buffer holds 1092 bins, or 524160 samples.
  std::vector<unsigned char> buffer(amostras_buffer * 2);
  for (std::uint64_t feito = 0; feito < total;) {
    const std::uint64_t m = std::min(amostras_buffer, total - feito);
    if (auto l = arquivo->ler(info.inicio_dados + feito * 2, buffer.data(), m * 2); !l)
      return falha(l.error());
    for (std::uint64_t i = 0; i < m; i += por_bin) {
      // Starting at 0 makes every pair enclose the zero line, even when all samples share one
      // sign.
      int mn = 0, mx = 0;
      const std::uint64_t fim = std::min(m, i + por_bin);
      for (std::uint64_t j = i; j < fim; ++j) {
        // Keeping the high byte maps the 16-bit range onto -128..127, which fits the stored type.
        const int alto = static_cast<std::int16_t>(buffer[2 * j] | buffer[2 * j + 1] << 8) >> 8;
        mn = std::min(mn, alto);
        mx = std::max(mx, alto);
      }
      r.push_back(static_cast<std::int8_t>(mn));
      r.push_back(static_cast<std::int8_t>(mx));
    }
    feito += m;
  }
  return r;
}

Resultado<std::vector<std::int8_t>> picos_em_cache(const std::string& fonte,
                                                   const std::string& arquivo_cache) {
  auto info = ler_info_wav(fonte);
  if (!info) return falha(info.error());
  struct stat st {};
  if (::stat(fonte.c_str(), &st) != 0) return falha(erro_os(errno));
  const auto carimbo = static_cast<std::uint64_t>(st.st_size);
  unsigned char carimbo_le[8];
  // A fixed byte order for the stamp: size 1000 is stored as E8 03 and six zeros.
  for (int i = 0; i < 8; ++i) carimbo_le[i] = static_cast<unsigned char>(carimbo >> (8 * i));

  // A missing, short or differently stamped cache simply leads to recomputing.
  if (auto cache = ler_arquivo(arquivo_cache);
      cache && cache->size() >= 8 && std::memcmp(cache->data(), carimbo_le, 8) == 0)
    return std::vector<std::int8_t>(cache->begin() + 8, cache->end());

  auto picos = calcular_picos(*info);
  if (!picos) return picos;
  // Failing to create the folder or write the cache is ignored: the peaks are already computed and
  // are returned anyway.
  std::error_code ec;
  criar_pastas_privadas(std::filesystem::path(arquivo_cache).parent_path(), ec);
  std::string conteudo(reinterpret_cast<const char*>(carimbo_le), 8);
  conteudo.append(reinterpret_cast<const char*>(picos->data()), picos->size());
  // A reader meanwhile finds the stamp only with all the peaks behind it.
  (void)substituir_arquivo(arquivo_cache, conteudo);
  return picos;
}

}  // namespace nodi
