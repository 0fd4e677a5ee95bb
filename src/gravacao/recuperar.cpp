/*
 * Turns project folders that have a screen video but no projeto.json into projects, and clears
 * temporary files left behind. recuperar_gravacoes gathers the candidates, locks each one and has
 * recuperar_projeto probe the videos, repair the WAV and cursor files in place and assemble a
 * Projeto, which it then saves with a text report. Media beside the screen video are optional: one
 * that cannot be used is left out and the recovery goes on. The lock has to be held from before
 * the repairs until the project is saved, because the repairs truncate and rewrite files that a
 * live recording would still be using.
 */
#include "gravacao/recuperar.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "base/arquivos.h"
#include "base/idioma.h"
#include "base/registrar.h"
#include "captura/audio.h"
#include "captura/cursor.h"
#include "captura/em_curso.h"
#include "captura/wav.h"
#include "editor/cursor/log.h"
#include "editor/cursor/zooms.h"
#include "gravacao/finalizar.h"
#include "json/json.h"
#include "plataforma/sonda_video.h"
#include "plataforma/trava_arquivo.h"

namespace nodi {

namespace fs = std::filesystem;

namespace {

// Ticks in one second, each of 100 ns: 25,000,000 ticks print as "2.500 s".
constexpr std::int64_t UNIDADES = 10'000'000;

// Follows links, and takes any stat failure, a denied permission included, as absence.
bool existe(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

// Assembled byte by byte, so neither the host's byte order nor the alignment of p matters: 44 AC
// 00 00 gives 44100.
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}
std::uint16_t le16(const std::uint8_t* p) {
  return std::uint16_t(p[0] | p[1] << 8);
}

// Owns a descriptor so that every early return of the repairs closes it. A failed open leaves a
// negative fd, which is not closed; callers test it before use.
class Descritor {
public:
  explicit Descritor(int fd) : fd(fd) {}
  ~Descritor() {
    if (fd >= 0) ::close(fd);
  }
  const int fd;
};

Resultado<std::int64_t> tamanho(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return falha(erro_os(errno));
  return std::int64_t(st.st_size);
}

// Fills all n bytes or fails. One pread may give fewer bytes than asked or be interrupted, hence
// the loop; a file that ends before n bytes is reported as EIO instead of leaving part of the
// buffer unset.
Resultado<void> ler_inteiro(int fd, std::uint8_t* p, std::size_t n, off_t pos) {
  std::size_t feito = 0;
  while (feito < n) {
    const ssize_t r = ::pread(fd, p + feito, n - feito, pos + off_t(feito));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return falha(erro_os(errno));
    if (r == 0) return falha(erro_os(EIO));
    feito += std::size_t(r);
  }
  return {};
}

// The local time of a folder's last change, for a folder without gravando.json.
std::string criado_de(const fs::path& pasta) {
  struct stat st;
  // A folder that cannot be examined gets the present time, so the project still has a creation
  // date.
  std::time_t t = ::stat(pasta.c_str(), &st) == 0 ? st.st_mtime : std::time(nullptr);
  std::tm h{};
  ::localtime_r(&t, &h);
  // tm_year counts from 1900 and tm_mon from 0, while the stamp takes calendar values.
  return carimbo_de({h.tm_year + 1900, h.tm_mon + 1, h.tm_mday, h.tm_hour, h.tm_min, h.tm_sec}).carimbo;
}

std::string segundos(std::int64_t ticks) {
  return fmt::format("{:.3f} s", double(ticks) / double(UNIDADES));
}

}  // namespace

namespace {

// What the recording's writer makes: 16-bit PCM at its one rate, mono or
// stereo by the source. Another header was not written by it, and sizing
// the data by it would cut the audio at a wrong frame length.
bool formato_gravado(std::uint16_t canais, std::uint32_t taxa, std::uint16_t canais_esperados) {
  const bool canais_ok = canais_esperados == 0 ? canais == canais_fonte(FonteAudio::Microfone) ||
                                                     canais == canais_fonte(FonteAudio::Sistema)
                                               : canais == canais_esperados;
  return canais_ok && taxa == TAXA_AUDIO;
}

}  // namespace

// All checks on the header come before the first write, so a refused file keeps its bytes. The
// frame count is then taken from the file's size, not from the sizes in the header, which a killed
// writer may not have brought up to date.
Resultado<WavReparado> reparar_wav(const std::string& caminho, std::uint16_t canais_esperados) {
  const Descritor f(::open(caminho.c_str(), O_RDWR | O_CLOEXEC));
  if (f.fd < 0) return falha(erro_os(errno));
  auto n = tamanho(f.fd);
  if (!n) return std::unexpected(n.error());
  std::uint8_t c[TAMANHO_CABECALHO_WAV];
  // Also keeps the subtraction below from going negative before its conversion to an unsigned
  // number.
  if (*n < std::int64_t(sizeof c)) return falha("WAV: " + erro_os(EINVAL));
  if (auto r = ler_inteiro(f.fd, c, sizeof c, 0); !r) return std::unexpected(r.error());
  const std::uint16_t canais = le16(c + 22), bits = le16(c + 34);
  const std::uint32_t taxa = le32(c + 24);
  // Accepts one layout: a 16-byte "fmt " chunk with format code 1 (PCM), directly followed by
  // "data" at offset 36, so that the samples begin where the header buffer ends. Refusing zero
  // channels also keeps the frame length, a divisor below, above zero.
  if (std::memcmp(c, "RIFF", 4) || std::memcmp(c + 8, "WAVE", 4) || std::memcmp(c + 12, "fmt ", 4) ||
      le32(c + 16) != 16 || le16(c + 20) != 1 || bits != 16 || canais == 0 || taxa == 0 ||
      std::memcmp(c + 36, "data", 4))
    return falha("WAV: " + erro_os(EINVAL));
  if (!formato_gravado(canais, taxa, canais_esperados))
    return falha(fmt::format("{}: {} {}, {} Hz",
                             msg("cabeçalho WAV diferente do que o Nodi grava, arquivo deixado como está",
                                 "a WAV header unlike what Nodi records, file left as it is",
                                 "cabecera WAV distinta de lo que graba Nodi, archivo dejado como está"),
                             canais, msg("canais", "channels", "canales"), taxa));
  const std::uint64_t bloco = std::uint64_t(canais) * 2;
  // A stereo file of 4,051 bytes has 4,007 after the 44 of the header: 1,001 whole frames of 4
  // bytes and 3 bytes over. It is cut to 44 + 4,004 = 4,048 bytes.
  const std::uint64_t quadros = std::uint64_t(*n - std::int64_t(sizeof c)) / bloco;
  const std::int64_t fim = std::int64_t(sizeof c + quadros * bloco);
  if (fim != *n && ::ftruncate(f.fd, fim) != 0) return falha(erro_os(errno));
  const auto novo = cabecalho_wav(quadros, canais, taxa);
  // A header that already states the right sizes is not written again, so repairing the same file
  // twice changes nothing the second time.
  if (std::memcmp(novo.data(), c, sizeof c) != 0) {
    std::size_t feito = 0;
    while (feito < novo.size()) {
      const ssize_t w = ::pwrite(f.fd, novo.data() + feito, novo.size() - feito, off_t(feito));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return falha(erro_os(errno));
      feito += std::size_t(w);
    }
  }
  // The cut and the new header are flushed before success is reported, hence before a projeto.json
  // that relies on them is saved.
  if (::fsync(f.fd) != 0) return falha(erro_os(errno));
  return WavReparado{canais, taxa, quadros};
}

Resultado<void> reparar_cursor_bin(const std::string& caminho) {
  const Descritor f(::open(caminho.c_str(), O_RDWR | O_CLOEXEC));
  if (f.fd < 0) return falha(erro_os(errno));
  auto n = tamanho(f.fd);
  if (!n) return std::unexpected(n.error());
  std::uint8_t m[sizeof MAGICO_CURSOR];
  if (*n < std::int64_t(sizeof m)) return falha("cursor.bin: " + erro_os(EINVAL));
  if (auto r = ler_inteiro(f.fd, m, sizeof m, 0); !r) return std::unexpected(r.error());
  if (!std::equal(std::begin(MAGICO_CURSOR), std::end(MAGICO_CURSOR), m))
    return falha("cursor.bin: " + erro_os(EINVAL));
  // Bytes past the last whole record: the magic with three and a half records keeps three. A file
  // with the magic alone has no remainder and stays valid, with no records.
  const std::int64_t resto = (*n - std::int64_t(sizeof m)) % std::int64_t(TAMANHO_REGISTRO_CURSOR);
  if (resto != 0 && ::ftruncate(f.fd, *n - resto) != 0) return falha(erro_os(errno));
  return {};
}

// The order matters. The screen video is probed first, so a folder without a usable one returns
// before anything in it has changed. The audio tracks come next because they can shorten the
// project, and only then are the zooms and key annotations made, as both take the final duration.
Resultado<Recuperado> recuperar_projeto(const fs::path& pasta) {
  const fs::path midia = pasta / "midia";
  auto video = plataforma::sondar_video((midia / "tela.mp4").string());
  if (!video) return std::unexpected(std::move(video.error()).contexto("tela.mp4"));
  if (video->quadros == 0)
    return falha(std::string(msg("nenhum quadro de tela gravado", "no screen frames recorded",
                                 "no se grabó ningún cuadro de pantalla")));

  // What the session knew; a folder without it gets what the media tell.
  GravacaoEmCurso s;
  // The caller's lock is on this same file, so an empty one is passed over like a missing one. In
  // either case, or when the text does not parse, s keeps its defaults and the lines below fill
  // the gaps.
  if (auto t = ler_arquivo((pasta / ARQUIVO_EM_CURSO).string(), LIMITE_LEITURA_PEQUENO); t && !t->empty()) {
    if (auto r = json::de_texto<GravacaoEmCurso>(*t)) s = std::move(*r);
  }
  if (s.nome.empty()) s.nome = pasta.stem().string();
  if (s.criado.empty()) s.criado = criado_de(pasta);
  // The probed rate is rounded to a whole number, 59.94 becoming 60; 60 is also the value when the
  // probe found no rate.
  if (s.fps == 0) s.fps = video->fps > 0 ? std::uint32_t(std::lround(video->fps)) : 60;
  if (s.caminho.empty()) s.caminho = "software";
  if (s.forma_webcam.empty()) s.forma_webcam = EntradaWebcam{}.forma;

  std::vector<std::string> linhas;
  // Starts at the end of the screen video and can only fall, to the shortest audio track kept.
  // With 10.0 s of video, 9.8 s of system sound and 9.9 s of microphone it ends at 98,000,000
  // ticks, 9.8 s.
  std::int64_t tempo = video->fim;
  linhas.push_back(fmt::format("tela.mp4: {} quadros, {}", video->quadros, segundos(video->fim)));
  // Its index was written before its frames, with no length: readers guessed one.
  if (auto r = plataforma::escrever_duracao_mp4((midia / "tela.mp4").string(), video->fim); !r)
    linhas.push_back("tela.mp4: " + r.error().texto());

  Gravacao g;
  g.id = "g1";
  g.alvo = s.alvo;
  g.tela = MidiaVideo{"midia/tela.mp4", video->largura, video->altura, s.fps, video->quadros, s.caminho};

  // Repairs one track and lowers `tempo` to its length as a side effect. A file that is absent
  // gives nothing and no report line, since a source may simply have been off; a refused one adds
  // its error to the report.
  auto audio = [&](const char* arquivo, const std::optional<std::string>& dispositivo,
                   FonteAudio fonte) -> std::optional<MidiaAudio> {
    const fs::path p = midia / arquivo;
    if (!existe(p)) return std::nullopt;
    // A track refused here is left out: the project keeps the video's length.
    auto w = reparar_wav(p.string(), canais_fonte(fonte));
    if (!w) {
      linhas.push_back(std::string(arquivo) + ": " + w.error().texto());
      return std::nullopt;
    }
    // Multiplied in 128 bits so that the product cannot overflow before the division: 480,000
    // frames at 48,000 Hz give 100,000,000 ticks. The rate is not zero, as reparar_wav refuses
    // that.
    const auto ticks = std::int64_t((unsigned __int128)w->quadros * UNIDADES / w->taxa);
    tempo = std::min(tempo, ticks);
    linhas.push_back(fmt::format("{}: {} quadros, {}", arquivo, w->quadros, segundos(ticks)));
    return MidiaAudio{std::string("midia/") + arquivo, dispositivo.value_or(""), w->canais, w->taxa};
  };
  g.sistema = audio("sistema.wav", s.sistema, FonteAudio::Sistema);
  g.microfone = audio("microfone.wav", s.microfone, FonteAudio::Microfone);
  // Must stay after both audio calls, which may still lower `tempo`.
  g.duracao = double(tempo) / double(UNIDADES);

  const fs::path cursor_bin = midia / "cursor.bin";
  std::vector<Zoom> zooms;
  if (existe(cursor_bin)) {
    auto r = reparar_cursor_bin(cursor_bin.string());
    // Read only once the repair has succeeded, so the reader meets whole records. A repair error
    // is carried into `eventos`, and one branch below reports both kinds of failure.
    auto eventos = r ? ler_cursor_bin(cursor_bin.string())
                     : Resultado<std::vector<EventoCursor>>(std::unexpected(r.error()));
    if (eventos) {
      const auto cliques = std::count_if(eventos->begin(), eventos->end(),
                                         [](const EventoCursor& e) { return e.tipo == CURSOR_PRESSAO; });
      g.cursor =
          MidiaCursor{"midia/cursor.bin", "midia/cursores.json", std::uint32_t(cliques), s.mostrar_cursor};
      zooms = zooms_de_cliques(cliques_do_cursor(*eventos), g.duracao);
      linhas.push_back(fmt::format("cursor.bin: {} registros", eventos->size()));
    } else {
      linhas.push_back("cursor.bin: " + eventos.error().texto());
    }
  }

  if (const fs::path w = midia / "webcam.mp4"; existe(w)) {
    auto cam = plataforma::sondar_video(w.string());
    // A webcam file without frames is left out with a report line. The length of a usable one is
    // reported but never lowers `tempo`: a camera that stopped early does not shorten the project.
    if (cam && cam->quadros > 0) {
      g.webcam = MidiaWebcam{"midia/webcam.mp4",
                             s.webcam.value_or(""),
                             cam->largura,
                             cam->altura,
                             cam->fps > 0 ? std::uint32_t(std::lround(cam->fps)) : s.fps,
                             cam->quadros};
      linhas.push_back(fmt::format("webcam.mp4: {} quadros, {}", cam->quadros, segundos(cam->fim)));
    } else {
      linhas.push_back("webcam.mp4: " + (cam ? std::string("0 quadros") : cam.error().texto()));
    }
  }

  std::vector<TeclaGravada> teclas;
  // A missing or unparsable file leaves the list empty and g.teclas unset, so the project does not
  // point to a file it cannot use. No report line is added for it.
  if (auto t = ler_arquivo((midia / "teclas.json").string())) {
    if (auto r = json::de_texto<std::vector<TeclaGravada>>(*t)) {
      teclas = std::move(*r);
      g.teclas = "midia/teclas.json";
    }
  }

  Projeto p;
  p.versao = 1;
  p.nome = s.nome;
  p.criado = s.criado;
  std::size_t teclas_deixadas = 0;
  auto anotacoes = anotacoes_de_teclas(teclas, g.duracao, &teclas_deixadas);
  if (teclas_deixadas > 0) linhas.push_back(aviso_teclas_deixadas(teclas_deixadas));
  p.edicao = edicao_gravada(s.mostrar_cursor, s.forma_webcam, std::move(zooms), std::move(anotacoes));
  p.gravacoes.push_back(std::move(g));
  return Recuperado{std::move(p), std::move(linhas)};
}

namespace {

// Lets one recovery pass at a time run in this process; it also guards IRRECUPERAVEIS, which is
// touched only while it is held.
std::mutex TRAVA_RECUPERACAO;
// Folders already found unrecoverable in this process: logged once.
std::set<std::string> IRRECUPERAVEIS;

// lstat examines the entry itself, where stat would describe what the link leads to.
bool link(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The recovery repairs files in place and writes beside them: a folder of
// it or a file in `midia` that is a link (which may lead out of the
// project) makes the recording one it leaves alone.
bool tem_link(const fs::path& p) {
  if (link(p) || link(p / "midia") || link(p / "cache")) return true;
  for (const char* n : {"projeto.json", "projeto.json.tmp", "recuperado.txt"})
    if (link(p / n)) return true;
  std::error_code ec;
  fs::directory_iterator it(p / "midia", ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec))
    if (link(it->path())) return true;
  return false;
}

// A candidate as the recent list sees it, with a screen video and no project.
bool interrompida(const fs::path& p) {
  // The comparison is case-sensitive, and a folder named just ".nodi" has no extension by the
  // library's rules, so neither "Aula.NODI" nor ".nodi" is a candidate.
  if (p.filename().extension() != ".nodi") return false;
  std::error_code ec;
  if (!fs::is_directory(p, ec)) return false;
  return existe(p / "midia" / "tela.mp4") && !existe(p / "projeto.json") && !tem_link(p);
}

}  // namespace

// Scans first, without the mutex, so a call that finds nothing returns without waiting for a
// recovery under way in another thread. What the scan saw may be out of date once the locks are
// held, so each candidate is checked again then.
std::size_t recuperar_gravacoes(const std::string& pasta_projetos) {
  std::error_code ec;
  fs::directory_iterator it(pasta_projetos, ec);
  if (ec) return 0;
  std::vector<fs::path> candidatas;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (interrompida(it->path())) candidatas.push_back(it->path());
  }
  if (candidatas.empty()) return 0;

