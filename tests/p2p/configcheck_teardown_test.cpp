// A configuration tree torn down in width and under its observers: a wide collection goes in time
// that grows with its width alone, here and in a copy whose end is released; an observer that
// holds no count on its node may take one and drop it, while the node is at zero or while its
// children go, and the node is destroyed once, when its handlers are done; a count it keeps keeps
// the node, a root as much as a child, and stops the process when the node is destroyed by its
// scope; a child it makes again meanwhile goes before its parent, a single child as much as one of
// a collection; children made at every round of a teardown are refused once it has gone its bound
// of rounds; a copy's children, held by their agents as well, go inside their parent's teardown
// however its end lets go of them; and no program removes every child of a live node as the
// destructors do.
#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Vor/AttrLog.h"
#include "Vor/Connection.h"
#include "Vor/Exception.h"
#include "p2p/ConfigCheck.h"
#include "p2p/IgmpSnooping.h"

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

// Mounts `original` from `publisher` on `subscriber` and moves everything: the copy's root, or null.
GenericConfig* mountCopy(AttrLogConnection& publisher, AttrLogConnection& subscriber, Ptr<GenericConfig> const& original) {
  GenericConfig* copy = nullptr;
  subscriber.onMountIs([&](Ptr<Vor::Entity> const& e) { copy = dynamic_cast<GenericConfig*>(e.ptr()); });
  publisher.mount(original);
  pump(publisher, subscriber);
  subscriber.onMountIs(nullptr);
  return copy;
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
      GenericConfig const* const copy = mountCopy(*publisher, *subscriber, original);
      ASSERT_TRUE(copy);
      ASSERT_EQ(copy->nestedIntfConfig().size(), U32(kChildren)) << subscriber->lastError();
      double const start = threadSeconds();
      subscriber = nullptr;
      teardown = std::min(teardown, threadSeconds() - start);
    }
    EXPECT_LT(teardown, kAtMost * build) << "built in " << build << " s, torn down in " << teardown << " s";
  }
}

// Hands its node to `hold`, which takes a counted pointer to it for the call: the count goes from
// zero to one and back.
void hold(Ptr<GenericConfig const> const&) {}

// A weak observer of a node, as an agent is: it holds no count on it. The handlers it is given hand
// the node to `hold`, and note whether the node lived through that.
struct Toucher : GenericConfig::NotifieeConst {
  bool onZero = false;     // in onZeroReferences (the first one heard)
  bool onRemoval = false;  // in the removal of a child of the node
  bool keep = false;       // onZeroReferences keeps the count
  int zeros = 0;
  int touches = 0;
  int lost = 0;  // the node was destroyed under the handler
  Ptr<GenericConfig const> kept;

  void onZeroReferences() override {
    if (++zeros == 1 && onZero) touch();
  }
  void onNestedIntfConfig(Name const& n) override {
    if (onRemoval && !self()->nestedIntfConfig(n)) touch();
  }
  GenericConfig const* self() const { return static_cast<GenericConfig const*>(notifier()); }
  void touch() {
    GenericConfig const* const n = self();
    if (keep) kept = n;
    hold(n);
    ++touches;
    // A node destroyed unbinds its weak observers.
    if (notifier() != n) ++lost;
  }
};

Ptr<Toucher> toucher(Vor::Entity const* e, bool onZero, bool onRemoval) {
  Ptr<Toucher> const t = new Toucher;
  t->onZero = onZero;
  t->onRemoval = onRemoval;
  t->isWeakReferenceIs(true);
  t->isRegisteredNotifieeIs(true);
  t->notifierIs(Ptr<Vor::PtrInterface const>(e));
  return t;
}

// A chain r/c/d/e, each node the one child of the one above it.
struct Chain {
  Ptr<GenericConfig> r = MlagP2p::ConfigCheck::genericConfigFactory("r");
  Ptr<GenericConfig> c = r->nestedIntfConfigIs("c");
  Ptr<GenericConfig> d = c->nestedIntfConfigIs("d");
  Ptr<GenericConfig> e = d->nestedIntfConfigIs("e");
};

// A chain built and dropped with `watch(chain)`'s observers on it: each node touched as asked went
// once, after its handlers (none lost under one, each observer unbound), and nothing was left.
template <class Watch>
void dropChainWatched(Watch&& watch, int touchesExpected) {
  { Chain warm; }
  S64 const live = Vor::VFPtrInterface::liveObjects();
  std::vector<Ptr<Toucher>> touchers;
  {
    Chain chain;
    touchers = watch(chain);
  }
  int touches = 0;
  for (std::size_t i = 0; i < touchers.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(touchers[i]->lost, 0) << "destroyed under its handler";
    EXPECT_EQ(touchers[i]->zeros, 1);
    EXPECT_EQ(touchers[i]->notifier(), nullptr) << "destroyed by the teardown";
    touches += touchers[i]->touches;
  }
  EXPECT_EQ(touches, touchesExpected);
  touchers.clear();
  EXPECT_EQ(Vor::VFPtrInterface::liveObjects(), live) << "every node destroyed once";
}

