#pragma once
// SVG pictures rasterised with a private font set: only the fonts handed to
// carregar_fontes_svg are ever used for text, whatever family the SVG names
// (sans-serif and any unknown family resolve to the first font's family,
// monospace to the family named for it).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/erro.h"
#include "plataforma/png.h"

namespace nodi::plataforma {

struct FonteEmbutida {
  std::string_view arquivo;  // file name, e.g. "Geist-Regular.ttf"
  std::span<const std::byte> bytes;
};

// Makes the process's font set once; later calls keep the first set.
Resultado<void> carregar_fontes_svg(std::span<const FonteEmbutida> fontes, std::string_view familia_sans,
                                    std::string_view familia_mono);

// Renders `texto` scaled by `escala` into straight-alpha RGBA. Relative
// file references resolve inside `pasta` and never outside it; without a
// folder none load. None when the text does not parse or when the canvas
// would be wider or higher than `limite` pixels (checked before anything is
// allocated for it).
std::optional<ImagemRgba> renderizar_svg(std::string_view texto, float escala, const std::string* pasta,
                                         std::uint32_t limite);

// The SVG text with every feDropShadow written as the equivalent chain of
// plain filter primitives (blur of the alpha, offset, flood, composite,
// merge), which every renderer draws.
std::string reescrever_sombras_svg(std::string_view texto);

}  // namespace nodi::plataforma