  std::lock_guard l(TRAVA_RECUPERACAO);
  std::size_t feitas = 0;
  for (const auto& pasta : candidatas) {
    const fs::path marca = pasta / ARQUIVO_EM_CURSO;
    // Noted before the lock is tried, because locking may create this file. It tells the exits
    // below whether the marker was there already and has to stay.
    const bool tinha_marca = existe(marca);
    auto trava = plataforma::TravaArquivo::tentar(marca.string());
    if (!trava || !*trava) continue;  // recording (or being recovered) elsewhere
    // Finished or recovered while we waited for the lock.
    if (existe(pasta / "projeto.json")) {
      if (!tinha_marca) (*trava)->remover();
      continue;
    }
    // The marker goes only after projeto.json is saved. If the process dies in between, the folder
    // is still a candidate and still has its session data for the next attempt.
    auto r = recuperar_projeto(pasta);
    if (r) {
      // A failed save is turned into a failed recovery, so the folder gets no report and is not
      // counted.
      if (auto s = salvar_projeto(r->projeto, pasta.string()); !s) r = std::unexpected(s.error());
    }
    if (!r) {
      // Left as it was, with nothing of ours added.
      if (!tinha_marca) (*trava)->remover();
      if (IRRECUPERAVEIS.insert(pasta.string()).second)
        registrar("recuperar " + pasta.string() + ": " + r.error().texto());
      continue;
    }
    // Rounded to the nearest tick on the way back from seconds, since truncating could lose one to
    // floating-point error.
    std::string texto =
        fmt::format("duracao: {}\n", segundos(std::llround(r->projeto.gravacoes.front().duracao * UNIDADES)));
    for (const auto& l : r->linhas) texto += l + "\n";
    (void)escrever_arquivo((pasta / ARQUIVO_RECUPERADO).string(), texto);
    (*trava)->remover();
    registrar("gravação interrompida recuperada: " + pasta.string());
    for (const auto& l : r->linhas) registrar("  " + l);
    ++feitas;
  }
  return feitas;
}

