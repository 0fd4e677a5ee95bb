#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include <fmt/format.h>

#include "base/arquivos.h"
#include "base/idioma.h"
#include "editor/dimensoes_imagem.h"
#include "editor/importar.h"
#include "json/utf8.h"
#include "plataforma/bloqueante.h"

namespace nodi {

namespace {

// The annotation pictures' limit a side, as the export renders them.
constexpr std::uint32_t LADO_MAXIMO_IMAGEM_IMPORTADA = 8192;

bool utf8_valido(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = json::sequencia_utf8(p + i, s.size() - i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

}  // namespace

std::string extensao_da_imagem(std::string_view caminho) {
  const auto barra = caminho.find_last_of("/\\");
  const std::string_view nome = barra == std::string_view::npos ? caminho : caminho.substr(barra + 1);
  const auto ponto = nome.rfind('.');
  if (nome.empty() || nome == ".." || ponto == std::string_view::npos || ponto == 0) return "png";
  std::string ext(nome.substr(ponto + 1));
  if (!utf8_valido(ext)) return "png";
  // Only ASCII extensions are accepted, and no other character lowers into
  // one of them, so lowering ASCII alone decides the same.
  for (auto& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

Resultado<ImagemImportada> copiar_imagem(const std::string& caminho, const std::string& pasta) {
  const auto nao_reconhecida = [](const Erro& e) {
    return falha(fmt::format(fmt::runtime(msg("imagem não reconhecida: {}", "image not recognized: {}",
                                              "imagen no reconocida: {}")),
                             e.texto()));
  };
  auto arquivo = ArquivoComum::abrir(caminho);
  if (!arquivo) return nao_reconhecida(arquivo.error());
  auto dimensoes = ler_dimensoes(arquivo->fd());
  if (!dimensoes) return nao_reconhecida(dimensoes.error());
  // What the export draws a picture with is bounded; a header may claim any size.
  if (dimensoes->largura > LADO_MAXIMO_IMAGEM_IMPORTADA || dimensoes->altura > LADO_MAXIMO_IMAGEM_IMPORTADA)
    return falha(fmt::format(fmt::runtime(msg("imagem grande demais: {}x{} (no máximo {} px de lado)",
                                              "picture too large: {}x{} (at most {} px a side)",
                                              "imagen demasiado grande: {}x{} (como máximo {} px de lado)")),
                             dimensoes->largura, dimensoes->altura, LADO_MAXIMO_IMAGEM_IMPORTADA));

  const std::string ext = extensao_da_imagem(caminho);
  if (ext != "png" && ext != "jpg" && ext != "jpeg" && ext != "webp" && ext != "gif")
    return falha(std::string(
        msg("use PNG, JPG, WebP ou GIF", "use PNG, JPG, WebP or GIF", "usa PNG, JPG, WebP o GIF")));

  std::error_code ec;
  const std::string pasta_imagens = juntar_caminho(pasta, "midia/imagens");
  criar_pastas_privadas(pasta_imagens, ec);
  if (ec) return falha(erro_os(ec.value()));

  // The next free stamp, taken by creating the file only when it is absent.
  ImagemImportada r{"", dimensoes->largura, dimensoes->altura};
  std::string destino;
  for (std::uint64_t carimbo = carimbo_ms();; ++carimbo) {
    const std::string nome = fmt::format("{}.{}", carimbo, ext);
    destino = juntar_caminho(pasta_imagens, nome);
    const int novo = ::open(destino.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (novo >= 0) {
      ::close(novo);
      r.arquivo = "midia/imagens/" + nome;
      break;
    }
    if (errno != EEXIST) return falha(erro_os(errno));
  }
  std::filesystem::copy_file(caminho, destino, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) {
    // The reserved name goes too: nothing half copied is left in the project.
    std::error_code ignorado;
    std::filesystem::remove(destino, ignorado);
    return falha(erro_os(ec.value()));
  }
  return r;
}

Resultado<ImagemImportada> importar_imagem(EstadoEditor& estado, const std::string& caminho,
                                           plataforma::Pool* pool) {
  auto pasta = pasta_do_projeto_aberto(estado);
  if (!pasta) return falha(pasta.error());
  return no_bloqueante(pool, [caminho, pasta = std::move(*pasta)] { return copiar_imagem(caminho, pasta); });
}

}  // namespace nodi
