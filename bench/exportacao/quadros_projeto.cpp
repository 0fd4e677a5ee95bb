// The MP4 export of a project folder without the encoder: the same sources,
// scene and frame loop as the job, each drawn frame dropped. Prints the
// frame count and the wall seconds of the loop. With BRUTO each frame goes
// through the export's own read-back and NV12 stage and is appended to that
// file, for codificar_bruto to encode on its own. With "inteiros" every
// frame is drawn whole rather than only where it changed.
//   quadros_projeto PASTA [ALTURA] [FPS] [BRUTO|-] [inteiros]
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "captura/video.h"
#include "editor/projeto.h"
#include "exportacao/opcoes.h"
#include "exportacao/quadros.h"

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
  laco.so_o_que_mudou = !(argc > 5 && std::string(argv[5]) == "inteiros");
  std::unique_ptr<std::FILE, decltype(&std::fclose)> bruto(nullptr, &std::fclose);
  if (argc > 4 && std::string(argv[4]) != "-") {
    bruto.reset(std::fopen(argv[4], "wb"));
    if (!bruto) return std::perror(argv[4]), 1;
  }
  std::uint64_t quadros = 0;
  const auto inicio = std::chrono::steady_clock::now();
  Resultado<std::uint64_t> n = 0;
  if (bruto) {
    n = percorrer_quadros_nv12(laco, [&](std::uint64_t, double, const QuadroNv12& q) -> Resultado<void> {
      ++quadros;
      for (std::uint32_t y = 0; y < H; ++y)
        if (std::fwrite(q.y.data() + y * q.passo_y, 1, W, bruto.get()) != W) return falha("fwrite");
      for (std::uint32_t y = 0; y < (H + 1) / 2; ++y)
        if (std::fwrite(q.uv.data() + y * q.passo_uv, 1, W, bruto.get()) != W) return falha("fwrite");
      return {};
    });
  } else {
    n = percorrer_quadros(laco, [&](std::uint64_t, double, const plataforma::gpu::Textura&) -> Resultado<void> {
      ++quadros;
      return {};
    });
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
  if (!n) return falhou(n.error());
  std::printf("%llu %.3f\n", static_cast<unsigned long long>(quadros), s);
  return 0;
}
