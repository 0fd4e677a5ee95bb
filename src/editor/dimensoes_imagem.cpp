#include "editor/dimensoes_imagem.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

namespace nodi {

namespace {

constexpr std::string_view NAO_DECODIFICA = "Could not decode image";
constexpr std::string_view FIM_PREMATURO = "Hit end of file before finding size";

// Reads through one 8 KiB buffer.
class Leitor {
public:
  explicit Leitor(int fd) : fd_(fd) {}

  // Fills `n` bytes; false at the end of the stream (erro_ empty) or on a
  // read error (erro_ set).
  bool ler(std::uint8_t* destino, std::size_t n) {
    while (n > 0) {
      if (pos_ == fim_ && !encher()) return false;
      const std::size_t k = std::min(n, fim_ - pos_);
      std::memcpy(destino, buffer_.data() + pos_, k);
      pos_ += k;
      destino += k;
      n -= k;
    }
    return true;
  }
  bool pular(std::uint64_t n) {
    std::uint8_t lixo[256];
    while (n > 0) {
      const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, sizeof lixo));
      if (!ler(lixo, k)) return false;
      n -= k;
    }
    return true;
  }
  std::optional<std::uint8_t> byte() {
    std::uint8_t b;
    if (!ler(&b, 1)) return std::nullopt;
    return b;
  }
  // Up to `n` (at most 64) bytes ahead, without consuming them; fewer only
  // at the end of the stream or on a read error.
  std::string_view espiar(std::size_t n) {
    if (fim_ - pos_ < n) {
      std::memmove(buffer_.data(), buffer_.data() + pos_, fim_ - pos_);
      fim_ -= pos_;
      pos_ = 0;
      while (fim_ < n) {
        const ssize_t k = ::read(fd_, buffer_.data() + fim_, buffer_.size() - fim_);
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) erro_ = erro_os(errno);
        if (k <= 0) break;
        fim_ += static_cast<std::size_t>(k);
      }
    }
    return {reinterpret_cast<const char*>(buffer_.data() + pos_), std::min(n, fim_ - pos_)};
  }
  const std::string& erro() const { return erro_; }

private:
  bool encher() {
    for (;;) {
      const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        erro_ = erro_os(errno);
        return false;
      }
      pos_ = 0;
      fim_ = static_cast<std::size_t>(n);
      return n > 0;
    }
  }
  int fd_;
  std::array<std::uint8_t, 8192> buffer_{};
  std::size_t pos_ = 0, fim_ = 0;
  std::string erro_;
};

std::uint32_t be16(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 8) | p[1];
}
std::uint32_t be32(const std::uint8_t* p) {
  return (be16(p) << 16) | be16(p + 2);
}
std::uint32_t le16(const std::uint8_t* p) {
  return (std::uint32_t(p[1]) << 8) | p[0];
}
std::uint32_t le24(const std::uint8_t* p) {
  return le16(p) | (std::uint32_t(p[2]) << 16);
}
std::uint32_t le32(const std::uint8_t* p) {
  return le24(p) | (std::uint32_t(p[3]) << 24);
}

Resultado<Dimensoes> fim_ou_erro(const Leitor& l) {
  if (!l.erro().empty()) return falha(l.erro());
  return falha(std::string(FIM_PREMATURO));
}

Resultado<Dimensoes> png(Leitor& l) {
  // After the signature: the IHDR chunk's length and type, then the size.
  std::uint8_t b[16];
  if (!l.ler(b, sizeof b)) return fim_ou_erro(l);
  return Dimensoes{be32(b + 8), be32(b + 12)};
}

Resultado<Dimensoes> gif(Leitor& l) {
  std::uint8_t b[4];
  if (!l.ler(b, sizeof b)) return fim_ou_erro(l);
  return Dimensoes{le16(b), le16(b + 2)};
}

