#pragma once
// The compositor of one export: it owns the W x H render target that every
// output frame is drawn into, and draws each frame from one source picture
// and one list of overlay items. The export scene holds what the frames
// share (tracks, annotation pictures, webcam placement).
//
// For now the drawing is a plain copy of the source, scaled into the output
// with its aspect kept and black around it; the background, shadow, camera,
// blur and overlay passes are not drawn yet, and the scene is left empty.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/erro.h"
#include "editor/registros.h"
#include "plataforma/gpu.h"

namespace nodi {

namespace plataforma {
class EscaladorBgra;
}

// One point of the camera track: zoom and view centre as frame fractions.
struct PontoCamera {
  float escala = 1.0f, x = 0.5f, y = 0.5f;
};

// One overlay quad of a frame, drawn in list order. Positions and sizes in
// output pixels, colours 0..1, opacities 0..1.
struct ImagemCursor {
  float x = 0, y = 0, largura = 0, altura = 0, alfa = 0;
  std::uint64_t indice = 0;
};
struct Anel {
  float x = 0, y = 0, raio = 0, espessura = 0, r = 0, g = 0, b = 0, alfa = 0;
};
struct Disco {
  float x = 0, y = 0, raio = 0, r = 0, g = 0, b = 0, alfa = 0;
};
struct ImagemAnotacao {
  float x = 0, y = 0, largura = 0, altura = 0, alfa = 0;
  std::uint64_t indice = 0;
};
struct Destaque {
  float x = 0, y = 0, largura = 0, altura = 0, raio = 0, alfa = 0;
};
struct ItemWebcam {
  bool espelhar = false;
  float x = 0, y = 0, lado = 0, raio = 0;
  std::array<float, 4> recorte{0, 0, 1, 1};
  float borda = 0, alfa = 0;
};
struct Sombra {
  float x = 0, y = 0, largura = 0, altura = 0, raio = 0, sigma = 0, alfa = 0;
};
using ItemSobreposto = std::variant<ImagemCursor, Anel, Disco, ImagemAnotacao, Destaque, ItemWebcam, Sombra>;

// A blur area active at a frame: fractions of the recording frame.
struct AreaBlur {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0, opacidade = 0;
};

// What every frame of one export draws from.
struct CenaExportacao {
  std::vector<PontoCamera> trilha_camera;  // 60 per second of source time
  std::vector<Anotacao> anotacoes;
  std::array<float, 4> video{0, 0, 0, 0};  // the video frame in output pixels
  std::string pasta;
};

struct Compositor {
  std::shared_ptr<plataforma::gpu::ConjuntoGpu> gpu;
  std::shared_ptr<plataforma::gpu::Textura> alvo;  // W x H, BGRA
  std::uint32_t largura = 0, altura = 0;
  std::uint32_t largura_gravacao = 0, altura_gravacao = 0;
  Visual visual;
  // Per frame: camera (x, y, zoom) and the blur areas in use (at most 8).
  std::array<float, 3> camera{0.5f, 0.5f, 1.0f};
  std::array<AreaBlur, 8> blur{};
  std::uint32_t nblur = 0;
  // The source picture of the frame being drawn, and the packed output.
  std::vector<std::uint8_t> buffer_linhas;
  std::shared_ptr<plataforma::EscaladorBgra> escalador;
  std::optional<std::array<std::uint32_t, 2>> tamanho_origem;

  Compositor();
  ~Compositor();
  Compositor(Compositor&&) noexcept;
  Compositor& operator=(Compositor&&) noexcept;
};

Resultado<Compositor> criar_compositor(std::shared_ptr<plataforma::gpu::ConjuntoGpu> gpu,
                                       std::uint32_t largura, std::uint32_t altura, const Visual& visual,
                                       std::uint32_t largura_gravacao, std::uint32_t altura_gravacao);
// Uploads a source picture in system memory (`passo` negative for rows
// stored bottom-up, `pixels` then pointing at the top row) and draws the
// frame; answers the render target.
Resultado<const plataforma::gpu::Textura*> compor_quadro(Compositor& c, const std::uint8_t* pixels,
                                                         std::int32_t passo, std::uint32_t largura,
                                                         std::uint32_t altura,
                                                         const std::vector<ItemSobreposto>& itens);

struct Projeto;
// Everything the frames share, made once before the first frame.
Resultado<CenaExportacao> preparar_cena(const std::string& pasta, const Projeto& projeto, Compositor& c,
                                        std::uint32_t largura, std::uint32_t altura);
// The annotation, click and cursor items at source time t.
std::vector<ItemSobreposto> itens_sobrepostos(const CenaExportacao& cena, double t);
// The webcam bubble's items (shadow, then bubble) at source time t.
std::vector<ItemSobreposto> itens_webcam(const CenaExportacao& cena, double t);
// The blur annotations active at source time t.
std::vector<AreaBlur> areas_blur(const std::vector<Anotacao>& anotacoes, double t);

}  // namespace nodi

namespace nodi {
struct LeitorWebcam;
// Makes the webcam picture for source time t current on the compositor.
Resultado<void> buscar_quadro_webcam(LeitorWebcam& leitor, double t, Compositor& c);
}  // namespace nodi
