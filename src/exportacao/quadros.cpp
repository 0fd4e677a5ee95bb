#include "exportacao/quadros.h"

#include <algorithm>
#include <cmath>

#include "exportacao/opcoes.h"
#include "editor/trechos.h"

namespace nodi {

std::int64_t instante_origem(double t, double a, double inicio, double velocidade) {
  return saturar_i64(((t - a) * velocidade + inicio) * 10'000'000.0);
}

std::array<float, 3> camera_em(const std::vector<PontoCamera>& trilha, double s) {
  if (trilha.empty()) return {0.5f, 0.5f, 1.0f};
  const double p = std::max(s * 60.0, 0.0);
  const std::size_t ultimo = trilha.size() - 1;
  const std::size_t i = std::min(std::size_t(std::floor(std::min(p, double(ultimo)))), ultimo);
  const std::size_t j = std::min(i + 1, ultimo);
  const float f = float(std::clamp(p - double(i), 0.0, 1.0));
  const auto mix = [f](float a, float b) { return a + (b - a) * f; };
  const float zoom = std::max(mix(trilha[i].escala, trilha[j].escala), 1.0f);
  return {mix(trilha[i].x, trilha[j].x), mix(trilha[i].y, trilha[j].y), zoom};
}

Resultado<const plataforma::gpu::Textura*> desenhar_instante(Compositor& c, const CenaExportacao& cena,
                                                             std::optional<LeitorWebcam>& webcam,
                                                             const Amostra& amostra, double s) {
  std::vector<ItemSobreposto> itens = itens_sobrepostos(cena, s);
  if (webcam) {
    if (auto r = buscar_quadro_webcam(*webcam, s, c); !r) return std::unexpected(r.error());
    auto w = itens_webcam(cena, s);
    itens.insert(itens.end(), w.begin(), w.end());
  }
  c.camera = camera_em(cena.trilha_camera, s);
  const auto areas = areas_blur(cena.anotacoes, s);
  c.nblur = std::uint32_t(std::min<std::size_t>(areas.size(), 8));
  std::copy_n(areas.begin(), c.nblur, c.blur.begin());
  // Decoded pictures are in memory on this platform, so frames always take
  // the upload path.
  auto img = amostra.quadro.bgra();
  if (!img) return std::unexpected(img.error());
  if (!img->dados) return falha("buffer vazio");
  return compor_quadro(c, img->dados, img->passo, img->largura, img->altura, itens);
}

Resultado<std::uint64_t> percorrer_quadros(LacoQuadros& l, const AoQuadro& ao_quadro) {
  const Gravacao& g = l.projeto.gravacoes.front();
  const auto trechos = trechos_mantidos(l.projeto.edicao, g.duracao);
  const double fps = double(l.fps);
  std::uint64_t n = 0;
  double a = 0.0;
  for (const Trecho& tr : trechos) {
    const std::int64_t busca = std::max<std::int64_t>(saturar_i64(tr.inicio * 10'000'000.0), 0);
    if (auto r = buscar_leitor(l.tela, busca); !r)
      return std::unexpected(std::move(r.error()).contexto("buscar"));
    auto primeira = ler_amostra(l.tela);
    if (!primeira) return std::unexpected(primeira.error());
    std::optional<Amostra> atual = std::move(*primeira), anterior;
    const double e = a + (tr.fim - tr.inicio) / tr.velocidade;
    for (; double(n) / fps < e - 0.000000001; ++n) {
      if (l.cancelar.load()) return n;
      const double t = double(n) / fps;
      const std::int64_t s = instante_origem(t, a, tr.inicio, tr.velocidade);
      while (atual && atual->tempo <= s) {
        anterior = std::move(atual);
        auto proxima = ler_amostra(l.tela);
        if (!proxima) return std::unexpected(proxima.error());
        atual = std::move(*proxima);
      }
      const Amostra* mostrada = anterior ? &*anterior : atual ? &*atual : nullptr;
      if (!mostrada) continue;  // nothing at or after the seek: no frame for this slot
      auto alvo = desenhar_instante(l.compositor, l.cena, l.webcam, *mostrada, double(s) / 10'000'000.0);
      if (!alvo) return std::unexpected(alvo.error());
      if (auto r = ao_quadro(n, t, **alvo); !r) return std::unexpected(r.error());
      enviar_progresso(l.progresso, n + 1);
    }
    a = e;
  }
  return n;
}

}  // namespace nodi
