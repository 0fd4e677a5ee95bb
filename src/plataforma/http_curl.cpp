/*
 * Performs blocking GET requests through libcurl, either collecting a bounded body in memory or
 * streaming it to callbacks. Both entry points first pass through one setup step that checks the
 * address and headers and configures the handle, then add their own write callback and run the
 * transfer. Refused addresses, curl errors and aborted writes all come back as an error result.
 * Each call owns its handle, so nothing but curl's one-time global setup is shared between calls.
 */
#include "plataforma/http.h"

#include <curl/curl.h>

#include <fmt/format.h>

#include <mutex>
#include <string_view>

namespace nodi::plataforma {

bool url_de_loopback(const std::string& url) {
  // Parsed by the parser that makes the request, so that the host compared
  // is the host connected to ("http://127.0.0.1:@h/" is h).
  CURLU* u = curl_url();
  if (!u) return false;
  bool r = false;
  char* esquema = nullptr;
  char* host = nullptr;
  // Flags of 0 make curl reject an address without a scheme, so nothing is guessed; any failed
  // step leaves the answer false.
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_SCHEME, &esquema, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    // Only borrows curl's string, so the comparison must finish before curl_free below.
    const std::string_view h(host);
    r = std::string_view(esquema) == "http" && (h == "127.0.0.1" || h == "[::1]" || h == "localhost");
  }
  curl_free(esquema);
  curl_free(host);
  curl_url_cleanup(u);
  return r;
}

