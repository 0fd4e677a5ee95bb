#include "plataforma/memoria.h"

#include <malloc.h>

namespace nodi::plataforma {

void ajustar_alocador() {
  // A fixed threshold also turns off glibc's moving one, which rises to the
  // size of the last mapped block freed and from then on serves frames from
  // the arenas.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
}

}  // namespace nodi::plataforma
