/*
 * Passes the five font files embedded in the program to the SVG text loader, each as the byte
 * range between a start and an end symbol.
 */
#include "exportacao/compositor/fontes.h"

#include <array>
#include <cstddef>

#include "plataforma/svg.h"

// Defined by the generated embedding sources.
extern "C" const std::byte nodi_fonte_Geist_Regular[], nodi_fonte_Geist_Regular_fim[];
// The second symbol of each pair only marks the address one past the last byte; nothing is read
// from it.
extern "C" const std::byte nodi_fonte_Geist_Medium[], nodi_fonte_Geist_Medium_fim[];
extern "C" const std::byte nodi_fonte_Geist_SemiBold[], nodi_fonte_Geist_SemiBold_fim[];
extern "C" const std::byte nodi_fonte_Geist_Bold[], nodi_fonte_Geist_Bold_fim[];
extern "C" const std::byte nodi_fonte_GeistMono_Medium[], nodi_fonte_GeistMono_Medium_fim[];

namespace nodi {

Resultado<void> carregar_fontes() {
  // The list is local to the call, but the font bytes it points at last as long as the program.
  const std::array<plataforma::FonteEmbutida, 5> fontes{{
      {"Geist-Regular.ttf", {nodi_fonte_Geist_Regular, nodi_fonte_Geist_Regular_fim}},
      {"Geist-Medium.ttf", {nodi_fonte_Geist_Medium, nodi_fonte_Geist_Medium_fim}},
      {"Geist-SemiBold.ttf", {nodi_fonte_Geist_SemiBold, nodi_fonte_Geist_SemiBold_fim}},
      {"Geist-Bold.ttf", {nodi_fonte_Geist_Bold, nodi_fonte_Geist_Bold_fim}},
      {"GeistMono-Medium.ttf", {nodi_fonte_GeistMono_Medium, nodi_fonte_GeistMono_Medium_fim}},
  }};
  return plataforma::carregar_fontes_svg(fontes, "Geist", "Geist Mono");
}

}  // namespace nodi
