/*
 * Runs one screen recording, from the request to a finished or abandoned video. iniciar_captura
 * resolves the target, creates and locks the project folder, then starts the encoder, the screen
 * capture, audio, input logs and webcam, with the watcher thread last. Frames go from the capture
 * through a queue to the encoder thread; the clock, the queue and the error slots are shared by
 * pointer among these parts. The methods that stop the clock, the logs or the video first join the
 * watcher, which reads the same members. Destroying the session stops whatever is still running.
 */
#include "captura/sessao.h"
#include "base/arquivos.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "base/idioma.h"
#include "base/registrar.h"
#include "captura/codificador.h"
#include "captura/em_curso.h"
#include "captura/fontes.h"
#include "captura/nome_thread.h"
#include "captura/relogio.h"
#include "captura/video.h"
#include "json/json.h"
#include "plataforma/area_trabalho.h"
#include "plataforma/janelas.h"
#include "plataforma/sonda_video.h"

namespace nodi {

namespace area = plataforma::area;

namespace {

std::string janela_fechada() {
  return std::string(msg("a janela foi fechada", "the window was closed", "la ventana se cerró"));
}

// A write failure must stop the recording within a second; the key log is
// put on disk as often.
constexpr auto PERIODO_VIGIA = std::chrono::milliseconds(100);

std::string codificador_fechado() {
  return std::string(msg("codificador já fechado", "encoder already closed", "codificador ya cerrado"));
}

}  // namespace

// Builds the user's warning from frames lost by the queue out of frames queued: 3 of 120 reads as
// 2.5%. No losses means no warning, and a total of 0 returns early so the division never sees it.
std::optional<std::string> aviso_quadros_cedidos(std::uint64_t cedidos, std::uint64_t capturados) {
  if (cedidos == 0 || capturados == 0) return std::nullopt;
  const double parte = 100.0 * double(cedidos) / double(capturados);
  return fmt::format(
      fmt::runtime(msg("{} de {} quadros da tela ({:.1f}%) ficaram fora do vídeo: o computador não "
                       "conseguiu codificar todos a tempo",
                       "{} of {} screen frames ({:.1f}%) were left out of the video: the computer could not "
                       "encode them all in time",
                       "{} de {} cuadros de pantalla ({:.1f} %) quedaron fuera del video: el equipo no "
                       "alcanzó a codificarlos todos a tiempo")),
      cedidos, capturados, parte);
}

namespace {

// iniciar_captura fills the fields one by one and may give up at any step; dropping the half-built
// session then runs soltar, so each release step has to cope with a part that never started.
class SessaoCaptura final : public SessaoGravacao {
public:
  ~SessaoCaptura() override { soltar(); }

  const std::string& pasta() const override { return pasta_; }
  const std::string& nome() const override { return nome_; }
  const std::string& criado() const override { return criado_; }
  const Alvo& alvo() const override { return alvo_; }
  const InfoMonitor& monitor() const override { return monitor_; }
  std::optional<std::uint64_t> janela() const override { return janela_; }
  std::optional<std::uint64_t> janela_frente() const override { return janela_frente_; }
  std::optional<RetanguloMonitor> regiao() const override { return regiao_; }
  bool webcam_gravando() const override { return webcam_gravando_; }
  bool wav_sistema() const override { return wav_sistema_; }
  bool wav_microfone() const override { return wav_microfone_; }
  bool mostrar_cursor() const override { return mostrar_cursor_; }
  std::uint32_t largura() const override { return largura_; }
  std::uint32_t altura() const override { return altura_; }
  std::uint32_t fps() const override { return fps_; }

