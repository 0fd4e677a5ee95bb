#pragma once
// The compositor's GLSL programs and the std140 blocks they read. The C++
// records are copied into the blocks byte for byte.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/erro.h"
#include "plataforma/gpu.h"

namespace nodi {

// Block P: background, shadow, video, camera, blur areas, border.
struct ConstantesFundo {
  float tela[2];
  float _p0[2];
  float video[4];
  float raio, sombraY, sombraSigma, sombraAlfa;
  float corA[4];
  float corB[4];
  float dir[2];
  float comprimento, borda;
  float camera[4];
  float blur[8][4];
  float blurAlfa[2][4];
  float nblur;
  float _p1[3];
};
static_assert(sizeof(ConstantesFundo) == 288);
static_assert(offsetof(ConstantesFundo, video) == 16 && offsetof(ConstantesFundo, corA) == 48 &&
              offsetof(ConstantesFundo, dir) == 80 && offsetof(ConstantesFundo, camera) == 96 &&
              offsetof(ConstantesFundo, blur) == 112 && offsetof(ConstantesFundo, blurAlfa) == 240 &&
              offsetof(ConstantesFundo, nblur) == 272);

// Block Q: one overlay quad.
struct ConstantesSobre {
  float tela[2];
  float modo, alfa;
  float caixa[4];
  float cor[4];
  float video[4];
  float raio, espessura;
  float extra[2];
};
static_assert(sizeof(ConstantesSobre) == 80);
static_assert(offsetof(ConstantesSobre, caixa) == 16 && offsetof(ConstantesSobre, cor) == 32 &&
              offsetof(ConstantesSobre, video) == 48 && offsetof(ConstantesSobre, raio) == 64 &&
              offsetof(ConstantesSobre, extra) == 72);

// The vertex and fragment text of P (`com_blur`: with the blur areas), of
// the picture P composes each frame over (fragmento_fixo, P's vertex stage
// and block), and
// of Q for one mode (0 texture, 1 ring, 2 disc, 3 darken outside, 4 webcam,
// 5 soft shadow). Q is compiled once per mode: the software rasterizer runs
// every branch for every pixel, so a mode's program holds its own code only.
std::string vertice_fundo();
// With `com_blur`, P mixes in the blur areas' mean read from "borrado"
// (worked out on the CPU, blur.h); `blur_direto`: the 5 x 5 taps in P
// itself instead, the picture the CPU's mean is held to.
// The blur reads the source's mip level 3.5: levels 3 and 4.
inline constexpr std::uint32_t NIVEL_MIPS_BLUR = 4;
inline constexpr float LOD_BLUR = 3.5f;
std::string fragmento_fundo(bool com_blur, bool blur_direto = false);
std::string fragmento_fixo();
std::string vertice_sobre();
std::string fragmento_sobre(int modo);

// Compiles and links one program whose block is `bloco`, its samplers
// "fixo" and "borrado" reading units 1 and 2; errors start "shader: ".
Resultado<std::shared_ptr<plataforma::gpu::Programa>> compilar_shader(plataforma::gpu::ConjuntoGpu& gpu,
                                                                      std::string_view vertice,
                                                                      std::string_view fragmento,
                                                                      std::string_view bloco);

}  // namespace nodi
