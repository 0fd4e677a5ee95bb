/*
 * Writes and reads PNG files with two different libpng interfaces. Writing uses the classic one,
 * which reports errors by longjmp, over a stdio stream on a newly created file. Reading loads the
 * file into memory and uses the simplified png_image interface, which returns a status and keeps
 * its message in the image structure.
 */
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include <fmt/format.h>

#include "base/arquivos.h"
#include "base/idioma.h"
#include "plataforma/png.h"

namespace nodi::plataforma {

Resultado<> escrever_png_rgba(const std::filesystem::path& caminho, std::uint32_t largura,
                              std::uint32_t altura, std::span<const std::uint8_t> rgba) {
  // Widening to size_t first keeps largura * altura from wrapping in 32 bits.
  if (largura == 0 || altura == 0 || rgba.size() < std::size_t(largura) * altura * 4)
    return falha("invalid image");
  auto fd = criar_arquivo_novo(caminho.string());
  if (!fd) return falha(fd.error());
  // On success the stream owns the descriptor, so later exits call only fclose; on failure it must
  // still be closed by hand.
  FILE* f = ::fdopen(*fd, "wb");
  if (!f) {
    // Saved first, because close may overwrite errno.
    const int e = errno;
    ::close(*fd);
    return falha(erro_os(e));
  }
  std::setvbuf(f, nullptr, _IOFBF, 8192);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    std::fclose(f);
    return falha("png_create_write_struct");
  }
  std::vector<png_bytep> linhas(altura);
  for (std::uint32_t y = 0; y < altura; ++y)
    linhas[y] = const_cast<png_bytep>(rgba.data() + std::size_t(y) * largura * 4);
  // libpng jumps back here when a write fails. The row table is built beforehand, so the jump
  // skips no destructor.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return falha("png_write");
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, largura, altura, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, linhas.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // fclose flushes what is still buffered, so a full disk may show up only here.
  if (std::fclose(f) != 0) return falha(erro_os(errno));
  return {};
}

Resultado<ImagemRgba> ler_png_rgba(const std::filesystem::path& caminho, std::uint32_t lado_maximo) {
  auto bytes = ler_arquivo(caminho.string());
  if (!bytes) return std::unexpected(bytes.error());
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, bytes->data(), bytes->size())) {
    std::string e = img.message;
    png_image_free(&img);
    return falha(e);
  }
  // Only the header has been read so far. Checking now bounds the allocation: a side of 8192
  // allows at most 8192 x 8192 x 4 bytes, 256 MiB.
  if (img.width > lado_maximo || img.height > lado_maximo) {
    png_image_free(&img);
    return falha(fmt::format("{}: {} {}x{}", caminho.string(),
                             msg("imagem maior que o limite de pixels", "picture larger than the pixel limit",
                                 "imagen mayor que el límite de píxeles"),
                             img.width, img.height));
  }
  img.format = PNG_FORMAT_RGBA;
  ImagemRgba r;
  r.largura = img.width;
  r.altura = img.height;
  r.pixels.resize(PNG_IMAGE_SIZE(img));
  // A row stride of 0 means tightly packed rows, which matches the size given to the vector.
  if (!png_image_finish_read(&img, nullptr, r.pixels.data(), 0, nullptr)) {
    std::string e = img.message;
    png_image_free(&img);
    return falha(e);
  }
  return r;
}

}  // namespace nodi::plataforma
