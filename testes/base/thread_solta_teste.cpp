// A detached thread the system refuses: the refusal is an answer, not an
// exception that ends the process.
#include "base/thread_solta.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace nodi {
namespace {

TEST(ThreadSolta, RecusaDoSistemaViraFalha) {
  std::atomic<bool> rodou{false};
  ASSERT_TRUE(iniciar_thread_solta([&rodou] { rodou = true; }));
  for (int i = 0; i < 2000 && !rodou; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(rodou);

  // A default stack far larger than any address space can map.
  pthread_attr_t antes, enorme;
  ASSERT_EQ(pthread_getattr_default_np(&antes), 0);
  ASSERT_EQ(pthread_attr_init(&enorme), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&enorme, std::size_t(1) << 50), 0);
  ASSERT_EQ(pthread_setattr_default_np(&enorme), 0);
  auto r = iniciar_thread_solta([] {});
  pthread_setattr_default_np(&antes);
  pthread_attr_destroy(&enorme);
  pthread_attr_destroy(&antes);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().texto(), "failed to spawn thread");
}

}  // namespace
}  // namespace nodi
