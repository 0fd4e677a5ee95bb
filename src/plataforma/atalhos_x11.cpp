/*
 * Grabs two key combinations on the root window and turns their X events into calls of the
 * handler. Registration finds the keycodes, grabs each with the lock-key variants, and only then
 * publishes the Registrado and installs filtrar(), which GDK's event loop feeds from there on. If
 * a grab fails, those made so far are released and no filter is installed.
 */
#include "plataforma/atalhos.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <array>
#include <cstring>
#include <string_view>

#include <fmt/format.h>

namespace nodi::plataforma {

namespace {

struct Registrado {
  std::function<void(Atalho, EstadoAtalho)> tratador;
  // Index 0 is gravar and 1 is pausar, here and in `nomes`. `abaixo` is true from a reported press
  // until its release.
  KeyCode tecla[2] = {0, 0};
  bool abaixo[2] = {false, false};
};

// Null until both grabs have succeeded; afterwards it is kept, because the filter goes on using
// it.
Registrado* REGISTRADO = nullptr;

// The key at a physical position (its XKB name), whatever the layout.
KeyCode tecla_por_posicao(Display* d, std::string_view nome) {
  XkbDescPtr desc = XkbGetMap(d, 0, XkbUseCoreKbd);
  if (!desc) return 0;
  KeyCode achada = 0;
  if (XkbGetNames(d, XkbKeyNamesMask, desc) == Success && desc->names) {
    for (int k = desc->min_key_code; k <= desc->max_key_code; ++k) {
      const char* n = desc->names->keys[k].name;
      // A name that fills all four characters, such as "AD04", has no terminator, hence strnlen.
      if (std::string_view(n, strnlen(n, XkbKeyNameLength)) == nome) {
        achada = static_cast<KeyCode>(k);
        break;
      }
    }
    XkbFreeNames(desc, XkbKeyNamesMask, True);
  }
  XkbFreeKeyboard(desc, 0, True);
  return achada;
}

GdkFilterReturn filtrar(GdkXEvent* xev, GdkEvent*, gpointer) {
  auto* e = static_cast<XEvent*>(xev);
  if (!REGISTRADO || (e->type != KeyPress && e->type != KeyRelease)) return GDK_FILTER_CONTINUE;
  for (int i = 0; i < 2; ++i) {
    // Only the keycode is compared: the grab already required the modifiers, and at release
    // Control or Shift may be up.
    if (e->xkey.keycode != REGISTRADO->tecla[i]) continue;
    const bool press = e->type == KeyPress;
    // With detectable auto-repeat a held key repeats presses only: the
    // first one counts until the key is released.
    if (press && REGISTRADO->abaixo[i]) return GDK_FILTER_REMOVE;
    REGISTRADO->abaixo[i] = press;
    REGISTRADO->tratador(i == 0 ? Atalho::gravar : Atalho::pausar,
                         press ? EstadoAtalho::pressionado : EstadoAtalho::solto);
    return GDK_FILTER_REMOVE;
  }
  return GDK_FILTER_CONTINUE;
}

}  // namespace

Resultado<void> registrar_atalhos_globais(std::function<void(Atalho, EstadoAtalho)> tratador) {
  GdkDisplay* gd = gdk_display_get_default();
  if (!gd || !GDK_IS_X11_DISPLAY(gd)) return falha("no X display for global shortcuts");
  Display* d = gdk_x11_display_get_xdisplay(gd);
  const Window raiz = DefaultRootWindow(d);

  auto* r = new Registrado{std::move(tratador)};
  // The fourth and tenth keys of the upper letter row, R and P on QWERTY. The keysym lookup below
  // serves keyboards that do not name their keys.
  r->tecla[0] = tecla_por_posicao(d, "AD04");
  r->tecla[1] = tecla_por_posicao(d, "AD10");
  if (!r->tecla[0]) r->tecla[0] = XKeysymToKeycode(d, XK_r);
  if (!r->tecla[1]) r->tecla[1] = XKeysymToKeycode(d, XK_p);
  if (!r->tecla[0] || !r->tecla[1]) {
    delete r;
    return falha("the keyboard has no R or P key for the global shortcuts");
  }

  Bool suportado = False;
  XkbSetDetectableAutoRepeat(d, True, &suportado);

  // NumLock and CapsLock must not hide the combination.
  const unsigned num = XkbKeysymToModifiers(d, XK_Num_Lock);
  const std::array<unsigned, 4> extras{0u, LockMask, num, LockMask | num};
  const char* nomes[2] = {"Control+Shift+R", "Control+Shift+P"};
  for (int i = 0; i < 2; ++i) {
    gdk_x11_display_error_trap_push(gd);
    for (unsigned extra : extras)
      XGrabKey(d, r->tecla[i], ControlMask | ShiftMask | extra, raiz, False, GrabModeAsync, GrabModeAsync);
    // XGrabKey has no reply; the sync brings its error inside the trap.
    XSync(d, False);
    const int erro = gdk_x11_display_error_trap_pop(gd);
    if (erro) {
      gdk_x11_display_error_trap_push(gd);
      // Includes i itself, as some of its variants may have been granted.
      for (int k = 0; k <= i; ++k)
        for (unsigned extra : extras) XUngrabKey(d, r->tecla[k], ControlMask | ShiftMask | extra, raiz);
      XSync(d, False);
      gdk_x11_display_error_trap_pop_ignored(gd);
      delete r;
      if (erro == BadAccess) return falha(fmt::format("the shortcut {} is already taken by another program", nomes[i]));
      return falha(fmt::format("the shortcut {} could not be registered (X error {})", nomes[i], erro));
    }
  }
  REGISTRADO = r;
  gdk_window_add_filter(gdk_get_default_root_window(), filtrar, nullptr);
  return {};
}

}  // namespace nodi::plataforma