  bool relogio_iniciado() const override { return iniciado(*relogio_); }
  std::int64_t tempo_gravado() const override { return nodi::tempo_gravado(*relogio_); }
  // Returns false, and flushes nothing, when the clock has not started. The clock is paused before
  // its time is read, so the time given to the queue is the frozen one and does not run on.
  bool pausar_relogio() override {
    const bool pausado = nodi::pausar_relogio(*relogio_);
    // What the screen showed up to the pause goes to the file now: no
    // frame comes to push it out while paused.
    if (pausado && fila_) pedir_descarga(*fila_, nodi::tempo_gravado(*relogio_));
    return pausado;
  }
  void retomar_relogio() override { nodi::retomar_relogio(*relogio_); }
  std::function<void()> iniciador_relogio() override {
    // Captures the shared clock rather than the session, so the returned function stays valid even
    // if the session is destroyed first.
    return [r = relogio_] { iniciar_relogio(*r); };
  }
  std::function<void()> gravador_miniatura() override {
    // Folder and request are copied into the closure for the same reason: the thumbnail can be
    // saved without touching the session.
    return [pasta = pasta_, pedido = pedido_miniatura()] { salvar_miniatura(pasta, pedido); };
  }

  void parar_relogio() override {
    parar_vigia();
    nodi::parar_relogio(*relogio_);
  }
  std::optional<std::int64_t> instante_gravacao(std::int64_t t) const override {
    return nodi::instante_gravacao(*relogio_, t);
  }
  // Nothing is returned when there is no cursor log, which includes a second call: the first one
  // clears cursor_.
  std::optional<Resultado<ResumoCursor>> parar_cursor() override {
    parar_vigia();
    if (!cursor_) return std::nullopt;
    auto r = parar_hook_cursor(*cursor_);
    cursor_.reset();
    return r;
  }
  std::optional<TeclasParadas> parar_teclas() override {
    parar_vigia();
    if (!teclas_) return std::nullopt;
    // The watcher has already drained part of the records into teclas_lidas_, which may be moved
    // only now that its thread is joined. The loop below then appends what the hook still held,
    // keeping the earlier records first.
    TeclasParadas t{teclas_->caminho(), std::move(teclas_lidas_)};
    for (auto& r : parar_hook_teclas(*teclas_)) t.registros.push_back(std::move(r));
    teclas_.reset();
    return t;
  }
  // Closes the video with the recording's length. The stream is stopped first: the encoder thread
  // must have drained the queue and ended before its error slot is final and before the encoder is
  // finished from this thread.
  Resultado<VideoFinalizado> finalizar_video(std::int64_t tempo) override {
    parar_vigia();
    parar_fluxo_video();
    if (auto e = erro_codificador_->copia()) {
      // The disk refused more: what reached tela.mp4 is the recording.
      if (auto v = video_escrito(*e)) return *v;
      return falha(*e);
    }
    auto slot = codificador_->travar();
    // An empty slot means the encoder was already finished or released, so a second call fails
    // here instead of finishing it twice.
    if (!slot->has_value()) return falha(codificador_fechado());
    VideoFinalizado v;
    v.software = tipo_codificador(**slot) != TipoCodificador::Gpu;
    auto quadros = finalizar_codificador(**slot, tempo);
    // Emptied before the result is looked at, so the encoder is gone whether finishing it worked
    // or not.
    slot->reset();
    if (!quadros) return std::unexpected(quadros.error());
    // A file without a single frame is no video: the recording fails rather
    // than claim success.
    if (*quadros == 0)
      return falha(std::string(msg("nenhum quadro de tela gravado", "no screen frames recorded",
                                   "no se grabó ningún cuadro de pantalla")));
    v.quadros = *quadros;
    v.aviso = aviso_codificador_->copia();
    v.aviso_cedidos = aviso_quadros_cedidos(cedidos_, capturados_);
    return v;
  }
  void anotar_erro_video(std::string texto) override {
    auto e = erro_codificador_->travar();
    // The first error is kept; later ones are often just its consequences and would hide the
    // cause.
    if (!*e) *e = std::move(texto);
  }
  std::optional<plataforma::TravaArquivo> tirar_trava() override {
    // Ownership of the folder's lock passes to the caller and the session keeps none; a second
    // call returns nothing.
    return std::exchange(trava_, std::nullopt);
  }
  // May be set after a failure was found: the watcher holds on to the failure until there is a
  // function to tell. That function runs on the watcher's thread, so it must not call a method
  // here that joins the watcher, since a thread cannot join itself.
  void ao_falhar_escrita(std::function<void(Erro)> aviso) override {
    {
      std::lock_guard l(trava_vigia_);
      aviso_falha_ = std::move(aviso);
    }
    sinal_vigia_.notify_all();
  }

