#pragma once
// PNG files of 8-bit RGBA pixels.
#include <cstdint>
#include <filesystem>
#include <span>

#include "base/erro.h"

namespace nodi::plataforma {

Resultado<> escrever_png_rgba(const std::filesystem::path& caminho, std::uint32_t largura,
                              std::uint32_t altura, std::span<const std::uint8_t> rgba);

}  // namespace nodi::plataforma
