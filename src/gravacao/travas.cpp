#include "gravacao/travas.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace nodi::detalhe {

namespace {

thread_local std::vector<Posto> SEGURAS;

bool sozinha(Posto p) { return static_cast<int>(p) >= static_cast<int>(Posto::config); }

[[noreturn]] void violacao(Posto nova, Posto segura) {
  std::fprintf(stderr, "[nodi] ordem de travas violada: posto %d pedido com o posto %d seguro\n",
               static_cast<int>(nova), static_cast<int>(segura));
  std::abort();
}

}  // namespace

void ao_travar(Posto p) {
  for (Posto s : SEGURAS)
    if (sozinha(p) || sozinha(s) || static_cast<int>(s) >= static_cast<int>(p)) violacao(p, s);
  SEGURAS.push_back(p);
}

void ao_destravar(Posto p) {
  auto it = std::find(SEGURAS.rbegin(), SEGURAS.rend(), p);
  if (it != SEGURAS.rend()) SEGURAS.erase(std::next(it).base());
}

}  // namespace nodi::detalhe
