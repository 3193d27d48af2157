// A configuration tree torn down in width: a wide collection goes in time that grows with its
// width alone, here and in a copy whose end is released.
#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Vor/AttrLog.h"
#include "Vor/Connection.h"
#include "p2p/ConfigCheck.h"

namespace {

using MlagP2p::ConfigCheck::GenericConfig;
using Vor::AttrLogConnection;
using Vor::Name;
using Vor::Ptr;

// The processor time this thread has taken: what other processes do on the machine does not
// count in it.
double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

Name node(int i) { return Name(Vor::String8("Ethernet" + std::to_string(i))); }

Ptr<GenericConfig> wide(int n) {
  Ptr<GenericConfig> const root = MlagP2p::ConfigCheck::genericConfigFactory("intf");
  for (int i = 1; i <= n; ++i) root->nestedIntfConfigIs(node(i));
  return root;
}

// Moves messages both ways until nothing moves.
void pump(AttrLogConnection& publisher, AttrLogConnection& subscriber) {
  for (int i = 0; i < 1000000; ++i) {
    if (publisher.poll() + subscriber.poll() == 0) return;
  }
  ADD_FAILURE() << "the ends never went quiet";
}

// Each removal of a teardown starts where the last one stopped: a collection of 40,000 children
// goes in about the time it took to build (a walk from the collection's start at each removal took
// a hundred times that), dropped here and in a copy whose end is released. Processor times, the
// least of a few rounds, so that the machine's load and the sanitizers' cost weigh on both sides
// alike.
TEST(ConfigCheckTeardown, AWideCollectionGoesInTimeLinearInItsSizeHereAndInACopy) {
  constexpr int kChildren = 40000;
  constexpr int kRounds = 3;
  constexpr double kAtMost = 10;
  double build = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    double const start = threadSeconds();
    Ptr<GenericConfig> const root = wide(kChildren);
    build = std::min(build, threadSeconds() - start);
  }
  enum class Where { local, copy };
  for (Where where : {Where::local, Where::copy}) {
    SCOPED_TRACE(where == Where::local ? "a local tree dropped" : "a copy whose end is released");
    Ptr<GenericConfig> const original = where == Where::copy ? wide(kChildren) : nullptr;
    double teardown = 1e9;
    for (int round = 0; round < kRounds && !(teardown < kAtMost * build); ++round) {
      if (where == Where::local) {
        Ptr<GenericConfig> root = wide(kChildren);
        double const start = threadSeconds();
        root = nullptr;
        teardown = std::min(teardown, threadSeconds() - start);
        continue;
      }
      Vor::LocalConnectionPair pair{1 << 20};
      Ptr<AttrLogConnection> const publisher = new AttrLogConnection(pair.end(0).out(), pair.end(0).in(), 0);
      Ptr<AttrLogConnection> subscriber = new AttrLogConnection(pair.end(1).out(), pair.end(1).in(), 1);
      GenericConfig const* copy = nullptr;
      subscriber->onMountIs([&](Ptr<Vor::Entity> const& e) { copy = dynamic_cast<GenericConfig const*>(e.ptr()); });
      publisher->mount(original);
      pump(*publisher, *subscriber);
      ASSERT_TRUE(copy);
      ASSERT_EQ(copy->nestedIntfConfig().size(), U32(kChildren)) << subscriber->lastError();
      double const start = threadSeconds();
      subscriber = nullptr;
      teardown = std::min(teardown, threadSeconds() - start);
    }
    EXPECT_LT(teardown, kAtMost * build) << "built in " << build << " s, torn down in " << teardown << " s";
  }
}

}  // namespace
