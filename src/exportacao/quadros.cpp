#include "exportacao/quadros.h"

#include <algorithm>
#include <cmath>

#include <system_error>
#include <thread>
#include <utility>

#include "base/protegido.h"
#include "captura/nome_thread.h"
#include "editor/trechos.h"
#include "exportacao/compositor/danos.h"
#include "exportacao/fila.h"
#include "exportacao/opcoes.h"
#include "plataforma/nv12.h"

namespace nodi {

std::int64_t instante_origem(double t, double a, double inicio, double velocidade) {
  return saturar_i64(((t - a) * velocidade + inicio) * 10'000'000.0);
}

std::array<float, 3> camera_em(const std::vector<PontoCamera>& trilha, double s) {
  if (trilha.empty()) return {0.5f, 0.5f, 1.0f};
  const double p = std::max(s * 60.0, 0.0);
  const std::size_t ultimo = trilha.size() - 1;
  const std::size_t i = std::min(std::size_t(std::floor(std::min(p, double(ultimo)))), ultimo);
  const std::size_t j = std::min(i + 1, ultimo);
  const float f = float(std::clamp(p - double(i), 0.0, 1.0));
  const auto mix = [f](float a, float b) { return a + (b - a) * f; };
  const float zoom = std::max(mix(trilha[i].escala, trilha[j].escala), 1.0f);
  return {mix(trilha[i].x, trilha[j].x), mix(trilha[i].y, trilha[j].y), zoom};
}

namespace {

// What lies over the picture at source time s, with the webcam's picture,
// the camera and the blur areas of that instant put on the compositor.
// `webcam_posta`: its picture is on the compositor already.
Resultado<std::vector<ItemSobreposto>> preparar_instante(Compositor& c, const CenaExportacao& cena,
                                                         std::optional<LeitorWebcam>& webcam, double s,
                                                         bool webcam_posta = false) {
  std::vector<ItemSobreposto> itens = itens_sobrepostos(cena, s);
  if (webcam) {
    if (!webcam_posta)
      if (auto r = buscar_quadro_webcam(*webcam, s, c, cena.lado_webcam); !r) return std::unexpected(r.error());
    auto w = itens_webcam(cena, s);
    itens.insert(itens.end(), w.begin(), w.end());
  }
  c.camera = camera_em(cena.trilha_camera, s);
  const auto areas = areas_blur(cena.anotacoes, s);
  c.nblur = std::uint32_t(std::min<std::size_t>(areas.size(), 8));
  std::copy_n(areas.begin(), c.nblur, c.blur.begin());
  return itens;
}

}  // namespace

Resultado<const plataforma::gpu::Textura*> desenhar_instante(Compositor& c, const CenaExportacao& cena,
                                                             std::optional<LeitorWebcam>& webcam,
                                                             const Amostra& amostra, double s,
                                                             const BlurQuadro* blur) {
  auto itens = preparar_instante(c, cena, webcam, s);
  if (!itens) return std::unexpected(itens.error());
  // Decoded pictures are in memory on this platform, so frames always take
  // the upload path.
  auto img = amostra.quadro.bgra();
  if (!img) return std::unexpected(img.error());
  if (!img->dados) return falha("buffer vazio");
  return compor_quadro(c, img->dados, img->passo, img->largura, img->altura, *itens, blur);
}

namespace {

// What goes down the pipeline for one output slot: a frame to make (with
// the sample it shows, or the drawn target), or the end: the slot count
// reached, or the error that stopped a stage.
template <typename T>
struct Passo {
  std::uint64_t n = 0;
  double t = 0;
  std::int64_t s = 0;
  std::optional<T> carga;
  std::optional<Erro> erro;  // the end, failed
  bool fim = false;          // the end, with n the slots passed
};

// Buffers the drawing is done with, for the reading thread to fill again:
// a new one each frame (1.5 MB for a 1080p blur) was zeroed and faulted in
// every time.
template <typename T>
struct Sobras {
  static constexpr std::size_t MAXIMO = 4;
  Protegido<std::vector<T>> livres;

