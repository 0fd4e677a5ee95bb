#pragma once
// The compositor of one export: it owns the W x H render target that every
// output frame is drawn into, in two passes on the GPU: the zoomed and
// rounded video over the background, shadow and border, which depend only
// on the size and the look and are drawn once per export, with the blur
// areas (program P, the blur as its own pass limited to the areas, reading
// the areas' mean worked out on the CPU), then the overlay items one quad at a
// time (program Q). The export scene holds what the frames share: tracks, clicks, cursor
// images, annotation pictures, webcam placement.
//
// Textures keep their pixels in BGRA byte order (plataforma/gpu.h), the
// render target too, so a read-back gives BGRA rows.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/erro.h"
#include "editor/cursor/trilha_camera.h"
#include "editor/cursor/trilha_cursor.h"
#include "editor/registros.h"
#include "exportacao/compositor/blur.h"
#include "exportacao/compositor/danos.h"
#include "exportacao/compositor/shaders.h"
#include "plataforma/gpu.h"

namespace nodi {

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

// A click of the cursor log: seconds, recording pixels relative to the
// capture origin in force.
struct CliqueCena {
  double t = 0, x = 0, y = 0;
  std::int32_t botao = 0;
};

struct FormaCena {
  std::string arquivo;  // full path of the image
  float hotspot_x = 0, hotspot_y = 0;
};

struct PixelsAnotacao {
  std::vector<std::uint8_t> rgba;  // straight alpha
  std::uint32_t largura = 0, altura = 0;
};

// What every frame of one export draws from.
struct CenaExportacao {
  std::vector<PontoCursor> trilha_cursor;  // 60 per second of source time
  std::vector<CliqueCena> cliques;
  std::vector<FormaCena> formas;
  std::string estilo, clique_estilo, clique_cor;
  float tamanho = 1, suavizacao = 0, apos = 0;
  bool clique = false, esconder_parado = false, esconder = false;
  std::vector<PontoCamera> trilha_camera;  // 60 per second of source time
  std::vector<Anotacao> anotacoes;
  std::vector<std::optional<std::size_t>> imagens_anotacoes;  // index into the annotation textures
  std::vector<PixelsAnotacao> pixels_anotacoes;
  std::string pasta;
  std::string webcam_forma, webcam_posicao;
  std::vector<ParTempo> webcam_ocultos;
  float webcam_tamanho = 0, webcam_x = 0, webcam_y = 0;
  bool webcam_borda = false, webcam_sombra = false, webcam_espelhar = false, webcam_esconder = false;
  std::array<float, 4> video{0, 0, 0, 0};  // the video frame in output pixels
  float largura_gravacao = 0, altura_gravacao = 0;
  std::optional<std::array<std::uint32_t, 2>> tamanho_quadro_webcam;  // absent: no bubble
  std::array<float, 3> cor_clique{1, 1, 1};
  float escala_video = 1;  // output pixels per recording pixel
  float unidade = 1;       // min(recording width, height) / 1080
  std::array<float, 2> posicao_webcam{0, 0};
  float lado_webcam = 0;
  std::vector<std::array<std::uint32_t, 2>> tamanhos_cursor;
};

struct TexturaSobreposta {
  std::shared_ptr<plataforma::gpu::Textura> textura;
  std::uint32_t largura = 0, altura = 0;
};

struct Compositor {
  std::shared_ptr<plataforma::gpu::ConjuntoGpu> gpu;
  std::vector<std::uint8_t> buffer_linhas;  // packs rows of a padded or bottom-up source
  std::vector<TexturaSobreposta> texturas_cursor;
  std::vector<TexturaSobreposta> texturas_anotacoes;
  std::shared_ptr<plataforma::gpu::Programa> fundo, fundo_blur;
  std::array<std::shared_ptr<plataforma::gpu::Programa>, 6> sobre;  // program Q, one per mode
  std::shared_ptr<plataforma::gpu::Textura> alvo;                   // W x H, BGRA
  // What no frame changes (background, shadow, border, the video's mask;
  // see fragmento_fixo), drawn once, and the box of the frame where the
  // video shows: outside it a frame is this picture.
  std::shared_ptr<plataforma::gpu::Textura> fixo;
  plataforma::gpu::Retangulo caixa_video;
  // Per render target drawn: where its last frame's items covered the
  // fixed picture, the only part of it to put back before the next.
  // With the frame it last held (numbered from 1 in `quadros`).
  struct Cobertos {
    std::weak_ptr<plataforma::gpu::Textura> alvo;
    std::vector<plataforma::gpu::Retangulo> regioes;
    std::uint64_t quadro = 0;
  };
  std::vector<Cobertos> cobertos;
  // Redrawing only what changed (danos.h), which the export's frame loop
  // turns on: each recent frame's box that differs from the frame before
  // (none: all of it), and what that is worked out from.
  bool so_o_que_mudou = false;
  std::uint64_t quadros = 0;  // frames composed
  std::vector<Mudanca> danos;
  std::array<float, 3> camera_antes{0, 0, 0};
  bool blur_antes = true;
  std::vector<plataforma::gpu::Retangulo> itens_antes;
  // The blur's mean over the areas' box (W x H, only the box written),
  // made at the first frame with blur, and what a frame's blur is worked
  // out with when it does not come ready.
  std::shared_ptr<plataforma::gpu::Textura> borrado;
  OficinaBlur oficina_blur;
  BlurQuadro quadro_blur;
  std::shared_ptr<plataforma::gpu::Textura> origem;                 // the source frame, with mips
  std::shared_ptr<plataforma::gpu::Textura> webcam;                 // the webcam frame, with mips
  ConstantesFundo constantes_fundo{};
  std::uint32_t largura = 0, altura = 0;
  std::uint32_t largura_gravacao = 0, altura_gravacao = 0;
  // Per frame, written by the frame loop: camera (x, y, zoom) and the blur
  // areas in use (at most 8).
  std::array<float, 3> camera{0.5f, 0.5f, 1.0f};
  std::array<AreaBlur, 8> blur{};
  std::uint32_t nblur = 0;
};

// The video frame inside a W x H output for a recording of the given size,
// with the padding of `visual`: x, y, width, height.
std::array<float, 4> retangulo_video(std::uint32_t largura, std::uint32_t altura, float padding,
                                     std::uint32_t largura_gravacao, std::uint32_t altura_gravacao);
// "#rrggbb" (leading "#" optional; missing or bad pieces read as 0) in Oklab.
std::array<float, 4> cor_hex_para_oklab(std::string_view texto);
// The click colour: "#rrggbb" with missing or bad pieces read as ff; 0..1.
std::array<float, 3> cor_clique_de(std::string_view texto);

Resultado<Compositor> criar_compositor(std::shared_ptr<plataforma::gpu::ConjuntoGpu> gpu,
                                       std::uint32_t largura, std::uint32_t altura, const Visual& visual,
                                       std::uint32_t largura_gravacao, std::uint32_t altura_gravacao);
// Uploads a source picture in system memory (`passo` negative for rows
// stored bottom-up, `pixels` then pointing at the top row) and draws the
// frame; answers the render target. `blur`: the frame's blur worked out
// ahead (preparar_blur with the compositor's video box, camera and areas),
// else it is worked out here.
Resultado<const plataforma::gpu::Textura*> compor_quadro(Compositor& c, const std::uint8_t* pixels,
                                                         std::int32_t passo, std::uint32_t largura,
                                                         std::uint32_t altura,
                                                         const std::vector<ItemSobreposto>& itens,
                                                         const BlurQuadro* blur = nullptr);
// Puts a picture in system memory (`passo` as for compor_quadro) into
// `t`, made or kept at the picture's size, its mip chain filled up to
// `ultimo_nivel`; `buffer` packs padded rows. Any thread of the device may
// do it. Answers how many of the levels were made on the CPU, left in
// `oficina.niveis` (see preparar_blur).
Resultado<std::uint32_t> enviar_com_mips(plataforma::gpu::ConjuntoGpu& gpu,
                                         std::shared_ptr<plataforma::gpu::Textura>& t,
                                         std::vector<std::uint8_t>& buffer, OficinaBlur& oficina,
                                         const std::uint8_t* pixels, std::int32_t passo, std::uint32_t largura,
                                         std::uint32_t altura, std::uint32_t ultimo_nivel);
// How many of levels 1 to `ultimo_nivel` of a largura x altura picture are
// better made on the CPU (fazer_niveis): all of them or none.
std::uint32_t niveis_na_cpu(std::uint32_t largura, std::uint32_t altura, std::uint32_t ultimo_nivel);
// Puts a picture (BGRA rows `passo` bytes apart) into `t`, made or kept at
// its size, with levels 1 to `ultimo_nivel` from `niveis` (packed rows each)
// when it holds them all, else filled by the device. With `so`, a kept
// texture's level 0 is written only there: elsewhere it holds this picture
// already.
Resultado<void> enviar_com_niveis(plataforma::gpu::ConjuntoGpu& gpu, std::shared_ptr<plataforma::gpu::Textura>& t,
                                  const std::uint8_t* pixels, std::size_t passo, std::uint32_t largura,
                                  std::uint32_t altura, std::uint32_t ultimo_nivel,
                                  std::span<const std::uint8_t* const> niveis, const Regiao* so = nullptr);
// The last mip level a frame with this video box and camera (x, y, zoom)
// reads of a largura x altura source.
std::uint32_t nivel_origem(const float video[4], const float camera[3], std::uint32_t largura,
                           std::uint32_t altura);
// Draws the frame from the source already in `c.origem` (enviar_com_mips),
// `pixels` and `passo` its picture in memory, read only when the blur was
// not worked out ahead.
// With `cerca`, the draw is handed to the device without waiting: the
// target holds the frame once `cerca` is waited for.
// With `c.so_o_que_mudou`, `mudou` is the box of the source (0..1, see
// caixa_relativa) that differs from the source of the frame composed
// before, widened by what the sampling reads (none: unknown); the frame
// then redraws only what differs from what its target last held, and
// `mudou_saida` gets the region of the output that differs from the frame
// before (none: all of it).
Resultado<const plataforma::gpu::Textura*> compor_origem(
    Compositor& c, const std::uint8_t* pixels, std::int32_t passo, const std::vector<ItemSobreposto>& itens,
    const BlurQuadro* blur = nullptr, plataforma::gpu::Cerca* cerca = nullptr,
    const std::optional<std::array<float, 4>>& mudou = std::nullopt, std::optional<Regiao>* mudou_saida = nullptr);
// The last mip level of a source of largura x altura shown at
// mostrada_largura x mostrada_altura output pixels that the frame samples:
// 0 when it is never shown smaller.
std::uint32_t ultimo_nivel_mips(std::uint32_t largura, std::uint32_t altura, double mostrada_largura,
                                double mostrada_altura);
// The last mip level a webcam picture of largura x altura reads when the
// bubble shows its centred square `lado` output pixels across.
std::uint32_t ultimo_nivel_webcam(std::uint32_t largura, std::uint32_t altura, float lado);
// Puts a webcam picture (BGRA rows `passo` bytes apart, negative for
// bottom-up with `pixels` at the top row) in the compositor's webcam texture,
// its mip chain filled up to `ultimo_nivel`.
Resultado<void> textura_webcam(Compositor& c, std::uint32_t largura, std::uint32_t altura,
                               const std::uint8_t* pixels, std::int32_t passo,
                               std::uint32_t ultimo_nivel = plataforma::gpu::TODOS_OS_NIVEIS);

struct Projeto;
// Everything the frames share, made once before the first frame.
Resultado<CenaExportacao> preparar_cena(const std::string& pasta, const Projeto& projeto, Compositor& c,
                                        std::uint32_t largura, std::uint32_t altura);

struct AnimacaoAnotacao {
  bool visivel = false;
  float opacidade = 0, escala = 1, deslocamento = 0;
};
AnimacaoAnotacao animacao_anotacao(const Anotacao& a, double t);
// The click, cursor and annotation items at source time t, bottom to top:
// clicks, cursor, spotlights, then the other annotations in list order.
std::vector<ItemSobreposto> itens_sobrepostos(const CenaExportacao& cena, double t);
// The webcam bubble's items (shadow, then bubble) at source time t.
std::vector<ItemSobreposto> itens_webcam(const CenaExportacao& cena, double t);
// The blur annotations active at source time t.
std::vector<AreaBlur> areas_blur(const std::vector<Anotacao>& anotacoes, double t);

struct LeitorWebcam;
// Makes the webcam picture for source time t current on the compositor, for
// a bubble `lado` output pixels across.
Resultado<void> buscar_quadro_webcam(LeitorWebcam& leitor, double t, Compositor& c, float lado);
struct Amostra;
// Moves the webcam reader on to source time t: the picture shown there
// when it is not the one last answered, else none.
Resultado<const Amostra*> avancar_webcam(LeitorWebcam& leitor, double t);

}  // namespace nodi
