#pragma once
// The splash's native window: a borderless, always-on-top window on its own
// X connection, centred on the primary monitor, drawn with cairo. Everything
// here runs on the thread that created the window.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/erro.h"

namespace nodi::plat {

struct Retangulo {
  int x = 0, y = 0, largura = 0, altura = 0;
};

// One line of text, horizontally centred on centro_x, with the bottom of its
// text cell (baseline plus the font's descent) at base_y.
struct LinhaSplash {
  std::string texto;  // UTF-8
  double centro_x = 0;
  double base_y = 0;
  double tamanho_px = 13;
  std::uint32_t cor_rgb = 0xD6D6D6;
};

// What one paint shows. The window ends fully opaque, with a one-pixel border.
struct QuadroSplash {
  std::span<const std::uint8_t> imagem_bgra;  // premultiplied, largura * altura * 4, top to bottom
  std::span<const LinhaSplash> linhas;
  std::uint32_t cor_borda_rgb = 0x1C1C1C;
};

struct OpcoesSplash {
  int largura = 0, altura = 0;
  std::string titulo;                    // "Nodi"
  std::string classe;                    // WM_CLASS
  std::span<const std::byte> fonte_ttf;  // kept by the caller while the window lives
};

// Top-left corner that centres a window of this size in the area; halves
// round toward zero, so a narrow area gives a negative offset.
Retangulo centrar(const Retangulo& area, int largura, int altura);

// Composes a frame off-screen into BGRA (what the window would show). The
// window uses the same drawing, so tests can compare against it.
Resultado<std::vector<std::uint8_t>> compor_splash(int largura, int altura,
                                                   std::span<const std::byte> fonte_ttf,
                                                   const QuadroSplash& quadro);

// The splash's own display connection. Open it on the launching thread,
// before the desktop toolkit opens its display: a connection still being set
// up holds Xlib's process-wide lock until the server answers, and the toolkit
// asks for that lock while it holds the server grabbed, so neither ever goes on.
class TelaSplash {
public:
  static Resultado<TelaSplash> abrir();

  TelaSplash(TelaSplash&&) noexcept;
  TelaSplash& operator=(TelaSplash&&) noexcept;
  TelaSplash(const TelaSplash&) = delete;
  TelaSplash& operator=(const TelaSplash&) = delete;
  ~TelaSplash();  // closes the connection unless a window took it

private:
  friend class JanelaSplash;
  struct Conexao;
  explicit TelaSplash(std::unique_ptr<Conexao> c);
  std::unique_ptr<Conexao> c_;
};

class JanelaSplash {
public:
  // Creates the window on `tela`, not yet shown, at the centre of the
  // primary monitor's work area. The window owns the connection from here on.
  static Resultado<JanelaSplash> criar(TelaSplash tela, const OpcoesSplash& opcoes);

  JanelaSplash(JanelaSplash&&) noexcept;
  JanelaSplash& operator=(JanelaSplash&&) noexcept;
  JanelaSplash(const JanelaSplash&) = delete;
  JanelaSplash& operator=(const JanelaSplash&) = delete;
  ~JanelaSplash();  // destroys the window and closes the connection

  Retangulo posicao() const;
  // The X window id, for tools and tests that look the window up.
  std::uint64_t id_nativo() const;

  // Draws the frame and pushes it to the window; failures are ignored.
  void pintar(const QuadroSplash& quadro);
  // Maps the window without taking the keyboard focus.
  void mostrar();

  // Descriptor to poll for the window's events.
  int descritor() const;
  // Handles every queued event (repaints on expose) and flushes requests.
  // False once the connection is lost or the window was destroyed.
  bool processar_eventos();

private:
  struct Dados;
  explicit JanelaSplash(std::unique_ptr<Dados> d);
  std::unique_ptr<Dados> d_;
};

}  // namespace nodi::plat
