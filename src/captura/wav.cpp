/*
 * Turns float samples or silence into 16-bit WAV data on a file descriptor, keeping the header
 * close to what the file holds. An append passes its bytes through the memory buffer and then
 * counts the frames; once half a second of frames is pending, the buffer goes out and the header
 * is rewritten in place. posicao_ follows the sequential writes, so posicao_ plus the buffer's
 * size is the logical end, the point a failed append is rolled back to. Creation writes the header
 * first; finishing flushes, rewrites it, syncs and closes.
 */
#include "captura/wav.h"
#include "base/arquivos.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>

namespace nodi {

namespace {

constexpr std::size_t BLOCO_SILENCIO = 4096;

void poe16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
// Lowest byte first, as RIFF wants, whatever the host's order: 16 becomes the hex bytes 10 00 00
// 00.
void poe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Writes everything, retrying short writes and interruptions; `escritos`
// counts what reached the file, also when it fails part way.
Resultado<> escrever_tudo(int fd, const std::uint8_t* p, std::size_t n, std::uint64_t& escritos) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return falha(erro_os(errno));
    }
    p += w;
    n -= static_cast<std::size_t>(w);
    escritos += static_cast<std::uint64_t>(w);
  }
  return {};
}

// pwrite leaves the descriptor's own offset alone, so appends carry on at the end after a header
// rewrite.
Resultado<> escrever_tudo_em(int fd, const std::uint8_t* p, std::size_t n, off_t pos) {
  while (n > 0) {
    ssize_t w = ::pwrite(fd, p, n, pos);
    if (w < 0) {
      if (errno == EINTR) continue;
      return falha(erro_os(errno));
    }
    p += w;
    n -= static_cast<std::size_t>(w);
    pos += w;
  }
  return {};
}

}  // namespace

std::array<std::uint8_t, TAMANHO_CABECALHO_WAV> cabecalho_wav(std::uint64_t quadros, std::uint16_t canais,
                                                              std::uint32_t taxa) {
  std::array<std::uint8_t, TAMANHO_CABECALHO_WAV> c{};
  std::uint64_t bytes = quadros * canais * 2;  // 64 bits before the cap
  auto dados = static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, LIMITE_DADOS_WAV));
  std::memcpy(&c[0], "RIFF", 4);
  poe32(&c[4], dados + 36);
  std::memcpy(&c[8], "WAVE", 4);
  std::memcpy(&c[12], "fmt ", 4);
  poe32(&c[16], 16);
  poe16(&c[20], 1);
  poe16(&c[22], canais);
  poe32(&c[24], taxa);
  // Stereo at 48000 Hz gives 2 * 2 * 48000 = 192000 bytes per second, and 4 bytes per frame in the
  // next field.
  poe32(&c[28], static_cast<std::uint32_t>(canais) * 2 * taxa);
  poe16(&c[32], static_cast<std::uint16_t>(canais * 2));
  poe16(&c[34], 16);
  std::memcpy(&c[36], "data", 4);
  poe32(&c[40], dados);
  return c;
}

std::int16_t amostra_16(float x) {
  // std::clamp hands a NaN back, and converting that to an integer is undefined. For the rest, 0.5
  // gives 16383.5, cut to 16383, and -1 gives -32767, so -32768 does not occur.
  if (std::isnan(x)) return 0;
  return static_cast<std::int16_t>(std::clamp(x, -1.0f, 1.0f) * 32767.0f);
}

EscritorWav::EscritorWav(int fd, std::uint16_t canais, std::uint32_t taxa)
    : fd_(fd), taxa_(taxa), canais_(std::max<std::uint16_t>(canais, 1)) {
  buffer_.reserve(TAMANHO_BUFFER_WAV);
}

// The source is left with fd_ at -1, so its destructor returns early and the file keeps a single
// owner.
EscritorWav::EscritorWav(EscritorWav&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)),
      buffer_(std::move(o.buffer_)),
      convertidas_(std::move(o.convertidas_)),
      quadros_(o.quadros_),
      pendentes_(o.pendentes_),
      posicao_(o.posicao_),
      taxa_(o.taxa_),
      canais_(o.canais_) {}

EscritorWav& EscritorWav::operator=(EscritorWav&& o) noexcept {
  if (this != &o) {
    // The file held so far is flushed and closed before its descriptor is overwritten.
    fechar();
    fd_ = std::exchange(o.fd_, -1);
    buffer_ = std::move(o.buffer_);
    convertidas_ = std::move(o.convertidas_);
    quadros_ = o.quadros_;
    pendentes_ = o.pendentes_;
    posicao_ = o.posicao_;
    taxa_ = o.taxa_;
    canais_ = o.canais_;
  }
  return *this;
}

EscritorWav::~EscritorWav() {
  fechar();
}

void EscritorWav::fechar() {
  if (fd_ < 0) return;
  (void)esvaziar();
  ::close(fd_);
  fd_ = -1;
}

// What a failed write left out stays buffered: its frames are counted
// already, and the next flush writes it.
Resultado<> EscritorWav::esvaziar() {
  if (buffer_.empty()) return {};
  const std::uint64_t antes = posicao_;
  auto r = escrever_tudo(fd_, buffer_.data(), buffer_.size(), posicao_);
  // Drops just what was written: with 1000 bytes buffered and a failure after 600, posicao_ has
  // grown by 600 and the last 400 stay.
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(posicao_ - antes));
  return r;
}

