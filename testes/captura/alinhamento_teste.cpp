// Placing audio packets on the recording's timeline, and the peak level.
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "captura/audio.h"

namespace nodi {
namespace {

namespace fs = std::filesystem;

// A time t falls on frame t × 48,000 / 10,000,000: 10,300,000 is frame 49,440, which is 1,440 past
// a file of 48,000 frames.
struct Caso {
  const char* nome;
  std::uint64_t ja_escritos;  // frames in the file before the packet
  std::int64_t t;             // packet start, recording time in 100-ns units
  std::uint32_t quadros;
  std::uint64_t quadros_depois;
};

TEST(Alinhamento, SilenceBeforeLatePacketsAndSkipForEarlyOnes) {
  // Small gaps are left alone: 15 ms is 720 frames and adds no silence, while 30 ms is filled. At
  // 9,000,000 the packet starts at frame 43,200, which is 4,800 early, so all its 480 frames are
  // already covered.
  const Caso casos[] = {
      {"first packet 0.5 s after the start", 0, 5'000'000, 480, 24000 + 480},
      {"15 ms late is appended directly", 48000, 10'150'000, 480, 48000 + 480},
      {"30 ms late gets 1,440 frames of silence", 48000, 10'300'000, 480, 48000 + 1440 + 480},
      {"30 ms early drops its first 1,440 frames", 48000, 9'700'000, 4800, 48000 + 4800 - 1440},
      {"early by more than the packet drops it whole", 48000, 9'000'000, 480, 48000},
      {"in step", 48000, 10'000'000, 480, 48480},
  };
  // The process id keeps test processes running side by side out of each other's folder.
  auto pasta = fs::temp_directory_path() / ("nodi-alinhamento-" + std::to_string(::getpid()));
  fs::create_directories(pasta);
  for (const auto& c : casos) {
    for (bool silencioso : {false, true}) {
      auto wav = criar_escritor_wav(pasta / "a.wav", 2, 48000);
      ASSERT_TRUE(wav);
      ASSERT_TRUE(wav->escrever_silencio(c.ja_escritos));
      // A silent packet brings no samples, only its frame count, and must move the file on just as
      // far as one with two samples per frame.
      std::vector<float> amostras(silencioso ? 0 : c.quadros * 2, 0.25f);
      ASSERT_TRUE(escrever_pacote_alinhado(*wav, c.t, amostras, c.quadros));
      EXPECT_EQ(wav->quadros(), c.quadros_depois) << c.nome << (silencioso ? " (silent)" : "");
    }
  }
  fs::remove_all(pasta);
}

TEST(Alinhamento, PeakIgnoresNaNAndIsNeverLowered) {
  std::vector<float> a = {0.1f, -0.7f, std::nanf(""), 0.3f};
  EXPECT_FLOAT_EQ(pico_amostras(a), 0.7f);
  EXPECT_EQ(pico_amostras(std::vector<float>{std::nanf("")}), 0.0f);
  EXPECT_EQ(pico_amostras({}), 0.0f);
  // The atomic holds the bits of a float, so integer 0 reads as 0.0 and the value needs bit_cast.
  std::atomic<std::uint32_t> pico{0};
  elevar_pico(pico, 0.5f);
  elevar_pico(pico, 0.2f);
  EXPECT_EQ(std::bit_cast<float>(pico.load()), 0.5f);
  elevar_pico(pico, 0.9f);
  EXPECT_EQ(std::bit_cast<float>(pico.load()), 0.9f);
}

}  // namespace
}  // namespace nodi
