#pragma once
// The GPU device set: one EGL display (surfaceless, no window system) with a
// share group of OpenGL ES 3 contexts. Every thread that touches the device
// gets its own context in the group; one device mutex serialises the calls
// and each call returns only once its commands are complete, so a texture
// written on one thread is whole before another thread reads it. A draw
// waits for its commands with the mutex released.
//
// Textures hold 8-bit BGRA pixels: the bytes B,G,R,A sit in the texture's
// R,G,B,A channels (uploads and read-backs keep the byte order), and the
// conversion shader swaps them back.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/erro.h"

namespace nodi::plataforma::gpu {

struct DescricaoTextura {
  std::uint32_t largura = 0;
  std::uint32_t altura = 0;
  // Only one pixel format exists: BGRA8. Kept for the pool's format match.
  std::uint32_t formato = 87;  // DXGI_FORMAT_B8G8R8A8_UNORM's number, for logs
  // A full mip chain, filled by ConjuntoGpu::gerar_mips.
  bool mips = false;
};

// A rectangle in pixels: left, top inclusive; right, bottom exclusive.
struct Retangulo {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const Retangulo&) const = default;
};

class ConjuntoGpu;

// Every level of a mip chain, however large the texture.
inline constexpr std::uint32_t TODOS_OS_NIVEIS = 1000;

// One texture of the device. Identity is the object's address, stable while
// it is referenced. May be released on any thread.
class Textura {
public:
  ~Textura();
  Textura(const Textura&) = delete;
  Textura& operator=(const Textura&) = delete;
  const DescricaoTextura& descricao() const { return descricao_; }
  std::uint32_t nome_gl() const { return nome_; }

private:
  friend class ConjuntoGpu;
  Textura(std::weak_ptr<void> dispositivo, std::uint32_t nome, DescricaoTextura d)
      : dispositivo_(std::move(dispositivo)), nome_(nome), descricao_(d) {}
  std::weak_ptr<void> dispositivo_;
  std::uint32_t nome_;
  DescricaoTextura descricao_;
};

// A linked vertex + fragment program with one uniform block (std140) that
// each draw fills, and its sampler uniform read from texture unit 0.
class Programa {
public:
  ~Programa();
  Programa(const Programa&) = delete;
  Programa& operator=(const Programa&) = delete;
  // The uniform block's size in bytes as the driver laid it out.
  std::size_t tamanho_bloco() const { return tamanho_bloco_; }

private:
  friend class ConjuntoGpu;
  Programa(std::weak_ptr<void> dispositivo, std::uint32_t nome, std::uint32_t buffer, std::size_t tamanho)
      : dispositivo_(std::move(dispositivo)), nome_(nome), buffer_(buffer), tamanho_bloco_(tamanho) {}
  std::weak_ptr<void> dispositivo_;
  std::uint32_t nome_, buffer_;
  std::size_t tamanho_bloco_;
};

// The point a thread's draw reaches once done (desenhar_adiado); any
// thread of the device may wait for it (ConjuntoGpu::esperar).
class Cerca {
public:
  Cerca() = default;
  ~Cerca();
  Cerca(Cerca&& o) noexcept;
  Cerca& operator=(Cerca&& o) noexcept;
  Cerca(const Cerca&) = delete;
  Cerca& operator=(const Cerca&) = delete;

private:
  friend class ConjuntoGpu;
  Cerca(std::weak_ptr<void> dispositivo, void* marca) : dispositivo_(std::move(dispositivo)), marca_(marca) {}
  std::weak_ptr<void> dispositivo_;
  void* marca_ = nullptr;
};

// One draw into a render target: `vertices` generated from gl_VertexID
// (no vertex buffer), the block's bytes, the texture at unit 0 and any at
// units 1 and 2 (sampled linearly with mipmaps, clamped), straight-alpha
// blending when asked, and an optional scissor rectangle.
struct Desenho {
  const Programa* programa = nullptr;
  const Textura* textura = nullptr;
  std::array<const Textura*, 2> mais{};  // units 1 and 2
  const void* constantes = nullptr;
  std::size_t tamanho_constantes = 0;
  std::uint32_t vertices = 3;
  bool faixa = false;  // triangle strip, else triangle list
  bool mistura = false;
  std::optional<Retangulo> tesoura;
};

// The NV12 destination of a conversion, in memory: a Y plane of
// largura x altura bytes and an interleaved UV plane of largura x altura/2.
struct PlanosNv12 {
  std::uint8_t* y = nullptr;
  std::size_t passo_y = 0;
  std::uint8_t* uv = nullptr;
  std::size_t passo_uv = 0;
};

// What a video processor is made for: its input texture size and output size.
struct DescricaoConteudo {
  std::uint32_t largura_entrada = 0, altura_entrada = 0;
  std::uint32_t largura_saida = 0, altura_saida = 0;
  std::uint32_t fps = 0;
};

// Crops, scales and converts one BGRA texture into NV12 (BT.709 studio
// range), with opaque black around the destination rectangle.
class ProcessadorVideo {
public:
  virtual ~ProcessadorVideo() = default;
  virtual const DescricaoConteudo& conteudo() const = 0;
  virtual Resultado<void> converter(const Textura& entrada, Retangulo origem, Retangulo destino,
                                    const PlanosNv12& saida) = 0;
};

// How the encoder gets its processor; tests hand in a stand-in.
using FabricaProcessador =
    std::function<Resultado<std::unique_ptr<ProcessadorVideo>>(ConjuntoGpu&, const DescricaoConteudo&)>;

