#pragma once
// Reading a recording's cursor files: the log (midia/cursor.bin), the
// pointer images it refers to (midia/cursores.json) and the clicks in it,
// with positions relative to the captured area. Pure functions over files:
// no state, no lock.
#include <cstdint>
#include <string>
#include <vector>

#include "base/erro.h"
#include "captura/cursor.h"
#include "json/registro.h"

namespace nodi {

struct EventoCursor {
  double t = 0.0;  // seconds of recording time
  double x = 0.0, y = 0.0;
  std::int32_t valor = 0;
  std::uint8_t tipo = 0;  // 0 move, 1 press, 2 release, 3 wheel, 4 image, 5 capture origin
  bool operator==(const EventoCursor&) const = default;
};

struct CliqueCursor {
  double t = 0.0;
  double x = 0.0, y = 0.0;  // video pixels
  std::int32_t botao = 0;   // 0 left, 1 right, 2 middle
  bool operator==(const CliqueCursor&) const = default;
};

// Every whole record in file order; a trailing partial record is ignored.
// A short file or a wrong magic is "invalid cursor.bin" in the UI language;
// a failed read is the system's error.
Resultado<std::vector<EventoCursor>> ler_cursor_bin(const std::string& caminho);

// The button presses, each relative to the latest capture origin before it.
std::vector<CliqueCursor> cliques_do_cursor(const std::vector<EventoCursor>& eventos);

// The images of cursores.json with `arquivo` joined to that file's folder.
// All or nothing: a missing, unreadable or malformed file is the empty list.
std::vector<FormaCursor> ler_formas_cursor(const std::string& caminho);

// The times in seconds of the left-button presses, scanned from the log's
// bytes; empty when the file cannot be read or is not a cursor log.
std::vector<double> tempos_cliques_esquerdos(const std::string& caminho);

}  // namespace nodi

template <>
struct nodi::json::Registro<nodi::CliqueCursor> {
  static constexpr std::string_view nome = "CliqueCursor";
  static constexpr auto campos = std::tuple{
      campo("t", &CliqueCursor::t, Tipo::Obrigatorio),
      campo("x", &CliqueCursor::x, Tipo::Obrigatorio),
      campo("y", &CliqueCursor::y, Tipo::Obrigatorio),
      campo("botao", &CliqueCursor::botao, Tipo::Obrigatorio),
  };
};
