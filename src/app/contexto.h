#pragma once
// The built-in configuration the shell starts with: identity, the main
// window, the updater's settings. Fixed at build time; no user data.
#include <string>

namespace nodi {

struct DefinicaoJanela {
  std::string rotulo;
  std::string url;
  std::string titulo;
  unsigned largura = 0, altura = 0;          // inner size, logical pixels
  unsigned largura_min = 0, altura_min = 0;  // logical pixels
  std::string cor_fundo;
  bool visivel = false;
  bool decoracoes = false;
  bool redimensionavel = true;
};

struct ConfigAtualizador {
  // The service's address followed by the path with the placeholders
  // {{target}}, {{arch}} and {{current_version}}. Empty: no service set.
  std::string endpoint;
  // Base64 of a whole minisign public-key file. Empty: no key set, and
  // nothing can be installed.
  std::string chave_publica;
  // Test builds only: the service address may come from the environment
  // (NODI_ATUALIZACAO_SERVICO) and be plain http on the loopback.
  bool servico_de_teste = false;
};

struct Contexto {
  std::string nome;
  std::string versao;
  std::string identificador;
  DefinicaoJanela main;
  ConfigAtualizador atualizador;
};

// Generated from the build's settings.
Contexto contexto_gerado();

// Once per process, at start-up.
Contexto criar_contexto();

// The context made at start-up (criar_contexto's result), for the commands.
const Contexto& contexto_atual();

}  // namespace nodi
