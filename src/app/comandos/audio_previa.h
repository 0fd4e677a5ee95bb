#pragma once
// The preview audio of the open project, served under "nodiaudio" by the
// media server.
#include <memory>

#include "editor/estado_editor.h"
#include "plataforma/servidor_midia.h"

namespace nodi {

void ligar_audio_previa(std::shared_ptr<EstadoEditor> estado, plataforma::ServidorMidia& servidor);

}  // namespace nodi
