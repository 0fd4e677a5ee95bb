/*
 * Decodes PNG bytes held in memory into a picture of blue, green, red and alpha bytes, four to a
 * pixel, with the colours multiplied by alpha. decodificar_imagem owns a read cursor, the header
 * values and two vectors, and lends them to ler_png. ler_png checks the header before it sizes the
 * vectors, then fills them and reports a phase, which the caller turns into an error or converts
 * to the final pixels. A libpng error jumps back to the setjmp in ler_png, so objects with
 * destructors stay in the caller.
 */
#include "splash/imagem.h"

#include <png.h>

#include <cstring>

namespace nodi {

namespace {

struct Leitura {
  const std::byte* dados;
  std::size_t tamanho;
  std::size_t posicao;
};

void ler(png_structp png, png_bytep saida, png_size_t n) {
  auto* l = static_cast<Leitura*>(png_get_io_ptr(png));
  // posicao never passes tamanho, so the subtraction cannot wrap, while posicao + n could.
  // png_error does not return, so a short read never reaches the copy.
  if (n > l->tamanho - l->posicao) png_error(png, "fim dos dados");
  std::memcpy(saida, l->dados + l->posicao, n);
  l->posicao += n;
}

// A picture that fails to decode means no splash, not a message.
void sem_aviso(png_structp, png_const_charp) {}
[[noreturn]] void erro_calado(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}

struct Cabecalho {
  png_uint_32 largura = 0, altura = 0;
  int profundidade = 0, tipo = 0;
};

// Far above any splash picture; keeps a corrupt header from asking for gigabytes.
constexpr std::uint64_t MAXIMO_PIXELS = 4096 * 4096;

enum class Fase { ok, ilegivel, formato };

// libpng reports errors by longjmp: this frame holds only plain locals, and the
// buffers it fills belong to the caller.
Fase ler_png(Leitura* l, Cabecalho* c, std::vector<std::uint8_t>* px, std::vector<png_bytep>* linhas) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, erro_calado, sem_aviso);
  if (!png) return Fase::ilegivel;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return Fase::ilegivel;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return Fase::ilegivel;
  }
  png_set_read_fn(png, l, ler);
  png_read_info(png, info);
  png_get_IHDR(png, info, &c->largura, &c->altura, &c->profundidade, &c->tipo, nullptr, nullptr, nullptr);
  // The product is taken in 64 bits, since two 32-bit sides can overflow 32. A 4096 by 4096
  // picture just passes; 4097 by 4096 is refused before any row memory is allocated.
  if (c->profundidade != 8 || (c->tipo != PNG_COLOR_TYPE_RGB && c->tipo != PNG_COLOR_TYPE_RGB_ALPHA) ||
      std::uint64_t{c->largura} * c->altura > MAXIMO_PIXELS) {
    png_destroy_read_struct(&png, &info, nullptr);
    return Fase::formato;
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const std::size_t por_linha = png_get_rowbytes(png, info);
  px->resize(por_linha * c->altura);
  linhas->resize(c->altura);
  // The row pointers aim into px, so px must not be resized after this.
  for (png_uint_32 y = 0; y < c->altura; ++y) (*linhas)[y] = px->data() + y * por_linha;
  png_read_image(png, linhas->data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return Fase::ok;
}

}  // namespace

Resultado<ImagemSplash> decodificar_imagem(std::span<const std::byte> dados) {
  Leitura l{dados.data(), dados.size(), 0};
  Cabecalho c;
  std::vector<std::uint8_t> px;
  std::vector<png_bytep> linhas;
  switch (ler_png(&l, &c, &px, &linhas)) {
    case Fase::ilegivel: return falha("imagem ilegível");
    case Fase::formato: return falha("formato de imagem não suportado");
    case Fase::ok: break;
  }
  ImagemSplash img;
  img.largura = static_cast<int>(c.largura);
  img.altura = static_cast<int>(c.altura);
  img.bgra.resize(static_cast<std::size_t>(c.largura) * c.altura * 4);
  const bool alfa = c.tipo == PNG_COLOR_TYPE_RGB_ALPHA;
  const std::size_t canais = alfa ? 4 : 3;
  for (std::size_t i = 0, n = static_cast<std::size_t>(c.largura) * c.altura; i < n; ++i) {
    const std::uint8_t* s = px.data() + i * canais;
    std::uint8_t* d = img.bgra.data() + i * 4;
    const unsigned a = alfa ? s[3] : 255;
    // The source is in RGB order, so s[2], blue, goes first. A red of 200 at alpha 128 becomes 200
    // * 128 / 255 = 100, rounded down; alpha 255 leaves colours unchanged.
    d[0] = static_cast<std::uint8_t>(s[2] * a / 255);
    d[1] = static_cast<std::uint8_t>(s[1] * a / 255);
    d[2] = static_cast<std::uint8_t>(s[0] * a / 255);
    d[3] = static_cast<std::uint8_t>(a);
  }
  return img;
}

}  // namespace nodi
