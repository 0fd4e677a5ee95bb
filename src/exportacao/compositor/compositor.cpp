#include "exportacao/compositor/compositor.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

namespace nodi {

namespace gpu = plataforma::gpu;

std::array<float, 4> retangulo_video(std::uint32_t W, std::uint32_t H, float padding, std::uint32_t lg,
                                     std::uint32_t ag) {
  const double s = double(std::min(W, H)) / 1080.0;
  double p = double(padding) * s;
  p = std::min(p, double(W) / 2.0 - 1.0);
  p = std::min(p, double(H) / 2.0 - 1.0);
  p = std::max(p, 0.0);
  const double cw = double(W) - 2.0 * p, ch = double(H) - 2.0 * p;
  const double r = double(lg) / double(std::max<std::uint32_t>(ag, 1));
  double w, h;
  if (r < cw / ch) {
    w = r * ch;
    h = ch;
  } else {
    w = cw;
    h = cw / r;
  }
  // An edge less than a pixel from the frame's goes to it, as in the
  // preview: a recording a little off the frame's aspect (1364 x 768 in
  // 16:9, padding 0) showed the background as a faint line along the edge.
  double x = (double(W) - w) / 2.0, y = (double(H) - h) / 2.0;
  if (x < 1.0) x = 0.0, w = double(W);
  if (y < 1.0) y = 0.0, h = double(H);
  return {float(x), float(y), float(w), float(h)};
}

namespace {

// A two-character hexadecimal piece at byte `i`; `falta` when it is not there
// or does not parse.
int peca_hex(std::string_view t, std::size_t i, int falta, int invalida) {
  if (t.size() < i + 2) return falta;
  // A piece cut inside a multi-byte character is missing.
  const auto continuacao = [](unsigned char c) { return (c & 0xC0) == 0x80; };
  if (continuacao((unsigned char)t[i]) || (i + 2 < t.size() && continuacao((unsigned char)t[i + 2])))
    return falta;
  unsigned v = 0;
  const char* fim = t.data() + i + 2;
  auto [ptr, ec] = std::from_chars(t.data() + i, fim, v, 16);
  if (ec != std::errc() || ptr != fim || v > 255) return invalida;
  return int(v);
}

}  // namespace

std::array<float, 4> cor_hex_para_oklab(std::string_view t) {
  while (!t.empty() && t.front() == '#') t.remove_prefix(1);
  double c[3];
  for (int k = 0; k < 3; ++k) {
    const double v = double(peca_hex(t, std::size_t(k) * 2, 0, 0)) / 255.0;
    c[k] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  }
  const double l = std::cbrt(0.4122214708 * c[0] + 0.5363377054 * c[1] + 0.0514459929 * c[2]);
  const double m = std::cbrt(0.2119034982 * c[0] + 0.6806995451 * c[1] + 0.1073969566 * c[2]);
  const double s = std::cbrt(0.0883024619 * c[0] + 0.2817188376 * c[1] + 0.6299787005 * c[2]);
  return {float(0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s),
          float(1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s),
          float(0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s), 1.0f};
}

std::array<float, 3> cor_clique_de(std::string_view t) {
  while (!t.empty() && t.front() == '#') t.remove_prefix(1);
  std::array<float, 3> r{};
  for (int k = 0; k < 3; ++k) r[std::size_t(k)] = float(peca_hex(t, std::size_t(k) * 2, 255, 255)) / 255.0f;
  return r;
}

namespace {

// A box in output pixels (x, y, width, height) widened to whole pixels and
// a pixel more for a smoothed edge, inside a W x H frame.
gpu::Retangulo pixels_em_volta(const float caixa[4], std::uint32_t W, std::uint32_t H) {
  const auto limite = [](double x, std::uint32_t max) { return std::int32_t(std::clamp(x, 0.0, double(max))); };
  return {limite(std::floor(double(caixa[0])) - 1.0, W), limite(std::floor(double(caixa[1])) - 1.0, H),
          limite(std::ceil(double(caixa[0]) + caixa[2]) + 1.0, W),
          limite(std::ceil(double(caixa[1]) + caixa[3]) + 1.0, H)};
}

// Draws the compositor's fixed picture and finds the video's box: the
// video rectangle widened by a pixel for its smoothed edge.
Resultado<void> desenhar_fixo(Compositor& c) {
  auto programa = compilar_shader(*c.gpu, vertice_fundo(), fragmento_fixo(), "P");
  if (!programa) return std::unexpected(programa.error());
  auto t = c.gpu->criar_textura({c.largura, c.altura, 87});
  if (!t) return std::unexpected(t.error());
  if (!*t) return falha("alvo");
  c.fixo = std::move(*t);
  gpu::Desenho d;
  d.programa = programa->get();
  d.constantes = &c.constantes_fundo;
  d.tamanho_constantes = sizeof c.constantes_fundo;
  if (auto r = c.gpu->desenhar(*c.fixo, &d, 1); !r) return r;
  c.caixa_video = pixels_em_volta(c.constantes_fundo.video, c.largura, c.altura);
  return {};
}

}  // namespace

Resultado<Compositor> criar_compositor(std::shared_ptr<gpu::ConjuntoGpu> g, std::uint32_t W, std::uint32_t H,
                                       const Visual& visual, std::uint32_t lg, std::uint32_t ag) {
  if (!g) return falha("alvo");
  Compositor c;
  c.gpu = std::move(g);
  // P's vertex stage first, then P, then Q's stages.
  const std::string vf = vertice_fundo(), vs = vertice_sobre();
  auto p = compilar_shader(*c.gpu, vf, fragmento_fundo(false), "P");
  if (!p) return std::unexpected(p.error());
  c.fundo = std::move(*p);
  auto pb = compilar_shader(*c.gpu, vf, fragmento_fundo(true), "P");
  if (!pb) return std::unexpected(pb.error());
  c.fundo_blur = std::move(*pb);
  for (int m = 0; m < 6; ++m) {
    auto q = compilar_shader(*c.gpu, vs, fragmento_sobre(m), "Q");
    if (!q) return std::unexpected(q.error());
    c.sobre[std::size_t(m)] = std::move(*q);
  }
  auto alvo = c.gpu->criar_textura({W, H, 87});
  if (!alvo) return std::unexpected(alvo.error());
  if (!*alvo) return falha("alvo");
  c.alvo = std::move(*alvo);

  ConstantesFundo& k = c.constantes_fundo;
  const double s = double(std::min(W, H)) / 1080.0;
  const auto v = retangulo_video(W, H, visual.padding, lg, ag);
  std::copy(v.begin(), v.end(), k.video);
  k.raio = float(std::min({double(visual.raio) * s, double(v[2]) / 2.0, double(v[3]) / 2.0}));
  k.sombraY = float(40.0 * s);
  k.sombraSigma = float(std::max(50.0 * s, 0.01));
  k.sombraAlfa = float(0.75 * std::clamp(double(visual.sombra), 0.0, 1.0));
  std::array<float, 4> a, b;
  double angulo = 180.0;
  if (const auto* gr = std::get_if<FundoGradiente>(&visual.fundo)) {
    a = cor_hex_para_oklab(gr->de);
    b = cor_hex_para_oklab(gr->ate);
    angulo = double(gr->angulo);
  } else {
    a = b = cor_hex_para_oklab(std::get<FundoCor>(visual.fundo).cor);
  }
  std::copy(a.begin(), a.end(), k.corA);
  std::copy(b.begin(), b.end(), k.corB);
  const double rad = angulo * 3.14159265358979323846 / 180.0;
  k.dir[0] = float(std::sin(rad));
  k.dir[1] = float(-std::cos(rad));
  k.comprimento =
      float(std::max(std::abs(std::cos(rad)) * double(H) + std::abs(std::sin(rad)) * double(W), 1.0));
  k.borda = visual.borda ? float(2.0 * s) : 0.0f;
  k.tela[0] = float(W);
  k.tela[1] = float(H);
  k.camera[0] = 0.5f;
  k.camera[1] = 0.5f;
  k.camera[2] = 1.0f;
  c.largura = W;
  c.altura = H;
  c.largura_gravacao = lg;
  c.altura_gravacao = ag;
  if (auto r = desenhar_fixo(c); !r) return std::unexpected(r.error());
  return c;
}

namespace {

// Makes `t` hold a w x h BGRA texture with mips, reusing one of that size.
Resultado<void> textura_com_mips(gpu::ConjuntoGpu& g, std::shared_ptr<gpu::Textura>& t, std::uint32_t w,
                                 std::uint32_t h, const char* nome) {
  if (t && t->descricao().largura == w && t->descricao().altura == h) return {};
  gpu::DescricaoTextura d{w, h, 87};
  d.mips = true;
  auto n = g.criar_textura(d);
  if (!n) return std::unexpected(n.error());
  if (!*n) return falha(nome);
  t = std::move(*n);
  return {};
}

// Rows of `passo` bytes (negative: bottom-up, `pixels` at the top row)
// packed into `buffer` unless they already are.
const std::uint8_t* linhas_juntas(std::vector<std::uint8_t>& buffer, const std::uint8_t* pixels,
                                  std::int32_t passo, std::uint32_t w, std::uint32_t h) {
  const std::size_t b = std::size_t(w) * 4;
  if (passo == std::int32_t(b)) return pixels;
  buffer.resize(b * h);
  for (std::uint32_t y = 0; y < h; ++y)
    std::memcpy(buffer.data() + std::size_t(y) * b, pixels + std::ptrdiff_t(y) * passo, b);
  return buffer.data();
}

// The four bands of the frame around the video's box.
std::array<gpu::Retangulo, 4> fora_do_video(const Compositor& c) {
  const gpu::Retangulo& cv = c.caixa_video;
  const std::int32_t W = std::int32_t(c.largura), H = std::int32_t(c.altura);
  return {gpu::Retangulo{0, 0, W, cv.top}, gpu::Retangulo{0, cv.bottom, W, H},
          gpu::Retangulo{0, cv.top, cv.left, cv.bottom}, gpu::Retangulo{cv.right, cv.top, W, cv.bottom}};
}

// The items' constants, as program Q reads them; nullopt for a skipped one.
struct ItemQ {
  ConstantesSobre k{};
  int modo = 0;
  const gpu::Textura* textura = nullptr;
};

std::optional<ItemQ> constantes_item(const Compositor& c, const ItemSobreposto& item) {
  ItemQ q;
  ConstantesSobre& k = q.k;
  k.tela[0] = float(c.largura);
  k.tela[1] = float(c.altura);
  std::copy_n(c.constantes_fundo.video, 4, k.video);
  k.raio = c.constantes_fundo.raio;
  const auto sem_recorte = [&k] {
    k.video[0] = k.video[1] = -100000.0f;
    k.video[2] = k.video[3] = 200000.0f;
    k.raio = 0;
  };
  const auto caixa = [&k](float x, float y, float w, float h) {
    k.caixa[0] = x;
    k.caixa[1] = y;
    k.caixa[2] = w;
    k.caixa[3] = h;
  };
  const auto textura = [](const std::vector<TexturaSobreposta>& l, std::uint64_t i) -> const gpu::Textura* {
    return i < l.size() ? l[i].textura.get() : nullptr;
  };
  const bool ok = std::visit(
      [&](const auto& it) -> bool {
        using T = std::decay_t<decltype(it)>;
        k.alfa = it.alfa;
        if constexpr (std::is_same_v<T, ImagemCursor> || std::is_same_v<T, ImagemAnotacao>) {
          q.modo = 0;
          caixa(it.x, it.y, it.largura, it.altura);
          q.textura =
              textura(std::is_same_v<T, ImagemCursor> ? c.texturas_cursor : c.texturas_anotacoes, it.indice);
          return q.textura != nullptr;
        } else if constexpr (std::is_same_v<T, Anel> || std::is_same_v<T, Disco>) {
          q.modo = std::is_same_v<T, Anel> ? 1 : 2;
          caixa(it.x - it.raio, it.y - it.raio, 2 * it.raio, 2 * it.raio);
          k.cor[0] = it.r;
          k.cor[1] = it.g;
          k.cor[2] = it.b;
          k.cor[3] = 1;
          if constexpr (std::is_same_v<T, Anel>) k.espessura = it.espessura;
          return true;
        } else if constexpr (std::is_same_v<T, Destaque>) {
          q.modo = 3;
          caixa(c.constantes_fundo.video[0], c.constantes_fundo.video[1], c.constantes_fundo.video[2],
                c.constantes_fundo.video[3]);
          k.cor[0] = it.x;
          k.cor[1] = it.y;
          k.cor[2] = it.largura;
          k.cor[3] = it.altura;
          k.espessura = it.raio;
          return true;
        } else if constexpr (std::is_same_v<T, ItemWebcam>) {
          q.modo = 4;
          caixa(it.x, it.y, it.lado, it.lado);
          std::copy(it.recorte.begin(), it.recorte.end(), k.cor);
          k.espessura = it.raio;
          k.extra[0] = it.borda;
          k.extra[1] = it.espelhar ? 1.0f : 0.0f;
          sem_recorte();
          q.textura = c.webcam.get();
          return q.textura != nullptr;
        } else {
          q.modo = 5;
          caixa(it.x - 3 * it.sigma, it.y - 3 * it.sigma, it.largura + 6 * it.sigma,
                it.altura + 6 * it.sigma);
          k.cor[0] = it.x;
          k.cor[1] = it.y;
          k.cor[2] = it.largura;
          k.cor[3] = it.altura;
          k.espessura = it.raio;
          k.extra[0] = std::max(it.sigma, 0.5f);
          sem_recorte();
          return true;
        }
      },
      item);
  if (!ok || !(k.alfa > 0.001f)) return std::nullopt;
  k.modo = float(q.modo);
  return q;
}

// The areas in use this frame.
std::span<const AreaBlur> areas_em_uso(const Compositor& c) {
  return std::span(c.blur.data(), std::min<std::size_t>(c.nblur, c.blur.size()));
}

// Puts the frame's blur over `caixa` in `borrado`: `pronto` when it was
// worked out ahead for this box, camera and areas, else worked out here
// from `linhas`, the source's level 0 in memory.
Resultado<void> media_blur(Compositor& c, const gpu::Retangulo& caixa, const std::uint8_t* pixels,
                           std::int32_t passo, const BlurQuadro* pronto) {
  if (!c.borrado) {
    auto n = c.gpu->criar_textura({c.largura, c.altura, 87});
    if (!n) return std::unexpected(n.error());
    if (!*n) return falha("alvo");
    c.borrado = std::move(*n);
    // Nothing of the blur where no box has been yet.
    const std::vector<std::uint8_t> vazio(std::size_t(c.largura) * c.altura * 4, 0);
    if (auto r = c.gpu->enviar(*c.borrado, vazio.data(), std::size_t(c.largura) * 4); !r) return r;
  }
  if (!pronto || !pronto->serve(caixa, c.constantes_fundo.camera, areas_em_uso(c))) {
    const auto& d = c.origem->descricao();
    const std::uint8_t* linhas = linhas_juntas(c.buffer_linhas, pixels, passo, d.largura, d.altura);
    preparar_blur(linhas, d.largura, d.altura, c.constantes_fundo.video, c.constantes_fundo.camera, areas_em_uso(c),
                  caixa, c.oficina_blur, c.quadro_blur);
    pronto = &c.quadro_blur;
  }
  const auto bw = std::uint32_t(caixa.right - caixa.left), bh = std::uint32_t(caixa.bottom - caixa.top);
  return c.gpu->enviar_em(*c.borrado, caixa.left, caixa.top, pronto->bgra.data(), std::size_t(bw) * 4, bw, bh);
}

// The parts of a box of program Q (x, y, width, height in output pixels)
// outside the video's box, widened to whole pixels and a pixel more.
std::vector<gpu::Retangulo> regioes_fora(const Compositor& c, const float caixa[4]) {
  const gpu::Retangulo b = pixels_em_volta(caixa, c.largura, c.altura);
  std::vector<gpu::Retangulo> r;
  for (const gpu::Retangulo& f : fora_do_video(c)) {
    const gpu::Retangulo i{std::max(f.left, b.left), std::max(f.top, b.top), std::min(f.right, b.right),
                           std::min(f.bottom, b.bottom)};
    if (i.right > i.left && i.bottom > i.top) r.push_back(i);
  }
  return r;
}

// Records what this frame's items cover outside the video in the current
// target and answers what to restore there first: what they covered the
// last time it was drawn, or all of it when it never was.
// `antes` gets the frame the target last held, 0 when none.
std::vector<gpu::Retangulo> trocar_cobertos(Compositor& c, std::vector<gpu::Retangulo> cobertos,
                                            std::uint64_t& antes) {
  std::erase_if(c.cobertos, [](const Compositor::Cobertos& a) { return a.alvo.expired(); });
  for (Compositor::Cobertos& a : c.cobertos)
    if (a.alvo.lock() == c.alvo) {
      std::swap(a.regioes, cobertos);
      antes = std::exchange(a.quadro, c.quadros);
      return cobertos;
    }
  c.cobertos.push_back({c.alvo, std::move(cobertos), c.quadros});
  antes = 0;
  const auto f = fora_do_video(c);
  return {f.begin(), f.end()};
}

// Frames whose boxes are kept: more than the render targets that circulate.
constexpr std::size_t DANOS_GUARDADOS = 8;

// The region of the output that differs from the frame before: the changed
// source box where the video shows it, and where items are and were. None
// (all of it) when the view moved, a blur is in it, or the source's change
// is unknown.
std::optional<Regiao> dano_do_quadro(Compositor& c, const std::optional<std::array<float, 4>>& mudou, bool blur,
                                     const std::vector<gpu::Retangulo>& itens) {
  const bool mesma_vista = c.quadros > 1 && c.camera == c.camera_antes && !blur && !c.blur_antes;
  c.camera_antes = c.camera;
  c.blur_antes = blur;
  std::vector<gpu::Retangulo> antes = std::exchange(c.itens_antes, itens);
  if (!mesma_vista || !mudou) return std::nullopt;
  const ConstantesFundo& k = c.constantes_fundo;
  Regiao d;
  const auto& m = *mudou;
  // Where the video shows the changed box: as a blur area's box.
  const AreaBlur area{m[0], m[1], m[2], m[3], 0};
  if (m[2] > m[0] && m[3] > m[1])
    if (auto b = caixa_blur(k.video, k.camera, std::span(&area, 1), c.largura, c.altura))
      juntar(d, cortar(*b, c.caixa_video));
  for (const gpu::Retangulo& r : itens) juntar(d, r);
  for (const gpu::Retangulo& r : antes) juntar(d, r);
  return d;
}

}  // namespace

std::uint32_t ultimo_nivel_mips(std::uint32_t largura, std::uint32_t altura, double mostrada_largura,
                                double mostrada_altura) {
  const double r = std::max(double(largura) / std::max(mostrada_largura, 1e-9),
                            double(altura) / std::max(mostrada_altura, 1e-9));
  // The mip chain matters only where the frame is shown smaller than it is
  // (the blur makes its own levels on the CPU); elsewhere level 0 alone
  // gives the same picture. Filling only the levels read (at 1080p, one of
  // eleven) took the chain from about 9 ms a frame to 3 on a software
  // rasterizer, the picture the same byte for byte.
  std::uint32_t n = 0;
  // The level the scale reads and the one above it, as a driver's level of
  // detail may run up to half a level above the scale's.
  if (r > 1.0) n = std::uint32_t(std::min(std::ceil(std::log2(r)) + 1.0, double(gpu::TODOS_OS_NIVEIS)));
  return n;
}

Resultado<const gpu::Textura*> compor_origem(Compositor& c, const std::uint8_t* pixels, std::int32_t passo,
                                             const std::vector<ItemSobreposto>& itens, const BlurQuadro* blur,
                                             gpu::Cerca* cerca, const std::optional<std::array<float, 4>>& mudou,
                                             std::optional<Regiao>* mudou_saida) {
  if (!c.origem) return falha("textura de origem");
  ConstantesFundo& k = c.constantes_fundo;
  k.camera[0] = c.camera[0];
  k.camera[1] = c.camera[1];
  k.camera[2] = c.camera[2];
  c.nblur = std::min<std::uint32_t>(c.nblur, 8);
  k.nblur = float(c.nblur);
  for (std::uint32_t b = 0; b < 8; ++b) {
    const AreaBlur& a = c.blur[b];
    k.blur[b][0] = a.x0;
    k.blur[b][1] = a.y0;
    k.blur[b][2] = a.x1;
    k.blur[b][3] = a.y1;
    k.blurAlfa[b / 4][b % 4] = a.opacidade;
  }
  // Blur areas out of view draw nothing, and need no levels of their own.
  const std::optional<gpu::Retangulo> tesoura = caixa_blur(k.video, k.camera, areas_em_uso(c), c.largura, c.altura);
  const gpu::Retangulo& cv = c.caixa_video;

  std::vector<ItemQ> qs;
  qs.reserve(itens.size());
  for (const ItemSobreposto& item : itens)
    if (auto q = constantes_item(c, item)) qs.push_back(*q);
  // Around the video the frame is the fixed picture: a target drawn before
  // needs it back only where items covered it then.
  std::vector<gpu::Retangulo> cobertos;
  for (const ItemQ& q : qs)
    for (const gpu::Retangulo& r : regioes_fora(c, q.k.caixa)) cobertos.push_back(r);
  ++c.quadros;
  std::uint64_t antes = 0;
  std::vector<gpu::Retangulo> repor = trocar_cobertos(c, std::move(cobertos), antes);
  if (auto r = c.gpu->copiar_regioes(*c.alvo, *c.fixo, repor); !r) return std::unexpected(r.error());
  // Every item is redrawn where it lies: a webcam picture or an animation
  // changes it without moving it.
  std::vector<gpu::Retangulo> caixas_itens;
  caixas_itens.reserve(qs.size());
  for (const ItemQ& q : qs) caixas_itens.push_back(pixels_em_volta(q.k.caixa, c.largura, c.altura));
  std::optional<Regiao> dano;
  if (c.so_o_que_mudou) {
    dano = dano_do_quadro(c, mudou, tesoura.has_value(), caixas_itens);
    anotar(c.danos, {c.quadros, dano}, DANOS_GUARDADOS);
  }
  if (mudou_saida) *mudou_saida = dano;
  // Outside this region the target holds this frame already; every draw
  // is cut to it (items blend, so one drawn twice would show darker).
  const std::optional<Regiao> refazer =
      c.so_o_que_mudou ? mudado_desde(c.danos, antes, c.quadros) : std::nullopt;

  std::vector<gpu::Desenho> desenhos;
  desenhos.reserve(itens.size() + 2);
  gpu::Desenho p;
  p.programa = c.fundo.get();
  p.textura = c.origem.get();
  p.mais[0] = c.fixo.get();
  p.constantes = &k;
  p.tamanho_constantes = sizeof k;
  p.tesoura = cv;
  if (refazer) {
    // No blur here: a frame with one is drawn whole.
    for (const gpu::Retangulo& r : *refazer) {
      p.tesoura = cortar(cv, r);
      if (!vazia(*p.tesoura)) desenhos.push_back(p);
    }
  } else if (!tesoura) {
    desenhos.push_back(p);
  } else {
    const gpu::Retangulo& b = *tesoura;
    if (auto r = media_blur(c, b, pixels, passo, blur); !r) return std::unexpected(r.error());
    // The whole video without the blur, then its box again with it: the
    // box is shaded twice, but drawing around it in four scissored pieces
    // instead made a blurred export about 4 % slower on the software
    // rasterizer. Nothing blends, so the pixels are the same.
    desenhos.push_back(p);
    p.mais[1] = c.borrado.get();
    p.programa = c.fundo_blur.get();
    p.tesoura = b;
    desenhos.push_back(p);
  }
  for (std::size_t i = 0; i < qs.size(); ++i) {
    const ItemQ& q = qs[i];
    gpu::Desenho dq;
    dq.programa = c.sobre[std::size_t(q.modo)].get();
    dq.textura = q.textura;
    dq.constantes = &q.k;
    dq.tamanho_constantes = sizeof q.k;
    dq.vertices = 4;
    dq.faixa = true;
    dq.mistura = true;
    if (!refazer) {
      desenhos.push_back(dq);
      continue;
    }
    for (const gpu::Retangulo& r : *refazer)
      if (!vazia(cortar(caixas_itens[i], r))) {
        dq.tesoura = r;
        desenhos.push_back(dq);
      }
  }
  if (cerca) {
    auto r = c.gpu->desenhar_adiado(*c.alvo, desenhos.data(), desenhos.size());
    if (!r) return std::unexpected(r.error());
    *cerca = std::move(*r);
  } else if (auto r = c.gpu->desenhar(*c.alvo, desenhos.data(), desenhos.size()); !r) {
    return std::unexpected(r.error());
  }
  return c.alvo.get();
}

std::uint32_t nivel_origem(const float video[4], const float camera[3], std::uint32_t largura,
                           std::uint32_t altura) {
  return ultimo_nivel_mips(largura, altura, double(video[2]) * double(camera[2]),
                           double(video[3]) * double(camera[2]));
}

std::uint32_t niveis_na_cpu(std::uint32_t largura, std::uint32_t altura, std::uint32_t ultimo_nivel) {
  // The rasterizer fills a level in a pass of its own, about 10 ms of its
  // threads for a 1080p source's first two; halving on the CPU takes under
  // one on one thread, with the same bytes where the sides are even.
  if (ultimo_nivel > NIVEL_MIPS_BLUR || !niveis_exatos(largura, altura, ultimo_nivel)) return 0;
  return ultimo_nivel;
}

Resultado<void> enviar_com_niveis(gpu::ConjuntoGpu& g, std::shared_ptr<gpu::Textura>& t, const std::uint8_t* pixels,
                                  std::size_t passo, std::uint32_t largura, std::uint32_t altura,
                                  std::uint32_t ultimo_nivel, std::span<const std::uint8_t* const> niveis,
                                  const Regiao* so) {
  if (!pixels || largura == 0 || altura == 0) return falha("buffer vazio");
  const gpu::Textura* antes = t.get();
  if (auto r = textura_com_mips(g, t, largura, altura, "textura"); !r) return r;
  if (so && t.get() == antes) {
    if (auto r = g.enviar_regioes(*t, pixels, passo, *so); !r) return r;
  } else if (auto r = g.enviar(*t, pixels, passo); !r) {
    return r;
  }
  if (ultimo_nivel > 0 && niveis.size() >= ultimo_nivel) return g.enviar_mips(*t, niveis.first(ultimo_nivel));
  return g.gerar_mips(*t, ultimo_nivel);
}

Resultado<std::uint32_t> enviar_com_mips(gpu::ConjuntoGpu& g, std::shared_ptr<gpu::Textura>& t,
                                         std::vector<std::uint8_t>& buffer, OficinaBlur& oficina,
                                         const std::uint8_t* pixels, std::int32_t passo, std::uint32_t largura,
                                         std::uint32_t altura, std::uint32_t ultimo_nivel) {
  if (!pixels || largura == 0 || altura == 0) return falha("buffer vazio");
  const std::uint8_t* linhas = linhas_juntas(buffer, pixels, passo, largura, altura);
  const std::uint32_t feitos = niveis_na_cpu(largura, altura, ultimo_nivel);
  fazer_niveis(linhas, largura, altura, feitos, oficina);
  std::array<const std::uint8_t*, NIVEL_MIPS_BLUR> niveis{};
  for (std::uint32_t n = 0; n < feitos; ++n) niveis[n] = oficina.niveis[n].bgra.data();
  if (auto r = enviar_com_niveis(g, t, linhas, std::size_t(largura) * 4, largura, altura, ultimo_nivel,
                                 std::span(niveis.data(), feitos));
      !r)
    return std::unexpected(r.error());
  return feitos;
}

Resultado<const gpu::Textura*> compor_quadro(Compositor& c, const std::uint8_t* pixels, std::int32_t passo,
                                             std::uint32_t largura, std::uint32_t altura,
                                             const std::vector<ItemSobreposto>& itens, const BlurQuadro* blur) {
  if (!pixels || largura == 0 || altura == 0) return falha("sem quadro");
  if (auto r = enviar_com_mips(*c.gpu, c.origem, c.buffer_linhas, c.oficina_blur, pixels, passo, largura, altura,
                               nivel_origem(c.constantes_fundo.video, c.camera.data(), largura, altura));
      !r)
    return std::unexpected(r.error());
  return compor_origem(c, pixels, passo, itens, blur);
}

std::uint32_t ultimo_nivel_webcam(std::uint32_t largura, std::uint32_t altura, float lado) {
  const double f = double(std::min(largura, altura)) / std::max(double(lado), 1e-9);
  return ultimo_nivel_mips(largura, altura, largura / f, altura / f);
}

Resultado<void> textura_webcam(Compositor& c, std::uint32_t largura, std::uint32_t altura,
                               const std::uint8_t* pixels, std::int32_t passo, std::uint32_t ultimo_nivel) {
  std::vector<std::uint8_t> buffer;
  OficinaBlur niveis;
  if (auto r = enviar_com_mips(*c.gpu, c.webcam, buffer, niveis, pixels, passo, largura, altura, ultimo_nivel); !r)
    return std::unexpected(r.error());
  return {};
}

}  // namespace nodi
