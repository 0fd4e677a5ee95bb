// nodi-cmd: drives the back end's commands from a script on standard input,
// exactly as a page would, and prints every answer, event and channel
// message. Lines:
//   cmd NAME JSON       call a command and wait for its answer
//   dorme MS            let the main loop run for MS milliseconds
//   canal N             open channel N; pass it as {"__canal":N}
//   espera EVENT MS     run the loop until EVENT is emitted (at most MS ms)
//   sh COMMAND          run a shell command (xdotool, xwininfo...) and wait
//   sessao JSON         store a stand-in capture session, phase "contagem":
//                       {} a monitor, {"regiao":[x,y,w,h]} or {"janela":xid}
//   falha_video TEXT    leave TEXT as the stored session's encoding error
// Answers print as "NAME J <json>", "NAME B <n> bytes" or "NAME E <text>";
// events as "EVENTO <label|*> NAME <payload>"; channel messages as
// "CANAL N <json>". With --sintetico the state gets a stand-in engine whose
// level peaks are 0.5 and 0.25.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "base/aplicacao.h"
#include "gravacao/atalhos.h"
#include "gravacao/estado.h"
#include "gravacao/sessao_sintetica.h"
#include "json/json.h"
#include "app/despachante.h"
#include "app/executar.h"
#include "plataforma/atalhos.h"
#include "plataforma/ativos_web.h"
#include "plataforma/memoria.h"
#include "plataforma/ponte.h"
#include "plataforma/pool.h"
#include "plataforma/shell.h"

