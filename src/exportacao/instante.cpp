/*
 * Renders a single export frame with the same compositor and scene steps, without running the
 * frame loop. It seeks the screen video, reads forward to the sample that is on screen at the
 * wanted time, draws it with the scene and the optional webcam, and copies the result into memory.
 */
#include "exportacao/instante.h"

#include <algorithm>

#include "exportacao/compositor/compositor.h"
#include "exportacao/leitor.h"
#include "exportacao/opcoes.h"
#include "exportacao/quadros.h"

namespace nodi {

Resultado<QuadroLido> quadro_no_instante(std::shared_ptr<plataforma::gpu::ConjuntoGpu> gpu,
                                         const std::string& pasta, const Projeto& projeto,
                                         std::uint32_t altura, double t) {
  if (projeto.gravacoes.empty()) return falha("sem gravação");
  const Gravacao& g = projeto.gravacoes.front();
  const auto [W, H] = tamanho_saida(projeto, altura);
  if (!arquivo_do_projeto(pasta, g.tela.arquivo)) return falha("nome fora do projeto: " + g.tela.arquivo);
  auto tela = abrir_leitor_gravacao(gpu.get(), juntar_caminho(pasta, g.tela.arquivo), false);
  if (!tela) return std::unexpected(tela.error());
  auto c = criar_compositor(gpu, W, H, projeto.edicao.visual, g.tela.largura, g.tela.altura);
  if (!c) return std::unexpected(c.error());
  auto cena = preparar_cena(pasta, projeto, *c, W, H);
  if (!cena) return std::unexpected(cena.error());
  std::optional<LeitorWebcam> webcam = abrir_leitor_webcam(gpu.get(), pasta, projeto);
  // Sample times are in 100-ns units. A negative t seeks to 0, and the first sample read is then
  // taken.
  const std::int64_t T = saturar_i64(t * 10'000'000.0);
  if (auto r = buscar_leitor(*tela, std::max<std::int64_t>(T, 0)); !r) return std::unexpected(r.error());
  // Keeps the latest sample not after T. With samples at 0, 333,333 and 666,667 and T = 500,000,
  // the third ends the search and the second is shown. The first sample read is kept even if it is
  // later than T, so an early instant still gets a picture.
  std::optional<Amostra> mostrada;
  for (;;) {
    auto a = ler_amostra(*tela);
    if (!a) return std::unexpected(a.error());
    if (!*a) break;
    if (mostrada && (*a)->tempo > T) break;
    mostrada = std::move(**a);
    if (mostrada->tempo >= T) break;
  }
  if (!mostrada) return falha("sem quadro");
  auto alvo = desenhar_instante(*c, *cena, webcam, *mostrada, t);
  if (!alvo) return std::unexpected(alvo.error());
  QuadroLido q{std::vector<std::uint8_t>(std::size_t(W) * H * 4), W, H};
  if (auto r = gpu->ler(**alvo, {0, 0, std::int32_t(W), std::int32_t(H)}, q.bgra.data(), std::size_t(W) * 4);
      !r)
    return std::unexpected(r.error());
  return q;
}

}  // namespace nodi
