#include "editor/musica.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "base/arquivos.h"
#include "editor/analise.h"
#include "editor/processamento.h"
#include "editor/projeto.h"

namespace nodi {

namespace {

constexpr float LIMIAR_VOZ_DB = -38.0f;
// A loud window keeps the voice active for itself and the 15 after it.
constexpr std::size_t JANELAS_ATIVAS = 16;
constexpr float ALVO_ABAFADO = 0.3f;
constexpr float PASSO_ATAQUE = 0.09333333f;    // 1 to 0.3 in 8 windows (160 ms)
constexpr float PASSO_SOLTURA = 0.023333332f;  // 0.3 to 1 in about 30 windows (600 ms)

}  // namespace

std::vector<float> niveis_voz(const std::string& voz, const std::string& cache) {
  const std::string arquivo = juntar_caminho(cache, fmt::format("niveis-{}.bin", radical(voz, "microfone")));
  if (cache_fresco(arquivo, voz)) {
    if (auto b = ler_arquivo(arquivo)) {
      std::vector<float> r(b->size() / 4);
      std::memcpy(r.data(), b->data(), r.size() * 4);
      return r;
    }
  }
  std::vector<float> r;
  if (auto n = medir_niveis(voz)) {
    r.reserve(n->rms.size());
    for (float x : n->rms) r.push_back(nivel_db(x));
  }
  std::error_code ec;
  criar_pastas_privadas(cache, ec);
  // Whole or not at all: a plan built meanwhile (an export's) reads the old
  // file or this one, never an empty start of it. Failures are ignored.
  (void)substituir_arquivo(arquivo, std::string_view(reinterpret_cast<const char*>(r.data()), r.size() * 4));
  return r;
}

std::vector<float> envelope_abafar(const std::vector<float>& niveis_db) {
  std::vector<float> r;
  r.reserve(niveis_db.size());
  std::optional<std::size_t> ultimo_alto;
  float g = 1.0f;
  for (std::size_t i = 0; i < niveis_db.size(); ++i) {
    if (niveis_db[i] > LIMIAR_VOZ_DB) ultimo_alto = i;
    const bool ativo = ultimo_alto && i - *ultimo_alto < JANELAS_ATIVAS;
    const float alvo = ativo ? ALVO_ABAFADO : 1.0f;
    g = g > alvo ? std::max(g - PASSO_ATAQUE, alvo) : std::min(g + PASSO_SOLTURA, alvo);
    r.push_back(g);
  }
  return r;
}

}  // namespace nodi
