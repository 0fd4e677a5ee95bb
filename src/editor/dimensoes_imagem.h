#pragma once
// Width and height of a picture from its header, reading only as far as
// needed. The type is judged by content (PNG, JPEG, GIF, WebP), never by name.
#include <cstdint>
#include <string>

#include "base/erro.h"

namespace nodi {

struct Dimensoes {
  std::uint32_t largura = 0;
  std::uint32_t altura = 0;
};

// Fails with "Could not decode image" for an unknown type, "Hit end of file
// before finding size" for a header cut short, or the read's system error.
Resultado<Dimensoes> ler_dimensoes(int fd);

}  // namespace nodi
