#pragma once
// HTTPS requests through libcurl, for the updater: a small answer read
// whole, or a download handed over chunk by chunk. Blocking: run them on
// the blocking pool.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/erro.h"

namespace nodi::plataforma {

struct PedidoHttp {
  std::string url;
  std::vector<std::pair<std::string, std::string>> cabecalhos;
  // Plain http is refused unless this is set and the host is the loopback
  // (test services); https is always verified against the system's CAs.
  bool permitir_http_local = false;
};

struct RespostaHttp {
  long status = 0;
  std::string corpo;
};

// Whether `url` is plain http to this machine (127.0.0.1, [::1], localhost),
// by its parsed host.
bool url_de_loopback(const std::string& url);

// GET; the body is refused past `limite` bytes.
Resultado<RespostaHttp> http_obter(const PedidoHttp& pedido, std::size_t limite);

// GET of a file: `ao_iniciar` once with the content length when known, then
// `ao_pedaco` for every chunk (false aborts). A status of 400 or more fails.
Resultado<void> http_baixar(const PedidoHttp& pedido,
                            const std::function<void(std::optional<std::uint64_t>)>& ao_iniciar,
                            const std::function<bool(std::span<const std::uint8_t>)>& ao_pedaco);

}  // namespace nodi::plataforma
