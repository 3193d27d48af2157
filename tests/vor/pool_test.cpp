// The pool of small blocks across threads.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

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

// A thread that holds far more blocks than its first region takes them from the larger regions
// that follow: each block is its own (nothing written into one shows in another) and stays mapped
// until it is freed, across the regions' bounds.
TEST(PoolTest, BlocksBeyondAThreadsFirstRegionAreEachItsOwn) {
  if (!Vor::Pool::Detail::kPooled) GTEST_SKIP() << "every block comes from the general allocator";
  std::thread([] {
    constexpr std::size_t kSize = 64;
    constexpr std::size_t kBlocks = (20u << 20) / kSize;  // 20 MiB: the first region and two more
    std::vector<U64*> blocks;
    blocks.reserve(kBlocks);
    for (std::size_t i = 0; i < kBlocks; ++i) {
      auto* const block = static_cast<U64*>(Vor::Pool::allocate(kSize));
      ASSERT_EQ(reinterpret_cast<std::uintptr_t>(block) % kSize, 0u) << i;
      for (std::size_t w = 0; w < kSize / sizeof(U64); ++w) block[w] = U64(i) * 8 + w;
      blocks.push_back(block);
    }
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < kBlocks; ++i) {
      for (std::size_t w = 0; w < kSize / sizeof(U64); ++w) wrong += blocks[i][w] != U64(i) * 8 + w;
    }
    EXPECT_EQ(wrong, 0u);
    for (U64* const block : blocks) Vor::Pool::deallocate(block, kSize);
  }).join();
}

}  // namespace
