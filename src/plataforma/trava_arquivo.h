#pragma once
// An exclusive lock on a file (flock), held while its owner lives. The system
// lets go of it when the process ends however it ends (SIGKILL, a crash), so
// "the lock is free" tells a dead holder from a live one. The lock belongs
// to the open file, not the process: a second open in the same process
// competes with the first like another process would.
#include <optional>
#include <string>
#include <string_view>

#include "base/erro.h"

namespace nodi::plataforma {

class TravaArquivo {
public:
  // Opens (creating it when missing) and locks the file without waiting;
  // nothing when someone else holds it.
  static Resultado<std::optional<TravaArquivo>> tentar(const std::string& caminho);

  TravaArquivo(TravaArquivo&& o) noexcept;
  TravaArquivo& operator=(TravaArquivo&& o) noexcept;
  TravaArquivo(const TravaArquivo&) = delete;
  TravaArquivo& operator=(const TravaArquivo&) = delete;
  ~TravaArquivo();  // releases; the file stays

  // Replaces the file's content.
  Resultado<void> escrever(std::string_view texto);
  // Deletes the file while still holding it, then releases.
  void remover();

  const std::string& caminho() const { return caminho_; }

private:
  TravaArquivo(int fd, std::string caminho) : fd_(fd), caminho_(std::move(caminho)) {}
  int fd_ = -1;
  std::string caminho_;
};

}  // namespace nodi::plataforma
