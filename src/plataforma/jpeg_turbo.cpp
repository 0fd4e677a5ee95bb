/*
 * Compresses one image with a TurboJPEG handle created and destroyed inside the call, and copies
 * the library's buffer into a vector.
 */
#include "plataforma/jpeg.h"

#include <turbojpeg.h>

namespace nodi::plataforma {

Resultado<std::vector<std::uint8_t>> jpeg_bgra(const std::uint8_t* pixels, std::uint32_t largura,
                                               std::uint32_t altura, std::size_t passo, int qualidade) {
  tjhandle h = tjInitCompress();
  if (!h) return falha(tjGetErrorStr());
  // Left null so that TurboJPEG allocates the output, which is why the buffer goes back through
  // tjFree whether or not compression worked.
  unsigned char* saida = nullptr;
  unsigned long tamanho = 0;
  const int r = tjCompress2(h, pixels, int(largura), int(passo), int(altura), TJPF_BGRX, &saida, &tamanho, TJSAMP_420,
                            qualidade, 0);
  Resultado<std::vector<std::uint8_t>> out;
  if (r != 0) out = falha(tjGetErrorStr2(h));
  else out = std::vector<std::uint8_t>(saida, saida + tamanho);
  tjFree(saida);
  tjDestroy(h);
  return out;
}

}  // namespace nodi::plataforma
