#pragma once
// Global mouse and keyboard input as the hooks need it: raw input events
// read on a connection of the hook thread's own (they never block or alter
// input), pointer positions, and the pointer's image.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/erro.h"

namespace nodi::plataforma {

struct EventoMouseBruto {
  enum class Tipo { Movimento, Pressao, Soltura } tipo = Tipo::Movimento;
  int botao = 0;                    // the server's button number (1 left, 2 middle, 3 right, 4/5 wheel)
  std::int32_t x = 0, y = 0;        // pointer position after the event, screen coordinates
  std::int64_t instante_100ns = 0;  // monotonic, read before anything else
};

struct EventoTeclaBruto {
  bool pressao = false;
  std::uint32_t codigo = 0;   // the key (its keycode)
  std::uint32_t simbolo = 0;  // its unshifted symbol
  std::int64_t instante_100ns = 0;
};

// The event loop of one hook thread. The procedure runs on that thread.
class LacoGancho {
public:
  static Resultado<LacoGancho> instalar_mouse(std::function<void(const EventoMouseBruto&)> proc);
  static Resultado<LacoGancho> instalar_teclado(std::function<void(const EventoTeclaBruto&)> proc);
  LacoGancho(LacoGancho&&) noexcept;
  LacoGancho& operator=(LacoGancho&&) noexcept;
  ~LacoGancho();

  // Reads events until asked to stop; then removes the selection.
  void executar();
  // Asks the loop to end; callable from any thread, also after the loop ended.
  std::function<void()> sair() const;

  struct Interno;

private:
  explicit LacoGancho(std::unique_ptr<Interno> i);
  std::unique_ptr<Interno> i_;
};

struct ImagemCursor {
  std::uint64_t serial = 0;  // the same image keeps its serial
  std::uint32_t largura = 0, altura = 0, hotspot_x = 0, hotspot_y = 0;
  std::vector<std::uint8_t> rgba;  // straight (not premultiplied) alpha
  bool oculto = false;             // every pixel transparent
};

// The pointer as the cursor recorder samples it, on a connection of its own.
class LeitorCursor {
public:
  static Resultado<LeitorCursor> abrir();
  LeitorCursor(LeitorCursor&&) noexcept;
  LeitorCursor& operator=(LeitorCursor&&) noexcept;
  ~LeitorCursor();

  std::optional<std::pair<std::int32_t, std::int32_t>> posicao();
  // The serial of the current image, cheaply; nothing when it cannot be read.
  std::optional<std::uint64_t> serial_atual();
  std::optional<ImagemCursor> imagem();

  struct Interno;

private:
  explicit LeitorCursor(std::unique_ptr<Interno> i);
  std::unique_ptr<Interno> i_;
};

// Premultiplied 0xAARRGGBB values to straight RGBA bytes.
std::vector<std::uint8_t> rgba_de_argb_premultiplicado(const unsigned long* pixels, std::size_t n);

// Held-modifier bit of a key symbol (1 Ctrl, 2 Shift, 4 Alt, 8 Win), 0 for other keys.
std::uint32_t bit_modificador(std::uint32_t simbolo);
// The name shown for a key: the fixed names, F1..F24, letters and digits as
// themselves, else the system's name for the symbol ("" when it has none).
std::string nome_tecla(std::uint32_t simbolo);

}  // namespace nodi::plataforma
