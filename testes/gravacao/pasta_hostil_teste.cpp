// A projects folder where one project's files are FIFOs, links to /dev/zero
// or folders: every reader answers at once with an error that names the
// file, and the start screen still lists the other projects. Pictures whose
// size is past what the export draws are refused before their pixels exist.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "apoio.h"
#include "base/idioma.h"
#include "editor/cursor/log.h"
#include "editor/importar.h"
#include "editor/projeto.h"
#include "gravacao/projetos.h"
#include "plataforma/png.h"

namespace fs = std::filesystem;
using namespace nodi;

namespace {

// Upper bound for one read, not a delay: a reader that answers sooner ends the wait at once, so
// only a blocked one costs the full five seconds.
constexpr auto PRAZO = std::chrono::seconds(5);

// Each kind traps a plain read differently: opening a FIFO for reading blocks until a writer
// appears, /dev/zero never reaches an end of file, and a folder can be opened but not read as a
// file.
enum class Tipo { fifo, zero, pasta };
constexpr Tipo TIPOS[] = {Tipo::fifo, Tipo::zero, Tipo::pasta};
const char* nome_tipo(Tipo t) {
  return t == Tipo::fifo ? "FIFO" : t == Tipo::zero ? "link to /dev/zero" : "folder";
}

// The path `p` must still be free: mkfifo fails and create_symlink throws on an existing one. A
// failed ASSERT here leaves only this helper, and the calling test goes on.
void hostil(const fs::path& p, Tipo t) {
  fs::create_directories(p.parent_path());
  switch (t) {
    case Tipo::fifo: ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0) << p; break;
    case Tipo::zero: fs::create_symlink("/dev/zero", p); break;
    case Tipo::pasta: fs::create_directory(p); break;
  }
}

// Runs `f` on a thread of its own; false when it has not answered within
// the time (the thread is left behind, blocked).
bool responde(std::function<void()> f) {
  // Shared with the thread, so that a reader finishing after the deadline still finds a living
  // promise to set.
  auto feito = std::make_shared<std::promise<void>>();
  auto fim = feito->get_future();
  // Detached because a join would wait for the blocked reader, and so would the destructor of a
  // future from std::async.
  std::thread([f = std::move(f), feito] {
    f();
    feito->set_value();
  }).detach();
  return fim.wait_for(PRAZO) == std::future_status::ready;
}

// `nome` goes into the JSON unescaped, so it must hold no quotes or backslashes. The size, rate
// and frame count match the video made in SetUp.
std::string projeto_json(const std::string& nome) {
  return R"({"versao":1,"nome":")" + nome +
         R"(","criado":"2025-01-02T03:04:05","gravacoes":[{"id":"g1",)"
         R"("alvo":{"tipo":"monitor","id":1,"nome":"screen"},"duracao":1.0,"tela":{"arquivo":"midia/tela.mp4",)"
         R"("largura":320,"altura":240,"fps":30,"quadros":30,"caminho":"software"},"sistema":null,)"
         R"("microfone":null,"cursor":null,"webcam":null,"teclas":null}]})";
}

class PastaHostil : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's in place, so `raiz` is taken from the string only
    // after the call.
    std::string modelo = (fs::temp_directory_path() / "nodi-hostil-XXXXXX").string();
    ASSERT_NE(::mkdtemp(modelo.data()), nullptr);
    raiz = modelo;
    // A global that outlives the fixture; TearDown puts 0 back so later tests in the process do
    // not inherit this value.
    IDIOMA_UI = 1;
    video = raiz / "video.mp4";
    // The fragmented layout puts the header first and the frames in self-described pieces, so the
    // file needs no closing index, as suits a recording cut short.
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=30 -t 1 -c:v libx264 "
                           "-pix_fmt yuv420p -movflags frag_keyframe+empty_moov '" +
                           video.string() + "'")
                              .c_str()),
              0);
  }
  void TearDown() override {
    IDIOMA_UI = 0;
    // Removes links themselves without following them, and unlinks FIFOs without opening them, so
    // the cleanup cannot hang on what the tests made.
    fs::remove_all(raiz);
  }

  // A fresh projects folder holding one good project.
  fs::path projetos(const std::string& nome) {
    // `nome` must differ for each case in a test, or the special files of an earlier case would
    // still be there.
    const fs::path p = raiz / nome;
    fs::create_directories(p / "Bom.nodi" / "midia");
    std::ofstream(p / "Bom.nodi" / "projeto.json") << projeto_json("Bom");
    return p;
  }
  // The start screen answers in time and still shows the good project.
  void lista_o_bom(const fs::path& pasta, const std::string& caso) {
    // The lambda owns its list and its copy of the path, so a late reader touches nothing of this
    // frame. The list is read only once `responde` has returned true.
    auto r = std::make_shared<std::vector<ProjetoRecente>>();
    ASSERT_TRUE(responde([r, pasta] { *r = listar_recentes(pasta.string(), 10); })) << caso;
    bool bom = false;
    // Looks for the name and not a count, since the special project may or may not be listed as
    // well.
    for (const auto& p : *r) bom = bom || p.nome == "Bom";
    EXPECT_TRUE(bom) << caso;
  }

  fs::path raiz, video;
};

