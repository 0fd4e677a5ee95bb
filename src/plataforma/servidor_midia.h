#pragma once
// The project media (screen and webcam videos, imported images) reach the
// page over a loopback HTTP server: the web view plays no <video> from a
// custom scheme. Only files below folders allowed at run time are served,
// each address carries a random per-run token, and the Host header must
// name the server itself.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/erro.h"

namespace nodi::plataforma {

// Which folders the page may load files from.
class EscopoMidia {
public:
  virtual ~EscopoMidia() = default;
  // Allows the folder and everything below it, for the rest of the run.
  // Any thread.
  virtual Resultado<void> permitir_pasta(std::string_view pasta) = 0;
};

// One answer of a generated resource: status, headers in order, the body's
// length and its first bytes; `continuar` gives the next bytes (empty when
// there are none left, an error to drop the connection). It is called on a
// thread of the request's own, as the client drains what came before.
struct RespostaGerada {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> cabecalhos;
  std::uint64_t tamanho = 0;
  std::vector<std::uint8_t> inicio;
  std::function<Resultado<std::vector<std::uint8_t>>()> continuar;
};
// Called on a new thread per request with the request's Range header.
using AtendenteGerado = std::function<RespostaGerada(std::optional<std::string_view> range)>;

class ServidorMidia : public EscopoMidia {
public:
  // Binds 127.0.0.1 on a free port and serves from a thread of its own.
  static Resultado<std::unique_ptr<ServidorMidia>> iniciar();
  // The process's server, started on first use.
  static Resultado<ServidorMidia*> do_processo();

  // "http://127.0.0.1:<port>/midia/<token>": a file's address is this
  // followed by its absolute path, each segment percent-encoded.
  virtual const std::string& base() const = 0;
  virtual std::string endereco(std::string_view arquivo) const = 0;
  virtual std::uint16_t porta() const = 0;

  // Serves "<origin>/nodiaudio/<token>/..." through `atendente` (any name
  // below the token, any query); until one is set such requests get 404.
  virtual void atender_audio(AtendenteGerado atendente) = 0;
  // "http://127.0.0.1:<port>/nodiaudio/<token>/mix.wav".
  virtual std::string endereco_audio() const = 0;
};

// The process's scope: starts the process's server when a folder is first
// allowed, so a server that cannot start fails there.
EscopoMidia& escopo_midia_do_processo();

// The byte range a request asks for, of a body of `tamanho` bytes:
// [inicio, fim] inclusive. No header: the whole body (`parcial` false).
// A header that is not one satisfiable "bytes=" range: none (416).
struct Faixa {
  std::uint64_t inicio = 0;
  std::uint64_t fim = 0;
  bool parcial = false;
};
std::optional<Faixa> faixa_pedida(std::optional<std::string_view> cabecalho, std::uint64_t tamanho);

}  // namespace nodi::plataforma
