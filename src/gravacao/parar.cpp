// Stopping a recording (saved as a project) and discarding it (its folder
// deleted). Taking the session out under its lock is what makes a stop
// exclusive: of two stops, one gets the session.
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include "base/aplicacao.h"
#include "base/idioma.h"
#include "base/registrar.h"
#include "captura/webcam.h"
#include "gravacao/controle.h"
#include "gravacao/finalizar.h"
#include "gravacao/janelas_auxiliares.h"
#include "json/utf8.h"
#include "plataforma/bloqueante.h"
#include "plataforma/dialogos.h"
#include "plataforma/pool.h"
#include "plataforma/principal.h"

#include <fmt/format.h>

namespace nodi {

namespace {

// The pause between hiding the bar and showing the main window after a stop.
constexpr auto ESPERA_PRINCIPAL = std::chrono::milliseconds(120);

// The move leaves the slot null while the temporary guard still holds the lock. The guard dies
// with the return, so the slow part of a stop never runs under it.
std::unique_ptr<SessaoGravacao> tirar_sessao(Estado& estado) {
  return std::move(*estado.sessao_gravacao.travar());
}

// This overload reports through `ec` instead of throwing, and the code is ignored: what cannot be
// deleted stays on disk.
void apagar_pasta(const std::string& pasta) {
  std::error_code ec;
  std::filesystem::remove_all(pasta, ec);
}

// The shell shows it on its own; nobody waits for the user.
void mostrar_erro(Aplicacao& app, const std::string& texto) {
  if (!app.shell) return;
  // The text is captured by copy, so it does not depend on the caller's string still being there
  // when the main thread runs this.
  plataforma::no_principal([&app, texto] {
    plataforma::mostrar_mensagem(app.shell->janela("main"), plataforma::TipoMensagem::erro, "Nodi", texto,
                                 [](bool) {});
  });
}

}  // namespace

std::string serializar_resultado_gravacao(const ResultadoGravacao& r) {
  return json::compacto(r);
}

// Two things keep the webcam running: an active preview, and a session in the slot that records
// it. Callers have already taken their own session out of the slot, so it does not count. The
// inner block drops the session lock before the webcam lock is taken, so the two are not held
// together here.
void liberar_webcam_sem_uso(Estado& estado) {
  if (estado.previa_ativa.load()) return;
  {
    auto s = estado.sessao_gravacao.travar();
    if (*s && (*s)->webcam_gravando()) return;
  }
  parar_captura_webcam(*estado.captura_webcam.travar());
}

// The folder path and the lock are read from the session first, because finalizar_gravacao
// consumes it. An error from finishing or from writing projeto.json returns early and leaves the
// folder with its media.
Resultado<ResultadoGravacao> salvar_gravacao(Estado& estado, std::unique_ptr<SessaoGravacao> sessao) {
  const std::string pasta = sessao->pasta();
  // Held until projeto.json is there, so no recovery takes the folder for a
  // dead one in between; a failure lets it go and leaves the file.
  auto trava = sessao->tirar_trava();
  auto f = finalizar_gravacao(estado, std::move(sessao));
  if (!f) return std::unexpected(f.error());
  liberar_webcam_sem_uso(estado);
  if (auto r = salvar_projeto(f->projeto, pasta); !r) return std::unexpected(r.error());
  if (trava) trava->remover();
  ResultadoGravacao r;
  // A path may hold bytes that are not valid UTF-8. The answer is sent as JSON, so it gets a
  // repaired copy, while salvar_projeto above used the raw path.
  r.caminho = json::utf8_reparado(pasta);
  r.nome = f->projeto.nome;
  // front() relies on the finished project having at least one recording.
  r.duracao = f->projeto.gravacoes.front().duracao;
  r.caminho_video = f->software ? "software" : "gpu";
  r.avisos = std::move(f->avisos);
  return r;
}

// The session is finished even though its result is thrown away: it has to end before the folder
// it records into is deleted.
void abandonar_gravacao(Estado& estado, std::unique_ptr<SessaoGravacao> sessao) {
  const std::string pasta = sessao->pasta();
  const auto trava = sessao->tirar_trava();  // until the folder is gone
  (void)finalizar_gravacao(estado, std::move(sessao));
  liberar_webcam_sem_uso(estado);
  apagar_pasta(pasta);
}

void descartar_gravacao(Estado& estado, std::unique_ptr<SessaoGravacao> sessao) {
  const std::string pasta = sessao->pasta();
  const auto trava = sessao->tirar_trava();  // until the folder is gone
  (void)finalizar_gravacao(estado, std::move(sessao));
  apagar_pasta(pasta);
}

namespace {

// The stop of a session already taken out; `causa` is the user's message
// when a refused write ended the recording.
Resultado<ResultadoGravacao> parar_sessao(Aplicacao& app, const std::shared_ptr<Estado>& estado,
                                          std::unique_ptr<SessaoGravacao> sessao,
                                          const std::optional<std::string>& causa) {
  // Without a started clock there is nothing to save: the folder is deleted, the phase goes
  // straight to ocioso, and the caller gets an error even though the clean-up went through.
  if (!sessao->relogio_iniciado()) {
    (void)no_bloqueante(app.pool, [&]() -> Resultado<void> {
      abandonar_gravacao(*estado, std::move(sessao));
      return {};
    });
    definir_fase(*estado, app, Fase::ocioso);
    fechar_janelas_gravacao(*estado, app);
    if (causa) mostrar_erro(app, *causa);
    return falha(std::string(msg("a gravação não chegou a começar", "the recording never started",
                                 "la grabación no llegó a empezar")));
  }
  // Set before the slow save: the session slot is already empty, so this phase is what tells
  // descartar that a save is under way.
  definir_fase(*estado, app, Fase::salvando);
  esconder_janela(app, "barra");
  // Runs beside the save, so the main window comes up after 120 ms however long the save takes.
  // The thread is detached and keeps a reference to `app`, which must outlive it.
  std::thread([&app] {
    std::this_thread::sleep_for(ESPERA_PRINCIPAL);
    mostrar_principal(app);
  }).detach();
  // Copied before the session is moved into the save, as erro.txt needs the path when the save
  // fails.
  const std::string pasta = sessao->pasta();
  // The lambda borrows locals by reference; that holds because the call returns only with the
  // save's result.
  auto r = no_bloqueante(app.pool, [&] { return salvar_gravacao(*estado, std::move(sessao)); });
  if (r) {
    // Put ahead of the other warnings, and before the event below is serialised, so the page
    // receives it too.
    if (causa) r->avisos.insert(r->avisos.begin(), *causa);
    if (app.shell) (void)app.shell->emitir("gravacao-concluida", serializar_resultado_gravacao(*r));
    definir_fase(*estado, app, Fase::ocioso);
    fechar_janelas_gravacao(*estado, app);
    if (causa)
      mostrar_erro(app, *causa + "\n\n" +
                            std::string(msg("O que foi gravado até ali está no projeto.",
                                            "What was recorded until then is in the project.",
                                            "Lo grabado hasta entonces está en el proyecto.")));
    return r;
  }
  // A failed save must leave this phase as well: with salvando still set and no session, descartar
  // would return without doing anything.
  definir_fase(*estado, app, Fase::ocioso);
  fechar_janelas_gravacao(*estado, app);
  const std::string texto = r.error().texto();
  registrar("gravação falhou: " + texto);
  // The folder and its media stay; erro.txt tells why no project came of them.
  if (std::error_code ec; std::filesystem::is_directory(pasta, ec))
    (void)escrever_arquivo((std::filesystem::path(pasta) / "erro.txt").string(), texto);
  // With a cause the message has three paragraphs: why the recording stopped, that the save
  // failed, and the error's text.
  mostrar_erro(app, (causa ? *causa + "\n\n" : std::string()) +
                        std::string(msg("Não foi possível salvar a gravação.", "Couldn't save the recording.",
                                        "No se pudo guardar la grabación.")) +
                        "\n\n" + texto);
  return falha(texto);
}

}  // namespace

// Picks the message by the OS error number found in the error's text. A text without one gives 0,
// which matches no case, so the default message quotes the whole text.
std::string mensagem_falha_escrita(const Erro& erro, const std::string& pasta) {
  const std::string p = json::utf8_reparado(pasta);
  switch (numero_erro_os(erro.texto()).value_or(0)) {
    // Full disk, file size limit and exhausted quota are told to the user as one thing: no more
    // room.
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      // The pattern depends on the language, so fmt cannot check it at compile time: a translation
      // with more {} than there are arguments would throw here.
      return fmt::format(fmt::runtime(msg("A gravação parou: o disco está cheio ({}).",
                                          "The recording stopped: the disk is full ({}).",
                                          "La grabación se detuvo: el disco está lleno ({}).")),
                         p);
    case EACCES:
    case EPERM:
    case EROFS:
      return fmt::format(fmt::runtime(msg("A gravação parou: a pasta {} não aceita gravação.",
                                          "The recording stopped: the folder {} is read-only.",
                                          "La grabación se detuvo: la carpeta {} es de solo lectura.")),
                         p);
    default:
      return fmt::format(fmt::runtime(msg("A gravação parou: não foi possível gravar em {} ({}).",
                                          "The recording stopped: couldn't write to {} ({}).",
                                          "La grabación se detuvo: no se pudo escribir en {} ({}).")),
                         p, erro.texto());
  }
}

// With no session it fails without touching the phase or the windows, which may belong to a stop
// already running.
Resultado<ResultadoGravacao> parar_gravacao(Aplicacao& app, const std::shared_ptr<Estado>& estado) {
  std::unique_ptr<SessaoGravacao> sessao = tirar_sessao(*estado);
  if (!sessao)
    return falha(std::string(msg("nenhuma gravação em andamento", "no recording in progress",
                                 "no hay ninguna grabación en curso")));
  return parar_sessao(app, estado, std::move(sessao), std::nullopt);
}

// `sessao` serves only as an address to compare and is never dereferenced, since that recording
// may be gone by now. If another session is in the slot, it is left running.
void parar_por_falha(Aplicacao& app, const std::shared_ptr<Estado>& estado, const SessaoGravacao* sessao,
                     const Erro& erro) {
  std::unique_ptr<SessaoGravacao> s;
  {
    auto g = estado->sessao_gravacao.travar();
    if (g->get() == sessao) s = std::move(*g);
  }
  if (!s) return;  // stopped or discarded meanwhile
  const std::string causa = mensagem_falha_escrita(erro, s->pasta());
  registrar("gravação interrompida: " + causa + " " + erro.texto());
  (void)parar_sessao(app, estado, std::move(s), causa);
}

// The state is held weakly, so a callback kept by the session does not keep the state alive; once
// the state is gone, the call does nothing.
std::function<void(Erro)> aviso_falha_escrita(Aplicacao& app, const std::shared_ptr<Estado>& estado,
                                              const SessaoGravacao* sessao) {
  return [&app, fraco = std::weak_ptr<Estado>(estado), sessao](Erro erro) {
    // Called on a capture thread that the stop joins: the stop runs elsewhere.
    auto parar = [&app, fraco, sessao, erro = std::move(erro)] {
      if (auto e = fraco.lock()) parar_por_falha(app, e, sessao, erro);
    };
    // Either way the capture thread gets control back at once and can be joined.
    if (app.pool)
      app.pool->tarefa(std::move(parar));
    else
      std::thread(std::move(parar)).detach();
  };
}

void descartar(Aplicacao& app, const std::shared_ptr<Estado>& estado) {
  std::unique_ptr<SessaoGravacao> sessao = tirar_sessao(*estado);
  if (!sessao) {
    // A save under way keeps its phase and windows: it ends them itself.
    if (ler_fase(*estado) == Fase::salvando) return;
    // Nothing is recorded or being saved, so only the phase and the windows are reset.
    definir_fase(*estado, app, Fase::ocioso);
    fechar_janelas_gravacao(*estado, app);
    return;
  }
  // A second discard that comes while the folder is being deleted finds no session, sees this
  // phase and returns.
  definir_fase(*estado, app, Fase::salvando);
  esconder_janela(app, "barra");
  (void)no_bloqueante(app.pool, [&]() -> Resultado<void> {
    descartar_gravacao(*estado, std::move(sessao));
    return {};
  });
  definir_fase(*estado, app, Fase::ocioso);
  fechar_janelas_gravacao(*estado, app);
}

}  // namespace nodi
