#pragma once
// The twins of exports being written, listed in the data folder: an export
// killed mid-way leaves "<destination>.parcial" wherever the user chose, and
// the next start-up finds it here. Each entry is a file holding the twin's
// path, locked by its export for as long as that runs; a free lock means
// its writer is gone however it ended.
#include <cstddef>
#include <optional>
#include <string>

#include "plataforma/trava_arquivo.h"

namespace nodi {

// An entry for one twin, removed when it goes (at the export's end).
class GemeoAnotado {
public:
  // Lists `gemeo`; nothing when the entry cannot be written (the export
  // goes on, its twin then unlisted).
  static std::optional<GemeoAnotado> anotar(const std::string& gemeo);
  GemeoAnotado(GemeoAnotado&&) noexcept = default;
  GemeoAnotado& operator=(GemeoAnotado&&) noexcept = default;
  ~GemeoAnotado();

private:
  explicit GemeoAnotado(plataforma::TravaArquivo t) : trava_(std::move(t)) {}
  std::optional<plataforma::TravaArquivo> trava_;
};

// "<data folder>/exportacoes": where the entries are; none without a data folder.
std::optional<std::string> pasta_gemeos_anotados();

// At start-up: for each entry whose export is gone, removes its twin when
// that is still a regular file of the export's naming ("*.mp4.parcial",
// "*.gif.parcial"; never through a link), then the entry. Entries of
// running exports stay. Answers how many twins were removed.
std::size_t remover_gemeos_anotados();

}  // namespace nodi