Resultado<Dimensoes> jpeg(Leitor& l) {
  for (;;) {
    // Markers start with 0xFF, maybe padded with more of them.
    auto b = l.byte();
    if (!b) return fim_ou_erro(l);
    if (*b != 0xFF) return falha(std::string(NAO_DECODIFICA));
    std::uint8_t m;
    do {
      auto c = l.byte();
      if (!c) return fim_ou_erro(l);
      m = *c;
    } while (m == 0xFF);
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) continue;  // no length follows
    if (m == 0xD9) return falha(std::string(NAO_DECODIFICA));
    std::uint8_t t[2];
    if (!l.ler(t, 2)) return fim_ou_erro(l);
    const std::uint32_t comprimento = be16(t);
    if (comprimento < 2) return falha(std::string(NAO_DECODIFICA));
    const bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
    if (sof) {
      std::uint8_t f[5];  // precision, height, width
      if (!l.ler(f, sizeof f)) return fim_ou_erro(l);
      return Dimensoes{be16(f + 3), be16(f + 1)};
    }
    if (!l.pular(comprimento - 2)) return fim_ou_erro(l);
  }
}

Resultado<Dimensoes> webp(Leitor& l) {
  // After "RIFF", size, "WEBP": the first chunk decides the layout.
  std::uint8_t c[8];
  if (!l.ler(c, sizeof c)) return fim_ou_erro(l);
  const std::string_view tipo(reinterpret_cast<const char*>(c), 4);
  if (tipo == "VP8 ") {
    std::uint8_t b[10];  // frame tag (3), start code (3), width and height (2 + 2)
    if (!l.ler(b, sizeof b)) return fim_ou_erro(l);
    if (b[3] != 0x9D || b[4] != 0x01 || b[5] != 0x2A) return falha(std::string(NAO_DECODIFICA));
    return Dimensoes{le16(b + 6) & 0x3FFF, le16(b + 8) & 0x3FFF};
  }
  if (tipo == "VP8L") {
    std::uint8_t b[5];  // signature, then 14 bits each of width - 1 and height - 1
    if (!l.ler(b, sizeof b)) return fim_ou_erro(l);
    if (b[0] != 0x2F) return falha(std::string(NAO_DECODIFICA));
    const std::uint32_t v = le32(b + 1);
    return Dimensoes{(v & 0x3FFF) + 1, ((v >> 14) & 0x3FFF) + 1};
  }
  if (tipo == "VP8X") {
    std::uint8_t b[10];  // flags (4), then 24 bits each of width - 1 and height - 1
    if (!l.ler(b, sizeof b)) return fim_ou_erro(l);
    return Dimensoes{le24(b + 4) + 1, le24(b + 7) + 1};
  }
  return falha(std::string(NAO_DECODIFICA));
}

constexpr std::string_view PNG("\x89PNG\r\n\x1A\n", 8);
constexpr std::string_view SOI("\xFF\xD8", 2);

}  // namespace

Resultado<Dimensoes> ler_dimensoes(int fd) {
  Leitor l(fd);
  const std::string_view b = l.espiar(12);
  if (!l.erro().empty()) return falha(l.erro());
  auto comeca = [&](std::size_t i, std::string_view s) {
    return b.size() >= i + s.size() && b.substr(i, s.size()) == s;
  };
  if (comeca(0, PNG)) return l.pular(8) ? png(l) : fim_ou_erro(l);
  if (comeca(0, "GIF87a") || comeca(0, "GIF89a")) return l.pular(6) ? gif(l) : fim_ou_erro(l);
  if (comeca(0, SOI)) return l.pular(2) ? jpeg(l) : fim_ou_erro(l);
  if (comeca(0, "RIFF") && comeca(8, "WEBP")) return l.pular(12) ? webp(l) : fim_ou_erro(l);
  // A stream that ends inside a known signature was cut short.
  auto prefixo_de = [&](std::size_t i, std::string_view s) {
    const std::size_t n = b.size() > i ? std::min(b.size() - i, s.size()) : 0;
    return b.size() <= i || b.substr(i, n) == s.substr(0, n);
  };
  const bool cortado =
      b.size() < 12 && (prefixo_de(0, PNG) || prefixo_de(0, SOI) || prefixo_de(0, "GIF87a") ||
                        prefixo_de(0, "GIF89a") || (prefixo_de(0, "RIFF") && prefixo_de(8, "WEBP")));
  return falha(std::string(cortado && !b.empty() ? FIM_PREMATURO : NAO_DECODIFICA));
}

}  // namespace nodi