// The child going: its zero handler, heard as the teardown drops its last count, takes a count on
// it and drops it; the walk destroys it once its own children are gone.
TEST(ConfigCheckTeardown, AChildsZeroHandlerMayTakeACountOnItAndDropIt) {
  dropChainWatched(
      [](Chain const& chain) {
        return std::vector<Ptr<Toucher>>{toucher(chain.c.ptr(), true, false), toucher(chain.d.ptr(), true, false),
                                         toucher(chain.e.ptr(), true, false)};
      },
      3);
}

// The parent whose children go: the handler of each child's removal takes a count on the parent and
// drops it, the root in its destructor as much as a child that went with its removal.
TEST(ConfigCheckTeardown, AHandlerOfAChildsRemovalMayTakeACountOnTheParentAndDropIt) {
  dropChainWatched(
      [](Chain const& chain) {
        return std::vector<Ptr<Toucher>>{toucher(chain.r.ptr(), false, true), toucher(chain.c.ptr(), false, true),
                                         toucher(chain.d.ptr(), false, true)};
      },
      3);
}

// A root's own zero handler, with no teardown at all: the root lives through it, and goes once when
// its handlers are done; a count the handler keeps keeps it, and its next last count is handled as
// the first was. The observer is one the guide teaches: on the stack, non-destructing, and weak.
TEST(ConfigCheckTeardown, ARootsZeroHandlerMayTakeACountOnItAndDropOrKeepIt) {
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "kept" : "dropped");
    S64 const live = Vor::VFPtrInterface::liveObjects();
    Toucher watcher;
    watcher.isNondestructingIs(true);
    watcher.onZero = true;
    watcher.keep = keep;
    {
      Ptr<GenericConfig> const root = MlagP2p::ConfigCheck::genericConfigFactory("root");
      watcher.isWeakReferenceIs(true);
      watcher.isRegisteredNotifieeIs(true);
      watcher.notifierIs(Ptr<Vor::PtrInterface const>(root.ptr()));
    }
    EXPECT_EQ(watcher.touches, 1);
    EXPECT_EQ(watcher.lost, 0) << "destroyed under its handler";
    EXPECT_EQ(watcher.zeros, 1);
    if (keep) {
      ASSERT_TRUE(watcher.kept);
      EXPECT_EQ(watcher.notifier(), watcher.kept.ptr()) << "the count kept keeps it";
      watcher.kept = nullptr;
      EXPECT_EQ(watcher.zeros, 2) << "its next last count is heard";
    }
    EXPECT_EQ(watcher.notifier(), nullptr) << "destroyed";
    EXPECT_EQ(Vor::VFPtrInterface::liveObjects(), live);
  }
}

// On a copy, the teardown begun by the peer's removal of a subtree, and the one begun by the
// release of the subscriber's end: the copy's nodes are touched from their zero handlers and from
// the removals of their children, and each goes once, after its handlers.
TEST(ConfigCheckTeardown, ACopysHandlersMayTakeCountsOnItsNodesAndDropThemInATeardownBegunByThePeer) {
  enum class How { removedByPeer, endReleased };
  for (How how : {How::removedByPeer, How::endReleased}) {
    SCOPED_TRACE(how == How::removedByPeer ? "removed by the peer" : "the end released");
    Chain original;
    Vor::LocalConnectionPair pair{1 << 20};
    Ptr<AttrLogConnection> const publisher = new AttrLogConnection(pair.end(0).out(), pair.end(0).in(), 0);
    Ptr<AttrLogConnection> subscriber = new AttrLogConnection(pair.end(1).out(), pair.end(1).in(), 1);
    GenericConfig* const copy = mountCopy(*publisher, *subscriber, original.r);
    ASSERT_TRUE(copy);
    // The copy's nodes, held by the copy alone.
    GenericConfig const* const c = copy->nestedIntfConfig("c").ptr();
    ASSERT_TRUE(c);
    GenericConfig const* const d = c->nestedIntfConfig("d").ptr();
    ASSERT_TRUE(d);
    GenericConfig const* const e = d->nestedIntfConfig("e").ptr();
    ASSERT_TRUE(e);
    std::vector<Ptr<Toucher>> const touchers = {toucher(c, false, true), toucher(d, true, true), toucher(e, true, false)};
    if (how == How::removedByPeer) {
      original.r->nestedIntfConfigDel("c");
      pump(*publisher, *subscriber);
      EXPECT_EQ(copy->nestedIntfConfig().size(), 0u);
      EXPECT_EQ(subscriber->invariantViolation(), "");
    } else {
      subscriber = nullptr;
    }
    int touches = 0;
    for (std::size_t i = 0; i < touchers.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(touchers[i]->lost, 0) << "destroyed under its handler";
      EXPECT_EQ(touchers[i]->zeros, 1);
      EXPECT_EQ(touchers[i]->notifier(), nullptr) << "destroyed by the teardown";
      touches += touchers[i]->touches;
    }
    // c and d hear the removals of their children, d and e their last counts.
    EXPECT_EQ(touches, 4);
  }
}

// ---------------------------------------------------------------------------------------------
// Children made while their parent's children go, counts kept from the handlers, and the removal
// of every child left to the destructors.

std::string text(Name const& n) { return n.string().stdString(); }

// The keys of the node's children in nestedIntfConfig, in the collection's order.
std::vector<Name> childrenInOrder(GenericConfig const& node) {
  std::vector<Name> keys;
  for (auto const& entry : node.nestedIntfConfig()) keys.push_back(entry.key);
  return keys;
}

