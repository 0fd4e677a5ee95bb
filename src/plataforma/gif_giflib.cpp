#include <gif_lib.h>

#include <cstring>
#include <optional>
#include <vector>

#include "plataforma/gif.h"

namespace nodi::plataforma {

struct CodificadorGif::Estado {
  SaidaGif saida;
  std::optional<Erro> erro_saida;  // the sink's own error, kept over giflib's code
  GifFileType* gif = nullptr;
  ~Estado() {
    if (gif) {
      // A file dropped unclosed gets no trailer: the sink may be gone by
      // now, so closing only frees the handle.
      erro_saida = Erro("dropped");
      int e = 0;
      EGifCloseFile(gif, &e);
    }
  }
};

namespace {

int escrever_saida(GifFileType* g, const GifByteType* dados, int n) {
  auto* e = static_cast<CodificadorGif::Estado*>(g->UserData);
  if (e->erro_saida) return 0;
  if (auto r = e->saida({dados, std::size_t(n)}); !r) {
    e->erro_saida = r.error();
    return 0;
  }
  return n;
}

Resultado<void> resultado(CodificadorGif::Estado& e, int rc, const char* passo) {
  if (rc == GIF_OK) return {};
  if (e.erro_saida) return falha(*e.erro_saida);
  const char* texto = GifErrorString(e.gif ? e.gif->Error : 0);
  return falha(Erro(texto ? texto : "GIF").contexto(passo));
}

struct Mapa {
  ColorMapObject* m = nullptr;
  ~Mapa() { GifFreeMapObject(m); }
};

}  // namespace

CodificadorGif::CodificadorGif(std::unique_ptr<Estado> e) : estado_(std::move(e)) {}
CodificadorGif::CodificadorGif(CodificadorGif&&) noexcept = default;
CodificadorGif& CodificadorGif::operator=(CodificadorGif&&) noexcept = default;
CodificadorGif::~CodificadorGif() = default;

Resultado<CodificadorGif> CodificadorGif::criar(SaidaGif saida, std::uint16_t largura, std::uint16_t altura) {
  auto e = std::make_unique<Estado>();
  e->saida = std::move(saida);
  int erro = 0;
  e->gif = EGifOpen(e.get(), escrever_saida, &erro);
  if (!e->gif) return falha(Erro(GifErrorString(erro) ? GifErrorString(erro) : "GIF").contexto("EGifOpen"));
  EGifSetGifVersion(e->gif, true);
  // Two black entries: the smallest table there is, which no frame uses.
  const GifColorType preto[2] = {{0, 0, 0}, {0, 0, 0}};
  Mapa global{GifMakeMapObject(2, preto)};
  if (!global.m) return falha("GifMakeMapObject");
  if (auto r = resultado(*e, EGifPutScreenDesc(e->gif, largura, altura, 1, 0, global.m), "EGifPutScreenDesc");
      !r)
    return std::unexpected(r.error());
  return CodificadorGif(std::move(e));
}

Resultado<void> CodificadorGif::repetir_sempre() {
  Estado& e = *estado_;
  const GifByteType sub[3] = {1, 0, 0};  // sub-block 1, repeat count 0: forever
  int rc = EGifPutExtensionLeader(e.gif, APPLICATION_EXT_FUNC_CODE);
  if (rc == GIF_OK) rc = EGifPutExtensionBlock(e.gif, 11, "NETSCAPE2.0");
  if (rc == GIF_OK) rc = EGifPutExtensionBlock(e.gif, 3, sub);
  if (rc == GIF_OK) rc = EGifPutExtensionTrailer(e.gif);
  return resultado(e, rc, "loop extension");
}

Resultado<void> CodificadorGif::escrever(const QuadroIndexado& q) {
  Estado& e = *estado_;
  if (q.paleta.empty() || q.paleta.size() > 256 || q.largura == 0 || q.altura == 0 ||
      q.indices.size() != std::size_t(q.largura) * q.altura)
    return falha("GIF frame: bad size");
  // Disposal 1 (do not dispose), no user input, no transparent colour; the
  // control block is written by hand, as the library's own would name a
  // transparent index.
  const GifByteType controle[4] = {0x04, GifByteType(q.atraso & 0xFF), GifByteType(q.atraso >> 8), 0};
  if (auto r = resultado(e, EGifPutExtension(e.gif, GRAPHICS_EXT_FUNC_CODE, 4, controle), "EGifPutExtension");
      !r)
    return r;
  // The table holds a power of two of entries, padded with black.
  int tamanho = 2;
  while (tamanho < int(q.paleta.size())) tamanho *= 2;
  std::vector<GifColorType> cores(std::size_t(tamanho), GifColorType{0, 0, 0});
  for (std::size_t i = 0; i < q.paleta.size(); ++i)
    cores[i] = {q.paleta[i][0], q.paleta[i][1], q.paleta[i][2]};
  Mapa local{GifMakeMapObject(tamanho, cores.data())};
  if (!local.m) return falha("GifMakeMapObject");
  if (auto r = resultado(e, EGifPutImageDesc(e.gif, q.x, q.y, q.largura, q.altura, false, local.m),
                         "EGifPutImageDesc");
      !r)
    return r;
  std::vector<GifPixelType> linha(q.largura);
  for (std::uint32_t y = 0; y < q.altura; ++y) {
    std::memcpy(linha.data(), q.indices.data() + std::size_t(y) * q.largura, q.largura);
    if (auto r = resultado(e, EGifPutLine(e.gif, linha.data(), q.largura), "EGifPutLine"); !r) return r;
  }
  return {};
}

Resultado<void> CodificadorGif::fechar() {
  Estado& e = *estado_;
  int erro = 0;
  const int rc = EGifCloseFile(e.gif, &erro);  // writes the trailer, frees the handle either way
  e.gif = nullptr;
  if (e.erro_saida) return falha(*e.erro_saida);  // the library does not report a lost trailer
  if (rc == GIF_OK) return {};
  return falha(Erro(GifErrorString(erro) ? GifErrorString(erro) : "GIF").contexto("EGifCloseFile"));
}

}  // namespace nodi::plataforma
