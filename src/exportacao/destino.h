#pragma once
// The default destination of an export: a file in the projects folder named
// after the project, numbered so it never names something that exists.
#include <string>
#include <string_view>

#include "exportacao/opcoes.h"

namespace nodi {

// The nine characters a file name must not hold: \ / : * ? " < > |
bool caractere_proibido(char32_t c);
// The name with each forbidden character replaced by "-"; nothing else changes.
std::string nome_sem_proibidos(std::string_view nome);
// "<pasta>/<base>.<ext>", then "<base> (2).<ext>", "(3)"... while the
// candidate exists (a file or a folder; an unreadable status counts as free).
std::string propor_destino(std::string_view pasta, std::string_view nome, FormatoExportacao formato);

}  // namespace nodi