// A weak observer of a node that, hearing a child of the node removed, makes one again: in the
// collection heard at the key heard (or in nestedIntfConfig at `at`), when the key heard is
// `trigger` (any key when empty), once or at each removal. It keeps what it makes and notes the
// removals it heard.
struct Remaker : GenericConfig::NotifieeConst {
  GenericConfig* node = nullptr;
  Name trigger;
  Name at;
  bool each = false;
  std::vector<std::string> heard;
  std::vector<Ptr<GenericConfig>> made;

  void onNestedIntfConfig(Name const& n) override { removed(n, false); }
  void onNestedGlobalConfig(Name const& n) override { removed(n, true); }
  void removed(Name const& n, bool global) {
    if (global ? node->nestedGlobalConfig(n) : node->nestedIntfConfig(n)) return;
    heard.push_back((global ? "global " : "") + text(n));
    if ((trigger != Name() && n != trigger) || (!each && !made.empty())) return;
    if (at != Name()) {
      made.push_back(node->nestedIntfConfigIs(at));
    } else {
      made.push_back(global ? node->nestedGlobalConfigIs(n) : node->nestedIntfConfigIs(n));
    }
  }
};

// A child made again during the teardown of its parent, at a key the teardown has passed: it goes
// before its parent, its removal heard after the others, as the parent's other children go; one
// made while those left go loses its parent unheard, so that a handler that makes one at each
// removal it hears still lets the teardown end. The parent, with the children a, b and c and the
// global child g, is a root dropped, a child that goes with its removal, a copy whose subscriber's
// end is released, or a node destroyed by its scope (non-destructing, on the stack), whose
// destructor removes its children.
TEST(ConfigCheckTeardown, AChildMadeAgainDuringItsParentsTeardownGoesBeforeTheParent) {
  // The children by index: a, b and c in their collection's order, then g. A case makes one again
  // on hearing the removal of `trigger` (-1: each), at `at` (-1: the one heard), and hears the
  // removals `afterTheWalk` after the walk's.
  struct Case {
    char const* name;
    int trigger;
    int at;
    std::vector<int> afterTheWalk;
  };
  Case const cases[] = {
      {"at the key just removed", 1, -1, {1}},
      {"at a key before it", 2, 0, {0}},
      {"at a key of a collection passed", 3, 0, {0}},
      {"at each removal heard", -1, -1, {0, 1, 2, 3}},
  };
  enum class Where { root, child, copy, stack };
  char const* const places[] = {"a root", "a child", "a copy", "on the stack"};
  for (Where where : {Where::root, Where::child, Where::copy, Where::stack}) {
    for (Case const& c : cases) {
      SCOPED_TRACE(places[int(where)]);
      SCOPED_TRACE(c.name);
      S64 const live = Vor::VFPtrInterface::liveObjects();
      Ptr<Remaker> const remaker = new Remaker;
      std::vector<Name> keys;
      {
        Ptr<GenericConfig> root = MlagP2p::ConfigCheck::genericConfigFactory("r");
        Ptr<GenericConfig> const original = root;
        std::optional<GenericConfig> onStack;
        if (where == Where::stack) onStack.emplace("s").isNondestructingIs(true);
        GenericConfig* node = where == Where::child   ? root->nestedIntfConfigIs("n").ptr()
                              : where == Where::stack ? &*onStack
                                                      : root.ptr();
        for (char const* k : {"a", "b", "c"}) node->nestedIntfConfigIs(k);
        node->nestedGlobalConfigIs("g");
        keys = childrenInOrder(*node);
        keys.push_back("g");
        Vor::LocalConnectionPair pair{1 << 20};
        Ptr<AttrLogConnection> publisher;
        Ptr<AttrLogConnection> subscriber;
        if (where == Where::copy) {
          publisher = new AttrLogConnection(pair.end(0).out(), pair.end(0).in(), 0);
          subscriber = new AttrLogConnection(pair.end(1).out(), pair.end(1).in(), 1);
          node = mountCopy(*publisher, *subscriber, original);
          ASSERT_NE(node, original.ptr());
          ASSERT_EQ(childrenInOrder(*node).size(), 3u);
          ASSERT_EQ(node->nestedGlobalConfig().size(), 1u);
        }
        remaker->node = node;
        if (c.trigger >= 0) remaker->trigger = keys[c.trigger];
        if (c.at >= 0) remaker->at = keys[c.at];
        remaker->each = c.trigger < 0;
        remaker->isWeakReferenceIs(true);
        remaker->isRegisteredNotifieeIs(true);
        remaker->notifierIs(Ptr<Vor::PtrInterface const>(node));
        if (where == Where::copy) {
          subscriber = nullptr;
        } else {
          root = nullptr;
        }
      }
      auto const label = [&](int i) { return (i == 3 ? "global " : "") + text(keys[i]); };
      std::vector<std::string> expected = {label(0), label(1), label(2), label(3)};
      for (int i : c.afterTheWalk) expected.push_back(label(i));
      EXPECT_EQ(remaker->heard, expected);
      EXPECT_EQ(remaker->notifier(), nullptr) << "the parent destroyed";
      EXPECT_EQ(remaker->made.size(), c.trigger < 0 ? 8u : 1u);
      for (Ptr<GenericConfig> const& child : remaker->made) EXPECT_EQ(child->parent(), nullptr) << text(child->name());
      remaker->made.clear();
      remaker->isRegisteredNotifieeIs(false);
      EXPECT_EQ(Vor::VFPtrInterface::liveObjects(), live + 1) << "every node destroyed, the observer alone left";
    }
  }
}

