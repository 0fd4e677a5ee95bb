/*
 * Checks the 16-bit PCM WAV writer by reading back the bytes it leaves on disk, mostly through a
 * fixture that gives each test its own folder. Samples or silence go into a buffer; once half a
 * second of frames is pending, data is written out and the two size fields in the header are
 * rewritten. The tests follow that cycle through normal closing, an explicit flush, destruction
 * without closing, SIGKILL and a full disk quota. Cases that must kill or limit a process run in a
 * forked child, and the parent judges the exit status and the file.
 */
#include "apoio.h"
#include "captura/wav.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace nodi {
namespace {

namespace fs = std::filesystem;

class Wav : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id and the test name together keep tests apart when several processes run this
    // suite at once.
    pasta_ = fs::temp_directory_path() / ("nodi-wav-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(pasta_);
  }
  void TearDown() override { fs::remove_all(pasta_); }

  std::vector<std::uint8_t> ler(const fs::path& p) {
    const std::string t = teste::ler_texto(p);
    return {t.begin(), t.end()};
  }
  // Little-endian read without a bounds check, so callers check the size first. The top byte is
  // widened to unsigned before the shift; as a promoted int, a value of 0x80 or more would land in
  // the sign bit.
  static std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t o) {
    return b[o] | b[o + 1] << 8 | b[o + 2] << 16 | std::uint32_t(b[o + 3]) << 24;
  }
  static std::int16_t s16(const std::vector<std::uint8_t>& b, std::size_t o) {
    return static_cast<std::int16_t>(b[o] | b[o + 1] << 8);
  }

  fs::path pasta_;
};

TEST_F(Wav, EmptyWriterLeavesA44ByteHeader) {
  auto e = criar_escritor_wav(pasta_ / "a.wav", 2, 48000);
  ASSERT_TRUE(e) << e.error().texto();
  ASSERT_TRUE(finalizar_escritor_wav(std::move(*e)));
  // The RIFF size is 36, the 44 header bytes minus the first 8. The rate 48000 is 0xBB80, and the
  // byte rate is 48000 * 2 channels * 2 bytes = 192000 = 0x2EE00, both stored low byte first.
  const std::uint8_t esperado[44] = {
      'R', 'I', 'F',  'F',  36, 0, 0,    0,    'W',  'A', 'V', 'E', 'f', 'm', 't', ' ', 16,  0,   0, 0, 1, 0,
      2,   0,   0x80, 0xBB, 0,  0, 0x00, 0xEE, 0x02, 0,   4,   0,   16,  0,   'd', 'a', 't', 'a', 0, 0, 0, 0};
  auto b = ler(pasta_ / "a.wav");
  ASSERT_EQ(b.size(), 44u);
  EXPECT_EQ(0, std::memcmp(b.data(), esperado, 44));
}

TEST_F(Wav, FloatsBecomeScaledTruncatedSixteenBitSamples) {
  struct Caso {
    float x;
    std::int16_t y;
  };
  // Input is clamped to [-1, 1], scaled by 32767 and truncated toward zero: 0.5 gives 16383.5 and
  // so 16383, where rounding would give 16384. NaN becomes 0, and -1 maps to -32767, not -32768.
  const Caso casos[] = {{1.5f, 32767},      {-1.5f, -32767}, {0.5f, 16383},
                        {std::nanf(""), 0}, {1.0f, 32767},   {-1.0f, -32767},
                        {-0.5f, -16383},    {0.0f, 0},       {std::numeric_limits<float>::infinity(), 32767}};
  std::vector<float> entrada;
  for (auto c : casos) entrada.push_back(c.x);
  auto e = criar_escritor_wav(pasta_ / "a.wav", 1, 48000);
  ASSERT_TRUE(e);
  ASSERT_TRUE(e->escrever_amostras(entrada));
  EXPECT_EQ(e->quadros(), std::size(casos));
  ASSERT_TRUE(finalizar_escritor_wav(std::move(*e)));
  auto b = ler(pasta_ / "a.wav");
  ASSERT_EQ(b.size(), 44 + 2 * std::size(casos));
  EXPECT_EQ(u32(b, 40), 2 * std::size(casos));
  for (std::size_t i = 0; i < std::size(casos); ++i)
    EXPECT_EQ(s16(b, 44 + 2 * i), casos[i].y) << "case " << i;
}

