#pragma once
// minisign signatures checked with libsodium: Ed25519 over the file itself
// (legacy "Ed") or over its BLAKE2b-512 ("ED"), and the trusted comment's
// global signature over the signature and the comment.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/erro.h"

namespace nodi::plataforma {

// `chave_publica`: Base64 of a whole minisign public-key file (its two
// lines). `assinatura`: the text of a signature file (four lines). The
// trusted comment on success; an error in the UI language otherwise.
Resultado<std::string> verificar_minisign(std::span<const std::uint8_t> dados, std::string_view assinatura,
                                          std::string_view chave_publica);

}  // namespace nodi::plataforma