  // The watcher: puts the new key records in teclas.json and looks for a
  // write failure, told once. Ended before the finishing step takes the
  // key log, the cursor log or the video.
  void iniciar_vigia() {
    try {
      vigia_ = std::thread([this] {
        nomear_thread_atual("nodi-vigia");
        vigiar();
      });
    } catch (const std::system_error& x) {
      // Without the thread the recording goes on, unwatched. vigia_ is then not joinable, so
      // parar_vigia has nothing to wait for, and parar_teclas takes the key records straight from
      // the hook.
      registrar(std::string("nodi-vigia: ") + x.what());
    }
  }

  // In the order the preparation fills them.
  std::string pasta_, nome_, criado_;
  Alvo alvo_;
  InfoMonitor monitor_;
  std::optional<std::uint64_t> janela_, janela_frente_;
  std::optional<RetanguloMonitor> regiao_;
  std::uint32_t largura_ = 0, altura_ = 0, fps_ = 60, taxa_bits_ = 0;
  std::shared_ptr<Relogio> relogio_ = novo_relogio();
  std::shared_ptr<FilaQuadros> fila_;
  std::shared_ptr<SlotCodificador> codificador_ = std::make_shared<SlotCodificador>();
  std::shared_ptr<SlotTexto> erro_codificador_ = std::make_shared<SlotTexto>();
  std::shared_ptr<SlotTexto> aviso_codificador_ = std::make_shared<SlotTexto>();
  std::thread thread_codificacao_;
  std::optional<CapturaTela> captura_;
  std::optional<HookCursor> cursor_;
  std::optional<HookTeclas> teclas_;
  // As a member it is destroyed after the destructor's body, so the folder stays locked until
  // soltar has closed the video.
  std::optional<plataforma::TravaArquivo> trava_;
  bool wav_sistema_ = false, wav_microfone_ = false, webcam_gravando_ = false, mostrar_cursor_ = true;
  std::uint64_t cedidos_ = 0, capturados_ = 0;  // frames given away by the queue, of those queued
  bool software_ = false;                       // the encoder's path at the start
  std::shared_ptr<Protegido<std::optional<std::string>>> falha_cursor_ =
      std::make_shared<Protegido<std::optional<std::string>>>();
  std::function<std::optional<Erro>()> falha_audio_;

private:
  std::thread vigia_;
  std::mutex trava_vigia_;
  std::condition_variable sinal_vigia_;
  bool fim_vigia_ = false;                   // guarded by trava_vigia_
  std::function<void(Erro)> aviso_falha_;    // guarded by trava_vigia_
  std::vector<RegistroTecla> teclas_lidas_;  // the watcher's until it is joined

  // Can be called repeatedly, and several stopping methods do so: after the first join the thread
  // is no longer joinable. The flag is set under the mutex so that the watcher cannot miss it
  // between testing it and going to sleep.
  void parar_vigia() {
    {
      std::lock_guard l(trava_vigia_);
      fim_vigia_ = true;
    }
    sinal_vigia_.notify_all();
    if (vigia_.joinable()) vigia_.join();
  }

  // Only a refused write ends the recording: other failures keep their
  // own handling (an encoder error aborts the finish, a lost device ends
  // its track).
  std::optional<Erro> falha_escrita() {
    // The video is asked first, then the cursor log, then audio, so with several failures at once
    // the video's is the one told. Texts of the first two are filtered by falha_de_escrita; the
    // audio function's answer is taken as it comes.
    if (auto e = erro_codificador_->copia(); e && falha_de_escrita(*e)) return Erro(*e).contexto("tela.mp4");
    if (auto e = falha_cursor_->copia(); e && falha_de_escrita(*e)) return Erro(*e);
    if (falha_audio_)
      if (auto e = falha_audio_()) return e;
    return std::nullopt;
  }

