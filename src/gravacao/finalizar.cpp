/*
 * Ends a recording session and builds the project that describes its files. The session clock is
 * stopped first, and the length read from it is handed to the closing of the webcam, audio and
 * screen files. Trouble in a side track becomes a warning in a shared list, while a failed screen
 * video fails the whole operation. The recorded keys and clicks then become the first annotations
 * and zooms of the edit, limited by the final duration.
 */
#include "gravacao/finalizar.h"
#include "base/arquivos.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "base/arquivos.h"
#include "base/idioma.h"
#include "captura/wav.h"
#include "captura/webcam.h"
#include "editor/cursor/log.h"
#include "editor/cursor/zooms.h"
#include "gravacao/estado.h"
#include "gravacao/motor_captura.h"
#include "plataforma/sonda_video.h"

namespace nodi {

namespace {

// Time units in one second: a `tempo` of 25,000,000 is 2.5 s.
constexpr std::int64_t UNIDADES = 10'000'000;

}  // namespace

// Loops because write may accept only part of the text. There is no fsync, so success means that
// the system took the data, not that it is on disk.
Resultado<void> escrever_arquivo(const std::string& caminho, const std::string& texto) {
  auto aberto = criar_arquivo_novo(caminho);
  if (!aberto) return falha(aberto.error());
  const int fd = *aberto;
  std::size_t feito = 0;
  while (feito < texto.size()) {
    const ssize_t n = ::write(fd, texto.data() + feito, texto.size() - feito);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Kept before close, which may overwrite errno.
      const int e = errno;
      ::close(fd);
      return falha(erro_os(e));
    }
    feito += std::size_t(n);
  }
  if (::close(fd) != 0) return falha(erro_os(errno));
  return {};
}

namespace {

// Takes the writer out and closes it at `tempo`, holding the webcam lock until it returns; the
// capture itself stays in its slot. No capture gives no media and no warning, while a failed close
// or a video without frames gives no media and one warning.
std::optional<MidiaWebcam> finalizar_webcam(Estado& estado, std::int64_t tempo,
                                            std::vector<std::string>& avisos) {
  auto slot = estado.captura_webcam.travar();
  if (!*slot) return std::nullopt;
  CapturaWebcam& captura = **slot;
  auto escritor = tirar_escritor_webcam(captura);
  std::uint64_t quadros = 0;
  if (escritor) {
    auto r = fechar_escritor_webcam(*escritor, tempo);
    if (!r) {
      avisos.push_back("webcam: " + r.error().texto());
      return std::nullopt;
    }
    quadros = *r;
  }
  const auto erro = captura.erro();
  if (escritor && quadros > 0) {
    // A camera that failed mid-recording leaves a video frozen on its last
    // frame: the file is kept, and the user is told why it stops moving.
    if (erro) avisos.push_back("webcam: " + *erro);
    return MidiaWebcam{"midia/webcam.mp4", captura.dispositivo(), captura.largura(),
                       captura.altura(),   captura.fps(),         quadros};
  }
  // There is no usable video here, so exactly one reason is reported: the camera's own error when
  // it has one, otherwise the lack of frames.
  if (erro)
    avisos.push_back("webcam: " + *erro);
  else
    avisos.push_back(std::string(msg("webcam: nenhum quadro gravado", "webcam: no frames recorded",
                                     "cámara web: no se grabó ningún cuadro")));
  return std::nullopt;
}

}  // namespace

std::string nome_trilha_audio(FonteAudio fonte) {
  if (fonte == FonteAudio::Sistema)
    return std::string(msg("áudio do sistema", "system audio", "audio del sistema"));
  return std::string(msg("microfone", "microphone", "micrófono"));
}

std::vector<TeclaGravada> teclas_gravadas(const std::vector<RegistroTecla>& registros,
                                          const SessaoGravacao& sessao) {
  return mapear_teclas(registros, [&](std::int64_t t) { return sessao.instante_gravacao(t); });
}

