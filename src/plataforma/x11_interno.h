#pragma once
// Shared by the X11 bodies of this folder: connections of our own with a
// non-fatal error handler, and the monitor list.
#include <X11/Xlib.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "plataforma/area_trabalho.h"

namespace nodi::plataforma::x11 {

struct FecharDisplay {
  void operator()(Display* d) const;
};
using Conexao = std::unique_ptr<Display, FecharDisplay>;

// A new connection to $DISPLAY whose protocol errors are recorded, not fatal.
Conexao abrir_conexao();

// Runs calls on `d` with errors trapped: `ok()` syncs and tells whether none
// came since the trap was set. One trap per connection at a time.
class Armadilha {
public:
  explicit Armadilha(Display* d);
  ~Armadilha();
  bool ok();
  int codigo() const { return codigo_; }

private:
  Display* d_;
  int codigo_ = 0;
};

std::vector<area::MonitorBruto> monitores(Display* d);

}  // namespace nodi::plataforma::x11
