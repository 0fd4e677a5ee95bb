#include "editor/abrir.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "base/idioma.h"
#include "base/registrar.h"
#include "editor/analise.h"
#include "plataforma/bloqueante.h"
#include "plataforma/sonda_video.h"

namespace nodi {

namespace {

// The finishing step lets a recording run up to a second past its screen
// video without a word; within that, `duracao` is the recording's own.
constexpr double FOLGA_DURACAO = 1.0;

}  // namespace

namespace {

// The screen video's packets are read once on opening: its end bounds
// `duracao` and its frame count tells a damaged file.
Resultado<plataforma::SondaVideo> sondar_tela(const std::string& pasta, const Gravacao& g) {
  auto caminho = arquivo_do_projeto(pasta, g.tela.arquivo);
  if (!caminho) return std::unexpected(caminho.error());
  auto s = plataforma::sondar_video(*caminho);
  if (!s) return std::unexpected(std::move(s.error()).contexto(*caminho));
  return s;
}

double duracao_da_midia(const std::string& pasta, const Gravacao& g,
                        const Resultado<plataforma::SondaVideo>& tela) {
  double maior = 0.0;
  if (tela && tela->fim > 0) maior = double(tela->fim) / 1e7;
  for (const auto* a : {&g.sistema, &g.microfone}) {
    if (!*a) continue;
    if (auto wav = arquivo_do_projeto(pasta, (*a)->arquivo))
      if (auto info = ler_info_wav(*wav); info && info->taxa > 0)
        maior = std::max(maior, double(info->quadros) / info->taxa);
  }
  return maior;
}

void limitar_duracao_pela_midia(const std::string& pasta, Gravacao& g,
                                const Resultado<plataforma::SondaVideo>& tela) {
  const double midia = duracao_da_midia(pasta, g, tela);
  if (midia <= 0.0 || g.duracao <= midia + FOLGA_DURACAO) return;
  registrar(
      fmt::format("projeto: duracao {} s limitada a {} s, o fim da mídia da gravação", g.duracao, midia));
  g.duracao = midia;
}

// A recording's own count and the file's differ by a frame or two at its
// end; a damaged file is short by far more.
constexpr std::uint64_t FOLGA_QUADROS = 2;
constexpr double FOLGA_FRACAO = 0.02;
constexpr double FOLGA_SEGUNDOS = 0.5;

bool tela_danificada(const Gravacao& g, const Resultado<plataforma::SondaVideo>& s) {
  if (!s) {
    registrar("abrir projeto: " + s.error().texto());
    return true;
  }
  if (s->quadros == 0) return true;
  if (g.tela.quadros > 0) {
    const auto folga = std::max(FOLGA_QUADROS, std::uint64_t(double(g.tela.quadros) * FOLGA_FRACAO));
    return s->quadros + folga < g.tela.quadros;
  }
  const double fim = double(s->fim) / 1e7;
  return fim + std::max(FOLGA_SEGUNDOS, g.duracao * FOLGA_FRACAO) < g.duracao;
}

// Loaded as carregar_projeto does, with the screen video's probe kept.
Resultado<ProjetoCarregado> carregar(const std::string& pasta, Resultado<plataforma::SondaVideo>& tela) {
  auto projeto = ler_projeto(pasta);
  if (!projeto) return falha(projeto.error().texto());
  if (!projeto->gravacoes.empty()) {
    tela = sondar_tela(pasta, projeto->gravacoes.front());
    limitar_duracao_pela_midia(pasta, projeto->gravacoes.front(), tela);
  }
  auto audio = preparar_audio_projeto(pasta, *projeto);
  if (!audio) return falha(audio.error());
  return ProjetoCarregado{std::move(*projeto), std::move(*audio)};
}

}  // namespace

double duracao_da_midia(const std::string& pasta, const Gravacao& g) {
  return duracao_da_midia(pasta, g, sondar_tela(pasta, g));
}

void limitar_duracao_pela_midia(const std::string& pasta, Gravacao& g) {
  limitar_duracao_pela_midia(pasta, g, sondar_tela(pasta, g));
}

bool tela_danificada(const std::string& pasta, const Gravacao& g) {
  return tela_danificada(g, sondar_tela(pasta, g));
}

Resultado<std::shared_ptr<const PlanoMixagem>> preparar_audio_projeto(const std::string& caminho,
                                                                      const Projeto& projeto) {
  if (projeto.gravacoes.empty())
    return falha(
        std::string(msg("projeto sem gravação", "project has no recording", "proyecto sin grabación")));
  return std::make_shared<const PlanoMixagem>(
      montar_mixagem(caminho, projeto.gravacoes.front(), projeto.edicao));
}

Resultado<ProjetoCarregado> carregar_projeto(const std::string& pasta) {
  Resultado<plataforma::SondaVideo> tela = falha("sem gravação");
  return carregar(pasta, tela);
}

Resultado<AberturaProjeto> abrir_projeto(EstadoEditor& estado, const std::string& caminho,
                                         plataforma::EscopoMidia& escopo, plataforma::Pool* pool) {
  bool danificada = false;
  auto carregado = no_bloqueante(pool, [pasta = caminho, &danificada] {
    Resultado<plataforma::SondaVideo> tela = falha("sem gravação");
    auto c = carregar(pasta, tela);
    if (c) {
      remover_temporario_projeto(pasta);
      danificada = tela_danificada(c->projeto.gravacoes.front(), tela);
    }
    return c;
  });
  if (!carregado) return falha(carregado.error());

  if (auto r = escopo.permitir_pasta(juntar_caminho(caminho, "midia")); !r) return falha(r.error());

  AberturaProjeto resposta;
  resposta.caminho = caminho;
  resposta.tela = juntar_caminho(caminho, carregado->projeto.gravacoes.front().tela.arquivo);
  resposta.versao_audio = estado.versao_audio.fetch_add(1) + 1;
  resposta.tela_danificada = danificada;

  std::optional<ProjetoAberto> novo =
      ProjetoAberto{caminho, clonar_projeto(carregado->projeto), std::move(carregado->audio)};
  {
    auto aberto = estado.aberto.escrever();
    std::swap(*aberto, novo);
    estado.geracao_aberta.store(resposta.versao_audio);
  }
  // The previous project is released here, after the lock.
  novo.reset();
  resposta.projeto = std::move(carregado->projeto);
  return resposta;
}

namespace {

// Empties the state and lets the lock go before the old record is freed.
void liberar(EstadoEditor& estado, ProtegidoLE<std::optional<ProjetoAberto>>::Escrita aberto) {
  std::optional<ProjetoAberto> antigo = std::exchange(*aberto, std::nullopt);
  estado.geracao_aberta.store(0);
  { auto solto = std::move(aberto); }
}

}  // namespace

void fechar_projeto(std::shared_ptr<EstadoEditor> estado, plataforma::Pool* pool,
                    std::function<void()> pronto) {
  if (auto aberto = estado->aberto.tentar_escrever(); aberto || !pool) {
    liberar(*estado, aberto ? std::move(*aberto) : estado->aberto.escrever());
    pronto();
    return;
  }
  // An edit holds the lock, maybe for a whole audio rebuild: the main
  // thread does not wait for it. A project opened after this close, while
  // the release waited, is not the one it closes: it stays.
  const std::uint64_t geracao = estado->geracao_aberta.load();
  pool->bloqueante(
      [estado, pronto, geracao] {
        {
          auto aberto = estado->aberto.escrever();
          if (estado->geracao_aberta.load() == geracao) liberar(*estado, std::move(aberto));
        }
        pronto();
      },
      [pronto](const std::string&) { pronto(); });
}

}  // namespace nodi
