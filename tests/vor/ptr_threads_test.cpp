// Counted pointers shared across threads: with thread-safe pointers enabled, threads that copy and
// drop pointers to one object leave its count as they found it, and threads that copy and drop
// pointers to an entity's observers while the entity's own thread notifies them destroy none of them.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "mlag/Config.h"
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

// Counts the heartbeat interval's changes it hears, and its own destruction, which a copying
// thread may run.
class IntervalListener : public Mlag::Config::Notifiee {
 public:
  static inline std::atomic<int> destroyed = 0;

  explicit IntervalListener(Vor::Ptr<Mlag::Config> const& config) {
    isRegisteredNotifieeIs(true);
    notifierIs(config);
  }
  ~IntervalListener() override { destroyed.fetch_add(1, std::memory_order_relaxed); }
  void onHeartbeatInterval() override { ++heard; }

  int heard = 0;  // only the notifying thread touches it
};

// How many observers the entity has: one takes its lone-observer path, two its list.
class ObserversCopiedByOtherThreadsTest : public ::testing::TestWithParam<int> {};

TEST_P(ObserversCopiedByOtherThreadsTest, NoneIsDestroyedWhileCountedAndEachHearsEveryChange) {
  int const observers = GetParam();
  constexpr int kChanges = 200000;
  constexpr int kThreads = 2;
  bool const before = Vor::VFPtrInterface::threadSafePointers();
  Vor::VFPtrInterface::enableThreadSafePointers(true);
  S64 const live = Vor::VFPtrInterface::liveObjects();
  IntervalListener::destroyed = 0;
  {
    Vor::Ptr<Mlag::Config> const config = Mlag::configFactory("mlag");
    std::vector<Vor::Ptr<IntervalListener>> listeners;
    for (int i = 0; i < observers; ++i) listeners.push_back(new IntervalListener(config));
    EXPECT_EQ(config->observers(), static_cast<U32>(observers));

    // Each thread holds pointers of its own to every observer, so that none of its copies is ever
    // the last, and copies and drops copies of them until every change is made. The changes start
    // once both threads are copying.
    std::atomic<int> copying = 0;
    std::atomic<bool> done = false;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([held = listeners, &copying, &done] {
        copying.fetch_add(1);
        while (!done.load(std::memory_order_relaxed)) {
          for (auto const& listener : held) {
            Vor::Ptr<IntervalListener> copy = listener;
            Vor::Ptr<IntervalListener> const moved = std::move(copy);
          }
        }
      });
    }
    while (copying.load() < kThreads) std::this_thread::yield();
    // Every value differs from the one before it (the first from the initial 4000): each is heard.
    for (int i = 1; i <= kChanges; ++i) config->heartbeatIntervalIs(static_cast<U32>(i));
    done = true;
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(IntervalListener::destroyed.load(), 0);
    for (auto const& listener : listeners) {
      EXPECT_EQ(listener->heard, kChanges);
      EXPECT_EQ(listener->references(), 1u) << "only the main thread's pointer is left";
    }
  }
  EXPECT_EQ(IntervalListener::destroyed.load(), observers);
  EXPECT_EQ(Vor::VFPtrInterface::liveObjects(), live);
  Vor::VFPtrInterface::enableThreadSafePointers(before);
}

INSTANTIATE_TEST_SUITE_P(Observers, ObserversCopiedByOtherThreadsTest, ::testing::Values(1, 2),
                         [](::testing::TestParamInfo<int> const& info) {
                           return info.param == 1 ? std::string("OneObserver") : std::string("TwoObservers");
                         });

}  // namespace
