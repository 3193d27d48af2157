// The pool of small blocks across threads.
#include <gtest/gtest.h>

#include <thread>

#include "Vor/Pool.h"

namespace {

// A thread started after another ended takes up the blocks that one left: the block the first
// thread freed last is the next thread's first of its size, not memory mapped anew.
TEST(PoolTest, AThreadTakesUpTheBlocksTheThreadBeforeItLeft) {
  if (!Vor::Pool::Detail::kPooled) GTEST_SKIP() << "every block comes from the general allocator";
  void* freed = nullptr;
  std::thread([&] {
    void* const kept = Vor::Pool::allocate(64);
    freed = Vor::Pool::allocate(64);
    Vor::Pool::deallocate(freed, 64);
    Vor::Pool::deallocate(kept, 64);
    freed = kept;
  }).join();
  void* taken = nullptr;
  void* next = nullptr;
  std::thread([&] {
    taken = Vor::Pool::allocate(64);
    next = Vor::Pool::allocate(64);
    Vor::Pool::deallocate(next, 64);
    Vor::Pool::deallocate(taken, 64);
  }).join();
  EXPECT_EQ(taken, freed);
  EXPECT_NE(next, taken);
}

}  // namespace