  T tirar() {
    auto g = livres.travar();
    if (g->empty()) return {};
    T v = std::move(g->back());
    g->pop_back();
    return v;
  }
  void devolver(T v) {
    auto g = livres.travar();
    if (g->size() < MAXIMO) g->push_back(std::move(v));
  }
};
using Bytes = std::vector<std::uint8_t>;
// A picture's mip levels 1 to n made on the CPU, packed rows each.
using Niveis = std::vector<Bytes>;

// A picture to put in a texture: the source's or the webcam's, with the
// last level sampled and, when they were made on the CPU, its levels.
struct Envio {
  Amostra amostra;
  std::uint32_t ultimo_nivel = 0;
  Niveis niveis;
  // Where the picture differs from the one drawn before, widened by what
  // the sampling reads (compor_origem's `mudou`); none: unknown. And the
  // same box in pixels, not widened.
  std::optional<std::array<float, 4>> mudou;
  std::optional<plataforma::gpu::Retangulo> mudou_pixels;
};

// A picture to draw, with its levels, a new webcam picture and the blur
// when it has them, worked out as it was read: the drawing waits on the
// rasterizer, and this work then overlaps it. The textures are written on
// the drawing's thread only: a flush from another thread waits for the
// rasterizer to finish the frame it is on.
struct Fonte {
  Envio tela;
  std::optional<Envio> webcam;
  std::optional<BlurQuadro> blur;
};
using Lido = Passo<Fonte>;
// A target with its frame handed to the device, and the point at which the
// frame is in it.
struct Pronto {
  std::shared_ptr<plataforma::gpu::Textura> alvo;
  plataforma::gpu::Cerca cerca;
  std::optional<Regiao> mudou;  // against the frame before; none: all of it
};
using Desenhado = Passo<Pronto>;

// Render targets in flight: one drawn, one read, one waiting between them.
constexpr std::size_t ALVOS = 3;
// Decoded pictures read ahead of the drawing. Each holds a BGRA picture and
// its decoded one (11 MB at 1080p); a second one gained nothing measurable.
constexpr std::size_t ADIANTE = 1;

struct SobrasLeitura {
  Sobras<Bytes> blur;
  Sobras<Niveis> niveis;
};

// The picture's levels up to `ultimo_nivel`, made on the CPU into
// `oficina` when they come out as the rasterizer's and copied into `e` for
// the drawing; answers how many.
std::uint32_t niveis_da_amostra(const plataforma::ImagemBgra& img, std::uint32_t ultimo_nivel, OficinaBlur& oficina,
                                SobrasLeitura& sobras, Envio& e) {
  e.ultimo_nivel = ultimo_nivel;
  const bool juntas = img.passo == std::int32_t(img.largura * 4);
  const std::uint32_t feitos = juntas ? niveis_na_cpu(img.largura, img.altura, ultimo_nivel) : 0;
  if (feitos == 0) return 0;
  fazer_niveis(img.dados, img.largura, img.altura, feitos, oficina);
  e.niveis = sobras.niveis.tirar();
  e.niveis.resize(feitos);
  for (std::uint32_t n = 0; n < feitos; ++n) e.niveis[n].assign(oficina.niveis[n].bgra.begin(), oficina.niveis[n].bgra.end());
  return feitos;
}

// The blur of the picture shown at source time s (100-ns units), as the
// drawing will ask for it; none without areas in view. `feitos` of the
// picture's levels are in `oficina` already.
Resultado<std::optional<BlurQuadro>> blur_da_fonte(const LacoQuadros& l, const std::array<float, 4>& video,
                                                   OficinaBlur& oficina, std::uint32_t feitos, Sobras<Bytes>& sobras,
                                                   const plataforma::ImagemBgra& img, std::int64_t s) {
  const double t = double(s) / 10'000'000.0;
  const auto areas = areas_blur(l.cena.anotacoes, t);
  const std::span<const AreaBlur> usadas(areas.data(), std::min<std::size_t>(areas.size(), 8));
  const auto camera = camera_em(l.cena.trilha_camera, t);
  const auto caixa = caixa_blur(video.data(), camera.data(), usadas, l.compositor.largura, l.compositor.altura);
  if (!caixa) return std::nullopt;
  if (img.passo != std::int32_t(img.largura * 4)) return std::nullopt;  // left to the drawing
  BlurQuadro b;
  // Every byte of the box is written, so a used picture needs no clearing.
  b.bgra = sobras.tirar();
  preparar_blur(img.dados, img.largura, img.altura, video.data(), camera.data(), usadas, *caixa, oficina, b,
                feitos);
  return b;
}

// Decodes and picks the picture of every output slot, piece by piece, with
// its BGRA conversion, levels and blur made here, off the drawing's thread.
void ler_fonte(LacoQuadros& l, const std::array<float, 4>& video, const std::atomic<bool>& parar,
               SobrasLeitura& sobras, FilaLimitada<Lido>& saida) {
  const auto erro = [&](Erro e) { saida.colocar(Lido{.erro = std::move(e)}); };
  OficinaBlur oficina, oficina_webcam;
  const Gravacao& g = l.projeto.gravacoes.front();
  const auto trechos = trechos_mantidos(l.projeto.edicao, g.duracao);
  const double fps = double(l.fps);
  std::uint64_t n = 0;
  double a = 0.0;
  std::optional<Amostra> antes;  // the picture of the frame before
  for (const Trecho& tr : trechos) {
    const std::int64_t busca = std::max<std::int64_t>(saturar_i64(tr.inicio * 10'000'000.0), 0);
    if (auto r = buscar_leitor(l.tela, busca); !r) return erro(std::move(r.error()).contexto("buscar"));
    auto primeira = ler_amostra(l.tela);
    if (!primeira) return erro(std::move(primeira.error()));
    std::optional<Amostra> atual = std::move(*primeira), anterior;
    const double e = a + (tr.fim - tr.inicio) / tr.velocidade;
    for (; double(n) / fps < e - 0.000000001; ++n) {
      if (l.cancelar.load() || parar.load()) {
        saida.colocar(Lido{.n = n, .fim = true});
        return;
      }
      const double t = double(n) / fps;
      const std::int64_t s = instante_origem(t, a, tr.inicio, tr.velocidade);
      while (atual && atual->tempo <= s) {
        anterior = std::move(atual);
        auto proxima = ler_amostra(l.tela);
        if (!proxima) return erro(std::move(proxima.error()));
        atual = std::move(*proxima);
      }
      const Amostra* mostrada = anterior ? &*anterior : atual ? &*atual : nullptr;
      if (!mostrada) continue;  // nothing at or after the seek: no frame for this slot
      auto img = mostrada->quadro.bgra();
      if (!img) return erro(std::move(img.error()));
      if (!img->dados) return erro(Erro("buffer vazio"));
      Fonte f{.tela = {.amostra = *mostrada}};
      const double segundos = double(s) / 10'000'000.0;
      const auto camera = camera_em(l.cena.trilha_camera, segundos);
      const std::uint32_t feitos = niveis_da_amostra(
          *img, nivel_origem(video.data(), camera.data(), img->largura, img->altura), oficina, sobras, f.tela);
      if (l.so_o_que_mudou) {
        if (antes)
          if (auto img_antes = antes->quadro.bgra())
            if (auto d = caixa_diferente(*img_antes, *img)) {
              f.tela.mudou = caixa_relativa(*d, img->largura, img->altura, alcance_amostragem(f.tela.ultimo_nivel));
              f.tela.mudou_pixels = *d;
            }
        antes = *mostrada;
      }
      if (l.webcam) {
        auto nova = avancar_webcam(*l.webcam, segundos);
        if (!nova) return erro(std::move(nova.error()));
        if (*nova) {
          auto w = (*nova)->quadro.bgra();
          if (!w) return erro(std::move(w.error()));
          if (!w->dados) return erro(Erro("buffer vazio"));
          // The bubble shows the picture's centred square at its side: its
          // chain is filled only as far as that reads.
          f.webcam = Envio{.amostra = **nova};
          niveis_da_amostra(*w, ultimo_nivel_webcam(w->largura, w->altura, l.cena.lado_webcam), oficina_webcam,
                            sobras, *f.webcam);
        }
      }
      auto blur = blur_da_fonte(l, video, oficina, feitos, sobras.blur, *img, s);
      if (!blur) return erro(std::move(blur.error()));
      f.blur = std::move(*blur);
      if (!saida.colocar(Lido{.n = n, .t = t, .s = s, .carga = std::move(f)})) return;
    }
    a = e;
  }
  saida.colocar(Lido{.n = n, .fim = true});
}

// Puts `e`'s picture into `t` with its levels; with `so`, the picture's
// level 0 only there (enviar_com_niveis).
Resultado<void> enviar(Compositor& c, std::shared_ptr<plataforma::gpu::Textura>& t, const Envio& e,
                       const Regiao* so = nullptr) {
  auto img = e.amostra.quadro.bgra();
  if (!img) return std::unexpected(img.error());
  if (img->passo != std::int32_t(img->largura * 4)) {
    // Rows apart or bottom-up: packed here, the levels made here too.
    if (auto r = enviar_com_mips(*c.gpu, t, c.buffer_linhas, c.oficina_blur, img->dados, img->passo, img->largura,
                                 img->altura, e.ultimo_nivel);
        !r)
      return std::unexpected(r.error());
    return {};
  }
  std::array<const std::uint8_t*, NIVEL_MIPS_BLUR> niveis{};
  const std::size_t n = std::min(e.niveis.size(), niveis.size());
  for (std::size_t i = 0; i < n; ++i) niveis[i] = e.niveis[i].data();
  return enviar_com_niveis(*c.gpu, t, img->dados, std::size_t(img->passo), img->largura, img->altura,
                           e.ultimo_nivel, std::span(niveis.data(), n), so);
}

// Which picture each of the two source textures holds, and the pictures'
// changes, so that a texture gets only what changed since its last one.
struct EnviosOrigem {
  std::uint64_t quadros = 0;              // pictures put in either texture
  std::uint64_t nesta = 0, na_outra = 0;  // the picture each holds, 0 none
  std::vector<Mudanca> mudancas;

