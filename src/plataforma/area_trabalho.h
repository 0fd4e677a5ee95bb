#pragma once
// The desktop as the capture engine sees it: monitors (RandR), top-level
// windows (EWMH, else the root's children), a window's visible frame, and
// BGRA images of a screen area or of one window. Every call opens nothing
// the caller must close; a window that vanishes mid-call gives "nothing"
// or an error, never the end of the process.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/erro.h"
#include "plataforma/gpu.h"

namespace nodi::plataforma::area {

using gpu::Retangulo;

struct MonitorBruto {
  std::int64_t id = 0;  // the RandR monitor's name atom
  bool principal = false;
  Retangulo r;
  std::optional<std::uint32_t> hz;
};

// In RandR's order; empty without a display.
std::vector<MonitorBruto> monitores();

struct JanelaBruta {
  std::int64_t id = 0;
  bool visivel = false;     // mapped and viewable
  bool iconica = false;     // minimised (WM_STATE Iconic or _NET_WM_STATE_HIDDEN)
  bool ferramenta = false;  // utility, toolbar, dock, menu… or kept off the taskbar
  bool tem_dono = false;    // WM_TRANSIENT_FOR
  bool oculta = false;      // on another virtual desktop
  std::optional<std::int32_t> pid;
  std::string titulo;  // UTF-8 as read
};

// Top-level client windows, topmost first.
std::vector<JanelaBruta> janelas();

// The window's visible frame in root coordinates (decorations included,
// client-side shadows excluded); nothing when it is gone or not viewable.
std::optional<Retangulo> limites_quadro(std::int64_t janela);
// The whole window rectangle (the frame window the manager made, if any).
Resultado<Retangulo> retangulo_janela(std::int64_t janela);

// The path of a process's executable image.
std::optional<std::string> imagem_processo(std::int32_t pid);

struct ImagemBgra {
  std::uint32_t largura = 0, altura = 0;
  std::vector<std::uint8_t> pixels;  // largura * 4 bytes per row, top-down
};

// A screen area as the screen shows it.
Resultado<ImagemBgra> capturar_tela(Retangulo r);
// The window drawn by itself, even when covered (its composite pixmap), cut
// to `regiao` given relative to retangulo_janela. Errors: "PrintWindow".
Resultado<ImagemBgra> capturar_janela(std::int64_t janela, Retangulo regiao);

}  // namespace nodi::plataforma::area
