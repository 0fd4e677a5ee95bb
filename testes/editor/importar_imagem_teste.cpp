// Image import: sizes read from headers built here byte by byte, the stored
// name's extension, and what a refused file leaves behind.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "base/idioma.h"
#include "editor/dimensoes_imagem.h"
#include "editor/importar.h"
#include "pasta_temporaria.h"

namespace nodi {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Builds small PNG, GIF, JPEG and WebP headers as byte vectors, writes them to temporary files and
// checks what the dimension reader and the image import make of them. The byte helpers are chained
// with operator+ into one buffer, which escrever puts on disk. The reader's test hands over an
// open descriptor; the copy tests hand over a source path and a project folder, then check both
// the returned record and what is left under midia/imagens. Error texts are compared in the
// language chosen by the global IDIOMA_UI, so a test that changes it has to put it back to 0.
Bytes be32(std::uint32_t v) {
  return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}
// Gives the low n bytes of v, least significant first: le(3999, 3) is 0x9F, 0x0F, 0x00. n may be
// at most 4, since a shift by 32 bits is undefined.
Bytes le(std::uint32_t v, int n) {
  Bytes b;
  for (int i = 0; i < n; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
  return b;
}
// The left operand is taken by value, so a chain of temporaries keeps appending to one moved
// buffer.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// A view of a literal ends before its terminating zero, so no stray byte follows a tag such as
// IHDR.
Bytes texto(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

// The result is 33 bytes: 8 of signature, 4 of length, 4 of type, 13 of IHDR data and 4 where the
// CRC goes, left at zero. No pixel data follows, so a reader has to settle for the header.
Bytes png(std::uint32_t w, std::uint32_t h) {
  return Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'} + be32(13) + texto("IHDR") + be32(w) + be32(h) +
         Bytes{8, 6, 0, 0, 0, 0, 0, 0, 0};
}
// Segment lengths count their own two bytes, which lets a reader hop from one segment to the next:
// 0x10 covers 2 + 4 + 10, 0x04 covers 2 + 2 and 0x11 covers 2 + 5 + 10. The second 0xFF before
// 0xC0 is a fill byte that has to be skipped. In the frame header the height comes before the
// width.
Bytes jpeg(std::uint16_t w, std::uint16_t h) {
  // APP0 (JFIF) and a table before the frame header, as cameras write.
  return Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10} + texto("JFIF") + Bytes(10, 0) +
         Bytes{0xFF, 0xC4, 0x00, 0x04, 1, 2} + Bytes{0xFF,
                                                     0xFF,
                                                     0xC0,
                                                     0x00,
                                                     0x11,
                                                     8,
                                                     std::uint8_t(h >> 8),
                                                     std::uint8_t(h),
                                                     std::uint8_t(w >> 8),
                                                     std::uint8_t(w)} +
         Bytes(10, 0);
}
// The RIFF size leaves out its own first 8 bytes but counts WEBP, the chunk type and the chunk
// size, hence the 12 added to the body: a 10-byte body declares 22.
Bytes webp(std::string_view tipo, const Bytes& corpo) {
  return texto("RIFF") + le(static_cast<std::uint32_t>(corpo.size() + 12), 4) + texto("WEBP") + texto(tipo) +
         le(static_cast<std::uint32_t>(corpo.size()), 4) + corpo;
}

// n must not exceed the current size, or resize would append zeros instead of cutting. Cutting a
// PNG to 20 bytes keeps the whole width and drops the height.
Bytes cortar(Bytes b, std::size_t n) {
  b.resize(n);
  return b;
}

// The stream is closed when the function returns, so the caller can open the returned path at once
// and find the bytes there.
std::string escrever(const fs::path& p, const Bytes& b) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  return p.string();
}

TEST(DimensoesImagem, Tabela) {
  PastaTemporaria t;
  // VP8L packs width minus one into the low 14 bits and height minus one into the next 14.
  const std::uint32_t vp8l = (300 - 1) | ((200 - 1) << 14);
  // A null erro marks a row that must succeed. The failing rows separate two cases: a file that
  // starts like a known format but ends early, and content (or an empty file) that matches no
  // format.
  struct Caso {
    const char* nome;
    Bytes bytes;
    std::uint32_t w, h;
    const char* erro;
  } casos[] = {
      {"png", png(640, 480), 640, 480, nullptr},
      {"gif87", texto("GIF87a") + le(33, 2) + le(44, 2) + Bytes(8, 0), 33, 44, nullptr},
      {"gif89", texto("GIF89a") + le(1, 2) + le(2, 2), 1, 2, nullptr},
      {"jpeg", jpeg(1920, 1080), 1920, 1080, nullptr},
      {"webp_vp8", webp("VP8 ", Bytes{0x10, 0x02, 0x00, 0x9D, 0x01, 0x2A} + le(320, 2) + le(240, 2)), 320,
       240, nullptr},
      {"webp_vp8l", webp("VP8L", Bytes{0x2F} + le(vp8l, 4)), 300, 200, nullptr},
      {"webp_vp8x", webp("VP8X", Bytes{0x10, 0, 0, 0} + le(4000 - 1, 3) + le(3000 - 1, 3)), 4000, 3000,
       nullptr},
      {"png_cortado", cortar(png(1, 1), 20), 0, 0, "Hit end of file before finding size"},
      {"jpeg_sem_quadro", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 1, 2}, 0, 0,
       "Hit end of file before finding size"},
      {"so_assinatura", Bytes{0x89, 'P', 'N'}, 0, 0, "Hit end of file before finding size"},
      {"texto", texto("isto não é uma imagem\n"), 0, 0, "Could not decode image"},
      {"vazio", {}, 0, 0, "Could not decode image"},
  };
  for (const auto& c : casos) {
    const std::string p = escrever(t.caminho / c.nome, c.bytes);
    const int fd = ::open(p.c_str(), O_RDONLY);
    auto r = ler_dimensoes(fd);
    ::close(fd);
    if (c.erro) {
      ASSERT_FALSE(r) << c.nome;
      EXPECT_EQ(r.error().texto(), c.erro) << c.nome;
    } else {
      // The streamed text is evaluated only when the assertion fails, so error() is not called on
      // a good result.
      ASSERT_TRUE(r) << c.nome << ": " << r.error().texto();
      EXPECT_EQ(r->largura, c.w) << c.nome;
      EXPECT_EQ(r->altura, c.h) << c.nome;
    }
  }
}

