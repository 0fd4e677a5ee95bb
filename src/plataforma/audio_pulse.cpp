// Audio over the PulseAudio client API (PipeWire's pulse server speaks it
// too). Each client owns a threaded main loop; callers poll it under its lock.
#include <pulse/pulseaudio.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "base/idioma.h"
#include "plataforma/tempo.h"
#include "plataforma/audio.h"

namespace nodi::plataforma {

namespace {

constexpr std::uint32_t TAXA = 48000;
// How long the lock is let go between two looks at a state that the loop thread changes.
constexpr std::chrono::milliseconds PASSO_ESPERA{2};
// 10 ms fragments. The server may hand a source's audio over in bursts
// (a null sink renders whole blocks), so the buffer holds half a second; a
// thread that stalls longer loses old audio instead of piling it up.
constexpr std::uint32_t FRAGMENTO_MS = 10;
constexpr std::uint32_t BUFFER_MS = 500;

// A connected context on its own threaded main loop.
class Conexao {
public:
  Conexao() = default;
  Conexao(const Conexao&) = delete;
  Conexao& operator=(const Conexao&) = delete;
  // The context goes under the lock, but the lock is released before the stop: stopping waits for
  // the loop thread, which needs that lock to finish. Members left null by a failed conectar are
  // skipped.
  ~Conexao() {
    if (!ml_) return;
    pa_threaded_mainloop_lock(ml_);
    if (ctx_) {
      pa_context_disconnect(ctx_);
      pa_context_unref(ctx_);
    }
    pa_threaded_mainloop_unlock(ml_);
    pa_threaded_mainloop_stop(ml_);
    pa_threaded_mainloop_free(ml_);
  }

  Resultado<> conectar();

  void travar() { pa_threaded_mainloop_lock(ml_); }
  void destravar() { pa_threaded_mainloop_unlock(ml_); }
  pa_context* ctx() { return ctx_; }

  // Called with the lock held: sleeps one step without it, so the loop
  // thread can work. False once the deadline passed.
  bool esperar_passo(std::chrono::steady_clock::time_point limite) {
    // Checked before the lock is let go, so the caller holds it on either answer.
    if (std::chrono::steady_clock::now() >= limite) return false;
    destravar();
    std::this_thread::sleep_for(PASSO_ESPERA);
    travar();
    return true;
  }

  // Runs an operation to its end, lock held on entry and exit.
  Resultado<> aguardar(pa_operation* op, const char* nome) {
    if (!op) return falha(erro_pa(nome));
    auto limite = std::chrono::steady_clock::now() + ESPERA_SERVIDOR_AUDIO;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
      if (!esperar_passo(limite)) {
        // After this the callback can no longer run. It writes to a local variable of the function
        // that is waiting, which is gone once that function returns the error.
        pa_operation_cancel(op);
        pa_operation_unref(op);
        return falha(fmt::format("{}: timed out", nome));
      }
    }
    pa_operation_unref(op);
    return {};
  }

