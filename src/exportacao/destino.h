#pragma once
// The default destination of an export: a file in the projects folder named
// after the project, numbered so it never names something that exists.
#include <string>
#include <string_view>

#include "base/erro.h"
#include "exportacao/opcoes.h"

namespace nodi {

// The nine characters a file name must not hold: \ / : * ? " < > |
bool caractere_proibido(char32_t c);
// The name with each forbidden character replaced by "-"; nothing else changes.
std::string nome_sem_proibidos(std::string_view nome);
// "<pasta>/<base>.<ext>", then "<base> (2).<ext>", "(3)"... while the
// candidate exists (a file or a folder; an unreadable status counts as free).
std::string propor_destino(std::string_view pasta, std::string_view nome, FormatoExportacao formato);

// Refuses, in the UI language, a destination the export must not write: an
// empty or relative path, one inside the project's folder `pasta_projeto`
// (links resolved, so a link there counts as inside), or an existing path
// that is not a regular file.
Resultado<void> verificar_destino(const std::string& destino, const std::string& pasta_projeto);

// The encoders' range: past these an export is refused before it is planned.
inline constexpr std::uint32_t FPS_MAXIMO_EXPORTACAO = 240;
inline constexpr std::uint32_t LADO_MAXIMO_EXPORTACAO = 8192;

// Refuses, in the UI language, a rate or an MP4 size the encoders cannot make.
Resultado<void> verificar_opcoes(const Projeto& projeto, const Opcoes& opcoes);

}  // namespace nodi
