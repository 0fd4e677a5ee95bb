#include "captura/codificador.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "base/idioma.h"
#include "base/registrar.h"
#include "captura/nome_thread.h"
#include "plataforma/codec.h"
#include "plataforma/prioridade.h"

namespace nodi {

namespace midia = plataforma::midia;
namespace gpu = plataforma::gpu;

namespace {
constexpr std::int64_t UNIDADES_POR_SEGUNDO = 10'000'000;
// Audio is written in blocks of at most half a second at 48 kHz.
constexpr std::uint64_t BLOCO_AUDIO = 24'000;
constexpr std::uint64_t TAXA_PLANO = 48'000;
}  // namespace

struct Codificador::Aberto {
  std::shared_ptr<ConjuntoGpu> gpu;
  ParametrosVideo video;
  bool caminho_gpu = false;
  std::unique_ptr<gpu::ProcessadorVideo> processador;  // made at the first frame
  midia::QuadroVideo ultimo;                           // GPU path: the last NV12 frame
  std::int64_t ultimo_tempo = -1;
  std::uint64_t quadros = 0;
  // Software path: the writer's picture holds a frame; what changed in the
  // texture since it was read from it, and the box it was read from; the
  // band read back at a time.
  bool lido = false;
  plataforma::Dano pendente;
  Retangulo caixa_lida;
  std::vector<std::uint8_t> faixa;
  std::size_t bytes_faixa = 0;
  midia::EscritorMidia escritor;
  bool audio = false;
  ParametrosAudio parametros_audio;

