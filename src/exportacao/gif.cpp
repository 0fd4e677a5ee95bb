/*
 * Turns drawn BGRA frames into a looping GIF, written through a small file buffer. Frames enter
 * through adicionar, which crops each to what changed and holds the newest back, since identical
 * frames after it still lengthen it. A held frame joins the batch when a different one arrives; a
 * full batch is quantized in parallel, then encoded in order, and the encoder's bytes reach the
 * file through a callback. terminar must come last: without it the held frame and any partial
 * batch are never written.
 */
#include "exportacao/gif.h"
#include "base/arquivos.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <system_error>
#include <thread>

#include "base/idioma.h"

namespace nodi {

namespace {

constexpr std::size_t TAMANHO_BUFFER = 8192;
constexpr std::size_t TAMANHO_LOTE = 12;

// Reads errno, so it must run before another call can overwrite it.
Erro erro_sistema() {
  return Erro(erro_os(errno));
}

}  // namespace

std::string texto_tamanho_gif() {
  return std::string(
      msg("tamanho grande demais para GIF", "size too large for GIF", "tamaño demasiado grande para GIF"));
}

Resultado<ArquivoGif> ArquivoGif::criar(const std::string& caminho) {
  auto aberto = criar_arquivo_novo(caminho);
  if (!aberto) return falha(aberto.error());
  const int fd = *aberto;
  ArquivoGif a(fd);
  a.buffer_.reserve(TAMANHO_BUFFER);
  return a;
}

// The source is left with -1, so only one of the two objects closes the descriptor.
ArquivoGif::ArquivoGif(ArquivoGif&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), buffer_(std::move(o.buffer_)) {}

ArquivoGif::~ArquivoGif() {
  if (fd_ >= 0) ::close(fd_);
}

// write may take fewer bytes than offered, so feito advances by what was taken until the buffer is
// out; an interrupted call is repeated.
Resultado<void> ArquivoGif::esvaziar() {
  std::size_t feito = 0;
  while (feito < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + feito, buffer_.size() - feito);
    if (n < 0) {
      if (errno == EINTR) continue;
      return falha(erro_sistema());
    }
    feito += std::size_t(n);
  }
  buffer_.clear();
  return {};
}

// Flushes whenever the buffer is exactly full: 20,000 bytes into an empty buffer leave as two
// blocks of 8,192, and 3,616 wait for a later call or fechar.
Resultado<void> ArquivoGif::escrever(std::span<const std::uint8_t> dados) {
  if (fd_ < 0) return falha(Erro(erro_os(EBADF)));
  while (!dados.empty()) {
    const std::size_t n = std::min(dados.size(), TAMANHO_BUFFER - buffer_.size());
    buffer_.insert(buffer_.end(), dados.begin(), dados.begin() + std::ptrdiff_t(n));
    dados = dados.subspan(n);
    if (buffer_.size() == TAMANHO_BUFFER)
      if (auto r = esvaziar(); !r) return r;
  }
  return {};
}

Resultado<void> ArquivoGif::fechar() {
  auto r = esvaziar();
  // The descriptor is closed even when the flush failed, and becomes -1 so the destructor does not
  // close it again. A flush error wins over a close error.
  if (::close(std::exchange(fd_, -1)) != 0 && r) return falha(erro_sistema());
  return r;
}

