#pragma once
// PNG files of 8-bit RGBA pixels.
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "base/erro.h"

namespace nodi::plataforma {

Resultado<> escrever_png_rgba(const std::filesystem::path& caminho, std::uint32_t largura,
                              std::uint32_t altura, std::span<const std::uint8_t> rgba);

// A decoded picture: straight-alpha RGBA rows, width x 4 bytes each.
struct ImagemRgba {
  std::vector<std::uint8_t> pixels;
  std::uint32_t largura = 0, altura = 0;
};

// Past this a side, a picture is refused before its pixels are made (the
// annotation pictures' own limit; a header may claim any size).
inline constexpr std::uint32_t LADO_MAXIMO_IMAGEM = 8192;

// Any PNG colour type and depth, converted to 8-bit RGBA. Read like any file
// of the system (a regular file, bounded); a header wider or taller than
// `lado_maximo` fails with the file named.
Resultado<ImagemRgba> ler_png_rgba(const std::filesystem::path& caminho,
                                   std::uint32_t lado_maximo = LADO_MAXIMO_IMAGEM);

}  // namespace nodi::plataforma
