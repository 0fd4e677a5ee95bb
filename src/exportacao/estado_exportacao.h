#pragma once
// The export state: the cancel flag of the latest export. An export may
// start when the slot is empty or its flag is set; a flag, once set, stays.
#include <atomic>
#include <memory>

#include "base/protegido.h"

namespace nodi {

struct EstadoExportacao {
  Protegido<std::shared_ptr<std::atomic<bool>>> cancelar;
};

}  // namespace nodi
