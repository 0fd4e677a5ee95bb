/*
 * Keeps the GLSL ES 3.00 sources as pieces and joins them into whole shaders at run time. The
 * pieces around block P draw the fixed picture and then each frame, which reads that picture back
 * and adds the video by its alpha; those around block Q draw one overlay quad. Variants are chosen
 * by defines put in front of the shared code, so a shader holds only its own branch. Colours are
 * swizzled to and from bgr in the shaders because the textures keep BGRA bytes.
 */
#include "exportacao/compositor/shaders.h"

#include <fmt/format.h>

namespace nodi {

namespace {

// Pixel coordinates grow right and down from the top-left: texture row 0 is
// the picture's top row and gl_FragCoord counts rows from it.
constexpr std::string_view CABECALHO = R"(#version 300 es
precision highp float;
precision highp int;
)";

// The bytes uploaded must follow this std140 layout exactly: video starts at 16, corA at 48,
// camera at 96, blur at 112, blurAlfa at 240, nblur at 272, and the block takes 288 bytes. _p0
// keeps video on a 16-byte boundary. The eight opacities are packed in two vec4 because std140
// would spread a float array to 16 bytes an element.
constexpr std::string_view BLOCO_P = R"(
layout(std140) uniform P {
  vec2 tela;
  vec2 _p0;
  vec4 video;
  float raio;
  float sombraY;
  float sombraSigma;
  float sombraAlfa;
  vec4 corA;
  vec4 corB;
  vec2 dir;
  float comprimento;
  float borda;
  vec4 camera;
  vec4 blur[8];
  vec4 blurAlfa[2];
  float nblur;
  float _p1a;
  float _p1b;
  float _p1c;
};
)";

// 80 bytes in std140. Some fields change meaning with the mode: cor is a colour for modes 1 and 2,
// a box for 3 and 5, and the texture crop for 4; espessura is the line width in mode 1 and a
// corner radius in 3, 4 and 5.
constexpr std::string_view BLOCO_Q = R"(
layout(std140) uniform Q {
  vec2 tela;
  float modo;
  float alfa;
  vec4 caixa;
  vec4 cor;
  vec4 video;
  float raio;
  float espessura;
  vec2 extra;
};
)";

// sd_caixa gives the signed distance in pixels to a rounded box, p taken from its centre and b
// being half its size: negative inside, 0 on the edge. With b (100, 50) and r 10, the point (103,
// 0) gives 3. Callers turn it into a one-pixel soft edge with clamp(0.5 - d, 0, 1).
// linear_para_srgb clamps first, since Oklab mixes can leave the sRGB range and pow is undefined
// for negative values.
constexpr std::string_view FUNCOES = R"(
float sd_caixa(vec2 p, vec2 b, float r) {
  vec2 q = abs(p) - b + r;
  return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
}
float erf_aprox(float x) {
  float a = abs(x);
  float t = 1.0 + 0.278393 * a + 0.230389 * a * a + 0.078108 * a * a * a * a;
  return sign(x) * (1.0 - 1.0 / (t * t * t * t));
}
vec3 oklab_para_linear(vec3 c) {
  float l = c.x + 0.3963377774 * c.y + 0.2158037573 * c.z;
  float m = c.x - 0.1055613458 * c.y - 0.0638541728 * c.z;
  float s = c.x - 0.0894841775 * c.y - 1.2914855480 * c.z;
  l = l * l * l;
  m = m * m * m;
  s = s * s * s;
  return vec3(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
              -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
              -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s);
}
vec3 linear_para_srgb(vec3 c) {
  c = clamp(c, 0.0, 1.0);
  return mix(12.92 * c, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c));
}
)";

