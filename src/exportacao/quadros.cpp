#include "exportacao/quadros.h"

#include <algorithm>
#include <cmath>

#include <system_error>
#include <thread>

#include "base/protegido.h"
#include "captura/nome_thread.h"
#include "editor/trechos.h"
#include "exportacao/fila.h"
#include "exportacao/opcoes.h"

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

Resultado<const plataforma::gpu::Textura*> desenhar_instante(Compositor& c, const CenaExportacao& cena,
                                                             std::optional<LeitorWebcam>& webcam,
                                                             const Amostra& amostra, double s,
                                                             const BlurQuadro* blur) {
  std::vector<ItemSobreposto> itens = itens_sobrepostos(cena, s);
  if (webcam) {
    if (auto r = buscar_quadro_webcam(*webcam, s, c, cena.lado_webcam); !r) return std::unexpected(r.error());
    auto w = itens_webcam(cena, s);
    itens.insert(itens.end(), w.begin(), w.end());
  }
  c.camera = camera_em(cena.trilha_camera, s);
  const auto areas = areas_blur(cena.anotacoes, s);
  c.nblur = std::uint32_t(std::min<std::size_t>(areas.size(), 8));
  std::copy_n(areas.begin(), c.nblur, c.blur.begin());
  // Decoded pictures are in memory on this platform, so frames always take
  // the upload path.
  auto img = amostra.quadro.bgra();
  if (!img) return std::unexpected(img.error());
  if (!img->dados) return falha("buffer vazio");
  return compor_quadro(c, img->dados, img->passo, img->largura, img->altura, itens, blur);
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
// A picture to draw, with its blur when it has one, worked out as it was
// read: the drawing waits on the rasterizer, and this work then overlaps it.
struct Fonte {
  Amostra amostra;
  std::optional<BlurQuadro> blur;
};
using Lido = Passo<Fonte>;
using Desenhado = Passo<std::shared_ptr<plataforma::gpu::Textura>>;

// Render targets in flight: one drawn, one read, one waiting between them.
constexpr std::size_t ALVOS = 3;
// Decoded pictures read ahead of the drawing. Each holds a BGRA picture and
// its decoded one (11 MB at 1080p); a second one gained nothing measurable.
constexpr std::size_t ADIANTE = 1;

// Blur pictures the drawing is done with, for the reading thread to fill
// again: a new one each frame (1.5 MB at 1080p) was zeroed and faulted in
// every time.
struct SobrasBlur {
  static constexpr std::size_t MAXIMO = ADIANTE + 2;
  Protegido<std::vector<std::vector<std::uint8_t>>> livres;

  std::vector<std::uint8_t> tirar() {
    auto g = livres.travar();
    if (g->empty()) return {};
    std::vector<std::uint8_t> v = std::move(g->back());
    g->pop_back();
    return v;
  }
  void devolver(std::vector<std::uint8_t> v) {
    auto g = livres.travar();
    if (g->size() < MAXIMO) g->push_back(std::move(v));
  }
};

// The blur of the picture shown at source time s (100-ns units), as the
// drawing will ask for it; none without areas in view.
Resultado<std::optional<BlurQuadro>> blur_da_fonte(const LacoQuadros& l, const std::array<float, 4>& video,
                                                   OficinaBlur& oficina, SobrasBlur& sobras, const Amostra& amostra,
                                                   std::int64_t s) {
  const double t = double(s) / 10'000'000.0;
  const auto areas = areas_blur(l.cena.anotacoes, t);
  const std::span<const AreaBlur> usadas(areas.data(), std::min<std::size_t>(areas.size(), 8));
  const auto camera = camera_em(l.cena.trilha_camera, t);
  const auto caixa = caixa_blur(video.data(), camera.data(), usadas, l.compositor.largura, l.compositor.altura);
  if (!caixa) return std::nullopt;
  auto img = amostra.quadro.bgra();
  if (!img) return std::unexpected(img.error());
  if (!img->dados || img->passo != std::int32_t(img->largura * 4)) return std::nullopt;  // left to the drawing
  BlurQuadro b;
  // Every byte of the box is written, so a used picture needs no clearing.
  b.bgra = sobras.tirar();
  preparar_blur(img->dados, img->largura, img->altura, video.data(), camera.data(), usadas, *caixa, oficina, b);
  return b;
}

// Decodes and picks the picture of every output slot, piece by piece, with
// its BGRA conversion and blur made here, off the drawing's thread.
void ler_fonte(LacoQuadros& l, const std::array<float, 4>& video, const std::atomic<bool>& parar,
               SobrasBlur& sobras, FilaLimitada<Lido>& saida) {
  const auto erro = [&](Erro e) { saida.colocar(Lido{.erro = std::move(e)}); };
  OficinaBlur oficina;
  const Gravacao& g = l.projeto.gravacoes.front();
  const auto trechos = trechos_mantidos(l.projeto.edicao, g.duracao);
  const double fps = double(l.fps);
  std::uint64_t n = 0;
  double a = 0.0;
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
      if (auto img = mostrada->quadro.bgra(); !img) return erro(std::move(img.error()));
      auto blur = blur_da_fonte(l, video, oficina, sobras, *mostrada, s);
      if (!blur) return erro(std::move(blur.error()));
      if (!saida.colocar(Lido{.n = n, .t = t, .s = s, .carga = Fonte{*mostrada, std::move(*blur)}})) return;
    }
    a = e;
  }
  saida.colocar(Lido{.n = n, .fim = true});
}