  // PulseAudio keeps the last error on the context, for stream calls as well, so every message
  // reads it there.
  std::string erro_pa(const char* nome) {
    return fmt::format("{}: {}", nome, pa_strerror(ctx_ ? pa_context_errno(ctx_) : PA_ERR_UNKNOWN));
  }

private:
  pa_threaded_mainloop* ml_ = nullptr;
  pa_context* ctx_ = nullptr;
};

// The loop's lock for one scope.
struct Travado {
  explicit Travado(Conexao& c) : c_(c) { c_.travar(); }
  ~Travado() { c_.destravar(); }
  Travado(const Travado&) = delete;
  Travado& operator=(const Travado&) = delete;
  Conexao& c_;
};

// Each pointer is stored as soon as it exists, so after a failure at any step the destructor frees
// what was made. The context is set up before the loop starts, while no other thread can touch it;
// from the start on, the lock is needed.
Resultado<> Conexao::conectar() {
  ml_ = pa_threaded_mainloop_new();
  if (!ml_) return falha("pa_threaded_mainloop_new");
  ctx_ = pa_context_new(pa_threaded_mainloop_get_api(ml_), "Nodi");
  if (!ctx_) return falha("pa_context_new");
  if (pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    return falha(erro_pa("pa_context_connect"));
  if (pa_threaded_mainloop_start(ml_) < 0) return falha("pa_threaded_mainloop_start");
  auto limite = std::chrono::steady_clock::now() + ESPERA_SERVIDOR_AUDIO;
  Travado t(*this);
  for (;;) {
    auto e = pa_context_get_state(ctx_);
    if (e == PA_CONTEXT_READY) return {};
    // A failed or terminated context never becomes ready, so the wait ends here instead of at the
    // deadline.
    if (!PA_CONTEXT_IS_GOOD(e)) return falha(erro_pa("pa_context_connect"));
    if (!esperar_passo(limite)) return falha("pa_context_connect: timed out");
  }
}

// A name stays empty when the server reports no default of that kind.
struct InfoServidor {
  std::string saida_padrao, entrada_padrao;
};

struct Endpoint {
  std::string nome, descricao, monitor;  // monitor: the loopback source of an output
};

// Monitor sources are left out of `entradas`; they are reached through their output's `monitor`.
struct Inventario {
  std::vector<Endpoint> saidas, entradas;
};

// Lock held.
Resultado<InfoServidor> info_servidor(Conexao& c) {
  InfoServidor info;
  // Runs on the loop thread while aguardar sleeps without the lock. The strings are copied because
  // the server's structure is only valid during the callback.
  auto cb = [](pa_context*, const pa_server_info* i, void* u) {
    auto* d = static_cast<InfoServidor*>(u);
    if (i && i->default_sink_name) d->saida_padrao = i->default_sink_name;
    if (i && i->default_source_name) d->entrada_padrao = i->default_source_name;
  };
  if (auto r = c.aguardar(pa_context_get_server_info(c.ctx(), cb, &info), "pa_context_get_server_info"); !r)
    return std::unexpected(r.error());
  return info;
}

// Lock held.
Resultado<Inventario> inventario(Conexao& c) {
  Inventario inv;
  auto cb_saida = [](pa_context*, const pa_sink_info* i, int fim, void* u) {
    // The list callback comes once per item and then once more with a non-zero `fim` and no item,
    // for the end or an error.
    if (fim || !i) return;
    auto* d = static_cast<Inventario*>(u);
    d->saidas.push_back({i->name ? i->name : "", i->description ? i->description : "",
                         i->monitor_source_name ? i->monitor_source_name : ""});
  };
  auto cb_entrada = [](pa_context*, const pa_source_info* i, int fim, void* u) {
    // A source that monitors an output is not an input: without this check outputs would be listed
    // again as inputs.
    if (fim || !i || i->monitor_of_sink != PA_INVALID_INDEX) return;
    auto* d = static_cast<Inventario*>(u);
    d->entradas.push_back({i->name ? i->name : "", i->description ? i->description : "", ""});
  };
  if (auto r =
          c.aguardar(pa_context_get_sink_info_list(c.ctx(), cb_saida, &inv), "pa_context_get_sink_info_list");
      !r)
    return std::unexpected(r.error());
  if (auto r = c.aguardar(pa_context_get_source_info_list(c.ctx(), cb_entrada, &inv),
                          "pa_context_get_source_info_list");
      !r)
    return std::unexpected(r.error());
  return inv;
}

}  // namespace

Resultado<std::vector<DispositivoAudio>> listar_dispositivos_audio(FluxoAudio fluxo) {
  Conexao c;
  if (auto r = c.conectar(); !r) return std::unexpected(r.error());
  Resultado<InfoServidor> info;
  Resultado<Inventario> inv;
  {
    // The lock covers only the queries; the results are copies, so the list below is built without
    // it.
    Travado t(c);
    info = info_servidor(c);
    if (!info) return std::unexpected(info.error());
    inv = inventario(c);
    if (!inv) return std::unexpected(inv.error());
  }
  const auto& lista = fluxo == FluxoAudio::Saida ? inv->saidas : inv->entradas;
  const auto& padrao = fluxo == FluxoAudio::Saida ? info->saida_padrao : info->entrada_padrao;
  std::vector<DispositivoAudio> r;
  for (const auto& e : lista) r.push_back({e.nome, e.descricao, e.nome == padrao});
  // Puts the default first and keeps the server's order for the rest: A, B, C with B as default
  // becomes B, A, C.
  std::stable_partition(r.begin(), r.end(), [](const DispositivoAudio& d) { return d.padrao; });
  return r;
}

struct ClienteCaptura::Interno {
  Conexao conexao;
  pa_stream* fluxo = nullptr;
  std::string id;
  bool loopback = false;
  std::uint16_t canais = 1;
  bool espiado = false;  // a peeked fragment awaits pa_stream_drop
  std::vector<float> copia;

