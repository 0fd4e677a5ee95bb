// The export scene: what every frame draws from, gathered once before the
// first frame, with the cursor images and annotation pictures on the GPU.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>

#include <fmt/format.h>

#include "base/registrar.h"
#include "editor/cursor/log.h"
#include "editor/projeto.h"
#include "exportacao/compositor/compositor.h"
#include "exportacao/compositor/fontes.h"
#include "exportacao/compositor/svg_anotacao.h"
#include "plataforma/png.h"
#include "plataforma/svg.h"

namespace nodi {

namespace gpu = plataforma::gpu;

namespace {

// The shortest decimal text that reads back as the same float, no exponent.
std::string numero(float v) {
  char b[64];
  auto [p, ec] = std::to_chars(b, b + sizeof b, v, std::chars_format::fixed);
  // The buffer holds any finite float in this notation: the longest, a tiny value with its leading
  // zeros, takes about fifty characters.
  return ec == std::errc() ? std::string(b, p) : "0";
}

std::string atributo(std::string_view t) {
  std::string r;
  // Ampersands go first. Quotes replaced before them would have the ampersand of their own
  // "&quot;" escaped again. With this order a"b&c becomes a&quot;b&amp;c.
  for (char c : t) r += c == '&' ? "&amp;" : std::string(1, c);
  std::string s;
  for (char c : r) s += c == '"' ? "&quot;" : std::string(1, c);
  return s;
}

// A picture annotation as SVG: the picture clipped to rounded corners, on a
// soft shadow when it has a background.
void svg_da_imagem(Anotacao& a, float rw, float rh) {
  // Sizes below are written for a recording whose shorter side is 1080 pixels and scaled from
  // there: at 2160 the corner radius of 10 becomes 20.
  const float u = std::min(rw, rh) / 1080.0f;
  // The box is in fractions of the recording, and its width or height may be negative. The size
  // drops the sign here, and the corner is found again at the end.
  const float w = std::abs(a.w) * rw, h = std::abs(a.h) * rh;
  // Room on every side for the shadow, which falls 8 units and blurs by 14. Without it the SVG's
  // own edge would cut the shadow off at the picture.
  const float m = a.fundo ? 40 * u : 0;
  const float W = w + 2 * m, H = h + 2 * m;
  const std::string sm = numero(m), sw = numero(w), sh = numero(h), rx = numero(10 * u);
  std::string s = fmt::format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"{0}\" "
      "height=\"{1}\" viewBox=\"0 0 {0} {1}\">",
      numero(W), numero(H));
  // The black rectangle casts the shadow and the picture is then painted over it. The filter
  // region is widened because the shadow spreads past the shape it comes from.
  if (a.fundo)
    s += fmt::format(
        "<defs><filter id=\"s\" x=\"-50%\" y=\"-50%\" width=\"200%\" height=\"200%\"><feDropShadow dx=\"0\" "
        "dy=\"{0}\" stdDeviation=\"{1}\" flood-color=\"#000\" flood-opacity=\"0.35\"/></filter></defs>"
        "<rect x=\"{2}\" y=\"{2}\" width=\"{3}\" height=\"{4}\" rx=\"{5}\" fill=\"#000\" "
        "filter=\"url(#s)\"/>",
        numero(8 * u), numero(14 * u), sm, sw, sh, rx);
  s += fmt::format(
      "<clipPath id=\"c\"><rect x=\"{0}\" y=\"{0}\" width=\"{1}\" height=\"{2}\" rx=\"{3}\"/></clipPath>"
      "<image x=\"{0}\" y=\"{0}\" width=\"{1}\" height=\"{2}\" preserveAspectRatio=\"none\" "
      "clip-path=\"url(#c)\" "
      "xlink:href=\"{4}\"/></svg>",
      sm, sw, sh, rx, atributo(a.texto));
  a.svg = std::move(s);
  // The box is in recording pixels and includes the margin, so the picture inside it lands where
  // the annotation says. With x 0.6, w -0.2 and a width of 1920, the picture is 384 wide and
  // starts at 768.
  a.caixa = {std::min(a.x, a.x + a.w) * rw - m, std::min(a.y, a.y + a.h) * rh - m, W, H};
}

// A white outline around the opaque parts: each pixel takes the largest
// alpha within two pixels as a white rim beneath it.
void contorno_branco(plataforma::ImagemRgba& img) {
  const std::int64_t w = img.largura, h = img.altura;
  // Alphas are read from this untouched copy. Read from the image being written, the rim of one
  // pixel would count as opaque for the next and the white would spread.
  const std::vector<std::uint8_t> o = img.pixels;
  for (std::int64_t y = 0; y < h; ++y)
    for (std::int64_t x = 0; x < w; ++x) {
      int e = 0;
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
          // Keeps the 13 offsets of a disc of radius 2, so the rim is rounded at corners instead
          // of square.
          if (dx * dx + dy * dy > 4) continue;
          const std::int64_t X = x + dx, Y = y + dy;
          if (X < 0 || Y < 0 || X >= w || Y >= h) continue;
          e = std::max<int>(e, o[std::size_t((Y * w + X) * 4 + 3)]);
        }
      std::uint8_t* p = img.pixels.data() + std::size_t((y * w + x) * 4);
      const double a = p[3] / 255.0, ob = e / 255.0;
      // The pixel over white, in straight alpha. A clear pixel beside an opaque one gets A = 1 and
      // turns white; an opaque pixel keeps its colour. Where both alphas are 0 the floor on the
      // divisor below avoids a division by zero.
      const double A = ob * (1 - a) + a;
      for (int k = 0; k < 3; ++k)
        p[k] = std::uint8_t(
            std::clamp(std::round((p[k] * a + 255.0 * ob * (1 - a)) / std::max(A, 0.000001)), 0.0, 255.0));
      p[3] = std::uint8_t(std::round(255.0 * A));
    }
}