// Rounds the running total rather than each delay, so rounding errors do not pile up. At 30 fps a
// frame lasts 3.33 hundredths: the totals 3.33, 6.67 and 10 round to 3, 7 and 10, giving delays of
// 3, 4 and 3.
std::uint16_t atraso_gif(double& acumulado, double atraso) {
  const double t1 = acumulado + atraso * 100.0;
  const double d = std::round(t1) - std::round(acumulado);
  acumulado = t1;
  return std::uint16_t(std::clamp(d, 2.0, 65'535.0));
}

std::vector<std::pair<QuadroPaleta, double>> quantizar_lote_gif(const std::vector<QuadroGif>& lote) {
  std::vector<std::pair<QuadroPaleta, double>> r(lote.size());
  // Each worker claims the next index here and writes only r[i], so no two share an element and
  // batch order holds whichever finishes first.
  std::atomic<std::size_t> proximo{0};
  const auto trabalhar = [&] {
    for (std::size_t i; (i = proximo.fetch_add(1)) < lote.size();) {
      const QuadroGif& q = lote[i];
      r[i] = {quantizar(q.pixels.data(), q.largura, q.altura, 10), q.atraso};
    }
  };
  // hardware_concurrency may answer 0, hence the floor of 1. The calling thread counts as one of
  // the n, and leaving the block below joins the helpers before r is returned.
  const std::size_t n = std::min<std::size_t>(std::max(std::thread::hardware_concurrency(), 1u), lote.size());
  {
    std::vector<std::jthread> ajudantes;
    for (std::size_t k = 1; k < n; ++k) {
      try {
        ajudantes.emplace_back(trabalhar);
      } catch (const std::system_error&) {
        break;  // no more threads to be had: the ones there (and this one) do the rest
      }
    }
    trabalhar();
  }
  return r;
}

GravadorGif::GravadorGif(std::unique_ptr<ArquivoGif> arquivo, plataforma::CodificadorGif gif,
                         std::uint32_t largura, std::uint32_t altura, std::uint32_t fps)
    : arquivo_(std::move(arquivo)),
      gif_(std::move(gif)),
      largura_(largura),
      altura_(altura),
      duracao_quadro_(1.0 / double(fps)) {}
GravadorGif::GravadorGif(GravadorGif&&) noexcept = default;
GravadorGif::~GravadorGif() = default;

Resultado<GravadorGif> GravadorGif::abrir(const std::string& caminho, std::uint32_t largura,
                                          std::uint32_t altura, std::uint32_t fps) {
  // Refused before the file is created, so a bad size leaves nothing on disk. The limits also make
  // the 16-bit casts lossless and keep H - 1 and W - 1 in adicionar from wrapping.
  if (largura == 0 || altura == 0 || largura > LADO_MAXIMO_GIF || altura > LADO_MAXIMO_GIF)
    return falha(texto_tamanho_gif());
  auto a = ArquivoGif::criar(caminho);
  if (!a) return std::unexpected(a.error());
  auto arquivo = std::make_unique<ArquivoGif>(std::move(*a));
  ArquivoGif* saida = arquivo.get();
  auto gif = plataforma::CodificadorGif::criar([saida](auto d) { return saida->escrever(d); },
                                               std::uint16_t(largura), std::uint16_t(altura));
  if (!gif) return std::unexpected(gif.error());
  if (auto r = gif->repetir_sempre(); !r) return std::unexpected(r.error());
  return GravadorGif(std::move(arquivo), std::move(*gif), largura, altura, std::max(fps, 1u));
}

Resultado<void> GravadorGif::adicionar(const std::uint8_t* bgra) {
  const std::size_t W = largura_, H = altura_;
  quadro_atual_.resize(W * H);
  // B, G, R, A bytes become R, G, B, 255: every GIF pixel is opaque.
  for (std::size_t i = 0; i < W * H; ++i) {
    const std::uint8_t* p = bgra + i * 4;
    quadro_atual_[i] =
        std::uint32_t(p[2]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[0]) << 16 | 0xFF000000u;
  }
  std::size_t topo = 0, base = H - 1, esquerda = 0, direita = W - 1;
  if (tem_anterior_) {
    // Grows the changed rectangle row by row: t and b are its first and last rows, e and d its
    // left and right columns. With W = 10, if row 2 differs at columns 4 to 6 and row 5 at column
    // 2, e goes from 4 to 2 while d stays 6, giving x 2, y 2, width 5, height 4.
    std::size_t t = H, b = 0, e = W;
    std::ptrdiff_t d = -1;
    bool algum = false;
    for (std::size_t y = 0; y < H; ++y) {
      const std::uint32_t* a = quadro_anterior_.data() + y * W;
      const std::uint32_t* c = quadro_atual_.data() + y * W;
      if (std::memcmp(a, c, W * 4) == 0) continue;
      if (!algum) t = y;
      algum = true;
      b = y;
      // Only what can widen the rectangle is looked at.
      for (std::size_t x = 0; x < e; ++x)
        if (a[x] != c[x]) {
          e = x;
          break;
        }
      for (std::ptrdiff_t x = std::ptrdiff_t(W) - 1; x > d && x >= std::ptrdiff_t(e); --x)
        if (a[x] != c[x]) {
          d = x;
          break;
        }
    }
    if (!algum) {
      // Identical: the frame on hold stays up longer.
      if (pendente_) pendente_->atraso += duracao_quadro_;
      return {};
    }
    topo = t;
    base = b;
    esquerda = e;
    direita = std::size_t(d);
  }
  QuadroGif q;
  q.x = std::uint32_t(esquerda);
  q.y = std::uint32_t(topo);
  q.largura = std::uint32_t(direita - esquerda + 1);
  q.altura = std::uint32_t(base - topo + 1);
  q.atraso = duracao_quadro_;
  q.pixels.reserve(std::size_t(q.largura) * q.altura * 4);  // filled row by row, never zeroed first
  for (std::size_t y = 0; y < q.altura; ++y) {
    const auto* linha =
        reinterpret_cast<const std::uint8_t*>(quadro_atual_.data() + (topo + y) * W + esquerda);
    q.pixels.insert(q.pixels.end(), linha, linha + std::size_t(q.largura) * 4);
  }
  // The new frame becomes the reference for the next comparison, and swapping lets both buffers be
  // reused.
  std::swap(quadro_anterior_, quadro_atual_);
  tem_anterior_ = true;
  // Only now is the held frame's time final. The first batch of 12 is therefore written when the
  // 13th distinct frame arrives.
  if (pendente_) lote_.push_back(std::move(*pendente_));
  pendente_ = std::move(q);
  if (lote_.size() >= TAMANHO_LOTE) return gravar_lote();
  return {};
}

Resultado<void> GravadorGif::gravar_lote() {
  const std::vector<QuadroGif> lote = std::exchange(lote_, {});
  const auto convertidos = quantizar_lote_gif(lote);
  for (std::size_t i = 0; i < lote.size(); ++i) {
    const QuadroPaleta& p = convertidos[i].first;
    plataforma::QuadroIndexado q;
    q.paleta = p.paleta;
    q.indices = p.indices;
    q.x = std::uint16_t(lote[i].x);
    q.y = std::uint16_t(lote[i].y);
    q.largura = std::uint16_t(p.largura);
    q.altura = std::uint16_t(p.altura);
    // Must be called in frame order, since each delay depends on the total left by the one before.
    q.atraso = atraso_gif(tempo_acumulado_, convertidos[i].second);
    if (auto r = gif_.escrever(q); !r) return r;  // the rest of the batch is dropped
  }
  return {};
}

Resultado<void> GravadorGif::terminar() {
  if (pendente_) lote_.push_back(std::move(*std::exchange(pendente_, std::nullopt)));
  if (!lote_.empty())
    if (auto r = gravar_lote(); !r) return r;
  // The encoder closes first because its last bytes still pass through arquivo_.
  if (auto r = gif_.fechar(); !r) return r;
  return arquivo_->fechar();
}

Resultado<std::uint64_t> exportar_gif(LacoQuadros& l, GravadorGif& gravador) {
  Compositor& c = l.compositor;
  return percorrer_quadros(
      l, [&](std::uint64_t, double, const plataforma::gpu::Textura& alvo) -> Resultado<void> {
        auto& buffer = gravador.pixels_leitura();
        buffer.resize(std::size_t(c.largura) * 4 * c.altura);
        const plataforma::gpu::Retangulo tudo{0, 0, std::int32_t(c.largura), std::int32_t(c.altura)};
        if (auto r = c.gpu->ler(alvo, tudo, buffer.data(), std::size_t(c.largura) * 4); !r) return r;
        return gravador.adicionar(buffer.data());
      });
}

}  // namespace nodi