// Expects the keys in time order. Each annotation stays open until the next accepted combination
// is seen, because that one may shorten it. `deixadas` counts those that were long enough but came
// after the limit was reached.
std::vector<Anotacao> anotacoes_de_teclas(const std::vector<TeclaGravada>& teclas, double duracao,
                                          std::size_t* deixadas) {
  std::vector<Anotacao> r;
  std::size_t alem = 0;
  // Too short to read, or not a number: left out. An annotation stretched to
  // its minimum length stays although (t + 0.2) - t may round below 0.2.
  auto fechar = [&](Anotacao&& a) {
    // Negated on purpose: comparisons with NaN are false, so a NaN length is dropped here, where a
    // plain `<` test would let it through.
    if (!(a.fim - a.inicio >= 0.2 - 1e-9)) return;
    if (r.size() < ANOTACOES_TECLAS_MAXIMAS)
      r.push_back(std::move(a));
    else
      ++alem;
  };
  std::optional<Anotacao> aberta;  // its end waits for the next combination
  for (const auto& k : teclas) {
    // These are the program's own global shortcuts. Skipping them before the open annotation is
    // touched means they do not shorten it either.
    if (k.teclas == "Ctrl + Shift + R" || k.teclas == "Ctrl + Shift + P") continue;
    if (aberta) {
      // Ends 0.05 s before the next key but lasts at least 0.2 s. Keys at 2.0 and 2.5 s: the first
      // ends at 2.45 instead of 3.5. Keys at 2.0 and 2.1 s: it ends at 2.2 and overlaps the next
      // one.
      aberta->fim = std::min(aberta->fim, std::max(k.t - 0.05, aberta->inicio + 0.2));
      fechar(*std::move(aberta));
    }
    Anotacao a = anotacao_padrao();
    a.tipo = "teclas";
    a.texto = k.teclas;
    a.animacao = "pop";
    a.inicio = k.t;
    // With a duration of 10 s, a key at 9.9 s gets only 0.1 s and is dropped by `fechar`; a key
    // past the end gets a negative length and is dropped too.
    a.fim = std::min(k.t + 1.5, duracao);
    a.x = 0.5f;
    a.y = 0.84f;
    a.tamanho = 26.0f;
    aberta = std::move(a);
  }
  if (aberta) fechar(*std::move(aberta));
  if (deixadas) *deixadas = alem;
  return r;
}

// The format is chosen by language at run time, so each translation must keep the same two
// placeholders in the same order.
std::string aviso_teclas_deixadas(std::size_t deixadas) {
  return fmt::format(
      fmt::runtime(msg("teclas: só as primeiras {} combinações viraram anotações ({} deixadas de fora)",
                       "keys: only the first {} combinations became annotations ({} left out)",
                       "teclas: solo las primeras {} combinaciones se volvieron anotaciones ({} omitidas)")),
      ANOTACOES_TECLAS_MAXIMAS, deixadas);
}

// A cursor file that cannot be read gives no zooms, without a warning.
std::vector<Zoom> zooms_da_gravacao(const std::string& cursor_bin, double duracao) {
  auto eventos = ler_cursor_bin(cursor_bin);
  if (!eventos) return {};
  return zooms_de_cliques(cliques_do_cursor(*eventos), duracao);
}

// Hiding the cursor is only a flag in the edit: the zooms passed in are kept either way.
Edicao edicao_gravada(bool mostrar_cursor, const std::string& forma_webcam, std::vector<Zoom> zooms,
                      std::vector<Anotacao> anotacoes) {
  Edicao e = edicao_padrao();
  e.sistema = e.microfone = AjusteTrilha{false, 1.0f, false, false};
  e.visual = visual_padrao();
  e.cursor = cursor_padrao();
  e.cursor.esconder = !mostrar_cursor;
  e.zooms = std::move(zooms);
  e.anotacoes = std::move(anotacoes);
  e.webcam = AjusteWebcam{};
  e.webcam.forma = forma_webcam;
  return e;
}