  // This body runs before `conexao` is destroyed, so the stream is released while its context and
  // loop still exist.
  ~Interno() {
    if (!fluxo) return;
    Travado t(conexao);
    pa_stream_disconnect(fluxo);
    pa_stream_unref(fluxo);
  }

  // Lock held.
  Resultado<> saude() {
    // The context comes first because losing it ends the stream too, and the error then names the
    // real cause.
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(conexao.ctx()))) return falha(conexao.erro_pa("pa_context"));
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(fluxo))) return falha(conexao.erro_pa("pa_stream"));
    return {};
  }
};

ClienteCaptura::ClienteCaptura(std::unique_ptr<Interno> i) : i_(std::move(i)) {}
ClienteCaptura::ClienteCaptura(ClienteCaptura&&) noexcept = default;
ClienteCaptura& ClienteCaptura::operator=(ClienteCaptura&&) noexcept = default;
ClienteCaptura::~ClienteCaptura() = default;

const std::string& ClienteCaptura::id() const {
  return i_->id;
}
bool ClienteCaptura::loopback() const {
  return i_->loopback;
}

Resultado<ClienteCaptura> ClienteCaptura::abrir(const std::optional<std::string>& id, FluxoAudio padrao,
                                                std::uint16_t canais) {
  auto i = std::make_unique<Interno>();
  // Only mono and stereo are captured: 0 becomes 1 and 6 becomes 2.
  i->canais = std::clamp<std::uint16_t>(canais, 1, 2);
  auto& c = i->conexao;
  if (auto r = c.conectar(); !r) return std::unexpected(r.error());
  // Declared after `i` so that on an early return the lock is released before Interno is
  // destroyed, whose destructors take it again. On success `c` stays valid after the move, as
  // Interno itself stays on the heap.
  Travado t(c);
  auto inv = inventario(c);
  if (!inv) return std::unexpected(inv.error());
  std::string nome = id.value_or("");
  if (!id) {
    auto info = info_servidor(c);
    if (!info) return std::unexpected(info.error());
    nome = padrao == FluxoAudio::Saida ? info->saida_padrao : info->entrada_padrao;
  }
  auto procurar = [&](const std::vector<Endpoint>& l) -> const Endpoint* {
    for (const auto& e : l)
      if (e.nome == nome) return &e;
    return nullptr;
  };
  // Only names the server listed are opened: an id from outside is matched, never passed on.
  std::string fonte;
  bool saida = false;
  // An explicit id is looked for among the outputs and then the inputs, whatever `padrao` says.
  // Without one, only the default of the requested flow is tried.
  if (id || padrao == FluxoAudio::Saida) {
    if (auto* e = procurar(inv->saidas)) {
      // An output cannot be recorded directly; its monitor source carries what it plays.
      fonte = e->monitor;
      saida = true;
    }
  }
  if (fonte.empty() && (id || padrao == FluxoAudio::Entrada)) {
    if (auto* e = procurar(inv->entradas)) fonte = e->nome;
    // The server's own default source may be any source, a monitor included.
    else if (!id && !nome.empty())
      fonte = nome;
  }
  if (fonte.empty())
    return falha(std::string(msg("dispositivo de áudio não encontrado", "audio device not found",
                                 "dispositivo de audio no encontrado")));
  // For a loopback this is the output's name, not that of the monitor source really opened.
  i->id = nome;
  i->loopback = saida;

  auto contexto = std::string(
      msg("inicializar cliente de áudio", "initializing audio client", "inicializar cliente de audio"));
  pa_sample_spec formato{PA_SAMPLE_FLOAT32LE, TAXA, static_cast<std::uint8_t>(i->canais)};
  pa_channel_map mapa;
  if (i->canais == 1)
    pa_channel_map_init_mono(&mapa);
  else
    pa_channel_map_init_stereo(&mapa);
  i->fluxo = pa_stream_new(c.ctx(), "Nodi", &formato, &mapa);
  if (!i->fluxo) return falha(Erro(c.erro_pa("pa_stream_new")).contexto(contexto));
  // At 48 frames per millisecond and 4 bytes per sample, mono takes 192 bytes and stereo 384. In
  // stereo the buffer is then 192000 bytes and a fragment 3840, or 480 frames.
  std::uint32_t bytes_ms = TAXA / 1000 * sizeof(float) * i->canais;
  pa_buffer_attr attr{};
  attr.maxlength = bytes_ms * BUFFER_MS;
  attr.fragsize = bytes_ms * FRAGMENTO_MS;
  // All ones asks for the server's default; these three matter only for playback.
  attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
  // DONT_MOVE: a device that goes away ends the stream instead of moving it elsewhere.
  auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                              PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_DONT_MOVE);
  // This only sends the request. The server may still refuse it, which shows in the stream's
  // state, so the loop below waits for that.
  if (pa_stream_connect_record(i->fluxo, fonte.c_str(), &attr, flags) < 0)
    return falha(Erro(c.erro_pa("pa_stream_connect_record")).contexto(contexto));
  auto limite = std::chrono::steady_clock::now() + ESPERA_SERVIDOR_AUDIO;
  for (;;) {
    auto e = pa_stream_get_state(i->fluxo);
    if (e == PA_STREAM_READY) break;
    if (!PA_STREAM_IS_GOOD(e)) return falha(Erro(c.erro_pa("pa_stream_connect_record")).contexto(contexto));
    if (!c.esperar_passo(limite))
      return falha(Erro("pa_stream_connect_record: timed out").contexto(contexto));
  }
  return ClienteCaptura(std::move(i));
}