class ConjuntoGpu {
public:
  // `suporte_video`: ask for what the NV12 conversion needs (GLES 3.2 and
  // the conversion program); without it any GLES 3 context will do.
  // `conversao_em_software`: false leaves the conversion out on a software
  // rasterizer, where the GLES pass is CPU work that costs more than the
  // software path's own (about 1.3 against 0.85 cores at a busy 1080p60).
  static Resultado<std::shared_ptr<ConjuntoGpu>> criar(bool suporte_video = true,
                                                       bool conversao_em_software = true);
  ~ConjuntoGpu();
  ConjuntoGpu(const ConjuntoGpu&) = delete;
  ConjuntoGpu& operator=(const ConjuntoGpu&) = delete;

  bool suporta_video() const { return suporta_video_; }
  // The device draws on the CPU (llvmpipe, softpipe, swrast).
  bool renderizador_software() const { return renderizador_software_; }
  // GL_RENDERER, e.g. "llvmpipe (LLVM 15.0.6, 256 bits)".
  const std::string& descricao() const { return descricao_; }
  // GL_MAX_TEXTURE_SIZE: the widest and tallest texture the device makes.
  std::uint32_t lado_maximo_textura() const { return lado_maximo_textura_; }

  // Contents undefined until written.
  Resultado<std::shared_ptr<Textura>> criar_textura(const DescricaoTextura& d);
  // Writes BGRA rows (`passo` bytes apart) into the texture's top-left
  // largura x altura (0: the texture's own size).
  Resultado<void> enviar(Textura& destino, const std::uint8_t* bgra, std::size_t passo,
                         std::uint32_t largura = 0, std::uint32_t altura = 0);
  // Writes a largura x altura block of BGRA rows (`passo` bytes apart,
  // `bgra` at its top-left pixel) at (x, y) of the texture.
  Resultado<void> enviar_em(Textura& destino, std::int32_t x, std::int32_t y, const std::uint8_t* bgra,
                            std::size_t passo, std::uint32_t largura, std::uint32_t altura);
  // Writes only `regioes` of a BGRA image whose top-left pixel is at `bgra`
  // into the same places of the texture, with one wait at the end.
  Resultado<void> enviar_regioes(Textura& destino, const std::uint8_t* bgra, std::size_t passo,
                                 std::span<const Retangulo> regioes);
  // Copies the whole texture; both must have the same size.
  Resultado<void> copiar(Textura& destino, const Textura& origem);
  // Copies `regioes` of `origem` to the same places of `destino`.
  Resultado<void> copiar_regioes(Textura& destino, const Textura& origem, std::span<const Retangulo> regioes);
  // Copies `caixa` of `origem` to (x, y) of `destino`.
  Resultado<void> copiar_regiao(Textura& destino, std::int32_t x, std::int32_t y, const Textura& origem,
                                Retangulo caixa);
  // Reads `caixa` of the texture's level `nivel` back as BGRA rows `passo`
  // bytes apart.
  Resultado<void> ler(const Textura& origem, Retangulo caixa, std::uint8_t* destino, std::size_t passo,
                      std::uint32_t nivel = 0);

  // Compiles and links a GLSL ES 3.00 program whose uniform block is named
  // `bloco`. The samplers named in `unidades` read units 1, 2 in that
  // order, every other one unit 0. Errors start "shader: " and carry the
  // compiler's log.
  Resultado<std::shared_ptr<Programa>> criar_programa(std::string_view vertice, std::string_view fragmento,
                                                      std::string_view bloco,
                                                      std::span<const std::string_view> unidades = {});
  // Draws in order into `alvo` (viewport the whole texture), then waits.
  Resultado<void> desenhar(Textura& alvo, const Desenho* desenhos, std::size_t quantos);
  // The same draws, handed to the device without waiting for them: `alvo`
  // holds them once the answer is waited for. Meanwhile this thread may
  // write other textures and draw again, so a software rasterizer is never
  // idle between frames.
  Resultado<Cerca> desenhar_adiado(Textura& alvo, const Desenho* desenhos, std::size_t quantos);
  // Waits, with the device free for other threads, until `c` is reached.
  void esperar(Cerca& c);
  // With `sim`, this thread's uploads and copies return without waiting
  // for the device either: for a thread whose draws alone read what it
  // writes, and whose results others read only after esperar.
  static void adiar_esperas_da_thread(bool sim);
  // Refills levels 1 to `ultimo_nivel` of a texture made with `mips` from
  // level 0, and limits sampling to levels 0 to `ultimo_nivel`: 0 samples
  // level 0 only, for frames that never shrink it.
  Resultado<void> gerar_mips(Textura& t, std::uint32_t ultimo_nivel = TODOS_OS_NIVEIS);
  // What gerar_mips(t, niveis.size()) does, with the levels made elsewhere:
  // writes levels 1 to niveis.size(), each packed BGRA rows of its own size
  // (half the one above, at least 1), and limits sampling to them.
  Resultado<void> enviar_mips(Textura& t, std::span<const std::uint8_t* const> niveis);

  // The GLSL conversion on this device.
  Resultado<std::unique_ptr<ProcessadorVideo>> criar_processador_video(const DescricaoConteudo& d);

  struct Estado;

private:
  ConjuntoGpu() = default;
  // Issues the draws; the device lock held by the caller.
  void submeter_desenhos(Textura& alvo, const Desenho* desenhos, std::size_t quantos);
  friend class Textura;
  friend class Programa;
  friend class ProcessadorGl;
  std::shared_ptr<Estado> estado_;
  bool suporta_video_ = false;
  bool renderizador_software_ = false;
  std::string descricao_;
  std::uint32_t lado_maximo_textura_ = 0;
};

// The default factory: ConjuntoGpu::criar_processador_video.
Resultado<std::unique_ptr<ProcessadorVideo>> processador_gl(ConjuntoGpu& gpu, const DescricaoConteudo& d);

}  // namespace nodi::plataforma::gpu
