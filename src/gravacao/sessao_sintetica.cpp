#include "gravacao/sessao_sintetica.h"

#include <chrono>

#include "gravacao/estado.h"

namespace nodi {

namespace {
std::int64_t agora() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count() / 100;
}
}  // namespace

bool RelogioSintetico::iniciado() const {
  std::lock_guard l(m_);
  return inicio_.has_value();
}
void RelogioSintetico::iniciar() {
  std::lock_guard l(m_);
  if (!inicio_) inicio_ = agora();
}
bool RelogioSintetico::pausar() {
  std::lock_guard l(m_);
  if (!inicio_) return false;
  if (!pausa_) pausa_ = agora();
  return true;
}
void RelogioSintetico::retomar() {
  std::lock_guard l(m_);
  if (!pausa_) return;
  pausado_ += agora() - *pausa_;
  pausa_.reset();
}
std::int64_t RelogioSintetico::tempo_gravado() const {
  std::lock_guard l(m_);
  if (!inicio_) return 0;
  const std::int64_t fim = pausa_ ? *pausa_ : agora();
  const std::int64_t t = fim - *inicio_ - pausado_;
  return t < 0 ? 0 : t;
}
std::optional<std::int64_t> RelogioSintetico::pausa_aberta() const {
  std::lock_guard l(m_);
  return pausa_;
}

std::atomic<int> SessaoSintetica::soltas{0};

SessaoSintetica::SessaoSintetica(AlvoSintetico alvo) : alvo_(std::move(alvo)) {}
SessaoSintetica::~SessaoSintetica() { soltas.fetch_add(1); }

std::function<void()> SessaoSintetica::iniciador_relogio() {
  return [r = relogio_] { r->iniciar(); };
}
std::function<void()> SessaoSintetica::gravador_miniatura() { return {}; }

void MotorSintetico::abrir_monitores_audio(Estado& estado, const Config& config) {
  aberturas.fetch_add(1);
  auto m = estado.monitores_audio.travar();
  if (config.sistema.ativo || config.microfone.ativo) {
    if (!*m) *m = std::make_unique<MonitoresSinteticos>(0.0f, 0.0f);
  } else {
    m->reset();
  }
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