TEST_F(PastaHostil, OProjetoJsonEspecialNaoPrendeNemEscondeOsOutros) {
  int n = 0;
  for (Tipo t : TIPOS) {
    const std::string caso = std::string("projeto.json as ") + nome_tipo(t);
    const fs::path pasta = projetos("p" + std::to_string(++n));
    fs::create_directories(pasta / "Hostil.nodi" / "midia");
    // A real video, so that projeto.json is the one special file in the project.
    fs::copy_file(video, pasta / "Hostil.nodi" / "midia" / "tela.mp4");
    hostil(pasta / "Hostil.nodi" / "projeto.json", t);
    lista_o_bom(pasta, caso);
    // The empty failure only fills the slot until the reader's result replaces it.
    auto p = std::make_shared<Resultado<Projeto>>(falha(""));
    const std::string hostil_pasta = (pasta / "Hostil.nodi").string();
    ASSERT_TRUE(responde([p, hostil_pasta] { *p = ler_projeto(hostil_pasta); })) << caso;
    ASSERT_FALSE(*p) << caso;
    EXPECT_NE(p->error().texto().find("projeto.json"), std::string::npos)
        << caso << ": " << p->error().texto();
  }
}

// A recording cut short is recovered from what the start screen finds: any
// of its files special, the listing answers and shows the rest.
TEST_F(PastaHostil, UmaGravacaoInterrompidaComArquivoEspecialNaoPrendeALista) {
  int n = 0;
  for (const char* nome : {"midia/tela.mp4", "gravando.json", "midia/teclas.json", "midia/cursor.bin",
                           "midia/cursores.json", "midia/sistema.wav"}) {
    for (Tipo t : TIPOS) {
      const std::string caso = std::string(nome) + " as " + nome_tipo(t);
      const fs::path pasta = projetos("r" + std::to_string(++n));
      const fs::path cortada = pasta / "Cortada.nodi";
      fs::create_directories(cortada / "midia");
      // When tela.mp4 is itself the special file, its path must stay free for `hostil`. In the
      // other cases the real video is there.
      if (std::string(nome) != "midia/tela.mp4") fs::copy_file(video, cortada / "midia" / "tela.mp4");
      hostil(cortada / nome, t);
      lista_o_bom(pasta, caso);
    }
  }
}

// Each read runs on its own thread with results it owns, so a reader left
// blocked never writes into a finished test.
template <class T>
std::shared_ptr<Resultado<T>> em_tempo(std::function<Resultado<T>()> f, const std::string& caso) {
  // On a timeout the caller gets this empty failure, whose text names no file, so the caller's
  // name checks fail too. EXPECT is used because ASSERT cannot return from a function with a
  // result.
  auto r = std::make_shared<Resultado<T>>(falha(""));
  EXPECT_TRUE(responde([r, f] { *r = f(); })) << caso;
  return r;
}

