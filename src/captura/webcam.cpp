/*
 * Runs a webcam on a thread of its own, which opens the device, answers the opener through a
 * promise and then reads frames until told to stop. Each frame is copied into a packed BGRA image,
 * turned if needed, offered to the preview and, while a writer is installed, encoded with its
 * recording time. The thread and its owner share the stop flag, the error text, the preview sink
 * and the writer, the last three reached through locks. To end a recording, the writer is first
 * taken out of the capture and then closed with the final time.
 */
#include "captura/webcam.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <future>

#include <fmt/format.h>

#include "captura/nome_thread.h"
#include "base/idioma.h"
#include "base/registrar.h"

namespace nodi {

namespace {

using plataforma::LeituraVideo;

// 1280 x 720: the size the type choice aims at.
constexpr double PIXELS_ALVO = 921'600.0;

std::string texto(std::string_view pt, std::string_view en, std::string_view es) {
  return std::string(msg(pt, en, es));
}

std::string opcional_texto(const std::optional<std::int32_t>& v) {
  return v ? std::to_string(*v) : "-";
}

// C++ keeps the sign in %, so -90 gives -90, then 270 after adding 360; the result lies in 0 to
// 359.
std::int32_t mod_360(std::int32_t v) {
  return ((v % 360) + 360) % 360;
}

// What the thread starts with, held by value and shared pointers: abrir_webcam may give up waiting
// and return while the thread still uses it.
struct Abertura {
  std::optional<std::string> dispositivo;
  std::shared_ptr<CapturaWebcam::Celulas> celulas;
  std::shared_ptr<plataforma::ProvedorVideo> provedor;
};

// Opens the device and answers the opener once; the frame loop follows.
// Every failure ends the thread with its text in `erro`.
Resultado<> executar_captura(Abertura a, std::promise<Resultado<InfoWebcam>>& resposta, bool& respondeu) {
  auto& c = *a.celulas;
  auto lista = a.provedor->enumerar();
  if (!lista) return std::unexpected(lista.error());
  if (lista->empty())
    return falha(texto("nenhuma webcam encontrada", "no webcam found", "no se encontró ninguna cámara web"));
  // A wanted id is only matched against the list; a stale one opens the first device.
  auto escolhido = lista->begin();
  if (a.dispositivo)
    if (auto i = std::find_if(lista->begin(), lista->end(), [&](const auto& d) { return d.link == *a.dispositivo; });
        i != lista->end())
      escolhido = i;
  auto fonte = a.provedor->abrir(*escolhido);
  if (!fonte)
    return std::unexpected(
        std::move(fonte.error()).contexto(texto("abrir a webcam", "opening the webcam", "abrir la cámara web")));
  auto& f = **fonte;
  // Declared after `fonte`, so it is destroyed first: the source is shut down on every way out
  // while the object still exists.
  struct Desligar {
    plataforma::FonteVideo& f;
    ~Desligar() { f.desligar(); }
  } desligar{f};

  // Best effort: when no type qualifies or setting it fails, the device keeps its own. What counts
  // from here on is the RGB32 output read back next.
  if (auto melhor = escolher_tipo_nativo(f.tipos_nativos())) (void)f.definir_tipo(*melhor);
  auto atual = f.saida_rgb32();
  if (!atual)
    return std::unexpected(std::move(atual.error())
                               .contexto(texto("saída RGB32 da webcam", "webcam RGB32 output",
                                               "salida RGB32 de la cámara web")));
  auto info = formato_entregue(*atual);
  info.dispositivo = escolhido->link;
  const auto montagem = f.rotacao_montagem();
  // Only 180 is acted on in the loop; other angles are just logged and the picture goes out
  // unturned.
  const auto rotacao = rotacao_usada(atual->rotacao, montagem);
  registrar(fmt::format("webcam: {} {}×{} {} fps · passo do tipo {} · rotação do tipo {}, da montagem {} → {}",
                        escolhido->nome, info.largura, info.altura, info.fps, opcional_texto(atual->passo),
                        opcional_texto(atual->rotacao), opcional_texto(montagem),
                        rotacao == 0     ? "sem rotação"
                        : rotacao == 180 ? "gira 180°"
                                         : "rotação de 90° ainda não tratada"));
  resposta.set_value(info);  // nobody may wait any more: the flag below says so
  respondeu = true;

  // Rows are packed with no padding, which girar_180 and construir_previa rely on.
  const std::size_t linha = std::size_t(info.largura) * 4;
  std::vector<std::uint8_t> quadro(linha * info.altura, 0);
  std::vector<std::uint8_t> previa;
  // In 100 ns units: 30 fps gives 333,333.
  const std::int64_t duracao = 10'000'000 / std::max<std::uint32_t>(info.fps, 1);
  std::optional<std::int64_t> deslocamento;
  // The flag is looked at once per read, so a stop takes effect after the current ler returns.
  while (!c.parar.load()) {
    auto l = f.ler();
    if (!l) return std::unexpected(std::move(l.error()).contexto(texto("ler a webcam", "reading the webcam",
                                                                        "leer la cámara web")));
    if (l->tipo == LeituraVideo::Tipo::Parou)
      return falha(texto("a webcam parou", "the webcam stopped", "la cámara web se detuvo"));
    if (l->tipo == LeituraVideo::Tipo::Nada) continue;
    const auto& amostra = l->amostra;
    // The first frame ties the camera's timestamps to agora_100ns. If it is stamped 5,000,000 when
    // the clock reads 905,000,000, the offset is 900,000,000 and a frame stamped 5,333,333 counts
    // as 905,333,333. Later frames keep the camera's own spacing, free of delivery jitter.
    if (!deslocamento) {
      deslocamento = agora_100ns() - amostra.instante_100ns;
      registrar("webcam: primeiro quadro em " + amostra.buffer);
    }
    // Each source row at its own pitch: an odd-width camera has one more
    // pixel per row than the frame keeps.
    for (std::uint32_t r = 0; r < info.altura; ++r)
      std::memcpy(quadro.data() + r * linha, amostra.bgra + std::ptrdiff_t(r) * amostra.passo, linha);
    if (rotacao == 180) girar_180(quadro);

    // The lock is held until the sink has been called, so once retirar_previa_webcam returns, this
    // loop no longer uses the removed sink.
    if (auto destino = c.previa.travar(); *destino) {
      previa.resize(BYTES_PREVIA);
      construir_previa(quadro.data(), info.largura, info.altura, atual->largura, atual->altura,
                       std::span<std::uint8_t, BYTES_PREVIA>(previa.data(), BYTES_PREVIA));
      (*destino)->quadro(previa, agora_100ns());
    }

    // Held to the end of the iteration: tirar_escritor_webcam waits for a frame in progress and
    // gets the writer with its counters and last sample in step.
    auto escritor = c.escritor.travar();
    if (!*escritor) continue;
    auto& e = **escritor;
    const auto t = instante_gravacao(*e.relogio, amostra.instante_100ns + *deslocamento);
    if (!t && e.ultimo_tempo >= 0) {
      // Paused: what was written goes to the file now, as no frame comes to
      // push it out (nothing to do after the first).
      auto d = e.escritor.descarregar(tempo_gravado(*e.relogio));
      if (!d)
        return std::unexpected(std::move(d.error()).contexto(
            texto("gravar a webcam", "recording the webcam", "grabar la cámara web")));
      // A true answer is counted as one more frame in the file.
      if (*d) ++e.quadros;
    }
    // Times must strictly increase, so a frame at or before the last one is skipped. ultimo_tempo
    // starts at -1, which lets a frame at time 0 through.
    if (!t || *t <= e.ultimo_tempo) continue;
    auto q = e.escritor.novo_quadro();
    if (!q) return std::unexpected(q.error());
    // The encoder's frame has its own row pitch, so the image cannot go over in one copy.
    for (std::uint32_t r = 0; r < info.altura; ++r)
      std::memcpy(q->plano(0) + r * q->passo(0), quadro.data() + r * linha, linha);
    if (auto w = e.escritor.escrever_video(*q, *t, duracao); !w)
      return std::unexpected(std::move(w.error()).contexto(texto("gravar a webcam", "recording the webcam",
                                                                 "grabar la cámara web")));
    e.ultimo_tempo = *t;
    ++e.quadros;
    // Kept so fechar_escritor_webcam can repeat it to fill the file up to the final time.
    e.ultima_amostra = std::move(*q);
  }
  return {};
}

void capturar_webcam(Abertura a, std::promise<Resultado<InfoWebcam>> resposta) {
  nomear_thread_atual("nodi-webcam");
  // Copied before `a` is moved away, as the error text is stored after executar_captura has ended.
  auto celulas = a.celulas;
  bool respondeu = false;
  Resultado<> r;
  // An exception leaving a thread's function would end the process; here it becomes an error text
  // like the others.
  try {
    r = executar_captura(std::move(a), resposta, respondeu);
  } catch (const std::exception& e) {
    r = falha(std::string("webcam: ") + e.what());
  }
  if (r) return;
  *celulas->erro.travar() = r.error().texto();
  // A promise takes one value only. Before the answer the opener gets the error here; after it,
  // the stored text alone tells of the failure.
  if (!respondeu) resposta.set_value(std::unexpected(r.error()));
}

}  // namespace

// Lower is better, 0 being 1280x720 at 30 fps. At 30 fps, 1920x1080 scores ln 2.25 = 0.81 and
// 640x480 scores 1.10, so the larger wins. 720p at 60 fps scores 1, and at 15 fps 0.5 + 2 = 2.5,
// the extra 2 putting slow types last in practice. An unknown rate counts as 30; empty or
// oversized types get no score.
std::optional<double> pontuar_tipo(const plataforma::TipoNativo& t) {
  const double fps = t.fps.value_or(30.0);
  if (t.largura == 0 || t.altura == 0 || t.largura > 1920 || t.altura > 1080 || fps > 61) return std::nullopt;
  double p = std::fabs(std::log(double(t.largura) * t.altura / PIXELS_ALVO)) + std::fabs(fps - 30) / 30;
  if (fps < 23) p += 2;
  return p;
}

std::optional<std::size_t> escolher_tipo_nativo(const std::vector<plataforma::TipoNativo>& tipos) {
  std::optional<std::size_t> melhor;
  double menor = 0;
  for (std::size_t i = 0; i < tipos.size(); ++i) {
    auto p = pontuar_tipo(tipos[i]);
    // Strictly less, so the earliest of equal types wins. With no type scored the answer is empty.
    if (p && (!melhor || *p < menor)) {
      melhor = i;
      menor = *p;
    }
  }
  return melhor;
}

// Sizes are rounded down to even, 641 becoming 640. A rate of 30000/1001 rounds to 30, and the
// result is held within 5 to 60; a missing rate means 30, and a missing or zero denominator counts
// as 1. The caller fills in the device.
InfoWebcam formato_entregue(const plataforma::TipoAtual& t) {
  InfoWebcam i;
  i.largura = t.largura & ~1u;
  i.altura = t.altura & ~1u;
  i.fps = 30;
  if (t.fps_num) {
    const double q = double(*t.fps_num) / std::max<std::uint32_t>(t.fps_den.value_or(1), 1);
    i.fps = std::uint32_t(std::clamp<double>(std::round(q), 5, 60));
  }
  return i;
}

// A non-zero rotation in the type wins; zero there defers to the mounting. Type 0 with mounting
// 180 gives 180, while type -90 gives 270 whatever the mounting.
std::int32_t rotacao_usada(std::optional<std::int32_t> tipo, std::optional<std::int32_t> montagem) {
  if (tipo && mod_360(*tipo) != 0) return mod_360(*tipo);
  if (montagem) return mod_360(*montagem);
  return 0;
}

// Reversing the order of all pixels turns a packed image by 180 degrees. Working on whole 32-bit
// pixels keeps the channels in order; row padding would end up inside the picture.
void girar_180(std::span<std::uint8_t> bgra) {
  auto* p = reinterpret_cast<std::uint32_t*>(bgra.data());
  std::reverse(p, p + bgra.size() / 4);
}

// Takes the central square, scales it by picking the nearest lower source pixel, mirrors it left
// to right and swaps BGRA to opaque RGBA. For 1280x720 the side is 720, x0 is 280 and y0 is 0.
// Centring uses the reported size, which may be a pixel larger than the kept one.
void construir_previa(const std::uint8_t* bgra, std::uint32_t largura, std::uint32_t altura,
                      std::uint32_t largura_reportada, std::uint32_t altura_reportada,
                      std::span<std::uint8_t, BYTES_PREVIA> saida) {
  const std::uint32_t lado = std::min(largura, altura);
  const std::uint32_t x0 = (std::max(largura_reportada, lado) - lado) / 2;
  const std::uint32_t y0 = (std::max(altura_reportada, lado) - lado) / 2;
  const std::size_t linha = std::size_t(largura) * 4;
  std::uint32_t colunas[LADO_PREVIA];
  // Column offsets are worked out once for all rows. k runs backwards, which makes the mirror
  // image, and the cap at largura - 1 keeps the offset inside the row whatever size was reported.
  for (std::uint32_t k = 0; k < LADO_PREVIA; ++k)
    colunas[k] = std::min(x0 + (LADO_PREVIA - 1 - k) * lado / LADO_PREVIA, largura - 1) * 4;
  auto* d = saida.data();
  for (std::uint32_t j = 0; j < LADO_PREVIA; ++j) {
    const auto* origem = bgra + std::min(y0 + j * lado / LADO_PREVIA, altura - 1) * linha;
    for (std::uint32_t k = 0; k < LADO_PREVIA; ++k, d += 4) {
      const auto* p = origem + colunas[k];
      d[0] = p[2];
      d[1] = p[1];
      d[2] = p[0];
      d[3] = 255;
    }
  }
}

// 1280x720 at 30 fps gives 27,648,000 * 0.12 = 3,317,760. 640x480 at 30 would give 1,105,920 and
// is raised to the floor; 1920x1080 at 60 would give 14,929,920 and is cut to the ceiling.
std::uint32_t taxa_bits_webcam(std::uint32_t largura, std::uint32_t altura, std::uint32_t fps) {
  const std::uint32_t produto = largura * altura * fps;  // 32-bit, as the format defines it
  return std::uint32_t(std::clamp(double(produto) * 0.12, 2'000'000.0, 12'000'000.0));
}

// Dated one second back, so the first frame need not wait for any interval up to that long.
DestinoPrevia::DestinoPrevia(EnviarPrevia enviar, std::int64_t agora)
    : enviar_(std::move(enviar)), ultimo_envio_(agora - 10'000'000) {}

bool DestinoPrevia::quadro(std::span<const std::uint8_t> previa, std::int64_t agora) {
  std::lock_guard l(trava_);
  // A clock that steps back counts as no time passed, so the frame is dropped rather than sent
  // early.
  const std::int64_t passado = std::max<std::int64_t>(agora - ultimo_envio_, 0);
  if (passado < INTERVALO_PREVIA_100NS) return false;
  ultimo_envio_ = agora;
  (void)enviar_(previa);  // a channel that went away is not our failure
  return true;
}

CapturaWebcam::CapturaWebcam(InfoWebcam info, std::shared_ptr<Celulas> celulas, std::thread thread)
    : info_(std::move(info)), celulas_(std::move(celulas)), thread_(std::move(thread)) {}

// The thread is joined before the cells are emptied, so nothing is writing when the writer goes. A
// writer still here is dropped without fechar_escritor_webcam's closing frame.
CapturaWebcam::~CapturaWebcam() {
  celulas_->parar.store(true);
  if (thread_.joinable()) thread_.join();
  celulas_->escritor.travar()->reset();
  celulas_->previa.travar()->reset();
}

Resultado<> abrir_webcam(SlotWebcam& slot, const std::optional<std::string>& dispositivo,
                         std::shared_ptr<plataforma::ProvedorVideo> provedor) {
  if (slot) {
    // A healthy capture is reused when no device or the same one is asked for. Otherwise it is
    // stopped first, so the old thread has let the device go before the new one opens it.
    if (!slot->erro() && (!dispositivo || *dispositivo == slot->dispositivo())) return {};
    parar_captura_webcam(slot);
  }
  // New cells for each opening: a thread given up on earlier keeps its own and cannot touch this
  // capture's.
  auto celulas = std::make_shared<CapturaWebcam::Celulas>();
  std::promise<Resultado<InfoWebcam>> promessa;
  auto resposta = promessa.get_future();
  std::thread t;
  try {
    t = std::thread(capturar_webcam, Abertura{dispositivo, celulas, std::move(provedor)}, std::move(promessa));
  } catch (const std::system_error& e) {
    return falha(e.what());
  }
  const bool pronta = resposta.wait_for(ESPERA_WEBCAM) == std::future_status::ready;
  std::optional<Resultado<InfoWebcam>> r;
  if (pronta) {
    try {
      // If the thread drops the promise unanswered, get throws and `r` stays empty, which is then
      // handled like the timeout.
      r = resposta.get();
    } catch (const std::future_error&) {  // ended without answering
    }
  }
  if (!r) {
    // Nobody holds this thread any more: the flag made here tells it to end
    // and let the device go as soon as it gets that far.
    celulas->parar.store(true);
    t.detach();
    return falha(texto("a webcam não respondeu", "the webcam did not respond", "la cámara web no respondió"));
  }
  if (!*r) {
    t.join();  // it failed and is ending
    return std::unexpected(r->error());
  }
  // The slot is filled only on success; after a failure that stopped an old capture it stays
  // empty.
  slot = std::make_shared<CapturaWebcam>(std::move(**r), std::move(celulas), std::move(t));
  return {};
}

// The file takes the size and rate the capture delivers, so frames fit it row for row. Once the
// writer is in its cell, the running thread starts using it with the next frame; no restart is
// needed.
Resultado<> criar_escritor_webcam(SlotWebcam& slot, const std::filesystem::path& pasta_midia,
                                  std::shared_ptr<Relogio> relogio) {
  if (!slot) return falha(texto_webcam_fechada());
  plataforma::midia::FormatoVideo f;
  f.largura = slot->largura();
  f.altura = slot->altura();
  f.fps = slot->fps();
  f.taxa_bits = taxa_bits_webcam(f.largura, f.altura, f.fps);
  f.entrada = plataforma::midia::EntradaVideo::Bgra;
  auto escritor = plataforma::midia::EscritorMidia::criar((pasta_midia / "webcam.mp4").string(), f, std::nullopt);
  if (!escritor)
    return std::unexpected(
        std::move(escritor.error()).contexto(texto("criar webcam.mp4", "creating webcam.mp4", "crear webcam.mp4")));
  *slot->celulas().escritor.travar() = EscritorWebcam{std::move(*escritor), std::move(relogio), -1, 0, {}, f.fps};
  return {};
}

// A new sink replaces the one before it, and the caller learns which device it is watching.
Resultado<std::string> instalar_previa_webcam(SlotWebcam& slot, EnviarPrevia enviar) {
  if (!slot) return falha(texto_webcam_fechada());
  *slot->celulas().previa.travar() = std::make_shared<DestinoPrevia>(std::move(enviar), agora_100ns());
  return slot->dispositivo();
}

void retirar_previa_webcam(SlotWebcam& slot) {
  if (slot) slot->celulas().previa.travar()->reset();
}

void parar_captura_webcam(SlotWebcam& slot) {
  slot.reset();  // the capture stops and joins its thread as it goes
}

std::optional<EscritorWebcam> tirar_escritor_webcam(CapturaWebcam& captura) {
  auto e = captura.celulas().escritor.travar();
  std::optional<EscritorWebcam> r = std::move(*e);
  // A moved-from optional still counts as holding a value, so without the reset the loop would go
  // on using an emptied writer.
  e->reset();
  return r;
}

// Repeats the last image one period before `tempo`, so the video lasts to the end of the recording
// even if the camera fell silent. At 30 fps and `tempo` 100,000,000 it goes in at 99,666,667. It
// is left out when that is not later than what the file already reaches, and it is not in the
// returned count. The writer must already be out of the capture, as no lock is taken here.
Resultado<std::uint64_t> fechar_escritor_webcam(EscritorWebcam& e, std::int64_t tempo) {
  const std::int64_t periodo = 10'000'000 / std::max<std::uint32_t>(e.fps, 1);
  auto contexto = [](Erro erro) {
    return std::unexpected(
        std::move(erro).contexto(texto("fechar webcam.mp4", "closing webcam.mp4", "cerrar webcam.mp4")));
  };
  // A flush may have taken the file that far already.
  if (e.ultima_amostra && tempo - periodo > std::max(e.ultimo_tempo, e.escritor.descarregado_ate()))
    if (auto r = e.escritor.escrever_video(*e.ultima_amostra, tempo - periodo, periodo); !r)
      return contexto(std::move(r.error()));
  if (auto r = e.escritor.finalizar(); !r) return contexto(std::move(r.error()));
  return e.quadros;
}

std::string texto_webcam_fechada() {
  return texto("webcam fechada", "webcam closed", "cámara web cerrada");
}

// A failed enumeration gives an empty list, the same answer as having no camera.
std::vector<plataforma::DispositivoVideo> listar_dispositivos_video(
    std::shared_ptr<plataforma::ProvedorVideo> provedor) {
  auto l = provedor->enumerar();
  return l ? std::move(*l) : std::vector<plataforma::DispositivoVideo>{};
}

}  // namespace nodi
