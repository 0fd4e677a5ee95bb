/*
 * Runs one thread per audio source that polls its device, raises a shared peak and, while a writer
 * is armed, places each packet in a WAV file by the recording clock. The opener waits for the
 * thread's first answer; afterwards the two meet in Compartilhado, through atomics and locked
 * slots. abrir_monitores_audio has to run before abrir_wav_gravacao, which arms only a source
 * already being captured. Stopping sets a flag and then joins.
 */
#include "captura/audio.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <future>
#include <vector>

#include "captura/nome_thread.h"
#include "base/idioma.h"
#include "plataforma/audio.h"

namespace nodi {

namespace {

constexpr std::chrono::milliseconds PERIODO_LEITURA{10};
constexpr std::uint32_t MAXIMO_QUADROS_PACOTE = 48000;

using Compartilhado = CapturaAudio::Compartilhado;

void guardar_erro(Compartilhado& c, const Erro& e) {
  *c.erro.travar() = e.texto();
}

// The thread body: opens the device, answers the opener once, then drains
// every pending packet each 10 ms until asked to stop or a step fails.
void capturar_audio(std::optional<std::string> id, FonteAudio fonte, std::shared_ptr<Compartilhado> c,
                    std::promise<Resultado<std::string>> resposta) {
  nomear_thread_atual(std::string("nodi-audio-") + std::string(nome_fonte_audio(fonte)));
  auto canais = canais_fonte(fonte);
  auto padrao =
      fonte == FonteAudio::Sistema ? plataforma::FluxoAudio::Saida : plataforma::FluxoAudio::Entrada;
  auto cliente = plataforma::ClienteCaptura::abrir(id, padrao, canais);
  if (!cliente) {
    guardar_erro(*c, cliente.error());
    resposta.set_value(std::unexpected(cliente.error()));
    return;
  }
  // The promise takes a single answer, so from here on a failure reaches the owner only through
  // c->erro.
  resposta.set_value(cliente->id());

  auto falhar = [&](Erro e) { guardar_erro(*c, e); };
  std::vector<float> zeros;
  while (!c->parar.load()) {
    std::this_thread::sleep_for(PERIODO_LEITURA);
    for (;;) {
      auto n = cliente->proximo_pacote();
      if (!n) return falhar(n.error());
      if (*n == 0) break;
      // Once obtained, a packet is released on each way out below, after its samples have been
      // used.
      auto p = cliente->obter();
      if (!p) return falhar(p.error());
      if (p->quadros == 0) {
        cliente->liberar();
        break;
      }
      if (p->quadros > MAXIMO_QUADROS_PACOTE) {
        cliente->liberar();
        return falhar(Erro("audio packet too large"));
      }
      if (!p->silencioso) elevar_pico(c->pico, pico_amostras(p->amostras));
      {
        // Held for the whole write, so the owner cannot take or replace the writer in the middle
        // of a packet.
        auto escritor = c->escritor.travar();
        if (*escritor) {
          if (auto t = instante_gravacao(*(*escritor)->relogio, p->instante_100ns)) {
            auto r = escrever_pacote_alinhado((*escritor)->wav, *t, p->amostras, p->quadros);
            if (!r) {
              cliente->liberar();
              return falhar(std::move(r.error()).contexto(
                  std::string(msg("escrever áudio", "writing audio", "escribir audio"))));
            }
          } else {
            // Paused: what came before goes to the disk now. A refusal
            // leaves it buffered for the next append or the finish to report.
            (void)(*escritor)->wav.descarregar();
          }
        }
      }
      cliente->liberar();
    }
  }
}

}  // namespace

std::string_view nome_fonte_audio(FonteAudio f) {
  return f == FonteAudio::Sistema ? "Sistema" : "Microfone";
}

float pico_amostras(std::span<const float> amostras) {
  float p = 0;
  for (float x : amostras) {
    float a = std::fabs(x);
    if (a > p) p = a;  // false for NaN
  }
  return p;
}

// The atomic holds float bits, so they are turned back into a float to compare. A failed exchange
// reloads `atual` and the test runs again, which also covers a trocar_pico() resetting the peak in
// between. A NaN p changes nothing.
void elevar_pico(std::atomic<std::uint32_t>& pico, float p) {
  auto atual = pico.load();
  while (std::bit_cast<float>(atual) < p &&
         !pico.compare_exchange_weak(atual, std::bit_cast<std::uint32_t>(p))) {
  }
}

// At t = 10,000,000 (1 s) the file should hold 48,000 frames. With 46,000 written, 2,000 frames of
// silence go in first; with 50,000 written, a 480-frame packet is dropped whole. A difference of
// exactly 960 frames is left alone.
Resultado<> escrever_pacote_alinhado(EscritorWav& wav, std::int64_t t, std::span<const float> amostras,
                                     std::uint32_t quadros) {
  auto canais = wav.canais();
  // The product is taken in 128 bits because t * 48,000 would overflow 64 bits after about 222
  // days.
  auto esperado = static_cast<std::int64_t>(static_cast<__int128>(t) * TAXA_AUDIO / 10'000'000);
  auto escritos = static_cast<std::int64_t>(wav.quadros());
  std::uint64_t total = std::uint64_t(quadros) * canais;
  std::uint64_t pular = 0;
  if (esperado > escritos + TOLERANCIA_QUADROS) {
    if (auto r = wav.escrever_silencio(static_cast<std::uint64_t>(esperado - escritos)); !r) return r;
  } else if (escritos > esperado + TOLERANCIA_QUADROS) {
    // Counted in samples, not frames: a whole multiple of `canais`, so the channels stay in their
    // places after the cut.
    pular = std::min<std::uint64_t>(static_cast<std::uint64_t>(escritos - esperado) * canais, total);
  }
  if (amostras.empty()) return wav.escrever_silencio((total - pular) / canais);
  return wav.escrever_amostras(amostras.subspan(std::min<std::size_t>(pular, amostras.size())));
}

CapturaAudio& CapturaAudio::operator=(CapturaAudio&& o) noexcept {
  if (this != &o) {
    parar_e_juntar();
    compartilhado_ = std::move(o.compartilhado_);
    thread_ = std::move(o.thread_);
    dispositivo_ = std::move(o.dispositivo_);
    fonte_ = o.fonte_;
  }
  return *this;
}

CapturaAudio::~CapturaAudio() {
  parar_e_juntar();
}

// The flag must be set before the join, or the thread would not end. Both checks let a moved-from
// object, with no shared state and no thread, pass through here.
void CapturaAudio::parar_e_juntar() {
  if (compartilhado_) compartilhado_->parar.store(true);
  if (thread_.joinable()) thread_.join();
}

// One atomic exchange, so no peak raised between the read and the reset is lost. Integer 0 is also
// the bit pattern of 0.0f.
float CapturaAudio::trocar_pico() {
  return std::bit_cast<float>(compartilhado_->pico.exchange(0));
}

std::optional<std::string> CapturaAudio::erro() const {
  return compartilhado_->erro.copia();
}

Resultado<CapturaAudio> iniciar_captura_audio(const std::optional<std::string>& dispositivo,
                                              FonteAudio fonte) {
  auto c = std::make_shared<Compartilhado>();
  std::promise<Resultado<std::string>> promessa;
  auto resposta = promessa.get_future();
  // The thread holds its own copies of the arguments and of the shared pointer, so it can outlive
  // this call when detached.
  std::thread t(capturar_audio, dispositivo, fonte, c, std::move(promessa));
  if (resposta.wait_for(ESPERA_ABERTURA_AUDIO) != std::future_status::ready) {
    // Nobody will hold this thread: the flag we made tells it to end.
    c->parar.store(true);
    t.detach();
    return falha("audio capture did not answer");
  }
  auto r = resposta.get();
  if (!r) {
    t.join();  // it has already failed and is ending
    return std::unexpected(r.error());
  }
  CapturaAudio cap;
  cap.compartilhado_ = std::move(c);
  cap.thread_ = std::move(t);
  cap.dispositivo_ = std::move(*r);
  cap.fonte_ = fonte;
  return cap;
}

void parar_captura_audio(std::optional<CapturaAudio>& slot) {
  slot.reset();
}

void abrir_monitores_audio(MonitoresAudio& m, const EntradaAudio& sistema, const EntradaAudio& microfone) {
  for (auto fonte : {FonteAudio::Sistema, FonteAudio::Microfone}) {
    const auto& entrada = fonte == FonteAudio::Sistema ? sistema : microfone;
    auto& slot = m.slot(fonte);
    if (!entrada.ativo) {
      parar_captura_audio(slot);
      continue;
    }
    if (slot) {
      // With no device named, whichever one is open will do; a restart then happens only after a
      // failure. Naming a device other than the open one also forces it.
      bool outro = entrada.dispositivo && *entrada.dispositivo != slot->dispositivo();
      if (!outro && !slot->erro()) continue;
      parar_captura_audio(slot);
    }
    if (auto c = iniciar_captura_audio(entrada.dispositivo, fonte)) slot = std::move(*c);
  }
}

bool abrir_wav_gravacao(MonitoresAudio& m, const std::filesystem::path& pasta,
                        std::shared_ptr<Relogio> relogio, FonteAudio fonte, std::string_view nome) {
  auto& slot = m.slot(fonte);
  if (!slot || slot->erro()) return false;
  // Created before the lock is taken, so the capture thread does not wait on file creation, and a
  // failure leaves the current writer armed.
  auto wav = criar_escritor_wav(pasta / nome, canais_fonte(fonte), TAXA_AUDIO);
  if (!wav) return false;
  auto escritor = slot->escritor().travar();
  escritor->reset();
  escritor->emplace(EscritorArmado{std::move(*wav), std::move(relogio)});
  return true;
}

}  // namespace nodi
