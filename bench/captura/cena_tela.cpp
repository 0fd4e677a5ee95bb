// cena_tela: writes a screencast-like clip as raw 1920x1080 BGRA frames on
// standard output, the same every run: a window of text lines that stands
// still, then scrolls, then stands still again; a line being typed at its
// foot with a blinking caret; a pointer moving over it all.
// usage: cena_tela FRAMES > clip.bgra
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int W = 1920, H = 1080;
constexpr int CW = 7, CH = 13;  // a character cell
constexpr std::uint32_t FUNDO = 0xff3b4252, PAGINA = 0xffffffff, TEXTO = 0xff202020, TITULO = 0xff2e3440;

std::uint32_t aleatorio(std::uint32_t& s) {
  s = s * 1664525u + 1013904223u;
  return s >> 8;
}

struct Tela {
  std::vector<std::uint32_t> px = std::vector<std::uint32_t>(std::size_t(W) * H);
  void caixa(int x0, int y0, int x1, int y1, std::uint32_t c) {
    x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, W), y1 = std::min(y1, H);
    for (int y = y0; y < y1; ++y) std::fill(&px[std::size_t(y) * W + x0], &px[std::size_t(y) * W + x1], c);
  }
};

// 96 glyphs of 5x9 dots, about 40 % set: text-like detail.
std::array<std::array<std::uint8_t, 9>, 96> glifos() {
  std::array<std::array<std::uint8_t, 9>, 96> g{};
  std::uint32_t s = 7;
  for (auto& gl : g)
    for (auto& linha : gl) linha = std::uint8_t((aleatorio(s) & aleatorio(s) & 0x1f) | (aleatorio(s) & 0x04));
  return g;
}

void letra(Tela& t, int x, int y, const std::array<std::uint8_t, 9>& g, int topo, int fundo) {
  for (int r = 0; r < 9; ++r) {
    const int yy = y + 2 + r;
    if (yy < topo || yy >= fundo) continue;
    for (int c = 0; c < 5; ++c)
      if (g[r] >> c & 1) t.px[std::size_t(yy) * W + x + 1 + c] = TEXTO;
  }
}

// Line `n` of the document: words of 2-11 letters.
void linha_texto(Tela& t, const std::array<std::array<std::uint8_t, 9>, 96>& g, int n, int x0, int y,
                 int largura, int topo, int fundo, int letras_max = 1 << 30) {
  std::uint32_t s = std::uint32_t(n) * 2654435761u + 1;
  int x = x0, escritas = 0;
  const int fim = x0 + largura - 40 - int(aleatorio(s) % 300);
  while (x < fim && escritas < letras_max) {
    const int tamanho = 2 + int(aleatorio(s) % 10);
    for (int k = 0; k < tamanho && x < fim && escritas < letras_max; ++k, x += CW, ++escritas)
      letra(t, x, y, g[aleatorio(s) % 96], topo, fundo);
    x += CW;
  }
}

void ponteiro(Tela& t, int x, int y) {
  for (int r = 0; r < 19; ++r)
    for (int c = 0; c <= std::min(r, 11); ++c) {
      const bool borda = c == 0 || c == std::min(r, 11) || r == 18;
      const int xx = x + c, yy = y + r;
      if (xx >= 0 && xx < W && yy >= 0 && yy < H)
        t.px[std::size_t(yy) * W + xx] = borda ? 0xffffffff : 0xff000000;
    }
}

}  // namespace

int main(int argc, char** argv) {
  const int quadros = argc > 1 ? std::atoi(argv[1]) : 300;
  const auto g = glifos();
  Tela t;
  const int px0 = 240, py0 = 80, px1 = 1680, py1 = 1000;  // the window
  const int topo = py0 + 32, base = py1 - 40;             // its text area
  for (int n = 0; n < quadros; ++n) {
    t.caixa(0, 0, W, H, FUNDO);
    t.caixa(px0, py0, px1, py0 + 32, TITULO);
    t.caixa(px0, py0 + 32, px1, py1, PAGINA);
    // Still for a second, scrolling 4 px a frame for two, then still again.
    const int rolagem = std::clamp(n - 60, 0, 120) * 4;
    const int primeira = rolagem / 20;
    for (int l = primeira; topo + 8 + (l * 20 - rolagem) < base; ++l)
      linha_texto(t, g, l, px0 + 16, topo + 8 + l * 20 - rolagem, px1 - px0 - 32, topo, base);
    // The line being typed: one letter every third frame, the caret blinking.
    t.caixa(px0, base, px1, py1, 0xfff0f0f0);
    const int letras = n / 3;
    linha_texto(t, g, 100000, px0 + 16, base + 12, px1 - px0 - 32, base, py1, letras);
    if (n / 30 % 2 == 0)
      t.caixa(px0 + 16 + letras * CW + letras / 6 * CW, base + 12, px0 + 18 + letras * CW + letras / 6 * CW,
              base + 12 + CH, TEXTO);
    // The pointer on a slow loop.
    const double a = n / 90.0 * 3.14159265;
    ponteiro(t, int(960 + 500 * __builtin_sin(a)), int(540 + 300 * __builtin_sin(2 * a)));
    std::fwrite(t.px.data(), 4, t.px.size(), stdout);
  }
  return 0;
}
