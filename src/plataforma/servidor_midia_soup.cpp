// The media server over libsoup 3, on a thread and main context of its own
// so that serving large videos never runs on the GTK thread.
#include "plataforma/servidor_midia.h"
#include "plataforma/ponte.h"

#include <glib.h>
#include <libsoup/soup.h>

#include <charconv>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/registrar.h"

namespace nodi::plataforma {

namespace {

constexpr std::string_view PREFIXO = "/midia/";
constexpr std::string_view PREFIXO_AUDIO = "/nodiaudio/";
// Chunks a generated body may have queued ahead of the socket.
constexpr int FATIAS_ADIANTE = 2;
// The page's origin: the only one a fetch may read answers for.
constexpr std::string_view ORIGEM_PAGINA = "nodi://app";

// Each draw is padded to eight hex digits, so the token has a fixed length of 32 with 32-bit
// draws. A draw of 255 becomes "000000ff".
std::string ficha_aleatoria() {
  std::random_device r;
  std::string s;
  for (int i = 0; i < 4; ++i) s += fmt::format("{:08x}", r());
  return s;
}

// Works byte by byte, so a space becomes "%20" and a UTF-8 "ã" becomes "%C3%A3". A slash would be
// encoded too, which is why endereco splits the path before calling this.
std::string codificar_segmento(std::string_view s) {
  std::string r;
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~')
      r += static_cast<char>(c);
    else
      r += fmt::format("%{:02X}", c);
  }
  return r;
}

// The case of the extension does not matter: "CLIP.MP4" is video/mp4. Unknown extensions get the
// generic type, and the nosniff header keeps the web view from guessing another.
std::string tipo_de(const std::filesystem::path& p) {
  std::string ext = p.extension().string();
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".mp4") return "video/mp4";
  if (ext == ".wav") return "audio/wav";
  if (ext == ".png") return "image/png";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".webp") return "image/webp";
  if (ext == ".gif") return "image/gif";
  return "application/octet-stream";
}

// The canonical form of an existing path; none when it cannot be resolved.
std::optional<std::string> canonico(const std::string& caminho) {
  // With a null buffer realpath allocates the result itself, to be released with free.
  char* r = ::realpath(caminho.c_str(), nullptr);
  if (!r) return std::nullopt;
  std::string s(r);
  std::free(r);
  return s;
}

