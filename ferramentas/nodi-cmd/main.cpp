// nodi-cmd: drives the back end's commands from a script on standard input,
// exactly as a page would, and prints every answer. Lines:
//   cmd NAME JSON    call a command and wait for its answer
//   dorme MS         let the main loop run for MS milliseconds
// Answers print as "NAME J <json>", "NAME B <n> bytes" or "NAME E <text>".
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "json/json.h"
#include "lib/aplicacao.h"
#include "lib/despachante.h"
#include "lib/executar.h"
#include "plataforma/ativos_web.h"
#include "plataforma/ponte.h"
#include "plataforma/pool.h"
#include "plataforma/shell.h"

namespace {

using namespace nodi;

// How long one command may take before the script gives up on it.
constexpr auto LIMITE_RESPOSTA = std::chrono::seconds(60);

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

}  // namespace

int main() {
  plataforma::OpcoesShell opcoes;
  opcoes.ativos = plataforma::ativos_web();
  auto shell = plataforma::Shell::iniciar(opcoes);
  if (!shell) std::fprintf(stderr, "nodi-cmd: sem tela (%s); seguindo sem janelas\n", shell.error().texto().c_str());
  plataforma::Pool pool;
  Aplicacao app;
  app.shell = shell ? shell->get() : nullptr;
  app.pool = &pool;
  if (app.shell) preparar_app(app);

  std::string linha;
  int codigo = 0;
  while (std::getline(std::cin, linha)) {
    std::istringstream in(linha);
    std::string verbo;
    in >> verbo;
    if (verbo.empty() || verbo[0] == '#') continue;
    if (verbo == "dorme") {
      long ms = 0;
      in >> ms;
      if (app.shell)
        plataforma::Shell::rodar_ate([] { return false; }, std::chrono::milliseconds(ms));
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      continue;
    }
    if (verbo != "cmd") {
      std::fprintf(stderr, "nodi-cmd: linha desconhecida: %s\n", linha.c_str());
      codigo = 2;
      continue;
    }
    std::string nome, resto;
    in >> nome;
    std::getline(in, resto);
    const auto p = resto.find_first_not_of(' ');
    resto = p == std::string::npos ? "" : resto.substr(p);

    struct Espera {
      std::mutex m;
      std::condition_variable cv;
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
      espera->cv.notify_all();
    });
    // A copy shares the call, so an unknown name is answered as the shell would.
    const plataforma::Respondedor resposta = c.responder;
    if (!despachar_comando(app, std::move(c))) resposta.erro("Command " + nome + " not found");
    auto pronto = [&] {
      std::lock_guard l(espera->m);
      return espera->envelope.has_value();
    };
    if (app.shell) {
      plataforma::Shell::rodar_ate(pronto, LIMITE_RESPOSTA);
    } else {
      std::unique_lock l(espera->m);
      espera->cv.wait_for(l, LIMITE_RESPOSTA, [&] { return espera->envelope.has_value(); });
    }
    std::lock_guard l(espera->m);
    if (!espera->envelope) {
      std::printf("%s E (sem resposta)\n", nome.c_str());
      codigo = 1;
    } else {
      std::printf("%s %s\n", nome.c_str(), descrever_envelope(*espera->envelope).c_str());
    }
    std::fflush(stdout);
  }
  return codigo;
}
