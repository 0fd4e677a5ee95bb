#include "captura/video.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "base/idioma.h"
#include "base/registrar.h"
#include "captura/nome_thread.h"
#include "plataforma/area_trabalho.h"
#include "plataforma/captura_tela.h"

namespace nodi {

namespace tela = plataforma::tela;

// ---- The device set

Resultado<std::shared_ptr<ConjuntoGpu>> criar_conjunto_gpu() {
  auto g = ConjuntoGpu::criar(true, false);
  if (g && (*g)->renderizador_software())
    registrar(
        fmt::format("GPU {}: renderizador por software, conversão BGRA→NV12 na CPU", (*g)->descricao()));
  return g;
}

Resultado<std::shared_ptr<ConjuntoGpu>> CelulaGpu::obter() {
  std::call_once(uma_, [this] {
    auto r = fabrica_();
    if (r)
      conjunto_ = std::move(*r);
    else
      erro_ = r.error().texto();
  });
  if (conjunto_) return conjunto_;
  return falha(erro_);
}

Resultado<std::shared_ptr<ConjuntoGpu>> dispositivo_gpu(CelulaGpu& celula) {
  return celula.obter();
}

// ---- The frame queue

std::shared_ptr<FilaQuadros> nova_fila_quadros() {
  return std::make_shared<FilaQuadros>();
}

std::optional<ItemFila> tirar_item(FilaQuadros& f) {
  std::unique_lock l(f.trava);
  f.sinal.wait(l, [&] { return !f.fila.empty() || f.descarga >= 0 || f.fechada; });
  if (!f.fila.empty()) {
    QuadroCapturado q = std::move(f.fila.front());
    f.fila.pop_front();
    f.ultimo_tirado = q.tempo;
    return q;
  }
  if (f.descarga >= 0) return PedidoDescarga{std::exchange(f.descarga, -1)};
  return std::nullopt;
}

std::optional<QuadroCapturado> tirar_quadro(FilaQuadros& f) {
  while (auto i = tirar_item(f))
    if (auto* q = std::get_if<QuadroCapturado>(&*i)) return std::move(*q);
  return std::nullopt;
}

void pedir_descarga(FilaQuadros& f, std::int64_t tempo) {
  {
    std::lock_guard l(f.trava);
    // The flush writes the last picture again at its time: never right
    // after the frame before (a pause just after a frame).
    if (f.ultimo_tempo >= 0 && tempo > f.ultimo_tempo)
      tempo = std::max(tempo, f.ultimo_tempo + f.intervalo_minimo);
    f.descarga = std::max(f.descarga, tempo);
    f.ultimo_tempo = std::max(f.ultimo_tempo, tempo);
  }
  f.sinal.notify_one();
}

void marcar_tela_parada(EntregaQuadros& e, std::int64_t instante) {
  const auto tempo = e.relogio->instante_gravacao(instante);
  if (!tempo) return;
  {
    std::lock_guard l(e.fila->trava);
    if (e.fila->ultimo_tempo < 0 || *tempo - e.fila->ultimo_tempo < INTERVALO_DESCARGA_100NS) return;
  }
  pedir_descarga(*e.fila, *tempo);
}

plataforma::Dano dano_entre(FilaQuadros& f, std::uint64_t de, std::uint64_t ate) {
  std::lock_guard l(f.trava);
  if (de == 0 || de >= ate || f.historico.empty() || f.historico.front().first > de + 1) return std::nullopt;
  plataforma::Dano d = std::vector<Retangulo>{};
  for (const auto& [serie, dano] : f.historico)
    if (serie > de && serie <= ate) plataforma::juntar_dano(d, dano);
  return d;
}

void devolver_textura(FilaQuadros& f, std::shared_ptr<Textura> t) {
  std::lock_guard l(f.trava);
  f.livres.push_back(std::move(t));
}

Resultado<void> reservar_texturas(FilaQuadros& f, ConjuntoGpu& gpu,
                                  const plataforma::gpu::DescricaoTextura& d) {
  for (;;) {
    {
      std::lock_guard l(f.trava);
      if (f.texturas >= TEXTURAS_RESERVADAS) return {};
    }
    auto t = gpu.criar_textura(d);
    if (!t) return std::unexpected(t.error());
    std::lock_guard l(f.trava);
    if (f.texturas >= TEXTURAS_RESERVADAS) return {};
    f.texturas += 1;
    f.livres.push_back(std::move(*t));
  }
}

void fechar_fila(FilaQuadros& f) {
  {
    std::lock_guard l(f.trava);
    f.fechada = true;
  }
  f.sinal.notify_all();
}

std::shared_ptr<EntregaQuadros> nova_entrega(std::shared_ptr<ConjuntoGpu> gpu,
                                             std::shared_ptr<Relogio> relogio,
                                             std::shared_ptr<FilaQuadros> fila, FonteRecorte fonte) {
  auto e = std::make_shared<EntregaQuadros>();
  e->gpu = std::move(gpu);
  e->relogio = std::move(relogio);
  e->fila = std::move(fila);
  e->fonte_recorte = std::move(fonte);
  return e;
}

namespace {

// The queued frame whose going leaves the shortest gap between the frames
// around it (the oldest of equals); the video's first frame stays.
std::size_t quadro_que_cede(const FilaQuadros& f, std::int64_t novo) {
  std::size_t melhor = 0;
  std::int64_t menor = std::numeric_limits<std::int64_t>::max();
  for (std::size_t i = 0; i < f.fila.size(); ++i) {
    if (i == 0 && f.ultimo_tirado < 0 && f.fila.size() > 1) continue;
    const std::int64_t antes = i > 0 ? f.fila[i - 1].tempo : f.ultimo_tirado;
    const std::int64_t depois = i + 1 < f.fila.size() ? f.fila[i + 1].tempo : novo;
    if (depois - antes < menor) {
      menor = depois - antes;
      melhor = i;
    }
  }
  return melhor;
}

// The crop of a frame delivered now.
std::optional<Retangulo> recorte_atual(EntregaQuadros& e) {
  std::lock_guard l(e.trava);
  if (const auto* r = std::get_if<RecorteRetangulo>(&e.fonte_recorte)) return r->r;
  if (const auto* j = std::get_if<RecorteJanela>(&e.fonte_recorte)) {
    const auto limites = (e.limites ? e.limites : plataforma::area::limites_quadro)(j->janela);
    // A minimised window reports far-off bounds: keep the last good ones.
    if (limites && limites->left >= -29'999 && limites->right > limites->left)
      e.recorte_janela =
          Retangulo{limites->left - j->x, limites->top - j->y, limites->right - j->x, limites->bottom - j->y};
    return e.recorte_janela;
  }
  return std::nullopt;
}

// Queues the image in `textura` (the queue's lock held) and answers its
// number. A grab that began before a re-offered first image or a flush
// went out is the newer picture: it follows them at the track's smallest gap.
std::uint64_t enfileirar(FilaQuadros& f, std::shared_ptr<Textura> textura, std::int64_t tempo,
                         std::optional<Retangulo> recorte, std::uint32_t largura, std::uint32_t altura,
                         const plataforma::Dano& dano, bool da_fila) {
  f.serie += 1;
  f.historico.emplace_back(f.serie, dano);
  if (f.historico.size() > HISTORICO_DANO) f.historico.pop_front();
  const std::int64_t t = f.ultimo_tempo >= 0 ? std::max(tempo, f.ultimo_tempo + f.intervalo_minimo) : tempo;
  f.fila.push_back({std::move(textura), t, recorte, largura, altura, f.serie, da_fila});
  f.ultimo_tempo = std::max(f.ultimo_tempo, t);
  return f.serie;
}

}  // namespace

bool entregar_textura(EntregaQuadros& e, std::shared_ptr<Textura> textura, std::int64_t instante,
                      std::uint32_t largura, std::uint32_t altura, const plataforma::Dano& dano) {
  if (!textura) return false;
  const auto tempo = e.relogio->instante_gravacao(instante);
  if (!tempo) return false;
  const std::optional<Retangulo> recorte = recorte_atual(e);
  FilaQuadros& f = *e.fila;
  std::shared_ptr<Textura> cedida;  // released outside the lock
  {
    std::lock_guard l(f.trava);
    if (f.fila.size() >= MAX_QUADROS_ESPERA) {
      const auto it = f.fila.begin() + std::ptrdiff_t(quadro_que_cede(f, *tempo));
      cedida = std::move(it->textura);
      const bool da_fila = it->da_fila;
      f.fila.erase(it);
      f.descartados += 1;
      if (da_fila) f.livres.push_back(std::move(cedida));
    }
    enfileirar(f, std::move(textura), *tempo, recorte, largura, altura, dano, false);
  }
  f.sinal.notify_one();
  return true;
}

bool entregar_quadro(EntregaQuadros& e, const Textura& textura, std::int64_t instante, std::uint32_t largura,
                     std::uint32_t altura, const plataforma::Dano& dano) {
  const auto tempo = e.relogio->instante_gravacao(instante);
  if (!tempo) return false;
  const std::optional<Retangulo> recorte = recorte_atual(e);

  const auto& d = textura.descricao();
  FilaQuadros& f = *e.fila;
  std::shared_ptr<Textura> alvo;
  std::uint64_t tinha = 0;   // the image the chosen texture holds
  std::uint64_t ultima = 0;  // the last image queued
  {
    std::unique_lock l(f.trava);
    const auto soltar = [&](const std::shared_ptr<Textura>& t) {
      f.conteudo.erase(t.get());
      f.texturas -= 1;
    };
    while (!f.livres.empty()) {
      auto t = std::move(f.livres.back());
      f.livres.pop_back();
      const auto& dt = t->descricao();
      if (dt.largura == d.largura && dt.altura == d.altura && dt.formato == d.formato) {
        alvo = std::move(t);
        break;
      }
      soltar(t);  // a texture of an old size: released
    }
    if (!alvo && f.texturas < MAX_TEXTURAS_FILA) {
      auto t = e.gpu->criar_textura(d);
      if (!t || !*t) return false;
      f.texturas += 1;
      alvo = std::move(*t);
    } else if (!alvo) {
      if (f.fila.empty()) return false;
      // The encoder is behind: a queued frame gives way, the one whose going
      // leaves the shortest gap, so frames go evenly and never several in a
      // row while others could go instead.
      const auto it = f.fila.begin() + std::ptrdiff_t(quadro_que_cede(f, *tempo));
      auto velho = std::move(it->textura);
      const bool da_fila = it->da_fila;
      f.fila.erase(it);
      f.descartados += 1;
      // A capture buffer is the capture's to write again, never ours.
      if (!da_fila) return false;
      const auto& dv = velho->descricao();
      if (dv.largura != d.largura || dv.altura != d.altura || dv.formato != d.formato) {
        soltar(velho);
        return false;
      }
      alvo = std::move(velho);
    }
    auto c = f.conteudo.find(alvo.get());
    tinha = c == f.conteudo.end() ? 0 : c->second;
    f.conteudo[alvo.get()] = 0;  // being written
    ultima = f.serie;
  }

  // Only what changed since the image the texture holds.
  plataforma::Dano falta;
  if (tinha != 0 && dano) {
    falta = tinha == ultima ? plataforma::Dano{std::vector<Retangulo>{}} : dano_entre(f, tinha, ultima);
    plataforma::juntar_dano(falta, dano);
  }
  const bool copiado =
      falta ? bool(e.gpu->copiar_regioes(*alvo, textura, *falta)) : bool(e.gpu->copiar(*alvo, textura));
  if (!copiado) {
    devolver_textura(f, std::move(alvo));
    return false;
  }
  {
    std::lock_guard l(f.trava);
    const Textura* escrita = alvo.get();
    f.conteudo[escrita] = enfileirar(f, std::move(alvo), *tempo, recorte, largura, altura, dano, true);
  }
  f.sinal.notify_one();
  return true;
}

// ---- Screen capture

namespace {

// Waits that can be cut short by a stop.
struct Parada {
  std::mutex trava;
  std::condition_variable sinal;
  bool parar = false;
  // False once stopped.
  bool dormir(std::chrono::milliseconds t) {
    std::unique_lock l(trava);
    return !sinal.wait_for(l, t, [&] { return parar; });
  }
  void sinalizar() {
    {
      std::lock_guard l(trava);
      parar = true;
    }
    sinal.notify_all();
  }
  bool parado() {
    std::lock_guard l(trava);
    return parar;
  }
};

// The capture's buffers: the queue holds them as its frames (no copy), so
// every waiting frame, the one being encoded and the one being read from
// the screen each have one. Made only as needed: a screen of memory each.
constexpr int BUFFERS_CAPTURA = int(MAX_QUADROS_ESPERA) + 2;

// The event-driven backend's frame handler. Until one delivery has been
// accepted it also keeps the latest image, and offers it again every 8 ms
// with the current time: a still screen sends no new frame after the
// clock's start, and would otherwise give a video without frames. The
// image stays in its pool buffer, held, rather than in a copy: a new
// texture costs tens of milliseconds just before the clock starts.
struct ManipuladorQuadros {
  std::shared_ptr<EntregaQuadros> entrega;
  std::mutex trava;
  tela::Tamanho tamanho;
  std::shared_ptr<Textura> ultima;
  std::uint32_t ultima_largura = 1, ultima_altura = 1;
  std::int64_t ultimo_reoferecido = 0;
  bool aceito = false;
  // What changed since the image the queue took last (whole before any).
  plataforma::Dano desde_aceito;

