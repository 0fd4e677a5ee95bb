#include "plataforma/memoria.h"

#include <malloc.h>

namespace nodi::plataforma {

void ajustar_alocador() {
  // A fixed threshold also turns off glibc's moving one, which rises to the
  // size of the last mapped block freed and from then on serves frames from
  // the arenas.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  // Each of a recording's seventy-odd threads (capture, encoder, audio,
  // x264's, the GL driver's) took an arena of its own, each holding some
  // megabytes of free space; four serve them all.
  mallopt(M_ARENA_MAX, 4);
}

}  // namespace nodi::plataforma
