// A fragmented MP4's length written into its index. The writer leaves the
// durations at zero (a fragmented file's index is written before its
// frames); readers then guess the length from the fragments, short or far
// short of it.
#include "plataforma/sonda_video.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

namespace nodi::plataforma {

namespace {

// The largest index read: a recording's is under a kilobyte.
constexpr std::uint64_t MAX_MOOV = 1 << 20;

std::uint64_t ler_be(const std::uint8_t* p, int n) {
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

void escrever_be(std::uint8_t* p, int n, std::uint64_t v) {
  for (int i = n - 1; i >= 0; --i, v >>= 8) p[i] = std::uint8_t(v);
}

struct Caixa {
  std::size_t inicio = 0, dados = 0, fim = 0;  // in the buffer
  char tipo[5] = {};
};

// The boxes from `i` to `fim`; stops at the first that does not fit.
std::vector<Caixa> caixas(const std::vector<std::uint8_t>& d, std::size_t i, std::size_t fim) {
  std::vector<Caixa> r;
  while (i + 8 <= fim) {
    Caixa c;
    c.inicio = i;
    std::uint64_t tamanho = ler_be(&d[i], 4);
    c.dados = i + 8;
    if (tamanho == 1) {
      if (i + 16 > fim) break;
      tamanho = ler_be(&d[i + 8], 8);
      c.dados = i + 16;
    } else if (tamanho == 0) {
      tamanho = fim - i;
    }
    if (tamanho < c.dados - i || tamanho > fim - i) break;
    c.fim = i + std::size_t(tamanho);
    std::memcpy(c.tipo, &d[i + 4], 4);
    r.push_back(c);
    i = c.fim;
  }
  return r;
}

// Ceiling: the last frame is not cut.
std::uint64_t em_escala(std::int64_t fim_100ns, std::uint64_t escala) {
  return std::uint64_t(((unsigned __int128)fim_100ns * escala + 9'999'999) / 10'000'000);
}

// A full box's duration at `desloc0` (version 0, 32 bits) or `desloc1`
// (version 1, 64 bits) bytes into its data. A length a version-0 field
// cannot hold is written as all ones, "not known".
bool gravar_duracao(std::vector<std::uint8_t>& d, const Caixa& c, std::size_t desloc0, std::size_t desloc1,
                    std::uint64_t v) {
  const bool v1 = c.dados < c.fim && d[c.dados] == 1;
  const std::size_t p = c.dados + (v1 ? desloc1 : desloc0);
  if (p + (v1 ? 8 : 4) > c.fim) return false;
  if (v1)
    escrever_be(&d[p], 8, v);
  else
    escrever_be(&d[p], 4, std::min<std::uint64_t>(v, std::numeric_limits<std::uint32_t>::max()));
  return true;
}

std::uint64_t escala_de(const std::vector<std::uint8_t>& d, const Caixa& c) {
  const bool v1 = d[c.dados] == 1;
  const std::size_t p = c.dados + (v1 ? 20 : 12);
  return p + 4 <= c.fim ? ler_be(&d[p], 4) : 0;
}

const Caixa* achar(const std::vector<Caixa>& cs, const char* tipo) {
  for (const Caixa& c : cs)
    if (std::memcmp(c.tipo, tipo, 4) == 0) return &c;
  return nullptr;
}

struct Descritor {
  int fd = -1;
  ~Descritor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

Resultado<void> escrever_duracao_mp4(const std::string& caminho, std::int64_t fim_100ns) {
  Descritor f{::open(caminho.c_str(), O_RDWR | O_CLOEXEC)};
  if (f.fd < 0) return falha(erro_os(errno));
  // The top-level boxes up to the index.
  std::uint64_t pos = 0;
  std::vector<std::uint8_t> moov;
  for (int i = 0; i < 8 && moov.empty(); ++i) {
    std::uint8_t h[16];
    const ssize_t n = ::pread(f.fd, h, sizeof h, off_t(pos));
    if (n < 8) break;
    std::uint64_t tamanho = ler_be(h, 4);
    if (tamanho == 1 && n == 16) tamanho = ler_be(h + 8, 8);
    if (tamanho < 8) break;
    if (std::memcmp(h + 4, "moov", 4) == 0) {
      if (tamanho > MAX_MOOV) break;
      moov.resize(std::size_t(tamanho));
      if (::pread(f.fd, moov.data(), moov.size(), off_t(pos)) != ssize_t(moov.size()))
        return falha(erro_os(EIO));
      break;
    }
    pos += tamanho;
  }
  if (moov.empty()) return falha("moov: " + erro_os(EINVAL));
  const auto topo = caixas(moov, 0, moov.size());
  if (topo.empty()) return falha("moov: " + erro_os(EINVAL));
  const auto dentro = caixas(moov, topo[0].dados, topo[0].fim);
  const Caixa* mvhd = achar(dentro, "mvhd");
  if (!mvhd || escala_de(moov, *mvhd) == 0) return falha("mvhd: " + erro_os(EINVAL));
  const std::uint64_t escala_filme = escala_de(moov, *mvhd);
  gravar_duracao(moov, *mvhd, 16, 24, em_escala(fim_100ns, escala_filme));
  for (const Caixa& trak : dentro) {
    if (std::memcmp(trak.tipo, "trak", 4) != 0) continue;
    const auto t = caixas(moov, trak.dados, trak.fim);
    const Caixa* tkhd = achar(t, "tkhd");
    const Caixa* mdia = achar(t, "mdia");
    if (!tkhd || !mdia) continue;
    const auto m = caixas(moov, mdia->dados, mdia->fim);
    const Caixa* mdhd = achar(m, "mdhd");
    const Caixa* hdlr = achar(m, "hdlr");
    // Only the video: the length given is the video's.
    if (!mdhd || !hdlr || hdlr->dados + 12 > hdlr->fim || std::memcmp(&moov[hdlr->dados + 8], "vide", 4) != 0)
      continue;
    gravar_duracao(moov, *tkhd, 20, 28, em_escala(fim_100ns, escala_filme));
    if (const std::uint64_t e = escala_de(moov, *mdhd))
      gravar_duracao(moov, *mdhd, 16, 24, em_escala(fim_100ns, e));
  }
  if (::pwrite(f.fd, moov.data(), moov.size(), off_t(pos)) != ssize_t(moov.size()))
    return falha(erro_os(errno));
  if (::fdatasync(f.fd) != 0) return falha(erro_os(errno));
  return {};
}

}  // namespace nodi::plataforma
