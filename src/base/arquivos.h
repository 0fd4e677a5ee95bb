#pragma once
// Whole-file reading shared by every reader of the system's files, and the
// whole-file replacement of files that others may read at any moment.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "base/erro.h"

namespace nodi {

// Limits of what a reader takes in one piece, by what the file is. Each is
// far past what Nodi writes, so only a hostile or damaged file meets it.
inline constexpr std::uint64_t LIMITE_LEITURA_PADRAO = 64ull << 20;  // a project's JSON, settings, /proc
inline constexpr std::uint64_t LIMITE_LEITURA_PEQUENO = 1ull << 20;  // gravando.json, caches of a few bytes
inline constexpr std::uint64_t LIMITE_LEITURA_GRANDE = 1ull << 30;   // cursor.bin of a recording of hours

// The file's bytes, or the system's error text ("... (os error N)"). Opened
// without blocking (a FIFO never waits for a writer); anything but a regular
// file, or a file past `limite` bytes (a link to /dev/zero, a huge file), is
// refused with an error that names the file.
Resultado<std::string> ler_arquivo(const std::string& caminho, std::uint64_t limite = LIMITE_LEITURA_PADRAO);

// An open descriptor of a regular file, opened without blocking, for a
// reader that takes the path itself afterwards (a decoder): refuses a FIFO,
// a device or a folder the same way. Closed on destruction.
class ArquivoComum {
public:
  static Resultado<ArquivoComum> abrir(const std::string& caminho);
  // As above; a file that is not regular is refused with `recusa`, the
  // reader's own text for it (such as "not a WAV file").
  static Resultado<ArquivoComum> abrir(const std::string& caminho, std::string recusa);
  ArquivoComum(ArquivoComum&& o) noexcept;
  ArquivoComum& operator=(ArquivoComum&& o) noexcept;
  ~ArquivoComum();
  int fd() const { return fd_; }
  std::uint64_t tamanho() const { return tamanho_; }

private:
  ArquivoComum(int fd, std::uint64_t tamanho) : fd_(fd), tamanho_(tamanho) {}
  int fd_;
  std::uint64_t tamanho_;
};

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