// The extension comes back in lower case. A name without one, a dot file, a path with no file name
// and an extension that is not valid UTF-8 fall back to png. A trailing dot counts as an empty
// extension, which the copy test below expects to be refused.
TEST(ImportarImagem, Extensao) {
  EXPECT_EQ(extensao_da_imagem("/a/Foto.PNG"), "png");
  EXPECT_EQ(extensao_da_imagem("/a/foto.JpEg"), "jpeg");
  EXPECT_EQ(extensao_da_imagem("/a/foto"), "png");
  EXPECT_EQ(extensao_da_imagem("/a/.oculto"), "png");
  EXPECT_EQ(extensao_da_imagem("/a/x."), "");
  EXPECT_EQ(extensao_da_imagem("/a/x.tar.GIF"), "gif");
  EXPECT_EQ(extensao_da_imagem("/a/"), "png");
  EXPECT_EQ(extensao_da_imagem("/a/.."), "png");
  EXPECT_EQ(extensao_da_imagem("/a/x.\xff"), "png");
}

// The content decides whether the file is an image and the name decides the stored extension, so a
// JPEG named .png stays .png. The last row fails on both counts and expects the content error,
// which fixes the order of the two checks.
TEST(ImportarImagem, CopiaComNomeEExtensao) {
  PastaTemporaria fonte, projeto;
  struct Caso {
    const char* arquivo;
    Bytes bytes;
    const char* extensao;  // stored with; null: refused with `erro`
    const char* erro;
  } casos[] = {
      {"Foto.PNG", png(2, 3), ".png", nullptr},
      {"jpeg_de_nome_png.png", jpeg(5, 4), ".png", nullptr},
      {"sem_extensao", png(2, 3), ".png", nullptr},
      {"x.", png(2, 3), nullptr, "use PNG, JPG, WebP ou GIF"},
      {"x.bmp", png(2, 3), nullptr, "use PNG, JPG, WebP ou GIF"},
      {"texto.png", texto("ola"), nullptr, "imagem não reconhecida: Could not decode image"},
      {"nem_um_nem_outro.txt", texto("ola"), nullptr, "imagem não reconhecida: Could not decode image"},
  };
  for (const auto& c : casos) {
    const std::string origem = escrever(fonte.caminho / c.arquivo, c.bytes);
    auto r = copiar_imagem(origem, projeto.caminho.string());
    if (!c.extensao) {
      ASSERT_FALSE(r) << c.arquivo;
      EXPECT_EQ(r.error().texto(), c.erro);
      // Refused before any folder was made.
      EXPECT_FALSE(fs::exists(projeto.caminho / "midia")) << c.arquivo;
      continue;
    }
    ASSERT_TRUE(r) << c.arquivo << ": " << r.error().texto();
    EXPECT_EQ(r->arquivo.rfind("midia/imagens/", 0), 0u);
    EXPECT_EQ(fs::path(r->arquivo).extension(), c.extensao);
    const fs::path copia = projeto.caminho / r->arquivo;
    EXPECT_EQ(fs::file_size(copia), c.bytes.size());
    EXPECT_EQ(json::compacto(*r), fmt::format(R"({{"arquivo":"{}","largura":{},"altura":{}}})", r->arquivo,
                                              r->largura, r->altura));
    // Clears the folder so that a later refused row can tell that it created nothing.
    fs::remove_all(projeto.caminho / "midia");
  }
  auto falta = copiar_imagem((fonte.caminho / "nao-ha.png").string(), projeto.caminho.string());
  ASSERT_FALSE(falta);
  EXPECT_EQ(falta.error().texto(), "imagem não reconhecida: No such file or directory (os error 2)");
}

