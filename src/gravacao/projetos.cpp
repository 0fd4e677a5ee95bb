/*
 * Manages the project folders on disk: where they live, which are recent, their thumbnails,
 * renaming and deletion. The folders themselves are the only record: nothing is cached, and each
 * listing reads the disk again. Listing wants the .nodi extension and a projeto.json, while
 * deletion asks only for the latter. Renaming and deletion first pass the path through
 * pasta_do_projeto, so the folder they check is the one they act on.
 */
#include "gravacao/projetos.h"

#include "base/arquivos.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "base/idioma.h"
#include "editor/projeto.h"
#include "exportacao/destino.h"
#include "gravacao/estado.h"
#include "gravacao/recuperar.h"
#include "json/utf8.h"
#include "plataforma/lixeira.h"

namespace nodi {

namespace fs = std::filesystem;

namespace {

// stat follows links, so a dangling link counts as absent, and so does a path that cannot be
// reached for lack of permission.
bool existe(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

// Covers more than ASCII, so a name made only of no-break or ideographic spaces trims to nothing.
bool espaco_unicode(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

struct Caractere {
  char32_t c;
  std::size_t inicio, fim;  // byte range
};

// The text's characters; a byte that starts no valid sequence stands for itself.
std::vector<Caractere> caracteres(std::string_view s) {
  std::vector<Caractere> r;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = json::sequencia_utf8(p + i, s.size() - i);
    char32_t c;
    // The stray byte gets a replacement character but keeps its one-byte range, so the loop
    // advances and cuts made by range still copy the original bytes.
    if (n == 0) {
      n = 1;
      c = 0xFFFD;
    } else if (n == 1) {
      c = p[i];
    } else {
      // The mask drops the length bits of the first byte, and each further byte adds six bits. For
      // C3 A7, n is 2: C3 & 1F is 3, and 3 << 6 | 27 gives E7, "ç".
      c = p[i] & (0xFF >> (n + 1));
      for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (p[i + k] & 0x3F);
    }
    r.push_back({c, i, i + n});
    i += n;
  }
  return r;
}

// Trims by character and cuts by byte. For a two-byte no-break space, "Aula" and a space, a is 1
// and b is 5, so the cut starts at byte 2 and takes 4 bytes.
std::string aparar(const std::string& s) {
  const auto cs = caracteres(s);
  std::size_t a = 0, b = cs.size();
  while (a < b && espaco_unicode(cs[a].c)) ++a;
  while (b > a && espaco_unicode(cs[b - 1].c)) --b;
  // An empty or all-space text ends with both at cs.size(), where cs[a] would be out of range.
  if (a == b) return {};
  return s.substr(cs[a].inicio, cs[b - 1].fim - cs[a].inicio);
}

// A control character (C0, DEL, C1) cuts the folder's name short at a NUL
// or breaks a line in every list of names.
bool caractere_de_controle(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

std::string mensagem_nome() {
  return std::string(msg("use um nome sem", "use a name without", "usa un nombre sin")) +
         " \\ / : * ? \" < > |";
}

// The folder a command acts on, spelled once: "." parts and trailing "/"
// dropped. A ".." part is refused: after a link the kernel and a lexical
// cut disagree on which folder it names, so the folder checked and the one
// moved could differ.
Resultado<fs::path> pasta_do_projeto(const std::string& caminho) {
  const fs::path p(caminho);
  for (const auto& parte : p)
    if (parte == "..")
      return falha(std::string(msg("o caminho do projeto não pode ter partes \"..\"",
                                   "the project's path must not have \"..\" parts",
                                   "la ruta del proyecto no puede tener partes \"..\"")) +
                   ": " + json::utf8_reparado(caminho));
  fs::path normal = p.lexically_normal();
  // Normalising keeps a trailing "/" as an empty file name: "/v/A.nodi/" has none, and its
  // parent_path is "/v/A.nodi". The root has no relative part and stays as it is.
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

}  // namespace

bool caractere_invalido(char32_t c) {
  return caractere_proibido(c);
}

// An empty setting stands for the default folder.
std::string pasta_projetos_atual(Estado& estado) {
  std::string pasta = estado.config.travar()->pasta;
  return pasta.empty() ? estado.pasta_projetos_padrao : pasta;
}

// A failed creation is not reported: the caller gets the path either way.
std::string pasta_projetos(Estado& estado) {
  const std::string p = pasta_projetos_atual(estado);
  std::error_code ec;
  criar_pastas_privadas(p, ec);
  return p;
}

// Newest first. Projects are parsed in that order only until `limite` items are listed, and one
// that cannot be read is skipped without using up a place.
std::vector<ProjetoRecente> listar_recentes(const std::string& pasta, std::uint64_t limite) {
  struct Candidato {
    fs::file_time_type quando;
    fs::path caminho;
  };
  std::vector<Candidato> candidatos;
  // Runs before the scan, so what it leaves in the folder counts in this same listing.
  recuperar_gravacoes(pasta);
  std::error_code ec;
  fs::directory_iterator it(pasta, ec);
  if (ec) return {};
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // An error midway keeps the candidates found so far, whereas a folder that cannot be opened
    // gives an empty list.
    if (ec) break;
    const fs::path& p = it->path();
    if (p.filename().extension() != ".nodi") continue;
    if (!existe(p / "projeto.json")) continue;
    std::error_code e2;
    // This is the folder's own time: it moves when entries are added, removed or renamed in it,
    // not when a file inside is rewritten in place.
    const auto quando = it->last_write_time(e2);
    if (e2) continue;
    candidatos.push_back({quando, p});
  }
  std::stable_sort(candidatos.begin(), candidatos.end(),
                   [](const Candidato& a, const Candidato& b) { return a.quando > b.quando; });
  std::vector<ProjetoRecente> r;
  for (const auto& c : candidatos) {
    if (r.size() >= limite) break;
    auto projeto = ler_projeto(c.caminho.string());
    if (!projeto) continue;
    ProjetoRecente item;
    item.caminho = json::utf8_reparado(c.caminho.string());
    item.nome = projeto->nome;
    item.criado = projeto->criado;
    for (const auto& g : projeto->gravacoes) item.duracao += g.duracao;
    // The size shown is the first recording's; a project without recordings keeps the item's
    // initial values.
    if (!projeto->gravacoes.empty()) {
      item.largura = projeto->gravacoes.front().tela.largura;
      item.altura = projeto->gravacoes.front().tela.altura;
    }
    item.miniatura = existe(c.caminho / "miniatura.jpg");
    item.recuperado = existe(c.caminho / ARQUIVO_RECUPERADO);
    r.push_back(std::move(item));
  }
  return r;
}

Resultado<std::vector<std::uint8_t>> miniatura_projeto(const std::string& caminho) {
  const std::string arquivo = (fs::path(caminho) / "miniatura.jpg").string();
  auto texto = ler_arquivo(arquivo);
  if (!texto) return std::unexpected(texto.error());
  return std::vector<std::uint8_t>(texto->begin(), texto->end());
}

// The new name is saved in projeto.json first, and only then is the folder renamed. A folder that
// cannot take the name is no error: the project keeps its old folder under the new name, and the
// caller's path comes back. After a successful rename the returned path replaces the old one,
// which no longer exists.
Resultado<std::string> renomear_projeto(const std::string& caminho, const std::string& nome) {
  const std::string aparado = aparar(nome);
  if (aparado.empty()) return falha(mensagem_nome());
  for (const auto& c : caracteres(aparado))
    if (caractere_invalido(c.c) || caractere_de_controle(c.c)) return falha(mensagem_nome());

  // "…/Gravação.nodi/" names the same folder: its parent is the projects folder.
  auto pasta = pasta_do_projeto(caminho);
  if (!pasta) return std::unexpected(pasta.error());
  const fs::path antigo = *pasta;
  auto projeto = ler_projeto(antigo.string());
  if (!projeto) return std::unexpected(projeto.error());
  projeto->nome = aparado;
  if (auto r = salvar_projeto(*projeto, antigo.string()); !r) return std::unexpected(r.error());

  const fs::path novo = antigo.parent_path() / (aparado + ".nodi");
  // Two projects may show the same name, but their folders cannot share one, so the later project
  // stays where it is.
  if (novo == antigo || existe(novo)) return caminho;
  // Never over something that appeared since the test above.
  if (::renameat2(AT_FDCWD, antigo.c_str(), AT_FDCWD, novo.c_str(), RENAME_NOREPLACE) != 0) return caminho;
  return novo.string();
}

// The trash is tried first, and the question is asked only where there is none. An empty callback
// counts as a refusal.
Resultado<void> excluir_projeto(const std::string& caminho, const std::function<bool()>& confirmar_exclusao) {
  auto pasta = pasta_do_projeto(caminho);
  if (!pasta) return std::unexpected(pasta.error());
  // Keeps a wrong path from sending an ordinary folder to the trash.
  if (!existe(*pasta / "projeto.json"))
    return falha(std::string(
        msg("não é um projeto do Nodi", "this is not a Nodi project", "no es un proyecto de Nodi")));
  auto r = plataforma::mover_para_lixeira(pasta->string());
  // A trash that failed ends the command here; it does not lead on to permanent deletion.
  if (!r) return std::unexpected(r.error());
  if (*r == plataforma::Lixeira::movido) return {};
  // No trash here: deleted for good only with the user's word.
  if (!confirmar_exclusao || !confirmar_exclusao()) return falha("operation aborted");
  std::error_code ec;
  fs::remove_all(*pasta, ec);
  if (ec) return falha(erro_os(ec.value()));
  return {};
}

}  // namespace nodi
