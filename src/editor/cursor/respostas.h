#pragma once
// The cursor and camera data as the editor's page receives them: the two
// tracks as little-endian records of 12 bytes per point, and the cursor's
// images and clicks as one JSON record.
#include <cstdint>
#include <vector>

#include "captura/cursor.h"
#include "editor/cursor/log.h"
#include "editor/cursor/trilha_camera.h"
#include "editor/cursor/trilha_cursor.h"
#include "json/registro.h"

namespace nodi {

inline constexpr std::size_t BYTES_POR_PONTO = 12;

// Per point: f32 escala, f32 x, f32 y.
std::vector<std::uint8_t> bytes_trilha_camera(const std::vector<PontoCamera>& trilha);
// Per point: f32 x, f32 y, i16 forma, u8 visibility (0..255), u8 0.
std::vector<std::uint8_t> bytes_trilha_cursor(const std::vector<PontoCursor>& trilha);
// The visibility byte: alfa clamped to [0, 1] times 255, halves away from zero.
std::uint8_t byte_alfa(float alfa);

struct InfoCursor {
  std::vector<FormaCursor> formas;  // `arquivo` is the PNG's full path
  std::vector<CliqueCursor> cliques;
  bool mostrar = false;  // the cursor was recorded as visible
  bool operator==(const InfoCursor&) const = default;
};

}  // namespace nodi

template <>
struct nodi::json::Registro<nodi::InfoCursor> {
  static constexpr std::string_view nome = "InfoCursor";
  static constexpr auto campos = std::tuple{
      campo("formas", &InfoCursor::formas, Tipo::Obrigatorio),
      campo("cliques", &InfoCursor::cliques, Tipo::Obrigatorio),
      campo("mostrar", &InfoCursor::mostrar, Tipo::Obrigatorio),
  };
};
