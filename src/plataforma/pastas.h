#pragma once
// The user's known folders.
#include <cstdint>
#include <optional>
#include <string>

namespace nodi::plataforma {

// The XDG videos folder, else $HOME/Videos; none when neither can be formed.
std::optional<std::string> pasta_videos();

// The user's UI language as the system reports it (LC_ALL, LC_MESSAGES,
// LANG, LANGUAGE): 0 Portuguese (any variant), 2 Spanish (any), else 1.
std::uint8_t idioma_do_sistema();

}  // namespace nodi::plataforma
