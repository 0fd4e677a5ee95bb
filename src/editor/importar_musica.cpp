/*
 * Converts an audio file into a 48 kHz stereo WAV in the project's midia folder and reports its
 * name, relative path and duration. importar_musica finds the open project's folder and hands the
 * slow work to the pool, where converter_musica decodes block by block into a partial twin. The
 * order of its steps matters: the source rate is checked before the output format is set, a name
 * is reserved before the writer opens it, and the twin is renamed to its final name once the WAV
 * is finished.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include <fmt/format.h>

#include "base/arquivos.h"
#include "base/idioma.h"
#include "captura/wav.h"
#include "editor/importar.h"
#include "plataforma/audio_decodificar.h"
#include "plataforma/bloqueante.h"

namespace nodi {

namespace {

constexpr std::uint16_t CANAIS_MUSICA = 2;
constexpr std::uint32_t TAXA_MUSICA = 48000;

// Below telephone sound no audio format records; a header claiming less
// (1 Hz) made each source sample 48,000 stored ones. Above the fastest
// interfaces' rate a header is no real recording either.
constexpr std::uint32_t TAXA_MINIMA_MUSICA = 8000;
constexpr std::uint32_t TAXA_MAXIMA_MUSICA = 768000;

}  // namespace

// A clock set before 1970 gives 0 instead of wrapping to a huge number. The wall clock can repeat
// a value or step back, so a stamp is a starting point to count up from, not a unique name.
std::uint64_t carimbo_ms() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// Both kinds of slash end the folder part, and the last dot ends the stem: "a/b.tar.gz" gives
// "b.tar", while ".oculto" stays whole. A path ending in a slash, or in "..", has no name to
// offer, and the caller supplies its own.
std::optional<std::string> radical_do_nome(std::string_view caminho) {
  const auto barra = caminho.find_last_of("/\\");
  const std::string_view nome = barra == std::string_view::npos ? caminho : caminho.substr(barra + 1);
  if (nome.empty() || nome == "..") return std::nullopt;
  const auto ponto = nome.rfind('.');
  if (ponto == std::string_view::npos || ponto == 0) return std::string(nome);
  return std::string(nome.substr(0, ponto));
}

// quadros_maximos counts frames after conversion to 48 kHz, not source frames; a track of exactly
// that length is still accepted.
Resultado<Musica> converter_musica(const std::string& caminho, const std::string& pasta,
                                   std::uint64_t quadros_maximos) {
  Musica musica;
  musica.nome = radical_do_nome(caminho).value_or(std::string(msg("Música", "Music", "Música")));

  auto decodificador = plataforma::DecodificadorAudio::abrir(caminho);
  if (!decodificador)
    return falha(
        std::move(decodificador.error())
            .contexto(std::string(msg("arquivo de áudio não reconhecido", "audio file not recognized",
                                      "archivo de audio no reconocido"))));
  if (const std::uint32_t taxa = decodificador->taxa_entrada();
      taxa < TAXA_MINIMA_MUSICA || taxa > TAXA_MAXIMA_MUSICA)
    return falha(
        fmt::format(fmt::runtime(msg("taxa de amostragem fora do intervalo: {} Hz (de {} a {} Hz)",
                                     "sample rate out of range: {} Hz ({} to {} Hz)",
                                     "frecuencia de muestreo fuera de rango: {} Hz (de {} a {} Hz)")),
                    taxa, TAXA_MINIMA_MUSICA, TAXA_MAXIMA_MUSICA));
  if (auto r = decodificador->definir_saida(CANAIS_MUSICA, TAXA_MUSICA); !r)
    return falha(std::move(r.error()).contexto(std::string(
        msg("converter o áudio para PCM", "converting the audio to PCM", "convertir el audio a PCM"))));
  // The format obtained is compared with the one requested because the WAV writer, the frame count
  // and the duration below all assume these two constants.
  if (decodificador->canais() != CANAIS_MUSICA || decodificador->taxa() != TAXA_MUSICA)
    return falha(fmt::format(fmt::runtime(msg("conversão de áudio indisponível ({} canais, {} Hz)",
                                              "audio conversion unavailable ({} channels, {} Hz)",
                                              "conversión de audio no disponible ({} canales, {} Hz)")),
                             decodificador->canais(), decodificador->taxa()));

  std::error_code ec;
  if (auto r = criar_pastas_privadas(juntar_caminho(pasta, "midia")); !r) return falha(r.error());

  // The next free stamp: neither the file nor its partial twin may exist.
  std::string destino, parcial;
  for (std::uint64_t carimbo = carimbo_ms();; ++carimbo) {
    musica.arquivo = fmt::format("midia/musica-{}.wav", carimbo);
    destino = juntar_caminho(pasta, musica.arquivo);
    // Cuts the three letters "wav" and keeps the dot, so "musica-5.wav" pairs with
    // "musica-5.parcial".
    parcial = destino.substr(0, destino.size() - 3) + "parcial";
    if (std::filesystem::exists(destino, ec)) continue;
    // Taken by creating it only when absent, so two imports of one
    // millisecond never share a name; the writer then truncates it.
    const int fd = ::open(parcial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, MODO_ARQUIVO_PRIVADO);
    if (fd >= 0) {
      ::close(fd);
      break;
    }
    // An error such as a full disk or a denied folder would come back for the next stamp too, so
    // the search goes on for a taken name alone.
    if (errno != EEXIST) return falha(erro_os(errno));
  }

  // A failed import leaves no twin behind.
  struct ApagarParcial {
    // Refers to the local parcial, which is declared earlier and therefore outlives this guard.
    const std::string& caminho;
    bool manter = false;
    ~ApagarParcial() {
      if (!manter) ::unlink(caminho.c_str());
    }
  } apagar{parcial};

  auto escritor = criar_escritor_wav(parcial, CANAIS_MUSICA, TAXA_MUSICA);
  if (!escritor) return falha(escritor.error());
  std::vector<std::int16_t> pcm;
  std::vector<float> amostras;
  std::uint64_t quadros = 0;
  for (;;) {
    // The result says whether more blocks follow, but this call may still have filled pcm; that is
    // why the samples are stored before the loop tests it.
    auto mais = decodificador->proximo(pcm);
    if (!mais) return falha(mais.error());
    if (!pcm.empty()) {
      amostras.resize(pcm.size());
      // Maps -32768 to exactly -1.0 and 32767 to just under 1.0.
      for (std::size_t i = 0; i < pcm.size(); ++i) amostras[i] = static_cast<float>(pcm[i]) / 32768.0f;
      if (auto r = escritor->escrever_amostras(amostras); !r) return falha(r.error());
      // Samples are interleaved, so 9,600 of them are 4,800 stereo frames.
      quadros += pcm.size() / CANAIS_MUSICA;
      if (quadros > quadros_maximos) {
        // A limit of 345,600,000 frames is 7,200 seconds, or 120 minutes, shown as 2 h 0 min.
        const std::uint64_t minutos = quadros_maximos / TAXA_MUSICA / 60;
        return falha(fmt::format(fmt::runtime(msg("música longa demais (no máximo {} h {} min)",
                                                  "music too long (at most {} h {} min)",
                                                  "música demasiado larga (como máximo {} h {} min)")),
                                 minutos / 60, minutos % 60));
      }
    }
    if (!*mais) break;
  }
  if (auto r = finalizar_escritor_wav(std::move(*escritor)); !r) return falha(r.error());
  // Renaming within one folder makes the finished track appear under its final name in a single
  // step.
  if (::rename(parcial.c_str(), destino.c_str()) != 0) return falha(erro_os(errno));
  apagar.manter = true;
  // Measured from the frames written, not from what the source's header claims: 72,000 frames last
  // 1.5 s.
  musica.duracao = static_cast<double>(quadros) / TAXA_MUSICA;
  return musica;
}

// The job holds its own copies of both paths, so it writes to the folder that was open at the time
// of the call.
Resultado<Musica> importar_musica(EstadoEditor& estado, const std::string& caminho, plataforma::Pool* pool) {
  auto pasta = pasta_do_projeto_aberto(estado);
  if (!pasta) return falha(pasta.error());
  return no_bloqueante(pool,
                       [caminho, pasta = std::move(*pasta)] { return converter_musica(caminho, pasta); });
}

}  // namespace nodi