  // Counts picture `mudou` in and answers what the texture about to be
  // written lacks of it; none when all of it.
  std::optional<Regiao> proximo(const std::optional<plataforma::gpu::Retangulo>& mudou) {
    std::swap(nesta, na_outra);
    ++quadros;
    anotar(mudancas, {quadros, mudou ? std::optional(Regiao{*mudou}) : std::nullopt}, 4);
    return mudado_desde(mudancas, std::exchange(nesta, quadros), quadros);
  }
};

// Draws each picture with what lies over it into a free render target.
void desenhar_fonte(LacoQuadros& l, FilaLimitada<Lido>& entrada,
                    FilaLimitada<std::shared_ptr<plataforma::gpu::Textura>>& livres, SobrasLeitura& sobras,
                    FilaLimitada<Desenhado>& saida) {
  Compositor& c = l.compositor;
  // Each frame is handed to the rasterizer without waiting for it, and the
  // next one is uploaded meanwhile: into the other of two source (and
  // webcam) textures, as writing one a draw in flight reads waits for it.
  plataforma::gpu::ConjuntoGpu::adiar_esperas_da_thread(true);
  c.so_o_que_mudou = l.so_o_que_mudou;
  std::shared_ptr<plataforma::gpu::Textura> outra_origem, outra_webcam;
  EnviosOrigem envios;
  const auto desenhar = [&](const Passo<Fonte>& passo, plataforma::gpu::Cerca& cerca,
                            std::optional<Regiao>& mudou)
      -> Resultado<const plataforma::gpu::Textura*> {
    const Fonte& f = *passo.carga;
    std::swap(c.origem, outra_origem);
    const std::optional<Regiao> falta = envios.proximo(f.tela.mudou_pixels);
    if (auto r = enviar(c, c.origem, f.tela, l.so_o_que_mudou && falta ? &*falta : nullptr); !r)
      return std::unexpected(r.error());
    if (f.webcam) {
      std::swap(c.webcam, outra_webcam);
      if (auto r = enviar(c, c.webcam, *f.webcam); !r) return std::unexpected(r.error());
    }
    auto itens = preparar_instante(c, l.cena, l.webcam, double(passo.s) / 10'000'000.0, true);
    if (!itens) return std::unexpected(itens.error());
    auto img = f.tela.amostra.quadro.bgra();
    if (!img) return std::unexpected(img.error());
    return compor_origem(c, img->dados, img->passo, *itens, f.blur ? &*f.blur : nullptr, &cerca, f.tela.mudou,
                         &mudou);
  };
  while (auto passo = entrada.tirar()) {
    if (passo->erro || passo->fim) {
      saida.colocar(Desenhado{.n = passo->n, .erro = std::move(passo->erro), .fim = passo->fim});
      return;
    }
    auto alvo = livres.tirar();
    if (!alvo) return;
    c.alvo = std::move(*alvo);
    plataforma::gpu::Cerca cerca;
    std::optional<Regiao> mudou;
    auto r = desenhar(*passo, cerca, mudou);
    // The pictures are uploaded by now.
    Fonte& f = *passo->carga;
    if (f.blur) sobras.blur.devolver(std::move(f.blur->bgra));
    for (Envio* e : {&f.tela, f.webcam ? &*f.webcam : nullptr})
      if (e && !e->niveis.empty()) sobras.niveis.devolver(std::move(e->niveis));
    if (!r) {
      saida.colocar(Desenhado{.erro = std::move(r.error())});
      return;
    }
    if (!saida.colocar(Desenhado{.n = passo->n, .t = passo->t, .carga = Pronto{c.alvo, std::move(cerca), mudou}}))
      return;
  }
}

// Frames read back and converted, between that stage and the format's.
using Convertido = Passo<QuadroNv12>;
// NV12 pictures in flight: one converted, one encoded, one waiting between.
constexpr std::size_t CONVERTIDOS = 3;

// The stages' threads; stopped and joined however the loop ends.
struct Estagios {
  std::atomic<bool> parar{false};
  FilaLimitada<Lido> lidos{ADIANTE};
  FilaLimitada<std::shared_ptr<plataforma::gpu::Textura>> livres{ALVOS};
  FilaLimitada<Desenhado> desenhados{ALVOS};
  FilaLimitada<Convertido> convertidos{CONVERTIDOS};
  FilaLimitada<QuadroNv12> nv12_livres{CONVERTIDOS};
  SobrasLeitura sobras;
  std::vector<std::thread> threads;
  ~Estagios() {
    parar.store(true);
    lidos.fechar();
    livres.fechar();
    desenhados.fechar();
    convertidos.fechar();
    nv12_livres.fechar();
    for (std::thread& t : threads) t.join();
  }
};

// Makes the render targets and starts the reading and drawing stages.
Resultado<void> iniciar_estagios(LacoQuadros& l, Estagios& e) {
  for (std::size_t i = 0; i < ALVOS; ++i) {
    auto t = l.compositor.gpu->criar_textura({l.compositor.largura, l.compositor.altura, 87});
    if (!t) return std::unexpected(t.error());
    if (!*t) return falha("alvo");
    e.livres.colocar(std::move(*t));
  }
  // The video box never changes during an export; the reading thread keeps its own copy.
  std::array<float, 4> video;
  std::copy_n(l.compositor.constantes_fundo.video, 4, video.begin());
  try {
    e.threads.emplace_back([&l, &e, video] {
      nomear_thread_atual("nodi-exp-leitura");
      ler_fonte(l, video, e.parar, e.sobras, e.lidos);
    });
    e.threads.emplace_back([&] {
      nomear_thread_atual("nodi-exp-desenho");
      desenhar_fonte(l, e.lidos, e.livres, e.sobras, e.desenhados);
    });
  } catch (const std::system_error& x) {
    return falha(erro_os(x.code().value()));
  }
  return {};
}

// Reads each drawn frame back, gives its target back to the drawing and
// converts it to NV12. The read waits only for the device, never for the
// encoder, and the encoder no longer waits for the read. Only what differs
// from the frame before is read and converted, into a picture kept here
// that every frame is copied from.
void converter_desenhados(LacoQuadros& l, Estagios& e) {
  const Compositor& c = l.compositor;
  const std::size_t passo = std::size_t(c.largura) * 4;
  std::vector<std::uint8_t> bgra(passo * c.altura);
  const plataforma::gpu::Retangulo todo{0, 0, std::int32_t(c.largura), std::int32_t(c.altura)};
  QuadroNv12 ultimo;
  bool ha_ultimo = false;
  while (auto passo_d = e.desenhados.tirar()) {
    if (passo_d->erro || passo_d->fim) {
      e.convertidos.colocar(
          Convertido{.n = passo_d->n, .erro = std::move(passo_d->erro), .fim = passo_d->fim});
      return;
    }
    c.gpu->esperar(passo_d->carga->cerca);
    const Regiao caixas = ha_ultimo && passo_d->carga->mudou ? *passo_d->carga->mudou : Regiao{todo};
    Resultado<void> r;
    for (const plataforma::gpu::Retangulo& caixa : caixas)
      if (r)
        r = c.gpu->ler(*passo_d->carga->alvo, caixa,
                       bgra.data() + std::size_t(caixa.top) * passo + std::size_t(caixa.left) * 4, passo);
    if (!e.livres.colocar(std::move(passo_d->carga->alvo))) return;
    if (!r) {
      e.convertidos.colocar(Convertido{.erro = std::move(r.error()).contexto("Map staging")});
      return;
    }
    auto q = e.nv12_livres.tirar();
    if (!q) return;
    if (!ha_ultimo) {
      ultimo.passo_y = q->passo_y;
      ultimo.passo_uv = q->passo_uv;
      ultimo.y.resize(q->y.size());
      ultimo.uv.resize(q->uv.size());
    }
    for (const plataforma::gpu::Retangulo& caixa : caixas) {
      // Whole rows of 2x2 blocks: a UV pair is the mean of its block.
      const std::uint32_t y0 = std::uint32_t(caixa.top) & ~1u;
      const std::uint32_t y1 = std::min(c.altura, (std::uint32_t(caixa.bottom) + 1) & ~1u);
      plataforma::midia::bgra_para_nv12(bgra.data() + std::size_t(y0) * passo, passo, c.largura, y1 - y0,
                                        ultimo.y.data() + std::size_t(y0) * ultimo.passo_y, ultimo.passo_y,
                                        ultimo.uv.data() + std::size_t(y0 / 2) * ultimo.passo_uv, ultimo.passo_uv);
    }
    ha_ultimo = true;
    std::copy(ultimo.y.begin(), ultimo.y.end(), q->y.begin());
    std::copy(ultimo.uv.begin(), ultimo.uv.end(), q->uv.begin());
    if (!e.convertidos.colocar(Convertido{.n = passo_d->n, .t = passo_d->t, .carga = std::move(*q)})) return;
  }
}

}  // namespace

Resultado<std::uint64_t> percorrer_quadros(LacoQuadros& l, const AoQuadro& ao_quadro) {
  Estagios e;
  if (auto r = iniciar_estagios(l, e); !r) return std::unexpected(r.error());
  // The frames reach the format, and progress is reported, on this thread.
  while (auto passo = e.desenhados.tirar()) {
    if (passo->erro) return std::unexpected(std::move(*passo->erro));
    if (passo->fim || l.cancelar.load()) return passo->n;
    l.compositor.gpu->esperar(passo->carga->cerca);
    if (auto r = ao_quadro(passo->n, passo->t, *passo->carga->alvo); !r) return std::unexpected(r.error());
    e.livres.colocar(std::move(passo->carga->alvo));
    enviar_progresso(l.progresso, passo->n + 1);
  }
  return falha("alvo");
}

Resultado<std::uint64_t> percorrer_quadros_nv12(LacoQuadros& l, const AoQuadroNv12& ao_quadro) {
  Estagios e;
  const std::size_t w = l.compositor.largura, h = l.compositor.altura;
  for (std::size_t i = 0; i < CONVERTIDOS; ++i) {
    QuadroNv12 q{.passo_y = w, .passo_uv = (w + 1) / 2 * 2};
    q.y.resize(q.passo_y * h);
    q.uv.resize(q.passo_uv * ((h + 1) / 2));
    e.nv12_livres.colocar(std::move(q));
  }
  if (auto r = iniciar_estagios(l, e); !r) return std::unexpected(r.error());
  try {
    e.threads.emplace_back([&] {
      nomear_thread_atual("nodi-exp-nv12");
      converter_desenhados(l, e);
    });
  } catch (const std::system_error& x) {
    return falha(erro_os(x.code().value()));
  }
  // The frames reach the format, and progress is reported, on this thread.
  while (auto passo = e.convertidos.tirar()) {
    if (passo->erro) return std::unexpected(std::move(*passo->erro));
    if (passo->fim || l.cancelar.load()) return passo->n;
    if (auto r = ao_quadro(passo->n, passo->t, *passo->carga); !r) return std::unexpected(r.error());
    e.nv12_livres.colocar(std::move(*passo->carga));
    enviar_progresso(l.progresso, passo->n + 1);
  }
  return falha("alvo");
}

}  // namespace nodi