namespace {

// Curl keeps pointers to the header list and the error buffer, so this must stay in place until
// the transfer ends. The destructor also covers a setup that stopped halfway.
struct Curl {
  CURL* h = nullptr;
  curl_slist* cabecalhos = nullptr;
  char erro[CURL_ERROR_SIZE] = {};
  ~Curl() {
    if (cabecalhos) curl_slist_free_all(cabecalhos);
    if (h) curl_easy_cleanup(h);
  }
};

Resultado<void> preparar(Curl& c, const PedidoHttp& p) {
  static std::once_flag uma;
  std::call_once(uma, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  const bool http = p.url.starts_with("http://");
  if (!p.url.starts_with("https://") && !(http && p.permitir_http_local && url_de_loopback(p.url)))
    return falha(fmt::format("refused address {}: only https is allowed", p.url));
  c.h = curl_easy_init();
  if (!c.h) return falha("libcurl cannot start");
  curl_easy_setopt(c.h, CURLOPT_URL, p.url.c_str());
  curl_easy_setopt(c.h, CURLOPT_ERRORBUFFER, c.erro);
  // Keeps curl from using signals for timeouts, which would be unsafe on a pool of threads.
  curl_easy_setopt(c.h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c.h, CURLOPT_PROTOCOLS_STR, http ? "http" : "https");
  // An https request can therefore not be redirected down to plain http.
  curl_easy_setopt(c.h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // A loopback request gets the 3xx answer itself, so it cannot be led off this machine.
  curl_easy_setopt(c.h, CURLOPT_FOLLOWLOCATION, http ? 0L : 1L);
  curl_easy_setopt(c.h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c.h, CURLOPT_CONNECTTIMEOUT_MS, 15000L);
  // A stalled transfer ends: under 1 byte/s for 60 s.
  curl_easy_setopt(c.h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c.h, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(c.h, CURLOPT_USERAGENT, "Nodi");
  for (const auto& [n, v] : p.cabecalhos) {
    // A header name or value may not smuggle another line.
    if (n.find_first_of("\r\n:") != std::string::npos || v.find_first_of("\r\n") != std::string::npos)
      return falha(fmt::format("invalid header {}", n));
    c.cabecalhos = curl_slist_append(c.cabecalhos, (n + ": " + v).c_str());
  }
  if (c.cabecalhos) curl_easy_setopt(c.h, CURLOPT_HTTPHEADER, c.cabecalhos);
  return {};
}

// The buffer starts zeroed, so an empty one means curl left no detail and the code's generic text
// is used.
Erro erro_curl(const Curl& c, CURLcode r) {
  return Erro(c.erro[0] ? std::string(c.erro) : std::string(curl_easy_strerror(r)));
}

}  // namespace

// An HTTP error status still counts as success here: a 404 returns with its body, and the caller
// must check status.
Resultado<RespostaHttp> http_obter(const PedidoHttp& pedido, std::size_t limite) {
  Curl c;
  if (auto r = preparar(c, pedido); !r) return std::unexpected(r.error());
  struct Corpo {
    std::string dados;
    std::size_t limite;
  } corpo{{}, limite};
  curl_easy_setopt(c.h, CURLOPT_WRITEDATA, &corpo);
  curl_easy_setopt(
      c.h, CURLOPT_WRITEFUNCTION, +[](char* p, size_t, size_t n, void* u) -> size_t {
        auto* b = static_cast<Corpo*>(u);
        // Returning fewer bytes than offered makes curl abort. With a limit of 100 and 90 stored,
        // 10 more are taken but 11 fail the whole request.
        if (b->dados.size() + n > b->limite) return 0;
        b->dados.append(p, n);
        return n;
      });
  const CURLcode r = curl_easy_perform(c.h);
  if (r != CURLE_OK) return std::unexpected(erro_curl(c, r));
  RespostaHttp resp;
  curl_easy_getinfo(c.h, CURLINFO_RESPONSE_CODE, &resp.status);
  resp.corpo = std::move(corpo.dados);
  return resp;
}

Resultado<void> http_baixar(const PedidoHttp& pedido,
                            const std::function<void(std::optional<std::uint64_t>)>& ao_iniciar,
                            const std::function<bool(std::span<const std::uint8_t>)>& ao_pedaco) {
  Curl c;
  if (auto r = preparar(c, pedido); !r) return std::unexpected(r.error());
  // Turns a status of 400 or more into a curl error, so an error page isn't handed over as file
  // data.
  curl_easy_setopt(c.h, CURLOPT_FAILONERROR, 1L);
  struct Estado {
    CURL* h;
    const std::function<void(std::optional<std::uint64_t>)>* ao_iniciar;
    const std::function<bool(std::span<const std::uint8_t>)>* ao_pedaco;
    bool iniciado = false;
  } e{c.h, &ao_iniciar, &ao_pedaco};
  // Runs after a successful transfer; the flag makes it do nothing if a chunk already announced
  // the start.
  auto iniciar = [](Estado& e) {
    if (e.iniciado) return;
    e.iniciado = true;
    curl_off_t n = -1;
    curl_easy_getinfo(e.h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &n);
    (*e.ao_iniciar)(n >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(n)) : std::nullopt);
  };
  curl_easy_setopt(c.h, CURLOPT_WRITEDATA, &e);
  curl_easy_setopt(
      c.h, CURLOPT_WRITEFUNCTION, +[](char* p, size_t, size_t n, void* u) -> size_t {
        auto* e = static_cast<Estado*>(u);
        // The headers have arrived by the first chunk, so the length can be asked for now; curl
        // reports -1 when the server gave none.
        if (!e->iniciado) {
          e->iniciado = true;
          curl_off_t t = -1;
          curl_easy_getinfo(e->h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &t);
          (*e->ao_iniciar)(t >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(t))
                                  : std::nullopt);
        }
        return (*e->ao_pedaco)({reinterpret_cast<const std::uint8_t*>(p), n}) ? n : 0;
      });
  const CURLcode r = curl_easy_perform(c.h);
  // A failure can come after chunks were delivered, so the caller must discard a partial file; if
  // none arrived, ao_iniciar was never called.
  if (r != CURLE_OK) return std::unexpected(erro_curl(c, r));
  // An empty file still starts.
  iniciar(e);
  return {};
}

}  // namespace nodi::plataforma
