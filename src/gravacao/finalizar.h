#pragma once
// Turning a capture session into a finished recording: the clock stopped,
// every capture part stopped in a fixed order, the media closed, teclas.json
// written, and the new project assembled with its default edit (automatic
// zooms from the clicks, one annotation per key combination). Only the
// screen video can fail it; the rest becomes warnings or missing records.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/erro.h"
#include "captura/audio.h"
#include "captura/sessao.h"
#include "editor/projeto.h"

namespace nodi {

struct Estado;

struct GravacaoFinalizada {
  Projeto projeto;
  bool software = false;
  std::vector<std::string> avisos;
};

// Blocking; consumes the session whatever the outcome. Writes no projeto.json.
// The warning when the screen video read back ends more than a second
// before `tempo` (100 ns); none when it cannot be read.
std::optional<std::string> aviso_video_curto(const std::string& tela, std::int64_t tempo);

Resultado<GravacaoFinalizada> finalizar_gravacao(Estado& estado, std::unique_ptr<SessaoGravacao> sessao);

// The records inside the recording time, in order, mapped by the session's clock.
std::vector<TeclaGravada> teclas_gravadas(const std::vector<RegistroTecla>& registros,
                                          const SessaoGravacao& sessao);
// The key annotations a recording gets at most. Each is some 450 bytes of
// projeto.json, which the page sends back whole with every edit: 10,000 are
// about 4.5 MB, near three hours of one combination a second (a million
// made a 456 MB file, past what the project's read takes).
inline constexpr std::size_t ANOTACOES_TECLAS_MAXIMAS = 10000;
// One "teclas" annotation per combination except the two global shortcuts,
// the first ANOTACOES_TECLAS_MAXIMAS of them; `deixadas` (when given) gets
// how many more there were.
std::vector<Anotacao> anotacoes_de_teclas(const std::vector<TeclaGravada>& teclas, double duracao,
                                          std::size_t* deixadas = nullptr);
// The warning, in the user's language, that `deixadas` combinations got no annotation.
std::string aviso_teclas_deixadas(std::size_t deixadas);
// The zooms of a fresh recording from its cursor.bin; none when it cannot be read.
std::vector<Zoom> zooms_da_gravacao(const std::string& cursor_bin, double duracao);
// The default edit of a fresh recording: its zooms and key annotations, the
// cursor hidden when it was not shown, the webcam bubble in `forma_webcam`.
Edicao edicao_gravada(bool mostrar_cursor, const std::string& forma_webcam, std::vector<Zoom> zooms,
                      std::vector<Anotacao> anotacoes);
// A plain create-and-write of the whole text (no twin); replaces a file.
Resultado<void> escrever_arquivo(const std::string& caminho, const std::string& texto);
// "system audio" / "microphone" in the UI language.
std::string nome_trilha_audio(FonteAudio fonte);
// Closes one armed track: pads it with silence to `tempo`, finishes its
// header, and answers its record (also when nothing was armed).
std::optional<MidiaAudio> finalizar_audio(MonitoresAudio& capturas, std::int64_t tempo,
                                          std::vector<std::string>& avisos, FonteAudio fonte, bool ligada,
                                          const std::string& arquivo);

}  // namespace nodi