// Draws each picture with what lies over it into a free render target.
void desenhar_fonte(LacoQuadros& l, FilaLimitada<Lido>& entrada,
                    FilaLimitada<std::shared_ptr<plataforma::gpu::Textura>>& livres, SobrasBlur& sobras,
                    FilaLimitada<Desenhado>& saida) {
  while (auto passo = entrada.tirar()) {
    if (passo->erro || passo->fim) {
      saida.colocar(Desenhado{.n = passo->n, .erro = std::move(passo->erro), .fim = passo->fim});
      return;
    }
    auto alvo = livres.tirar();
    if (!alvo) return;
    l.compositor.alvo = std::move(*alvo);
    Fonte& f = *passo->carga;
    auto r = desenhar_instante(l.compositor, l.cena, l.webcam, f.amostra, double(passo->s) / 10'000'000.0,
                               f.blur ? &*f.blur : nullptr);
    // The box is uploaded by now.
    if (f.blur) sobras.devolver(std::move(f.blur->bgra));
    if (!r) {
      saida.colocar(Desenhado{.erro = std::move(r.error())});
      return;
    }
    if (!saida.colocar(Desenhado{.n = passo->n, .t = passo->t, .carga = l.compositor.alvo})) return;
  }
}

// The stages' threads; stopped and joined however the loop ends.
struct Estagios {
  std::atomic<bool> parar{false};
  FilaLimitada<Lido> lidos{ADIANTE};
  FilaLimitada<std::shared_ptr<plataforma::gpu::Textura>> livres{ALVOS};
  FilaLimitada<Desenhado> desenhados{ALVOS};
  SobrasBlur sobras;
  std::vector<std::thread> threads;
  ~Estagios() {
    parar.store(true);
    lidos.fechar();
    livres.fechar();
    desenhados.fechar();
    for (std::thread& t : threads) t.join();
  }
};

}  // namespace

Resultado<std::uint64_t> percorrer_quadros(LacoQuadros& l, const AoQuadro& ao_quadro) {
  Estagios e;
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
    e.threads.emplace_back([&] {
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
  // The frames reach the format, and progress is reported, on this thread.
  while (auto passo = e.desenhados.tirar()) {
    if (passo->erro) return std::unexpected(std::move(*passo->erro));
    if (passo->fim || l.cancelar.load()) return passo->n;
    if (auto r = ao_quadro(passo->n, passo->t, **passo->carga); !r) return std::unexpected(r.error());
    e.livres.colocar(std::move(*passo->carga));
    enviar_progresso(l.progresso, passo->n + 1);
  }
  return falha("alvo");
}

}  // namespace nodi
