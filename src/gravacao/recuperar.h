#pragma once
// Recordings cut short: a project folder with a screen video and no
// projeto.json, whose recording process died before the finishing step
// (SIGKILL, a crash, power lost). Its media are made consistent, nothing
// thrown away, and projeto.json is written as the finishing step would have
// written it for what is on disk. A folder whose video has no readable frame
// is left as it is. A recording in progress holds its folder's lock
// (captura/em_curso.h) and is never touched.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/erro.h"
#include "editor/projeto.h"

namespace nodi {

// Beside projeto.json in a recovered folder: what the recovery found, one line a medium.
inline constexpr std::string_view ARQUIVO_RECUPERADO = "recuperado.txt";

struct WavReparado {
  std::uint16_t canais = 0;
  std::uint32_t taxa = 0;
  std::uint64_t quadros = 0;
};

// A WAV of our writer (the 44-byte 16-bit PCM header) given header sizes
// for the whole frames its data holds; a trailing part of a frame is cut.
// Another layout, or channels and rate the recording's writer never makes
// (`canais_esperados`, or 0 for either of its mono and stereo), fails and is
// left alone.
Resultado<WavReparado> reparar_wav(const std::string& caminho, std::uint16_t canais_esperados = 0);

// cursor.bin cut to its last whole record. A file without the whole magic,
// or with another one, fails and is left alone.
Resultado<void> reparar_cursor_bin(const std::string& caminho);

struct Recuperado {
  Projeto projeto;
  std::vector<std::string> linhas;  // one per medium: what was found in it
};

// Makes the media of one folder consistent and answers its project (not
// written). Fails when the screen video has no readable frame. The caller
// holds the folder's lock.
Resultado<Recuperado> recuperar_projeto(const std::filesystem::path& pasta);

// Recovers every cut-short recording directly inside the projects folder
// (the names the recent list takes): writes its projeto.json and
// recuperado.txt and logs it. Blocking; recoveries in one process run one
// at a time. Answers how many were recovered.
std::size_t recuperar_gravacoes(const std::string& pasta_projetos);

// At start-up: removes the twins of Nodi's own naming that a killed process
// left, last changed before `antes`: exports' "<name>.mp4.parcial" and
// "<name>.gif.parcial" in the projects folder and, in each project,
// "projeto.json.tmp", "midia/musica-<stamp>.parcial" and "cache/*.parcial".
// Only files and links are removed, never what they point to. Answers how
// many.
std::size_t remover_gemeos_velhos(const std::string& pasta_projetos, std::filesystem::file_time_type antes);

}  // namespace nodi