  void vigiar() {
    std::optional<Erro> falha;
    std::size_t escritas = 0;
    std::unique_lock l(trava_vigia_);
    for (;;) {
      // Wakes after 100 ms, or at once when the end is asked for. The mutex is then released for
      // the disk work, so parar_vigia and ao_falhar_escrita do not wait on a slow write to set
      // their fields.
      sinal_vigia_.wait_for(l, PERIODO_VIGIA, [&] { return fim_vigia_; });
      if (fim_vigia_) return;
      l.unlock();
      if (teclas_) {
        for (auto& r : teclas_->tirar_registros()) teclas_lidas_.push_back(std::move(r));
        // The whole log is mapped to recording time and rewritten, but only when it has grown:
        // with 5 records handed over last time, nothing is written until a sixth arrives.
        if (teclas_lidas_.size() != escritas) {
          escritas = teclas_lidas_.size();
          auto teclas = mapear_teclas(teclas_lidas_, [&](std::int64_t t) { return instante_gravacao(t); });
          if (auto r = escrever_teclas(teclas_->caminho(), teclas);
              !r && !falha && falha_de_escrita(r.error().texto()))
            falha = std::move(r.error()).contexto("teclas.json");
        }
      }
      // Once a failure is known the other sources are not asked again, so the one reported is the
      // first one found.
      if (!falha) falha = falha_escrita();
      l.lock();
      if (falha && aviso_falha_) {
        // The function is taken out and cleared under the mutex, which is what makes the notice
        // happen once. It is called with the mutex released, so it may itself use
        // ao_falhar_escrita without deadlock.
        auto aviso = std::move(aviso_falha_);
        aviso_falha_ = nullptr;
        l.unlock();
        aviso(*falha);
        l.lock();
      }
    }
  }

  // The screen video as the encoder left it before a refused write: its
  // whole frames, when there is one.
  std::optional<VideoFinalizado> video_escrito(const std::string& erro) const {
    // An error of the encoder itself does not qualify; finalizar_video then returns that error.
    // After a refused write, the frame count and the end come from probing the file on disk, and a
    // file that cannot be read or holds no frames also gives nothing.
    if (!falha_de_escrita(erro)) return std::nullopt;
    auto sonda = plataforma::sondar_video(texto_caminho_midia("tela.mp4"));
    if (!sonda || sonda->quadros == 0) return std::nullopt;
    VideoFinalizado v;
    v.quadros = sonda->quadros;
    // A warning left in the slot during the recording also counts as the software path, even when
    // the encoder started on the GPU.
    v.software = software_ || aviso_codificador_->copia().has_value();
    v.aviso = aviso_codificador_->copia();
    v.fim = sonda->fim;
    return v;
  }

  std::string texto_caminho_midia(const std::string& arquivo) const {
    return (std::filesystem::path(pasta_) / "midia" / arquivo).string();
  }

  // Turns the resolved target back into a request for the thumbnail. A region comes out with the
  // even size actually recorded, not the one first asked for.
  Pedido pedido_miniatura() const {
    if (const auto* m = std::get_if<AlvoMonitor>(&alvo_)) return PedidoMonitor{m->id};
    if (const auto* j = std::get_if<AlvoJanela>(&alvo_)) return PedidoJanela{j->id};
    const auto& r = std::get<AlvoRegiao>(alvo_);
    return PedidoRegiao{r.monitor, r.x, r.y, r.largura, r.altura};
  }

  // The backend first, so nothing is queued after the close; then the
  // encoder thread drains what is queued and ends.
  void parar_fluxo_video() {
    if (captura_) {
      parar_captura_tela(*captura_);
      captura_.reset();
    }
    // Closing comes before the join: the close is what lets the encoder thread end once the queue
    // is empty.
    if (fila_) fechar_fila(*fila_);
    if (thread_codificacao_.joinable()) thread_codificacao_.join();
    if (fila_) {
      std::uint64_t n = 0;
      {
        std::lock_guard l(fila_->trava);
        // The lost count is swapped with 0 and added to a running sum, so calling this again, as
        // soltar does after finalizar_video, counts no frame twice. The total queued is a running
        // number and is simply copied.
        n = std::exchange(fila_->descartados, 0);
        capturados_ = fila_->serie;
      }
      cedidos_ += n;
      // The encoder fell behind: frames the screen showed are not in the file.
      if (n > 0) registrar(fmt::format("vídeo: {} quadros cederam lugar na fila", n));
    }
  }

