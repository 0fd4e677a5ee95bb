/*
 * Checks the PNG decoder with tiny pictures written in memory by libpng, then with the picture
 * built into the program. Each test encodes known pixels, decodes them and compares the bytes:
 * blue first, colours multiplied by alpha. Formats other than 8-bit RGB and RGBA, and damaged
 * data, must give an error.
 */
#include "splash/imagem.h"

#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cstring>
#include <vector>

#include "splash/splash.h"

namespace nodi {
namespace {

// px holds the rows one after another without padding, already in the layout of the given type and
// depth; altura must not be zero.
std::vector<std::byte> png_de(int largura, int altura, int tipo, int profundidade,
                              const std::vector<std::uint8_t>& px) {
  std::vector<std::byte> saida;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &saida,
      [](png_structp p, png_bytep d, png_size_t n) {
        auto* s = static_cast<std::vector<std::byte>*>(png_get_io_ptr(p));
        s->insert(s->end(), reinterpret_cast<std::byte*>(d), reinterpret_cast<std::byte*>(d) + n);
      },
      nullptr);
  png_set_IHDR(png, info, largura, altura, profundidade, tipo, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // libpng needs the palette set before the header is written. One entry is enough, as the palette
  // case uses index 0 alone.
  if (tipo == PNG_COLOR_TYPE_PALETTE) {
    png_color paleta[1] = {{1, 2, 3}};
    png_set_PLTE(png, info, paleta, 1);
  }
  png_write_info(png, info);
  // One 16-bit RGB pixel is 6 bytes, so a single row gives 6 / 1 = 6.
  const std::size_t por_linha = px.size() / altura;
  for (int y = 0; y < altura; ++y) png_write_row(png, const_cast<png_bytep>(px.data() + y * por_linha));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return saida;
}

TEST(DecodificarImagem, RgbGanhaAlfa255EmOrdemBgra) {
  const auto png = png_de(2, 1, PNG_COLOR_TYPE_RGB, 8, {10, 20, 30, 200, 100, 0});
  auto img = decodificar_imagem(png);
  ASSERT_TRUE(img) << img.error().texto();
  EXPECT_EQ(img->largura, 2);
  EXPECT_EQ(img->altura, 1);
  EXPECT_EQ(img->bgra, (std::vector<std::uint8_t>{30, 20, 10, 255, 0, 100, 200, 255}));
}

TEST(DecodificarImagem, RgbaPreMultiplicadoArredondandoParaBaixo) {
  const auto png =
      png_de(1, 3, PNG_COLOR_TYPE_RGB_ALPHA, 8, {200, 100, 51, 128, 255, 255, 255, 0, 9, 8, 7, 255});
  auto img = decodificar_imagem(png);
  ASSERT_TRUE(img) << img.error().texto();
  // 51*128/255 = 25.6 -> 25; 100*128/255 = 50.19 -> 50; 200*128/255 = 100.39 -> 100.
  EXPECT_EQ(img->bgra, (std::vector<std::uint8_t>{25, 50, 100, 128, 0, 0, 0, 0, 7, 8, 9, 255}));
}

TEST(DecodificarImagem, RecusaOutrosFormatosEDadosEstragados) {
  struct Caso {
    const char* nome;
    std::vector<std::byte> dados;
  };
  // Valid on its own: its first half keeps a good signature, so the refusal of "cortado" must come
  // from the missing data.
  const auto bom = png_de(1, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3});
  const Caso casos[] = {
      {"16 bits", png_de(1, 1, PNG_COLOR_TYPE_RGB, 16, {0, 1, 0, 2, 0, 3})},
      {"cinza", png_de(1, 1, PNG_COLOR_TYPE_GRAY, 8, {7})},
      {"cinza com alfa", png_de(1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {7, 9})},
      {"paleta", png_de(1, 1, PNG_COLOR_TYPE_PALETTE, 8, {0})},
      {"vazio", {}},
      {"não é PNG", std::vector<std::byte>(64, std::byte{0x42})},
      {"cortado", std::vector<std::byte>(bom.begin(), bom.begin() + bom.size() / 2)},
  };
  for (const auto& c : casos) EXPECT_FALSE(decodificar_imagem(c.dados)) << c.nome;
}

TEST(DecodificarImagem, ImagemEmbutidaE800x450Opaca) {
  auto img = decodificar_imagem(recursos_splash().imagem_png);
  ASSERT_TRUE(img) << img.error().texto();
  EXPECT_EQ(img->largura, 800);
  EXPECT_EQ(img->altura, 450);
  // Alpha is every fourth byte from 3. ASSERT stops at the first bad pixel instead of reporting up
  // to 360000.
  for (std::size_t i = 3; i < img->bgra.size(); i += 4) ASSERT_EQ(img->bgra[i], 255) << "pixel " << i / 4;
}

}  // namespace
}  // namespace nodi
