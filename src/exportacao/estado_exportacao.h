#pragma once
// The export state: the cancel flag of the running export, if one runs.
#include <atomic>
#include <memory>

#include "base/protegido.h"

namespace nodi {

struct EstadoExportacao {
  Protegido<std::shared_ptr<std::atomic<bool>>> cancelar;
};

}  // namespace nodi