// The caller holds the audio lock. A slot can be open without being recorded, so `ligada` decides
// whether this source becomes a track.
std::optional<MidiaAudio> finalizar_audio(MonitoresAudio& capturas, std::int64_t tempo,
                                          std::vector<std::string>& avisos, FonteAudio fonte, bool ligada,
                                          const std::string& arquivo) {
  auto& slot = capturas.slot(fonte);
  if (!ligada || !slot) return std::nullopt;
  std::optional<EscritorArmado> armado;
  {
    auto e = slot->escritor().travar();
    // A moved-from optional still holds a value, so the reset is what disarms the slot. The
    // writer's lock is released before the padding is written.
    armado = std::move(*e);
    e->reset();
  }
  if (armado) {
    // Multiplies before dividing to keep the fraction of a second, in 128 bits to leave room for
    // the product. At a rate of 48,000, 2.5 s would give 120,000 frames; a negative time counts as
    // 0.
    const auto esperado =
        std::uint64_t((unsigned __int128)std::max<std::int64_t>(tempo, 0) * TAXA_AUDIO / UNIDADES);
    Resultado<> silencio;
    // Pads a short track up to the recording's length; a longer one is not trimmed. `silencio`
    // stays a success when no padding is needed.
    if (armado->wav.quadros() < esperado)
      silencio = armado->wav.escrever_silencio(esperado - armado->wav.quadros());
    // A disk that refused the padding still takes the header: the samples
    // written stay a track.
    if (auto r = finalizar_escritor_wav(std::move(armado->wav)); !r) {
      avisos.push_back(nome_trilha_audio(fonte) + ": " + r.error().texto());
      return std::nullopt;
    }
    if (!silencio) avisos.push_back(nome_trilha_audio(fonte) + ": " + silencio.error().texto());
  }
  if (auto e = slot->erro()) avisos.push_back(nome_trilha_audio(fonte) + ": " + *e);
  return MidiaAudio{"midia/" + arquivo, slot->dispositivo(), canais_fonte(fonte), TAXA_AUDIO};
}

// The file is read back: a video whose frames stop short of the recording's
// end lost them on the way and would pass unnoticed, the sound running on.
std::optional<std::string> aviso_video_curto(const std::string& tela, std::int64_t tempo) {
  auto f = plataforma::sondar_video(tela);
  // Tolerates a gap of up to one second: in a 10 s recording, frames ending at 9.2 s pass and
  // frames ending at 8.5 s give the warning. A file that cannot be probed, or has no frames, gives
  // none.
  if (!f || f->quadros == 0 || f->fim + UNIDADES >= tempo) return std::nullopt;
  return fmt::format(
      fmt::runtime(msg("tela.mp4 termina em {:.1f} s, antes do fim da gravação ({:.1f} s)",
                       "tela.mp4 ends at {:.1f} s, before the end of the recording ({:.1f} s)",
                       "tela.mp4 termina en {:.1f} s, antes del final de la grabación ({:.1f} s)")),
      double(f->fim) / double(UNIDADES), double(tempo) / double(UNIDADES));
}

