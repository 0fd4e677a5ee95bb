#pragma once
// Project folders: where they live, the newest ones, a project's thumbnail,
// renaming and moving one to the trash. No state: everything is read from
// the file system on demand. All but pasta_projetos_atual block.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "json/registro.h"
#include "base/erro.h"

namespace nodi {

struct Estado;

// True exactly for \ / : * ? " < > | (never for control or non-ASCII characters).
bool caractere_invalido(char32_t c);

// The setting `pasta` when not empty (used unchanged), else the default folder.
std::string pasta_projetos_atual(Estado& estado);
// The same, created with its parents (a failure is ignored).
std::string pasta_projetos(Estado& estado);

struct ProjetoRecente {
  std::string caminho;  // lossy UTF-8
  std::string nome;
  std::string criado;
  double duracao = 0.0;  // every recording's, added up
  std::uint32_t largura = 0, altura = 0;  // the first recording's screen video
  bool miniatura = false;
  bool recuperado = false;  // a recording cut short, recovered (recuperado.txt)
};

// The projects of a folder, newest first (by the folder's last write), at
// most `limite`; damaged ones are skipped without counting. A folder that
// cannot be listed gives none. Recordings cut short are recovered first.
std::vector<ProjetoRecente> listar_recentes(const std::string& pasta, std::uint64_t limite);

// The bytes of miniatura.jpg; a failure is the system's description.
Resultado<std::vector<std::uint8_t>> miniatura_projeto(const std::string& caminho);

// Trims the name (Unicode white space), refuses an empty one or one with a
// forbidden character, writes it into projeto.json and renames the folder
// when nothing is in the way. The folder's path afterwards.
Resultado<std::string> renomear_projeto(const std::string& caminho, const std::string& nome);

// Moves the project folder to the trash; where its file system has none,
// deletes it only when `confirmar_exclusao` answers true (the user agreed).
Resultado<void> excluir_projeto(const std::string& caminho, const std::function<bool()>& confirmar_exclusao);

}  // namespace nodi

template <>
struct nodi::json::Registro<nodi::ProjetoRecente> {
  static constexpr std::string_view nome = "ProjetoRecente";
  static constexpr auto campos = std::tuple{
      campo("caminho", &ProjetoRecente::caminho, Tipo::Obrigatorio),
      campo("nome", &ProjetoRecente::nome, Tipo::Obrigatorio),
      campo("criado", &ProjetoRecente::criado, Tipo::Obrigatorio),
      campo("duracao", &ProjetoRecente::duracao, Tipo::Obrigatorio),
      campo("largura", &ProjetoRecente::largura, Tipo::Obrigatorio),
      campo("altura", &ProjetoRecente::altura, Tipo::Obrigatorio),
      campo("miniatura", &ProjetoRecente::miniatura, Tipo::Obrigatorio),
      campo("recuperado", &ProjetoRecente::recuperado, Tipo::Padrao),
  };
};