// Owns the server's thread, its main context and its loop. The token, host, base address and port
// are set before comecar returns and only read afterwards, so they need no lock; the folders and
// the audio handler may change at run time and are guarded by trava_. Work that touches a libsoup
// message from another thread goes through no_servidor.
class ServidorSoup final : public ServidorMidia {
public:
  ~ServidorSoup() override {
    if (laco_) {
      // The quit request is sent through the context so that the loop handles it on its own
      // thread. The join comes before the releases because that thread uses both objects until it
      // ends.
      g_main_context_invoke(
          contexto_,
          [](gpointer l) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(l));
            return G_SOURCE_REMOVE;
          },
          laco_);
    }
    if (thread_.joinable()) thread_.join();
    if (laco_) g_main_loop_unref(laco_);
    if (contexto_) g_main_context_unref(contexto_);
  }

  // Starts the thread and waits until it listens or has failed, so the caller gets the error
  // directly and can use the addresses as soon as this returns.
  Resultado<void> comecar() {
    ficha_ = ficha_aleatoria();
    contexto_ = g_main_context_new();
    laco_ = g_main_loop_new(contexto_, FALSE);
    std::promise<Resultado<void>> pronto;
    auto futuro = pronto.get_future();
    thread_ = std::thread([this, &pronto] {
      // The server attaches its sources to the thread's default context. Without this line they
      // would land on the global one, which the GTK thread runs.
      g_main_context_push_thread_default(contexto_);
      SoupServer* servidor = soup_server_new("server-header", "nodi", nullptr);
      soup_server_add_handler(
          servidor, nullptr,
          [](SoupServer*, SoupServerMessage* m, const char* caminho, GHashTable*, gpointer eu) {
            static_cast<ServidorSoup*>(eu)->atender(m, caminho);
          },
          this, nullptr);
      GError* erro = nullptr;
      // Port 0 lets the system choose a free port; the one it chose is read back from the server's
      // address below.
      if (!soup_server_listen_local(servidor, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &erro)) {
        pronto.set_value(falha(fmt::format("servidor de mídia: {}", erro->message)));
        g_error_free(erro);
        g_object_unref(servidor);
        g_main_context_pop_thread_default(contexto_);
        return;
      }
      GSList* uris = soup_server_get_uris(servidor);
      if (uris) porta_ = static_cast<std::uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data)));
      g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
      anfitriao_ = fmt::format("127.0.0.1:{}", porta_);
      permitir_porta_local(porta_);
      base_ = fmt::format("http://{}{}{}", anfitriao_, PREFIXO, ficha_);
      // This releases the caller, so the port, host and base address must be complete before it.
      pronto.set_value({});
      g_main_loop_run(laco_);
      soup_server_disconnect(servidor);
      g_object_unref(servidor);
      g_main_context_pop_thread_default(contexto_);
    });
    auto r = futuro.get();
    // On failure the thread has left without running the loop. Clearing laco_ keeps the destructor
    // from sending a quit to it; the context is still released there.
    if (!r) {
      thread_.join();
      g_main_loop_unref(laco_);
      laco_ = nullptr;
    }
    return r;
  }

  Resultado<void> permitir_pasta(std::string_view pasta) override {
    std::error_code ec;
    auto absoluta = std::filesystem::absolute(std::filesystem::path(pasta), ec);
    if (ec) return falha(erro_os(ec.value()));
    absoluta = absoluta.lexically_normal();
    // "/p/midia/" normalises with its trailing slash and then has no file name; its parent path is
    // "/p/midia", the form needed below.
    if (!absoluta.has_filename()) absoluta = absoluta.parent_path();
    // The folder's own name is not resolved: a `midia` that is a link out of
    // the project gives a scope nothing real lies in. Its parent is, and
    // files are resolved in full when they are asked for. A parent that
    // does not exist yet is kept in its plain form.
    const auto pai = canonico(absoluta.parent_path().string());
    // If "/home/u/proj" is a link to "/mnt/proj", allowing "/home/u/proj/midia" stores
    // "/mnt/proj/midia", which matches the canonical paths of the files in it.
    std::string chave = pai ? (std::filesystem::path(*pai) / absoluta.filename()).string() : absoluta.string();
    while (chave.size() > 1 && chave.back() == '/') chave.pop_back();
    std::lock_guard l(trava_);
    // Allowing a folder again succeeds without adding a second entry.
    for (const auto& p : pastas_)
      if (p == chave) return {};
    pastas_.push_back(std::move(chave));
    return {};
  }

  const std::string& base() const override { return base_; }

  void atender_audio(AtendenteGerado atendente) override {
    std::lock_guard l(trava_);
    // A new shared object replaces the old one, so a request already using the previous handler
    // keeps it alive until it is done.
    audio_ = std::make_shared<AtendenteGerado>(std::move(atendente));
  }
  std::string endereco_audio() const override {
    return fmt::format("http://{}{}{}/mix.wav", anfitriao_, PREFIXO_AUDIO, ficha_);
  }
  std::uint16_t porta() const override { return porta_; }

  // Builds an address without checking that the file exists or is allowed; that happens when it is
  // requested. If the path cannot be made absolute, the result is the bare base address.
  std::string endereco(std::string_view arquivo) const override {
    std::error_code ec;
    const std::string absoluto = std::filesystem::absolute(std::filesystem::path(arquivo), ec).string();
    std::string r = base_;
    // Starts after the leading slash, as the loop writes one before each segment: "/v/a b.mp4"
    // adds "/v/a%20b.mp4" to the base.
    std::size_t i = 1;
    while (i <= absoluto.size()) {
      std::size_t fim = absoluto.find('/', i);
      if (fim == std::string::npos) fim = absoluto.size();
      r += '/';
      r += codificar_segmento(std::string_view(absoluto).substr(i, fim - i));
      i = fim + 1;
    }
    return r;
  }

