/*
 * Formats a fault for display, with line and column only when placed.
 */
#include "json/erro_json.h"

#include <fmt/format.h>

namespace nodi::json {

std::string ErroJson::texto() const {
  if (!posicionado()) return mensagem;
  return fmt::format("{} at line {} column {}", mensagem, linha, coluna);
}

}  // namespace nodi::json
