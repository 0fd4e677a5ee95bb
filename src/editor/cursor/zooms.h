#pragma once
// Automatic zooms: clicks close together form one group, each group one
// zoom segment from a little before its first click to a little after its
// last. In time order, never overlapping.
#include <vector>

#include "editor/cursor/log.h"
#include "editor/registros.h"

namespace nodi {

std::vector<Zoom> zooms_de_cliques(const std::vector<CliqueCursor>& cliques, double duracao);

}  // namespace nodi