  void soltar() {
    // Samples that still reach an armed writer fall after the stop.
    parar_relogio();
    cursor_.reset();
    teclas_.reset();
    parar_fluxo_video();
    codificador_->travar()->reset();  // tela.mp4 left unfinished
  }
};

std::string texto_caminho(const std::filesystem::path& p) {
  return p.string();
}

// The monitor sharing the largest area with the window, else the nearest one.
const InfoMonitor* monitor_da_janela(const std::vector<InfoMonitor>& ms, const area::Retangulo& j) {
  // Areas are computed in 64 bits, and a tie goes to the monitor listed first. A window from x =
  // 1800 to 2200 across two monitors 1920 wide, side by side, shares 120 columns with the first
  // and 280 with the second, so the second wins.
  const InfoMonitor* melhor = nullptr;
  std::int64_t maior = 0;
  double mais_perto = std::numeric_limits<double>::infinity();
  for (const auto& m : ms) {
    const std::int64_t x0 = std::max<std::int64_t>(m.x, j.left), y0 = std::max<std::int64_t>(m.y, j.top);
    const std::int64_t x1 = std::min<std::int64_t>(std::int64_t(m.x) + m.largura, j.right);
    const std::int64_t y1 = std::min<std::int64_t>(std::int64_t(m.y) + m.altura, j.bottom);
    const std::int64_t a = (x1 > x0 && y1 > y0) ? (x1 - x0) * (y1 - y0) : 0;
    if (a > maior) {
      maior = a;
      melhor = &m;
    }
  }
  if (melhor) return melhor;
  const double cx = (double(j.left) + j.right) / 2.0, cy = (double(j.top) + j.bottom) / 2.0;
  for (const auto& m : ms) {
    // Distance from the window's centre to the monitor's nearest edge, 0 when the centre lies
    // within its span. A centre at x = 2000 and a monitor from 0 to 1920 give max(-2000, 0, 80) =
    // 80. Squares are compared, so no root is needed. The result is null only when there are no
    // monitors.
    const double dx = std::max({double(m.x) - cx, 0.0, cx - (double(m.x) + m.largura)});
    const double dy = std::max({double(m.y) - cy, 0.0, cy - (double(m.y) + m.altura)});
    const double d = dx * dx + dy * dy;
    if (d < mais_perto) {
      mais_perto = d;
      melhor = &m;
    }
  }
  return melhor;
}

// Bounds that pass the test a minimised window fails.
std::optional<area::Retangulo> limites_validos(std::int64_t janela) {
  auto b = area::limites_quadro(janela);
  // A left edge of -30,000 is refused and -29,999 still passes; a frame without positive width is
  // refused too. Callers then fall back to the listed rectangle or the monitor's size.
  if (!b || b->left < -29'999 || b->right <= b->left) return std::nullopt;
  return b;
}

Resultado<void> criar_pastas(const std::filesystem::path& p) {
  std::error_code ec;
  criar_pastas_privadas(p, ec);
  if (ec) return falha(erro_os(ec.value()));
  return {};
}

}  // namespace

std::uint32_t taxa_bits_video(std::uint32_t largura, std::uint32_t altura, std::uint32_t fps) {
  // A tenth of a bit per pixel per frame, held between 6 and 60 Mbit/s. 1920x1080 at 60 gives
  // 12,441,600; 1280x720 at 30 gives 2,764,800 and is raised to 6,000,000. Doubles keep the
  // product from overflowing 32 bits.
  const double t = double(largura) * double(altura) * double(fps) * 0.1;
  return static_cast<std::uint32_t>(std::clamp(t, 6'000'000.0, 60'000'000.0));
}

std::filesystem::path escolher_pasta_projeto(const std::filesystem::path& pasta, const std::string& nome) {
  auto existe = [](const std::filesystem::path& p) {
    std::error_code ec;
    // symlink_status does not follow links, so a link to nowhere still counts as taken. A path
    // that cannot be examined counts as free, which ends the search and leaves the error to the
    // folder's creation.
    return std::filesystem::symlink_status(p, ec).type() != std::filesystem::file_type::not_found && !ec;
  };
  std::filesystem::path c = pasta / (nome + ".nodi");
  // Numbering starts at 2: with "a.nodi" and "a (2).nodi" present the result is "a (3).nodi".
  // Nothing is reserved here; the caller creates the folder and locks it.
  for (unsigned n = 2; existe(c); ++n) c = pasta / fmt::format("{} ({}).nodi", nome, n);
  return c;
}

std::uint32_t fps_usado(std::uint32_t fps) {
  // The rate is later a divisor for the frame period, so 0 must not get through.
  if (fps != 0) return fps;
  registrar("fps 0 nas configurações; gravando a 60");
  return 60;
}

// Each step relies on those before it: the target gives the monitor and crop, the folder must
// exist before the lock and the media files, and the size must be known before the encoder opens.
// Failures in target, folders, lock, encoder or screen capture end the start; a missing webcam or
// key log does not.
Resultado<std::unique_ptr<SessaoGravacao>> iniciar_captura(EntradaCaptura e) {
  if (auto m = pedido_recusado(e.pedido)) return falha(*m);
  auto s = std::make_unique<SessaoCaptura>();
  s->fps_ = fps_usado(e.fps);
  s->mostrar_cursor_ = e.mostrar_cursor;
  const auto monitores = listar_monitores();

  // The target.
  FonteRecorte recorte = RecorteNenhum{};
  std::int32_t origem_x = 0, origem_y = 0;
  std::optional<InfoJanela> entrada_janela;
  if (const auto* m = std::get_if<PedidoMonitor>(&e.pedido)) {
    auto it = std::ranges::find(monitores, m->id, &InfoMonitor::id);
    if (it == monitores.end()) return falha(monitor_nao_encontrado());
    s->monitor_ = *it;
    s->alvo_ = AlvoMonitor{it->id, it->nome};
  } else if (const auto* j = std::get_if<PedidoJanela>(&e.pedido)) {
    // The page's id is checked before anything is done to the window: only a
    // listed window, or a minimised one (the listing leaves those out until
    // they are restored), is brought to the front.
    auto janelas = listar_janelas();
    auto it = std::ranges::find(janelas, j->id, &InfoJanela::id);
    if (it == janelas.end() && !plataforma::janela_minimizada(std::uint64_t(j->id)))
      return falha(janela_fechada());
    plataforma::trazer_para_frente(std::uint64_t(j->id));
    // A restored window is listed once the window manager has mapped it.
    for (int i = 0; it == janelas.end() && i < 20; ++i) {
      // Up to 20 waits of 50 ms, about a second plus the time of the listings. A window that was
      // listed from the outset skips the loop.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      janelas = listar_janelas();
      it = std::ranges::find(janelas, j->id, &InfoJanela::id);
    }
    if (it == janelas.end()) return falha(janela_fechada());
    entrada_janela = *it;
    const area::Retangulo r = limites_validos(j->id).value_or(
        area::Retangulo{it->x, it->y, it->x + it->largura, it->y + it->altura});
    const InfoMonitor* m = monitor_da_janela(monitores, r);
    if (!m) return falha(monitor_nao_encontrado());
    s->monitor_ = *m;
    s->alvo_ = AlvoJanela{it->id, it->titulo, it->app};
    // The monitor's origin goes along because the window's bounds are in desktop coordinates while
    // the captured picture starts at the monitor's corner.
    recorte = RecorteJanela{j->id, m->x, m->y};
    s->janela_ = s->janela_frente_ = std::uint64_t(j->id);
    origem_x = it->x;
    origem_y = it->y;
  } else {
    const auto& r = std::get<PedidoRegiao>(e.pedido);
    auto it = std::ranges::find(monitores, r.monitor, &InfoMonitor::id);
    if (it == monitores.end()) return falha(monitor_nao_encontrado());
    s->monitor_ = *it;
    // Clears the lowest bit to get even sides: 1281 becomes 1280. pedido_recusado has already
    // turned away sides under 2, so neither can become 0.
    const std::int32_t w = r.largura & ~1, h = r.altura & ~1;
    recorte = RecorteRetangulo{{r.x, r.y, r.x + w, r.y + h}};
    s->alvo_ = AlvoRegiao{r.monitor, r.x, r.y, w, h};
    s->regiao_ = RetanguloMonitor{r.x, r.y, w, h};
  }
  if (!entrada_janela) {
    // The recorded area's corner in desktop coordinates, for the cursor log. A region at x = 100
    // on a monitor at x = 1920 starts at 2020; a window's corner was set above.
    origem_x = s->monitor_.x + (s->regiao_ ? s->regiao_->x : 0);
    origem_y = s->monitor_.y + (s->regiao_ ? s->regiao_->y : 0);
  }

  // The folders.
  const Carimbo c = carimbo_agora();
  s->criado_ = c.carimbo;
  s->nome_ = c.nome;
  if (auto r = criar_pastas(e.pasta_projetos); !r) return std::unexpected(r.error());
  const std::filesystem::path pasta = escolher_pasta_projeto(e.pasta_projetos, s->nome_);
  const std::filesystem::path midia = pasta / "midia";
  if (auto r = criar_pastas(midia); !r) return std::unexpected(r.error());
  s->pasta_ = texto_caminho(pasta);
  // Locked before tela.mp4 exists: a folder with a screen video and a free
  // lock is never one being recorded.
  auto trava = plataforma::TravaArquivo::tentar(texto_caminho(pasta / ARQUIVO_EM_CURSO));
  // Two different failures: the lock file could not be opened or locked at all, or the attempt
  // worked but the lock is held elsewhere and the inner value is empty.
  if (!trava) return std::unexpected(std::move(trava.error()).contexto(std::string(ARQUIVO_EM_CURSO)));
  if (!*trava) return falha(std::string(ARQUIVO_EM_CURSO) + ": EWOULDBLOCK");
  s->trava_ = std::move(**trava);

  // The size: the region's, the window's frame, or the monitor's.
  std::optional<area::Retangulo> recorte_janela;
  std::uint32_t w = s->monitor_.largura, h = s->monitor_.altura;
  if (s->regiao_) {
    w = std::uint32_t(std::max(s->regiao_->largura, 0));
    h = std::uint32_t(std::max(s->regiao_->altura, 0));
  } else if (s->janela_) {
    // The bounds are read again since the window may have moved or changed size after it was
    // raised. Without valid ones the monitor's size stands and no initial window crop is given.
    if (auto b = limites_validos(std::int64_t(*s->janela_))) {
      const std::int32_t mx = s->monitor_.x, my = s->monitor_.y;
      // Made relative to the monitor: a frame from 2020 to 2821 on a monitor at 1920 becomes 100
      // to 901. Its width of 801 is then cut to 800 below.
      recorte_janela = area::Retangulo{b->left - mx, b->top - my, b->right - mx, b->bottom - my};
      w = std::uint32_t(b->right - b->left);
      h = std::uint32_t(b->bottom - b->top);
    }
  }
  s->largura_ = w & ~1u;
  s->altura_ = h & ~1u;
  s->taxa_bits_ = taxa_bits_video(s->largura_, s->altura_, s->fps_);

  // The encoder and its thread.
  auto cod = abrir_codificador(e.gpu, ParametrosVideo{s->largura_, s->altura_, s->fps_, s->taxa_bits_},
                               std::nullopt, texto_caminho(midia / "tela.mp4"));
  if (!cod)
    return std::unexpected(
        std::move(cod.error())
            .contexto(std::string(msg("criar codificador", "creating encoder", "crear codificador"))));
  // The slot is filled before the encoder thread starts, since that thread is handed the same
  // slot.
  s->codificador_->travar()->emplace(std::move(*cod));
  s->fila_ = nova_fila_quadros();
  auto th =
      iniciar_thread_codificador(s->fila_, s->codificador_, s->erro_codificador_, s->aviso_codificador_);
  if (!th) return std::unexpected(th.error());
  s->thread_codificacao_ = std::move(*th);

  // From here on a failure stops what runs through the session's release.
  const std::uint32_t periodo_ns = 1'000'000'000u / s->fps_;
  auto entrega = nova_entrega(e.gpu, s->relogio_, s->fila_, recorte);
  // Set before the capture starts, because from then on the delivery is in use by the capture as
  // well.
  entrega->recorte_janela = recorte_janela;
  auto captura = iniciar_captura_tela(s->monitor_.id, e.gpu, periodo_ns, entrega);
  if (!captura) return std::unexpected(captura.error());
  s->captura_ = std::move(*captura);

  if (e.armar_audio) {
    // The flags hold what was really armed, which can be less than was asked for; the recording's
    // description below goes by them.
    auto [sistema, microfone] = e.armar_audio(midia, s->relogio_, e.sistema.ativo, e.microfone.ativo);
    s->wav_sistema_ = sistema;
    s->wav_microfone_ = microfone;
  }

  s->cursor_ = iniciar_hook_cursor(InicioCursor{
      midia, s->relogio_, origem_x, origem_y,
      s->janela_ ? std::optional<std::int64_t>(std::int64_t(*s->janela_)) : std::nullopt, s->falha_cursor_});

  if (e.teclas) {
    s->teclas_ = iniciar_hook_teclas(midia / "teclas.json", s->relogio_);
    // There from the start, so a recording cut short has its key log.
    if (s->teclas_)
      if (auto r = escrever_teclas(s->teclas_->caminho(), {}); !r)
        registrar("teclas.json: " + r.error().texto());
  }
  // Must be in place before the watcher starts, which calls it without taking a lock.
  s->falha_audio_ = std::move(e.falha_audio);

  if (e.webcam.ativo) {
    auto r = e.armar_webcam ? e.armar_webcam(midia, s->relogio_) : Resultado<>(falha("webcam indisponível"));
    if (r)
      s->webcam_gravando_ = true;
    else
      registrar("webcam: " + r.error().texto());
  }

  // For a monitor or region the front window is the listing's first entry, if there is one. A
  // window recording already set it to its own target.
  if (!s->janela_) {
    const auto janelas = listar_janelas();
    if (!janelas.empty()) s->janela_frente_ = std::uint64_t(janelas.front().id);
  }

  GravacaoEmCurso em_curso;
  em_curso.nome = s->nome_;
  em_curso.criado = s->criado_;
  em_curso.alvo = s->alvo_;
  em_curso.largura = s->largura_;
  em_curso.altura = s->altura_;
  em_curso.fps = s->fps_;
  em_curso.mostrar_cursor = s->mostrar_cursor_;
  // The slot is locked because the encoder thread is already running. The path is remembered in
  // software_ so that video_escrito can report it without asking the encoder.
  if (auto slot = s->codificador_->travar(); slot->has_value()) {
    s->software_ = tipo_codificador(**slot) != TipoCodificador::Gpu;
    em_curso.caminho = s->software_ ? "software" : "gpu";
  }
  if (s->wav_sistema_) em_curso.sistema = e.sistema.dispositivo.value_or("");
  if (s->wav_microfone_) em_curso.microfone = e.microfone.dispositivo.value_or("");
  if (s->webcam_gravando_) em_curso.webcam = e.webcam.dispositivo.value_or("");
  em_curso.forma_webcam = e.webcam.forma;
  // Without it a cut-short recording is still recovered, with less to go on.
  if (auto r = s->trava_->escrever(json::bonito(em_curso)); !r)
    registrar(std::string(ARQUIVO_EM_CURSO) + ": " + r.error().texto());
  // Started last: the watcher reads teclas_, falha_audio_ and the slots without a lock, so they
  // must all have been filled by now.
  s->iniciar_vigia();
  return std::unique_ptr<SessaoGravacao>(std::move(s));
}

bool falha_de_escrita(const std::string& texto) {
  // Works on text because the error slots hold strings: the system error number is read back out
  // of the message. A message without one is not a write failure. A full disk (ENOSPC) or a
  // read-only one (EROFS) gives true, while a number such as EINVAL gives false.
  const auto n = numero_erro_os(texto);
  if (!n) return false;
  switch (*n) {
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
    case EACCES:
    case EPERM:
    case EROFS:
    case EIO: return true;
    default: return false;
  }
}

void soltar_sessao(std::unique_ptr<SessaoGravacao> sessao) {
  // Destruction does the release, joining the threads, so this can block until the queued frames
  // are drained. A null session is left as it is.
  sessao.reset();
}

}  // namespace nodi