private:
  // Expects a canonical path, since ".." or a link would defeat a comparison of text. The slash
  // after the prefix is required: "/p/midia" admits "/p/midia/a.mp4" but not "/p/midia2/a.mp4",
  // nor the folder itself.
  bool permitido(const std::string& arquivo) {
    std::lock_guard l(trava_);
    for (const auto& p : pastas_)
      if (arquivo.size() > p.size() && arquivo.compare(0, p.size(), p) == 0 && arquivo[p.size()] == '/')
        return true;
    return false;
  }

  // Runs on the server's thread.
  void atender(SoupServerMessage* m, const char* caminho_uri) {
    SoupMessageHeaders* pedido = soup_server_message_get_request_headers(m);
    SoupMessageHeaders* resposta = soup_server_message_get_response_headers(m);
    const char* metodo = soup_server_message_get_method(m);
    const char* host = soup_message_headers_get_one(pedido, "Host");
    // Another host name here means a page elsewhere reached us by rebinding
    // a name to the loopback address.
    if (!host || anfitriao_ != host) return soup_server_message_set_status(m, SOUP_STATUS_FORBIDDEN, nullptr);
    if (g_strcmp0(metodo, "GET") != 0 && g_strcmp0(metodo, "HEAD") != 0)
      return soup_server_message_set_status(m, SOUP_STATUS_METHOD_NOT_ALLOWED, nullptr);

    // Set before the path is examined, so that error answers and generated audio carry these
    // headers too.
    if (const char* origem = soup_message_headers_get_one(pedido, "Origin");
        origem && ORIGEM_PAGINA == origem) {
      soup_message_headers_replace(resposta, "Access-Control-Allow-Origin", origem);
      soup_message_headers_replace(resposta, "Access-Control-Expose-Headers",
                                   "Content-Range, Content-Length");
      soup_message_headers_replace(resposta, "Vary", "Origin");
    }

    const std::string_view uri = caminho_uri ? caminho_uri : "";
    if (const std::string audio = fmt::format("{}{}/", PREFIXO_AUDIO, ficha_);
        uri.substr(0, audio.size()) == audio)
      return atender_gerado(m);
    const std::string inicio = fmt::format("{}{}/", PREFIXO, ficha_);
    if (uri.substr(0, inicio.size()) != inicio)
      return soup_server_message_set_status(m, SOUP_STATUS_NOT_FOUND, nullptr);
    // Starts one character early to keep the slash that makes the path absolute:
    // "/midia/<token>/v/a.mp4" yields "/v/a.mp4". A malformed escape gives null and ends as 404.
    char* decodificado = g_uri_unescape_string(std::string(uri.substr(inicio.size() - 1)).c_str(), nullptr);
    if (!decodificado) return soup_server_message_set_status(m, SOUP_STATUS_NOT_FOUND, nullptr);
    const std::string pedido_arquivo(decodificado);
    g_free(decodificado);

    // Resolved in full (links and ".." included) before the scope check.
    const auto arquivo = canonico(pedido_arquivo);
    // A missing file, one outside the scope and one that is not a regular file all get the same
    // 404, so the answer does not tell them apart.
    if (!arquivo || !permitido(*arquivo) || !std::filesystem::is_regular_file(*arquivo))
      return soup_server_message_set_status(m, SOUP_STATUS_NOT_FOUND, nullptr);

    GError* erro = nullptr;
    // Mapping the file lets its pages load as they are sent instead of reading a large video
    // whole.
    GMappedFile* mapa = g_mapped_file_new(arquivo->c_str(), FALSE, &erro);
    if (!mapa) {
      registrar(fmt::format("servidor de mídia: {}", erro->message));
      g_error_free(erro);
      return soup_server_message_set_status(m, SOUP_STATUS_NOT_FOUND, nullptr);
    }
    // The bytes hold their own reference to the mapping, so the mapping's first reference can go
    // at once.
    GBytes* tudo = g_mapped_file_get_bytes(mapa);
    g_mapped_file_unref(mapa);
    const std::uint64_t tamanho = g_bytes_get_size(tudo);

    const char* range = soup_message_headers_get_one(pedido, "Range");
    const auto faixa = faixa_pedida(range ? std::optional<std::string_view>(range) : std::nullopt, tamanho);
    soup_message_headers_replace(resposta, "Accept-Ranges", "bytes");
    soup_message_headers_replace(resposta, "X-Content-Type-Options", "nosniff");
    soup_message_headers_replace(resposta, "Cache-Control", "no-cache");
    soup_message_headers_set_content_type(resposta, tipo_de(*arquivo).c_str(), nullptr);
    if (!faixa) {
      g_bytes_unref(tudo);
      // The 416 answer states the full size, so the client can ask again within it.
      soup_message_headers_replace(resposta, "Content-Range", fmt::format("bytes */{}", tamanho).c_str());
      return soup_server_message_set_status(m, SOUP_STATUS_REQUESTED_RANGE_NOT_SATISFIABLE, nullptr);
    }
    SoupMessageBody* corpo = soup_server_message_get_response_body(m);
    if (!faixa->parcial) {
      soup_message_body_append_bytes(corpo, tudo);
      soup_server_message_set_status(m, SOUP_STATUS_OK, nullptr);
    } else {
      // A slice shares the mapped memory and copies nothing. Both ends are inclusive: 0 to 99 is
      // 99 - 0 + 1 = 100 bytes.
      GBytes* parte = g_bytes_new_from_bytes(tudo, faixa->inicio, faixa->fim - faixa->inicio + 1);
      soup_message_body_append_bytes(corpo, parte);
      g_bytes_unref(parte);
      soup_message_headers_set_content_range(resposta, static_cast<goffset>(faixa->inicio),
                                             static_cast<goffset>(faixa->fim), static_cast<goffset>(tamanho));
      soup_server_message_set_status(m, SOUP_STATUS_PARTIAL_CONTENT, nullptr);
    }
    g_bytes_unref(tudo);
  }

  // A generated body on its way out: the request's thread renders, the
  // server's thread writes; at most FATIAS_ADIANTE chunks wait in between.
  struct Fluxo {
    // Guards adiante and terminou, which the request's thread and the server's thread both use; m
    // is set before the request's thread starts.
    std::mutex trava;
    std::condition_variable cv;
    // Goes up before a chunk is posted and down when libsoup reports one written.
    int adiante = 0;
    bool terminou = false;  // sent or dropped by the client
    SoupServerMessage* m = nullptr;
  };

  // Runs a function on the server's thread, where libsoup may be touched.
  void no_servidor(std::function<void()> f) {
    // The function lives on the heap until it has run on the other thread; the destroy callback
    // then deletes it.
    auto* caixa = new std::function<void()>(std::move(f));
    g_main_context_invoke_full(
        contexto_, G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          (*static_cast<std::function<void()>*>(p))();
          return G_SOURCE_REMOVE;
        },
        caixa, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  }

  // Answers from the audio handler without holding up the server: the message is paused, a
  // detached thread produces the body, and each piece is posted back to the server's thread, which
  // unpauses the message to send it.
  void atender_gerado(SoupServerMessage* m) {
    std::shared_ptr<AtendenteGerado> atendente;
    {
      std::lock_guard l(trava_);
      // Copied under the lock and called outside it, so a slow render blocks neither other
      // requests nor atender_audio.
      atendente = audio_;
    }
    if (!atendente) return soup_server_message_set_status(m, SOUP_STATUS_NOT_FOUND, nullptr);
    SoupMessageHeaders* pedido = soup_server_message_get_request_headers(m);
    const char* r = soup_message_headers_get_one(pedido, "Range");
    // Copied because the header text belongs to the message, while the new thread reads it after
    // this method has returned.
    std::optional<std::string> range = r ? std::optional<std::string>(r) : std::nullopt;
    const bool cabeca = g_strcmp0(soup_server_message_get_method(m), "HEAD") == 0;

    auto fluxo = std::make_shared<Fluxo>();
    // This extra reference keeps the message valid for the functions posted later, even if the
    // client leaves; the thread's last posted function gives it back.
    fluxo->m = SOUP_SERVER_MESSAGE(g_object_ref(m));
    // Both signal handlers share this pointer, but only the "finished" connection deletes it, when
    // that connection is destroyed. Freeing it from both would release it twice.
    auto* dono = new std::shared_ptr<Fluxo>(fluxo);
    g_signal_connect_data(m, "wrote-chunk", G_CALLBACK(+[](SoupServerMessage*, gpointer p) {
                            auto& f = **static_cast<std::shared_ptr<Fluxo>*>(p);
                            std::lock_guard l(f.trava);
                            --f.adiante;
                            f.cv.notify_all();
                          }),
                          dono, nullptr, GConnectFlags{});
    g_signal_connect_data(
        m, "finished", G_CALLBACK(+[](SoupServerMessage*, gpointer p) {
          auto& f = **static_cast<std::shared_ptr<Fluxo>*>(p);
          std::lock_guard l(f.trava);
          f.terminou = true;
          f.cv.notify_all();
        }),
        dono, [](gpointer p, GClosure*) { delete static_cast<std::shared_ptr<Fluxo>*>(p); }, GConnectFlags{});
    // Without the pause libsoup would send the answer as soon as the handler returns, before there
    // is a status or a body.
    soup_server_message_pause(m);

    std::thread([this, fluxo, atendente, range = std::move(range), cabeca] {
      RespostaGerada resposta = (*atendente)(range ? std::optional<std::string_view>(*range) : std::nullopt);
      // A resource that leaves its length at 0 is taken to be complete in its first bytes.
      const std::uint64_t tamanho = resposta.tamanho ? resposta.tamanho : resposta.inicio.size();
      // Hands one piece to the server's thread and returns false once the message has finished,
      // which stops the rendering.
      auto enviar = [this, fluxo](std::vector<std::uint8_t> bytes, bool ultimo) {
        {
          std::unique_lock l(fluxo->trava);
          // Holds the renderer to the client's pace: with two chunks still unsent it sleeps until
          // one is written or the message finishes.
          fluxo->cv.wait(l, [&] { return fluxo->terminou || fluxo->adiante < FATIAS_ADIANTE; });
          if (fluxo->terminou) return false;
          ++fluxo->adiante;
        }
        no_servidor([fluxo, bytes = std::move(bytes), ultimo] {
          {
            std::lock_guard l(fluxo->trava);
            // Checked again because the client may have left between the posting and this run.
            if (fluxo->terminou) return;
          }
          SoupMessageBody* corpo = soup_server_message_get_response_body(fluxo->m);
          if (!bytes.empty()) soup_message_body_append(corpo, SOUP_MEMORY_COPY, bytes.data(), bytes.size());
          if (ultimo) soup_message_body_complete(corpo);
          soup_server_message_unpause(fluxo->m);
        });
        return true;
      };
      // Posted before the first chunk, because unpausing the message starts the writing of its
      // status and headers.
      no_servidor(
          [fluxo, status = resposta.status, cabecalhos = std::move(resposta.cabecalhos), tamanho, cabeca] {
            SoupServerMessage* m = fluxo->m;
            SoupMessageHeaders* h = soup_server_message_get_response_headers(m);
            // The handler's own Content-Length is skipped, as the length is set once from tamanho
            // below.
            for (const auto& [nome, valor] : cabecalhos)
              if (nome != "Content-Length") soup_message_headers_append(h, nome.c_str(), valor.c_str());
            soup_message_headers_set_content_length(h, static_cast<goffset>(tamanho));
            // Chunks already written are dropped instead of collected, so a long body does not
            // build up in memory.
            soup_message_body_set_accumulate(soup_server_message_get_response_body(m), FALSE);
            soup_server_message_set_status(m, static_cast<guint>(status), nullptr);
            // HEAD gets the same headers and length with an empty body, and is finished here
            // because no chunk follows.
            if (cabeca) {
              soup_message_body_complete(soup_server_message_get_response_body(m));
              soup_server_message_unpause(m);
            }
          });
      if (!cabeca) {
        // Counted before the bytes are moved away. With a length of 1000 and 400 first bytes, the
        // first piece is not the last; a further 600 bring the count to 1000 and complete the
        // body.
        std::uint64_t enviado = resposta.inicio.size();
        bool seguir = enviar(std::move(resposta.inicio), enviado >= tamanho);
        while (seguir && enviado < tamanho && resposta.continuar) {
          auto mais = resposta.continuar();
          if (!mais || mais->empty()) {
            // The body can no longer be what its length promised: drop the connection.
            if (!mais) registrar(fmt::format("servidor de mídia: {}", mais.error().texto()));
            no_servidor([fluxo] {
              std::lock_guard l(fluxo->trava);
              if (fluxo->terminou) return;
              soup_server_message_unpause(fluxo->m);
              if (GIOStream* s = soup_server_message_steal_connection(fluxo->m)) {
                g_io_stream_close(s, nullptr, nullptr);
                g_object_unref(s);
              }
            });
            break;
          }
          enviado += mais->size();
          seguir = enviar(std::move(*mais), enviado >= tamanho);
        }
      }
      // Reached after a full body, a client that left, a failed render and a HEAD alike. The
      // reference is dropped on the server's thread because it may be the last one.
      no_servidor([fluxo] { g_object_unref(fluxo->m); });
    }).detach();
  }

  GMainContext* contexto_ = nullptr;
  GMainLoop* laco_ = nullptr;
  std::thread thread_;
  std::string ficha_, anfitriao_, base_;
  std::uint16_t porta_ = 0;
  std::mutex trava_;
  // Kept without a trailing slash, the form permitido compares against.
  std::vector<std::string> pastas_;
  std::shared_ptr<AtendenteGerado> audio_;
};

