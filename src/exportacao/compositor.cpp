/*
 * Fits one BGRA source picture into a row buffer the size of the output, on the CPU, and uploads
 * it to the render target. criar_compositor comes first: it makes the target and the scaler that
 * each compor_quadro call reuses. A source of the output's size skips the scaler. The texture
 * pointer handed back belongs to the Compositor, and the next frame replaces its picture.
 */
#include "exportacao/compositor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "captura/codificador.h"
#include "editor/projeto.h"
#include "plataforma/video_decodificar.h"

namespace nodi {

namespace gpu = plataforma::gpu;

Compositor::Compositor() = default;
Compositor::~Compositor() = default;
Compositor::Compositor(Compositor&&) noexcept = default;
Compositor& Compositor::operator=(Compositor&&) noexcept = default;

Resultado<Compositor> criar_compositor(std::shared_ptr<gpu::ConjuntoGpu> g, std::uint32_t largura,
                                       std::uint32_t altura, const Visual& visual,
                                       std::uint32_t largura_gravacao, std::uint32_t altura_gravacao) {
  if (!g) return falha("alvo");
  auto alvo = g->criar_textura({largura, altura, 87});
  if (!alvo) return std::unexpected(alvo.error());
  // A result without an error can still hold a null texture, and compor_quadro dereferences `alvo`
  // unchecked.
  if (!*alvo) return falha("alvo");
  Compositor c;
  c.gpu = std::move(g);
  c.alvo = std::move(*alvo);
  c.largura = largura;
  c.altura = altura;
  c.largura_gravacao = largura_gravacao;
  c.altura_gravacao = altura_gravacao;
  c.visual = visual;
  c.escalador = std::make_shared<plataforma::EscaladorBgra>();
  return c;
}

Resultado<const gpu::Textura*> compor_quadro(Compositor& c, const std::uint8_t* pixels, std::int32_t passo,
                                             std::uint32_t largura, std::uint32_t altura,
                                             const std::vector<ItemSobreposto>&) {
  if (!pixels || largura == 0 || altura == 0) return falha("sem quadro");
  const std::int32_t W = std::int32_t(c.largura), H = std::int32_t(c.altura);
  const Retangulo r = destino_letterbox(c.largura, c.altura, std::int32_t(largura), std::int32_t(altura));
  const plataforma::ImagemBgra origem{pixels, passo, largura, altura};
  // Filling the output is not enough: a 960 x 540 picture can fill 1920 x 1080 and still need
  // scaling.
  if (r.left == 0 && r.top == 0 && r.right == W && r.bottom == H && std::uint32_t(W) == largura &&
      std::uint32_t(H) == altura) {
    // Same size: the rows go up as they are.
    if (passo < 0) {
      // The upload takes an unsigned row distance, so bottom-up rows are first packed top-down. At
      // `passo` -7680, row 1 starts 7680 bytes before `pixels`.
      const std::size_t b = std::size_t(W) * 4;
      c.buffer_linhas.resize(b * std::size_t(H));
      for (std::int32_t y = 0; y < H; ++y)
        std::memcpy(c.buffer_linhas.data() + std::size_t(y) * b, pixels + std::ptrdiff_t(y) * passo, b);
      if (auto e = c.gpu->enviar(*c.alvo, c.buffer_linhas.data(), b); !e) return std::unexpected(e.error());
    } else if (auto e = c.gpu->enviar(*c.alvo, pixels, std::size_t(passo)); !e) {
      return std::unexpected(e.error());
    }
    return c.alvo.get();
  }
  const std::size_t b = std::size_t(W) * 4;
  // The scaler writes only inside the letterbox rectangle. A source of another size can move that
  // rectangle and leave strips of the earlier picture around it, so the whole buffer is cleared.
  // `tamanho_origem` starts empty, which makes the first scaled frame clear it too.
  if (c.buffer_linhas.size() != b * std::size_t(H) || c.tamanho_origem != std::array{largura, altura}) {
    c.buffer_linhas.assign(b * std::size_t(H), 0);  // the black around the picture
    c.tamanho_origem = std::array{largura, altura};
  }
  const std::uint32_t dw = std::uint32_t(std::max(r.right - r.left, 1)),
                      dh = std::uint32_t(std::max(r.bottom - r.top, 1));
  // With top 0 and left 240 in an output 1920 wide, writing starts 960 bytes in, and rows 7680
  // bytes apart step over the margins.
  std::uint8_t* destino =
      c.buffer_linhas.data() + std::size_t(std::max(r.top, 0)) * b + std::size_t(std::max(r.left, 0)) * 4;
  if (auto e = c.escalador->escalar(origem, destino, std::int32_t(b), dw, dh); !e)
    return std::unexpected(e.error());
  if (auto e = c.gpu->enviar(*c.alvo, c.buffer_linhas.data(), b); !e) return std::unexpected(e.error());
  return c.alvo.get();
}

Resultado<CenaExportacao> preparar_cena(const std::string& pasta, const Projeto& projeto, Compositor& c,
                                        std::uint32_t, std::uint32_t) {
  CenaExportacao cena;
  cena.pasta = pasta;
  cena.anotacoes = projeto.edicao.anotacoes;
  // The video frame is the whole output; compor_quadro's black margins lie within it.
  cena.video = {0, 0, float(c.largura), float(c.altura)};
  return cena;
}

std::vector<ItemSobreposto> itens_sobrepostos(const CenaExportacao&, double) {
  return {};
}
std::vector<ItemSobreposto> itens_webcam(const CenaExportacao&, double) {
  return {};
}
std::vector<AreaBlur> areas_blur(const std::vector<Anotacao>&, double) {
  return {};
}
Resultado<void> buscar_quadro_webcam(LeitorWebcam&, double, Compositor&) {
  return {};
}

}  // namespace nodi
