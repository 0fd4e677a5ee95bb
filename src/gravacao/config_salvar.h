#pragma once
// Saving the settings from the front end: the file, the record in the state,
// the two globals that act at once, and the audio monitors.
#include <cstdint>
#include <string>

#include "gravacao/configuracao.h"
#include "base/erro.h"

namespace nodi {

struct Estado;

// "pt-BR" 0, "en" 1, "es" 2 (exact); anything else: the system's language.
std::uint8_t resolver_idioma(const std::string& idioma);

// Whether two audio entries differ: `ativo`, exactly one device null, or two
// device texts that differ byte for byte.
bool entradas_diferem(const EntradaAudio& a, const EntradaAudio& b);

// Blocking. Holds the settings lock from the comparison until the record is
// stored, so that saves never share config.json.tmp and the file always
// matches the record. On a failed write nothing changes and the error is the
// system's. The monitors are reopened only when an audio entry changed, no
// session is stored and the phase is "ocioso", all seen under the audio lock
// that a recording's arming takes too: a capture whose writer is armed (a
// recording being prepared or finished) is never replaced.
// `ordem` is the call's arrival order: a save sent before one already
// applied does nothing (the newer one holds every setting), so quick saves
// end as they were sent whatever thread runs first.
Resultado<void> salvar_config(Estado& estado, Config novo, std::uint64_t ordem = 0);

}  // namespace nodi
