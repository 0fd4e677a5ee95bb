// The finishing step meeting real failures: a webcam.mp4 whose file system
// fills before it is closed, a camera that stops delivering, a sound device
// that goes away mid-recording and a WAV track on a full file system. The
// screen side is the stand-in session; the webcam writer, the audio captures
// and their files are the real ones. A full file system is RLIMIT_FSIZE on the
// process with SIGXFSZ ignored.
#include "gravacao/finalizar.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "apoio.h"
#include "base/idioma.h"
#include "captura/dispositivos.h"
#include "captura/midia_teste.h"
#include "captura/relogio.h"
#include "captura/webcam.h"
#include "gravacao/estado.h"
#include "gravacao/motor_captura.h"
#include "gravacao/sessao_sintetica.h"
#include "plataforma/webcam_sintetico.h"

namespace nodi {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool esperar(const std::function<bool()>& feito, std::chrono::milliseconds limite = 20s) {
  const auto fim = std::chrono::steady_clock::now() + limite;
  while (!feito()) {
    if (std::chrono::steady_clock::now() > fim) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

std::uint64_t tamanho(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? std::uint64_t(st.st_size) : 0;
}

// A full file system for this process: no file may grow past `bytes` (the
// write fails with EFBIG instead of raising SIGXFSZ) until the guard ends.
class DiscoCheio {
public:
  explicit DiscoCheio(std::uint64_t bytes) {
    sinal_ = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &original_);
    rlimit l = original_;
    l.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &l);
  }
  ~DiscoCheio() {
    ::setrlimit(RLIMIT_FSIZE, &original_);
    ::signal(SIGXFSZ, sinal_);
  }
  DiscoCheio(const DiscoCheio&) = delete;
  DiscoCheio& operator=(const DiscoCheio&) = delete;

private:
  rlimit original_{};
  sighandler_t sinal_ = SIG_DFL;
};

class FinalizarReal : public ::testing::Test {
protected:
  void SetUp() override {
    IDIOMA_UI = 1;
    std::string modelo = (fs::temp_directory_path() / "nodi-finalizar-real-XXXXXX").string();
    raiz = ::mkdtemp(modelo.data());
    midia = raiz / "p.nodi" / "midia";
    fs::create_directories(midia);
  }
  void TearDown() override {
    fs::remove_all(raiz);
    IDIOMA_UI = 0;
  }

  std::shared_ptr<Estado> novo_estado(Config c = {}) {
    return std::make_shared<Estado>(raiz.string(), "Nodi", std::move(c),
                                    std::make_shared<MotorSintetico>(std::vector<InfoMonitor>{}));
  }
  std::unique_ptr<SessaoSintetica> sessao(bool webcam, bool sistema = false, bool microfone = false) {
    AlvoSintetico a;
    a.pasta = (raiz / "p.nodi").string();
    a.monitor = monitor_sintetico();
    a.webcam = webcam;
    a.sistema = sistema;
    a.microfone = microfone;
    return std::make_unique<SessaoSintetica>(std::move(a));
  }

  // The synthetic camera (gone after `quadros_ate_parar` frames, -1 never)
  // writing midia/webcam.mp4, and both clocks started.
  void gravar_webcam(Estado& estado, SessaoSintetica& s, int quadros_ate_parar) {
    plataforma::OpcoesWebcamSintetica o;
    o.periodo = 30ms;
    o.quadros_ate_parar = quadros_ate_parar;
    auto relogio = novo_relogio();
    {
      auto w = estado.captura_webcam.travar();
      ASSERT_TRUE(abrir_webcam(*w, std::nullopt, plataforma::provedor_video_sintetico(o)));
      ASSERT_TRUE(criar_escritor_webcam(*w, midia, relogio));
    }
    iniciar_relogio(*relogio);
    s.relogio()->iniciar();
  }
  // The file system fills at `arquivo`'s present size; the captures run into
  // it for `espera`, then the recording is finished there.
  static nodi::Resultado<GravacaoFinalizada> finalizar_com_disco_cheio(Estado& estado,
                                                                       std::unique_ptr<SessaoSintetica> s,
                                                                       const fs::path& arquivo,
                                                                       std::chrono::milliseconds espera) {
    DiscoCheio cheio(tamanho(arquivo));
    std::this_thread::sleep_for(espera);
    return finalizar_gravacao(estado, std::move(s));
  }
  static void so_aviso_de_disco_cheio(const nodi::Resultado<GravacaoFinalizada>& f, std::string_view inicio) {
    ASSERT_TRUE(f) << f.error().texto();
    ASSERT_EQ(f->avisos.size(), 1u);
    EXPECT_TRUE(f->avisos[0].starts_with(inicio)) << f->avisos[0];
    EXPECT_NE(f->avisos[0].find("File too large"), std::string::npos) << f->avisos[0];
  }