namespace {

using namespace nodi;

// How long one command may take before the script gives up on it.
constexpr auto LIMITE_RESPOSTA = std::chrono::seconds(60);

std::mutex TRAVA_SAIDA;
void imprimir(const std::string& linha) {
  std::lock_guard l(TRAVA_SAIDA);
  std::fwrite(linha.data(), 1, linha.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string descrever_envelope(const std::string& e) {
  if (e.empty()) return "?";
  const char tipo = e[0];
  const std::string resto = e.substr(1);
  if (tipo == 'B') {
    const auto b = plataforma::de_base64(resto);
    return "B " + std::to_string(b ? b->size() : 0) + " bytes";
  }
  if (tipo == 'E') {
    auto v = json::analisar_valor(resto);
    if (v && v->texto()) return "E " + *v->texto();
  }
  return std::string(1, tipo) + " " + resto;
}

// The real shell, with the events and the script's channels printed.
class ShellRoteiro final : public plataforma::Shell {
public:
  explicit ShellRoteiro(std::unique_ptr<plataforma::Shell> real) : real_(std::move(real)) {}

  void ao_comando(Despachante d) override { real_->ao_comando(std::move(d)); }
  void ao_evento_janela(TratadorEventoJanela t) override { real_->ao_evento_janela(std::move(t)); }
  Resultado<void> registrar_esquema(const std::string& nome, TratadorEsquema t) override {
    return real_->registrar_esquema(nome, std::move(t));
  }
  Resultado<plataforma::Janela*> criar_janela(const plataforma::OpcoesJanela& o) override {
    return real_->criar_janela(o);
  }
  plataforma::Janela* janela(std::string_view rotulo) override { return real_->janela(rotulo); }
  std::vector<std::string> rotulos() const override { return real_->rotulos(); }
  Resultado<void> emitir(std::string nome, std::string json) override {
    anotar("*", nome, json);
    return real_->emitir(std::move(nome), std::move(json));
  }
  Resultado<void> emitir_para(std::string rotulo, std::string nome, std::string json) override {
    anotar(rotulo, nome, json);
    return real_->emitir_para(std::move(rotulo), std::move(nome), std::move(json));
  }
  plataforma::Canal canal(const plataforma::Chamada& c, std::uint64_t id) override {
    if (c.janela == "nodi-cmd") return novo_canal(0, 0, id);
    return real_->canal(c, id);
  }
  int executar() override { return real_->executar(); }
  void sair(int codigo) override { real_->sair(codigo); }

  void abrir(std::uint64_t id) {
    std::lock_guard l(trava_);
    abertos_.insert(id);
  }
  // Whether the event was emitted since the last call with that name.
  bool visto(const std::string& nome) {
    std::lock_guard l(trava_);
    return vistos_.erase(nome) > 0;
  }
  void esquecer(const std::string& nome) {
    std::lock_guard l(trava_);
    vistos_.erase(nome);
  }

protected:
  bool enviar_canal(std::uint64_t, std::uint64_t, std::uint64_t id, std::string envelope) override {
    {
      std::lock_guard l(trava_);
      if (!abertos_.contains(id)) return false;
    }
    imprimir("CANAL " + std::to_string(id) + " " + (envelope.empty() ? "" : envelope.substr(1)));
    return true;
  }
  bool vista_viva(std::uint64_t, std::uint64_t) const override { return true; }

private:
  void anotar(const std::string& rotulo, const std::string& nome, const std::string& json) {
    imprimir("EVENTO " + rotulo + " " + nome + " " + (json.empty() ? "null" : json));
    std::lock_guard l(trava_);
    vistos_.insert(nome);
  }

  std::unique_ptr<plataforma::Shell> real_;
  std::mutex trava_;
  std::set<std::uint64_t> abertos_;
  std::multiset<std::string> vistos_;
};

void guardar_sessao(Aplicacao& app, const std::string& texto) {
  auto estado = app.estado<Estado>();
  if (!estado) return;
  AlvoSintetico alvo;
  auto monitores = estado->motor->listar_monitores();
  alvo.monitor = monitores.empty() ? monitor_sintetico() : monitores.front();
  alvo.pasta = "";
  if (auto v = json::analisar_valor(texto.empty() ? "{}" : texto)) {
    if (const json::Valor* r = v->campo("regiao")) {
      if (auto a = json::de_valor<std::array<std::int32_t, 4>>(*r))
        alvo.regiao = RetanguloMonitor{(*a)[0], (*a)[1], (*a)[2], (*a)[3]};
    }
    if (const json::Valor* j = v->campo("janela")) {
      if (auto x = json::de_valor<std::uint64_t>(*j)) alvo.janela = alvo.janela_frente = *x;
    }
  }
  *estado->sessao_gravacao.travar() = std::make_unique<SessaoSintetica>(std::move(alvo));
  definir_fase(*estado, app, Fase::contagem);
  imprimir("sessao ok");
}

}  // namespace

int main(int argc, char** argv) {
  plataforma::ajustar_alocador();
  const bool sintetico = argc > 1 && std::strcmp(argv[1], "--sintetico") == 0;
  plataforma::OpcoesShell opcoes;
  opcoes.ativos = plataforma::ativos_web();
  auto real = plataforma::Shell::iniciar(opcoes);
  if (!real)
    std::fprintf(stderr, "nodi-cmd: sem tela (%s); seguindo sem janelas\n", real.error().texto().c_str());
  std::unique_ptr<ShellRoteiro> shell;
  if (real) shell = std::make_unique<ShellRoteiro>(std::move(*real));
  plataforma::Pool pool;
  Aplicacao app;
  app.shell = shell.get();
  app.pool = &pool;
  if (sintetico) {
    auto motor = std::make_shared<MotorSintetico>(std::vector<InfoMonitor>{monitor_sintetico()});
    auto estado = std::make_shared<Estado>(".", "Nodi", Config{}, motor);
    *estado->monitores_audio.travar() = std::make_unique<MonitoresSinteticos>(0.5f, 0.25f);
    app.registrar_estado(estado);
  }
  if (app.shell) {
    preparar_app(app);
    auto atalhos = plataforma::registrar_atalhos_globais(
        [&app](plataforma::Atalho a, plataforma::EstadoAtalho e) { tratar_atalho(app, a, e); });
    if (!atalhos) std::fprintf(stderr, "nodi-cmd: %s\n", atalhos.error().texto().c_str());
  }
  auto rodar = [&](std::chrono::milliseconds ms, const std::function<bool()>& pronto) {
    if (app.shell) return plataforma::Shell::rodar_ate(pronto, ms);
    auto fim = std::chrono::steady_clock::now() + ms;
    while (!pronto() && std::chrono::steady_clock::now() < fim)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return pronto();
  };

  std::string linha;
  int codigo = 0;
  while (std::getline(std::cin, linha)) {
    std::istringstream in(linha);
    std::string verbo;
    in >> verbo;
    if (verbo.empty() || verbo[0] == '#') continue;
    std::string resto;
    std::getline(in, resto);
    const auto p = resto.find_first_not_of(' ');
    resto = p == std::string::npos ? "" : resto.substr(p);
    if (verbo == "dorme") {
      rodar(std::chrono::milliseconds(std::atol(resto.c_str())), [] { return false; });
      continue;
    }
    if (verbo == "canal") {
      if (shell) shell->abrir(std::strtoull(resto.c_str(), nullptr, 10));
      continue;
    }
    if (verbo == "sh") {
      const int r = std::system(resto.c_str());
      imprimir("sh " + std::to_string(r));
      continue;
    }
    if (verbo == "sessao") {
      guardar_sessao(app, resto);
      continue;
    }
    if (verbo == "falha_video") {
      bool feito = false;
      if (auto estado = app.estado<Estado>()) {
        auto s = estado->sessao_gravacao.travar();
        if (*s) (*s)->anotar_erro_video(resto);
        feito = static_cast<bool>(*s);
      }
      imprimir(std::string("falha_video ") + (feito ? "ok" : "sem sessao"));
      continue;
    }
    if (verbo == "espera") {
      std::istringstream a(resto);
      std::string nome;
      long ms = 0;
      a >> nome >> ms;
      const bool ok = shell && rodar(std::chrono::milliseconds(ms), [&] { return shell->visto(nome); });
      imprimir(std::string("espera ") + nome + (ok ? " ok" : " expirou"));
      if (!ok) codigo = 1;
      continue;
    }
    if (verbo != "cmd") {
      std::fprintf(stderr, "nodi-cmd: linha desconhecida: %s\n", linha.c_str());
      codigo = 2;
      continue;
    }
    std::string nome;
    {
      std::istringstream a(resto);
      a >> nome;
      std::getline(a, resto);
      const auto q = resto.find_first_not_of(' ');
      resto = q == std::string::npos ? "" : resto.substr(q);
    }

    struct Espera {
      std::mutex m;
      std::optional<std::string> envelope;
    };
    auto espera = std::make_shared<Espera>();
    plataforma::Chamada c;
    c.comando = nome;
    c.carga = resto;
    c.janela = "nodi-cmd";
    c.responder = plataforma::Respondedor::para(nome, [espera](std::string envelope) {
      std::lock_guard l(espera->m);
      espera->envelope = std::move(envelope);
    });
    // A copy shares the call, so an unknown name is answered as the shell would.
    const plataforma::Respondedor resposta = c.responder;
    if (!despachar_comando(app, std::move(c))) resposta.erro("Command " + nome + " not found");
    rodar(LIMITE_RESPOSTA, [&] {
      std::lock_guard l(espera->m);
      return espera->envelope.has_value();
    });
    std::lock_guard l(espera->m);
    if (!espera->envelope) {
      imprimir(nome + " E (sem resposta)");
      codigo = 1;
    } else {
      imprimir(nome + " " + descrever_envelope(*espera->envelope));
    }
  }
  // The product's detached threads (warm-up, status, follower) outlive a
  // short script; they would find the shell gone. End here, as the product
  // ends its process.
  std::fflush(stdout);
  std::_Exit(codigo);
}