Resultado<> EscritorWav::anexar(std::span<const std::uint8_t> bytes) {
  if (buffer_.size() + bytes.size() > TAMANHO_BUFFER_WAV) {
    if (auto r = esvaziar(); !r) return r;
  }
  // A block this large skips the buffer. The order holds because the buffer is empty here:
  // anything in it would have made the sum above exceed the limit and been flushed.
  if (bytes.size() >= TAMANHO_BUFFER_WAV) return escrever_tudo(fd_, bytes.data(), bytes.size(), posicao_);
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  return {};
}

// When the file still ends at or before `fim`, the excess is all in the buffer and trimming it is
// enough. With posicao_ 1000 and `fim` 1300, the first 300 buffered bytes stay.
void EscritorWav::voltar_para(std::uint64_t fim) {
  if (fim >= posicao_) {
    buffer_.resize(std::min<std::size_t>(buffer_.size(), static_cast<std::size_t>(fim - posicao_)));
    return;
  }
  // Part of the failed append reached the file: cut it off again.
  buffer_.clear();
  // ftruncate does not move the offset, so without the seek the next write would leave a gap of
  // zeros.
  if (::ftruncate(fd_, static_cast<off_t>(fim)) == 0 && ::lseek(fd_, static_cast<off_t>(fim), SEEK_SET) >= 0)
    posicao_ = fim;
}

Resultado<> EscritorWav::contar(std::uint64_t n) {
  quadros_ += n;
  pendentes_ += n;
  // The frames are counted and buffered: a disk that refuses them now
  // fails the next append that needs the buffer's room, or the finish.
  if (pendentes_ >= std::uint64_t(taxa_) / 2) (void)descarregar();
  return {};
}

Resultado<> EscritorWav::descarregar() {
  if (pendentes_ == 0) return {};
  if (auto r = atualizar_cabecalho_wav(); !r) return r;
  // Cleared only once the header is written: after a failure the count stays up and the next
  // append tries again.
  pendentes_ = 0;
  return {};
}

Resultado<> EscritorWav::escrever_amostras(std::span<const float> amostras) {
  if (amostras.empty()) return {};
  convertidas_.resize(amostras.size());
  std::transform(amostras.begin(), amostras.end(), convertidas_.begin(), amostra_16);
  // Little-endian host: the int16 array is already the file's byte order.
  auto bytes = std::as_bytes(std::span(convertidas_));
  // Taken before anything is added, as the point to return to on failure.
  const std::uint64_t fim = fim_dados();
  if (auto r = anexar({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}); !r) {
    voltar_para(fim);
    return r;
  }
  // Counted only after the bytes are accepted. The span must hold whole frames, since the division
  // rounds down.
  return contar(amostras.size() / canais_);
}

Resultado<> EscritorWav::escrever_silencio(std::uint64_t quadros) {
  if (quadros == 0) return {};
  static constexpr std::array<std::uint8_t, BLOCO_SILENCIO> zeros{};
  // One second of stereo at 48000 Hz is 192000 bytes: 46 full blocks and one of 3584. A failure in
  // any block takes back the earlier ones too, as `fim` is set before the loop.
  std::uint64_t restantes = quadros * canais_ * 2;
  const std::uint64_t fim = fim_dados();
  while (restantes > 0) {
    auto n = static_cast<std::size_t>(std::min<std::uint64_t>(restantes, BLOCO_SILENCIO));
    if (auto r = anexar({zeros.data(), n}); !r) {
      voltar_para(fim);
      return r;
    }
    restantes -= n;
  }
  return contar(quadros);
}

Resultado<> EscritorWav::atualizar_cabecalho_wav() {
  // Data before header, so the header does not declare frames that are still in memory.
  if (auto r = esvaziar(); !r) return r;
  auto c = cabecalho_wav(quadros_, canais_, taxa_);
  return escrever_tudo_em(fd_, c.data(), c.size(), 0);
}

Resultado<EscritorWav> criar_escritor_wav(const std::filesystem::path& caminho, std::uint16_t canais,
                                          std::uint32_t taxa) {
  auto aberto = criar_arquivo_novo(caminho.string());
  if (!aberto) return falha(aberto.error());
  const int fd = *aberto;
  EscritorWav e(fd, canais, taxa);
  auto c = cabecalho_wav(0, e.canais_, taxa);
  // Counting into posicao_ makes it start at 44, right after the header. On failure the descriptor
  // is closed here and set to -1, or the destructor would close it a second time.
  if (auto r = escrever_tudo(fd, c.data(), c.size(), e.posicao_); !r) {
    ::close(std::exchange(e.fd_, -1));
    return std::unexpected(r.error());
  }
  return e;
}

Resultado<> finalizar_escritor_wav(EscritorWav&& escritor) {
  // Taking the writer over leaves the caller's object without a descriptor, whatever the outcome.
  EscritorWav e(std::move(escritor));
  Resultado<> r = e.atualizar_cabecalho_wav();
  // fsync gives EINVAL for descriptors that cannot be synced, such as pipes; that does not count
  // as a failure.
  if (r && ::fsync(e.fd_) != 0 && errno != EINVAL) r = falha(erro_os(errno));
  e.buffer_.clear();
  // A close error is reported only when nothing failed earlier, so the first error is the one
  // returned.
  if (::close(std::exchange(e.fd_, -1)) != 0 && r) r = falha(erro_os(errno));
  return r;
}

}  // namespace nodi