// Owns the session, which is therefore destroyed on the error return as well as on success.
Resultado<GravacaoFinalizada> finalizar_gravacao(Estado& estado, std::unique_ptr<SessaoGravacao> sessao) {
  SessaoGravacao& s = *sessao;
  std::vector<std::string> avisos;

  // Must come before the length is read: every file below is closed against this one value.
  s.parar_relogio();
  const std::int64_t tempo = s.tempo_gravado();
  double duracao = double(tempo) / double(UNIDADES);

  std::optional<MidiaCursor> cursor;
  if (auto r = s.parar_cursor()) {
    if (*r)
      cursor = MidiaCursor{"midia/cursor.bin", "midia/cursores.json", (*r)->cliques, s.mostrar_cursor()};
    else
      avisos.push_back("cursor: " + r->error().texto());
  }

  std::optional<MidiaWebcam> webcam;
  if (s.webcam_gravando()) webcam = finalizar_webcam(estado, tempo, avisos);

  // The settings lock lasts for this statement only, since it may not be held together with the
  // audio lock taken below.
  const std::string forma_webcam = estado.config.travar()->webcam.forma;

  std::vector<TeclaGravada> teclas;
  std::optional<std::string> arquivo_teclas;
  if (auto t = s.parar_teclas()) {
    teclas = teclas_gravadas(t->registros, s);
    if (auto r = escrever_teclas(t->caminho, teclas); r) {
      arquivo_teclas = "midia/teclas.json";
    } else {
      avisos.push_back(std::string(msg("teclas: ", "keys: ", "teclas: ")) + r.error().texto());
      // What the recording already put on disk still counts.
      teclas.clear();
      // If the file cannot be read or decoded either, both the keys and the path stay empty and
      // the project lists no key file.
      if (auto texto = ler_arquivo(t->caminho.string()))
        if (auto lidas = json::de_texto<std::vector<TeclaGravada>>(*texto)) {
          teclas = std::move(*lidas);
          arquivo_teclas = "midia/teclas.json";
        }
    }
  }

  std::optional<MidiaAudio> sistema, microfone;
  {
    // One hold of the audio lock covers both tracks, so a settings save cannot reopen the monitors
    // between them.
    auto m = estado.monitores_audio.travar();
    if (MonitoresAudio* capturas = capturas_audio(m->get())) {
      sistema =
          finalizar_audio(*capturas, tempo, avisos, FonteAudio::Sistema, s.wav_sistema(), "sistema.wav");
      microfone = finalizar_audio(*capturas, tempo, avisos, FonteAudio::Microfone, s.wav_microfone(),
                                  "microfone.wav");
    }
  }

  auto video = s.finalizar_video(tempo);
  if (!video)
    return std::unexpected(
        std::move(video.error())
            .contexto(std::string(msg("finalizar vídeo", "finishing the video", "finalizar el video"))));
  if (video->aviso) avisos.push_back(*video->aviso);
  if (video->aviso_cedidos) avisos.push_back(*video->aviso_cedidos);
  // With 60 s on the clock and a video that ends at 420,000,000, the duration becomes 42 s. The
  // side files were already closed at the full length; only the recorded duration, and what is
  // derived from it below, shrinks.
  if (video->fim) {
    // Cut short by a refused write: the recording lasts as long as its video.
    duracao = std::min(duracao, double(*video->fim) / double(UNIDADES));
  } else if (auto aviso = aviso_video_curto(juntar_caminho(s.pasta(), "midia/tela.mp4"), tempo)) {
    avisos.push_back(std::move(*aviso));
  }

  Gravacao g;
  g.id = "g1";
  g.alvo = s.alvo();
  g.duracao = duracao;
  g.tela = MidiaVideo{"midia/tela.mp4", s.largura(),    s.altura(),
                      s.fps(),          video->quadros, video->software ? "software" : "gpu"};
  g.sistema = std::move(sistema);
  g.microfone = std::move(microfone);
  g.cursor = cursor;
  g.webcam = std::move(webcam);
  g.teclas = arquivo_teclas;

  std::size_t teclas_deixadas = 0;
  // Needs the final duration, so it has to follow the video's possible cut.
  auto anotacoes = anotacoes_de_teclas(teclas, duracao, &teclas_deixadas);
  if (teclas_deixadas > 0) avisos.push_back(aviso_teclas_deixadas(teclas_deixadas));
  // The clicks are read back from the cursor file, which is why the cursor log had to be stopped
  // earlier.
  Edicao e = edicao_gravada(s.mostrar_cursor(), forma_webcam,
                            zooms_da_gravacao(juntar_caminho(s.pasta(), "midia/cursor.bin"), duracao),
                            std::move(anotacoes));

  GravacaoFinalizada f;
  f.projeto.versao = 1;
  f.projeto.nome = s.nome();
  f.projeto.criado = s.criado();
  f.projeto.gravacoes.push_back(std::move(g));
  f.projeto.edicao = std::move(e);
  f.software = video->software;
  f.avisos = std::move(avisos);
  return f;
}

}  // namespace nodi
