#pragma once
// The GIF side of the export: each drawn frame is read back, only the
// rectangle that changed since the previous frame is kept, a frame that did
// not change lengthens the one before it, and frames are turned into
// palette images twelve at a time in parallel and written in order to an
// animated GIF that loops forever.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/erro.h"
#include "exportacao/quadros.h"
#include "exportacao/quantizador.h"
#include "plataforma/gif.h"

namespace nodi {

// One output frame waiting to be written: the changed rectangle's RGBA
// pixels (alpha 255), its place in the frame and its time on screen.
struct QuadroGif {
  std::vector<std::uint8_t> pixels;
  double atraso = 0.0;  // seconds
  std::uint32_t x = 0, y = 0, largura = 0, altura = 0;
};

// The largest side a GIF can hold is 65,535.
inline constexpr std::uint32_t LADO_MAXIMO_GIF = 65'535;
// "size too large for GIF" in the UI language.
std::string texto_tamanho_gif();

// The file being written, through an 8,192-byte buffer.
class ArquivoGif {
public:
  static Resultado<ArquivoGif> criar(const std::string& caminho);
  ArquivoGif(ArquivoGif&& o) noexcept;
  ArquivoGif& operator=(ArquivoGif&&) = delete;
  ~ArquivoGif();
  Resultado<void> escrever(std::span<const std::uint8_t> dados);
  // Writes what is buffered and closes the file.
  Resultado<void> fechar();

private:
  explicit ArquivoGif(int fd) : fd_(fd) {}
  Resultado<void> esvaziar();
  int fd_ = -1;
  std::vector<std::uint8_t> buffer_;
};

class GravadorGif {
public:
  // Creates the file and writes the header and the loop extension.
  static Resultado<GravadorGif> abrir(const std::string& caminho, std::uint32_t largura, std::uint32_t altura,
                                      std::uint32_t fps);
  GravadorGif(GravadorGif&&) noexcept;
  ~GravadorGif();

  // One drawn frame, W x H pixels as rows of B, G, R, A bytes, packed.
  Resultado<void> adicionar(const std::uint8_t* bgra);
  // Writes the frame held back and the trailer, and closes the file.
  Resultado<void> terminar();
  // The read-back buffer, W x 4 x H bytes.
  std::vector<std::uint8_t>& pixels_leitura() { return pixels_leitura_; }

private:
  GravadorGif(std::unique_ptr<ArquivoGif> arquivo, plataforma::CodificadorGif gif, std::uint32_t largura,
              std::uint32_t altura, std::uint32_t fps);
  Resultado<void> gravar_lote();

  std::unique_ptr<ArquivoGif> arquivo_;  // stable: the encoder writes through it
  plataforma::CodificadorGif gif_;
  std::uint32_t largura_, altura_;
  double duracao_quadro_;
  std::vector<std::uint32_t> quadro_anterior_, quadro_atual_;
  bool tem_anterior_ = false;
  std::vector<std::uint8_t> pixels_leitura_;
  std::optional<QuadroGif> pendente_;  // the latest distinct frame, whose time can still grow
  std::vector<QuadroGif> lote_;
  double tempo_acumulado_ = 0.0;  // hundredths of a second written so far, unrounded
};

// The palette frames of a batch, in its order, made in parallel.
std::vector<std::pair<QuadroPaleta, double>> quantizar_lote_gif(const std::vector<QuadroGif>& lote);

// The delay in hundredths of a frame shown for `atraso` seconds after
// `acumulado` hundredths, advancing `acumulado` unrounded.
std::uint16_t atraso_gif(double& acumulado, double atraso);

// The frame loop feeding the GIF: reads each drawn frame back from the
// render target into the recorder.
Resultado<std::uint64_t> exportar_gif(LacoQuadros& l, GravadorGif& gravador);

}  // namespace nodi
