#pragma once
// The desktop's trash (freedesktop: $XDG_DATA_HOME/Trash, or .Trash-$UID at
// the top of another file system). Any thread; blocks on the file system.
#include <string>

#include "base/erro.h"

namespace nodi::plataforma {

enum class Lixeira {
  movido,      // in the trash, restorable
  sem_lixeira  // this file system has no trash: nothing was touched
};

// Moves a file or folder (absolute or relative path) to the trash. Other
// failures are the system's untranslated description.
Resultado<Lixeira> mover_para_lixeira(const std::string& caminho);

}  // namespace nodi::plataforma
