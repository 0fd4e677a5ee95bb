#pragma once
// The cursor log: everything the editor needs to redraw the pointer. A hook
// thread ("nodi-cursor-hook") turns raw pointer events into EventoMouse on a
// bounded channel; the recorder ("nodi-cursor") keeps those inside the
// recording time, samples the pointer's image and the window's position,
// and writes midia/cursor.bin, one PNG per image in midia/cursores/ and
// midia/cursores.json.
//
// cursor.bin: "NODICUR1", then records of 21 bytes, little-endian, no
// padding: tipo u8, t i64 (recording time, 100 ns), x i32, y i32, valor i32.
//
// For the capture session: iniciar_hook_cursor; for the finishing step:
// parar_hook_cursor, whose counts go into the recording.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/erro.h"
#include "base/protegido.h"
#include "captura/canal.h"
#include "captura/relogio_decl.h"
#include "json/registro.h"

namespace nodi {

namespace plataforma {
struct EventoMouseBruto;
}

// Record kinds of cursor.bin.
enum TipoRegistroCursor : std::uint8_t {
  CURSOR_MOVIMENTO = 0,
  CURSOR_PRESSAO = 1,
  CURSOR_SOLTURA = 2,
  CURSOR_RODA = 3,
  CURSOR_FORMA = 4,
  CURSOR_ORIGEM = 5,
};

inline constexpr char MAGICO_CURSOR[8] = {'N', 'O', 'D', 'I', 'C', 'U', 'R', '1'};
inline constexpr std::size_t TAMANHO_REGISTRO_CURSOR = 21;
inline constexpr std::size_t CAPACIDADE_CANAL_CURSOR = 8192;
// One wheel notch, with the sign of its direction (towards the user is negative).
inline constexpr std::int32_t DELTA_RODA = 120;

// From the hook to the recorder; `t` is a monotonic instant, not yet a
// recording time.
struct EventoMouse {
  std::int64_t t = 0;
  std::uint8_t tipo = CURSOR_MOVIMENTO;
  std::int32_t x = 0, y = 0;
  std::int32_t valor = 0;
};

struct RegistroCursor {
  std::uint8_t tipo = 0;
  std::int64_t t = 0;
  std::int32_t x = 0, y = 0, valor = 0;
  bool operator==(const RegistroCursor&) const = default;
};

std::array<std::uint8_t, TAMANHO_REGISTRO_CURSOR> codificar_registro_cursor(const RegistroCursor& r);
// The records of a whole cursor.bin; nothing when the magic or the size is wrong.
std::optional<std::vector<RegistroCursor>> ler_registros_cursor(std::span<const std::uint8_t> arquivo);

// A raw event as the log knows it: buttons 1/3/2 are left/right/middle
// (valor 0/1/2), 4/5 one wheel notch away from / towards the user; nothing
// for the horizontal wheel, extra buttons and wheel releases.
std::optional<EventoMouse> mapear_evento_mouse(const plataforma::EventoMouseBruto& e);

// One pointer image as cursores.json lists it.
struct FormaCursor {
  std::string arquivo;  // "cursores/<n>.png"
  std::uint32_t hotspot_x = 0, hotspot_y = 0;
  std::uint32_t largura = 0, altura = 0;
  bool operator==(const FormaCursor&) const = default;
};

struct ResumoCursor {
  std::uint32_t cliques = 0;     // button-down records written
  std::uint32_t movimentos = 0;  // move records written from hook events
  bool operator==(const ResumoCursor&) const = default;
};

// What the recorder needs from the session.
struct InicioCursor {
  std::filesystem::path pasta_midia;
  std::shared_ptr<Relogio> relogio;
  std::int32_t origem_x = 0, origem_y = 0;
  std::optional<std::int64_t> janela;  // the recorded window, for a window target
  // Where the recorder leaves the first failure to write a shape or
  // cursores.json; it goes on logging into cursor.bin.
  std::shared_ptr<Protegido<std::optional<std::string>>> falha_escrita;
};

// The hook procedure: stamps, maps and offers the event to the recorder
// without ever waiting. Process-wide, as the hook is.
void proc_hook_cursor(const plataforma::EventoMouseBruto& e);

// The recorder's body; ends when the channel is disconnected and drained.
Resultado<ResumoCursor> gravar_cursor(InicioCursor inicio, std::shared_ptr<FilaCanal<EventoMouse>> receptor);

class HookCursor {
public:
  HookCursor(HookCursor&&) noexcept = default;
  HookCursor& operator=(HookCursor&&) noexcept;
  HookCursor(const HookCursor&) = delete;
  HookCursor& operator=(const HookCursor&) = delete;
  // Stops both threads if they still run; their result is dropped.
  ~HookCursor();

private:
  friend std::optional<HookCursor> iniciar_hook_cursor(InicioCursor);
  friend Resultado<ResumoCursor> parar_hook_cursor(HookCursor&);
  HookCursor() = default;
  std::thread thread_hook_;
  std::function<void()> sair_;  // ends the hook thread's loop
  std::thread thread_gravador_;
  std::future<Resultado<ResumoCursor>> resultado_;
};

// Creates midia/cursores, stores a fresh sender for the hook, starts
// "nodi-cursor-hook", waits up to 2 s for it and starts "nodi-cursor".
// Nothing (silently) when the folder or the hook cannot be made.
std::optional<HookCursor> iniciar_hook_cursor(InicioCursor inicio);
// Ends the hook thread, drops the sender, then joins the recorder, which
// writes every event queued before the stop. {0, 0} when it was already taken.
Resultado<ResumoCursor> parar_hook_cursor(HookCursor& h);

}  // namespace nodi

template <>
struct nodi::json::Registro<nodi::FormaCursor> {
  static constexpr std::string_view nome = "FormaCursor";
  static constexpr auto campos = std::tuple{
      campo("arquivo", &FormaCursor::arquivo, Tipo::Obrigatorio),
      campo("hotspot_x", &FormaCursor::hotspot_x, Tipo::Obrigatorio),
      campo("hotspot_y", &FormaCursor::hotspot_y, Tipo::Obrigatorio),
      campo("largura", &FormaCursor::largura, Tipo::Obrigatorio),
      campo("altura", &FormaCursor::altura, Tipo::Obrigatorio),
  };
};
