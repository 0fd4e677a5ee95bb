#pragma once
// The capture engine behind the recording state: the GPU set, the audio
// captures that feed the level meters and the recordings, the webcam and
// the capture session.
#include <memory>

#include "captura/audio.h"
#include "gravacao/motor.h"

namespace nodi {

std::shared_ptr<MotorCaptura> motor_captura();

// The audio captures behind the level meters; none behind a stand-in.
MonitoresAudio* capturas_audio(MonitoresNivel* monitores);

}  // namespace nodi
