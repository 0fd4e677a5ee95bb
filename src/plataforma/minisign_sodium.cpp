/*
 * Checks a signature over a block of bytes in a fixed order: decode the public key, parse the
 * signature's lines, compare key ids, verify the data, then verify the comment. Key and signature
 * share one line splitter and one Base64 decoder, and a failed stage returns at once. The comment
 * is handed out only after the last check, so a caller never receives text that the key did not
 * sign.
 */
#include "plataforma/minisign.h"

#include <sodium.h>

#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "base/idioma.h"
#include "plataforma/ponte.h"

namespace nodi::plataforma {

namespace {

constexpr std::size_t ID = 8;

std::optional<std::string> texto_base64(std::string_view b64) {
  auto b = de_base64(b64);
  if (!b) return std::nullopt;
  return std::string(b->begin(), b->end());
}

// The decoded key line split in two: the id that says which key signed, and the Ed25519 key that
// proves it.
struct ChavePublica {
  std::array<std::uint8_t, ID> id{};
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> pk{};
};

// The lines of a text, without their "\r\n" or "\n".
std::vector<std::string_view> linhas(std::string_view t) {
  std::vector<std::string_view> r;
  while (!t.empty()) {
    auto n = t.find('\n');
    std::string_view l = t.substr(0, n);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    r.push_back(l);
    // The last line may lack a newline. Without this stop, npos + 1 would wrap to 0, nothing would
    // be removed and the loop would not end.
    if (n == std::string_view::npos) break;
    t.remove_prefix(n + 1);
  }
  return r;
}

Erro chave_invalida() {
  return Erro(std::string(msg("a chave pública de atualização configurada é inválida",
                              "the configured update public key is invalid",
                              "la clave pública de actualización configurada no es válida")));
}

Erro assinatura_invalida() {
  return Erro(
      std::string(msg("a assinatura da atualização está malformada", "the update's signature is malformed",
                      "la firma de la actualización está mal formada")));
}

Resultado<ChavePublica> ler_chave(std::string_view b64) {
  // Base64 is undone twice: the outer layer gives the text of the key file, and that file's second
  // line is Base64 again.
  auto arquivo = texto_base64(b64);
  if (!arquivo) return std::unexpected(chave_invalida());
  const auto ls = linhas(*arquivo);
  if (ls.size() < 2 || !ls[0].starts_with("untrusted comment:")) return std::unexpected(chave_invalida());
  auto bruto = texto_base64(ls[1]);
  // The layout is a 2-byte algorithm, the 8-byte id and the 32-byte key, 42 bytes in all. The
  // exact size check is what keeps both memcpy calls in bounds.
  if (!bruto || bruto->size() != 2 + ID + crypto_sign_PUBLICKEYBYTES || bruto->substr(0, 2) != "Ed")
    return std::unexpected(chave_invalida());
  ChavePublica c;
  std::memcpy(c.id.data(), bruto->data() + 2, ID);
  std::memcpy(c.pk.data(), bruto->data() + 2 + ID, c.pk.size());
  return c;
}

}  // namespace

Resultado<std::string> verificar_minisign(std::span<const std::uint8_t> dados, std::string_view assinatura,
                                          std::string_view chave_publica) {
  // sodium_init returns 1 when the library is already running, so only a negative result is a
  // failure and repeated calls are fine.
  if (sodium_init() < 0) return falha("libsodium cannot start");
  auto chave = ler_chave(chave_publica);
  if (!chave) return std::unexpected(chave.error());

  const auto ls = linhas(assinatura);
  constexpr std::string_view CONFIAVEL = "trusted comment: ";
  if (ls.size() < 4 || !ls[0].starts_with("untrusted comment:") || !ls[2].starts_with(CONFIAVEL))
    return std::unexpected(assinatura_invalida());
  auto sig = texto_base64(ls[1]);
  auto global = texto_base64(ls[3]);
  // The signature line must decode to 2 + 8 + 64 = 74 bytes and the global one to 64, since the
  // code below reads at these offsets unchecked.
  if (!sig || sig->size() != 2 + ID + crypto_sign_BYTES || !global || global->size() != crypto_sign_BYTES)
    return std::unexpected(assinatura_invalida());
  const std::string_view alg = std::string_view(*sig).substr(0, 2);
  if (alg != "Ed" && alg != "ED") return std::unexpected(assinatura_invalida());
  if (std::memcmp(sig->data() + 2, chave->id.data(), ID) != 0)
    return falha(std::string(msg("a atualização foi assinada por outra chave",
                                 "the update was signed with another key",
                                 "la actualización fue firmada con otra clave")));
  const auto* s = reinterpret_cast<const unsigned char*>(sig->data() + 2 + ID);

  int ok;
  if (alg == "ED") {
    // The maximum size is 64 bytes, which gives the 512-bit digest; the signature then covers this
    // digest instead of the data.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> h{};
    crypto_generichash(h.data(), h.size(), dados.data(), dados.size(), nullptr, 0);
    ok = crypto_sign_verify_detached(s, h.data(), h.size(), chave->pk.data());
  } else {
    ok = crypto_sign_verify_detached(s, dados.data(), dados.size(), chave->pk.data());
  }
  if (ok != 0)
    return falha(std::string(msg("a assinatura não confere com o arquivo da atualização",
                                 "the signature does not match the update's file",
                                 "la firma no coincide con el archivo de la actualización")));

  const std::string_view comentario = ls[2].substr(CONFIAVEL.size());
  // The signed message is the 64 raw signature bytes followed by the comment without its prefix,
  // so a comment of 10 characters gives 74 bytes. This ties the comment to this one signature.
  std::string coberto(s, s + crypto_sign_BYTES);
  coberto.append(comentario);
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(coberto.data()), coberto.size(),
                                  chave->pk.data()) != 0)
    return falha(std::string(msg("o comentário confiável da assinatura foi alterado",
                                 "the signature's trusted comment was changed",
                                 "el comentario de confianza de la firma fue alterado")));
  return std::string(comentario);
}

}  // namespace nodi::plataforma
