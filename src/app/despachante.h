#pragma once
// The one entry from the pages' commands to the back end.
#include <string>
#include <string_view>

#include "plataforma/shell.h"

namespace nodi {

class Aplicacao;

// True when the name is one of the commands: the call is then answered by
// it, at once (in place) or when its task ends. False for an unknown name:
// the call is released unanswered and the shell answers "Command … not found".
bool despachar_comando(Aplicacao& app, plataforma::Chamada&& chamada);

}  // namespace nodi
