#pragma once
// What the media server's real tests share: a plain HTTP request, and the
// test page in a real web view running one scenario at a time.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "plataforma/ativos_web.h"
#include "plataforma/shell.h"

namespace nodi::teste {

// One HTTP/1.0 request to the loopback server; the whole answer back.
inline std::string pedir(std::uint16_t porta, const std::string& caminho, const std::string& host,
                         const std::string& extra = "") {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(porta);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return "sem conexão";
  const std::string pedido = "GET " + caminho + " HTTP/1.0\r\nHost: " + host + "\r\n" + extra + "\r\n";
  (void)::write(s, pedido.data(), pedido.size());
  std::string resposta;
  char b[65536];
  for (ssize_t n; (n = ::read(s, b, sizeof b)) > 0;) resposta.append(b, static_cast<std::size_t>(n));
  ::close(s);
  return resposta;
}

// The test page in the window "main"; `cenario` runs one scenario and
// answers its report ("" when none came in time).
class PaginaTeste {
public:
  bool abrir() {
    auto shell =
        plataforma::Shell::iniciar({.ativos = plataforma::ativos_web_teste(), .console_na_saida = true});
    if (!shell) return false;
    shell_ = std::move(*shell);
    shell_->ao_comando([this](plataforma::Chamada&& c) {
      auto a = nlohmann::json::parse(std::get<std::string>(c.carga).empty() ? "{}"
                                                                            : std::get<std::string>(c.carga));
      if (c.comando == "teste_pronto")
        prontas_.insert(c.janela);
      else if (c.comando == "teste_relatorio")
        relatorios_[a["cenario"]] = a["detalhe"];
      else if (c.comando != "janela_pronta")
        return false;
      c.responder.json("null");
      return true;
    });
    plataforma::OpcoesJanela o;
    o.rotulo = "main";
    o.url = "nodi://app/teste.html";
    if (!shell_->criar_janela(o)) return false;
    return plataforma::Shell::rodar_ate([&] { return prontas_.contains("main"); }, std::chrono::seconds(20));
  }

  std::string cenario(const nlohmann::json& pedido, std::chrono::seconds espera) {
    const std::string nome = pedido["nome"];
    relatorios_.erase(nome);
    if (!shell_->emitir_para("main", "teste-cenario", pedido.dump())) return "";
    if (!plataforma::Shell::rodar_ate([&] { return relatorios_.contains(nome); }, espera)) return "";
    return relatorios_[nome];
  }

private:
  std::unique_ptr<plataforma::Shell> shell_;
  std::set<std::string> prontas_;
  std::map<std::string, std::string> relatorios_;
};

}  // namespace nodi::teste
