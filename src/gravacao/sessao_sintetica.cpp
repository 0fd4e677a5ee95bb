/*
 * Drives the recording state through the capture interfaces without capturing anything.
 * MotorSintetico settles the target, creates the project folder on disk and hands both to a
 * SessaoSintetica, which answers with preset results. The session's clock stays stopped until the
 * function from iniciador_relogio is called. Each clock keeps its times in 100 ns units behind its
 * own mutex, so different threads can pause and read it.
 */
#include "gravacao/sessao_sintetica.h"
#include "base/arquivos.h"

#include "gravacao/config_salvar.h"

#include <chrono>
#include <filesystem>
#include <system_error>

#include "base/registrar.h"
#include "gravacao/estado.h"
#include "gravacao/projetos.h"

namespace nodi {

namespace {
// Steady, so a change of the system's date does not move recorded time; one second is 10,000,000
// units.
std::int64_t agora() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count() / 100;
}
}  // namespace

bool RelogioSintetico::iniciado() const {
  std::lock_guard l(m_);
  return inicio_.has_value();
}
// A second call keeps the first start.
void RelogioSintetico::iniciar() {
  std::lock_guard l(m_);
  if (!inicio_) inicio_ = agora();
}
// Refused before the start. Pausing again keeps the first pause's instant and still answers true.
bool RelogioSintetico::pausar() {
  std::lock_guard l(m_);
  if (!inicio_) return false;
  if (!pausa_) pausa_ = agora();
  return true;
}
void RelogioSintetico::retomar() {
  std::lock_guard l(m_);
  if (!pausa_) return;
  // The interval is kept for instante, and its length is added to pausado_ for tempo_gravado; the
  // two must change together or those methods disagree.
  pausas_.emplace_back(*pausa_, agora());
  pausado_ += pausas_.back().second - *pausa_;
  pausa_.reset();
}
// An open pause is closed at the very instant of the stop, so none of it counts. Started at 0,
// paused at 30 and stopped at 50: pausado_ is 20 and the recorded time is 50 - 20 = 30.
void RelogioSintetico::parar() {
  std::lock_guard l(m_);
  const std::int64_t t = agora();
  if (pausa_) {
    pausas_.emplace_back(*pausa_, t);
    pausado_ += t - *pausa_;
    pausa_.reset();
  }
  if (!parada_) parada_ = t;
}
// Takes off the pauses that ended by t; they are stored in time order, so the loop can stop at the
// first later one. With a start at 100 and a pause from 200 to 250, 300 gives 150, 220 gives
// nothing and 250 gives 100.
std::optional<std::int64_t> RelogioSintetico::instante(std::int64_t t) const {
  std::lock_guard l(m_);
  if (!inicio_ || t < *inicio_ || (parada_ && t > *parada_) || (pausa_ && t >= *pausa_)) return std::nullopt;
  std::int64_t s = 0;
  for (const auto& [a, b] : pausas_) {
    if (t < a) break;
    if (t < b) return std::nullopt;
    s += b - a;
  }
  return t - *inicio_ - s;
}
std::int64_t RelogioSintetico::tempo_gravado() const {
  std::lock_guard l(m_);
  if (!inicio_) return 0;
  // During a pause the time is measured up to its beginning, so it stands still.
  const std::int64_t fim = pausa_ ? *pausa_ : parada_ ? *parada_ : agora();
  const std::int64_t t = fim - *inicio_ - pausado_;
  return t < 0 ? 0 : t;
}
std::optional<std::int64_t> RelogioSintetico::pausa_aberta() const {
  std::lock_guard l(m_);
  return pausa_;
}

std::atomic<int> SessaoSintetica::soltas{0};

SessaoSintetica::SessaoSintetica(AlvoSintetico alvo) : alvo_(std::move(alvo)) {}
SessaoSintetica::~SessaoSintetica() {
  soltas.fetch_add(1);
}

std::function<void()> SessaoSintetica::iniciador_relogio() {
  // Holds a share of the clock, so the function stays valid after the session is gone.
  return [r = relogio_] { r->iniciar(); };
}
std::function<void()> SessaoSintetica::gravador_miniatura() {
  return {};
}

Resultado<VideoFinalizado> SessaoSintetica::finalizar_video(std::int64_t) {
  if (erro_video_) return nodi::falha(*erro_video_);
  return video;
}

Resultado<std::unique_ptr<SessaoGravacao>> MotorSintetico::iniciar_captura(Estado& estado,
                                                                           const Pedido& pedido) {
  // Qualified because the member `falha` hides the function of that name here.
  if (falha) return nodi::falha(*falha);
  AlvoSintetico alvo;
  alvo.monitor = monitores_.empty() ? monitor_sintetico() : monitores_.front();
  alvo.alvo = AlvoMonitor{alvo.monitor.id, alvo.monitor.nome};
  if (const auto* r = std::get_if<PedidoRegiao>(&pedido))
    alvo.regiao = RetanguloMonitor{r->x, r->y, r->largura, r->altura};
  const Config config = estado.config.copia();
  if (config.sistema.ativo || config.microfone.ativo) {
    auto m = estado.monitores_audio.travar();
    if (auto* s = dynamic_cast<MonitoresSinteticos*>(m->get())) s->armado = true;
  }
  const Carimbo c = carimbo_agora();
  alvo.nome = c.nome;
  alvo.criado = c.carimbo;
  const auto pasta = escolher_pasta_projeto(pasta_projetos_atual(estado), c.nome);
  std::error_code ec;
  criar_pastas_privadas(pasta / "midia", ec);
  if (ec) return nodi::falha(erro_os(ec.value()));
  alvo.pasta = pasta.string();
  return std::unique_ptr<SessaoGravacao>(std::make_unique<SessaoSintetica>(std::move(alvo)));
}

void MotorSintetico::abrir_monitores_audio(std::unique_ptr<MonitoresNivel>& m, const Config& config) {
  // Counts each call, including those that go on to keep the present captures.
  aberturas.fetch_add(1);
  // A reopening replaces the captures: a file armed in them is cut short.
  auto* atual = dynamic_cast<MonitoresSinteticos*>(m.get());
  const bool ligar = config.sistema.ativo || config.microfone.ativo;
  // Kept while its devices stay; else replaced (or stopped) as a whole.
  if (ligar && atual && !entradas_diferem(atual->sistema, config.sistema) &&
      !entradas_diferem(atual->microfone, config.microfone))
    return;
  if (!ligar && !m) return;
  // Has to come before the reset, which destroys what `atual` points to.
  if (atual && atual->armado.load()) perdidas.fetch_add(1);
  m.reset();
  if (!ligar) return;
  auto novo = std::make_unique<MonitoresSinteticos>(0.0f, 0.0f);
  novo->sistema = config.sistema;
  novo->microfone = config.microfone;
  m = std::move(novo);
}

InfoMonitor monitor_sintetico(std::int64_t id) {
  InfoMonitor m;
  m.id = id;
  m.nome = "screen";
  m.principal = true;
  m.largura = 1920;
  m.altura = 1080;
  return m;
}

}  // namespace nodi