std::size_t remover_gemeos_velhos(const std::string& pasta_projetos, fs::file_time_type antes) {
  std::size_t removidos = 0;
  // Looks at the entry without following it and passes over folders and special files.
  auto remover = [&](const fs::path& p) {
    std::error_code ec;
    const auto st = fs::symlink_status(p, ec);
    if (ec || !(fs::is_regular_file(st) || fs::is_symlink(st))) return;
    const auto quando = fs::last_write_time(p, ec);
    // A link goes whatever its age, because last_write_time follows it and would give the target's
    // date, or fail when the target is gone. A regular file needs a readable date earlier than
    // `antes`. unlink then removes the name, not the target.
    if (!fs::is_symlink(st) && (ec || quando >= antes)) return;
    if (::unlink(p.c_str()) == 0) ++removidos;
  };
  // Lists a folder completely before the caller removes anything, so no deletion happens under a
  // running iterator. A folder that is itself a link gives no names, which keeps the removal from
  // leaving the tree through it.
  auto nomes = [](const fs::path& pasta) {
    std::vector<fs::path> r;
    std::error_code ec;
    if (link(pasta)) return r;
    fs::directory_iterator it(pasta, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) r.push_back(it->path());
    return r;
  };
  for (const auto& p : nomes(pasta_projetos)) {
    const std::string n = p.filename().string();
    if (n.ends_with(".mp4.parcial") || n.ends_with(".gif.parcial")) remover(p);
    if (p.extension() != ".nodi" || link(p)) continue;
    std::error_code ec;
    if (!fs::is_directory(p, ec)) continue;
    remover(p / "projeto.json.tmp");
    for (const auto& m : nomes(p / "midia")) {
      const std::string nm = m.filename().string();
      // Between the 7 characters of "musica-" and the 8 of ".parcial" only digits may stand:
      // "musica-123.parcial" goes, "musica-a1.parcial" stays. The two tests before it guarantee at
      // least 15 characters, so the range is valid.
      if (nm.starts_with("musica-") && nm.ends_with(".parcial") &&
          std::all_of(nm.begin() + 7, nm.end() - 8, [](char c) { return c >= '0' && c <= '9'; }))
        remover(m);
    }
    for (const auto& c : nomes(p / "cache"))
      if (c.extension() == ".parcial") remover(c);
  }
  return removidos;
}

}  // namespace nodi