// What no frame changes, drawn once per export: rgb is the background and
// shadow with the border over it, alpha 1 minus the share of the video in
// the pixel, so that a frame is fixo.rgb + video * (1 - fixo.a).
constexpr std::string_view MAIN_FIXO = R"(
layout(location = 0) out vec4 saida;
void main() {
  vec2 p = gl_FragCoord.xy;
  float t = clamp(dot(p - tela * 0.5, dir) / comprimento + 0.5, 0.0, 1.0);
  vec3 cor = linear_para_srgb(oklab_para_linear(mix(corA.xyz, corB.xyz, t)));
  vec2 m = video.zw * 0.5;
  vec2 c = video.xy + m;
  float ds = sd_caixa(p - c - vec2(0.0, sombraY), m, raio);
  cor = mix(cor, vec3(0.0), sombraAlfa * (0.5 - 0.5 * erf_aprox(ds / (sombraSigma * 1.41421356))));
  float d = sd_caixa(p - c, m, raio);
  float cobre = clamp(0.5 - d, 0.0, 1.0);
  float k = borda > 0.0 ? 0.15 * cobre * clamp(d + borda + 0.5, 0.0, 1.0) : 0.0;
  saida = vec4((cor * (1.0 - cobre) * (1.0 - k) + k).bgr, 1.0 - cobre * (1.0 - k));
}
)";

// uv maps an output pixel through the camera: at zoom 2 centred on 0.5, the video's left edge
// reads 0.25. Outside the video the fixed alpha is 1, which cancels whatever was sampled there.
// fixo and borrado are fetched by pixel position, so they must line up with the target. The direct
// blur averages 25 samples spaced 6 output pixels apart, and wins when both defines are set.
constexpr std::string_view MAIN_P = R"(
uniform sampler2D fonte;
uniform sampler2D fixo;
uniform sampler2D borrado;
layout(location = 0) out vec4 saida;
void main() {
  vec2 p = gl_FragCoord.xy;
  vec4 f = texelFetch(fixo, ivec2(p), 0);
  vec2 uv = (p - video.xy) / video.zw;
  uv = camera.xy + (uv - 0.5) / camera.z;
  vec3 v = texture(fonte, uv).bgr;
#ifdef BLUR_DIRETO
  vec2 passo = 6.0 / video.zw / camera.z;
  int n = int(nblur);
  for (int b = 0; b < 8; ++b) {
    if (b >= n) break;
    vec4 a = blur[b];
    if (uv.x >= a.x && uv.x <= a.z && uv.y >= a.y && uv.y <= a.w) {
      vec3 soma = vec3(0.0);
      for (int j = -2; j <= 2; ++j)
        for (int i = -2; i <= 2; ++i) soma += textureLod(fonte, uv + vec2(float(i), float(j)) * passo, 3.5).bgr;
      v = mix(v, soma / 25.0, blurAlfa[b / 4][b % 4]);
    }
  }
#elif defined(COM_BLUR)
  // The areas' mean and how much of it each pixel takes, worked out on the
  // CPU (blur.h): mixing the areas in turn is one mix by 1 - the product of
  // their (1 - opacity).
  vec4 m = texelFetch(borrado, ivec2(p), 0);
  v = mix(v, m.bgr, m.a);
#endif
  saida = vec4(f.rgb + v.bgr * (1.0 - f.a), 1.0);
}
)";

// One triangle covers the target with no vertex buffer: ids 0, 1 and 2 land on (-1, 1), (3, 1) and
// (-1, -3), and what sticks out is clipped.
constexpr std::string_view VERTICE_P = R"(
void main() {
  vec2 uv = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  gl_Position = vec4(2.0 * uv.x - 1.0, 1.0 - 2.0 * uv.y, 0.0, 1.0);
}
)";

// Window row 0 is the picture's top row, so y is not flipped here.
constexpr std::string_view VERTICE_Q = R"(
out vec2 l;
void main() {
  vec2 c = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
  vec2 px = caixa.xy + c * caixa.zw;
  gl_Position = vec4(2.0 * px.x / tela.x - 1.0, 2.0 * px.y / tela.y - 1.0, 0.0, 1.0);
  l = c;
}
)";