TEST_F(Wav, HeaderIsRewrittenOnceHalfASecondIsPending) {
  auto caminho = pasta_ / "a.wav";
  auto e = criar_escritor_wav(caminho, 1, 48000);
  ASSERT_TRUE(e);
  // One frame short of 24000, half a second at 48 kHz, so nothing may reach the file yet. The
  // single silent frame below completes the threshold, which shows that silence and samples share
  // one pending count.
  std::vector<float> amostras(23999, 0.25f);
  ASSERT_TRUE(e->escrever_amostras(amostras));
  EXPECT_EQ(u32(ler(caminho), 40), 0u);
  EXPECT_EQ(ler(caminho).size(), 44u);  // still buffered
  EXPECT_EQ(e->pendentes(), 23999u);
  ASSERT_TRUE(e->escrever_silencio(1));
  EXPECT_EQ(u32(ler(caminho), 40), 24000u * 2);
  EXPECT_EQ(u32(ler(caminho), 4), 24000u * 2 + 36);
  EXPECT_EQ(ler(caminho).size(), 44u + 24000 * 2);  // and written out
  EXPECT_EQ(e->pendentes(), 0u);

  // One large append rewrites once and resets the pending count.
  std::vector<float> grande(100000, 0.0f);
  ASSERT_TRUE(e->escrever_amostras(grande));
  EXPECT_EQ(e->pendentes(), 0u);
  EXPECT_EQ(e->quadros(), 124000u);
  EXPECT_EQ(u32(ler(caminho), 40), 124000u * 2);
}

TEST_F(Wav, SilenceCountsFramesAndZeroIsANoOp) {
  auto e = criar_escritor_wav(pasta_ / "a.wav", 2, 48000);
  ASSERT_TRUE(e);
  ASSERT_TRUE(e->escrever_silencio(0));
  EXPECT_EQ(e->quadros(), 0u);
  EXPECT_EQ(e->pendentes(), 0u);
  ASSERT_TRUE(e->escrever_silencio(5000));  // more than one 4 KiB block
  // Two floats are one stereo frame, so the count goes from 5000 to 5001. Placing them after the
  // silence also proves that the two kinds of append keep their order in the file.
  const float um[2] = {0.5f, -0.5f};
  ASSERT_TRUE(e->escrever_amostras(um));
  EXPECT_EQ(e->quadros(), 5001u);
  ASSERT_TRUE(finalizar_escritor_wav(std::move(*e)));
  auto b = ler(pasta_ / "a.wav");
  ASSERT_EQ(b.size(), 44 + 5001u * 4);
  for (std::size_t i = 44; i < 44 + 5000u * 4; ++i) ASSERT_EQ(b[i], 0) << i;
  EXPECT_EQ(s16(b, 44 + 5000 * 4), 16383);
  EXPECT_EQ(s16(b, 44 + 5000 * 4 + 2), -16383);
}

TEST_F(Wav, DataSizeIsCappedSoTheRiffSizeFits) {
  // 2^31 stereo frames hold 2^33 bytes, past both 32-bit fields.
  auto c = cabecalho_wav(std::uint64_t(1) << 31, 2, 48000);
  std::vector<std::uint8_t> b(c.begin(), c.end());
  // The data size stops at 4294967295 - 36 = 4294967259, which leaves the RIFF size at exactly the
  // largest 32-bit value instead of wrapping round.
  EXPECT_EQ(u32(b, 40), 4294967259u);
  EXPECT_EQ(u32(b, 4), 4294967295u);
  // Just under the cap it is exact.
  c = cabecalho_wav(1073741814, 2, 48000);
  b.assign(c.begin(), c.end());
  // 1073741814 * 4 = 4294967256 still fits; one more stereo frame would make 4294967260 and pass
  // the cap by one byte.
  EXPECT_EQ(u32(b, 40), 4294967256u);
}

