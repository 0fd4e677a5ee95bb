// Real captures on the test environment's private sound server: the null
// sink "nodi_saida" (default output) and the source "nodi_microfone", fed
// through the sink "nodi_mic_sink".
#include "captura/audio.h"

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "apoio.h"
#include "relogio_teste.h"

namespace nodi {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Trailing newlines are removed because a result, such as a module number, may be pasted into a
// later command.
std::string executar(const std::string& cmd) {
  std::string saida = teste::saida_de(cmd);
  while (!saida.empty() && saida.back() == '\n') saida.pop_back();
  return saida;
}

// dados is the byte count claimed by the header, kept apart from the samples actually read so that
// a test can compare the two.
struct Wav {
  std::uint16_t canais = 0;
  std::uint32_t taxa = 0, dados = 0;
  std::vector<std::int16_t> amostras;
};

// Reads the little-endian fields at fixed positions, so it fits only files whose samples start at
// byte 44. A shorter or missing file gives a Wav full of zeros.
Wav ler_wav(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::vector<std::uint8_t> b{std::istreambuf_iterator<char>(f), {}};
  Wav w;
  if (b.size() < 44) return w;
  w.canais = b[22] | b[23] << 8;
  // The top byte is widened to unsigned first; shifted by 24 as an int it could reach the sign
  // bit.
  w.taxa = b[24] | b[25] << 8 | b[26] << 16 | std::uint32_t(b[27]) << 24;
  w.dados = b[40] | b[41] << 8 | b[42] << 16 | std::uint32_t(b[43]) << 24;
  for (std::size_t i = 44; i + 1 < b.size(); i += 2) w.amostras.push_back(std::int16_t(b[i] | b[i + 1] << 8));
  return w;
}

class Audio : public ::testing::Test {
protected:
  void SetUp() override {
    // TearDown still runs after a skip, with pasta_ empty, which is why it checks before deleting.
    if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "needs scripts/ambiente-teste";
    pasta_ = fs::temp_directory_path() / ("nodi-audio-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(pasta_);
  }
  void TearDown() override {
    if (!pasta_.empty()) fs::remove_all(pasta_);
  }
  // A tone file made by sox, played in the background.
  void tocar(const std::string& sink, int hz, double segundos, int canais) {
    auto arquivo = pasta_ / ("tom" + std::to_string(hz) + ".wav");
    executar("sox -n -r 48000 -c " + std::to_string(canais) + " -b 16 " + arquivo.string() + " synth " +
             std::to_string(segundos) + " sine " + std::to_string(hz) + " vol 0.5");
    // The & lets the test go on while the tone plays, and the redirection leaves executar no
    // player output to wait for.
    executar("paplay --device=" + sink + " " + arquivo.string() + " >/dev/null 2>&1 &");
  }

  fs::path pasta_;
};

TEST_F(Audio, HalfScaleToneGivesAHalfScalePeak) {
  MonitoresAudio m;
  // Each pair says whether the capture is wanted and on which device; nullopt asks for the default
  // one.
  abrir_monitores_audio(m, {true, std::nullopt}, {false, std::nullopt});
  ASSERT_TRUE(m.sistema);
  EXPECT_FALSE(m.microfone);
  EXPECT_EQ(m.sistema->dispositivo(), "nodi_saida");
  // This reading is thrown away so that sound from before the tone does not count.
  m.sistema->trocar_pico();
  tocar("nodi_saida", 1000, 1.5, 2);
  float pico = 0;
  // Polls for up to 2 s, since the player needs a moment to start, and keeps the highest reading
  // because each call covers only the time since the last.
  for (int i = 0; i < 20 && pico < 0.4f; ++i) {
    std::this_thread::sleep_for(100ms);
    pico = std::max(pico, m.sistema->trocar_pico());
  }
  EXPECT_GE(pico, 0.45f);
  EXPECT_LE(pico, 0.51f);
}

TEST_F(Audio, ArmedRecordingHasTheRecordedLengthAndTheMicrophonesTone) {
  MonitoresAudio m;
  abrir_monitores_audio(m, {true, std::nullopt}, {true, std::nullopt});
  ASSERT_TRUE(m.sistema);
  ASSERT_TRUE(m.microfone);
  EXPECT_EQ(m.microfone->dispositivo(), "nodi_microfone");
  auto relogio = novo_relogio();
  // Both files are opened before the clock starts, so the captures are already armed when
  // recording time begins.
  ASSERT_TRUE(abrir_wav_gravacao(m, pasta_, relogio, FonteAudio::Sistema, "sistema.wav"));
  ASSERT_TRUE(abrir_wav_gravacao(m, pasta_, relogio, FonteAudio::Microfone, "microfone.wav"));
  // The 7 s tone starts half a second before the 5 s recording and outlasts it. It goes only to
  // the microphone's sink, so the system file must stay silent.
  tocar("nodi_mic_sink", 440, 7, 1);
  std::this_thread::sleep_for(500ms);
  iniciar_relogio(*relogio);
  std::this_thread::sleep_for(5s);
  parar_relogio(*relogio);
  auto tempo = tempo_gravado(*relogio);
  // Turns 100-ns units into frames: 5 s is 50,000,000 × 48,000 / 10,000,000 = 240,000. Multiplying
  // first keeps the fraction from being cut off early.
  std::int64_t esperado = tempo * 48000 / 10'000'000;
  // What the finishing step does: take the writer out, pad, finish.
  for (auto fonte : {FonteAudio::Sistema, FonteAudio::Microfone}) {
    // The writer is moved out and the slot reset, so that the padding and finishing below work on
    // a writer the slot no longer holds.
    auto armado = std::move(*m.slot(fonte)->escritor().travar());
    m.slot(fonte)->escritor().travar()->reset();
    ASSERT_TRUE(armado);
    auto escritos = static_cast<std::int64_t>(armado->wav.quadros());
    // A capture may run past the recorded time by less than 4,800 frames, a tenth of a second; one
    // that falls short is padded to the exact length.
    EXPECT_LT(escritos, esperado + 4800) << nome_fonte_audio(fonte);
    if (escritos < esperado) ASSERT_TRUE(armado->wav.escrever_silencio(esperado - escritos));
    ASSERT_TRUE(finalizar_escritor_wav(std::move(armado->wav)));
  }
  EXPECT_FALSE(m.sistema->erro());

  auto sistema = ler_wav(pasta_ / "sistema.wav");
  EXPECT_EQ(sistema.canais, 2);
  EXPECT_EQ(sistema.taxa, 48000u);
  // Two samples make one stereo frame, hence the division.
  EXPECT_GE(sistema.amostras.size() / 2, std::size_t(esperado));
  EXPECT_EQ(sistema.dados, sistema.amostras.size() * 2);
  for (auto a : sistema.amostras) ASSERT_EQ(a, 0);

  auto mic = ler_wav(pasta_ / "microfone.wav");
  EXPECT_EQ(mic.canais, 1);
  EXPECT_EQ(mic.taxa, 48000u);
  EXPECT_GE(mic.amostras.size(), std::size_t(esperado));
  // The tone: half scale, and 440 Hz by its rising zero crossings over the
  // longest stretch without filled-in silence (the player's own start-up
  // underruns reach the file as gaps, which is what they were).
  std::size_t melhor = 0, melhor_fim = 0, inicio_trecho = 0, zeros = 0;
  // A 440 Hz cycle spans about 109 samples, so the tone itself gives only isolated zeros and 20 in
  // a row mean a gap. The stretch then restarts after the current sample, and melhor and
  // melhor_fim keep the longest one found.
  for (std::size_t i = 0; i < mic.amostras.size(); ++i) {
    zeros = mic.amostras[i] == 0 ? zeros + 1 : 0;
    if (zeros >= 20)
      inicio_trecho = i + 1;
    else if (i - inicio_trecho > melhor)
      melhor = i - inicio_trecho, melhor_fim = i;
  }
  // Half a second holds about 220 cycles, enough for the 5 Hz tolerance below.
  ASSERT_GE(melhor, 24000u);
  int maior = 0, cruzamentos = 0;
  // Starts one sample into the stretch because each step also looks at the sample before it.
  for (std::size_t i = melhor_fim - melhor + 1; i <= melhor_fim; ++i) {
    maior = std::max(maior, std::abs(int(mic.amostras[i])));
    if (mic.amostras[i - 1] < 0 && mic.amostras[i] >= 0) ++cruzamentos;
  }
  // 16383 is half of the 16-bit maximum, 32767.
  EXPECT_NEAR(maior, 16383, 800);
  // Crossings per sample times the rate gives the frequency: 220 over 24,000 samples is 440 Hz.
  EXPECT_NEAR(cruzamentos * 48000.0 / melhor, 440, 5);
}

TEST_F(Audio, LostDeviceStoresTheErrorAndTheFileStopsGrowing) {
  // pactl prints the number of the loaded module, which is needed to unload it and so take the
  // device away mid-recording.
  auto modulo =
      executar("pactl load-module module-null-sink sink_name=nodi_teste_perda rate=48000 channels=2");
  ASSERT_FALSE(modulo.empty());
  MonitoresAudio m;
  abrir_monitores_audio(m, {true, "nodi_teste_perda"}, {false, std::nullopt});
  ASSERT_TRUE(m.sistema);
  EXPECT_EQ(m.sistema->dispositivo(), "nodi_teste_perda");
  auto relogio = novo_relogio();
  ASSERT_TRUE(abrir_wav_gravacao(m, pasta_, relogio, FonteAudio::Sistema, "sistema.wav"));
  iniciar_relogio(*relogio);
  std::this_thread::sleep_for(1s);
  executar("pactl unload-module " + modulo);
  for (int i = 0; i < 50 && !m.sistema->erro(); ++i) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(m.sistema->erro());
  // The length is read only after the error appears, then again 300 ms later; equal counts show
  // that nothing more is written.
  auto parado = (*m.sistema->escritor().travar())->wav.quadros();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ((*m.sistema->escritor().travar())->wav.quadros(), parado);
  EXPECT_FALSE(abrir_wav_gravacao(m, pasta_, relogio, FonteAudio::Sistema, "outro.wav"));
  // The next reopen replaces the failed capture.
  abrir_monitores_audio(m, {true, std::nullopt}, {false, std::nullopt});
  ASSERT_TRUE(m.sistema);
  EXPECT_FALSE(m.sistema->erro());
  EXPECT_EQ(m.sistema->dispositivo(), "nodi_saida");
}

TEST_F(Audio, SettingsDecideWhichCapturesRun) {
  MonitoresAudio m;
  abrir_monitores_audio(m, {true, std::nullopt}, {true, std::nullopt});
  ASSERT_TRUE(m.sistema && m.microfone);
  // The writer's address serves as the identity of the capture: if it is unchanged after a reopen,
  // the capture was not restarted.
  auto* sistema_antes = &m.sistema->escritor();
  // A named microphone restarts only the microphone.
  abrir_monitores_audio(m, {true, std::nullopt}, {true, "nodi_mic_sink"});
  ASSERT_TRUE(m.sistema && m.microfone);
  EXPECT_EQ(&m.sistema->escritor(), sistema_antes);
  EXPECT_EQ(m.microfone->dispositivo(), "nodi_mic_sink");  // an output, captured in loopback, mono
  auto* mic_antes = &m.microfone->escritor();
  // Back to the default device: the running capture stays where it is.
  abrir_monitores_audio(m, {true, std::nullopt}, {true, std::nullopt});
  EXPECT_EQ(&m.microfone->escritor(), mic_antes);
  EXPECT_EQ(m.microfone->dispositivo(), "nodi_mic_sink");
  // Off empties the slot; an unknown id leaves it empty.
  abrir_monitores_audio(m, {false, std::nullopt}, {true, "/dev/../etc/passwd"});
  EXPECT_FALSE(m.sistema);
  EXPECT_FALSE(m.microfone);
}

TEST_F(Audio, UnreachableServerLeavesBothMonitorsAbsent) {
  // SetUp skips the test when this variable is missing, so getenv cannot return null here.
  std::string antes = std::getenv("PULSE_SERVER");
  ::setenv("PULSE_SERVER", ("unix:" + (pasta_ / "nada").string()).c_str(), 1);
  auto inicio = std::chrono::steady_clock::now();
  MonitoresAudio m;
  abrir_monitores_audio(m, {true, std::nullopt}, {true, std::nullopt});
  // The address is put back before any check, so a failure cannot leave later tests without their
  // server.
  auto decorrido = std::chrono::steady_clock::now() - inicio;
  ::setenv("PULSE_SERVER", antes.c_str(), 1);
  EXPECT_FALSE(m.sistema);
  EXPECT_FALSE(m.microfone);
  EXPECT_LT(decorrido, 10s);
  EXPECT_FALSE(abrir_wav_gravacao(m, pasta_, novo_relogio(), FonteAudio::Sistema, "sistema.wav"));
  // The refused request must not leave an empty file behind.
  EXPECT_FALSE(fs::exists(pasta_ / "sistema.wav"));
}

}  // namespace
}  // namespace nodi
