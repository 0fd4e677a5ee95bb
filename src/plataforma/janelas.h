#pragma once
// Window services for the recording's auxiliary layers (overlay, bar,
// drawing layer) and for the windows of other programs: stacking and focus
// style, click-through and frame shapes, ownership, geometry read back from
// the X server, monitors, the pointer, other programs' window bounds.
//
// Functions taking a Janela run on the main thread and do nothing for a
// window that has no native window yet. The others may be called from any
// thread: they use an X connection of their own.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plataforma/shell.h"

namespace nodi::plataforma {

enum class PapelAuxiliar {
  camada,  // a full-monitor layer: overlay, drawing layer
  barra,   // the floating bar
};

// Undecorated, always on top, not in the taskbar or pager, no focus on map,
// the window type for its role. Before the first show.
void preparar_auxiliar(Janela& janela, PapelAuxiliar papel);

// Clicks pass through to the windows below while `ignora` holds (an empty
// input shape); false makes the whole window take input again.
void ignorar_mouse(Janela& janela, bool ignora);

// Only the input shape: clicks pass through while `ignora` holds, the
// window stays mapped and its stacking as it is (for a window without a
// window manager's frame, see sem_gerenciador).
void passar_cliques(Janela& janela, bool ignora);

// The window is left out of the window manager's hands for good (override
// redirect): it is never reparented into a frame, so its input shape alone
// decides where clicks go and showing it takes no round trip; its pointer
// motion is not compressed to one event a frame. Before the first show.
void sem_gerenciador(Janela& janela);

// The window's opacity for the compositor (0 to 1): a window mapped before
// its page has painted stays invisible meanwhile, on screen and in the
// capture, which reads what the compositor shows.
void definir_opacidade(Janela& janela, double opacidade);

// Gives the keyboard to a window without a window manager (sem_gerenciador)
// and remembers who had it; soltar_foco gives it back when this window
// still holds it.
void focar_camada(Janela& janela);
void soltar_foco(Janela& janela);

// Restacks the window without a window manager right under `acima`'s
// top-level (its frame when managed), so `acima` stays over it.
void empilhar_abaixo(Janela& janela, Janela& acima);

// Moves and resizes a shown window in one request (physical pixels, the
// outer corner): a size and then a place are two configures, between which
// the window manager and the page each lay out a window that is neither.
void definir_geometria(Janela& janela, const Retangulo& r);

// The window's visible part becomes `externo` minus `interno` (window
// coordinates, physical pixels); none makes the whole window visible again.
struct Anel {
  Retangulo externo;
  Retangulo interno;
};
void recortar(Janela& janela, const std::optional<Anel>& anel);

// `filha` stays above `dono` (transient-for); null clears it.
void definir_dono(Janela& filha, Janela* dono);

// Maps the window without giving it the focus and raises it.
void mostrar_sem_ativar(Janela& janela);
// Lets the window take the focus and gives it.
void focar_auxiliar(Janela& janela);

// Outer position and size as the X server has them now (not the toolkit's
// last configure): the frame when a window manager decorates it.
std::optional<Retangulo> geometria_externa(Janela& janela);
// The window's scale factor (physical pixels per logical one).
double escala_janela(Janela& janela);

// The shell's scale factor on the monitor holding (x, y): GTK's, asked on
// the main thread; GDK_SCALE (else 1) on any other.
double escala_monitor(std::int32_t x, std::int32_t y);
// The pointer in desktop coordinates.
std::optional<Posicao> posicao_ponteiro();

// The bounds another program's window covers on screen, frame included, in
// desktop coordinates; none when it is minimised, unmapped or gone.
std::optional<Retangulo> limites_janela(std::uint64_t xid);
// Whether another program's window is minimised (iconic); false when it is
// shown, withdrawn or gone.
bool janela_minimizada(std::uint64_t xid);
// Restores a minimised window, raises a shown one and asks for it to be
// activated. A withdrawn or vanished window is left alone: mapping it would
// show a window its program has put away.
void trazer_para_frente(std::uint64_t xid);

// X11 cannot keep a window out of another program's capture: our capture
// reads this list and leaves the windows in it out where it can.
void excluir_da_captura(Janela& janela, bool excluir);
std::vector<std::uint64_t> janelas_excluidas();  // any thread

}  // namespace nodi::plataforma