// Every mode is cut by the rounded box in video, so an item meant to show outside the recording
// needs a video box that contains it. The alpha is straight, not multiplied into rgb, and the
// blending has to match. In mode 1 the line lies inside the radius: with radius 20 and width 4 it
// is centred at 18 and has fallen to half at 20.
constexpr std::string_view MAIN_Q = R"(
uniform sampler2D tex;
in vec2 l;
layout(location = 0) out vec4 saida;
void main() {
  vec2 p = gl_FragCoord.xy;
  vec2 mv = video.zw * 0.5;
  float clip = clamp(0.5 - sd_caixa(p - video.xy - mv, mv, raio), 0.0, 1.0);
  vec3 rgb;
  float a;
#if MODO == 0
  vec4 t = texture(tex, l).bgra;
  rgb = t.rgb;
  a = t.a;
#elif MODO == 5
  vec2 m = cor.zw * 0.5;
  float ds = sd_caixa(p - cor.xy - m, m, espessura);
  rgb = vec3(0.0);
  a = 0.45 * (0.5 - 0.5 * erf_aprox(ds / (extra.x * 1.41421356)));
#elif MODO == 4
  vec2 q = vec2(extra.y > 0.5 ? 1.0 - l.x : l.x, l.y);
  vec3 quadro = texture(tex, mix(cor.xy, cor.zw, q)).bgr;
  vec2 m = caixa.zw * 0.5;
  float d = sd_caixa(p - caixa.xy - m, m, espessura);
  float dentro = clamp(0.5 - d, 0.0, 1.0);
  float faixa = extra.x > 0.0 ? clamp(d + extra.x + 0.5, 0.0, 1.0) : 0.0;
  rgb = mix(quadro, vec3(1.0), 0.92 * faixa);
  a = dentro;
#elif MODO == 3
  vec2 m = cor.zw * 0.5;
  float fora = clamp(sd_caixa(p - cor.xy - m, m, espessura) + 0.5, 0.0, 1.0);
  rgb = vec3(0.0);
  a = 0.55 * fora;
#else
  vec2 centro = caixa.xy + caixa.zw * 0.5;
  float r = caixa.z * 0.5;
  float d = length(p - centro);
#if MODO == 1
  a = clamp(espessura * 0.5 - abs(d - (r - espessura * 0.5)) + 0.5, 0.0, 1.0);
#else
  a = clamp(r - d + 0.5, 0.0, 1.0);
#endif
  rgb = cor.rgb;
#endif
  saida = vec4(rgb.bgr, a * alfa * clip);
}
)";

}  // namespace

std::string vertice_fundo() {
  return fmt::format("{}{}", CABECALHO, VERTICE_P);
}

std::string fragmento_fundo(bool com_blur, bool blur_direto) {
  // The defines follow the header because #version has to come first in a GLSL source. With
  // neither flag the video is drawn without blur.
  return fmt::format("{}{}{}{}{}{}", CABECALHO,
                     com_blur ? "#define COM_BLUR 1\n" : "", blur_direto ? "#define BLUR_DIRETO 1\n" : "",
                     BLOCO_P, FUNCOES, MAIN_P);
}

std::string fragmento_fixo() {
  return fmt::format("{}{}{}{}", CABECALHO, BLOCO_P, FUNCOES, MAIN_FIXO);
}

std::string vertice_sobre() {
  return fmt::format("{}{}{}", CABECALHO, BLOCO_Q, VERTICE_Q);
}

// Any modo other than 0, 1, 3, 4 or 5 compiles the filled disc.
std::string fragmento_sobre(int modo) {
  return fmt::format("{}#define MODO {}\n{}{}{}", CABECALHO, modo, BLOCO_Q, FUNCOES, MAIN_Q);
}

Resultado<std::shared_ptr<plataforma::gpu::Programa>> compilar_shader(plataforma::gpu::ConjuntoGpu& gpu,
                                                                      std::string_view vertice,
                                                                      std::string_view fragmento,
                                                                      std::string_view bloco) {
  // The list is the same for every program, though of the fragments here only MAIN_P declares
  // these samplers.
  static constexpr std::string_view unidades[] = {"fixo", "borrado"};
  return gpu.criar_programa(vertice, fragmento, bloco, unidades);
}

}  // namespace nodi
