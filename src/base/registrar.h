#pragma once
// The program's log: no levels, no rotation. Callable from any thread.
#include <optional>
#include <string>
#include <string_view>

namespace nodi {

// "[nodi] text\n" to standard error and "stamp text\n" appended to nodi.log in
// the data folder. Never fails outward.
void registrar(std::string_view texto);

struct Carimbo {
  std::string carimbo;  // YYYY-MM-DDTHH:MM:SS
  std::string nome;     // "Gravação 2025-03-07 09h05m01s", word by IDIOMA_UI
};

struct HoraLocal {
  int ano, mes, dia, hora, minuto, segundo;
};

// Reads the local clock once so both texts describe the same second.
Carimbo carimbo_agora();
// The formatting alone, for a given instant.
Carimbo carimbo_de(const HoraLocal& h);

// The data folder from the environment: $APPDATA/com.kel.nodi, else
// $XDG_CONFIG_HOME/com.kel.nodi, else $HOME/.config/com.kel.nodi; none when
// none of these can be formed.
std::optional<std::string> pasta_dados_ambiente();

}  // namespace nodi
