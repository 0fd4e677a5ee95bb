#pragma once
// How this process's allocator treats large blocks.

namespace nodi::plataforma {

// Call first thing in main. Screen-sized buffers (a thumbnail's grab, an
// export's images, a texture) come and go: each is then mapped on its own
// and given back to the system when freed, instead of staying resident in
// the allocator's arenas once the first such block has been freed; and a
// few arenas serve all threads.
void ajustar_alocador();

}  // namespace nodi::plataforma