TEST(ImportarImagem, MesmoMilissegundoNaoSobrescreve) {
  PastaTemporaria fonte, projeto;
  const std::string a = escrever(fonte.caminho / "a.png", png(1, 1));
  const std::string b = escrever(fonte.caminho / "b.png", png(2, 2));
  std::vector<std::string> nomes;
  // Twenty quick copies are likely to share a timestamp. Distinct returned names and twenty
  // directory entries together show that no copy replaced another.
  for (int i = 0; i < 20; ++i)
    nomes.push_back(copiar_imagem(i % 2 ? a : b, projeto.caminho.string())->arquivo);
  std::sort(nomes.begin(), nomes.end());
  EXPECT_EQ(std::unique(nomes.begin(), nomes.end()), nomes.end());
  EXPECT_EQ(
      std::distance(fs::directory_iterator(projeto.caminho / "midia" / "imagens"), fs::directory_iterator{}),
      20);
}

// A copy cut short by a file-size limit fails with the system's error and
// leaves nothing in midia/imagens, neither the reserved name nor a part.
TEST(ImportarImagem, CopiaQueFalhaNaoDeixaArquivo) {
  PastaTemporaria fonte, projeto;
  const std::string origem = escrever(fonte.caminho / "grande.png", png(4, 4) + Bytes(200'000, 7));
  pid_t filho = ::fork();
  ASSERT_GE(filho, 0);
  // The size limit applies to a whole process, so it is set in a child. The child leaves through
  // _exit, which keeps the destructors of the two temporary folders and the test framework's
  // reporting in the parent.
  if (filho == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limite{};
    ::getrlimit(RLIMIT_FSIZE, &limite);
    // With SIGXFSZ ignored, a write past the limit returns an error instead of killing the child.
    // The source has 200,033 bytes, so the copy fails partway.
    limite.rlim_cur = 50'000;
    ::setrlimit(RLIMIT_FSIZE, &limite);
    auto r = copiar_imagem(origem, projeto.caminho.string());
    if (!r) std::fprintf(stderr, "%s\n", r.error().texto().c_str());
    ::_exit(r ? 1 : r.error().texto().find("(os error ") != std::string::npos ? 0 : 2);
  }
  int estado = 0;
  ASSERT_EQ(::waitpid(filho, &estado, 0), filho);
  ASSERT_TRUE(WIFEXITED(estado));
  EXPECT_EQ(WEXITSTATUS(estado), 0) << "1: the copy succeeded; 2: another error";
  // is_empty throws on a missing path, so this also requires that the copy got far enough to
  // create the folder.
  EXPECT_TRUE(fs::is_empty(projeto.caminho / "midia" / "imagens"));
}

TEST(ImportarImagem, SemProjetoFalhaAntesDeAbrirOArquivo) {
  EstadoEditor estado;
  IDIOMA_UI = 2;
  auto r = importar_imagem(estado, "/nao/existe.png", nullptr);
  // Restored before the assertions, because a failed ASSERT returns from the test. The source path
  // does not exist either, so the expected text shows that the project is checked first.
  IDIOMA_UI = 0;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().texto(), "ningún proyecto abierto");
}

}  // namespace
}  // namespace nodi