TEST_F(Wav, DroppedWriterKeepsTheLastRewrittenHeader) {
  auto caminho = pasta_ / "a.wav";
  {
    auto e = criar_escritor_wav(caminho, 2, 48000);
    ASSERT_TRUE(e);
    ASSERT_TRUE(e->escrever_silencio(96000));  // rewrite at 2 s
    // 12000 frames stay below the 24000 threshold, so leaving the scope must write them out
    // without touching the header. The file then holds 108000 frames while the header still
    // declares 96000.
    std::vector<float> meio(12000 * 2, 0.1f);  // 0.25 s more
    ASSERT_TRUE(e->escrever_amostras(meio));
  }
  auto b = ler(caminho);
  EXPECT_EQ(b.size(), 44 + 108000u * 4);
  EXPECT_EQ(u32(b, 40), 96000u * 4);
}

// A pause: what is pending goes out at once, then nothing is left to do.
TEST_F(Wav, AFlushWritesWhatIsPendingNow) {
  auto caminho = pasta_ / "a.wav";
  auto e = criar_escritor_wav(caminho, 2, 48000);
  ASSERT_TRUE(e);
  std::vector<float> pacote(4800 * 2, 0.1f);  // 0.1 s
  ASSERT_TRUE(e->escrever_amostras(pacote));
  EXPECT_EQ(ler(caminho).size(), 44u);
  ASSERT_TRUE(e->descarregar());
  auto b = ler(caminho);
  EXPECT_EQ(b.size(), 44 + 4800u * 4);
  EXPECT_EQ(u32(b, 40), 4800u * 4);
  EXPECT_EQ(e->pendentes(), 0u);
  ASSERT_TRUE(e->descarregar());
  EXPECT_EQ(ler(caminho).size(), 44 + 4800u * 4);
}

TEST_F(Wav, KilledWriterLeavesAFileWhoseHeaderTrailsByLessThanHalfASecond) {
  auto caminho = pasta_ / "a.wav";
  pid_t filho = ::fork();
  ASSERT_GE(filho, 0);
  // The child must leave through _exit or the signal: returning would carry on running the test
  // program a second time. SIGKILL cannot be caught, so no destructor gets a chance to flush.
  if (filho == 0) {
    auto e = criar_escritor_wav(caminho, 2, 48000);
    if (!e) ::_exit(1);
    std::vector<float> pacote(480 * 2, 0.3f);  // 10 ms packets
    for (int i = 0; i < 350; ++i)
      if (!e->escrever_amostras(pacote)) ::_exit(2);
    ::kill(::getpid(), SIGKILL);
  }
  int estado = 0;
  ASSERT_EQ(::waitpid(filho, &estado, 0), filho);
  // This also fails if the child left early with code 1 or 2, since it then ended by exit and not
  // by a signal.
  ASSERT_TRUE(WIFSIGNALED(estado));
  auto b = ler(caminho);
  ASSERT_GE(b.size(), 44u);
  std::uint64_t declarados = u32(b, 40), presentes = b.size() - 44;
  EXPECT_EQ(u32(b, 4), declarados + 36);
  // Data has to reach the file before the header that counts it; in the reverse order a kill
  // between the two would leave a header promising bytes that are not there.
  EXPECT_LE(declarados, presentes);
  EXPECT_GT(declarados, 0u);
  // 350 packets of 480 frames are 672000 bytes, and the header may lag by less than 24000 frames,
  // or 96000 bytes.
  EXPECT_LT(350u * 480 * 4 - declarados, 48000u / 2 * 4);
}

