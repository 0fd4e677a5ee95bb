/*
 * Records the pointer during a recording: a hook thread turns raw mouse events into channel
 * messages, and a recorder thread writes them to cursor.bin as fixed-size records stamped with
 * recording time. Between events the recorder also samples the pointer's shape and the followed
 * window's corner, saving each new shape as a PNG listed in cursores.json. The two threads share
 * the channel, whose sending end sits in a mutex-guarded global because the hook callback takes
 * nothing but the event. Stopping has a fixed order: end the hook thread, drop the sender, then
 * join the recorder, which leaves its loop on the disconnection.
 */
#include "captura/cursor.h"
#include "base/arquivos.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>

#include "base/arquivos.h"
#include "base/idioma.h"
#include "captura/gancho.h"
#include "captura/nome_thread.h"
#include "captura/relogio.h"
#include "json/json.h"
#include "plataforma/area_trabalho.h"
#include "plataforma/ganchos.h"
#include "plataforma/png.h"

namespace nodi {

namespace {

using Relogio_ = std::chrono::steady_clock;

// Bounds the wait for an event, so shape samples and flushes go on while the mouse is still. With
// no events the loop turns about every 50 ms, which is then the real sampling pace; the 16 ms
// below is reached only while events arrive.
constexpr std::chrono::milliseconds PRAZO_RECEBER{50};
constexpr std::chrono::milliseconds INTERVALO_AMOSTRA{16};
// Bounds what a killed process loses to about the last second of records.
constexpr std::chrono::seconds INTERVALO_ESVAZIAR{1};
// A record takes 21 bytes, so about 3,120 fit before a write is forced.
constexpr std::size_t TAMANHO_BUFFER_CURSOR = 64 * 1024;

std::mutex TRAVA_EMISSOR_CURSOR;
// There is one for the whole process, so a new start replaces the sender of an earlier one. Null
// outside a recording: events are then dropped.
std::unique_ptr<EmissorCanal<EventoMouse>> EMISSOR_CURSOR;

void soltar_emissor_cursor() {
  std::lock_guard l(TRAVA_EMISSOR_CURSOR);
  EMISSOR_CURSOR.reset();
}

// Low byte first whatever the machine's own order: 0x0102 in 4 bytes becomes 02 01 00 00.
void por_le(std::uint8_t* p, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint64_t ler_le(const std::uint8_t* p, int n) {
  std::uint64_t v = 0;
  // The byte is widened before the shift; as a plain int, shifts of 32 and more would be
  // undefined.
  for (int i = 0; i < n; ++i) v |= std::uint64_t(p[i]) << (8 * i);
  return v;
}

// cursor.bin behind its 64 KiB buffer. Dropping it writes what is left,
// errors ignored.
class SaidaCursor {
public:
  static Resultado<SaidaCursor> criar(const std::filesystem::path& caminho) {
    auto aberto = criar_arquivo_novo(caminho.string());
    if (!aberto) return falha(aberto.error());
    const int fd = *aberto;
    SaidaCursor s;
    s.fd_ = fd;
    s.buffer_.reserve(TAMANHO_BUFFER_CURSOR);
    return s;
  }
  // The source is left with -1, so its destructor neither writes nor closes and the descriptor has
  // one owner.
  SaidaCursor(SaidaCursor&& o) noexcept : fd_(std::exchange(o.fd_, -1)), buffer_(std::move(o.buffer_)) {}
  ~SaidaCursor() {
    if (fd_ < 0) return;
    (void)esvaziar();
    ::close(fd_);
  }

  // Makes room first, then appends. When the flush fails, `b` has not been added.
  Resultado<> escrever(std::span<const std::uint8_t> b) {
    if (buffer_.size() + b.size() > TAMANHO_BUFFER_CURSOR)
      if (auto r = esvaziar(); !r) return r;
    buffer_.insert(buffer_.end(), b.begin(), b.end());
    return {};
  }
  Resultado<> registro(const RegistroCursor& r) { return escrever(codificar_registro_cursor(r)); }

  Resultado<> esvaziar() {
    std::size_t feito = 0;
    // write may take fewer bytes than asked, so it goes on from where it stopped; an interrupted
    // call is simply repeated.
    while (feito < buffer_.size()) {
      auto n = ::write(fd_, buffer_.data() + feito, buffer_.size() - feito);
      if (n < 0) {
        if (errno == EINTR) continue;
        // Saved at once, since later calls may change errno.
        auto e = errno;
        // Only the unwritten tail stays, so the destructor's last attempt repeats nothing: with
        // 100 bytes buffered and 60 written before the error, 40 remain.
        buffer_.erase(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(feito));
        return std::unexpected(Erro(erro_os(e)).contexto("cursor.bin"));
      }
      feito += std::size_t(n);
    }
    buffer_.clear();
    return {};
  }

private:
  SaidaCursor() = default;
  int fd_ = -1;
  std::vector<std::uint8_t> buffer_;
};

// The recorder's own state.
struct GravadorCursor {
  explicit GravadorCursor(SaidaCursor s) : saida(std::move(s)) {}
  // Absent before the first sample; a present empty handle: the pointer was hidden.
  std::optional<std::optional<std::uint64_t>> ultima_forma;
  SaidaCursor saida;
  std::filesystem::path pasta_midia;
  // A shape's position here is its number, both in its PNG's name and in the `valor` of
  // CURSOR_FORMA records. Entries are never removed or reordered.
  std::vector<FormaCursor> formas;
  // From the image's serial to its position in `formas`, so a shape that comes back is not saved
  // twice.
  std::map<std::uint64_t, std::uint32_t> indice_formas;
  std::int32_t origem_x = 0, origem_y = 0;
  // The window whose corner is followed; when absent, the origin stays as it was at the start.
  std::optional<std::int64_t> janela;
  // Absent when it could not be opened: mouse events are still recorded, but no shapes and no
  // starting position.
  std::optional<plataforma::LeitorCursor> leitor;
  std::shared_ptr<Protegido<std::optional<std::string>>> falha_escrita;
  std::optional<std::size_t> formas_escritas;  // how many shapes cursores.json lists
};

// Keeps the first failure only; later ones don't replace it.
void anotar_falha(GravadorCursor& g, const Erro& e) {
  if (!g.falha_escrita) return;
  auto f = g.falha_escrita->travar();
  if (!*f) *f = e.texto();
}

// One shape sample at recording time t. Only a cursor.bin write fails it.
Resultado<> capturar_forma_cursor(GravadorCursor& g, std::int64_t t) {
  if (!g.leitor) return {};
  auto imagem = g.leitor->imagem();
  if (!imagem) return {};
  std::optional<std::uint64_t> h;
  if (!imagem->oculto) h = imagem->serial;
  if (g.ultima_forma && *g.ultima_forma == h) return {};
  // Set before the image is saved, so a shape whose PNG fails is not tried again at every sample,
  // only when the pointer changes away and returns.
  g.ultima_forma = h;
  if (!h) return g.saida.registro({CURSOR_FORMA, t, 0, 0, -1});
  if (auto i = g.indice_formas.find(*h); i != g.indice_formas.end())
    return g.saida.registro({CURSOR_FORMA, t, 0, 0, std::int32_t(i->second)});
  // A failed PNG does not use up its number: the next new shape takes the same one, which keeps
  // numbers and positions in `formas` equal.
  const auto n = static_cast<std::uint32_t>(g.formas.size());
  const std::string arquivo = "cursores/" + std::to_string(n) + ".png";
  // An image that cannot be written is skipped: the previous shape stays in
  // effect, and the failure is told.
  if (auto r = plataforma::escrever_png_rgba(g.pasta_midia / arquivo, imagem->largura, imagem->altura,
                                             imagem->rgba);
      !r) {
    anotar_falha(g, std::move(r.error()).contexto(arquivo));
    return {};
  }
  g.formas.push_back({arquivo, imagem->hotspot_x, imagem->hotspot_y, imagem->largura, imagem->altura});
  g.indice_formas[*h] = n;
  // The shapes are listed as they come, so a recording cut short keeps them.
  if (auto r = substituir_arquivo((g.pasta_midia / "cursores.json").string(), json::bonito(g.formas)); !r)
    anotar_falha(g, std::move(r.error()).contexto("cursores.json"));
  else
    g.formas_escritas = g.formas.size();
  return g.saida.registro({CURSOR_FORMA, t, 0, 0, std::int32_t(n)});
}

Resultado<ResumoCursor> corpo_gravador(InicioCursor inicio,
                                       std::shared_ptr<FilaCanal<EventoMouse>> receptor) {
  nomear_thread_atual("nodi-cursor");
  // Copied before `inicio` is moved away on the next line.
  auto falha_escrita = inicio.falha_escrita;
  auto r = gravar_cursor(std::move(inicio), std::move(receptor));
  // The recording is told at once, not only at the stop.
  if (!r && falha_escrita) {
    auto f = falha_escrita->travar();
    if (!*f) *f = r.error().texto();
  }
  return r;
}

}  // namespace

// Layout: type at byte 0, time at 1 to 8, x at 9 to 12, y at 13 to 16, value at 17 to 20. A value
// of -1 is stored as FF FF FF FF and the reader's casts bring it back.
std::array<std::uint8_t, TAMANHO_REGISTRO_CURSOR> codificar_registro_cursor(const RegistroCursor& r) {
  std::array<std::uint8_t, TAMANHO_REGISTRO_CURSOR> b{};
  b[0] = r.tipo;
  por_le(&b[1], static_cast<std::uint64_t>(r.t), 8);
  por_le(&b[9], static_cast<std::uint32_t>(r.x), 4);
  por_le(&b[13], static_cast<std::uint32_t>(r.y), 4);
  por_le(&b[17], static_cast<std::uint32_t>(r.valor), 4);
  return b;
}

// All or nothing: a wrong signature or a length that ends inside a record gives nullopt. The
// signature alone gives an empty list.
std::optional<std::vector<RegistroCursor>> ler_registros_cursor(std::span<const std::uint8_t> a) {
  if (a.size() < sizeof MAGICO_CURSOR || (a.size() - sizeof MAGICO_CURSOR) % TAMANHO_REGISTRO_CURSOR)
    return std::nullopt;
  if (!std::equal(std::begin(MAGICO_CURSOR), std::end(MAGICO_CURSOR), a.begin())) return std::nullopt;
  std::vector<RegistroCursor> r;
  r.reserve((a.size() - sizeof MAGICO_CURSOR) / TAMANHO_REGISTRO_CURSOR);
  for (std::size_t p = sizeof MAGICO_CURSOR; p < a.size(); p += TAMANHO_REGISTRO_CURSOR) {
    const auto* b = a.data() + p;
    r.push_back({b[0], static_cast<std::int64_t>(ler_le(b + 1, 8)),
                 static_cast<std::int32_t>(static_cast<std::uint32_t>(ler_le(b + 9, 4))),
                 static_cast<std::int32_t>(static_cast<std::uint32_t>(ler_le(b + 13, 4))),
                 static_cast<std::int32_t>(static_cast<std::uint32_t>(ler_le(b + 17, 4)))});
  }
  return r;
}

std::optional<EventoMouse> mapear_evento_mouse(const plataforma::EventoMouseBruto& e) {
  using T = plataforma::EventoMouseBruto::Tipo;
  EventoMouse m{e.instante_100ns, CURSOR_MOVIMENTO, e.x, e.y, 0};
  if (e.tipo == T::Movimento) return m;
  const bool pressao = e.tipo == T::Pressao;
  // Buttons 2 and 3 trade places: 1, 3 and 2 become 0, 1 and 2.
  switch (e.botao) {
    case 1: m.valor = 0; break;
    case 3: m.valor = 1; break;
    case 2: m.valor = 2; break;
    case 4:
    case 5:
      if (!pressao) return std::nullopt;  // a notch is one press; its release means nothing
      m.tipo = CURSOR_RODA;
      m.valor = e.botao == 4 ? DELTA_RODA : -DELTA_RODA;
      return m;
    default: return std::nullopt;  // horizontal wheel, extra buttons
  }
  m.tipo = pressao ? CURSOR_PRESSAO : CURSOR_SOLTURA;
  return m;
}

void proc_hook_cursor(const plataforma::EventoMouseBruto& e) {
  auto m = mapear_evento_mouse(e);
  if (!m) return;
  // Held while sending, so a stop on another thread cannot destroy the sender halfway through.
  std::lock_guard l(TRAVA_EMISSOR_CURSOR);
  if (EMISSOR_CURSOR) EMISSOR_CURSOR->enviar(*m);  // full or gone: dropped
}

// Writes the signature, then origin, position and shape at time 0, so a reader has a starting
// state before the first event. An early return still writes the buffered records, through the
// destructor of `g.saida`.
Resultado<ResumoCursor> gravar_cursor(InicioCursor inicio, std::shared_ptr<FilaCanal<EventoMouse>> receptor) {
  auto saida = SaidaCursor::criar(inicio.pasta_midia / "cursor.bin");
  if (!saida) return std::unexpected(saida.error());
  GravadorCursor g(std::move(*saida));
  g.pasta_midia = inicio.pasta_midia;
  g.origem_x = inicio.origem_x;
  g.origem_y = inicio.origem_y;
  g.janela = inicio.janela;
  g.falha_escrita = inicio.falha_escrita;
  if (auto l = plataforma::LeitorCursor::abrir()) g.leitor.emplace(std::move(*l));
  const auto& relogio = *inicio.relogio;

  auto escrever = [&](const RegistroCursor& r) { return g.saida.registro(r); };
  if (auto r = g.saida.escrever({reinterpret_cast<const std::uint8_t*>(MAGICO_CURSOR), sizeof MAGICO_CURSOR});
      !r)
    return std::unexpected(r.error());
  if (auto r = escrever({CURSOR_ORIGEM, 0, g.origem_x, g.origem_y, 0}); !r) return std::unexpected(r.error());
  if (auto p = g.leitor ? g.leitor->posicao() : std::nullopt)
    if (auto r = escrever({CURSOR_MOVIMENTO, 0, p->first, p->second, 0}); !r)
      return std::unexpected(r.error());
  if (auto r = capturar_forma_cursor(g, 0); !r) return std::unexpected(r.error());

  auto amostra = Relogio_::now();
  auto esvaziado = amostra;
  ResumoCursor resumo;
  for (;;) {
    EventoMouse e;
    const auto estado = receptor->receber(e, Relogio_::now() + PRAZO_RECEBER);
    const bool desconectado = estado == FilaCanal<EventoMouse>::Estado::Desconectado;
    if (estado == FilaCanal<EventoMouse>::Estado::Mensagem) {
      // Outside the recording time (countdown, pause, after the stop): dropped, not counted.
      if (auto t = instante_gravacao(relogio, e.t)) {
        const std::int32_t valor = e.tipo == CURSOR_MOVIMENTO ? 0 : e.valor;
        if (auto r = escrever({e.tipo, *t, e.x, e.y, valor}); !r) return std::unexpected(r.error());
        if (e.tipo == CURSOR_MOVIMENTO) ++resumo.movimentos;
        if (e.tipo == CURSOR_PRESSAO) ++resumo.cliques;
      }
    }
    // A disconnection forces one last sample, however recent the previous one.
    if (desconectado || Relogio_::now() - amostra >= INTERVALO_AMOSTRA) {
      amostra = Relogio_::now();
      if (auto t = instante_gravacao(relogio, agora_100ns())) {
        if (auto r = capturar_forma_cursor(g, *t); !r) return std::unexpected(r.error());
        if (g.janela) {
          // Event coordinates are written as they came, not shifted by the origin; a moved window
          // gets its own record instead. From (100, 50) to (300, 50) gives one CURSOR_ORIGEM with
          // x 300, and nothing more until it moves again.
          if (auto q = plataforma::area::limites_quadro(*g.janela);
              q && (q->left != g.origem_x || q->top != g.origem_y)) {
            g.origem_x = q->left;
            g.origem_y = q->top;
            if (auto r = escrever({CURSOR_ORIGEM, *t, g.origem_x, g.origem_y, 0}); !r)
              return std::unexpected(r.error());
          }
        }
      }
    }
    if (Relogio_::now() - esvaziado >= INTERVALO_ESVAZIAR) {
      esvaziado = Relogio_::now();
      if (auto r = g.saida.esvaziar(); !r) return std::unexpected(r.error());
    }
    if (desconectado) {
      // Done here and not left to the destructor, which would hide the error.
      if (auto r = g.saida.esvaziar(); !r) return std::unexpected(r.error());
      // True when the last listing failed, and also when there was no shape at all, since an
      // absent count differs from 0: an empty list is then written.
      if (g.formas_escritas != g.formas.size())
        if (auto r = substituir_arquivo((g.pasta_midia / "cursores.json").string(), json::bonito(g.formas));
            !r)
          return std::unexpected(std::move(r.error()).contexto("cursores.json"));
      return resumo;
    }
  }
}

// Stops what this object is running first, because assigning over a joinable std::thread ends the
// process.
HookCursor& HookCursor::operator=(HookCursor&& o) noexcept {
  if (this != &o) {
    if (thread_hook_.joinable() || thread_gravador_.joinable()) (void)parar_hook_cursor(*this);
    thread_hook_ = std::move(o.thread_hook_);
    sair_ = std::move(o.sair_);
    thread_gravador_ = std::move(o.thread_gravador_);
    resultado_ = std::move(o.resultado_);
  }
  return *this;
}

HookCursor::~HookCursor() {
  if (thread_hook_.joinable() || thread_gravador_.joinable()) (void)parar_hook_cursor(*this);
}

std::optional<HookCursor> iniciar_hook_cursor(InicioCursor inicio) {
  std::error_code ec;
  criar_pastas_privadas(inicio.pasta_midia / "cursores", ec);
  if (ec) return std::nullopt;
  auto canal = novo_canal<EventoMouse>(CAPACIDADE_CANAL_CURSOR);
  {
    // The sender is in place before the hook is installed, so the first event already has
    // somewhere to go.
    std::lock_guard l(TRAVA_EMISSOR_CURSOR);
    EMISSOR_CURSOR.reset();
    EMISSOR_CURSOR = std::make_unique<EmissorCanal<EventoMouse>>(canal);
  }
  auto gancho = abrir_gancho("nodi-cursor-hook",
                             [] { return plataforma::LacoGancho::instalar_mouse(proc_hook_cursor); });
  if (!gancho) {
    soltar_emissor_cursor();
    return std::nullopt;
  }
  HookCursor h;
  h.thread_hook_ = std::move(gancho->thread);
  h.sair_ = std::move(gancho->sair);
  // The task carries the recorder's result, or an exception it throws, to the future that the stop
  // reads.
  std::packaged_task<Resultado<ResumoCursor>()> tarefa([inicio = std::move(inicio), canal]() mutable {
    return corpo_gravador(std::move(inicio), std::move(canal));
  });
  h.resultado_ = tarefa.get_future();
  try {
    h.thread_gravador_ = std::thread(std::move(tarefa));
  } catch (const std::system_error&) {
    // The hook is already running here, so it is stopped before giving up. With no recorder
    // thread, the stop returns without reading the future.
    h.resultado_ = {};
    (void)parar_hook_cursor(h);
    return std::nullopt;
  }
  return h;
}

// Joining the recorder before dropping the sender would wait for a disconnection that never comes.
// A second call finds nothing to join and answers an empty summary.
Resultado<ResumoCursor> parar_hook_cursor(HookCursor& h) {
  if (h.sair_) h.sair_();
  if (h.thread_hook_.joinable()) h.thread_hook_.join();
  h.sair_ = nullptr;
  soltar_emissor_cursor();
  if (!h.thread_gravador_.joinable()) return ResumoCursor{};
  h.thread_gravador_.join();
  try {
    return h.resultado_.get();
  } catch (...) {
    return falha(
        std::string(msg("thread do cursor caiu", "cursor thread crashed", "el hilo del cursor falló")));
  }
}

}  // namespace nodi