// A weak observer of a VLAN that, hearing its querier removed, makes one again, once or at each
// removal, and keeps what it makes.
struct QuerierRemaker : MlagP2p::IgmpSnooping::SyncVlanStatus::NotifieeConst {
  MlagP2p::IgmpSnooping::SyncVlanStatus* vlan = nullptr;
  bool each = false;
  int heard = 0;
  std::vector<Ptr<MlagP2p::IgmpSnooping::SyncQuerierStatus>> made;

  void onQuerierStatus() override {
    if (vlan->querierStatus()) return;
    ++heard;
    if (each || made.empty()) made.push_back(vlan->querierStatusIs(Orvek::IpAddr::fromHostOrder(0x0a000001u)));
  }
};

// The same for a single child: made again as its removal is heard, it goes before its parent (a
// VLAN that goes with its removal from the root dropped), its removal heard once more; one made
// again then loses its parent unheard.
TEST(ConfigCheckTeardown, ASingleChildMadeAgainDuringItsParentsTeardownGoesBeforeTheParent) {
  for (bool each : {false, true}) {
    SCOPED_TRACE(each ? "at each removal" : "once");
    S64 const live = Vor::VFPtrInterface::liveObjects();
    Ptr<QuerierRemaker> const remaker = new QuerierRemaker;
    {
      Ptr<MlagP2p::IgmpSnooping::Status> const root = MlagP2p::IgmpSnooping::statusFactory("igmp");
      Ptr<MlagP2p::IgmpSnooping::SyncVlanStatus> const vlan = root->vlanStatusIs(Bridging::VlanId(10));
      vlan->querierStatusIs(Orvek::IpAddr::fromHostOrder(0x0a000002u));
      remaker->vlan = vlan.ptr();
      remaker->each = each;
      remaker->isWeakReferenceIs(true);
      remaker->isRegisteredNotifieeIs(true);
      remaker->notifierIs(Ptr<Vor::PtrInterface const>(vlan.ptr()));
    }
    EXPECT_EQ(remaker->heard, 2);
    EXPECT_EQ(remaker->notifier(), nullptr) << "the VLAN destroyed";
    EXPECT_EQ(remaker->made.size(), each ? 2u : 1u);
    for (auto const& querier : remaker->made) EXPECT_EQ(querier->parent(), nullptr);
    remaker->made.clear();
    remaker->isRegisteredNotifieeIs(false);
    EXPECT_EQ(Vor::VFPtrInterface::liveObjects(), live + 1);
  }
}

// A weak observer that keeps a count on its node, from the node's zero handler or from the first
// removal of a child of the node it hears.
struct Keeper : GenericConfig::NotifieeConst {
  bool fromRemoval = false;
  int zeros = 0;
  Ptr<GenericConfig const> kept;

  GenericConfig const* self() const { return static_cast<GenericConfig const*>(notifier()); }
  void onZeroReferences() override {
    if (++zeros == 1 && !fromRemoval) kept = self();
  }
  void onNestedIntfConfig(Name const& n) override {
    if (fromRemoval && !kept && !self()->nestedIntfConfig(n)) kept = self();
  }
};

