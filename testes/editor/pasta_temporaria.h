#pragma once
// A fresh folder under the system's temporary folder, removed with its
// contents when the test ends.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace nodi {

struct PastaTemporaria {
  std::filesystem::path caminho;
  PastaTemporaria() {
    std::string modelo = (std::filesystem::temp_directory_path() / "nodi-editor-XXXXXX").string();
    caminho = ::mkdtemp(modelo.data());
  }
  ~PastaTemporaria() {
    std::error_code ec;
    std::filesystem::remove_all(caminho, ec);
  }
  PastaTemporaria(const PastaTemporaria&) = delete;
  PastaTemporaria& operator=(const PastaTemporaria&) = delete;
};

}  // namespace nodi
