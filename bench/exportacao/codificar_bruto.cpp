// The export's encoder alone: NV12 frames from a raw file (quadros_projeto
// BRUTO writes the export's own) through the writer with the export's
// set-up and the bit rate of its "padrao" quality, into an MP4 without
// sound. Prints the frame count, the wall seconds of the loop and the
// seconds it waited for the file.
//   codificar_bruto BRUTO LARGURA ALTURA FPS SAIDA
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "exportacao/mp4.h"
#include "exportacao/opcoes.h"
#include "plataforma/codec.h"

namespace {

// Frames read ahead of the encoder, so the disk's pace hides behind it.
constexpr std::size_t ADIANTE = 8;

}  // namespace

int main(int argc, char** argv) {
  using namespace nodi;
  namespace midia = plataforma::midia;
  if (argc < 6) return std::fputs("uso: codificar_bruto BRUTO LARGURA ALTURA FPS SAIDA\n", stderr), 64;
  const std::uint32_t W = std::uint32_t(std::stoul(argv[2])), H = std::uint32_t(std::stoul(argv[3]));
  const std::uint32_t fps = std::uint32_t(std::stoul(argv[4]));
  const std::uint32_t taxa = taxa_bits(W, H, fps, QualidadeExportacao::padrao);
  const int fd = ::open(argv[1], O_RDONLY);
  if (fd < 0) return std::perror(argv[1]), 1;
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  midia::iniciar_midia();
  auto escritor = midia::EscritorMidia::criar(argv[5], {W, H, fps, taxa, midia::EntradaVideo::Nv12},
                                              std::nullopt, midia::Conteiner::Comum);
  if (!escritor) return std::fprintf(stderr, "%s\n", escritor.error().texto().c_str()), 1;
  const std::size_t y = std::size_t(W) * H, uv = std::size_t(W) * ((H + 1) / 2);

  std::mutex m;
  std::condition_variable cv;
  std::deque<std::vector<std::uint8_t>> prontos, livres;
  bool fim = false;
  std::thread leitura([&] {
    for (;;) {
      std::vector<std::uint8_t> b;
      {
        std::unique_lock g(m);
        cv.wait(g, [&] { return !livres.empty() || prontos.size() < ADIANTE; });
        if (!livres.empty()) b = std::move(livres.front()), livres.pop_front();
      }
      b.resize(y + uv);
      std::size_t lidos = 0;
      while (lidos < b.size()) {
        const ssize_t r = ::read(fd, b.data() + lidos, b.size() - lidos);
        if (r <= 0) break;
        lidos += std::size_t(r);
      }
      std::lock_guard g(m);
      if (lidos < b.size()) {
        fim = true;
        cv.notify_all();
        return;
      }
      prontos.push_back(std::move(b));
      cv.notify_all();
    }
  });

  std::uint64_t n = 0;
  double espera = 0;
  const auto inicio = std::chrono::steady_clock::now();
  for (;; ++n) {
    std::vector<std::uint8_t> b;
    {
      const auto antes = std::chrono::steady_clock::now();
      std::unique_lock g(m);
      cv.wait(g, [&] { return !prontos.empty() || fim; });
      espera += std::chrono::duration<double>(std::chrono::steady_clock::now() - antes).count();
      if (prontos.empty()) break;
      b = std::move(prontos.front());
      prontos.pop_front();
    }
    auto q = escritor->novo_quadro();
    if (!q) return std::fprintf(stderr, "%s\n", q.error().texto().c_str()), 1;
    for (std::uint32_t l = 0; l < H; ++l) std::memcpy(q->plano(0) + l * q->passo(0), b.data() + l * W, W);
    for (std::uint32_t l = 0; l < (H + 1) / 2; ++l)
      std::memcpy(q->plano(1) + l * q->passo(1), b.data() + y + l * W, W);
    {
      std::lock_guard g(m);
      livres.push_back(std::move(b));
      cv.notify_all();
    }
    if (auto r = escritor->escrever_video(*q, carimbo_quadro(n, fps), 10'000'000 / fps); !r)
      return std::fprintf(stderr, "%s\n", r.error().texto().c_str()), 1;
  }
  if (auto r = escritor->finalizar(); !r) return std::fprintf(stderr, "%s\n", r.error().texto().c_str()), 1;
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
  leitura.join();
  ::close(fd);
  std::printf("%llu %.3f %.3f\n", static_cast<unsigned long long>(n), s, espera);
  return 0;
}