// A count kept from a handler heard while a node's last count is handled keeps the node, a root as
// much as a child that goes with its removal: kept from its zero handler, it keeps its children;
// kept from the removal of a child, it lives on without them. Its next last count is heard, and
// it goes then.
TEST(ConfigCheckTeardown, ACountKeptFromAHandlerKeepsARootAsMuchAsAChild) {
  for (bool root : {true, false}) {
    for (bool fromRemoval : {false, true}) {
      SCOPED_TRACE(root ? "the root" : "a child");
      SCOPED_TRACE(fromRemoval ? "kept from a removal" : "kept from its zero handler");
      { Chain warm; }
      S64 const live = Vor::VFPtrInterface::liveObjects();
      Ptr<Keeper> const keeper = new Keeper;
      keeper->fromRemoval = fromRemoval;
      {
        Chain chain;
        keeper->isWeakReferenceIs(true);
        keeper->isRegisteredNotifieeIs(true);
        keeper->notifierIs(Ptr<Vor::PtrInterface const>(root ? chain.r.ptr() : chain.c.ptr()));
      }
      if (!keeper->kept || keeper->notifier() != keeper->kept.ptr()) {
        ADD_FAILURE() << "destroyed under the count kept";
        // Nothing may release a count on what is gone.
        new Ptr<GenericConfig const>(std::move(keeper->kept));
        continue;
      }
      GenericConfig const* const node = keeper->kept.ptr();
      EXPECT_EQ(node->parent(), nullptr);
      EXPECT_EQ(node->nestedIntfConfig().size(), fromRemoval ? 0u : 1u);
      EXPECT_EQ(keeper->zeros, 1);
      keeper->kept = nullptr;
      EXPECT_EQ(keeper->zeros, 2) << "its next last count heard";
      EXPECT_EQ(keeper->notifier(), nullptr) << "destroyed";
      EXPECT_EQ(Vor::VFPtrInterface::liveObjects(), live + 1);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Children made at every round of their parent's teardown: the rounds that take them out unheard
// are bounded, and the parent refuses new children once the last of them begins.

// What the handlers of one parent's children did: the siblings they made, the text of each
// exception that reached their onNotificationException, and the observers the test made.
struct Spawned {
  int made = 0;
  std::vector<std::string> exceptions;
  std::vector<Ptr<Vor::PtrInterface::NotifieeConst>> observers;
};

// The siblings a test's handlers make at most: a teardown that refuses none ends there, where it
// would go on without end.
constexpr int kSpawnedAtMost = 1000;

// A weak observer of a child that, hearing its last count go, makes a sibling with `make` (given
// the child going) and observes the sibling the same way; it keeps nothing it makes.
template <class Child>
struct Spawner : Child::NotifieeConst {
  using Make = std::function<Ptr<Child>(Child const& going)>;
  Spawned* spawned = nullptr;
  Make make;

  static void watch(Child const* child, Spawned& spawned, Make const& make) {
    Ptr<Spawner> const s = new Spawner;
    s->spawned = &spawned;
    s->make = make;
    s->isWeakReferenceIs(true);
    s->isRegisteredNotifieeIs(true);
    s->notifierIs(Ptr<Vor::PtrInterface const>(child));
    spawned.observers.push_back(s);
  }
  void onZeroReferences() override {
    if (spawned->made == kSpawnedAtMost) return;
    Ptr<Child> const sibling = make(*static_cast<Child const*>(this->notifier()));
    ++spawned->made;
    watch(sibling.ptr(), *spawned, make);
  }
  void onNotificationException(Vor::AttributeId id) override {
    Child::NotifieeConst::onNotificationException(id);
    EXPECT_EQ(id, Vor::AttrIds::kZeroReferences);
    try {
      std::rethrow_exception(std::current_exception());
    } catch (Vor::InternalException const& e) {
      spawned->exceptions.push_back(e.what());
    } catch (...) {
      spawned->exceptions.push_back("an exception of another kind");
    }
  }
};

// A weak observer of a node that calls `then` when the node's last count goes.
struct AtZero : GenericConfig::NotifieeConst {
  std::function<void()> then;
  void onZeroReferences() override { then(); }
};

// Every child of a node has an observer whose zero handler makes a sibling in the node, at the
// child's own key or at a new one, and observes it the same way: each round that takes children
// out unheard would make the next. When the eighth round begins the node refuses new children,
// each creator's refusal reaching its handler's onNotificationException, and the teardown ends
// with nothing left: at the child's key, each of the three children is made again in the walk,
// in the heard pass and in seven rounds, and refused in the eighth. The node is a root dropped, a
// copy whose subscriber's end is released, or a node destroyed by its scope (non-destructing, on
// the stack). In the copy the children watched are made by a handler of its last count, and have
// no agents; the test after this one watches a copy's children that came from the peer.
TEST(ConfigCheckTeardown, ChildrenMadeAtEveryRoundOfATeardownAreRefusedPastItsBound) {
  enum class Where { root, copy, stack };
  char const* const places[] = {"a root", "a copy", "on the stack"};
  for (Where where : {Where::root, Where::copy, Where::stack}) {
    for (bool atItsKey : {true, false}) {
      SCOPED_TRACE(places[int(where)]);
      SCOPED_TRACE(atItsKey ? "at the child's key" : "at a new key");
      S64 const live = Vor::VFPtrInterface::liveObjects();
      Spawned spawned;
      std::string refusal;
      int fresh = 0;
      {
        Ptr<GenericConfig> root = MlagP2p::ConfigCheck::genericConfigFactory("r");
        Ptr<GenericConfig> const original = where == Where::copy ? root : nullptr;
        std::optional<GenericConfig> onStack;
        if (where == Where::stack) onStack.emplace("s").isNondestructingIs(true);
        GenericConfig* parent = where == Where::stack ? &*onStack : root.ptr();
        for (char const* k : {"a", "b", "c"}) parent->nestedIntfConfigIs(k);
        Vor::LocalConnectionPair pair{1 << 20};
        Ptr<AttrLogConnection> publisher;
        Ptr<AttrLogConnection> subscriber;
        if (where == Where::copy) {
          publisher = new AttrLogConnection(pair.end(0).out(), pair.end(0).in(), 0);
          subscriber = new AttrLogConnection(pair.end(1).out(), pair.end(1).in(), 1);
          parent = mountCopy(*publisher, *subscriber, original);
          ASSERT_NE(parent, original.ptr());
          ASSERT_EQ(childrenInOrder(*parent).size(), 3u);
        }
        Spawner<GenericConfig>::Make const make = [parent, atItsKey, &fresh](GenericConfig const& going) {
          return parent->nestedIntfConfigIs(atItsKey ? going.name() : Name(Vor::String8("s" + std::to_string(++fresh))));
        };
        if (where == Where::copy) {
          Ptr<AtZero> const atZero = new AtZero;
          atZero->then = [&spawned, parent, make] {
            for (char const* k : {"x", "y", "z"}) Spawner<GenericConfig>::watch(parent->nestedIntfConfigIs(k).ptr(), spawned, make);
          };
          atZero->isWeakReferenceIs(true);
          atZero->isRegisteredNotifieeIs(true);
          atZero->notifierIs(Ptr<Vor::PtrInterface const>(parent));
          spawned.observers.push_back(atZero);
        } else {
          for (auto const& entry : parent->nestedIntfConfig()) Spawner<GenericConfig>::watch(entry.value.ptr(), spawned, make);
        }
        refusal = parent->fullName().stdString() + " is being torn down: no child can be made in it";
        if (where == Where::copy) {
          subscriber = nullptr;
        } else {
          root = nullptr;
        }
      }
      EXPECT_LT(spawned.made, kSpawnedAtMost) << "the teardown refused no child";
      if (atItsKey) {
        EXPECT_EQ(spawned.made, 3 * 9);
        EXPECT_EQ(spawned.exceptions.size(), 3u);
      }
      EXPECT_FALSE(spawned.exceptions.empty());
      for (std::string const& what : spawned.exceptions) EXPECT_EQ(what, refusal);
      for (auto const& o : spawned.observers) EXPECT_EQ(o->notifier(), nullptr) << "every child destroyed";
      spawned.observers.clear();
      EXPECT_EQ(Vor::VFPtrInterface::liveObjects(), live) << "nothing left";
    }
  }
}

// A weak observer of a node that notes the removals of its children that it hears, and calls
// `then` (when it is given) at the first.
struct RemovalsHeard : GenericConfig::NotifieeConst {
  std::vector<std::string> heard;
  std::function<void()> then;
  void onNestedIntfConfig(Name const& n) override {
    if (static_cast<GenericConfig const*>(notifier())->nestedIntfConfig(n)) return;
    heard.push_back(text(n));
    if (then) std::exchange(then, nullptr)();
  }
};

// A copy's children are held by their agents on its end as well as by the copy: the end lets go
// of the deepest first, so that a child's last count goes inside its parent's teardown, while the
// parent stands, as in a local tree. The tree is t/r with r's children a, b and c, and each of
// r's children has an observer whose zero handler makes a sibling in r through r's own creator (at
// the child's key or at a new one). Each way an end lets go of a read-only copy of it that nothing
// else holds ends as the local tree dropped does: the same removals heard in r, the same siblings
// made and refused past the bound, every node destroyed and nothing left. The end lets go when it
// is released; from inside its own poll, by the handler the peer's going calls or by an observer
// of the peer's removal of r (whose subtree's agents have stopped then, and still hold it); when
// another end has taken the copy over and the publisher has mounted the tree there again, and that
// end is released; and when the peer removes r.
TEST(ConfigCheckTeardown, ACopysChildrenGoInsideTheirParentsTeardownHoweverItsEndLetsGoOfThem) {
  enum class How { local, released, releasedAsThePeerGoes, releasedAsThePeerRemovesIt, adoptedAndReleased, removedByPeer };
  char const* const hows[] = {"a local tree dropped",
                              "the end released",
                              "the end released in its poll, as the peer goes",
                              "the end released in its poll, as the peer removes r",
                              "adopted by another end, which is released",
                              "removed by the peer"};
  for (bool atItsKey : {true, false}) {
    // What the local tree's teardown did: the removals heard in r, the siblings made, the refusals.
    std::vector<std::string> localHeard;
    int localMade = 0;
    std::vector<std::string> localExceptions;
    for (How how : {How::local, How::released, How::releasedAsThePeerGoes, How::releasedAsThePeerRemovesIt,
                    How::adoptedAndReleased, How::removedByPeer}) {
      SCOPED_TRACE(hows[int(how)]);
      SCOPED_TRACE(atItsKey ? "at the child's key" : "at a new key");
      Ptr<RemovalsHeard> const removals = new RemovalsHeard;
      Ptr<RemovalsHeard> const removalOfR = new RemovalsHeard;
      S64 const live = Vor::VFPtrInterface::liveObjects();
      Spawned spawned;
      int fresh = 0;
      std::vector<std::string> keys;
      {
        Ptr<GenericConfig> root = MlagP2p::ConfigCheck::genericConfigFactory("t");
        GenericConfig* const r = root->nestedIntfConfigIs("r").ptr();
        for (char const* k : {"a", "b", "c"}) r->nestedIntfConfigIs(k);
        for (Name const& k : childrenInOrder(*r)) keys.push_back(text(k));
        Vor::LocalConnectionPair pair{1 << 20};
        Vor::LocalConnectionPair pairAgain{1 << 20};
        Ptr<AttrLogConnection> publisher;
        Ptr<AttrLogConnection> subscriber;
        Ptr<AttrLogConnection> publisherAgain;
        Ptr<AttrLogConnection> subscriberAgain;
        GenericConfig* top = root.ptr();
        if (how != How::local) {
          publisher = new AttrLogConnection(pair.end(0).out(), pair.end(0).in(), 0);
          subscriber = new AttrLogConnection(pair.end(1).out(), pair.end(1).in(), 1);
          subscriber->readOnlyCopiesIs(true);
          top = mountCopy(*publisher, *subscriber, root);
          ASSERT_TRUE(top);
          ASSERT_NE(top, root.ptr());
        }
        if (how == How::adoptedAndReleased) {
          // The publisher comes back on a new connection and mounts its tree again: the new end
          // takes the copy over, its children bound to agents of its own.
          publisherAgain = new AttrLogConnection(pairAgain.end(0).out(), pairAgain.end(0).in(), 0);
          subscriberAgain = new AttrLogConnection(pairAgain.end(1).out(), pairAgain.end(1).in(), 1);
          subscriberAgain->readOnlyCopiesIs(true);
          subscriberAgain->adoptCopiesOf(*subscriber);
          subscriber = nullptr;
          publisherAgain->mount(root);
          pump(*publisherAgain, *subscriberAgain);
          ASSERT_TRUE(subscriberAgain->inStep(top));
          ASSERT_EQ(subscriberAgain->entities().size(), 5u) << subscriberAgain->lastError();
        }
        GenericConfig* const parent = top->nestedIntfConfig("r").ptr();
        ASSERT_TRUE(parent);
        ASSERT_EQ(childrenInOrder(*parent).size(), 3u);
        Spawner<GenericConfig>::Make const make = [parent, atItsKey, &fresh](GenericConfig const& going) {
          return parent->nestedIntfConfigIs(atItsKey ? going.name() : Name(Vor::String8("s" + std::to_string(++fresh))));
        };
        for (auto const& entry : parent->nestedIntfConfig()) Spawner<GenericConfig>::watch(entry.value.ptr(), spawned, make);
        removals->isWeakReferenceIs(true);
        removals->isRegisteredNotifieeIs(true);
        removals->notifierIs(Ptr<Vor::PtrInterface const>(parent));
        AttrLogConnection* const polled = subscriber.ptr();
        switch (how) {
          case How::local: root = nullptr; break;
          case How::released: subscriber = nullptr; break;
          case How::releasedAsThePeerGoes:
            subscriber->onPeerGoneIs([&subscriber] { subscriber = nullptr; });
            pair.end(0).close();
            polled->poll();
            EXPECT_FALSE(subscriber);
            break;
          case How::releasedAsThePeerRemovesIt:
            removalOfR->then = [&subscriber] { subscriber = nullptr; };
            removalOfR->isWeakReferenceIs(true);
            removalOfR->isRegisteredNotifieeIs(true);
            removalOfR->notifierIs(Ptr<Vor::PtrInterface const>(top));
            root->nestedIntfConfigDel("r");
            polled->poll();
            EXPECT_FALSE(subscriber);
            EXPECT_EQ(removalOfR->heard, std::vector<std::string>{"r"});
            break;
          case How::adoptedAndReleased: subscriberAgain = nullptr; break;
          case How::removedByPeer:
            root->nestedIntfConfigDel("r");
            pump(*publisher, *subscriber);
            EXPECT_EQ(top->nestedIntfConfig().size(), 0u);
            EXPECT_EQ(subscriber->invariantViolation(), "");
            break;
        }
        EXPECT_EQ(removals->notifier(), nullptr) << "r destroyed";
      }
      for (auto const& o : spawned.observers) EXPECT_EQ(o->notifier(), nullptr) << "every child destroyed";
      spawned.observers.clear();
      EXPECT_EQ(Vor::VFPtrInterface::liveObjects(), live) << "nothing left";
      if (how == How::local) {
        EXPECT_LT(spawned.made, kSpawnedAtMost) << "the teardown refused no child";
        // Each child's removal is heard; at the child's key, the walk hears the three in the
        // collection's order and the pass over those it left the three made again.
        for (std::string const& k : keys) {
          EXPECT_NE(std::find(removals->heard.begin(), removals->heard.end(), k), removals->heard.end()) << k;
        }
        if (atItsKey) {
          std::vector<std::string> twice = keys;
          twice.insert(twice.end(), keys.begin(), keys.end());
          EXPECT_EQ(removals->heard, twice);
          EXPECT_EQ(spawned.made, 3 * 9);
        }
        EXPECT_FALSE(spawned.exceptions.empty());
        for (std::string const& what : spawned.exceptions) EXPECT_EQ(what, "r is being torn down: no child can be made in it");
        localHeard = removals->heard;
        localMade = spawned.made;
        localExceptions = spawned.exceptions;
        continue;
      }
      EXPECT_EQ(removals->heard, localHeard);
      EXPECT_EQ(spawned.made, localMade);
      EXPECT_EQ(spawned.exceptions, localExceptions);
    }
  }
}

// The same for a single child: the querier's zero handler makes a querier again in its VLAN, a
// root dropped or a VLAN that goes with its removal from the root dropped. Made again in the walk,
// in the heard pass and in seven rounds, it is refused in the eighth. The VLAN's full name is empty
// then, and the refusal names it by its type.
TEST(ConfigCheckTeardown, ASingleChildMadeAtEveryRoundOfATeardownIsRefusedPastItsBound) {
  using MlagP2p::IgmpSnooping::SyncQuerierStatus;
  using MlagP2p::IgmpSnooping::SyncVlanStatus;
  for (bool asRoot : {true, false}) {
    SCOPED_TRACE(asRoot ? "a root VLAN" : "a VLAN of a root");
    S64 const live = Vor::VFPtrInterface::liveObjects();
    Spawned spawned;
    std::string refusal;
    {
      Ptr<MlagP2p::IgmpSnooping::Status> const root = asRoot ? nullptr : MlagP2p::IgmpSnooping::statusFactory("igmp");
      Ptr<SyncVlanStatus> const vlan = asRoot ? new SyncVlanStatus(Bridging::VlanId(10)) : root->vlanStatusIs(Bridging::VlanId(10));
      SyncVlanStatus* const v = vlan.ptr();
      Ptr<SyncQuerierStatus> const querier = vlan->querierStatusIs(Orvek::IpAddr::fromHostOrder(0x0a000002u));
      Spawner<SyncQuerierStatus>::watch(querier.ptr(), spawned,
                                        [v](SyncQuerierStatus const& going) { return v->querierStatusIs(going.addr()); });
      // The VLAN's full name as its children go is its own name (a VLAN of a root has left it
      // then): the empty name of an entity keyed by a value.
      EXPECT_EQ(vlan->name(), Name());
      refusal = "MlagP2p::IgmpSnooping::SyncVlanStatus is being torn down: no child can be made in it";
    }
    EXPECT_LT(spawned.made, kSpawnedAtMost) << "the teardown refused no child";
    EXPECT_EQ(spawned.made, 9);
    EXPECT_EQ(spawned.exceptions, std::vector<std::string>{refusal});
    for (auto const& o : spawned.observers) EXPECT_EQ(o->notifier(), nullptr) << "every querier destroyed";
    spawned.observers.clear();
    EXPECT_EQ(Vor::VFPtrInterface::liveObjects(), live) << "nothing left";
  }
}

// A root kept through such a teardown, by a count that the handler of the first removal of a child
// keeps: it refuses new children past the bound too, and once the teardown ends it lives on with
// none, nor the entry of one refused, and may have children again; its next last count tears it
// down as the first did.
TEST(ConfigCheckTeardown, ARootKeptThroughABoundedTeardownMayHaveChildrenAgain) {
  S64 const live = Vor::VFPtrInterface::liveObjects();
  Spawned spawned;
  Ptr<Keeper> const keeper = new Keeper;
  keeper->fromRemoval = true;
  GenericConfig* root = nullptr;
  {
    Ptr<GenericConfig> const r = MlagP2p::ConfigCheck::genericConfigFactory("r");
    root = r.ptr();
    for (char const* k : {"a", "b", "c"}) r->nestedIntfConfigIs(k);
    for (auto const& entry : r->nestedIntfConfig()) {
      Spawner<GenericConfig>::watch(entry.value.ptr(), spawned,
                                    [root](GenericConfig const& going) { return root->nestedIntfConfigIs(going.name()); });
    }
    keeper->isWeakReferenceIs(true);
    keeper->isRegisteredNotifieeIs(true);
    keeper->notifierIs(Ptr<Vor::PtrInterface const>(root));
  }
  ASSERT_EQ(keeper->kept.ptr(), root) << "the count kept keeps it";
  EXPECT_LT(spawned.made, kSpawnedAtMost) << "the teardown refused no child";
  EXPECT_EQ(spawned.made, 3 * 9);
  EXPECT_EQ(spawned.exceptions, std::vector<std::string>(3, "r is being torn down: no child can be made in it"));
  spawned.observers.clear();
  EXPECT_EQ(root->nestedIntfConfig().size(), 0u);
  {
    Ptr<GenericConfig> const again = root->nestedIntfConfigIs("d");
    EXPECT_EQ(again->parent(), root);
    EXPECT_EQ(childrenInOrder(*root), std::vector<Name>{"d"});
  }
  EXPECT_EQ(keeper->zeros, 1);
  // Its next teardown keeps nothing.
  keeper->fromRemoval = false;
  keeper->kept = nullptr;
  EXPECT_EQ(keeper->zeros, 2) << "its next last count heard";
  EXPECT_EQ(keeper->notifier(), nullptr) << "destroyed";
  EXPECT_EQ(Vor::VFPtrInterface::liveObjects(), live + 1) << "every node destroyed, the observer alone left";
}

// A node destroyed by its scope cannot live on: a count kept from the removal of one of its
// children, which would be left on what is gone, stops the process with the node's name.
TEST(ConfigCheckTeardownDeathTest, ACountKeptOnANodeDestroyedByItsScopeStopsTheProcess) {
  EXPECT_DEATH(
      {
        Ptr<Keeper> const keeper = new Keeper;
        keeper->fromRemoval = true;
        {
          GenericConfig node("scoped");
          node.isNondestructingIs(true);
          node.nestedIntfConfigIs("a");
          keeper->isWeakReferenceIs(true);
          keeper->isRegisteredNotifieeIs(true);
          keeper->notifierIs(Ptr<Vor::PtrInterface const>(&node));
        }
      },
      "scoped is destroyed while a handler of the removal of its children keeps a count on it");
}

// The removal of every child that the destructors make is theirs alone: called on a live node, it
// left the node marked at zero, never heard of again nor destroyed.
template <class T>
constexpr bool kRemovesEveryChild = requires(T& t) { t.vorRemoveChildren(); };
TEST(ConfigCheckTeardown, NoProgramRemovesEveryChildOfALiveNodeAsADestructorDoes) {
  EXPECT_FALSE(kRemovesEveryChild<GenericConfig>);
  EXPECT_FALSE(kRemovesEveryChild<Vor::Entity>);
}

}  // namespace