// RGBA rows into the BGRA order textures keep.
std::vector<std::uint8_t> para_bgra(const std::vector<std::uint8_t>& rgba) {
  std::vector<std::uint8_t> r(rgba);
  for (std::size_t i = 0; i + 3 < r.size(); i += 4) std::swap(r[i], r[i + 2]);
  return r;
}

// The longest side a picture of the scene may have on this device.
std::uint32_t lado_textura(const gpu::ConjuntoGpu& g) {
  const std::uint32_t d = g.lado_maximo_textura();
  // A device limit of 0 counts as unknown and leaves the picture readers' limit alone.
  return d == 0 ? plataforma::LADO_MAXIMO_IMAGEM : std::min(d, plataforma::LADO_MAXIMO_IMAGEM);
}

Resultado<std::shared_ptr<gpu::Textura>> textura_de(gpu::ConjuntoGpu& g,
                                                    const std::vector<std::uint8_t>& rgba, std::uint32_t w,
                                                    std::uint32_t h, bool mips, const char* nome) {
  gpu::DescricaoTextura d{w, h, 87};
  d.mips = mips;
  auto t = g.criar_textura(d);
  if (!t) return std::unexpected(t.error());
  // Creation can succeed and still hand back a null texture, which is reported under the caller's
  // name for it.
  if (!*t) return falha(nome);
  const auto bgra = para_bgra(rgba);
  if (auto r = g.enviar(**t, bgra.data(), std::size_t(w) * 4); !r) return std::unexpected(r.error());
  // The smaller levels are worked out from level 0, so this must follow the upload.
  if (mips)
    if (auto r = g.gerar_mips(**t); !r) return std::unexpected(r.error());
  return std::move(*t);
}

}  // namespace

