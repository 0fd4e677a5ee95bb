#pragma once
// The shell's updater: asks the update service whether a newer version
// exists, downloads it, and installs it once its signature checks out
// against the build's key. On Linux the downloaded file is the new program
// itself: installing replaces the executable and starts it again.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/erro.h"
#include "app/contexto.h"

namespace nodi {

struct AtualizacaoOferecida {
  std::string versao;
  std::string body;        // release notes
  std::string url;         // the file to download
  std::string assinatura;  // the minisign signature file's text
};

// The endpoint with {{target}}, {{arch}} and {{current_version}} filled.
std::string preencher_endpoint(std::string_view modelo, std::string_view alvo, std::string_view arquitetura,
                               std::string_view versao);

// Negative, zero or positive as a is older, the same or newer than b, for
// versions "MAJOR.MINOR.PATCH[-pre]" (a leading "v" allowed); none when
// either is not such a version.
std::optional<int> comparar_versoes(std::string_view a, std::string_view b);

// The service's answer: 204 (or a version not newer than `atual`) is none;
// 200 carries {"version", "notes", "url", "signature" (Base64 of the
// signature file)}.
Resultado<std::optional<AtualizacaoOferecida>> ler_resposta_servico(long status, std::string_view corpo,
                                                                    std::string_view atual);

// What the signature vouches for must be what is installed: the verified
// trusted comment's "file:nodi-<version>[-linux-<arch>]" field names the
// offered version (and this target), newer than `atual`. An error in the
// UI language otherwise.
Resultado<void> conferir_comentario_assinado(std::string_view comentario, std::string_view oferta,
                                             std::string_view atual, std::string_view arquitetura);

// This build's architecture as the update service names it.
std::string_view arquitetura_atual();

// The address checks go to, and whether it may be plain http on the
// loopback (test builds, NODI_ATUALIZACAO_SERVICO in the environment).
struct DestinoAtualizacao {
  std::string url;
  bool http_local = false;
};
Resultado<DestinoAtualizacao> destino_atualizacao(const Contexto& c);

}  // namespace nodi