// The whole text must be a decimal number: "12x", "-1", an empty text and a value beyond 64 bits
// all give none.
std::optional<std::uint64_t> numero(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || p != s.data() + s.size()) return std::nullopt;
  return v;
}

std::string_view aparar(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<Faixa> faixa_pedida(std::optional<std::string_view> cabecalho, std::uint64_t tamanho) {
  // An empty body also gives 0 to 0 here, so the ends must not be used to compute a length while
  // parcial is false.
  if (!cabecalho) return Faixa{0, tamanho ? tamanho - 1 : 0, false};
  std::string_view s = aparar(*cabecalho);
  if (s.substr(0, 6) != "bytes=") return std::nullopt;
  s = aparar(s.substr(6));
  // One range only: a list would need a multipart answer, which no media
  // player asks for.
  if (s.find(',') != std::string_view::npos) return std::nullopt;
  const auto traco = s.find('-');
  if (traco == std::string_view::npos) return std::nullopt;
  const auto a = aparar(s.substr(0, traco)), b = aparar(s.substr(traco + 1));
  if (a.empty()) {
    // "bytes=-n": the last n bytes.
    const auto n = numero(b);
    // "bytes=-500" of 2000 bytes gives 1500 to 1999; asking for more than there is gives the whole
    // body, still as a partial answer.
    if (!n || *n == 0 || tamanho == 0) return std::nullopt;
    return Faixa{*n >= tamanho ? 0 : tamanho - *n, tamanho - 1, true};
  }
  const auto inicio = numero(a);
  // This also rejects every start in an empty body, so the subtraction below cannot wrap.
  if (!inicio || *inicio >= tamanho) return std::nullopt;
  std::uint64_t fim = tamanho - 1;
  if (!b.empty()) {
    const auto f = numero(b);
    if (!f || *f < *inicio) return std::nullopt;
    // An end past the body is cut to its last byte: "bytes=900-5000" of 1000 gives 900 to 999, the
    // same as "bytes=900-".
    fim = std::min(*f, tamanho - 1);
  }
  return Faixa{*inicio, fim, true};
}

Resultado<std::unique_ptr<ServidorMidia>> ServidorMidia::iniciar() {
  auto s = std::make_unique<ServidorSoup>();
  if (auto r = s->comecar(); !r) return falha(r.error());
  return std::unique_ptr<ServidorMidia>(std::move(s));
}

Resultado<ServidorMidia*> ServidorMidia::do_processo() {
  static std::mutex trava;
  static std::unique_ptr<ServidorMidia> servidor;
  // Held while the server starts, so simultaneous first calls share one server. A failed start
  // stores nothing, and the next call tries again.
  std::lock_guard l(trava);
  if (!servidor) {
    auto s = iniciar();
    if (!s) return falha(s.error());
    // Lives until the process ends: pages may load media until then.
    servidor = std::move(*s);
  }
  return servidor.get();
}

EscopoMidia& escopo_midia_do_processo() {
  // Holds no state of its own: each call looks the server up, so getting the scope starts nothing
  // and a start error reaches whoever allows a folder.
  struct Escopo final : EscopoMidia {
    Resultado<void> permitir_pasta(std::string_view pasta) override {
      auto s = ServidorMidia::do_processo();
      if (!s) return falha(s.error());
      return (*s)->permitir_pasta(pasta);
    }
  };
  static Escopo escopo;
  return escopo;
}

}  // namespace nodi::plataforma