  void ao_chegar_quadro(tela::PoolQuadros& pool) {
    auto q = pool.tentar_proximo();
    if (!q) return;
    const tela::Tamanho c = q->conteudo;
    std::lock_guard l(trava);
    const auto w = std::uint32_t(std::max(1, std::min(tamanho.largura, c.largura)));
    const auto h = std::uint32_t(std::max(1, std::min(tamanho.altura, c.altura)));
    // A grab that began before a re-offered image went out is still the
    // newer picture: it follows that image instead of being dropped as old.
    const std::int64_t instante = std::max(q->instante_100ns, ultimo_reoferecido + 1);
    plataforma::juntar_dano(desde_aceito, q->dano);
    const bool ok = entregar_textura(*entrega, q->superficie, instante, w, h, desde_aceito);
    if (ok) desde_aceito = std::vector<Retangulo>{};
    if (!aceito) {
      if (ok) {
        aceito = true;
        ultima.reset();
      } else {
        ultima = q->superficie;
        ultima_largura = w;
        ultima_altura = h;
      }
    }
    if (!(c == tamanho)) {
      tamanho = c;
      q.reset();
      pool.recriar(c, BUFFERS_CAPTURA);
    }
  }

  // True once there is nothing more to offer. The kept image goes out at
  // the clock's start, not at the time of the offer: a late offer (a busy
  // machine, or the last one at the stop) still lands inside the recording.
  bool oferecer_de_novo() {
    std::lock_guard l(trava);
    if (aceito) return true;
    const std::int64_t inicio = entrega->relogio->inicio();
    if (!ultima || inicio == INICIO_NAO_DEFINIDO) return false;
    if (entregar_textura(*entrega, ultima, inicio, ultima_largura, ultima_altura)) {
      desde_aceito = std::vector<Retangulo>{};  // the kept image is the newest one
      ultimo_reoferecido = inicio;
      aceito = true;
      ultima.reset();
    }
    return aceito;
  }
};

// How often a kept image is offered again, and the polling step of the
// duplication thread while an image waits.
constexpr std::chrono::milliseconds REOFERTA{8};
constexpr int ESPERA_CURTA_MS = 8;
constexpr int ESPERA_LONGA_MS = 100;
constexpr std::chrono::milliseconds RECRIACAO{50};
// How often a capture looks whether its screen has stayed still: a small
// share of the flush interval.
constexpr std::chrono::milliseconds VIGIA_PARADA{100};

struct EstadoDuplicacao {
  std::shared_ptr<EntregaQuadros> entrega;
  std::shared_ptr<ConjuntoGpu> gpu;
  std::int64_t monitor = 0;
  std::unique_ptr<tela::Duplicacao> duplicacao;
  std::int64_t intervalo_minimo = 0;
  std::shared_ptr<Textura> copia;
  bool pendente = false;
  std::int64_t instante_pendente = 0;
  std::int64_t ultima_entrega = 0;
  bool entregou = false;
};

void capturar_duplicacao(EstadoDuplicacao s, Parada& parada) {
  while (!parada.parado()) {
    int espera = s.pendente ? ESPERA_CURTA_MS : ESPERA_LONGA_MS;
    if (s.copia && s.pendente) {
      // Nothing delivered yet: a refused image goes again at the clock's
      // start, so a late offer still lands inside the recording.
      const std::int64_t inicio = s.entrega->relogio->inicio();
      const std::int64_t e = s.instante_pendente                           ? s.instante_pendente
                             : s.entregou || inicio == INICIO_NAO_DEFINIDO ? agora_100ns()
                                                                           : inicio;
      if (s.entregou && e - s.ultima_entrega < s.intervalo_minimo) {
        espera = ESPERA_CURTA_MS;
      } else {
        const auto& d = s.copia->descricao();
        if (entregar_quadro(*s.entrega, *s.copia, e, d.largura, d.altura)) {
          s.ultima_entrega = e;
          s.entregou = true;
          s.pendente = false;
          espera = ESPERA_LONGA_MS;
        } else {
          espera = ESPERA_CURTA_MS;
        }
        s.instante_pendente = 0;  // a refused image goes again with the time then
      }
    }
    if (s.entregou) marcar_tela_parada(*s.entrega, agora_100ns());
    auto r = s.duplicacao->adquirir(espera);
    if (!r) {
      if (r.error().tipo == tela::Duplicacao::Falha::TempoEsgotado) continue;
      if (r.error().tipo != tela::Duplicacao::Falha::AcessoPerdido)
        registrar("duplicação: " + r.error().erro.texto());
      s.duplicacao.reset();
      while (parada.dormir(RECRIACAO)) {
        if (auto d = tela::Duplicacao::criar(s.gpu, s.monitor)) {
          s.duplicacao = std::move(*d);
          break;
        }
      }
      if (!s.duplicacao) return;
      continue;
    }
    if (r->ultimo_present_100ns != 0 && r->recurso) {
      const auto& d = r->recurso->descricao();
      if (!s.copia || s.copia->descricao().largura != d.largura || s.copia->descricao().altura != d.altura) {
        auto n = s.gpu->criar_textura(d);
        s.copia = n ? std::move(*n) : nullptr;
      }
      if (s.copia && s.gpu->copiar(*s.copia, *r->recurso)) {
        s.instante_pendente = r->ultimo_present_100ns;
        s.pendente = true;
      }
    }
  }
  // Stopped before the image went out: the clock is stopped by now, and a
  // still screen would otherwise leave the video without a frame.
  if (s.copia && s.pendente && !s.entregou) {
    const std::int64_t inicio = s.entrega->relogio->inicio();
    const auto& d = s.copia->descricao();
    if (inicio != INICIO_NAO_DEFINIDO) entregar_quadro(*s.entrega, *s.copia, inicio, d.largura, d.altura);
  }
}

}  // namespace

struct CapturaTela::Interno {
  const char* nome = "wgc";
  // wgc
  std::unique_ptr<tela::PoolQuadros> pool;
  std::shared_ptr<ManipuladorQuadros> manipulador;
  // both: the re-offer thread (wgc) or "nodi-duplicacao"
  std::shared_ptr<Parada> parada = std::make_shared<Parada>();
  std::thread thread;

