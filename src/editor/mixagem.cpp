/*
 * Plans the output of a project and renders pieces of it. montar_mixagem lays the kept stretches
 * end to end, attaches voice tracks, music, gains and fades, and makes the cached files they need.
 * renderizar_mixagem turns a byte range into a frame range, adds the tracks of each overlapping
 * stretch into a float buffer, applies the fades and converts to 16 bits. Positions come in two
 * clocks, output frames (saida, quadros) and source frames (origem), which must not be mixed up. A
 * render opens its own files, so it shares nothing writable with another.
 */
#include "editor/mixagem.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <limits>

#include "captura/wav.h"
#include "editor/estica.h"
#include "editor/musica.h"
#include "editor/trechos.h"

namespace nodi {

namespace {

constexpr double TAXA = TAXA_EDITOR;
constexpr double VELOCIDADE_NORMAL = 1e-6;  // closer to 1 than this plays the track itself
// 20 ms at 48 kHz; it has to match the window length behind envelope_abafar, or the ducking drifts
// away from the voice.
constexpr std::uint64_t QUADROS_JANELA = 960;

// Planning and rendering both ask this, so they agree on which stretches read a stretched file and
// which read the track itself.
bool esticado(double v) {
  return std::fabs(v - 1.0) >= VELOCIDADE_NORMAL;
}

// Track files kept open over one render, opened at first use.
struct Abertos {
  std::optional<ArquivoWav> sistema, microfone, musica;
};

// The pointer leads into the slot and is good while the slot lives. A failed open leaves the slot
// empty, so a later call tries again.
Resultado<ArquivoWav*> abrir_uma_vez(std::optional<ArquivoWav>& slot, const InfoWav& info) {
  if (!slot) {
    auto a = ArquivoWav::abrir(info.caminho);
    if (!a) return falha(a.error());
    slot.emplace(std::move(*a));
  }
  return &*slot;
}

// Adds n frames of `info` from frame `de` into `mix` (stereo) at `ganho`.
Resultado<> somar(const InfoWav& info, ArquivoWav& arquivo, std::uint64_t de, std::uint64_t n, float ganho,
                  float* mix, std::vector<float>& lidos) {
  if (auto r = ler_quadros_wav(info, arquivo, de, n, lidos); !r) return r;
  const std::size_t c = info.canais;
  if (c == 1) {
    for (std::uint64_t i = 0; i < n; ++i) {
      const float x = lidos[i] * ganho;
      mix[2 * i] += x;
      mix[2 * i + 1] += x;
    }
  } else {
    // c is the stride and the first two channels are the ones heard: in a six-channel file, frame
    // 2 is read at samples 12 and 13.
    for (std::uint64_t i = 0; i < n; ++i) {
      mix[2 * i] += lidos[i * c] * ganho;
      mix[2 * i + 1] += lidos[i * c + 1] * ganho;
    }
  }
  return {};
}

Resultado<> somar_trilha(const TrechoMixagem& t, const std::optional<TrilhaMixagem>& trilha,
                         const std::optional<InfoWav>& esticada, std::optional<ArquivoWav>& aberto,
                         std::uint64_t o, std::uint64_t n, float* mix, std::vector<float>& lidos) {
  // A muted or absent track costs no file access.
  if (!trilha || trilha->ganho == 0.0f) return {};
  if (esticado(t.velocidade)) {
    // A stretch that could not be made leaves this track silent here instead of failing the whole
    // render.
    if (!esticada) return {};
    auto a = ArquivoWav::abrir(esticada->caminho);
    if (!a) return falha(a.error());
    // The stretched file begins where the stretch begins, so o alone is the position. The
    // unstretched read below adds origem: with origem 96,000 and o 480 it starts at frame 96,480.
    return somar(*esticada, *a, o, n, trilha->ganho, mix, lidos);
  }
  auto a = abrir_uma_vez(aberto, trilha->wav);
  if (!a) return falha(a.error());
  return somar(trilha->wav, **a, t.origem + o, n, trilha->ganho, mix, lidos);
}

// Music runs on the output clock, so cuts and speed changes in the recording neither interrupt nor
// stretch it. The caller must have checked that wav_musica is set and has frames, since the repeat
// below divides by its length.
Resultado<> somar_musica(const PlanoMixagem& plano, const TrechoMixagem& t, std::uint64_t inicio,
                         std::uint64_t n, float* mix, std::optional<ArquivoWav>& aberto,
                         std::vector<float>& lidos) {
  const InfoWav& m = *plano.wav_musica;
  auto a = abrir_uma_vez(aberto, m);
  if (!a) return falha(a.error());
  const std::size_t c = m.canais;
  std::uint64_t feito = 0;
  while (feito < n) {
    const std::uint64_t p = inicio + feito;
    std::uint64_t pos;
    if (plano.repetir_musica) {
      // With a 1,000-frame track, output frame 2,300 plays frame 300, and this run can cover at
      // most 700 frames before the track wraps.
      pos = p % m.quadros;
    } else {
      // Without repeat, the rest of the output has no music.
      if (p >= m.quadros) break;
      pos = p;
    }
    const std::uint64_t corrida = std::min(n - feito, m.quadros - pos);
    if (auto r = ler_quadros_wav(m, **a, pos, corrida, lidos); !r) return r;
    for (std::uint64_t i = 0; i < corrida; ++i) {
      const std::uint64_t q = p + i;
      float g = 1.0f;
      if (!plano.envelope_abafar.empty()) {
        // Ducking follows the voice, which lives on the source clock. At speed 2 and origem
        // 48,000, 960 output frames into the stretch is source frame 49,920, which falls in window
        // 52.
        const std::uint64_t fonte =
            t.origem + u64_saturado(std::trunc(static_cast<double>(q - t.saida) * t.velocidade));
        const std::uint64_t janela = fonte / QUADROS_JANELA;
        // Past the end of the measured voice the music keeps its full volume.
        if (janela < plano.envelope_abafar.size()) g = plano.envelope_abafar[janela];
      }
      const float ganho = g * plano.ganho_musica;
      float* f = mix + 2 * (feito + i);
      // A mono file plays on both sides, like the voice tracks.
      const float esq = lidos[i * c], dir = c >= 2 ? lidos[i * c + 1] : esq;
      f[0] += esq * ganho;
      f[1] += dir * ganho;
    }
    feito += corrida;
  }
  return {};
}

// Sums above full scale are clipped, not wrapped: 1.0 becomes 32,768 and is held at 32,767. NaN is
// handled first because clamp lets it through and its conversion to an integer is undefined.
std::int16_t para_16(float x) {
  if (std::isnan(x)) return 0;
  const float v = std::round(x * 32768.0f);
  return static_cast<std::int16_t>(std::clamp(v, -32768.0f, 32767.0f));
}

}  // namespace

PlanoMixagem montar_mixagem(std::string_view pasta, const Gravacao& gravacao, const Edicao& edicao) {
  PlanoMixagem plano;
  const std::string cache = juntar_caminho(pasta, "cache");
  // Resolved before the loop because stretching reads these files; with noise removal on, this is
  // also where the cleaned track gets made.
  const auto caminho_sistema = caminho_trilha(pasta, gravacao.sistema, edicao.sistema, "sistema");
  const auto caminho_microfone = caminho_trilha(pasta, gravacao.microfone, edicao.microfone, "microfone");

  std::uint64_t total = 0;
  for (const auto& t : trechos_mantidos(edicao, gravacao.duracao)) {
    // Length after the speed change: 3 s of source at speed 1.5 gives 2 s, or 96,000 frames. A
    // stretch that rounds to no frames is dropped.
    const std::uint64_t q = u64_saturado(std::round((t.fim - t.inicio) / t.velocidade * TAXA));
    if (q == 0) continue;
    TrechoMixagem m;
    m.origem = u64_saturado(std::round(t.inicio * TAXA));
    m.quadros = q;
    m.velocidade = t.velocidade;
    if (esticado(t.velocidade)) {
      m.esticado_sistema = esticar_trecho(caminho_sistema, pasta, t.inicio, t.fim, t.velocidade);
      m.esticado_microfone = esticar_trecho(caminho_microfone, pasta, t.inicio, t.fim, t.velocidade);
    }
    // Each stretch starts where the previous one ended, so the output has no gaps or overlaps.
    m.saida = total;
    total += q;
    plano.trechos.push_back(std::move(m));
  }

  plano.trilha_sistema = preparar_trilha(pasta, cache, gravacao.sistema, edicao.sistema, "sistema");
  plano.trilha_microfone = preparar_trilha(pasta, cache, gravacao.microfone, edicao.microfone, "microfone");

  // Names come from projeto.json and from the page: one that leaves the
  // project folder is an absent track, like an unreadable file.
  std::optional<std::string> musica, microfone;
  if (edicao.musica)
    if (auto c = arquivo_do_projeto(pasta, edicao.musica->arquivo)) musica = std::move(*c);
  if (gravacao.microfone)
    if (auto c = arquivo_do_projeto(pasta, gravacao.microfone->arquivo)) microfone = std::move(*c);
  if (musica) {
    if (auto info = ler_info_wav(*musica)) {
      plano.wav_musica = std::move(*info);
      plano.ganho_musica = edicao.musica->volume;
      plano.repetir_musica = edicao.musica->repetir;
      if (microfone && edicao.musica->abafar) {
        // Prefers the cleaned voice when it exists, since background noise in the raw track could
        // pass for speech and hold the music down.
        std::string voz = *microfone;
        if (edicao.microfone.ruido) {
          const std::string limpa = juntar_caminho(cache, "microfone-sem-ruido.wav");
          std::error_code ec;
          if (std::filesystem::exists(limpa, ec)) voz = limpa;
        }
        plano.envelope_abafar = envelope_abafar(niveis_voz(voz, cache));
      }
    }
  }

  // A negative fade becomes 0. NaN passes through std::max in this argument order, but
  // u64_saturado then turns it into 0.
  plano.quadros_fade_entrada =
      u64_saturado(std::trunc(std::max(static_cast<double>(edicao.fade_entrada), 0.0) * TAXA));
  plano.quadros_fade_saida =
      u64_saturado(std::trunc(std::max(static_cast<double>(edicao.fade_saida), 0.0) * TAXA));
  plano.total_quadros = total;
  return plano;
}

Resultado<std::vector<std::uint8_t>> renderizar_mixagem(const PlanoMixagem& plano, std::uint64_t a,
                                                        std::uint64_t b) {
  std::vector<std::uint8_t> r;
  // The virtual file is at least a header long, so subtracting 1 cannot wrap.
  b = std::min(b, tamanho_mixagem(plano) - 1);
  if (b < a) return r;
  r.reserve(b - a + 1);

  if (a < TAMANHO_CABECALHO_WAV) {
    const auto cab = cabecalho_wav(plano.total_quadros, 2, TAXA_EDITOR);
    const std::uint64_t ate = std::min<std::uint64_t>(b, TAMANHO_CABECALHO_WAV - 1);
    r.insert(r.end(), cab.begin() + static_cast<std::ptrdiff_t>(a),
             cab.begin() + static_cast<std::ptrdiff_t>(ate + 1));
  }
  if (b < TAMANHO_CABECALHO_WAV) return r;

  const std::uint64_t primeiro_byte =
      std::max<std::uint64_t>(a, TAMANHO_CABECALHO_WAV) - TAMANHO_CABECALHO_WAV;
  // First and last frames touched, both included. With the 44-byte header, bytes 50 to 60 begin at
  // sample byte 6, which gives frames 1 to 4; later 2 bytes are skipped and 11 are kept.
  const std::uint64_t k0 = primeiro_byte / 4, k1 = (b - TAMANHO_CABECALHO_WAV) / 4;
  std::vector<float> mix(2 * (k1 - k0 + 1), 0.0f);
  std::vector<float> lidos;
  Abertos abertos;
  const bool com_musica = plano.wav_musica && plano.wav_musica->quadros > 0 && plano.ganho_musica > 0;

  for (const auto& t : plano.trechos) {
    // The part of the stretch inside the request, end excluded. A stretch at 1,000 with 500
    // frames, asked for from 1,200 to 1,999, gives n = 300 and o = 200.
    const std::uint64_t inicio = std::max(k0, t.saida), fim = std::min(t.saida + t.quadros, k1 + 1);
    if (inicio >= fim) continue;
    const std::uint64_t n = fim - inicio, p0 = inicio - k0, o = inicio - t.saida;
    float* destino = mix.data() + 2 * p0;
    if (auto e =
            somar_trilha(t, plano.trilha_sistema, t.esticado_sistema, abertos.sistema, o, n, destino, lidos);
        !e)
      return falha(e.error());
    if (auto e = somar_trilha(t, plano.trilha_microfone, t.esticado_microfone, abertos.microfone, o, n,
                              destino, lidos);
        !e)
      return falha(e.error());
    if (com_musica)
      if (auto e = somar_musica(plano, t, inicio, n, destino, abertos.musica, lidos); !e)
        return falha(e.error());
  }

  const std::uint64_t f_in = plano.quadros_fade_entrada, f_out = plano.quadros_fade_saida;
  if (f_in != 0 || f_out != 0) {
    // p is the absolute output frame, so neighbouring requests get matching gains at their seam.
    // Where the two fades overlap, their gains multiply.
    for (std::uint64_t p = k0; p <= k1; ++p) {
      float g = p < f_in ? static_cast<float>(p) / static_cast<float>(f_in) : 1.0f;
      // The remainder is counted in integers: in f32 a long output's last
      // frames would round to a remainder of 0.
      const std::uint64_t resto = p < plano.total_quadros ? plano.total_quadros - p : 0;
      if (resto < f_out) g *= static_cast<float>(resto) / static_cast<float>(f_out);
      mix[2 * (p - k0)] *= g;
      mix[2 * (p - k0) + 1] *= g;
    }
  }

  std::vector<std::uint8_t> dados(2 * mix.size());
  for (std::size_t i = 0; i < mix.size(); ++i) {
    // Through an unsigned type the bytes of a negative sample split plainly, low byte first: -2 is
    // stored as FE FF.
    const auto v = static_cast<std::uint16_t>(para_16(mix[i]));
    dados[2 * i] = static_cast<std::uint8_t>(v & 0xff);
    dados[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  // The range may start or end inside a frame.
  const std::uint64_t pular = primeiro_byte % 4;
  const std::uint64_t quantos = b - (TAMANHO_CABECALHO_WAV + primeiro_byte) + 1;
  r.insert(r.end(), dados.begin() + static_cast<std::ptrdiff_t>(pular),
           dados.begin() + static_cast<std::ptrdiff_t>(pular + quantos));
  return r;
}

}  // namespace nodi
