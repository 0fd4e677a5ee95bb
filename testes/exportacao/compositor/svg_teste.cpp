// Annotation pictures: text set in the embedded Geist faces whatever family
// the SVG names, drop shadows drawn, oversized pictures refused and file
// references kept inside the project folder.
#include <gtest/gtest.h>

#include <numeric>

#include <fmt/format.h>

#include "../../editor/pasta_temporaria.h"
#include "exportacao/compositor/fontes.h"
#include "plataforma/png.h"
#include "plataforma/svg.h"

namespace nodi {
namespace {

// The family goes into a double-quoted attribute unescaped, so names with spaces must use single
// quotes. fmt reads the whole text, so any literal brace added to the SVG would have to be
// doubled.
std::string texto_em(std::string_view familia) {
  return fmt::format(
      R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="320" height="80"><text x="10" y="55" font-size="40" )svg"
      R"svg(font-weight="600" font-family="{}" fill="#fff" stroke="#000" stroke-width="2" )svg"
      R"svg(paint-order="stroke">Nodi 0123 Rg</text></svg>)svg",
      familia);
}

// Adds up every fourth byte from offset 3, the alpha of each RGBA pixel. Zero means nothing was
// drawn; an opaque w by h picture gives w * h * 255.
std::uint64_t soma_alfa(const plataforma::ImagemRgba& i) {
  std::uint64_t s = 0;
  for (std::size_t k = 3; k < i.pixels.size(); k += 4) s += i.pixels[k];
  return s;
}

TEST(Svg, TextoSempreEmGeist) {
  ASSERT_TRUE(carregar_fontes());
  const auto geist = plataforma::renderizar_svg(texto_em("Geist"), 1, nullptr, 8192);
  ASSERT_TRUE(geist);
  // Proves that text was really drawn. Without it, blank pictures would compare equal below and
  // the test would pass.
  EXPECT_GT(soma_alfa(*geist), 100'000u);
  for (const char* f :
       {"'DejaVu Sans'", "serif", "sans-serif", "'Nodi Anotacao', Geist", "Liberation Mono, Arial"}) {
    const auto outra = plataforma::renderizar_svg(texto_em(f), 1, nullptr, 8192);
    ASSERT_TRUE(outra) << f;
    EXPECT_EQ(outra->pixels, geist->pixels) << f;
  }
  const auto mono =
      plataforma::renderizar_svg(texto_em("'Nodi Anotacao Mono', 'Geist Mono'"), 1, nullptr, 8192);
  ASSERT_TRUE(mono);
  // The contrast case: if every family ended up in the same face, the equalities above would hold
  // for the wrong reason.
  EXPECT_NE(mono->pixels, geist->pixels);
  EXPECT_EQ(plataforma::renderizar_svg(texto_em("monospace"), 1, nullptr, 8192)->pixels, mono->pixels);
}

TEST(Svg, SombraProjetadaAparece) {
  // The rectangle covers y 50 to 110 and its shadow, moved down by 20, covers 70 to 130 before the
  // blur. Row 120 is therefore shadow alone, near half opacity (about 127 of 255) less what the
  // blur takes, which is why the bounds are loose.
  const std::string svg =
      R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="200"><defs><filter id="s" x="-50%" )svg"
      R"svg(y="-50%" width="200%" height="200%"><feDropShadow dx="0" dy="20" stdDeviation="6" flood-color="#000" )svg"
      R"svg(flood-opacity="0.5"/></filter></defs><rect x="50" y="50" width="100" height="60" fill="#f00" )svg"
      R"svg(filter="url(#s)"/></svg>)svg";
  const auto img = plataforma::renderizar_svg(svg, 1, nullptr, 8192);
  ASSERT_TRUE(img);
  const auto px = [&](int x, int y) {
    return img->pixels.data() + (std::size_t(y) * 200 + std::size_t(x)) * 4;
  };
  EXPECT_EQ(px(100, 80)[0], 255);  // the shape itself
  EXPECT_EQ(px(100, 80)[3], 255);
  // Below the shape: black at part opacity.
  EXPECT_GT(px(100, 120)[3], 40);
  EXPECT_LT(px(100, 120)[3], 200);
  EXPECT_EQ(px(100, 120)[0], 0);
  EXPECT_EQ(px(100, 10)[3], 0);  // nothing above it
}

TEST(Svg, GrandeDemaisRecusado) {
  // The 8192 limit applies to the size after scaling: 5000 at scale 2 is 10000 and refused, while
  // 4096 at scale 2 is exactly 8192 and still accepted.
  const auto svg = [](int w) {
    return fmt::format(
        R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="{}" height="10"><rect width="5" )svg"
        R"svg(height="5"/></svg>)svg",
        w);
  };
  EXPECT_FALSE(plataforma::renderizar_svg(svg(100000), 1, nullptr, 8192));
  EXPECT_FALSE(plataforma::renderizar_svg(svg(5000), 2, nullptr, 8192));
  const auto ok = plataforma::renderizar_svg(svg(4096), 2, nullptr, 8192);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->largura, 8192u);
  EXPECT_EQ(ok->altura, 20u);
  EXPECT_FALSE(plataforma::renderizar_svg("<svg", 1, nullptr, 8192));
}

TEST(Svg, ImagensSoDeDentroDaPasta) {
  PastaTemporaria t;
  const auto projeto = t.caminho / "projeto";
  std::filesystem::create_directories(projeto / "midia");
  // Four opaque blue RGBA pixels, a 2x2 picture.
  const std::vector<std::uint8_t> azul{0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255};
  ASSERT_TRUE(plataforma::escrever_png_rgba(projeto / "midia/a.png", 2, 2, azul));
  // This file really exists, so an empty result for it below means that it was refused and not
  // that it was missing.
  ASSERT_TRUE(plataforma::escrever_png_rgba(t.caminho / "fora.png", 2, 2, azul));
  const auto com = [](const std::string& href) {
    return R"svg(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="20" )svg"
           R"svg(height="20"><image width="20" height="20" preserveAspectRatio="none" xlink:href=")svg" +
           href + R"svg("/></svg>)svg";
  };
  const std::string pasta = projeto.string();
  const auto dentro = plataforma::renderizar_svg(com("midia/a.png"), 1, &pasta, 8192);
  ASSERT_TRUE(dentro);
  // The 2x2 picture is stretched over the whole 20x20 canvas, so a loaded image gives exactly
  // 102000.
  EXPECT_EQ(soma_alfa(*dentro), 20u * 20 * 255);
  // Four ways out of the folder: a relative climb, an absolute path, a file URL, and a path that
  // starts inside and then climbs out.
  for (const std::string fora :
       {std::string("../fora.png"), (t.caminho / "fora.png").string(),
        "file://" + (t.caminho / "fora.png").string(), std::string("midia/../../fora.png")}) {
    const auto img = plataforma::renderizar_svg(com(fora), 1, &pasta, 8192);
    // Refusing the whole SVG and drawing it without the image are both accepted; what matters is
    // that no pixel of the outside file shows.
    EXPECT_TRUE(!img || soma_alfa(*img) == 0) << fora;
  }
  // With no project folder given, even the reference that worked above must load nothing.
  const auto sem_pasta = plataforma::renderizar_svg(com("midia/a.png"), 1, nullptr, 8192);
  EXPECT_TRUE(!sem_pasta || soma_alfa(*sem_pasta) == 0);
}

}  // namespace
}  // namespace nodi