  fs::path raiz, midia;
};

// ---- Webcam

TEST_F(FinalizarReal, AWebcamFileThatCannotBeClosedIsAWarningAndNoRecord) {
  const fs::path arquivo = midia / "webcam.mp4";
  auto estado = novo_estado();
  auto s = sessao(true);
  ASSERT_NO_FATAL_FAILURE(gravar_webcam(*estado, *s, -1));
  // Frames reach the file (its first fragments), then the disk is full.
  ASSERT_TRUE(esperar([&] { return tamanho(arquivo) > 4096; }));
  auto f = finalizar_com_disco_cheio(*estado, std::move(s), arquivo, 300ms);
  ASSERT_NO_FATAL_FAILURE(so_aviso_de_disco_cheio(f, "webcam: closing webcam.mp4: "));
  EXPECT_FALSE(f->projeto.gravacoes.at(0).webcam);
}

// The camera stops delivering (unplugged): before its first frame the
// recording has no webcam video; after some frames the video is kept, frozen
// on the last one to the end, and the user is told why in both cases.
TEST_F(FinalizarReal, AWebcamThatStoppedIsAWarning) {
  struct Caso {
    int quadros_ate_parar;
    bool registro;
  } casos[] = {{0, false}, {100, true}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.quadros_ate_parar);
    fs::remove(midia / "webcam.mp4");
    auto estado = novo_estado();
    auto s = sessao(true);
    ASSERT_NO_FATAL_FAILURE(gravar_webcam(*estado, *s, c.quadros_ate_parar));
    ASSERT_TRUE(esperar([&] { return (*estado->captura_webcam.travar())->erro().has_value(); }));
    std::this_thread::sleep_for(300ms);
    auto f = finalizar_gravacao(*estado, std::move(s));
    ASSERT_TRUE(f) << f.error().texto();
    EXPECT_EQ(f->avisos, std::vector<std::string>{"webcam: the webcam stopped"});
    const Gravacao& g = f->projeto.gravacoes.at(0);
    ASSERT_EQ(g.webcam.has_value(), c.registro);
    if (!g.webcam) continue;
    EXPECT_GE(g.webcam->quadros, 1u);
    EXPECT_LE(g.webcam->quadros, std::uint64_t(c.quadros_ate_parar));
    auto p = teste::sondar(midia / "webcam.mp4");
    EXPECT_EQ(p["codec_name"], "h264");
    // The last frame written once more just before the end.
    EXPECT_EQ(std::stoull(p["nb_read_packets"]), g.webcam->quadros + 1);
    // It ends with the recording (where its first frame lies depends on the load).
    const std::string fim = teste::saida_de(
        "ffprobe -v error -select_streams v:0 -show_entries stream=start_time,duration -of csv=p=0 '" +
        (midia / "webcam.mp4").string() + "'");
    const auto virgula = fim.find(',');
    ASSERT_NE(virgula, std::string::npos) << fim;
    EXPECT_NEAR(std::stod(fim.substr(0, virgula)) + std::stod(fim.substr(virgula + 1)), g.duracao, 0.05)
        << fim;
  }
}

// ---- Audio (the test environment's sound server)

class FinalizarAudio : public FinalizarReal {
protected:
  void SetUp() override {
    if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "needs scripts/ambiente-teste";
    FinalizarReal::SetUp();
  }
  static void abrir_audio(Estado& e) {
    const Config c = *e.config.travar();
    auto niveis = std::make_unique<MedidoresNivelAudio>();
    abrir_monitores_audio(niveis->capturas, c.sistema, c.microfone);
    *e.monitores_audio.travar() = std::move(niveis);
  }
  static bool armar(Estado& e, const std::shared_ptr<Relogio>& relogio, FonteAudio fonte, const char* nome,
                    const fs::path& midia) {
    auto m = e.monitores_audio.travar();
    auto* c = capturas_audio(m->get());
    return c && abrir_wav_gravacao(*c, midia, relogio, fonte, nome);
  }
  static std::optional<std::string> erro_captura(Estado& e, FonteAudio fonte) {
    auto m = e.monitores_audio.travar();
    auto* c = capturas_audio(m->get());
    if (!c || !c->slot(fonte)) return std::nullopt;
    return c->slot(fonte)->erro();
  }
};

