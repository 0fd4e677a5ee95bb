/*
 * Finds the videos folder and the interface language from GLib and the environment, falling back
 * step by step.
 */
#include "plataforma/pastas.h"

#include <glib.h>

#include <cstdlib>
#include <string_view>

namespace nodi::plataforma {

std::optional<std::string> pasta_videos() {
  // GLib answers from user-dirs.dirs; without it, the home folder's Videos.
  if (const char* v = g_get_user_special_dir(G_USER_DIRECTORY_VIDEOS); v && *v) return std::string(v);
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home) + "/Videos";
  return std::nullopt;
}

std::uint8_t idioma_do_sistema() {
  // The first non-empty variable decides, even when its language is not recognised: LC_ALL=fr_FR
  // gives 1 although LANG is pt_BR.
  for (const char* nome : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"}) {
    const char* v = std::getenv(nome);
    if (!v || !*v) continue;
    std::string_view s(v);
    if (s == "C" || s == "POSIX" || s.starts_with("C.")) return 1;
    if (s.starts_with("pt")) return 0;
    if (s.starts_with("es")) return 2;
    return 1;
  }
  return 1;
}

}  // namespace nodi::plataforma
