// A configuration tree's depth costs no stack: a copy as deep as a connection end takes, and a
// local chain far deeper, are compared and torn down on the small stacks that connection threads,
// event loops and coroutines run on. Each case runs on a thread of its own with the stack size it
// names; a recursion over the levels overflows it and the test dies.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Vor/AttrLog.h"
#include "Vor/Compare.h"
#include "p2p/ConfigCheck.h"
#include "support/Reflective.h"
#include "support/SmallStack.h"

namespace {

using MlagP2p::ConfigCheck::GenericConfig;
using Vor::AttrLogConnection;
using Vor::Ptr;

using TestSupport::kSmallStack;
using TestSupport::onStackOf;
constexpr std::size_t kMainStack = std::size_t(8) << 20;

Vor::Name level(int i) { return Vor::Name(Vor::String8("level" + std::to_string(i))); }

// A chain of `levels` nodes below `root`, each the one child of the one above it; the deepest.
Ptr<GenericConfig> chainBelow(Ptr<GenericConfig> const& root, int levels) {
  Ptr<GenericConfig> at = root;
  for (int i = 1; i <= levels; ++i) {
    at = at->nestedIntfConfigIs(level(i));
    at->attrIs("mtu", "9214");
  }
  return at;
}

// A weak observer, as an agent is: it keeps no node alive, and a node torn down unbinds it.
struct Watch : GenericConfig::NotifieeConst {};
Ptr<Watch> watch(Vor::Entity const* e) {
  Ptr<Watch> const w = new Watch;
  w->isWeakReferenceIs(true);
  w->isRegisteredNotifieeIs(true);
  w->notifierIs(Ptr<Vor::PtrInterface const>(e));
  return w;
}

GenericConfig const* deepestOf(GenericConfig const* node) {
  while (node && node->nestedIntfConfig().size() == 1) node = node->nestedIntfConfig().begin()->value.ptr();
  return node;
}
int levelsBelow(GenericConfig const* node) {
  int n = 0;
  for (; node && node->nestedIntfConfig().size() == 1; ++n) node = node->nestedIntfConfig().begin()->value.ptr();
  return n;
}

// What the observers of a tree's nodes hear while it goes, its last counts included: a node's
// last count goes with its removal, and its own children go, depth first, before the next of its
// siblings.
TEST(ConfigCheckDepth, ATreeTornDownTellsOfEachNodesLastCountAndChildrenBeforeItsNextSibling) {
  struct Heard : GenericConfig::NotifieeConst {
    Heard(std::string n, std::vector<std::string>* l) : node(std::move(n)), log(l) {}
    void onZeroReferences() override { log->push_back(node + " zeroReferences"); }
    void onNestedIntfConfig(Vor::Name const& n) override { log->push_back(node + " intf " + n.string().stdString()); }
    void onNestedGlobalConfig(Vor::Name const& n) override { log->push_back(node + " global " + n.string().stdString()); }
    std::string node;
    std::vector<std::string>* log;
  };
  std::vector<std::string> log;
  std::vector<Ptr<Heard>> heard;
  auto const hear = [&](Vor::Entity const* e, std::string const& node) {
    heard.push_back(new Heard(node, &log));
    heard.back()->isWeakReferenceIs(true);
    heard.back()->isRegisteredNotifieeIs(true);
    heard.back()->notifierIs(Ptr<Vor::PtrInterface const>(e));
  };
  std::vector<std::string> const siblings = {"a", "b", "c"};
  {
    Ptr<GenericConfig> const root = MlagP2p::ConfigCheck::genericConfigFactory("root");
    hear(root.ptr(), "root");
    for (std::string const& n : siblings) {
      Ptr<GenericConfig> const child = root->nestedIntfConfigIs(Vor::String8(n));
      Ptr<GenericConfig> const deep = child->nestedIntfConfigIs("deep");
      hear(child.ptr(), n);
      hear(deep.ptr(), n + "/deep");
      hear(deep->nestedGlobalConfigIs("deeper").ptr(), n + "/deep/deeper");
    }
    log.clear();
  }
  std::vector<std::string> expected = {"root zeroReferences"};
  for (Vor::Name const& name : TestSupport::inMapOrder(std::vector<Vor::Name>(siblings.begin(), siblings.end()))) {
    std::string const n = name.string().stdString();
    for (std::string const& line : {"root intf " + n, n + " zeroReferences", n + " intf deep", n + "/deep zeroReferences",
                                    n + "/deep global deeper", n + "/deep/deeper zeroReferences"}) {
      expected.push_back(line);
    }
  }
  EXPECT_EQ(log, expected);
  for (auto const& h : heard) EXPECT_EQ(h->notifier(), nullptr) << h->node;
}

// Moves messages both ways until nothing moves; the subscriber may be gone.
void pump(Ptr<AttrLogConnection> const& publisher, Ptr<AttrLogConnection> const& subscriber) {
  for (int i = 0; i < 1000000; ++i) {
    std::size_t moved = publisher->poll();
    if (subscriber) moved += subscriber->poll();
    if (moved == 0) return;
  }
  ADD_FAILURE() << "the ends never went quiet";
}

enum class Teardown { released, releasedFromPeerGone, removedByPeer };

// A publisher's chain as deep as the subscriber takes (the default limit, all of it), its copy
// made on the main thread; then, on the small stack, the copy compared with its original and torn
// down.
TEST(ConfigCheckDepth, ACopyAtTheDepthLimitIsComparedAndTornDownOnASmallStack) {
  std::size_t const limit = AttrLogConnection::kDefaultMaxTreeDepth;
  for (Teardown how : {Teardown::released, Teardown::releasedFromPeerGone, Teardown::removedByPeer}) {
    SCOPED_TRACE(int(how));
    Ptr<GenericConfig> const root = MlagP2p::ConfigCheck::genericConfigFactory("tree");
    Ptr<GenericConfig> const deepest = chainBelow(root, int(limit));
    Vor::LocalConnectionPair pair{1 << 20};
    Ptr<AttrLogConnection> const publisher = new AttrLogConnection(pair.end(0).out(), pair.end(0).in(), 0);
    Ptr<AttrLogConnection> subscriber = new AttrLogConnection(pair.end(1).out(), pair.end(1).in(), 1);
    GenericConfig* copy = nullptr;
    subscriber->onMountIs([&](Ptr<Vor::Entity> const& e) { copy = dynamic_cast<GenericConfig*>(e.ptr()); });
    publisher->mount(root);
    pump(publisher, subscriber);
    ASSERT_TRUE(copy);
    ASSERT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
    ASSERT_EQ(levelsBelow(copy), int(limit));
    Ptr<Watch> const top = watch(copy);
    Ptr<Watch> const bottom = watch(deepestOf(copy));
    onStackOf(kSmallStack, [&] {
      EXPECT_EQ(Vor::reflectiveDifference(*root, *copy), "");
      EXPECT_EQ(Vor::reflectiveDifference(*copy, *root), "");
      switch (how) {
        case Teardown::released: subscriber = nullptr; break;
        case Teardown::releasedFromPeerGone:
          subscriber->onPeerGoneIs([&] { subscriber = nullptr; });
          pair.end(0).close();
          {
            AttrLogConnection* const polled = subscriber.ptr();
            polled->poll();
          }
          break;
        case Teardown::removedByPeer:
          root->nestedIntfConfigDel(level(1));
          pump(publisher, subscriber);
          break;
      }
    });
    if (how == Teardown::removedByPeer) {
      ASSERT_TRUE(subscriber);
      EXPECT_EQ(top->notifier(), copy) << "the root copy stays";
      EXPECT_EQ(copy->nestedIntfConfig().size(), 0u);
      EXPECT_EQ(subscriber->entities().size(), 1u);
      EXPECT_EQ(subscriber->invariantViolation(), "");
    } else {
      EXPECT_FALSE(subscriber);
      EXPECT_EQ(top->notifier(), nullptr) << "the root copy is gone";
    }
    EXPECT_EQ(bottom->notifier(), nullptr) << "the deepest copy is gone";
  }
}

// Local trees have no limit: a chain of 100,000 levels, compared (unlike at its bottom) and torn
// down (a subtree removed, the rest released) on a stack of 8 MiB. The subtree removed is mounted,
// and so is its copy on an end that takes its depth: the agents of every level below stop too.
TEST(ConfigCheckDepth, ALocalChainOfAHundredThousandLevelsIsComparedAndTornDownOnAnEightMiBStack) {
  constexpr int kLevels = 100000;
  Ptr<GenericConfig> a = MlagP2p::ConfigCheck::genericConfigFactory("tree");
  Ptr<GenericConfig> b = MlagP2p::ConfigCheck::genericConfigFactory("tree");
  Ptr<GenericConfig> const bottomA = chainBelow(a, kLevels);
  Ptr<GenericConfig> const bottomB = chainBelow(b, kLevels);
  bottomB->attrIs("mtu", "1500");
  Vor::LocalConnectionPair pair{1 << 20};
  Ptr<AttrLogConnection> const publisher = new AttrLogConnection(pair.end(0).out(), pair.end(0).in(), 0);
  Ptr<AttrLogConnection> const subscriber = new AttrLogConnection(pair.end(1).out(), pair.end(1).in(), 1);
  subscriber->maxTreeDepthIs(kLevels);
  GenericConfig* copy = nullptr;
  subscriber->onMountIs([&](Ptr<Vor::Entity> const& e) { copy = dynamic_cast<GenericConfig*>(e.ptr()); });
  publisher->mount(b);
  pump(publisher, subscriber);
  ASSERT_TRUE(copy);
  ASSERT_EQ(subscriber->entities().size(), std::size_t(kLevels) + 1) << subscriber->lastError();
  Ptr<Watch> const watchedA = watch(bottomA.ptr());
  Ptr<Watch> const watchedB = watch(bottomB.ptr());
  Ptr<Watch> const middleB = watch(b->nestedIntfConfig(level(1)).ptr());
  // The path down to the difference, level by level.
  std::string path = "MlagP2p::ConfigCheck::GenericConfig 'tree'";
  for (int i = 1; i <= kLevels; ++i) path += "/nestedIntfConfig['level" + std::to_string(i) + "']";
  path += "/attr['mtu']: '9214' != '1500'";
  onStackOf(kMainStack, [&] {
    // The whole chain walked down to the one difference, at its bottom.
    EXPECT_EQ(Vor::reflectiveDifference(*a, *b).stdString(), path);
    // A subtree taken out and dropped, here and in its copy, then a whole tree released.
    b->nestedIntfConfigDel(level(1));
    pump(publisher, subscriber);
    a = nullptr;
  });
  EXPECT_EQ(copy->nestedIntfConfig().size(), 0u);
  EXPECT_EQ(subscriber->entities().size(), 1u);
  EXPECT_EQ(publisher->entities().size(), 1u);
  EXPECT_EQ(b->nestedIntfConfig().size(), 0u);
  EXPECT_EQ(middleB->notifier(), nullptr);
  EXPECT_EQ(watchedA->notifier(), bottomA.ptr()) << "a node still held stays";
  EXPECT_EQ(bottomA->parent(), nullptr) << "and leaves its parent, which is gone";
  EXPECT_EQ(watchedB->notifier(), bottomB.ptr());
}

}  // namespace