// The steps depend on each other: the cursor events give the track the camera follows, and the
// camera's scales decide how large the annotations are rendered. It also replaces the compositor's
// cursor and annotation textures, so `c.gpu` must be set, and an error may leave those lists
// partly filled.
Resultado<CenaExportacao> preparar_cena(const std::string& pasta, const Projeto& projeto, Compositor& c,
                                        std::uint32_t W, std::uint32_t H) {
  if (projeto.gravacoes.empty()) return falha("sem gravação");
  const Gravacao& g = projeto.gravacoes.front();
  const Edicao& e = projeto.edicao;
  const std::uint32_t lg = g.tela.largura, ag = g.tela.altura;
  const double d = g.duracao;
  CenaExportacao cena;
  cena.pasta = pasta;
  cena.video = retangulo_video(W, H, e.visual.padding, lg, ag);
  cena.largura_gravacao = float(lg);
  cena.altura_gravacao = float(ag);
  // Output pixels per recording pixel: a 1920 wide recording shown 1600 wide gives 0.833.
  cena.escala_video = cena.video[2] / float(std::max<std::uint32_t>(lg, 1));
  cena.unidade = float(std::min(lg, ag)) / 1080.0f;

  // A copy, so the SVG and box made for pictures never reach the project.
  cena.anotacoes = e.anotacoes;
  for (Anotacao& a : cena.anotacoes)
    if (a.tipo == "imagem") svg_da_imagem(a, float(lg), float(ag));

  // A second track that takes no cursor settings. The camera follows this one, so changing how the
  // cursor is drawn does not move the zooms.
  std::vector<PontoCursor> trilha_padrao;
  // A name in projeto.json that leaves the project folder reads as missing.
  std::optional<std::vector<EventoCursor>> eventos;
  // If any of these steps fails `eventos` stays empty, and the export goes on without cursor
  // track, clicks or shapes.
  if (g.cursor)
    if (auto log = arquivo_do_projeto(pasta, g.cursor->arquivo))
      if (auto lidos = ler_cursor_bin(*log)) eventos = std::move(*lidos);
  if (eventos) {
    cena.trilha_cursor = calcular_trilha_cursor(*eventos, d, e.cursor);
    trilha_padrao = trilha_cursor_padrao(*eventos, d);
    for (const CliqueCursor& k : cliques_do_cursor(*eventos)) cena.cliques.push_back({k.t, k.x, k.y, k.botao});
    if (auto formas = arquivo_do_projeto(pasta, g.cursor->formas)) {
      // An image named absolute or through ".." keeps its place (the shape
      // indices stay right) but is not read: it draws a transparent pixel.
      const auto de_formas = std::filesystem::path(*formas).parent_path();
      for (const FormaCursor& f : ler_formas_cursor(*formas)) {
        // Compared as text, without touching the disk: an image beside the shapes file gives its
        // bare name, one a folder up gives a name starting with "..".
        const bool dentro =
            nome_dentro_do_projeto(std::filesystem::path(f.arquivo).lexically_relative(de_formas).string());
        cena.formas.push_back({dentro ? f.arquivo : std::string(), float(f.hotspot_x), float(f.hotspot_y)});
      }
    }
  }
  cena.cor_clique = cor_clique_de(e.cursor.clique_cor);
  cena.estilo = e.cursor.estilo;
  cena.clique_estilo = e.cursor.clique_estilo;
  cena.clique_cor = e.cursor.clique_cor;
  cena.tamanho = e.cursor.tamanho;
  cena.suavizacao = e.cursor.suavizacao;
  cena.apos = e.cursor.apos;
  cena.clique = e.cursor.clique;
  cena.esconder_parado = e.cursor.esconder_parado;
  cena.esconder = e.cursor.esconder;
  const AjusteWebcam& w = e.webcam;
  cena.webcam_forma = w.forma;
  cena.webcam_posicao = w.posicao;
  cena.webcam_ocultos = w.ocultos;
  cena.webcam_tamanho = w.tamanho;
  cena.webcam_x = w.x;
  cena.webcam_y = w.y;
  cena.webcam_borda = w.borda;
  cena.webcam_sombra = w.sombra;
  cena.webcam_espelhar = w.espelhar;
  cena.webcam_esconder = w.esconder;

  cena.trilha_camera = calcular_trilha_camera(e.zooms, trilha_padrao, double(lg), double(ag), d);

  {
    const float n = float(std::min(W, H)), fw = float(W), fh = float(H);
    // In a 1920 x 1080 frame a size of 0.2 gives a side of 216, a margin of 43.2 and, in the
    // default bottom right corner, a top left point of (1660.8, 820.8).
    const float lado = std::clamp(w.tamanho, 0.08f, 0.6f) * n, m = 0.04f * n, h = lado / 2;
    std::array<float, 2> centro{fw - m - h, fh - m - h};
    // A free position ignores the margin but keeps the whole square in the frame. The side is at
    // most 0.6 of the shorter one, so the clamp's lower bound stays below its upper.
    if (w.posicao == "livre")
      centro = {std::clamp(w.x * fw, h, fw - h), std::clamp(w.y * fh, h, fh - h)};
    else if (w.posicao == "inf-esq")
      centro = {m + h, fh - m - h};
    else if (w.posicao == "sup-dir")
      centro = {fw - m - h, m + h};
    else if (w.posicao == "sup-esq")
      centro = {m + h, m + h};
    cena.posicao_webcam = {centro[0] - h, centro[1] - h};
    cena.lado_webcam = lado;
    if (g.webcam && !w.esconder) cena.tamanho_quadro_webcam = std::array{g.webcam->largura, g.webcam->altura};
  }

  // Pictures become textures: no side past the device's limit (nor past
  // what the picture readers take).
  const std::uint32_t lado = lado_textura(*c.gpu);
  cena.imagens_anotacoes.resize(cena.anotacoes.size());
  for (std::size_t i = 0; i < cena.anotacoes.size(); ++i) {
    const Anotacao& a = cena.anotacoes[i];
    if (a.svg.empty()) continue;
    // The picture's SVG is made above; every other comes from the file.
    if (a.tipo != "imagem" && !svg_anotacao_aceito(a.svg)) {
      // Not drawn; one line says why an annotation is missing from the video.
      registrar(fmt::format("exportação: anotação {} não desenhada: SVG fora do que o editor escreve", i));
      continue;
    }
    if (auto r = carregar_fontes(); !r) return std::unexpected(r.error());
    float Z = 1;
    if (!cena.trilha_camera.empty() && a.fim >= a.inicio) {
      // The camera track has 60 samples a second. An annotation from 1.5 s to 2.5 s looks at
      // samples 90 to 150 for the largest scale; the loop's bounds drop those before 0 or past the
      // track's end.
      const double ini = std::floor(60.0 * a.inicio), quantos = std::floor(60.0 * (a.fim - a.inicio)) + 1;
      for (double j = std::max(ini, 0.0); j < ini + quantos && j < double(cena.trilha_camera.size()); ++j)
        Z = std::max(Z, cena.trilha_camera[std::size_t(j)].escala);
    }
    // Rendered for the closest zoom it is seen at, so it is not enlarged from fewer pixels: zoom 2
    // on a video shown at 0.833 gives 1.667.
    auto img =
        plataforma::renderizar_svg(a.svg, std::clamp(Z * cena.escala_video, 0.25f, 4.0f), &pasta, lado);
    if (!img) continue;
    // The index is taken before the push, and the textures are later made in the same order, so it
    // also finds the annotation's texture.
    cena.imagens_anotacoes[i] = cena.pixels_anotacoes.size();
    cena.pixels_anotacoes.push_back({std::move(img->pixels), img->largura, img->altura});
  }

  c.texturas_cursor.clear();
  for (std::size_t i = 0; i < cena.formas.size(); ++i) {
    const FormaCena& f = cena.formas[i];
    auto img = plataforma::ler_png_rgba(f.arquivo);
    // An unreadable or empty image becomes one clear pixel instead of being skipped, as texture i
    // must remain shape i.
    plataforma::ImagemRgba im = img ? std::move(*img) : plataforma::ImagemRgba{{0, 0, 0, 0}, 1, 1};
    if (im.largura == 0 || im.altura == 0) im = {{0, 0, 0, 0}, 1, 1};
    if (std::max(im.largura, im.altura) > lado) {
      // Past what the device holds the texture would fail the whole export.
      registrar(
          fmt::format("exportação: forma de cursor {} ({}x{}) não desenhada: acima de {} px, o limite do "
                      "dispositivo",
                      i, im.largura, im.altura, lado));
      im = {{0, 0, 0, 0}, 1, 1};
    }
    if (cena.estilo == "contorno") contorno_branco(im);
    auto t = textura_de(*c.gpu, im.pixels, im.largura, im.altura, false, "textura do cursor");
    if (!t) return std::unexpected(t.error());
    c.texturas_cursor.push_back({std::move(*t), im.largura, im.altura});
  }
  c.texturas_anotacoes.clear();
  for (const PixelsAnotacao& p : cena.pixels_anotacoes) {
    // Annotations get mips because one rendered for its closest zoom is drawn smaller the rest of
    // the time.
    auto t = textura_de(*c.gpu, p.rgba, p.largura, p.altura, true, "textura da anotação");
    if (!t) return std::unexpected(t.error());
    c.texturas_anotacoes.push_back({std::move(*t), p.largura, p.altura});
  }
  // Sizes come from the textures, so a replaced shape counts as 1 x 1 and not as its file's size.
  for (const TexturaSobreposta& t : c.texturas_cursor) cena.tamanhos_cursor.push_back({t.largura, t.altura});
  return cena;
}

}  // namespace nodi
