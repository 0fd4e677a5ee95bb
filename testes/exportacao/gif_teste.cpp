// The GIF recorder on frames made here: the file's header and loop
// extension byte for byte, the per-frame blocks, changed rectangles,
// repeats merged into longer delays, and write errors.
#include "exportacao/gif.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "../editor/pasta_temporaria.h"
#include "base/idioma.h"
#include "leitura_gif.h"

namespace nodi {
namespace {

// A W x H frame of B, G, R, A bytes, all of one colour.
struct Quadro {
  std::uint32_t w, h;
  std::vector<std::uint8_t> bgra;
  Quadro(std::uint32_t w_, std::uint32_t h_, std::uint8_t r, std::uint8_t g, std::uint8_t b)
      : w(w_), h(h_), bgra(std::size_t(w_) * h_ * 4) {
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) pintar(x, y, r, g, b);
  }
  Quadro& pintar(std::uint32_t x, std::uint32_t y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::uint8_t* p = &bgra[(std::size_t(y) * w + x) * 4];
    p[0] = b;
    p[1] = g;
    p[2] = r;
    p[3] = 0;  // the render target's alpha plays no part
    return *this;
  }
};

class Gif_ : public ::testing::Test {
protected:
  std::string caminho() const { return (pasta_.caminho / "a.gif").string(); }
  // Writes the frames at `fps` and reads the file back.
  teste::GifLido gravar(const std::vector<Quadro>& quadros, std::uint32_t fps) {
    auto g = GravadorGif::abrir(caminho(), quadros.at(0).w, quadros.at(0).h, fps);
    EXPECT_TRUE(g) << g.error().texto();
    for (const Quadro& q : quadros) {
      auto r = g->adicionar(q.bgra.data());
      EXPECT_TRUE(r) << r.error().texto();
    }
    auto r = g->terminar();
    EXPECT_TRUE(r) << r.error().texto();
    auto lido = teste::ler_gif(bytes());
    EXPECT_TRUE(lido);
    return lido ? *lido : teste::GifLido{};
  }
  std::string bytes() const {
    std::ifstream f(caminho(), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  PastaTemporaria pasta_;
};

std::vector<std::uint8_t> bytes_de(std::initializer_list<int> v) {
  return std::vector<std::uint8_t>(v.begin(), v.end());
}

TEST_F(Gif_, HeaderLoopExtensionAndFrameBlocksAreByteExact) {
  const auto g = gravar(
      {Quadro(4, 2, 255, 0, 0), Quadro(4, 2, 0, 255, 0).pintar(3, 1, 0, 0, 255), Quadro(4, 2, 0, 255, 0)},
      10);
  const std::string b = bytes();
  // "GIF89a", 4 x 2, packed 0x80, background 0, aspect 0, two black entries.
  EXPECT_EQ(b.substr(0, 19), std::string("GIF89a\x04\x00\x02\x00\x80\x00\x00\0\0\0\0\0\0", 19));
  EXPECT_EQ(g.extensao_laco,
            bytes_de({0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0}));
  EXPECT_EQ(b.substr(19, 19), std::string(g.extensao_laco.begin(), g.extensao_laco.end()));
  ASSERT_EQ(g.quadros.size(), 3u);
  // Disposal 1, no transparency, delay 10 hundredths, index 0.
  for (const auto& q : g.quadros) EXPECT_EQ(q.controle, bytes_de({0x21, 0xF9, 4, 0x04, 10, 0, 0, 0}));
  // One colour: a two-entry table (packed 0x80), code size 2; two colours alike.
  EXPECT_EQ(g.quadros[0].empacotado, 0x80);
  EXPECT_EQ(g.quadros[0].tamanho_codigo, 2);
  EXPECT_EQ(g.quadros[1].empacotado, 0x80);
  EXPECT_EQ(std::tuple(g.quadros[1].x, g.quadros[1].y, g.quadros[1].largura, g.quadros[1].altura),
            std::tuple(0, 0, 4, 2));
  // Only the pixel that changed back.
  EXPECT_EQ(std::tuple(g.quadros[2].x, g.quadros[2].y, g.quadros[2].largura, g.quadros[2].altura),
            std::tuple(3, 1, 1, 1));
  EXPECT_TRUE(g.trailer);
  EXPECT_EQ(b.back(), '\x3B');
}

TEST_F(Gif_, DelaysAt30FpsRunThreeFourThreeAndSumToTheDuration) {
  std::vector<Quadro> quadros;
  for (int k = 0; k < 60; ++k) quadros.emplace_back(8, 8, std::uint8_t(k * 4), 0, 0);
  const auto g = gravar(quadros, 30);
  ASSERT_EQ(g.quadros.size(), 60u);
  int soma = 0;
  for (std::size_t i = 0; i < g.quadros.size(); ++i) {
    EXPECT_EQ(g.quadros[i].atraso, i % 3 == 1 ? 4 : 3) << i;
    EXPECT_EQ(g.quadros[i].controle.at(3), 0x04) << i;
    EXPECT_NE(g.quadros[i].empacotado & 0x80, 0) << i;  // a table of its own
    soma += g.quadros[i].atraso;
  }
  EXPECT_EQ(soma, 200);
}

TEST_F(Gif_, RepeatsLengthenTheFrameBeforeThem) {
  struct Caso {
    std::uint32_t fps;
    int iguais;
    std::vector<int> atrasos;
  };
  for (const Caso& c : std::vector<Caso>{
           {30, 300, {1000}},   // a still 10 s: one frame for the whole time
           {1, 700, {65'535}},  // 700 s: capped at what the field holds
           {15, 1, {7}},        // one frame of 1/15 s
           {100, 1, {2}},       // never under 2 hundredths
       }) {
    std::vector<Quadro> quadros(std::size_t(c.iguais), Quadro(16, 9, 10, 20, 30));
    const auto g = gravar(quadros, c.fps);
    std::vector<int> atrasos;
    for (const auto& q : g.quadros) atrasos.push_back(q.atraso);
    EXPECT_EQ(atrasos, c.atrasos) << c.fps << " fps, " << c.iguais << " frames";
  }
  // A change after a still stretch: the still frame carries the stretch.
  std::vector<Quadro> quadros(45, Quadro(16, 9, 10, 20, 30));
  quadros.push_back(Quadro(16, 9, 10, 20, 30).pintar(0, 0, 1, 1, 1));
  const auto g = gravar(quadros, 30);
  ASSERT_EQ(g.quadros.size(), 2u);
  EXPECT_EQ(g.quadros[0].atraso, 150);
}

TEST_F(Gif_, OnlyTheChangedRectangleIsStored) {
  struct Caso {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> mudados;
    std::tuple<int, int, int, int> retangulo;  // x, y, w, h
  };
  for (const Caso& c : std::vector<Caso>{
           {{{5, 3}}, {5, 3, 1, 1}},
           {{{0, 0}}, {0, 0, 1, 1}},
           {{{15, 8}}, {15, 8, 1, 1}},
           {{{2, 1}, {6, 4}}, {2, 1, 5, 4}},
           {{{6, 1}, {2, 4}, {9, 2}}, {2, 1, 8, 4}},
           {{{0, 5}, {15, 5}}, {0, 5, 16, 1}},
       }) {
    Quadro a(16, 9, 200, 200, 200), b = a;
    for (auto [x, y] : c.mudados) b.pintar(x, y, 0, 0, 0);
    const auto g = gravar({a, b}, 10);
    ASSERT_EQ(g.quadros.size(), 2u);
    EXPECT_EQ(std::tuple(g.quadros[0].x, g.quadros[0].y, g.quadros[0].largura, g.quadros[0].altura),
              std::tuple(0, 0, 16, 9));
    EXPECT_EQ(std::tuple(g.quadros[1].x, g.quadros[1].y, g.quadros[1].largura, g.quadros[1].altura),
              c.retangulo);
  }
}

TEST_F(Gif_, TableSizeFollowsThePaletteAndManyColoursGet256) {
  Quadro poucas(32, 32, 0, 0, 0), muitas(32, 32, 0, 0, 0);
  for (std::uint32_t i = 0; i < 5; ++i) poucas.pintar(i, 0, std::uint8_t(50 * i), 0, 0);
  for (std::uint32_t i = 0; i < 32 * 32; ++i)
    muitas.pintar(i % 32, i / 32, std::uint8_t(i), std::uint8_t(i >> 2), 7);
  const auto g = gravar({poucas, muitas}, 10);
  ASSERT_EQ(g.quadros.size(), 2u);
  EXPECT_EQ(g.quadros[0].empacotado, 0x82);  // 5 colours: 8 entries
  EXPECT_EQ(g.quadros[0].entradas_tabela, 8);
  EXPECT_EQ(g.quadros[0].tamanho_codigo, 3);
  EXPECT_EQ(g.quadros[1].empacotado, 0x87);
  EXPECT_EQ(g.quadros[1].entradas_tabela, 256);
  EXPECT_EQ(g.quadros[1].tamanho_codigo, 8);
}

TEST_F(Gif_, WriteErrorsAndSizesBeyondTheFormatFail) {
  IDIOMA_UI = 1;
  auto grande = GravadorGif::abrir(caminho(), 65'536, 10, 30);
  ASSERT_FALSE(grande);
  EXPECT_EQ(grande.error().texto(), "size too large for GIF");
  EXPECT_FALSE(std::filesystem::exists(caminho()));
  IDIOMA_UI = 0;
  EXPECT_EQ(texto_tamanho_gif(), "tamanho grande demais para GIF");

  auto sem_pasta = GravadorGif::abrir((pasta_.caminho / "nao/a.gif").string(), 4, 4, 30);
  ASSERT_FALSE(sem_pasta);
  EXPECT_EQ(sem_pasta.error().texto(), "No such file or directory (os error 2)");

  // A full disk: the frames fill the buffer and the write fails with the
  // system's text.
  auto cheio = GravadorGif::abrir("/dev/full", 64, 64, 30);
  ASSERT_TRUE(cheio) << cheio.error().texto();
  Resultado<void> r;
  for (int k = 0; k < 40 && r; ++k) {
    Quadro q(64, 64, 0, 0, 0);
    for (std::uint32_t i = 0; i < 64 * 64; ++i)
      q.pintar(i % 64, i / 64, std::uint8_t(i * 7 + k), std::uint8_t(i * 13), std::uint8_t(k));
    r = cheio->adicionar(q.bgra.data());
  }
  if (r) r = cheio->terminar();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().texto(), "No space left on device (os error 28)");
}

}  // namespace
}  // namespace nodi
