#include "base/erro.h"

#include <cstring>
#include <string>

#include <fmt/format.h>

namespace nodi {

namespace {

// strerror_r comes in two shapes: GNU returns the text (maybe not in the
// buffer), XSI returns a status and fills the buffer. Overloads pick either.
[[maybe_unused]] const char* texto_strerror(const char* texto, const char*) {
  return texto;
}
[[maybe_unused]] const char* texto_strerror(int status, const char* buffer) {
  return status == 0 ? buffer : "Unknown error";
}

}  // namespace

std::string erro_os(int numero) {
  char buffer[256] = {};
  const char* texto = texto_strerror(strerror_r(numero, buffer, sizeof buffer), buffer);
  return fmt::format("{} (os error {})", texto, numero);
}

}  // namespace nodi
