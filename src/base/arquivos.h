#pragma once
// Whole-file reading shared by every reader of the system's files, and the
// whole-file replacement of files that others may read at any moment.
#include <string>
#include <string_view>

#include "base/erro.h"

namespace nodi {

// The file's bytes, or the system's error text ("... (os error N)").
Resultado<std::string> ler_arquivo(const std::string& caminho);

// Writes `bytes` to a temporary of a name of its own beside `caminho` and
// renames it over `caminho`: a reader, in this process or another, finds the
// old file or the whole new one, never a part. Two writers at once each
// rename a whole file of their own. The temporary is removed on failure.
Resultado<> substituir_arquivo(const std::string& caminho, std::string_view bytes);

}  // namespace nodi
