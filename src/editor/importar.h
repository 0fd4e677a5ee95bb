#pragma once
// Music and pictures brought into the open project's `midia` folder. Neither
// import changes the project: the page puts the answer into the edit.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/erro.h"
#include "captura/wav.h"
#include "editor/estado_editor.h"
#include "plataforma/pool.h"

namespace nodi {

// The name a file is stored under: milliseconds since 1970 UTC.
std::uint64_t carimbo_ms();

// The source's name without its extension; none for an empty path, one
// ending in a separator or in "..".
std::optional<std::string> radical_do_nome(std::string_view caminho);

// What the stored WAV can declare: its data size is 32 bits, so about
// 6 h 12 min of 16-bit stereo at 48 kHz.
inline constexpr std::uint64_t QUADROS_MAXIMOS_MUSICA = LIMITE_DADOS_WAV / 4;

// Any audio file the decoder reads, as 16-bit stereo 48 kHz WAV in
// midia/musica-<stamp>.wav, answered as the music record. A source rate
// outside 8,000-768,000 Hz, or more than `quadros_maximos` frames, is
// refused and leaves no file.
Resultado<Musica> converter_musica(const std::string& caminho, const std::string& pasta,
                                   std::uint64_t quadros_maximos = QUADROS_MAXIMOS_MUSICA);
Resultado<Musica> importar_musica(EstadoEditor& estado, const std::string& caminho, plataforma::Pool* pool);

struct ImagemImportada {
  std::string arquivo;  // "midia/imagens/<stamp>.<ext>"
  std::uint32_t largura = 0;
  std::uint32_t altura = 0;
};

// The extension a picture is stored with: the name's own in lower case,
// "png" when it has none.
std::string extensao_da_imagem(std::string_view caminho);

Resultado<ImagemImportada> copiar_imagem(const std::string& caminho, const std::string& pasta);
Resultado<ImagemImportada> importar_imagem(EstadoEditor& estado, const std::string& caminho,
                                           plataforma::Pool* pool);

}  // namespace nodi

template <>
struct nodi::json::Registro<nodi::ImagemImportada> {
  static constexpr std::string_view nome = "ImagemImportada";
  static constexpr auto campos = std::tuple{
      campo("arquivo", &ImagemImportada::arquivo, Tipo::Obrigatorio),
      campo("largura", &ImagemImportada::largura, Tipo::Obrigatorio),
      campo("altura", &ImagemImportada::altura, Tipo::Obrigatorio),
  };
};
