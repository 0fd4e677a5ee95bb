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

std::optional<int> numero_erro_os(std::string_view texto) {
  constexpr std::string_view MARCA = "(os error ";
  const auto i = texto.rfind(MARCA);
  if (i == std::string_view::npos) return std::nullopt;
  int n = 0;
  std::size_t p = i + MARCA.size();
  if (p >= texto.size() || texto[p] < '0' || texto[p] > '9') return std::nullopt;
  for (; p < texto.size() && texto[p] >= '0' && texto[p] <= '9' && n < 100'000; ++p)
    n = n * 10 + (texto[p] - '0');
  if (p >= texto.size() || texto[p] != ')') return std::nullopt;
  return n;
}

}  // namespace nodi