// A file-size limit makes a flush fail part way; once it is lifted, the data
// holds exactly the frames counted, whether the failed append was samples
// (the buffer's flush failed) or one long silence (part of it reached the file).
TEST_F(Wav, AFailedFlushLosesNoCountedFrame) {
  // A failed expectation in the child would not reach the parent's test result, so each check
  // there has its own exit code.
  enum Saida {
    ok = 0,
    criar = 1,
    nunca_falhou = 2,
    depois = 3,
    contagem_mudou = 4,
    tamanho = 5,
    finalizar = 6
  };
  for (bool silencio : {false, true}) {
    auto caminho = pasta_ / (silencio ? "s.wav" : "a.wav");
    pid_t filho = ::fork();
    ASSERT_GE(filho, 0);
    if (filho == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      // With SIGXFSZ ignored, a write past the limit returns an error instead of killing the
      // child. Only the soft limit is lowered, so an unprivileged process can raise it again.
      rlimit original{};
      ::getrlimit(RLIMIT_FSIZE, &original);
      auto e = criar_escritor_wav(caminho, 2, 48000);
      if (!e) ::_exit(criar);
      rlimit limite = original;
      // After the 44 header bytes, 399957 bytes remain: 99989 frames and one byte, so the write is
      // cut inside a frame. For silence, the first 360000-byte append fits and the second crosses
      // the limit.
      limite.rlim_cur = 400'001;  // inside the second buffer written, not on a frame
      ::setrlimit(RLIMIT_FSIZE, &limite);
      std::vector<float> pacote(480 * 2, 0.3f);
      bool falhou = false;
      for (int i = 0; i < 1000 && !falhou; ++i) {
        // A failed append must leave the frame count as it was, even if part of its bytes already
        // reached the file.
        const std::uint64_t antes = e->quadros();
        falhou = silencio ? !e->escrever_silencio(90'000) : !e->escrever_amostras(pacote);
        if (falhou && e->quadros() != antes) ::_exit(contagem_mudou);
      }
      if (!falhou) ::_exit(nunca_falhou);
      ::setrlimit(RLIMIT_FSIZE, &original);
      // Appending again after the failure must resume at the right offset. The size check that
      // follows would expose bytes that were lost, or a partial write that was repeated.
      if (!e->escrever_amostras(pacote) || !e->atualizar_cabecalho_wav()) ::_exit(depois);
      struct stat st {};
      if (::stat(caminho.c_str(), &st) != 0 || std::uint64_t(st.st_size) != e->quadros() * 2 * 2 + 44)
        ::_exit(tamanho);
      if (!finalizar_escritor_wav(std::move(*e))) ::_exit(finalizar);
      ::_exit(ok);
    }
    int estado = 0;
    ASSERT_EQ(::waitpid(filho, &estado, 0), filho);
    ASSERT_TRUE(WIFEXITED(estado)) << silencio;
    EXPECT_EQ(WEXITSTATUS(estado), ok) << "silence " << silencio;
    auto b = ler(caminho);
    ASSERT_GE(b.size(), 44u);
    EXPECT_EQ(u32(b, 40) + 44u, b.size()) << silencio;
    EXPECT_EQ(u32(b, 40) % 4, 0u) << silencio;
  }
}

TEST_F(Wav, FailuresAreTheSystemsIoErrors) {
  auto inexistente = criar_escritor_wav(pasta_ / "nao" / "a.wav", 1, 48000);
  ASSERT_FALSE(inexistente);
  EXPECT_NE(inexistente.error().texto().find("(os error 2)"), std::string::npos)
      << inexistente.error().texto();

  // /dev/full opens normally but refuses writes with ENOSPC (28), so creation itself has to push
  // the header out to notice the failure.
  auto cheio = criar_escritor_wav("/dev/full", 1, 48000);
  ASSERT_FALSE(cheio);
  EXPECT_TRUE(cheio.error().texto().ends_with("(os error 28)")) << cheio.error().texto();
}

}  // namespace
}  // namespace nodi
