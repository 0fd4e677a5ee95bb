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

// Any PNG colour type and depth, converted to 8-bit RGBA.
Resultado<ImagemRgba> ler_png_rgba(const std::filesystem::path& caminho);

}  // namespace nodi::plataforma
