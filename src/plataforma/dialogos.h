#pragma once
// Native message and file dialogs. Main thread only; each answers through
// its callback once the user has chosen, without blocking the loop.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "plataforma/shell.h"

namespace nodi::plataforma {

enum class TipoMensagem { informacao, aviso, erro, pergunta };

// pergunta shows OK and Cancel and answers true for OK; the others answer true.
void mostrar_mensagem(Janela* pai, TipoMensagem tipo, const std::string& titulo, const std::string& texto,
                      std::function<void(bool)> resposta);

struct FiltroArquivo {
  std::string nome;                    // "Imagens"
  std::vector<std::string> extensoes;  // {"png", "jpg"}
};

struct OpcoesArquivo {
  enum class Modo { abrir, abrir_pasta, salvar };
  Modo modo = Modo::abrir;
  std::string titulo;
  std::vector<FiltroArquivo> filtros;
  std::string caminho_padrao;  // folder to start in, or for salvar the proposed file
};

// The chosen path, or none when cancelled.
void escolher_arquivo(Janela* pai, const OpcoesArquivo& opcoes,
                      std::function<void(std::optional<std::string>)> resposta);

// For automated runs only: every later dialog is answered, without showing
// anything, from the next line of `arquivo` (a path; empty for cancel;
// "sim" or "nao" for a question), and each request is appended to
// `arquivo`.pedidos as one JSON line {tipo, titulo, texto, modo, resposta}.
// A request with no line left is cancelled (a question answers false).
void substituir_dialogos(std::string arquivo);

}  // namespace nodi::plataforma
