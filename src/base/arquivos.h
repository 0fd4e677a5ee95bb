#pragma once
// Whole-file reading shared by every reader of the system's files, and the
// whole-file replacement of files that others may read at any moment.
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "base/erro.h"

namespace nodi {

// The file's bytes, or the system's error text ("... (os error N)").
Resultado<std::string> ler_arquivo(const std::string& caminho);

// Writes `bytes` to a temporary of a name of its own beside `caminho` and
// renames it over `caminho`: a reader, in this process or another, finds the
// old file or the whole new one, never a part. Two writers at once each
// rename a whole file of their own. The temporary is removed on failure.
Resultado<> substituir_arquivo(const std::string& caminho, std::string_view bytes);

// Mode of every file Nodi creates: recordings and key logs are their user's
// alone, whatever the umask (which may narrow it, never widen it).
inline constexpr unsigned MODO_ARQUIVO_PRIVADO = 0600;
// Mode of every folder Nodi creates.
inline constexpr unsigned MODO_PASTA_PRIVADA = 0700;

// Opens `caminho` for writing as a file created new (mode 0600), never
// through a link: a file or a link at that name is removed (a link is not
// followed) and the name created again; a folder is an error; a device or
// pipe is opened as it is. The descriptor, or the system's error.
Resultado<int> criar_arquivo_novo(const std::string& caminho);

// Writes `bytes` whole to the twin `temporario`, created new, and renames it
// over `destino`. A failed write removes the twin; a failed rename leaves it,
// holding the new bytes, and `destino` as it was.
Resultado<> escrever_por_gemeo(const std::string& temporario, const std::string& destino,
                               std::string_view bytes);

// Creates `caminho` and its missing parents private to the user (0700);
// existing folders keep their mode.
Resultado<> criar_pastas_privadas(const std::string& caminho);
// The same in the form of std::filesystem::create_directories.
void criar_pastas_privadas(const std::filesystem::path& caminho, std::error_code& ec);

}  // namespace nodi
