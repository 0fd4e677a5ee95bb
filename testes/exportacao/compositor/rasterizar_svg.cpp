// nodi-rasterizar-svg ARQUIVO.svg ESCALA [LIMIAR]: draws an annotation SVG with the
// export's renderer and fonts and prints, as JSON, the canvas size, the box
// of every drawn pixel, the box of the pixels at least half opaque, the box
// of those that are also dark (text on a light box) and the count of drawn pixels on the canvas's edge (for
// the end-to-end tests).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "exportacao/compositor/fontes.h"
#include "exportacao/compositor/svg_anotacao.h"
#include "plataforma/svg.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fputs("uso: nodi-rasterizar-svg ARQUIVO.svg ESCALA [LIMIAR]\n", stderr);
    return 64;
  }
  std::ifstream f(argv[1], std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  const std::string svg = s.str();
  if (!nodi::carregar_fontes()) return 1;
  const auto img = nodi::plataforma::renderizar_svg(svg, float(std::atof(argv[2])), nullptr, 8192);
  if (!img) {
    std::puts("null");
    return 1;
  }
  // Dark: every channel below the threshold (128 unless given).
  const int limiar = argc == 4 ? std::atoi(argv[3]) : 128;
  const int w = int(img->largura), h = int(img->altura);
  int tinta[4] = {w, h, -1, -1}, forte[4] = {w, h, -1, -1}, escura[4] = {w, h, -1, -1};
  long borda = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* p = img->pixels.data() + (std::size_t(y) * w + x) * 4;
      const int a = p[3];
      const bool escuro = a >= 128 && std::max({p[0], p[1], p[2]}) < limiar;
      if (a == 0) continue;
      if (x == 0 || y == 0 || x == w - 1 || y == h - 1) ++borda;
      for (int* c : {tinta, a >= 128 ? forte : nullptr, escuro ? escura : nullptr}) {
        if (!c) continue;
        c[0] = std::min(c[0], x), c[1] = std::min(c[1], y), c[2] = std::max(c[2], x),
        c[3] = std::max(c[3], y);
      }
    }
  std::printf(
      "{\"largura\":%d,\"altura\":%d,\"aceito\":%s,\"tinta\":[%d,%d,%d,%d],\"forte\":[%d,%d,%d,%d],"
      "\"escura\":[%d,%d,%d,%d],\"borda\":%ld}\n",
      w, h, nodi::svg_anotacao_aceito(svg) ? "true" : "false", tinta[0], tinta[1], tinta[2], tinta[3],
      forte[0], forte[1], forte[2], forte[3], escura[0], escura[1], escura[2], escura[3], borda);
  return 0;
}