// The track's device is removed while it records: the warning carries the
// capture's text, and the track is still kept, padded with silence to the
// recorded time.
TEST_F(FinalizarAudio, ATrackWhoseDeviceWentAwayIsKeptWithAWarning) {
  const std::string pia = "nodi_fim_" + std::to_string(::getpid());
  std::string modulo =
      teste::saida_de("pactl load-module module-null-sink sink_name=" + pia + " rate=48000 channels=2");
  while (!modulo.empty() && modulo.back() == '\n') modulo.pop_back();
  ASSERT_FALSE(modulo.empty());
  Config c;
  c.sistema = {true, pia};
  c.microfone = {false, std::nullopt};
  auto estado = novo_estado(c);
  abrir_audio(*estado);
  auto relogio = novo_relogio();
  ASSERT_TRUE(armar(*estado, relogio, FonteAudio::Sistema, "sistema.wav", midia));
  auto s = sessao(false, true, false);
  iniciar_relogio(*relogio);
  s->relogio()->iniciar();
  std::this_thread::sleep_for(500ms);
  teste::saida_de("pactl unload-module " + modulo);
  ASSERT_TRUE(esperar([&] { return erro_captura(*estado, FonteAudio::Sistema).has_value(); }));
  const std::string erro = *erro_captura(*estado, FonteAudio::Sistema);
  std::this_thread::sleep_for(300ms);
  auto f = finalizar_gravacao(*estado, std::move(s));
  ASSERT_TRUE(f) << f.error().texto();
  EXPECT_EQ(f->avisos, std::vector<std::string>{"system audio: " + erro});
  const Gravacao& g = f->projeto.gravacoes.at(0);
  ASSERT_TRUE(g.sistema);
  EXPECT_EQ(g.sistema->arquivo, "midia/sistema.wav");
  EXPECT_EQ(g.sistema->dispositivo, pia);
  EXPECT_EQ(g.sistema->canais, 2);
  EXPECT_FALSE(g.microfone);
  // Padded to the whole recording: 4 bytes a frame after the 44-byte header.
  const auto quadros = (tamanho(midia / "sistema.wav") - 44) / 4;
  EXPECT_NEAR(double(quadros), g.duracao * 48000.0, 1.0);
  auto p = teste::sondar(midia / "sistema.wav", "a");
  EXPECT_EQ(p["channels"], "2");
  EXPECT_NEAR(std::stod(p["duration"]), g.duracao, 0.01);
}

// The microphone's file system fills mid-recording: the track cannot be
// closed, so it has no record and a warning with the whole chain.
TEST_F(FinalizarAudio, ATrackThatCannotBeClosedIsAWarningAndNoRecord) {
  const fs::path arquivo = midia / "microfone.wav";
  Config c;
  c.sistema = {false, std::nullopt};
  c.microfone = {true, std::nullopt};
  auto estado = novo_estado(c);
  abrir_audio(*estado);
  auto relogio = novo_relogio();
  ASSERT_TRUE(armar(*estado, relogio, FonteAudio::Microfone, "microfone.wav", midia));
  auto s = sessao(false, false, true);
  iniciar_relogio(*relogio);
  s->relogio()->iniciar();
  std::this_thread::sleep_for(500ms);
  auto f = finalizar_com_disco_cheio(*estado, std::move(s), arquivo, 500ms);
  ASSERT_NO_FATAL_FAILURE(so_aviso_de_disco_cheio(f, "microphone: "));
  EXPECT_FALSE(f->projeto.gravacoes.at(0).microfone);
  EXPECT_FALSE(f->projeto.gravacoes.at(0).sistema);
}

// A screen video read back shorter than the recording is a warning; one
// that reaches the end, or that cannot be read, says nothing.
TEST(AvisoVideoCurto, OnlyWhenTheFileEndsMoreThanASecondEarly) {
  IDIOMA_UI = 1;
  const fs::path pasta = teste::pasta_temporaria("video-curto");
  const auto tela = (pasta / "tela.mp4").string();
  teste::saida_de("ffmpeg -v error -y -f lavfi -i color=c=red:s=160x120:r=30 -t 2 -c:v libx264 '" + tela + "'");
  struct Caso {
    std::string arquivo;
    std::int64_t tempo;
    std::optional<std::string> aviso;
  };
  for (const Caso& c : {Caso{tela, 25'000'000, std::nullopt},
                        Caso{tela, 100'000'000, "tela.mp4 ends at 2.0 s, before the end of the recording (10.0 s)"},
                        Caso{(pasta / "nada.mp4").string(), 100'000'000, std::nullopt}})
    EXPECT_EQ(aviso_video_curto(c.arquivo, c.tempo), c.aviso) << c.arquivo << " " << c.tempo;
  IDIOMA_UI = 0;
  fs::remove_all(pasta);
}

}  // namespace
}  // namespace nodi
