// The tracks as the page receives them: 12 little-endian bytes a point.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "editor/cursor/respostas.h"

namespace nodi {
namespace {

// Checks the bytes sent for the cursor and camera tracks against literal arrays, so a change in
// field order, width or rounding shows up here. Visibility is tested alone first, since the cursor
// record carries it as one byte.
TEST(BytesTrilha, Visibilidade) {
  // 0.5 * 255 = 127.5 rounds up to 128; 2 and -1 are held to 255 and 0.
  const std::pair<float, int> casos[] = {{0.5f, 128}, {0.001f, 0}, {1.0f, 255},      {0.0f, 0},
                                         {2.0f, 255}, {-1.0f, 0},  {0.9444444f, 241}};
  for (auto [alfa, byte] : casos) EXPECT_EQ(byte_alfa(alfa), byte) << alfa;
}

TEST(BytesTrilha, Cursor) {
  const auto b = bytes_trilha_cursor({{1.5f, -2.0f, 0.5f, -1}, {0, 0, 1, 258}});
  // Per point: x and y as floats, forma in 16 bits, the visibility byte, then a zero. Forma 258 is
  // 0x0102, so 0x02 comes first.
  const std::vector<std::uint8_t> esperado{0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x00, 0xC0,
                                           0xFF, 0xFF, 128,  0,    0,    0,    0,    0,
                                           0,    0,    0,    0,    0x02, 0x01, 255,  0};
  EXPECT_EQ(b, esperado);
}

TEST(BytesTrilha, Camera) {
  const auto b = bytes_trilha_camera({{1.0f, 0.5f, 0.25f}});
  const std::vector<std::uint8_t> esperado{0x00, 0x00, 0x80, 0x3F, 0x00, 0x00,
                                           0x00, 0x3F, 0x00, 0x00, 0x80, 0x3E};
  EXPECT_EQ(b, esperado);
  EXPECT_TRUE(bytes_trilha_camera({}).empty());
}

}  // namespace
}  // namespace nodi
