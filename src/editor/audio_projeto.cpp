/*
 * Answers the page's requests about the open project's audio. The silence and peak requests pick
 * file paths out of the project under its read lock, so detectar_silencios can then measure from a
 * path alone, without the lock. The preview takes a shared pointer to the mix plan under that
 * lock, renders the first slice and returns an answer holding the plan and the byte range still
 * due. The sender passes that same answer to continuar_audio until an empty slice comes back.
 */
#include "editor/audio_projeto.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "base/idioma.h"
#include "editor/analise.h"
#include "editor/mixagem.h"

namespace nodi {

namespace {

std::string texto_sem_audio() {
  return std::string(
      msg("esta gravação não tem áudio", "this recording has no audio", "esta grabación no tiene audio"));
}
std::string texto_trilha_sem_audio() {
  return std::string(msg("trilha sem áudio", "track has no audio", "pista sin audio"));
}

std::string_view aparar(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Accepts blanks around the number and one leading plus, so " +42 " gives 42. An empty text, a
// lone plus, any other character or a value beyond 64 bits gives nothing.
std::optional<std::uint64_t> decimal(std::string_view s) {
  s = aparar(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || p != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

Resultado<std::string> trilha_para_silencios(EstadoEditor& estado) {
  auto aberto = estado.aberto.ler();
  if (!*aberto) return falha(texto_nenhum_projeto());
  const auto& g = (*aberto)->projeto.gravacoes.front();
  // A reference to the optional itself, so a project without a microphone falls through to the
  // system audio, and the check below covers the case where both are absent.
  const auto& trilha = g.microfone ? g.microfone : g.sistema;
  if (!trilha) return falha(texto_sem_audio());
  return arquivo_do_projeto((*aberto)->caminho, trilha->arquivo);
}

Resultado<std::vector<ParTempo>> detectar_silencios(const std::string& arquivo, float limiar_db,
                                                    double minimo_s, double margem_s) {
  auto n = medir_niveis(arquivo);
  if (!n) return falha(n.error());
  return silencios(n->rms, limiar_db, minimo_s, margem_s);
}

Resultado<PedidoPicos> pedido_picos(EstadoEditor& estado, std::string_view trilha) {
  auto aberto = estado.aberto.ler();
  if (!*aberto) return falha(texto_nenhum_projeto());
  const auto& g = (*aberto)->projeto.gravacoes.front();
  const bool sistema = trilha == "sistema";
  const auto& midia = sistema ? g.sistema : g.microfone;
  if (!midia) return falha(texto_trilha_sem_audio());
  auto fonte = arquivo_do_projeto((*aberto)->caminho, midia->arquivo);
  if (!fonte) return falha(fonte.error());
  return PedidoPicos{std::move(*fonte),
                     juntar_caminho(juntar_caminho((*aberto)->caminho, "cache"),
                                    sistema ? "picos-sistema.bin" : "picos-microfone.bin")};
}

// "bytes=100-199" gives {100, 199} and "bytes=100-" gives {100, open}. A suffix form such as
// "bytes=-500" has no start, so it is ignored like a missing header.
std::optional<FaixaAudio> ler_faixa_audio(std::optional<std::string_view> range) {
  if (!range) return std::nullopt;
  for (unsigned char c : *range)
    if ((c < 0x20 || c > 0x7e) && c != '\t') return std::nullopt;
  std::string_view s = *range;
  if (s.substr(0, 6) != "bytes=") return std::nullopt;
  s.remove_prefix(6);
  const auto traco = s.find('-');
  if (traco == std::string_view::npos) return std::nullopt;
  const auto inicio = decimal(s.substr(0, traco));
  if (!inicio) return std::nullopt;
  FaixaAudio f{*inicio, decimal(s.substr(traco + 1))};
  // An end before the start asks for nothing sensible: served as no Range.
  if (f.fim && *f.fim < f.inicio) return std::nullopt;
  return f;
}

RespostaAudio servir_audio_previa(EstadoEditor& estado, std::optional<std::string_view> range,
                                  std::uint64_t limite) {
  // The lock covers just the pointer copy. Rendering is slow and runs after it is released, while
  // the shared ownership keeps the plan alive even if the project is closed meanwhile.
  std::shared_ptr<const PlanoMixagem> plano;
  {
    auto aberto = estado.aberto.ler();
    if (*aberto) plano = (*aberto)->audio;
  }
  RespostaAudio r;
  if (!plano) {
    r.status = 404;
    return r;
  }
  const std::uint64_t total = tamanho_mixagem(*plano);
  const auto faixa = ler_faixa_audio(range);
  const std::uint64_t inicio = faixa ? faixa->inicio : 0;
  // This also catches an empty mix, with or without a Range, so total - 1 below cannot wrap
  // around.
  if (inicio >= total) {
    r.status = 416;
    r.cabecalhos = {{"Content-Range", fmt::format("bytes */{}", total)}};
    return r;
  }
  std::uint64_t fim = total - 1;
  if (faixa) {
    // Both caps only lower the end, which starts at the last byte. With "bytes=0-" and a limit of
    // 1048576, a longer mix is answered up to byte 1048575.
    if (faixa->fim) fim = std::min(fim, *faixa->fim);
    if (limite) fim = std::min(fim, inicio + limite - 1);
  }
  // The first slice decides between 206 and 500; the rest follows as the
  // connection drains.
  const std::uint64_t primeiro_fim = std::min(fim, inicio + FATIA_AUDIO - 1);
  auto corpo = renderizar_mixagem(*plano, inicio, primeiro_fim);
  if (!corpo) {
    r.status = 500;
    const std::string t = corpo.error().texto();
    r.corpo.assign(t.begin(), t.end());
    return r;
  }
  // Sent even when no Range was given; Content-Range then spans the whole mix.
  r.status = 206;
  r.cabecalhos = {{"Content-Type", "audio/wav"},
                  {"Accept-Ranges", "bytes"},
                  {"Content-Range", fmt::format("bytes {}-{}/{}", inicio, fim, total)},
                  {"Content-Length", std::to_string(fim - inicio + 1)},
                  {"Cache-Control", "no-store"}};
  r.corpo = std::move(*corpo);
  // The full promised length, matching Content-Length, whereas corpo holds only the first slice.
  r.tamanho = fim - inicio + 1;
  r.plano = std::move(plano);
  // When the first slice already reaches the end, this lands one past fim, which continuar_audio
  // reads as finished.
  r.proximo = primeiro_fim + 1;
  r.fim = fim;
  return r;
}

Resultado<std::vector<std::uint8_t>> continuar_audio(RespostaAudio& r) {
  if (!r.plano || r.proximo > r.fim) return std::vector<std::uint8_t>{};
  const std::uint64_t ate = std::min(r.fim, r.proximo + FATIA_AUDIO - 1);
  auto b = renderizar_mixagem(*r.plano, r.proximo, ate);
  // Advances only on success, so after an error the answer still points at the slice that failed.
  if (b) r.proximo = ate + 1;
  return b;
}

}  // namespace nodi
