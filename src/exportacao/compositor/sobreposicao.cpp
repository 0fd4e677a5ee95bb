// The overlay items of a frame: annotations, clicks, the cursor and the
// webcam bubble, and the webcam picture that goes with them.
#include <algorithm>
#include <cmath>
#include <limits>

#include "exportacao/compositor/compositor.h"
#include "exportacao/leitor.h"
#include "exportacao/opcoes.h"

namespace nodi {

namespace {

float cubo(float x) {
  return x * x * x;
}

// The defaults show the whole picture: zoom 1 with the centre of the video at the centre of its
// rectangle.
struct Camera {
  float z = 1, cx = 0.5f, cy = 0.5f;
};

// Linear between the track's points around t (60 a second).
template <typename P, typename F>
auto entre_pontos(const std::vector<P>& trilha, double t, F f) {
  // `trilha` must hold at least one point, since size() - 1 wraps on an empty one; both callers
  // test that first. At t = 0.525, F_ is 31.5, so points 31 and 32 are mixed with w = 0.5.
  const double F_ = std::max(60.0 * t, 0.0);
  const std::size_t ultimo = trilha.size() - 1;
  // The limit is applied while the value is still a double, so a very late t never reaches the
  // integer cast. Past the end i and j are both the last point, which makes w irrelevant.
  const std::size_t i = std::min(std::size_t(std::min(std::floor(F_), double(ultimo))), ultimo);
  const std::size_t j = std::min(i + 1, ultimo);
  const float w = float(std::clamp(F_ - double(i), 0.0, 1.0));
  return f(trilha[i], trilha[j], w, i);
}

float mix(float a, float b, float w) {
  return a + (b - a) * w;
}

Camera camera_na_trilha(const CenaExportacao& cena, double t) {
  if (cena.trilha_camera.empty()) return {};
  return entre_pontos(cena.trilha_camera, t,
                      [](const PontoCamera& a, const PontoCamera& b, float w, std::size_t) {
                        return Camera{mix(a.escala, b.escala, w), mix(a.x, b.x, w), mix(a.y, b.y, w)};
                      });
}

// The click effects, then the cursor over them (k: output pixels per
// recording pixel at this zoom; P: recording point to output point).
template <typename Ponto>
void itens_cursor(const CenaExportacao& cena, double t, float k, const Ponto& P,
                  std::vector<ItemSobreposto>& itens) {
  // Sizes below are in recording pixels and v turns them into output pixels, so cursor and click
  // effects grow with the camera zoom.
  const float v = std::max(cena.tamanho, 0.1f) * k;
  const auto [cr, cg, cb] = cena.cor_clique;
  if (cena.clique && !cena.esconder) {
    for (const CliqueCena& c : cena.cliques) {
      // An effect lives for half a second from its click. At dt = 0.25, p is 0.5 and e is 0.875,
      // so the ring has radius 32.75 v and alpha 0.45: it grows fast at first while it fades
      // evenly.
      const double dt = t - c.t;
      if (!(dt >= 0 && dt < 0.5)) continue;
      const float p = float(2 * dt), e = 1 - cubo(1 - p);
      const auto s = P(float(c.x), float(c.y));
      if (cena.clique_estilo == "pulso") {
        itens.push_back(Disco{s[0], s[1], (6 + 30 * e) * v, cr, cg, cb, 0.35f * (1 - p)});
      } else if (cena.clique_estilo == "ponto") {
        // Opacity holds at 0.9 for the first 0.15 s (p < 0.3), then falls in a straight line to 0
        // at p = 1.
        itens.push_back(
            Disco{s[0], s[1], 7 * v, cr, cg, cb, p < 0.3f ? 0.9f : 0.9f * (1 - (p - 0.3f) / 0.7f)});
      } else {
        // Any style other than the two named above gets the ring.
        itens.push_back(Anel{s[0], s[1], (10 + 26 * e) * v, 3 * v, cr, cg, cb, 0.9f * (1 - p)});
      }
    }
  }
  struct Cursor {
    float x, y, alfa;
    std::int16_t forma;
  };
  // Position and opacity are blended, but the shape is an index, so it is taken from the earlier
  // point.
  const Cursor q = entre_pontos(
      cena.trilha_cursor, t, [](const PontoCursor& a, const PontoCursor& b, float w, std::size_t) {
        return Cursor{mix(a.x, b.x, w), mix(a.y, b.y, w), mix(a.alfa, b.alfa, w), a.forma};
      });
  if (!(q.alfa > 0.001f)) return;
  const auto s = P(q.x, q.y);
  if (cena.estilo == "ponto") {
    // The wider black disc goes in first and shows as a soft rim 1.5 v wide around the white one.
    itens.push_back(Disco{s[0], s[1], 9.5f * v, 0, 0, 0, 0.35f * q.alfa});
    // The index must fit both the shapes and their sizes; a negative or unknown one draws no
    // cursor.
    itens.push_back(Disco{s[0], s[1], 8 * v, 1, 1, 1, q.alfa});
  } else if (q.forma >= 0 && std::size_t(q.forma) < cena.formas.size() &&
             std::size_t(q.forma) < cena.tamanhos_cursor.size()) {
    const FormaCena& f = cena.formas[std::size_t(q.forma)];
    const auto [w, h] = cena.tamanhos_cursor[std::size_t(q.forma)];
    // Subtracting the scaled hotspot puts the shape's pointing pixel, not its corner, on the
    // recorded position.
    itens.push_back(ImagemCursor{s[0] - v * f.hotspot_x, s[1] - v * f.hotspot_y, v * float(w), v * float(h),
                                 q.alfa, std::uint64_t(q.forma)});
  }
}

}  // namespace

AnimacaoAnotacao animacao_anotacao(const Anotacao& a, double t) {
  AnimacaoAnotacao r;
  // Both ends of the interval are included; outside it the result keeps its defaults and callers
  // skip the annotation.
  if (t < a.inicio || t > a.fim) return r;
  r.visivel = true;
  // The exit fade stays at 1 until the last 0.2 s; with 0.1 s left it is 1 - 0.5³ = 0.875.
  const float saida = 1.0f - cubo(1.0f - float(std::clamp((a.fim - t) / 0.2, 0.0, 1.0)));
  const float x = float((t - a.inicio) / 0.35);
  const float entrada = 1.0f - cubo(1.0f - std::clamp(x, 0.0f, 1.0f));
  r.opacidade = entrada * saida;
  if (a.animacao == "pop") {
    const float f = std::clamp(x, 0.0f, 1.0f);
    r.opacidade = std::min(2.0f * x, 1.0f) * saida;
    // The scale starts at 0.6, overshoots and settles at 1: halfway (f = 0.5) it is already about
    // 1.035. Opacity runs on its own clock and is full after 0.175 s.
    r.escala = 0.6f + 0.4f * (1.0f + 2.70158f * cubo(f - 1.0f) + 1.70158f * (f - 1.0f) * (f - 1.0f));
  } else if (a.animacao == "deslizar") {
    r.deslocamento = 24.0f * (1.0f - entrada);
  } else if (a.animacao == "nenhuma") {
    // Replaces the entry and the exit fade alike, so the annotation switches on and off at full
    // opacity.
    r.opacidade = 1.0f;
  }
  return r;
}

std::vector<AreaBlur> areas_blur(const std::vector<Anotacao>& anotacoes, double t) {
  std::vector<AreaBlur> r;
  for (const Anotacao& a : anotacoes) {
    if (a.tipo != "blur") continue;
    const AnimacaoAnotacao an = animacao_anotacao(a, t);
    if (!an.visivel) continue;
    // Width and height may be negative, so the corners are sorted: x = 0.6 with w = -0.2 spans 0.4
    // to 0.6.
    r.push_back({std::min(a.x, a.x + a.w), std::min(a.y, a.y + a.h), std::max(a.x, a.x + a.w),
                 std::max(a.y, a.y + a.h), an.opacidade});
  }
  return r;
}

// Bottom to top: clicks, the cursor, spotlights, the other annotations. The
// cursor belongs to the recording, so a spotlight darkens it with the video;
// no annotation is ever darkened, whatever its place in the list.
std::vector<ItemSobreposto> itens_sobrepostos(const CenaExportacao& cena, double t) {
  std::vector<ItemSobreposto> itens;
  const Camera cam = camera_na_trilha(cena, t);
  const float vx = cena.video[0], vy = cena.video[1], vw = cena.video[2], vh = cena.video[3];
  const float k = cena.escala_video, u = cena.unidade, Z = cam.z;
  // The camera's point lands on the middle of the video rectangle and the rest scales around it by
  // Z. With the default camera this reduces to k * qx + vx.
  const auto P = [&](float qx, float qy) -> std::array<float, 2> {
    return {(k * qx - cam.cx * vw) * Z + (vx + vw / 2), (k * qy - cam.cy * vh) * Z + (vy + vh / 2)};
  };
  if (!cena.trilha_cursor.empty()) itens_cursor(cena, t, k * Z, P, itens);
  const float rw = cena.largura_gravacao, rh = cena.altura_gravacao;
  // Annotations and their pictures are paired by index, so the shorter list sets the limit.
  const std::size_t n = std::min(cena.anotacoes.size(), cena.imagens_anotacoes.size());
  // Pictures wait in their own list and are appended after the loop; pushed directly, a later
  // spotlight would cover them.
  std::vector<ItemSobreposto> imagens;
  for (std::size_t i = 0; i < n; ++i) {
    const Anotacao& a = cena.anotacoes[i];
    const AnimacaoAnotacao an = animacao_anotacao(a, t);
    if (!an.visivel) continue;
    if (a.tipo == "destaque") {
      // Spotlight coordinates are fractions of the recording, hence rw and rh; `caixa` below is
      // already in recording pixels.
      const auto p = P(std::min(a.x, a.x + a.w) * rw, std::min(a.y, a.y + a.h) * rh);
      itens.push_back(Destaque{p[0], p[1], std::abs(a.w) * rw * k * Z, std::abs(a.h) * rh * k * Z,
                               10 * u * k * Z, an.opacidade});
    } else if (cena.imagens_anotacoes[i]) {
      const auto& c = a.caixa;
      // Scaling is done about the box's centre: at 0.6 a box 100 wide becomes 60 wide and starts
      // 20 further right.
      const float cx = c[0] + c[2] / 2, cy = c[1] + c[3] / 2 + an.deslocamento * u;
      const float sw = c[2] * an.escala, sh = c[3] * an.escala;
      const auto p = P(cx - sw / 2, cy - sh / 2);
      imagens.push_back(
          ImagemAnotacao{p[0], p[1], sw * k * Z, sh * k * Z, an.opacidade, *cena.imagens_anotacoes[i]});
    }
  }
  itens.insert(itens.end(), imagens.begin(), imagens.end());
  return itens;
}

std::vector<ItemSobreposto> itens_webcam(const CenaExportacao& cena, double t) {
  std::vector<ItemSobreposto> itens;
  if (!cena.tamanho_quadro_webcam) return itens;
  float opacidade = 1;
  if (!cena.webcam_ocultos.empty()) {
    // n is the distance in seconds to the nearest hidden interval, 0 inside one. The bubble thus
    // fades over the 0.25 s on either side: with 2 to 4 hidden, t = 1.875 gives 0.5.
    double n = std::numeric_limits<double>::infinity();
    for (const auto& [ini, fim] : cena.webcam_ocultos)
      n = std::min(n, ini <= t && t <= fim ? 0.0 : std::min(std::abs(ini - t), std::abs(t - fim)));
    opacidade = float(std::min(4 * n, 1.0));
  }
  if (!(opacidade > 0.001f)) return itens;
  const float c = cena.lado_webcam, x = cena.posicao_webcam[0], y = cena.posicao_webcam[1];
  const float raio = cena.webcam_forma == "quadrado" ? 0.14f * c : 0.5f * c;
  const auto [w, h] = *cena.tamanho_quadro_webcam;
  // Crops the centred square in texture coordinates: 640x480 gives f = 480 and esq = 0.125, so
  // 0.125 to 0.875 is read across and the full height down. A zero side skips its division.
  const float fw = float(w), fh = float(h), f = std::min(fw, fh);
  const float esq = fw > 0 ? (fw - f) / 2 / fw : 0, topo = fh > 0 ? (fh - f) / 2 / fh : 0;
  if (cena.webcam_sombra) itens.push_back(Sombra{x, y + 0.04f * c, c, c, raio, 0.06f * c, opacidade});
  itens.push_back(ItemWebcam{cena.webcam_espelhar,
                             x,
                             y,
                             c,
                             raio,
                             {esq, topo, 1 - esq, 1 - topo},
                             cena.webcam_borda ? 0.03f * c : 0.0f,
                             opacidade});
  return itens;
}

// Two samples are held: `mostrado`, the last whose time has come, and `adiante`, the one after it.
// The returned pointer refers into `l`, so it holds only until the next call; null means there is
// no new picture to upload.
Resultado<const Amostra*> avancar_webcam(LeitorWebcam& l, double t) {
  const double ticks = t * 10'000'000.0;
  const std::int64_t T = std::isnan(ticks) ? 0 : saturar_i64(ticks);
  // Ticks are ten million a second. Going back more than 0.5 s, or more than 3 s past the next
  // sample, seeks; shorter jumps forward just read on, and shorter ones back keep the shown
  // sample.
  if ((l.mostrado && T < l.mostrado->tempo - 5'000'000) || (l.adiante && T > l.adiante->tempo + 30'000'000)) {
    if (auto r = buscar_leitor(l.leitor, std::max<std::int64_t>(T, 0)); !r)
      return std::unexpected(std::move(r.error()).contexto("buscar"));
    l.mostrado.reset();
    l.adiante.reset();
    l.esgotado = false;
  }
  const auto ler = [&l]() -> Resultado<void> {
    auto a = ler_amostra(l.leitor);
    if (!a) return std::unexpected(a.error());
    if (*a)
      l.adiante = std::move(**a);
    else
      l.esgotado = true;
    return {};
  };
  if (!l.adiante && !l.esgotado)
    if (auto r = ler(); !r) return std::unexpected(r.error());
  while (l.adiante && T >= l.adiante->tempo) {
    l.mostrado = std::move(l.adiante);
    l.adiante.reset();
    if (!l.esgotado)
      if (auto r = ler(); !r) return std::unexpected(r.error());
  }
  // Before the first sample's time the upcoming one is shown instead of nothing.
  const Amostra* a = l.mostrado ? &*l.mostrado : l.adiante ? &*l.adiante : nullptr;
  if (!a || a->tempo == l.tempo_enviado) return nullptr;
  l.tempo_enviado = a->tempo;
  return a;
}

Resultado<void> buscar_quadro_webcam(LeitorWebcam& l, double t, Compositor& c, float lado) {
  auto a = avancar_webcam(l, t);
  if (!a) return std::unexpected(a.error());
  if (!*a) return {};
  auto img = (*a)->quadro.bgra();
  if (!img) return std::unexpected(img.error());
  if (!img->dados) return falha("buffer vazio");
  // The bubble shows the picture's centred square at `lado`: its chain is
  // filled only as far as that reads. On the software rasterizer each level
  // is a pass of its own, and the whole chain of a 640x480 picture took
  // about 5 ms.
  const std::uint32_t ultimo = ultimo_nivel_webcam(img->largura, img->altura, lado);
  if (auto r = textura_webcam(c, img->largura, img->altura, img->dados, img->passo, ultimo); !r) {
    l.tempo_enviado = -1;  // put again next time
    return r;
  }
  return {};
}

}  // namespace nodi
