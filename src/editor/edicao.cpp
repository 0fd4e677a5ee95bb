/*
 * Swaps the open project's edit and keeps the mixing plan in step with it. editar moves its
 * arguments into a task for the pool; the task runs aplicar_edicao, which compares, stores,
 * rebuilds if needed, numbers the plan and last of all saves. The number returned tells the caller
 * which plan is current.
 */
#include "editor/edicao.h"

#include <utility>

#include "editor/abrir.h"
#include "plataforma/bloqueante.h"

namespace nodi {

namespace {

bool mesma_trilha(const AjusteTrilha& a, const AjusteTrilha& b) {
  return a.mudo == b.mudo && a.volume == b.volume && a.ruido == b.ruido && a.normalizar == b.normalizar;
}

bool mesma_musica(const std::optional<Musica>& a, const std::optional<Musica>& b) {
  // Two absent tracks are equal and a single absent one differs, so past this line both can be
  // dereferenced.
  if (!a || !b) return !a && !b;
  return a->arquivo == b->arquivo && a->nome == b->nome && a->duracao == b->duracao &&
         a->volume == b->volume && a->abafar == b->abafar && a->repetir == b->repetir;
}

bool mesmas_velocidades(const std::vector<Velocidade>& a, const std::vector<Velocidade>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!(a[i].inicio == b[i].inicio && a[i].fim == b[i].fim && a[i].fator == b[i].fator)) return false;
  return true;
}

}  // namespace

bool mesmo_audio(const Edicao& atual, const Edicao& nova) {
  // Vector and pair equality compare their numbers with ==: 0 equals -0 and
  // a NaN equals nothing, as the comparison wants.
  return atual.cortes == nova.cortes && mesma_trilha(atual.sistema, nova.sistema) &&
         mesma_trilha(atual.microfone, nova.microfone) && atual.fade_entrada == nova.fade_entrada &&
         atual.fade_saida == nova.fade_saida && mesma_musica(atual.musica, nova.musica) &&
         mesmas_velocidades(atual.velocidades, nova.velocidades);
}

Resultado<std::uint64_t> aplicar_edicao(const std::shared_ptr<EstadoEditor>& estado, Edicao edicao,
                                        bool salvar) {
  auto aberto = estado->aberto.escrever();
  if (!*aberto) return falha(texto_nenhum_projeto());
  // Points into the locked state, so it is valid only while aberto holds the lock.
  ProjetoAberto& p = **aberto;

  // Must run before the move below, which overwrites the old edit and gives up the new one.
  const bool mesmo = mesmo_audio(p.projeto.edicao, edicao);
  p.projeto.edicao = std::move(edicao);

  bool refeito = false;
  if (!mesmo) {
    auto plano = preparar_audio_projeto(p.caminho, p.projeto);
    if (!plano) return falha(plano.error());
    // The plan is shared and const: whoever copied the old pointer keeps the old plan whole.
    p.audio = std::move(*plano);
    refeito = true;
  }
  // A replaced plan always gets a new number, even when the save fails, so
  // the page never reads the new mix under the old one's number.
  const std::uint64_t versao = refeito ? estado->versao_audio.fetch_add(1) + 1 : estado->versao_audio.load();
  if (salvar)
    if (auto r = salvar_projeto(p.projeto, p.caminho); !r) return falha(r.error());
  return versao;
}

Resultado<std::uint64_t> editar(std::shared_ptr<EstadoEditor> estado, Edicao edicao, bool salvar,
                                plataforma::Pool* pool) {
  // The closure owns a share of the state, which keeps it alive while the task runs; mutable lets
  // the edit be moved out instead of copied.
  return no_bloqueante(pool, [estado = std::move(estado), edicao = std::move(edicao), salvar]() mutable {
    return aplicar_edicao(estado, std::move(edicao), salvar);
  });
}

}  // namespace nodi
