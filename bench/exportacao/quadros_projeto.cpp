// The MP4 export of a project folder without the encoder: the same sources,
// scene and frame loop as the job, each drawn frame dropped. Prints the
// frame count and the wall seconds of the loop. With BRUTO each frame is
// read back, converted to NV12 as the encoder's writer does and appended
// to that file, for codificar_bruto to encode on its own.
//   quadros_projeto PASTA [ALTURA] [FPS] [BRUTO]
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "captura/video.h"
#include "editor/projeto.h"
#include "exportacao/opcoes.h"
#include "exportacao/quadros.h"
#include "plataforma/nv12.h"

int main(int argc, char** argv) {
  using namespace nodi;
  if (argc < 2) return std::fputs("uso: quadros_projeto PASTA [ALTURA] [FPS] [BRUTO]\n", stderr), 64;
  const std::string pasta = argv[1];
  auto projeto = ler_projeto(pasta);
  if (!projeto) return std::fprintf(stderr, "%s\n", projeto.error().texto().c_str()), 1;
  const std::uint32_t altura = argc > 2 ? std::uint32_t(std::stoul(argv[2])) : 1080;
  const std::uint32_t fps = argc > 3 ? std::uint32_t(std::stoul(argv[3])) : 60;
  const auto falhou = [](const Erro& e) { return std::fprintf(stderr, "%s\n", e.texto().c_str()), 1; };
  auto gpu = criar_conjunto_gpu();
  if (!gpu) return falhou(gpu.error());
  const Gravacao& g = projeto->gravacoes.front();
  const auto [W, H] = tamanho_saida(*projeto, altura);
  auto tela = abrir_leitor_gravacao(gpu->get(), juntar_caminho(pasta, g.tela.arquivo), false);
  if (!tela) return falhou(tela.error());
  auto c = criar_compositor(*gpu, W, H, projeto->edicao.visual, g.tela.largura, g.tela.altura);
  if (!c) return falhou(c.error());
  auto cena = preparar_cena(pasta, *projeto, *c, W, H);
  if (!cena) return falhou(cena.error());
  std::optional<LeitorWebcam> webcam = abrir_leitor_webcam(gpu->get(), pasta, *projeto);
  std::atomic<bool> cancelar{false};
  ContextoProgresso progresso;
  progresso.canal = [](const std::string&) {};
  progresso.inicio = progresso.agora();
  progresso.fps = fps;
  LacoQuadros laco{*tela, *projeto, fps, cancelar, *cena, webcam, *c, progresso};
  std::unique_ptr<std::FILE, decltype(&std::fclose)> bruto(nullptr, &std::fclose);
  if (argc > 4) {
    bruto.reset(std::fopen(argv[4], "wb"));
    if (!bruto) return std::perror(argv[4]), 1;
  }
  std::vector<std::uint8_t> bgra(std::size_t(W) * H * 4),
      nv12(std::size_t(W) * H + std::size_t(W) * ((H + 1) / 2));
  std::uint64_t quadros = 0;
  const auto inicio = std::chrono::steady_clock::now();
  auto n = percorrer_quadros(
      laco, [&](std::uint64_t, double, const plataforma::gpu::Textura& alvo) -> Resultado<void> {
        ++quadros;
        if (!bruto) return {};
        if (auto r =
                (*gpu)->ler(alvo, {0, 0, std::int32_t(W), std::int32_t(H)}, bgra.data(), std::size_t(W) * 4);
            !r)
          return r;
        plataforma::midia::bgra_para_nv12(bgra.data(), std::size_t(W) * 4, W, H, nv12.data(), W,
                                          nv12.data() + std::size_t(W) * H, W);
        if (std::fwrite(nv12.data(), 1, nv12.size(), bruto.get()) != nv12.size()) return falha("fwrite");
        return {};
      });
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
  if (!n) return falhou(n.error());
  std::printf("%llu %.3f\n", static_cast<unsigned long long>(quadros), s);
  return 0;
}
