#pragma once
// The start screen's webcam preview over the shared webcam capture. Its two
// requests do their work on the blocking pool in no set order, so each
// carries its call's arrival order: a request that a newer one has
// overtaken does nothing, and the preview ends as the user last asked
// (a stop never ends a preview asked for after it).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/erro.h"
#include "captura/webcam.h"

namespace nodi {

struct Estado;

// Opens the wanted webcam (or the first) and installs the preview sink;
// answers the capture's device id. Blocking.
Resultado<std::string> ligar_previa_webcam(
    Estado& estado, std::uint64_t ordem, const std::optional<std::string>& dispositivo, EnviarPrevia enviar,
    std::shared_ptr<plataforma::ProvedorVideo> provedor = plataforma::provedor_video());

// Removes the preview sink, then stops the capture unless a recording
// holds it. Blocking.
void desligar_previa_webcam(Estado& estado, std::uint64_t ordem);

// The answer of a start that a newer request overtook.
std::string texto_previa_substituida();

}  // namespace nodi
