// Annotation SVG from a project file reaches the renderer only when it is
// made of what the editor's composer writes: every golden picture of the
// editor passes, anything that could run, link or load is refused.
#include <gtest/gtest.h>

#include <filesystem>

#include "apoio.h"
#include "exportacao/compositor/fontes.h"
#include "exportacao/compositor/svg_anotacao.h"
#include "plataforma/svg.h"

namespace nodi {
namespace {

TEST(SvgAnotacao, ImagensDoEditorPassamERenderizam) {
  ASSERT_TRUE(carregar_fontes());
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(NODI_DOURADOS)) {
    if (e.path().extension() != ".svg") continue;
    const std::string svg = teste::ler_texto(e.path());
    EXPECT_TRUE(svg_anotacao_aceito(svg)) << e.path();
    EXPECT_TRUE(plataforma::renderizar_svg(svg, 1, nullptr, 8192)) << e.path();
    ++n;
  }
  // A floor on the count, because an empty or misplaced folder would let the loop pass without
  // checking a single picture.
  EXPECT_GE(n, 10);
}

// The base is a picture that is accepted as it stands, so each refusal below that is built from it
// comes from the one change made to it.
TEST(SvgAnotacao, RecusaOQueOCompositorNaoEscreve) {
  const std::string base = teste::ler_texto(std::filesystem::path(NODI_DOURADOS) / "texto-fundo.svg");
  ASSERT_TRUE(svg_anotacao_aceito(base));
  // Replaces the first occurrence only. If the golden picture no longer contains the piece, find
  // gives npos: the expectation names the piece and replace then throws, so a case can't turn into
  // an unchanged picture unnoticed.
  const auto troca = [&](std::string_view de, std::string_view para) {
    std::string s = base;
    const auto p = s.find(de);
    EXPECT_NE(p, std::string::npos) << de;
    return s.replace(p, de.size(), para);
  };
  // The cases cover added elements and attributes, comments and declarations before or inside the
  // root, changed values, a repeated attribute, broken nesting, a second root and a missing
  // closing tag. The last two stand apart from the base: empty text, and a bare root with nothing
  // in it.
  const std::string casos[] = {
      troca("<svg ", "<svg onload=\"window.__x=1\" "),
      troca("</svg>", "<script>window.__x=1</script></svg>"),
      troca("</svg>", "<image href=\"file:///etc/passwd\" width=\"9\" height=\"9\"/></svg>"),
      troca("</svg>", "<use href=\"#s\"/></svg>"),
      troca("</svg>", "<foreignObject><p>x</p></foreignObject></svg>"),
      troca("</svg>", "<!-- x --></svg>"),
      troca("<svg ", "<?xml-stylesheet href=\"x.css\"?><svg "),
      troca("<svg ", "<!DOCTYPE svg [<!ENTITY a \"b\">]><svg "),
      troca("filter=\"url(#s)\"", "filter=\"url(file:///x#s)\""),
      troca("fill=\"#ffffff\"", "fill=\"url(#s)\""),
      troca("fill=\"#ffffff\"", "style=\"fill:red\""),
      troca("fill=\"#ffffff\"", "fill=\"#fff\" fill=\"#000\""),
      troca("xmlns=\"http://www.w3.org/2000/svg\"", "xmlns=\"http://www.w3.org/1999/xhtml\""),
      troca("font-family=\"'Nodi Anotacao', Geist\"", "font-family=\"'DejaVu Sans'\""),
      troca("Olá", "&xxe;"),
      troca("<rect ", "<g>x</g><rect "),
      troca("</svg>", "</svg><svg/>"),
      troca("</svg>", ""),
      troca("<text ", "<text><rect/></text><text "),
      troca("<svg ", "<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\" "),
      "",
      "<svg xmlns=\"http://www.w3.org/2000/svg\"/>",
  };
  for (const std::string& c : casos) EXPECT_FALSE(svg_anotacao_aceito(c)) << c;
}

}  // namespace
}  // namespace nodi
