#include "exportacao/trabalho.h"

#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/idioma.h"
#include "base/protegido.h"
#include "base/registrar.h"
#include "captura/codificador.h"
#include "captura/nome_thread.h"
#include "captura/sessao.h"
#include "editor/estado_editor.h"
#include "editor/mixagem.h"
#include "exportacao/compositor/compositor.h"
#include "exportacao/destino.h"
#include "exportacao/gif.h"
#include "exportacao/leitor.h"
#include "exportacao/mp4.h"
#include "exportacao/pendentes.h"
#include "json/utf8.h"

namespace nodi {

namespace {

constexpr std::size_t PILHA = 2 * 1024 * 1024;

// The export's own mixed audio, as the encoder reads it.
class AudioExportacao final : public PlanoAudio {
public:
  explicit AudioExportacao(PlanoMixagem p) : plano_(std::move(p)) {}
  std::uint64_t quadros() const override { return plano_.total_quadros; }
  Resultado<std::vector<std::uint8_t>> renderizar(std::uint64_t primeiro, std::uint64_t ultimo) override {
    return renderizar_mixagem(plano_, primeiro, ultimo);
  }

private:
  PlanoMixagem plano_;
};

bool cancelado(const TrabalhoExportacao& t) {
  return t.cancelar->load();
}

std::string nome_arquivo(const std::string& destino) {
  return json::utf8_reparado(std::filesystem::path(destino).filename().string());
}

void apagar(const std::string& caminho) {
  std::error_code ec;
  std::filesystem::remove(caminho, ec);  // a failure to delete is ignored
}

// What both branches draw from: the screen video, the compositor, the
// scene and the webcam, with a cancel check after the compositor and the
// scene. None when the flag was seen.
struct Fontes {
  LeitorVideo tela;
  Compositor compositor;
  CenaExportacao cena;
  std::optional<LeitorWebcam> webcam;
};

Resultado<std::optional<Fontes>> abrir_fontes(TrabalhoExportacao& t,
                                              const std::shared_ptr<plataforma::gpu::ConjuntoGpu>& gpu,
                                              std::uint32_t largura, std::uint32_t altura,
                                              bool no_dispositivo) {
  const Gravacao& g = t.projeto.gravacoes.front();
  if (!arquivo_do_projeto(t.pasta, g.tela.arquivo))
    return falha(std::string(msg("abrir gravação", "opening the recording", "abrir la grabación")) + ": " +
                 g.tela.arquivo);
  auto tela = abrir_leitor_gravacao(gpu.get(), juntar_caminho(t.pasta, g.tela.arquivo), no_dispositivo);
  if (!tela) return std::unexpected(tela.error());
  auto compositor =
      criar_compositor(gpu, largura, altura, t.projeto.edicao.visual, g.tela.largura, g.tela.altura);
  if (!compositor) return std::unexpected(compositor.error());
  if (cancelado(t)) return std::nullopt;
  auto cena = preparar_cena(t.pasta, t.projeto, *compositor, largura, altura);
  if (!cena) return std::unexpected(cena.error());
  if (cancelado(t)) return std::nullopt;
  std::optional<LeitorWebcam> webcam = abrir_leitor_webcam(gpu.get(), t.pasta, t.projeto);
  return Fontes{std::move(*tela), std::move(*compositor), std::move(*cena), std::move(webcam)};
}

Resultado<std::shared_ptr<plataforma::gpu::ConjuntoGpu>> dispositivo(TrabalhoExportacao& t) {
  if (!t.gpu) return falha("no GPU device set");
  return t.gpu();
}

// The MP4 branch, stage by stage; the first failure ends it.
Resultado<void> ramo_mp4(TrabalhoExportacao& t, const std::string& parcial, ContextoProgresso& progresso) {
  auto gpu = dispositivo(t);
  if (!gpu) return std::unexpected(gpu.error());
  const Gravacao& g = t.projeto.gravacoes.front();
  const auto [largura, altura] = tamanho_saida(t.projeto, t.opcoes.altura);
  const std::uint32_t fps = fps_efetivo(t.opcoes);
  const std::uint32_t bits = taxa_bits(largura, altura, fps, t.opcoes.qualidade);
  std::optional<ParametrosAudio> audio;
  if (tem_audio(t.projeto)) audio = ParametrosAudio{2, 48'000, 24'000};

  OpcoesCodificador arquivo_comum;
  arquivo_comum.conteiner = plataforma::midia::Conteiner::Comum;
  auto codificador = abrir_codificador(*gpu, {largura, altura, fps, bits}, audio, parcial, arquivo_comum);
  if (!codificador) return std::unexpected(codificador.error());
  const bool no_dispositivo = tipo_codificador(*codificador) == TipoCodificador::Gpu && codificador->aberto();

  auto fontes = abrir_fontes(t, *gpu, largura, altura, no_dispositivo);
  if (!fontes) return std::unexpected(fontes.error());
  if (!*fontes) return {};
  Fontes& f = **fontes;
  AudioExportacao plano(montar_mixagem(t.pasta, g, t.projeto.edicao));
  std::optional<FonteMixagem> fonte;
  if (audio) fonte = FonteMixagem{&plano, std::make_shared<std::atomic<std::uint64_t>>(0)};
  if (cancelado(t)) return {};

  LacoMp4 laco{{f.tela, t.projeto, fps, *t.cancelar, f.cena, f.webcam, f.compositor, progresso},
               no_dispositivo,
               *codificador,
               fonte};
  auto n = exportar_mp4(laco);
  if (!n) return std::unexpected(n.error());
  if (cancelado(t)) return {};  // the encoder is dropped unfinished
  const double fim = double(*n) / double(fps);
  if (auto r = escrever_audio(fonte, *codificador, fim + 1.0); !r) return r;
  // Frame stamps are truncated doubles while the encoder repeats a last
  // frame that starts more than a whole-unit period before the end: cap the
  // end at that period after the last stamp, or the last frame would be
  // written twice, 100 ns apart.
  std::int64_t duracao = saturar_i64(fim * 10'000'000.0);
  if (*n > 0) duracao = std::min(duracao, carimbo_quadro(*n - 1, fps) + 10'000'000 / std::int64_t(fps));
  if (auto r = finalizar_codificador(*codificador, duracao); !r) return std::unexpected(r.error());
  return {};
}

// The GIF branch: no audio and no quality; the size is checked before
// anything is made, and the file is created only once the sources are open.
Resultado<void> ramo_gif(TrabalhoExportacao& t, const std::string& parcial, ContextoProgresso& progresso) {
  const auto [largura, altura] = tamanho_saida(t.projeto, t.opcoes.altura);
  if (largura > LADO_MAXIMO_GIF || altura > LADO_MAXIMO_GIF) return falha(texto_tamanho_gif());
  const std::uint32_t fps = fps_efetivo(t.opcoes);
  auto gpu = dispositivo(t);
  if (!gpu) return std::unexpected(gpu.error());
  auto fontes = abrir_fontes(t, *gpu, largura, altura, false);
  if (!fontes) return std::unexpected(fontes.error());
  if (!*fontes) return {};
  Fontes& f = **fontes;
  auto gravador = GravadorGif::abrir(parcial, largura, altura, fps);
  if (!gravador) return std::unexpected(gravador.error());
  LacoQuadros laco{f.tela, t.projeto, fps, *t.cancelar, f.cena, f.webcam, f.compositor, progresso};
  if (auto n = exportar_gif(laco, *gravador); !n) return std::unexpected(n.error());
  if (cancelado(t)) return {};  // nothing more is written; the job deletes the twin
  return gravador->terminar();
}

ProgressoExportacao mensagem_final(const ContextoProgresso& c, FaseExportacao fase) {
  ProgressoExportacao p;
  p.fase = fase;
  p.total = c.total;
  p.arquivo = c.arquivo;
  return p;
}

// Puts the finished twin in the destination's place. A folder there is
// never removed: that is reported as a destination in use.
Resultado<void> mover_para_destino(const std::string& parcial, const std::string& destino) {
  struct stat st;
  if (::lstat(destino.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return std::unexpected(
        Erro(erro_os(EISDIR))
            .contexto(std::string(msg("o arquivo de destino está em uso", "the destination file is in use",
                                      "el archivo de destino está en uso"))));
  // rename replaces a file in one step, so the destination is never missing.
  if (std::rename(parcial.c_str(), destino.c_str()) != 0) {
    const int e = errno;
    return std::unexpected(
        Erro(erro_os(e))
            .contexto(std::string(
                msg("mover o arquivo exportado", "moving the exported file", "mover el archivo exportado"))));
  }
  return {};
}

// A write the system refused, as the encoder's steps (their contexts in
// codec.h) or the GIF file's bare system error tell it; a reader's error
// carries a context of its own and is left alone.
bool escrita_recusada(const Erro& e) {
  if (!falha_de_escrita(e.causa())) return false;
  if (e.cadeia().size() == 1) return true;
  return std::ranges::any_of(e.cadeia(), [](const std::string& c) {
    return c.starts_with("WriteSample") || c == "Flush" || c == "Finalize";
  });
}

// The user reads the file being written and the system's reason; the
// encoder's own chain goes to the log.
Erro erro_de_gravacao(const Erro& e, const std::string& destino) {
  registrar("exportação: " + e.texto());
  return Erro(erro_os(*numero_erro_os(e.causa())))
      .contexto(fmt::format(fmt::runtime(msg("gravar o arquivo exportado {}", "writing the exported file {}",
                                             "escribir el archivo exportado {}")),
                            destino));
}

void liberar_slot(EstadoExportacao& estado, const std::shared_ptr<std::atomic<bool>>& meu) {
  auto g = estado.cancelar.travar();
  if (*g == meu) g->reset();  // a newer export's flag stays
}

// The export threads, joined once ended (at the next start) and all before
// the process exits: one still tearing down its GPU set while exit runs the
// libraries' own clean-up freed the same memory twice.
struct ThreadExportacao {
  pthread_t id;
  std::shared_ptr<std::atomic<bool>> terminou;
};
Protegido<std::vector<ThreadExportacao>> THREADS_EXPORTACAO;

struct CorpoThread {
  std::unique_ptr<TrabalhoExportacao> trabalho;
  std::shared_ptr<std::atomic<bool>> terminou;
};

void* corpo_thread(void* arg) {
  std::unique_ptr<CorpoThread> c(static_cast<CorpoThread*>(arg));
  nomear_thread_atual("nodi-exportacao");
  executar_exportacao(std::move(*c->trabalho));
  c->trabalho.reset();
  c->terminou->store(true);
  return nullptr;
}

void juntar_terminadas(std::vector<ThreadExportacao>& ts) {
  std::erase_if(ts, [](const ThreadExportacao& t) {
    if (!t.terminou->load()) return false;
    pthread_join(t.id, nullptr);
    return true;
  });
}

}  // namespace

std::string texto_exportacao_em_andamento() {
  return std::string(msg("já existe uma exportação em andamento", "an export is already in progress",
                         "ya hay una exportación en curso"));
}

std::string caminho_parcial(const std::string& destino) {
  const std::filesystem::path p(destino);
  return (p.parent_path() / (p.filename().string() + ".parcial")).string();
}

void executar_exportacao(TrabalhoExportacao t) {
  const std::string parcial = caminho_parcial(t.opcoes.arquivo);
  const EstimativaExportacao est = calcular_estimativa(t.projeto, t.opcoes);
  ContextoProgresso c;
  c.arquivo = nome_arquivo(t.opcoes.arquivo);
  c.inicio = c.agora();
  c.canal = t.canal;
  c.fps = est.fps;
  c.total = total_quadros(est.fps, est.duracao);

  // Listed until the job ends, so a kill leaves the next start-up its path.
  auto anotado = GemeoAnotado::anotar(parcial);
  Resultado<void> r;
  if (t.projeto.gravacoes.empty())
    r = falha(texto_nenhum_projeto());
  else if (t.opcoes.formato == FormatoExportacao::gif)
    r = ramo_gif(t, parcial, c);
  else
    r = ramo_mp4(t, parcial, c);

  if (!r && escrita_recusada(r.error())) r = std::unexpected(erro_de_gravacao(r.error(), t.opcoes.arquivo));
  // A twin that could not be moved into place stays; any other failure
  // deletes it.
  bool manter_parcial = false;
  if (r && !cancelado(t)) {
    r = mover_para_destino(parcial, t.opcoes.arquivo);
    manter_parcial = !r;
  }
  const bool foi_cancelado = r && cancelado(t);
  auto p = mensagem_final(c, !r              ? FaseExportacao::erro
                             : foi_cancelado ? FaseExportacao::cancelado
                                             : FaseExportacao::concluido);
  if (!r) {
    if (!manter_parcial) apagar(parcial);
    p.erro = r.error().texto();
  } else if (foi_cancelado) {
    apagar(parcial);
  } else {
    p.quadros = c.total;
    p.velocidade = double(c.total) / double(c.fps) / segundos_decorridos(c);
    p.caminho = t.opcoes.arquivo;
  }
  // The slot is free before the final message goes out: a caller that
  // starts the next export on seeing it must not be told one is running.
  anotado.reset();
  t.cancelar->store(true);
  if (t.estado) liberar_slot(*t.estado, t.cancelar);
  serializar_progresso(c, p);
}

Resultado<void> iniciar_exportacao(TrabalhoExportacao trabalho) {
  if (auto r = verificar_opcoes(trabalho.projeto, trabalho.opcoes); !r) return r;
  if (auto r = verificar_destino(trabalho.opcoes.arquivo, trabalho.pasta); !r) return r;
  auto flag = std::make_shared<std::atomic<bool>>(false);
  {
    auto g = trabalho.estado->cancelar.travar();
    if (*g && !(*g)->load()) return falha(texto_exportacao_em_andamento());
    *g = flag;
  }
  trabalho.cancelar = flag;
  auto estado = trabalho.estado;
  auto terminou = std::make_shared<std::atomic<bool>>(false);
  auto* t = new CorpoThread{std::make_unique<TrabalhoExportacao>(std::move(trabalho)), terminou};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, PILHA);
  pthread_t id;
  auto threads = THREADS_EXPORTACAO.travar();
  juntar_terminadas(*threads);
  const int rc = pthread_create(&id, &attr, corpo_thread, t);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete t;
    liberar_slot(*estado, flag);  // a job that never ran leaves no flag behind
    return falha(erro_os(rc));
  }
  threads->push_back({id, std::move(terminou)});
  return {};
}

void esperar_exportacoes() {
  std::vector<ThreadExportacao> ts = std::move(*THREADS_EXPORTACAO.travar());
  for (const auto& t : ts) pthread_join(t.id, nullptr);
}

void cancelar_exportacao(EstadoExportacao& estado) {
  auto g = estado.cancelar.travar();
  if (*g) (*g)->store(true);
}

}  // namespace nodi
