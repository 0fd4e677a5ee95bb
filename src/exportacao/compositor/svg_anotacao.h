#pragma once
// Annotation pictures come from project files, which users exchange: only
// SVG made of what the editor's composer writes is ever handed to the
// renderer (no scripts, no links, no external resources, no styles).
#include <string_view>

namespace nodi {

// True when `svg` is one svg element holding only the elements, attributes
// and values the editor writes for annotations.
bool svg_anotacao_aceito(std::string_view svg);

}  // namespace nodi
