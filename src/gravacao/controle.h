#pragma once
// Starting, pausing and resuming a prepared recording (main thread), and
// stopping it (the recording road's operation, also used by the shortcut).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "gravacao/estado.h"
#include "lib/erro.h"

namespace nodi {

class Aplicacao;

inline constexpr auto ESPERA_CARIMBO = std::chrono::milliseconds(80);

// Shows the frame and the bar, announces "gravando" and stamps the clock
// 80 ms later. Without a session: "nothing prepared". Once per session: a
// call after the start, or before the stamp, does nothing.
Resultado<void> comecar(Aplicacao& app, const std::shared_ptr<Estado>& estado);
void pausar_gravacao(Aplicacao& app, Estado& estado);
void retomar_gravacao(Aplicacao& app, Estado& estado);

// The start-stamp thread's body.
void iniciar_relogio_janela(std::optional<std::uint64_t> janela_frente, std::function<void()> iniciar);

// Takes the session out and ends the recording; the answer of `parar`.
Resultado<std::string> parar_gravacao(Aplicacao& app, const std::shared_ptr<Estado>& estado);

}  // namespace nodi