// Counts the frames of everything readable, which may span several fragments, while obter hands
// out one fragment at a time. Zero means nothing has arrived yet.
Resultado<std::uint32_t> ClienteCaptura::proximo_pacote() {
  Travado t(i_->conexao);
  if (auto s = i_->saude(); !s) return std::unexpected(s.error());
  std::size_t n = pa_stream_readable_size(i_->fluxo);
  if (n == static_cast<std::size_t>(-1)) return 0u;
  return static_cast<std::uint32_t>(n / (sizeof(float) * i_->canais));
}

// Each packet obtained has to be given back with liberar: until then a new peek returns the same
// fragment.
Resultado<PacoteAudio> ClienteCaptura::obter() {
  auto& c = i_->conexao;
  Travado t(c);
  if (auto s = i_->saude(); !s) return std::unexpected(s.error());
  const void* dados = nullptr;
  std::size_t n = 0;
  if (pa_stream_peek(i_->fluxo, &dados, &n) < 0) return falha(c.erro_pa("pa_stream_peek"));
  PacoteAudio p;
  // An empty buffer leaves nothing to drop, so `espiado` stays false.
  if (n == 0) return p;
  // Set for a hole as well, since it too has to be dropped before the stream moves on.
  i_->espiado = true;
  // The first frame was captured one stream latency ago (monitor streams may
  // report a negative latency).
  pa_usec_t latencia = 0;
  int negativa = 0;
  // The timing flags given in abrir keep this figure updated. Before the first update arrives the
  // call fails, and the packet is stamped with the current time.
  if (pa_stream_get_latency(i_->fluxo, &latencia, &negativa) < 0) latencia = 0;
  // Microseconds to units of 100 ns: a latency of 20 ms is 20000 and becomes 200000, taken off the
  // current time, or added when it is negative.
  auto atraso = static_cast<std::int64_t>(latencia) * 10;
  p.instante_100ns = plataforma::agora_monotonico_100ns() + (negativa ? atraso : -atraso);
  p.quadros = static_cast<std::uint32_t>(n / (sizeof(float) * i_->canais));
  if (dados) {
    // Copied out because the peeked memory belongs to the stream and is only valid until the drop.
    // The vector keeps its capacity between packets.
    i_->copia.resize(std::size_t(p.quadros) * i_->canais);
    std::memcpy(i_->copia.data(), dados, i_->copia.size() * sizeof(float));
    p.amostras = i_->copia;
  } else {
    p.silencioso = true;  // a hole in the stream
  }
  return p;
}

void ClienteCaptura::liberar() {
  // Makes a call without a pending fragment harmless, such as after an empty obter or a second
  // liberar in a row.
  if (!i_->espiado) return;
  Travado t(i_->conexao);
  pa_stream_drop(i_->fluxo);
  i_->espiado = false;
}

}  // namespace nodi::plataforma
