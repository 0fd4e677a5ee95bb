#pragma once
// The wire of the bridge between the shell and its pages, without WebKit:
// the reply envelope, base64, the scripts that deliver events and channel
// messages, and the names the bridge accepts.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nodi::plataforma {

using Bytes = std::vector<std::uint8_t>;

// A reply is always one string: "J" + JSON text, "B" + base64 of raw bytes,
// or "E" + the error text as a JSON string.
std::string envelope_json(std::string_view json);
std::string envelope_bytes(std::span<const std::uint8_t> bytes);
std::string envelope_erro(std::string_view mensagem);

std::string base64(std::span<const std::uint8_t> bytes);
// None when the text is not base64 (padding optional, no blanks).
std::optional<Bytes> de_base64(std::string_view texto);

// A JSON string literal for any UTF-8 text; also a valid JS literal.
std::string texto_json(std::string_view texto);

// Event names: non-empty, letters, digits and - / : _ only, so a name can be
// put in a script without escaping surprises.
bool nome_evento_valido(std::string_view nome);

// Whether the text is exactly one JSON value (blanks around it allowed). A
// page's event payload is pasted into the other pages' scripts, so anything
// else could carry script of its own.
bool um_valor_json(std::string_view texto);

// The scripts evaluated in a page. `json` is inserted as a JS expression, so
// it must be valid JSON (our writer's, or a page's checked by um_valor_json).
std::string script_evento(std::string_view nome, std::string_view json);
std::string script_canal(std::uint64_t id, std::string_view envelope);

// The bridge's internals object, injected at document start in every page of
// a window: the label and queues for what arrives before ponte.js loads.
std::string script_interno(std::string_view rotulo);

// Only pages of this origin may call commands.
inline constexpr std::string_view ORIGEM_APP = "nodi://app/";
bool origem_permitida(std::string_view uri);

// MIME type by file extension; "application/octet-stream" when unknown.
std::string_view tipo_mime(std::string_view caminho);

// The content security policy of every page served on nodi://app: scripts
// only from our files; images from our schemes, data: and blob:.
inline constexpr std::string_view POLITICA_CONTEUDO =
    "default-src 'self' nodi:; script-src 'self' nodi:; object-src 'none'; base-uri 'none'; "
    "style-src 'self' nodi: 'unsafe-inline'; font-src 'self' nodi: data:; "
    "img-src 'self' nodi: nodiaudio: data: blob:; "
    "media-src 'self' nodi: nodiaudio: data: blob:; "
    "connect-src 'self' nodi: nodiaudio:";

// The media server's port, once it listens: the one loopback address the
// pages may load images, media and data from.
void permitir_porta_local(std::uint16_t porta);
// POLITICA_CONTEUDO with that port's address in img-src, media-src and
// connect-src.
std::string politica_conteudo();

}  // namespace nodi::plataforma
