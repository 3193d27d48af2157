// Counted pointers shared across threads: with thread-safe pointers enabled, threads that copy and
// drop pointers to one object leave its count as they found it.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Vor/Ptr.h"

namespace {

struct Counted : Vor::VFPtrInterface {
  static inline int destroyed = 0;
  ~Counted() override { ++destroyed; }
};

TEST(ThreadSafePointersTest, ThreadsCopyingAndDroppingOneSharedPointerLeaveItsCountAsItWas) {
  bool const before = Vor::VFPtrInterface::threadSafePointers();
  EXPECT_FALSE(before) << "off by default";
  // Turned on before any second thread touches a counted object.
  Vor::VFPtrInterface::enableThreadSafePointers(true);
  {
    Vor::Ptr<Counted> const shared = new Counted;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&shared] {
        for (int i = 0; i < 250000; ++i) {
          Vor::Ptr<Counted> copy = shared;
          Vor::Ptr<Counted> const moved = std::move(copy);
        }
      });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(shared->references(), 1u);
    EXPECT_EQ(Counted::destroyed, 0);
  }
  EXPECT_EQ(Counted::destroyed, 1);
  Vor::VFPtrInterface::enableThreadSafePointers(before);
}

}  // namespace