TEST_F(PastaHostil, CursorEArquivosEscolhidosRespondemComOArquivoNomeado) {
  const fs::path pasta = projetos("c");
  const std::string projeto = (pasta / "Bom.nodi").string();
  const fs::path midia = pasta / "Bom.nodi" / "midia";
  int n = 0;
  for (Tipo t : TIPOS) {
    // The number keeps the three kinds apart in one shared project and makes each expected file
    // name exact: cursor1.bin for the FIFO, cursor2.bin for the link.
    const std::string k = std::to_string(++n);
    const std::string caso = nome_tipo(t);
    const std::string bin = (midia / ("cursor" + k + ".bin")).string();
    const std::string formas = (midia / ("cursores" + k + ".json")).string();
    const std::string png = (midia / ("cursor-" + k + ".png")).string();
    const std::string musica = (raiz / ("musica" + k + ".mp3")).string();
    const std::string imagem = (raiz / ("imagem" + k + ".png")).string();
    for (const auto& p : {bin, formas, png, musica, imagem}) hostil(p, t);

    auto e = em_tempo<std::vector<EventoCursor>>([bin] { return ler_cursor_bin(bin); }, caso);
    auto f = em_tempo<std::vector<FormaCursor>>(
        [formas]() -> Resultado<std::vector<FormaCursor>> {
          // This reader returns a bare list with no error, so an empty one is turned into a
          // failure here; below, only the failure is checked, not a file name.
          auto v = ler_formas_cursor(formas);
          if (v.empty()) return falha("none");
          return v;
        },
        caso);
    auto i = em_tempo<plataforma::ImagemRgba>([png] { return plataforma::ler_png_rgba(png); }, caso);
    auto m = em_tempo<Musica>([musica, projeto] { return converter_musica(musica, projeto); }, caso);
    auto c = em_tempo<ImagemImportada>([imagem, projeto] { return copiar_imagem(imagem, projeto); }, caso);
    // Each ASSERT guards the error() call after it, which is valid only on a failure.
    ASSERT_FALSE(*e) << caso;
    EXPECT_NE(e->error().texto().find("cursor" + k + ".bin"), std::string::npos) << e->error().texto();
    EXPECT_FALSE(*f) << caso;
    ASSERT_FALSE(*i) << caso;
    EXPECT_NE(i->error().texto().find("cursor-" + k + ".png"), std::string::npos) << i->error().texto();
    ASSERT_FALSE(*m) << caso;
    EXPECT_NE(m->error().texto().find("musica" + k + ".mp3"), std::string::npos) << m->error().texto();
    ASSERT_FALSE(*c) << caso;
    EXPECT_NE(c->error().texto().find("imagem" + k + ".png"), std::string::npos) << c->error().texto();
  }
  // By now the good project's own midia folder holds nine special files, three for each kind, and
  // it must still be listed.
  lista_o_bom(pasta, "after the reads");
}

TEST_F(PastaHostil, ImagensAlemDe8192PxDeLadoSaoRecusadas) {
  const fs::path pasta = projetos("i");
  const std::string projeto = (pasta / "Bom.nodi").string();
  // The limit is inclusive and applies to each side: 8194x4 is only 32776 pixels, far fewer than
  // 8192x8192, yet it is refused.
  const struct {
    int largura, altura;
    bool aceita;
  } casos[] = {{8192, 4, true}, {4, 8192, true}, {8194, 4, false}, {4, 8194, false}};
  for (const auto& c : casos) {
    const std::string caso = std::to_string(c.largura) + "x" + std::to_string(c.altura);
    const fs::path png = raiz / (caso + ".png");
    ASSERT_EQ(
        std::system(("ffmpeg -v error -y -f lavfi -i color=s=" + caso + " -frames:v 1 '" + png.string() + "'")
                        .c_str()),
        0);
    auto lida = plataforma::ler_png_rgba(png);
    auto importada = copiar_imagem(png.string(), projeto);
    EXPECT_EQ(bool(lida), c.aceita) << caso;
    EXPECT_EQ(bool(importada), c.aceita) << caso;
    if (c.aceita) continue;
    EXPECT_EQ(lida.error().texto(), png.string() + ": picture larger than the pixel limit " + caso);
    EXPECT_EQ(importada.error().texto(), "picture too large: " + caso + " (at most 8192 px a side)");
  }
  // Two of the four pictures are accepted, so exactly two files may be in the folder: a refused
  // import must leave nothing behind.
  std::size_t copiadas = 0;
  for (const auto& e : fs::directory_iterator(pasta / "Bom.nodi" / "midia" / "imagens"))
    copiadas += !e.is_directory();
  EXPECT_EQ(copiadas, 2u);
}

}  // namespace
