#pragma once
// The music under the recording and how it dips under the voice: the voice's
// level per 20 ms (cached in `cache`) turned into a duck gain per 20 ms.
#include <string>
#include <vector>

namespace nodi {

// The voice's level per 20 ms in dBFS, from "niveis-<stem>.bin" in `cache`
// while fresh, else measured and written there. Empty when it cannot be measured.
std::vector<float> niveis_voz(const std::string& voz, const std::string& cache);

// One gain per window: down to 0.3 while the voice is active, back to 1 after.
std::vector<float> envelope_abafar(const std::vector<float>& niveis_db);

}  // namespace nodi