  void parar() {
    parada->sinalizar();
    if (pool) pool->fechar();
    if (thread.joinable()) thread.join();
    // A kept image that no offer placed yet goes out now, before the queue
    // closes.
    if (manipulador) manipulador->oferecer_de_novo();
    pool.reset();
    manipulador.reset();
  }
};

CapturaTela::CapturaTela() = default;
CapturaTela::CapturaTela(std::unique_ptr<Interno> i) : i_(std::move(i)) {}
CapturaTela::CapturaTela(CapturaTela&&) noexcept = default;
CapturaTela& CapturaTela::operator=(CapturaTela&& o) noexcept {
  if (this != &o) {
    parar_captura_tela(*this);
    i_ = std::move(o.i_);
  }
  return *this;
}
CapturaTela::~CapturaTela() {
  parar_captura_tela(*this);
}
const char* CapturaTela::backend() const {
  return i_ ? i_->nome : "";
}

void parar_captura_tela(CapturaTela& c) {
  if (c.i_) c.i_->parar();
  c.i_.reset();
}

Resultado<CapturaTela> iniciar_captura_tela(std::int64_t monitor, std::shared_ptr<ConjuntoGpu> gpu,
                                            std::uint32_t periodo_ns,
                                            std::shared_ptr<EntregaQuadros> entrega) {
  const auto monitores = plataforma::area::monitores();
  const auto achado =
      std::find_if(monitores.begin(), monitores.end(), [&](const auto& m) { return m.id == monitor; });
  if (achado == monitores.end())
    return falha(Erro(fmt::format("monitor {} not found", monitor)).contexto("CreateForMonitor"));
  {
    std::lock_guard l(entrega->fila->trava);
    entrega->fila->intervalo_minimo = intervalo_minimo_100ns(std::int64_t(periodo_ns) / 100);
  }
  const char* valor = std::getenv("NODI_CAPTURA");
  const std::string escolha = valor ? valor : "";
  auto i = std::make_unique<CapturaTela::Interno>();

  // X draws no capture border: only an explicit "duplicacao" picks the
  // polling backend, which falls back to the event-driven one.
  if (escolha == "duplicacao") {
    auto d = tela::Duplicacao::criar(gpu, monitor);
    if (d) {
      // This backend's frames are copies into the queue's textures.
      const plataforma::gpu::DescricaoTextura dt{std::uint32_t(achado->r.right - achado->r.left),
                                                 std::uint32_t(achado->r.bottom - achado->r.top)};
      if (auto r = reservar_texturas(*entrega->fila, *gpu, dt); !r)
        return std::unexpected(std::move(r.error()).contexto("CreateTexture2D"));
      registrar("captura: Desktop Duplication (sem a borda do Windows 10)");
      EstadoDuplicacao s;
      s.entrega = entrega;
      s.gpu = gpu;
      s.monitor = monitor;
      s.duplicacao = std::move(*d);
      s.intervalo_minimo = 9 * (std::int64_t(periodo_ns) / 100) / 10;
      i->nome = "duplicacao";
      try {
        i->thread = std::thread([s = std::move(s), p = i->parada]() mutable {
          nomear_thread_atual("nodi-duplicacao");
          capturar_duplicacao(std::move(s), *p);
        });
      } catch (const std::system_error& x) {
        return falha(erro_os(x.code().value()));
      }
      return CapturaTela(std::move(i));
    }
    registrar("captura: Desktop Duplication indisponível (" +
              Erro(d.error()).contexto("DuplicateOutput").texto() + "); WGC com borda");
  }

  auto pool = tela::PoolQuadros::criar(gpu, monitor, BUFFERS_CAPTURA);
  if (!pool) return std::unexpected(std::move(pool.error()).contexto("CreateFreeThreaded"));
  (*pool)->definir_intervalo_minimo(std::int64_t(periodo_ns) / 100);
  auto m = std::make_shared<ManipuladorQuadros>();
  m->entrega = entrega;
  m->tamanho = (*pool)->tamanho_item();
  (*pool)->ao_chegar_quadro([m](tela::PoolQuadros& p) { m->ao_chegar_quadro(p); });
  i->nome = "wgc";
  i->manipulador = m;
  i->pool = std::move(*pool);
  if (auto r = i->pool->iniciar(); !r) return std::unexpected(r.error());
  try {
    i->thread = std::thread([m, p = i->parada] {
      while (p->dormir(REOFERTA))
        if (m->oferecer_de_novo()) break;
      while (p->dormir(VIGIA_PARADA)) marcar_tela_parada(*m->entrega, agora_100ns());
    });
  } catch (const std::system_error& x) {
    return falha(erro_os(x.code().value()));
  }
  return CapturaTela(std::move(i));
}

}  // namespace nodi