  explicit Aberto(midia::EscritorMidia e) : escritor(std::move(e)) {}
};

Codificador::Codificador(Codificador&&) noexcept = default;
Codificador& Codificador::operator=(Codificador&&) noexcept = default;
Codificador::~Codificador() = default;

std::optional<std::string> Codificador::tirar_aviso() {
  return std::exchange(aviso_, std::nullopt);
}

std::string_view nome_tipo(TipoCodificador t) {
  return t == TipoCodificador::Gpu ? "Gpu" : "Software";
}

std::string descrever_adaptador(const ConjuntoGpu* gpu) {
  return gpu && !gpu->descricao().empty() ? gpu->descricao() : "?";
}

Retangulo destino_letterbox(std::uint32_t largura, std::uint32_t altura, std::int32_t cw, std::int32_t ch) {
  const std::int32_t W = std::int32_t(largura), H = std::int32_t(altura);
  if (cw == W && ch == H) return {0, 0, W, H};
  const double s = std::min(double(largura) / cw, double(altura) / ch);
  const auto saturar = [](double v) {
    const double r = std::round(v);
    if (!(r >= double(std::numeric_limits<std::int32_t>::min())))
      return std::numeric_limits<std::int32_t>::min();
    if (r > double(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    return std::int32_t(r);
  };
  const std::int32_t dw = saturar(cw * s), dh = saturar(ch * s);
  const std::int32_t x0 = (W - dw) / 2, y0 = (H - dh) / 2;
  return {x0, y0, x0 + dw, y0 + dh};
}

namespace {

std::string texto_tamanho_invalido(std::uint32_t l, std::uint32_t a) {
  return fmt::format(fmt::runtime(msg("tamanho de vídeo inválido: {}×{}", "invalid video size: {}×{}",
                                      "tamaño de video no válido: {}×{}")),
                     l, a);
}

void apagar(const std::string& caminho) {
  std::error_code ec;
  std::filesystem::remove(caminho, ec);  // best effort: the writer replaces it anyway
}

// Bytes of one band read back: it stays in the cache from its read to its
// conversion.
constexpr std::size_t BYTES_FAIXA = 256 * 1024;
// An export reads its frame in one band: each band's read waits for the
// device behind one of the drawing thread's calls. At 1080p the 32 bands
// took 20 ms a frame and one read 13 ms (1 ms of it reading) while draws
// held the device to their end; with draws waiting outside it, the 32
// bands still made the export 10 to 25 % slower.
constexpr std::size_t BYTES_FAIXA_EXPORTACAO = std::size_t(1) << 40;

Resultado<std::unique_ptr<Codificador::Aberto>> abrir_caminho(const std::shared_ptr<ConjuntoGpu>& g,
                                                              const ParametrosVideo& v,
                                                              const std::optional<ParametrosAudio>& audio,
                                                              const std::string& caminho, bool caminho_gpu,
                                                              midia::Conteiner conteiner) {
  midia::FormatoVideo f{v.largura, v.altura, v.fps, v.taxa_bits,
                        caminho_gpu ? midia::EntradaVideo::Nv12 : midia::EntradaVideo::BgraPorRegiao};
  std::optional<midia::FormatoAudio> fa;
  if (audio) fa = midia::FormatoAudio{audio->canais, audio->taxa, audio->bytes_por_segundo};
  auto e = midia::EscritorMidia::criar(caminho, f, fa, conteiner);
  if (!e) return std::unexpected(e.error());
  auto a = std::make_unique<Codificador::Aberto>(std::move(*e));
  a->gpu = g;
  a->video = v;
  a->caminho_gpu = caminho_gpu;
  a->bytes_faixa = conteiner == midia::Conteiner::Comum ? BYTES_FAIXA_EXPORTACAO : BYTES_FAIXA;
  a->audio = audio.has_value();
  if (audio) a->parametros_audio = *audio;
  return a;
}

Resultado<void> escrever_amostra_video(Codificador::Aberto& a, const midia::QuadroVideo& q,
                                       std::int64_t tempo, const plataforma::Dano& dano = std::nullopt) {
  auto r = a.escritor.escrever_video(q, tempo, UNIDADES_POR_SEGUNDO / a.video.fps, dano);
  if (!r) return r;
  a.ultimo_tempo = tempo;
  a.quadros += 1;
  return {};
}

Resultado<void> escrever_amostra_convertida(Codificador::Aberto& a, std::int64_t tempo) {
  auto r = a.escritor.escrever_convertido(tempo, UNIDADES_POR_SEGUNDO / a.video.fps);
  if (!r) return r;
  a.ultimo_tempo = tempo;
  a.quadros += 1;
  return {};
}

// Reads `q` (frame coordinates, even corners) of the texture back a band of
// rows at a time, the part outside `caixa` (the frame's part the texture
// fills, at (0, 0) of the frame and (dx, dy) of the texture) black, and
// converts each band into the writer's picture. No whole BGRA copy of the
// frame is kept.
Resultado<void> ler_e_converter(Codificador::Aberto& a, const Textura& textura, Retangulo q, std::int32_t dx,
                                std::int32_t dy, std::int32_t cw, std::int32_t ch) {
  const std::int32_t w = q.right - q.left;
  const std::size_t cabem = std::min(a.bytes_faixa / (std::size_t(w) * 4), std::size_t(q.bottom - q.top + 1));
  const std::int32_t linhas = std::max<std::int32_t>(2, std::int32_t(cabem) & ~1);
  const std::size_t passo = std::size_t(w) * 4;
  a.faixa.resize(passo * std::size_t(linhas));
  for (std::int32_t y = q.top; y < q.bottom; y += linhas) {
    const std::int32_t y2 = std::min(q.bottom, y + linhas);
    const Retangulo dentro{q.left, y, std::min(q.right, cw), std::min(y2, ch)};
    if (dentro.right < q.right || dentro.bottom < y2) std::fill(a.faixa.begin(), a.faixa.end(), 0);
    if (dentro.right > dentro.left && dentro.bottom > dentro.top) {
      const Retangulo t{dentro.left + dx, dentro.top + dy, dentro.right + dx, dentro.bottom + dy};
      if (auto r = a.gpu->ler(textura, t, a.faixa.data(), passo); !r)
        return std::unexpected(std::move(r.error()).contexto("Map staging"));
    }
    if (auto r = a.escritor.converter_bgra(a.faixa.data(), passo, {q.left, y, q.right, y2}); !r) return r;
  }
  return {};
}

Resultado<void> converter_quadro(Codificador::Aberto& a, OpcoesCodificador& opcoes, const Textura& textura,
                                 std::uint32_t largura, std::uint32_t altura,
                                 std::optional<Retangulo> recorte, std::int64_t tempo,
                                 const plataforma::Dano& dano) {
  plataforma::juntar_dano(a.pendente, dano);  // a skipped frame's changes wait for the next one
  if (tempo <= a.ultimo_tempo) return {};
  Retangulo o{0, 0, std::int32_t(largura), std::int32_t(altura)};
  if (recorte)
    o = {std::max(recorte->left, 0), std::max(recorte->top, 0),
         std::min(recorte->right, std::int32_t(largura)), std::min(recorte->bottom, std::int32_t(altura))};
  if (o.right <= o.left || o.bottom <= o.top) return {};
  const std::int32_t cw = o.right - o.left, ch = o.bottom - o.top;
  const std::int32_t W = std::int32_t(a.video.largura), H = std::int32_t(a.video.altura);

  if (a.caminho_gpu) {
    const auto& d = textura.descricao();
    auto quadro = a.escritor.novo_quadro();
    if (!quadro) return std::unexpected(std::move(quadro.error()).contexto("AllocateSample"));
    if (!a.processador || a.processador->conteudo().largura_entrada != d.largura ||
        a.processador->conteudo().altura_entrada != d.altura) {
      a.processador.reset();
      auto p = opcoes.fabrica(*a.gpu, {d.largura, d.altura, a.video.largura, a.video.altura, a.video.fps});
      if (!p) return std::unexpected(p.error());
      a.processador = std::move(*p);
    }
    const gpu::PlanosNv12 planos{quadro->plano(0), quadro->passo(0), quadro->plano(1), quadro->passo(1)};
    if (auto r = a.processador->converter(textura, o,
                                          destino_letterbox(a.video.largura, a.video.altura, cw, ch), planos);
        !r)
      return std::unexpected(std::move(r.error()).contexto("VideoProcessorBlt"));
    if (auto r = escrever_amostra_video(a, *quadro, tempo); !r) return r;
    a.ultimo = std::move(*quadro);
    return {};
  }

  // Software: unscaled, in the top-left corner, the rest black. Only what
  // changed inside the box is read back and converted again.
  const std::int32_t cw2 = std::min(cw, W), ch2 = std::min(ch, H);
  const Retangulo caixa{o.left, o.top, o.left + cw2, o.top + ch2};
  std::vector<Retangulo> no_quadro;
  const bool inteiro = !a.lido || !a.pendente || !(a.caixa_lida == caixa);
  if (inteiro) {
    a.lido = false;  // until read whole
    // Black only where the box leaves the picture uncovered: an export's
    // every frame is read whole.
    if (cw2 < W || ch2 < H)
      if (auto r = a.escritor.limpar_convertido(); !r) return r;
    no_quadro = plataforma::alinhar_dano(std::vector<Retangulo>{{0, 0, cw2, ch2}}, W, H);
  } else {
    for (const Retangulo& r : *a.pendente) {
      const Retangulo c{std::max(r.left, caixa.left), std::max(r.top, caixa.top),
                        std::min(r.right, caixa.right), std::min(r.bottom, caixa.bottom)};
      if (c.right > c.left && c.bottom > c.top)
        no_quadro.push_back(
            {c.left - caixa.left, c.top - caixa.top, c.right - caixa.left, c.bottom - caixa.top});
    }
    no_quadro = plataforma::alinhar_dano(no_quadro, W, H);
  }
  for (const Retangulo& q : no_quadro)
    if (auto r = ler_e_converter(a, textura, q, caixa.left, caixa.top, cw2, ch2); !r) {
      a.lido = false;
      a.pendente.reset();
      return r;
    }
  a.caixa_lida = caixa;
  a.pendente = std::vector<Retangulo>{};
  a.lido = true;
  // Nothing changed in the box: the encoder gets the same picture again,
  // with no read-back and no conversion.
  return escrever_amostra_convertida(a, tempo);
}

std::string texto_cadeia(const Codificador::Aberto& a, const Textura& entrada) {
  std::vector<std::string> itens;
  if (a.caminho_gpu)
    itens.push_back(fmt::format("GLES BGRA→NV12 [00000016 {}×{}]", entrada.descricao().largura,
                                entrada.descricao().altura));
  for (const auto& e : a.escritor.cadeia())
    itens.push_back(fmt::format("{} [{:08x} {}×{}]", e.nome.empty() ? "(sem nome)" : e.nome, e.fourcc,
                                e.largura, e.altura));
  std::string t;
  for (std::size_t i = 0; i < itens.size(); ++i) t += (i ? " → " : "") + itens[i];
  return t;
}

}  // namespace

Resultado<Codificador> abrir_codificador(std::shared_ptr<ConjuntoGpu> gpu, ParametrosVideo video,
                                         std::optional<ParametrosAudio> audio, std::string caminho,
                                         OpcoesCodificador opcoes) {
  midia::iniciar_midia();
  if (video.largura < 2 || video.altura < 2)
    return falha(texto_tamanho_invalido(video.largura, video.altura));
  if (video.fps == 0) return falha("fps 0");
  if (!gpu) return falha("no GPU device set");
  Codificador c;
  c.caminho_ = caminho;
  c.audio_ = audio;
  c.gpu_ = gpu;
  c.video_ = video;
  c.opcoes_ = std::move(opcoes);
  if (gpu->suporta_video() && CODIFICADOR_SOFTWARE.load() == 0) {
    auto a = abrir_caminho(gpu, video, audio, caminho, true, c.opcoes_.conteiner);
    if (a) {
      c.aberto_ = std::move(*a);
      return c;
    }
    registrar(fmt::format("codificador da placa ({}) indisponível, usando software: {}",
                          descrever_adaptador(gpu.get()), a.error().texto()));
    apagar(caminho);
  }
  auto a = abrir_caminho(gpu, video, audio, caminho, false, c.opcoes_.conteiner);
  if (!a) return std::unexpected(a.error());
  c.aberto_ = std::move(*a);
  return c;
}

TipoCodificador tipo_codificador(const Codificador& c) {
  return c.aberto_ && c.aberto_->caminho_gpu ? TipoCodificador::Gpu : TipoCodificador::Software;
}

Resultado<void> escrever_quadro(Codificador& c, const Textura& textura, std::uint32_t largura,
                                std::uint32_t altura, std::optional<Retangulo> recorte, std::int64_t tempo,
                                const plataforma::Dano& dano) {
  if (!c.aberto_) return falha("codificador fechado");
  auto r = converter_quadro(*c.aberto_, c.opcoes_, textura, largura, altura, recorte, tempo, dano);
  if (r) {
    c.quadros_escritos_ = c.aberto_->quadros;
    return r;
  }
  if (!c.aberto_->caminho_gpu || c.quadros_escritos_ != 0 || c.audio_escrito_) return r;

  // The GPU path rejected the very first frame, and nothing else is in the
  // file yet: start again in software.
  const std::string adaptador = descrever_adaptador(c.gpu_.get());
  const std::string erro = r.error().texto();
  registrar("cadeia do vídeo: " + texto_cadeia(*c.aberto_, textura));
  registrar(
      fmt::format("codificador da placa ({}) recusou o 1º quadro: {}; usando software", adaptador, erro));
  c.aberto_.reset();
  apagar(c.caminho_);
  auto a = abrir_caminho(c.gpu_, c.video_, c.audio_, c.caminho_, false, c.opcoes_.conteiner);
  if (!a) return std::unexpected(a.error());
  c.aberto_ = std::move(*a);
  c.aviso_ = fmt::format(
      fmt::runtime(msg(
          "codificador da placa ({}) recusou o 1º quadro: {}; vídeo codificado por software",
          "the graphics card encoder ({}) rejected the first frame: {}; video encoded in software",
          "el codificador de la tarjeta ({}) rechazó el primer cuadro: {}; video codificado por software")),
      adaptador, erro);
  auto r2 = converter_quadro(*c.aberto_, c.opcoes_, textura, largura, altura, recorte, tempo, std::nullopt);
  if (r2) c.quadros_escritos_ = c.aberto_->quadros;
  return r2;
}

Resultado<void> escrever_quadro_nv12(Codificador& c, const std::uint8_t* y, std::size_t passo_y,
                                     const std::uint8_t* uv, std::size_t passo_uv, std::int64_t tempo) {
  if (!c.aberto_) return falha("codificador fechado");
  Codificador::Aberto& a = *c.aberto_;
  if (a.caminho_gpu) return falha("NV12 frame on the GPU path");
  if (tempo <= a.ultimo_tempo) return {};
  if (auto r = a.escritor.copiar_nv12(y, passo_y, uv, passo_uv); !r) return r;
  // The picture is whole: a later texture frame with what changed converts only that.
  a.caixa_lida = {0, 0, std::int32_t(a.video.largura), std::int32_t(a.video.altura)};
  a.pendente = std::vector<Retangulo>{};
  a.lido = true;
  auto r = escrever_amostra_convertida(a, tempo);
  if (r) c.quadros_escritos_ = a.quadros;
  return r;
}

Resultado<void> escrever_audio(std::optional<FonteMixagem> fonte, Codificador& c, double ate) {
  if (!fonte || !fonte->plano || !fonte->escritos) return {};
  const double bruto = ate * double(TAXA_PLANO);
  const std::uint64_t pedido = !(bruto > 0)                      ? 0
                               : bruto >= 18446744073709551615.0 ? std::numeric_limits<std::uint64_t>::max()
                                                                 : std::uint64_t(bruto);
  const std::uint64_t limite = std::min(fonte->plano->quadros(), pedido);
  std::atomic<std::uint64_t>& escritos = *fonte->escritos;
  if (escritos.load() >= limite) return {};
  if (!c.aberto_) return falha("codificador fechado");
  if (!c.aberto_->audio)
    return falha(std::string(msg("codificador sem faixa de áudio", "encoder has no audio track",
                                 "codificador sin pista de audio")));
  while (escritos.load() < limite) {
    const std::uint64_t e = escritos.load();
    const std::uint64_t n = std::min(limite - e, BLOCO_AUDIO);
    auto renderizado = fonte->plano->renderizar(e * 4 + 44, (e + n) * 4 + 43);
    if (!renderizado) return std::unexpected(std::move(renderizado.error()));
    const std::vector<std::uint8_t>& bloco = *renderizado;
    c.audio_escrito_ = true;
    if (!bloco.empty()) {
      // e * 10^7 / 48,000 without overflow.
      const std::int64_t tempo = std::int64_t((e / TAXA_PLANO) * UNIDADES_POR_SEGUNDO +
                                              (e % TAXA_PLANO) * UNIDADES_POR_SEGUNDO / TAXA_PLANO);
      std::vector<std::int16_t> amostras(bloco.size() / 2);
      std::memcpy(amostras.data(), bloco.data(), amostras.size() * 2);
      if (auto r = c.aberto_->escritor.escrever_audio(amostras, tempo); !r) return r;
    }
    escritos.store(e + n);
  }
  return {};
}

Resultado<void> descarregar_codificador(Codificador& c, std::int64_t tempo) {
  if (!c.aberto_) return falha("codificador fechado");
  auto r = c.aberto_->escritor.descarregar(tempo);
  if (!r) return std::unexpected(r.error());
  // The picture given again is a frame of the file like any other.
  if (*r) c.quadros_escritos_ = ++c.aberto_->quadros;
  return {};
}

Resultado<std::uint64_t> finalizar_codificador(Codificador& c, std::int64_t fim) {
  auto a = std::move(c.aberto_);
  if (!a) return falha("codificador fechado");
  const std::int64_t periodo = UNIDADES_POR_SEGUNDO / a->video.fps;
  // A flush may have taken the file that far already.
  const std::int64_t ate = std::max(a->ultimo_tempo, a->escritor.descarregado_ate());
  if (ate < fim - periodo && (a->caminho_gpu ? !a->ultimo.vazio() : a->lido)) {
    // Repeat the last frame so the video lasts until the end, never closer
    // to the frame before than two frames of the track may be.
    const std::int64_t t = std::max(fim - periodo, ate + intervalo_minimo_100ns(periodo));
    auto r = a->caminho_gpu ? escrever_amostra_video(*a, a->ultimo, t) : escrever_amostra_convertida(*a, t);
    if (!r) return std::unexpected(r.error());
  }
  if (auto r = a->escritor.finalizar(); !r) return std::unexpected(r.error());
  c.quadros_escritos_ = a->quadros;
  return a->quadros;
}

void preparar_leitura(Codificador& c) {
  if (!c.gpu_ || tipo_codificador(c) != TipoCodificador::Software) return;
  constexpr std::uint32_t LADO = 16;
  auto t = c.gpu_->criar_textura({LADO, LADO});
  if (!t) return;
  std::vector<std::uint8_t> b(LADO * LADO * 4);
  (void)c.gpu_->ler(**t, {0, 0, std::int32_t(LADO), std::int32_t(LADO)}, b.data(), LADO * 4);
}

void thread_codificador(std::shared_ptr<FilaQuadros> fila, std::shared_ptr<SlotCodificador> codificador,
                        std::shared_ptr<SlotTexto> erro_codificador,
                        std::shared_ptr<SlotTexto> aviso_codificador) {
  {
    auto g = codificador->travar();
    if (g->has_value()) preparar_leitura(**g);
  }
  // After an error: logged, kept, and the encoder dropped unfinished; later
  // frames are only recycled.
  const auto falhou = [&](std::optional<Codificador>& slot, const Erro& erro) {
    const std::string texto = erro.texto();
    registrar(fmt::format("codificador ({}, {} quadros): {}", nome_tipo(tipo_codificador(*slot)),
                          slot->quadros_escritos(), texto));
    *erro_codificador->travar() = texto;
    slot.reset();
  };
  std::uint64_t serie = 0;  // the image of the last frame taken
  while (auto item = tirar_item(*fila)) {
    if (const auto* d = std::get_if<PedidoDescarga>(&*item)) {
      auto g = codificador->travar();
      if (g->has_value())
        if (auto r = descarregar_codificador(**g, d->tempo); !r) falhou(*g, r.error());
      continue;
    }
    auto& q = std::get<QuadroCapturado>(*item);
    // Frames given away in between count in what changed.
    const plataforma::Dano dano = dano_entre(*fila, serie, q.serie);
    serie = q.serie;
    {
      auto g = codificador->travar();
      if (g->has_value()) {
        Codificador& c = **g;
        auto r = escrever_quadro(c, *q.textura, q.largura, q.altura, q.recorte, q.tempo, dano);
        if (!r)
          falhou(*g, r.error());
        else if (auto aviso = c.tirar_aviso())
          *aviso_codificador->travar() = std::move(*aviso);
      }
    }
    if (q.da_fila) devolver_textura(*fila, std::move(q.textura));
  }
}

Resultado<std::thread> iniciar_thread_codificador(std::shared_ptr<FilaQuadros> fila,
                                                  std::shared_ptr<SlotCodificador> codificador,
                                                  std::shared_ptr<SlotTexto> erro_codificador,
                                                  std::shared_ptr<SlotTexto> aviso_codificador) {
  try {
    return std::thread([=] {
      nomear_thread_atual("nodi-codificador");
      // Conversion and encoding of every frame run here: beside programs
      // that keep every core busy it would get a share no larger than any
      // of theirs.
      plataforma::elevar_thread_atual(plataforma::Prioridade::Alta);
      try {
        thread_codificador(fila, codificador, erro_codificador, aviso_codificador);
      } catch (const std::exception& x) {
        registrar(fmt::format("nodi-codificador: {}", x.what()));
        *erro_codificador->travar() = x.what();
      }
    });
  } catch (const std::system_error& x) {
    return falha(erro_os(x.code().value()));
  }
}

}  // namespace nodi
