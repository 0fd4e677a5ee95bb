// The finishing step over a stand-in session: each non-fatal problem becomes
// its warning, in the order of the steps; keys outside the recorded time
// (before the start, during a pause) are left out.
#include "gravacao/finalizar.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/idioma.h"
#include "captura/webcam.h"
#include "gravacao/estado.h"
#include "gravacao/sessao_sintetica.h"
#include "plataforma/webcam_sintetico.h"

namespace nodi {
namespace {

namespace fs = std::filesystem;

// Key stamps for the tests, on the steady clock in units of 100 ns. The integer division drops the
// remainder: 1 234 567 ns gives 12 345.
std::int64_t agora_100ns() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count() / 100;
}

// A file that cannot be opened reads as an empty string, not as an error, so a check that text is
// absent proves nothing unless another check finds some text.
std::string ler(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class Finalizar : public ::testing::Test {
protected:
  void SetUp() override {
    // The expected warnings are in English. The language is a global, so TearDown puts it back to
    // 0 for the tests that follow.
    IDIOMA_UI = 1;
    std::string modelo = (fs::temp_directory_path() / "nodi-finalizar-XXXXXX").string();
    // mkdtemp replaces the X's in place, hence the writable buffer of a named string.
    raiz = ::mkdtemp(modelo.data());
    fs::create_directories(raiz / "p.nodi" / "midia");
    estado = std::make_shared<Estado>(raiz.string(), "Nodi", Config{},
                                      std::make_shared<MotorSintetico>(std::vector<InfoMonitor>{}));
  }
  void TearDown() override {
    // The fixture lets go of the state before the folder the state was given is deleted.
    estado.reset();
    fs::remove_all(raiz);
    IDIOMA_UI = 0;
  }
  // `webcam` only marks the session as one with a webcam; no camera is opened here. A case that
  // wants a running capture also calls ligar_webcam.
  std::unique_ptr<SessaoSintetica> sessao(bool webcam = false) {
    AlvoSintetico a;
    a.pasta = (raiz / "p.nodi").string();
    a.monitor = monitor_sintetico();
    a.webcam = webcam;
    return std::make_unique<SessaoSintetica>(std::move(a));
  }
  // Opens the synthetic camera without creating a file writer, so the capture runs but records no
  // frames. A failed ASSERT leaves only this function, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE.
  void ligar_webcam() {
    auto w = estado->captura_webcam.travar();
    auto r = abrir_webcam(*w, std::nullopt, plataforma::provedor_video_sintetico({}));
    ASSERT_TRUE(r) << r.error().texto();
  }

  fs::path raiz;
  std::shared_ptr<Estado> estado;
};

TEST_F(Finalizar, CadaProblemaViraSeuAviso) {
  const std::string aviso_software =
      "the graphics card encoder (Test GPU) rejected the first frame: E_FAIL; video encoded in software";
  // `webcam` is what the session asks for and `captura_webcam` whether a capture is open in the
  // state. Asked for with no capture gives no warning; asked for with a capture that wrote nothing
  // gives one.
  struct Caso {
    const char* nome;
    bool cursor, teclas, software, webcam, captura_webcam;
    std::vector<std::string> avisos;
  } casos[] = {
      {"nothing wrong", false, false, false, false, false, {}},
      {"cursor", true, false, false, false, false, {"cursor: writing cursor.bin: Broken pipe (os error 32)"}},
      {"keys", false, true, false, false, false, {"keys: No such file or directory (os error 2)"}},
      {"software path", false, false, true, false, false, {aviso_software}},
      {"webcam without a capture", false, false, false, true, false, {}},
      {"webcam without frames", false, false, false, true, true, {"webcam: no frames recorded"}},
      {"in the order of the steps",
       true,
       true,
       true,
       true,
       true,
       {"cursor: writing cursor.bin: Broken pipe (os error 32)", "webcam: no frames recorded",
        "keys: No such file or directory (os error 2)", aviso_software}},
  };
  // Every case gets a new session, but all share one state and one project folder.
  for (const auto& c : casos) {
    auto s = sessao(c.webcam);
    if (c.cursor)
      s->cursor =
          Resultado<ResumoCursor>(falha(Erro("Broken pipe (os error 32)").contexto("writing cursor.bin")));
    else
      s->cursor = Resultado<ResumoCursor>(ResumoCursor{3, 10});
    // The folder "nao-ha" is never created, so writing the keys there fails with error 2. The key
    // list is empty in both branches, and the good path must still yield a record.
    s->teclas = TeclasParadas{
        c.teclas ? raiz / "nao-ha" / "teclas.json" : raiz / "p.nodi" / "midia" / "teclas.json", {}};
    if (c.software) s->video = VideoFinalizado{1, true, aviso_software, std::nullopt};
    if (c.captura_webcam) ASSERT_NO_FATAL_FAILURE(ligar_webcam());
    s->relogio()->iniciar();
    auto f = finalizar_gravacao(*estado, std::move(s));
    ASSERT_TRUE(f) << c.nome << ": " << f.error().texto();
    EXPECT_EQ(f->avisos, c.avisos) << c.nome;
    const Gravacao& g = f->projeto.gravacoes.at(0);
    EXPECT_EQ(g.cursor.has_value(), !c.cursor) << c.nome;
    EXPECT_EQ(g.teclas.has_value(), !c.teclas) << c.nome;
    EXPECT_EQ(f->software, c.software) << c.nome;
    EXPECT_EQ(g.tela.caminho, c.software ? "software" : "gpu") << c.nome;
    EXPECT_FALSE(g.webcam) << c.nome;
    // The state outlives the case, so its capture is stopped here; otherwise the camera would
    // still be open when the next case begins.
    auto w = estado->captura_webcam.travar();
    parar_captura_webcam(*w);
  }
}

// The queue's warning on frames given away goes into `avisos` as it is.
TEST_F(Finalizar, QuadrosCedidosPelaFilaViramUmAviso) {
  const std::string aviso =
      "57 of 600 screen frames (9.5%) were left out of the video: the computer could not encode them all in "
      "time";
  auto s = sessao();
  s->cursor = Resultado<ResumoCursor>(ResumoCursor{3, 10});
  s->teclas = TeclasParadas{raiz / "p.nodi" / "midia" / "teclas.json", {}};
  // The third field carries the software encoder's warning, the fourth the queue's. Only the
  // fourth is set, and the cursor and keys succeed, so `avisos` must hold exactly this one text.
  s->video = VideoFinalizado{1, false, std::nullopt, aviso};
  s->relogio()->iniciar();
  auto f = finalizar_gravacao(*estado, std::move(s));
  ASSERT_TRUE(f) << f.error().texto();
  EXPECT_EQ(f->avisos, std::vector<std::string>{aviso});
}

// The session's clock is never started, so the duration is exactly 0 and the key stamped now lies
// outside it. The keys file is still written, as an empty list, and still recorded.
TEST_F(Finalizar, NuncaIniciadaNaoTemTempoNemTeclas) {
  auto s = sessao();
  const fs::path teclas = raiz / "p.nodi" / "midia" / "teclas.json";
  s->teclas = TeclasParadas{teclas, {{agora_100ns(), "Ctrl + S"}}};
  auto f = finalizar_gravacao(*estado, std::move(s));
  ASSERT_TRUE(f) << f.error().texto();
  EXPECT_TRUE(f->avisos.empty());
  EXPECT_EQ(f->projeto.gravacoes.at(0).duracao, 0.0);
  EXPECT_EQ(f->projeto.gravacoes.at(0).teclas, "midia/teclas.json");
  EXPECT_EQ(ler(teclas), "[]");
  EXPECT_TRUE(f->projeto.edicao.anotacoes.empty());
}

// The 20 ms sleeps keep each stamp away from the clock's changes. Roughly: start at 0, A at 20,
// pause at 40, B at 60, resume at 80, C at 100, finish at 120 ms.
TEST_F(Finalizar, TeclaDuranteAPausaFicaDeFora) {
  auto s = sessao();
  auto relogio = s->relogio();
  relogio->iniciar();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::int64_t antes = agora_100ns();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(relogio->pausar());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::int64_t na_pausa = agora_100ns();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  relogio->retomar();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::int64_t depois = agora_100ns();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const fs::path teclas = raiz / "p.nodi" / "midia" / "teclas.json";
  s->teclas = TeclasParadas{teclas, {{antes, "Ctrl + A"}, {na_pausa, "Ctrl + B"}, {depois, "Ctrl + C"}}};
  auto f = finalizar_gravacao(*estado, std::move(s));
  ASSERT_TRUE(f) << f.error().texto();
  const std::string texto = ler(teclas);
  // Finding A and C also shows that the file was written, without which the absence of B would
  // mean nothing.
  EXPECT_NE(texto.find("Ctrl + A"), std::string::npos) << texto;
  EXPECT_EQ(texto.find("Ctrl + B"), std::string::npos) << texto;
  EXPECT_NE(texto.find("Ctrl + C"), std::string::npos) << texto;
}

}  // namespace
}  // namespace nodi
