#pragma once
// The resolved UI language and the three-language message helper.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace nodi {

// 0 Portuguese, 1 English, 2 Spanish; anything else reads as Portuguese.
inline std::atomic<std::uint8_t> IDIOMA_UI{0};

// Picks the text for the current UI language: 1 English, 2 Spanish, else Portuguese.
inline std::string_view msg(std::string_view pt, std::string_view en, std::string_view es) {
  switch (IDIOMA_UI.load(std::memory_order_relaxed)) {
    case 1: return en;
    case 2: return es;
    default: return pt;
  }
}

}  // namespace nodi
