// Observers of Mlag::Config: binding, registering, the order in which a change reaches them, weak
// observers, what an observer's destruction does to the entity's list, and which observers a
// notification calls when nothing counts some of them.
#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "Interface/IntfStatus.h"
#include "mlag/Config.h"
#include "Vor/AttrLog.h"

namespace {

using Mlag::Config;
using Vor::Ptr;
using Log = std::vector<std::string>;

// An attribute-log agent that does nothing: what the adapter of a real one serves.
class Agent : public Vor::Entity::VorNboAttrLogSa {
 public:
  Agent() : VorNboAttrLogSa(0, nullptr) {}
  Vor::Entity* vorNotifierEntity() const override { return nullptr; }
  void handleAttrDeserialization(Vor::AttributeId, U32, U32, Ptr<Vor::NboAttrLog::In> const&) override {}
  Ptr<Vor::NboAttrLog::FlowOut> flowOutIs(Vor::AttributeId) override { return nullptr; }
  void doSerializeOrphan() override {}
  void doNotification(Vor::AttributeId, void const*) override {}
  void vorDetach() override {}
};

// Notes its tag in a shared log whenever `enabled` changes. A stream observer stands for the
// adapter of an attribute-log agent: the object it serves is an agent.
class Watcher : public Config::Notifiee {
 public:
  Watcher(Log* log, std::string tag, bool stream = false)
      : log_(log), tag_(std::move(tag)), agent_(stream ? new Agent : nullptr) {}
  Vor::PtrInterface* vorRawReactor() const override { return agent_.ptr(); }
  void onEnabled() override { log_->push_back(tag_); }

 private:
  Log* log_;
  std::string tag_;
  Ptr<Vor::Entity::VorNboAttrLogSa> agent_;
};

class ObserverTest : public ::testing::Test {
 protected:
  Ptr<Watcher> make(std::string tag, bool stream = false) { return new Watcher(&log, std::move(tag), stream); }
  // Constructed, registered, then bound: the order the library's own adapters use.
  Ptr<Watcher> attach(std::string tag, bool stream = false, Ptr<Config> const& to = nullptr) {
    Ptr<Watcher> w = make(std::move(tag), stream);
    w->isRegisteredNotifieeIs(true);
    w->notifierIs(to ? to : config);
    return w;
  }
  // Which observers one change reaches, in order.
  Log change() {
    log.clear();
    config->enabledIs(!config->enabled());
    return log;
  }

  Ptr<Config> config = Mlag::configFactory(Vor::Name("mlag"));
  Log log;
};

// ---------------------------------------------------------------------------------------------
// Order

TEST_F(ObserverTest, AgentAdaptersComeFirstLastRegisteredFirstThenPlainObserversInRegistrationOrder) {
  auto const a = attach("A");
  auto const x = attach("X", /*stream=*/true);
  auto const b = attach("B");
  auto const y = attach("Y", /*stream=*/true);
  auto const c = attach("C");
  EXPECT_EQ(change(), (Log{"Y", "X", "A", "B", "C"}));
  EXPECT_EQ(config->observers(), 5u);
}

TEST_F(ObserverTest, BindingAgainToTheSameEntityKeepsTheObserversPlace) {
  auto const a = attach("A");
  auto const b = attach("B");
  a->notifierIs(config);
  EXPECT_EQ(change(), (Log{"A", "B"}));
  EXPECT_EQ(config->observers(), 2u);
}

TEST_F(ObserverTest, RegisteringAgainMovesAPlainObserverToTheTailAndAnAdapterToTheHead) {
  auto const s1 = attach("S1", true);
  auto const s2 = attach("S2", true);
  auto const a = attach("A");
  auto const b = attach("B");
  a->isRegisteredNotifieeIs(false);
  EXPECT_EQ(config->observers(), 3u);
  a->isRegisteredNotifieeIs(true);
  s1->isRegisteredNotifieeIs(false);
  s1->isRegisteredNotifieeIs(true);
  EXPECT_EQ(change(), (Log{"S1", "S2", "B", "A"}));
  // Setting the flag it already has changes nothing.
  b->isRegisteredNotifieeIs(true);
  EXPECT_EQ(change(), (Log{"S1", "S2", "B", "A"}));
}

TEST_F(ObserverTest, RegisteringBeforeBindingLinksTheObserverWhenItIsBound) {
  auto const a = attach("A");
  Ptr<Watcher> const early = make("early");
  early->isRegisteredNotifieeIs(true);
  EXPECT_EQ(config->observers(), 1u);
  early->notifierIs(config);
  EXPECT_EQ(change(), (Log{"A", "early"}));
}

TEST_F(ObserverTest, ABoundObserverThatNeverRegisteredIsNeverCalled) {
  Ptr<Watcher> const quiet = make("quiet");
  quiet->notifierIs(config);
  EXPECT_EQ(config->observers(), 0u);
  EXPECT_EQ(change(), Log{});
  // Unregistering an observer that is in no list changes nothing either.
  quiet->isRegisteredNotifieeIs(false);
  auto const a = attach("A");
  EXPECT_EQ(change(), Log{"A"});
}

TEST_F(ObserverTest, AnObserverMayUnregisterItselfFromItsOwnHandler) {
  struct Once : Config::Notifiee {
    int calls = 0;
    void onEnabled() override {
      ++calls;
      isRegisteredNotifieeIs(false);
    }
  };
  Ptr<Once> const once = new Once;
  once->isRegisteredNotifieeIs(true);
  once->notifierIs(config);
  auto const b = attach("B");
  EXPECT_EQ(change(), Log{"B"});
  EXPECT_EQ(change(), Log{"B"});
  EXPECT_EQ(once->calls, 1);
}

// ---------------------------------------------------------------------------------------------
// Binding

TEST_F(ObserverTest, BindingToAnythingButAConfigUnbindsTheObserver) {
  Ptr<Mlag::VirtualMacConfigDir> const dir = Mlag::virtualMacConfigDirFactory(Vor::Name("dir"));
  Ptr<Interface::EthIntfConfig> const eth = new Interface::EthIntfConfig(Vor::Name("Ethernet1"));
  Ptr<Vor::PtrInterface const> const others[] = {dir, eth, nullptr};
  for (auto const& other : others) {
    U32 const refs = config->references();
    U32 const dirRefs = dir->references();
    auto const a = attach("A");
    EXPECT_EQ(config->observers(), 1u);
    EXPECT_EQ(config->references(), refs + 1);
    a->notifierIs(other);
    EXPECT_EQ(a->notifier(), nullptr);
    EXPECT_EQ(a->name(), "");
    EXPECT_EQ(config->observers(), 0u);
    EXPECT_EQ(config->references(), refs);
    EXPECT_EQ(dir->references(), dirRefs);
    EXPECT_EQ(dir->observers(), 0u);
    EXPECT_EQ(change(), Log{});
  }
}

TEST_F(ObserverTest, MovingToAnotherConfigLeavesTheOldListAndJoinsTheNewOnesTail) {
  Ptr<Config> const other = Mlag::configFactory(Vor::Name("other"));
  auto const first = attach("first", false, other);
  auto const a = attach("A");
  U32 const refs = config->references();
  U32 const otherRefs = other->references();
  a->notifierIs(other);
  EXPECT_EQ(config->observers(), 0u);
  EXPECT_EQ(other->observers(), 2u);
  EXPECT_EQ(config->references(), refs - 1);
  EXPECT_EQ(other->references(), otherRefs + 1);
  EXPECT_EQ(a->name(), "other");
  log.clear();
  other->enabledIs(false);
  EXPECT_EQ(log, (Log{"first", "A"}));
}

TEST_F(ObserverTest, NameIsTheWatchedEntitysNameOrEmpty) {
  Ptr<Watcher> const w = make("w");
  EXPECT_EQ(w->name(), "");
  w->notifierIs(config);
  EXPECT_EQ(w->name(), "mlag");
  w->notifierIs(nullptr);
  EXPECT_EQ(w->name(), "");
}

TEST_F(ObserverTest, AnObserverKeepsItsEntityAliveUnlessItIsWeak) {
  Ptr<Watcher> const strong = attach("strong");
  S64 const live = Vor::VFPtrInterface::liveObjects();
  Config* const raw = config.ptr();
  config = nullptr;
  ASSERT_EQ(strong->notifier(), raw);
  EXPECT_EQ(raw->references(), 1u);
  EXPECT_EQ(strong->name(), "mlag");
  strong->notifierIs(nullptr);  // the entity goes now
  EXPECT_EQ(Vor::VFPtrInterface::liveObjects(), live - 1);
}

TEST_F(ObserverTest, AWeakObserverHoldsNoCountWhenItBindsMovesOrDies) {
  Ptr<Config> const other = Mlag::configFactory(Vor::Name("other"));
  U32 const refs = config->references();
  U32 const otherRefs = other->references();

  // Made weak after binding, as the adapters do.
  Ptr<Watcher> after = attach("after");
  after->isWeakReferenceIs(true);
  EXPECT_EQ(config->references(), refs);
  // Made weak before binding.
  Ptr<Watcher> before = make("before");
  before->isWeakReferenceIs(true);
  before->isRegisteredNotifieeIs(true);
  before->notifierIs(config);
  EXPECT_EQ(config->references(), refs);
  EXPECT_EQ(change(), (Log{"after", "before"}));

  before->notifierIs(other);
  EXPECT_EQ(config->references(), refs);
  EXPECT_EQ(other->references(), otherRefs);
  EXPECT_EQ(other->observers(), 1u);

  after = nullptr;
  before = nullptr;
  EXPECT_EQ(config->references(), refs);
  EXPECT_EQ(other->references(), otherRefs);
  EXPECT_EQ(config->observers(), 0u);
  EXPECT_EQ(other->observers(), 0u);
}

TEST_F(ObserverTest, AWeakObserverOutlivesItsEntityUnbound) {
  Ptr<Watcher> const w = attach("w");
  w->isWeakReferenceIs(true);
  config = nullptr;
  EXPECT_EQ(w->notifier(), nullptr);
  EXPECT_EQ(w->name(), "");
  // It can bind again and unregister without touching the dead entity.
  Ptr<Config> const next = Mlag::configFactory(Vor::Name("next"));
  w->notifierIs(next);
  EXPECT_EQ(next->observers(), 1u);
  w->isRegisteredNotifieeIs(false);
  EXPECT_EQ(next->observers(), 0u);
}

TEST_F(ObserverTest, ChangingAWeakObserverBackToStrongTakesACount) {
  Ptr<Watcher> const w = attach("w");
  U32 const strongRefs = config->references();
  w->isWeakReferenceIs(true);
  EXPECT_EQ(config->references(), strongRefs - 1);
  w->isWeakReferenceIs(false);
  EXPECT_EQ(config->references(), strongRefs);
}

// ---------------------------------------------------------------------------------------------
// Destruction

TEST_F(ObserverTest, DestroyingARegisteredObserverTakesItOutOfTheList) {
  auto const a = attach("A");
  Ptr<Watcher> b = attach("B");
  auto const c = attach("C");
  U32 const refs = config->references();
  b = nullptr;
  EXPECT_EQ(config->observers(), 2u);
  EXPECT_EQ(config->references(), refs - 1);
  EXPECT_EQ(change(), (Log{"A", "C"}));
}

TEST_F(ObserverTest, AnObserverAlreadyCalledMayBeDestroyedByALaterOne) {
  Ptr<Watcher> victim = attach("victim");
  struct Killer : Config::Notifiee {
    Ptr<Watcher>* target = nullptr;
    void onEnabled() override { *target = nullptr; }
  };
  Ptr<Killer> const killer = new Killer;
  killer->target = &victim;
  killer->isRegisteredNotifieeIs(true);
  killer->notifierIs(config);
  auto const after = attach("after");
  // The victim is called first, released by the killer, and not called again.
  EXPECT_EQ(change(), (Log{"victim", "after"}));
  EXPECT_EQ(config->observers(), 2u);
  EXPECT_EQ(change(), Log{"after"});
}

// ---------------------------------------------------------------------------------------------
// Observers that nothing counts

// An observer as the guide teaches one made on the stack or inside another object: non-destructing,
// and counted by nothing (or, not non-destructing, one that its first notification deletes). It
// notes its tag in the shared log whenever `enabled` changes, and its destruction as "~tag"; its
// first call then runs `first`, and an exception that leaves a handler of it runs `failed` (which may
// throw on) or is noted as "!tag". A call on one that has been destroyed is a failure of its own.
class Notice : public Config::Notifiee {
 public:
  Notice(Log* log, std::string tag, Ptr<Config> const& to, bool nondestructing = true)
      : log_(log), tag_(std::move(tag)) {
    live().insert(this);
    isNondestructingIs(nondestructing);
    isRegisteredNotifieeIs(true);
    notifierIs(to);
  }
  Notice(Notice const& other)
      : Config::Notifiee(other), first(other.first), failed(other.failed), log_(other.log_), tag_(other.tag_) {
    live().insert(this);
  }
  Notice& operator=(Notice const&) = default;
  ~Notice() override {
    live().erase(this);
    log_->push_back("~" + tag_);
  }
  void onEnabled() override {
    if (!live().count(this)) {
      ADD_FAILURE() << "a destroyed observer was called";
      return;
    }
    log_->push_back(tag_);
    if (std::function<void()> const once = std::exchange(first, nullptr)) once();
  }
  void onNotificationException(Vor::AttributeId) override {
    if (!live().count(this)) {
      ADD_FAILURE() << "a destroyed observer was told of its handler's exception";
      return;
    }
    if (std::function<void()> const once = std::exchange(failed, nullptr)) {
      once();
      return;
    }
    log_->push_back("!" + tag_);
  }

  std::function<void()> first;
  std::function<void()> failed;
  static std::set<Notice const*>& live() {
    static std::set<Notice const*> notices;
    return notices;
  }

 private:
  Log* log_;
  std::string tag_;
};

// A configuration published on one end of an in-process pair and mounted at the other.
struct Mount {
  explicit Mount(Ptr<Config> const& original) {
    publisher->mount(original);
    pump();
  }
  void pump() {
    for (int i = 0; i < 100 && subscriber->poll() + publisher->poll() != 0; ++i) {
    }
  }
  Ptr<Config> copy() const {
    for (auto const& e : subscriber->entities())
      if (auto* c = dynamic_cast<Config*>(e.ptr())) return c;
    return nullptr;
  }

  Vor::LocalConnectionPair pair{1 << 16};
  Ptr<Vor::AttrLogConnection> publisher = new Vor::AttrLogConnection(pair.end(0).out(), pair.end(0).in(), 0);
  Ptr<Vor::AttrLogConnection> subscriber = new Vor::AttrLogConnection(pair.end(1).out(), pair.end(1).in(), 1);
};

// Each case makes its observers on a fresh `config` (A, B, ... in list order), changes `enabled` and
// gives what the log holds then: what was heard, and what was destroyed, in order.
TEST_F(ObserverTest, AnObserverThatNothingCountsIsCalledWhereverItStandsUnlessAnEarlierHandlerTookItAway) {
  auto const toggle = [](Config& c) { c.enabledIs(!c.enabled()); };
  // A, then the observers `between`, then B inside an owner that a program's registry holds by a
  // Vor::Ptr, then Z, all on the stack and non-destructing; A's handler drops B from the registry
  // and destroys its owner.
  auto const destroyedWithItsOwner = [&](std::vector<std::string> const& between) {
    struct Owner {
      Owner(Log* log, Ptr<Config> const& to) : notice(log, "B", to) {}
      Notice notice;
    };
    Notice a(&log, "A", config);
    std::vector<std::unique_ptr<Notice>> middle;
    for (std::string const& tag : between) middle.push_back(std::make_unique<Notice>(&log, tag, config));
    auto owner = std::make_unique<Owner>(&log, config);
    Ptr<Notice> registry = &owner->notice;
    Notice z(&log, "Z", config);
    a.first = [&] {
      registry = nullptr;
      owner.reset();
    };
    toggle(*config);
    Log const heard = log;
    middle.clear();
    return heard;
  };
  struct Case {
    char const* name;
    std::function<Log()> run;
    Log heard;
  };
  Case const cases[] = {
      {"two on the stack, two changes",
       [&] {
         Notice a(&log, "A", config), b(&log, "B", config);
         toggle(*config);
         toggle(*config);
         return log;
       },
       {"A", "B", "A", "B"}},
      {"a counted one, then one on the stack",
       [&] {
         Ptr<Notice> const a = new Notice(&log, "A", config, false);
         Notice b(&log, "B", config);
         toggle(*config);
         return log;
       },
       {"A", "B"}},
      {"more than a snapshot holds in line, on the stack",
       [&] {
         std::vector<std::unique_ptr<Notice>> all;
         for (char tag = 'A'; tag <= 'J'; ++tag)
           all.push_back(std::make_unique<Notice>(&log, std::string(1, tag), config));
         toggle(*config);
         Log const heard = log;
         all.clear();
         return heard;
       },
       {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"}},
      {"on the stack behind the agent of a mounted original",
       [&] {
         Mount m(config);
         Notice a(&log, "A", config), b(&log, "B", config);
         toggle(*config);
         m.pump();
         return log;
       },
       {"A", "B"}},
      // The agent applies the change quietly, and the one observer behind it is called alone.
      {"on the stack behind the agent of a copy",
       [&] {
         Mount m(config);
         Notice a(&log, "A", m.copy());
         toggle(*config);
         m.pump();
         return log;
       },
       {"A"}},
      {"two on the stack behind the agent of a copy",
       [&] {
         Mount m(config);
         Notice a(&log, "A", m.copy()), b(&log, "B", m.copy());
         toggle(*config);
         m.pump();
         return log;
       },
       {"A", "B"}},
      // Taken out and put back in the list by an earlier handler: not called in that notification,
      // as an observer attached during it is not; called, at the tail, in the next.
      {"unregistered by an earlier handler and registered again",
       [&] {
         Notice a(&log, "A", config), b(&log, "B", config), c(&log, "C", config);
         a.first = [&] {
           b.isRegisteredNotifieeIs(false);
           b.isRegisteredNotifieeIs(true);
         };
         toggle(*config);
         toggle(*config);
         return log;
       },
       {"A", "C", "A", "C", "B"}},
      {"unbound by an earlier handler and bound again",
       [&] {
         Notice a(&log, "A", config), b(&log, "B", config), c(&log, "C", config);
         a.first = [&] {
           b.notifierIs(nullptr);
           b.notifierIs(config);
         };
         toggle(*config);
         toggle(*config);
         return log;
       },
       {"A", "C", "A", "C", "B"}},
      // Inside another object that an earlier handler destroys: nothing touches it after that.
      {"destroyed by an earlier handler",
       [&] {
         struct Owner {
           Owner(Log* log, Ptr<Config> const& to) : notice(log, "B", to) {}
           Notice notice;
         };
         Notice a(&log, "A", config);
         auto owner = std::make_unique<Owner>(&log, config);
         Notice c(&log, "C", config);
         a.first = [&] { owner.reset(); };
         toggle(*config);
         return log;
       },
       {"A", "~B", "C"}},
      // Beside observers that nothing counts, the rule for counted ones holds as it is: one released
      // meanwhile by everything but the snapshot is dropped without a call, and goes then.
      {"counted, released by an earlier handler",
       [&] {
         Notice a(&log, "A", config);
         Ptr<Notice> b = new Notice(&log, "B", config, false);
         Notice c(&log, "C", config);
         a.first = [&] { b = nullptr; };
         toggle(*config);
         return log;
       },
       {"A", "~B", "C"}},
      {"counted, unregistered by an earlier handler and still held",
       [&] {
         Notice a(&log, "A", config);
         Ptr<Notice> const b = new Notice(&log, "B", config, false);
         Notice c(&log, "C", config);
         a.first = [&] { b->isRegisteredNotifieeIs(false); };
         toggle(*config);
         toggle(*config);
         return log;
       },
       {"A", "B", "C", "A", "C"}},
      {"counted, released by an earlier handler, further down the list",
       [&] {
         Notice a(&log, "A", config);
         Notice b(&log, "B", config);
         Ptr<Notice> c = new Notice(&log, "C", config, false);
         a.first = [&] { c = nullptr; };
         toggle(*config);
         return log;
       },
       {"A", "~C", "B"}},
      // Non-destructing, inside an object that a program's registry holds by a Vor::Ptr: an earlier
      // handler drops it from the registry and destroys its owner. Nothing touches it after that,
      // wherever it stands.
      {"counted, destroyed with its owner by an earlier handler",
       [&] { return destroyedWithItsOwner({}); },
       {"A", "~B", "Z"}},
      {"counted, destroyed with its owner by an earlier handler, further down the list",
       [&] { return destroyedWithItsOwner({"C", "D"}); },
       {"A", "~B", "C", "D", "Z"}},
      // B's handler makes a change of its own, and in that one an earlier handler unregisters B and
      // drops the program's count on it: B still hears it, since the change it is handling holds it,
      // then goes once that call returns.
      {"counted, its own handler's change, unregistered and released by an earlier handler of that",
       [&] {
         Notice a(&log, "A", config);
         Ptr<Notice> b = new Notice(&log, "B", config, false);
         b->first = [&] {
           a.first = [&] {
             b->isRegisteredNotifieeIs(false);
             b = nullptr;
           };
           toggle(*config);
         };
         toggle(*config);
         return log;
       },
       {"A", "B", "A", "B", "~B"}},
      // Non-destructing, held by a program's registry that an earlier handler drops: passed over, it
      // stays registered and hears the next change.
      {"counted and non-destructing, released by an earlier handler",
       [&] {
         Notice a(&log, "A", config);
         auto const owner = std::make_unique<Notice>(&log, "B", config);
         Ptr<Notice> registry = owner.get();
         Notice c(&log, "C", config);
         a.first = [&] { registry = nullptr; };
         toggle(*config);
         toggle(*config);
         Log const heard = log;
         EXPECT_TRUE(owner->isRegisteredNotifiee());
         return heard;
       },
       {"A", "C", "A", "B", "C"}},
      // H's handler makes a change of its own, heard at once by all three before the outer change goes
      // on to C.
      {"a change made from a handler, heard before the outer change goes on",
       [&] {
         Notice a(&log, "A", config), h(&log, "H", config), c(&log, "C", config);
         h.first = [&] { toggle(*config); };
         toggle(*config);
         return log;
       },
       {"A", "H", "A", "H", "C", "C"}},
      // In the change that H's handler makes, an earlier handler drops the program's count on B, which
      // the outer change has yet to call: B hears that change, which the outer one holds it for, and
      // is passed over by the outer one, which then holds it alone.
      {"counted, released by a handler of a change made from an earlier handler",
       [&] {
         Notice a(&log, "A", config), h(&log, "H", config);
         Ptr<Notice> b = new Notice(&log, "B", config, false);
         h.first = [&] {
           a.first = [&] { b = nullptr; };
           toggle(*config);
         };
         toggle(*config);
         return log;
       },
       {"A", "H", "A", "H", "B", "~B"}},
      // Held by nothing but notifications when the change was made, an observer detached meanwhile
      // may be dropped from then on: it is called while a handler's Vor::Ptr holds it.
      {"on the stack, held by an earlier handler and unregistered",
       [&] {
         Notice a(&log, "A", config), b(&log, "B", config), c(&log, "C", config);
         Ptr<Notice> held;
         a.first = [&] {
           held = &b;
           b.isRegisteredNotifieeIs(false);
         };
         toggle(*config);
         EXPECT_EQ(b.references(), 1u);
         return log;
       },
       {"A", "B", "C"}},
      // ... and released again before its turn: dropped once the handler returns.
      {"on the stack, held, unregistered and released by an earlier handler",
       [&] {
         Notice a(&log, "A", config), b(&log, "B", config), c(&log, "C", config);
         a.first = [&] {
           Ptr<Notice> held = &b;
           b.isRegisteredNotifieeIs(false);
           held = nullptr;
         };
         toggle(*config);
         EXPECT_EQ(b.references(), 0u);
         return log;
       },
       {"A", "C"}},
      // Unregistered in a change made from an earlier handler, while the outer change has yet to call
      // it: the inner change, which the outer one holds it for too, calls it; the outer one, holding
      // it alone then, drops it.
      {"on the stack, unregistered by a handler of a change made from an earlier handler",
       [&] {
         Notice a(&log, "A", config), h(&log, "H", config), b(&log, "B", config), c(&log, "C", config);
         h.first = [&] {
           a.first = [&] { b.isRegisteredNotifieeIs(false); };
           toggle(*config);
         };
         toggle(*config);
         return log;
       },
       {"A", "H", "A", "H", "B", "C", "C"}},
      // Held by nothing when the change was made, counted by an earlier handler, and let go of again
      // in a change that a later handler makes: both changes hold it, so it hears the inner one; the
      // outer one, which it has not left, calls it too, and it goes after that call.
      {"made by new and held by nothing, counted, then let go of in a change made from a later handler",
       [&] {
         Notice a(&log, "A", config), h(&log, "H", config);
         auto* const b = new Notice(&log, "B", config, false);
         Ptr<Notice> held;
         a.first = [&] {
           held = b;
           a.first = [&] { held = nullptr; };
         };
         h.first = [&] { toggle(*config); };
         toggle(*config);
         return log;
       },
       {"A", "H", "A", "H", "B", "B", "~B"}},
      {"on the stack, counted, then let go of in a change made from a later handler",
       [&] {
         Notice a(&log, "A", config), h(&log, "H", config), b(&log, "B", config);
         Ptr<Notice> held;
         a.first = [&] {
           held = &b;
           a.first = [&] { held = nullptr; };
         };
         h.first = [&] { toggle(*config); };
         toggle(*config);
         return log;
       },
       {"A", "H", "A", "H", "B", "B"}},
      // The same through the path of a lone observer: A counts L, leaves the list and makes a change
      // that L hears alone, in which L lets go of A's count. The outer change still holds L and calls
      // it once A's call returns; L goes after that call.
      {"made by new and held by nothing, let go of in a change that it hears alone",
       [&] {
         Notice a(&log, "A", config);
         auto* const l = new Notice(&log, "L", config, false);
         Ptr<Notice> held;
         a.first = [&] {
           held = l;
           a.isRegisteredNotifieeIs(false);
           l->first = [&] { held = nullptr; };
           toggle(*config);
         };
         toggle(*config);
         return log;
       },
       {"A", "L", "L", "~L"}},
      // Not non-destructing and held by nothing: its first notification counts it for its call,
      // and it goes after that call.
      {"not non-destructing and counted by nothing",
       [&] {
         Notice a(&log, "A", config);
         new Notice(&log, "B", config, false);
         toggle(*config);
         EXPECT_EQ(config->observers(), 1u);
         toggle(*config);
         return log;
       },
       {"A", "B", "~B", "A"}},
      // The same, counted by an earlier handler and let go of again: the change it is yet to hear
      // holds it, and it goes after its call.
      {"not non-destructing, counted and let go of by an earlier handler",
       [&] {
         Notice a(&log, "A", config);
         auto* const b = new Notice(&log, "B", config, false);
         Notice c(&log, "C", config);
         a.first = [&] { Ptr<Notice> const held = b; };
         toggle(*config);
         return log;
       },
       {"A", "B", "~B", "C"}},
      // ... and unregistered after that: not called, it goes once the call under way returns.
      {"not non-destructing, counted, let go of and unregistered by an earlier handler",
       [&] {
         Notice a(&log, "A", config);
         auto* const b = new Notice(&log, "B", config, false);
         Notice c(&log, "C", config);
         a.first = [&] {
           { Ptr<Notice> const held = b; }
           b->isRegisteredNotifieeIs(false);
           log.push_back("A done");
         };
         toggle(*config);
         return log;
       },
       {"A", "A done", "~B", "C"}},
      // Counted once and unregistered while held, then let go of: nothing is dropped while a handler
      // runs, so it goes once that handler returns.
      {"not non-destructing, counted, unregistered and let go of by an earlier handler",
       [&] {
         Notice a(&log, "A", config);
         auto* const b = new Notice(&log, "B", config, false);
         Notice c(&log, "C", config);
         a.first = [&] {
           Ptr<Notice> held = b;
           b->isRegisteredNotifieeIs(false);
           held = nullptr;
           log.push_back("A done");
         };
         toggle(*config);
         return log;
       },
       {"A", "A done", "~B", "C"}},
      // Unregistered by an earlier handler and held by nothing: dropped once that handler returns, and
      // destroyed.
      {"not non-destructing and counted by nothing, unregistered by an earlier handler",
       [&] {
         Notice a(&log, "A", config);
         auto* const b = new Notice(&log, "B", config, false);
         Notice c(&log, "C", config);
         a.first = [&] { b->isRegisteredNotifieeIs(false); };
         toggle(*config);
         return log;
       },
       {"A", "~B", "C"}},
      // An exception leaves A's onNotificationException: the counts on the observers not yet called
      // go before it leaves the setter, so that one held by nothing goes then.
      {"not non-destructing and counted by nothing, not yet called when an exception leaves the change",
       [&] {
         Notice a(&log, "A", config);
         new Notice(&log, "B", config, false);
         Notice c(&log, "C", config);
         a.first = [] { throw std::runtime_error("A's handler failed"); };
         a.failed = [] { throw std::runtime_error("and so did its exception handler"); };
         try {
           toggle(*config);
         } catch (std::runtime_error const&) {
           log.push_back("thrown");
         }
         EXPECT_EQ(config->observers(), 2u);
         return log;
       },
       {"A", "~B", "thrown"}},
      // Unregistered during its own call: it goes after that call, as it would have in the list.
      {"not non-destructing and counted by nothing, unregistered by its own handler",
       [&] {
         Notice a(&log, "A", config);
         auto* const b = new Notice(&log, "B", config, false);
         b->first = [&] { b->isRegisteredNotifieeIs(false); };
         toggle(*config);
         return log;
       },
       {"A", "B", "~B"}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    config = Mlag::configFactory(Vor::Name("mlag"));
    log.clear();
    EXPECT_EQ(c.run(), c.heard);
  }
}

// An entity's lone observer, destroyed during its own call (the copy's one beside the agent that
// applies the change quietly is called alone too): nothing of it is touched after, on every path.
// A block it leaves may be taken at once by the next object made, which keeps its count.
TEST_F(ObserverTest, ALoneObserverDestroyedInItsOwnCallIsNotTouchedAfterIt) {
  auto const toggle = [](Config& c) { c.enabledIs(!c.enabled()); };
  // A session object that owns its watcher, a non-destructing observer inside it.
  struct Session {
    Session(Log* log, std::string tag, Ptr<Config> const& to) : watcher(log, std::move(tag), to) {}
    Notice watcher;
  };
  struct Case {
    char const* name;
    std::function<Log()> run;
    Log heard;
  };
  Case const cases[] = {
      {"its handler ends the session that owns it",
       [&] {
         auto* const session = new Session(&log, "S", config);
         session->watcher.first = [&] { delete session; };
         toggle(*config);
         return log;
       },
       {"S", "~S"}},
      {"its handler deletes it",
       [&] {
         auto* const watcher = new Notice(&log, "D", config);
         watcher->first = [&] { delete watcher; };
         toggle(*config);
         return log;
       },
       {"D", "~D"}},
      {"the handler of a change made from its own handler ends its session: both calls return over it",
       [&] {
         auto* const session = new Session(&log, "O", config);
         session->watcher.first = [&] {
           session->watcher.first = [&] { delete session; };
           toggle(*config);
         };
         toggle(*config);
         return log;
       },
       {"O", "O", "~O"}},
      {"on a copy, beside the agent that applies the peer's change",
       [&] {
         Mount m(config);
         auto* const session = new Session(&log, "C", m.copy());
         session->watcher.first = [&] { delete session; };
         toggle(*config);
         m.pump();
         EXPECT_EQ(m.copy()->observers(), 1u);
         return log;
       },
       {"C", "~C"}},
      {"its handler deletes it and makes the next watcher, held by a Vor::Ptr",
       [&] {
         auto* const watcher = new Notice(&log, "W", config);
         // Held through a pointer of its own, so that a wrongly dropped count fails the case rather
         // than the process.
         Ptr<Notice>* next = nullptr;
         watcher->first = [&] {
           delete watcher;
           next = new Ptr<Notice>(new Notice(&log, "N", config, false));
         };
         toggle(*config);
         EXPECT_EQ(log, (Log{"W", "~W"}));
         if (!next || (*next)->references() != 1) {
           ADD_FAILURE() << "the next watcher lost its count";
           return log;
         }
         toggle(*config);
         delete next;
         return log;
       },
       {"W", "~W", "N", "~N"}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    config = Mlag::configFactory(Vor::Name("mlag"));
    log.clear();
    S64 const live = Vor::VFPtrInterface::liveObjects();
    EXPECT_EQ(c.run(), c.heard);
    EXPECT_EQ(config->observers(), 0u);
    EXPECT_EQ(Vor::VFPtrInterface::liveObjects(), live);
  }
}

// An observer whose handler destroys it (it ends the session that owns it) and then throws: the
// exception is dropped, nothing of the observer is touched (not its onNotificationException), and the
// others are called, in the walk over several observers, on the path of a lone one, and beside the
// agent of a copy that applies the change quietly.
TEST_F(ObserverTest, AnObserverDestroyedByItsOwnHandlerThatThenThrowsIsNotTouchedAndTheOthersAreCalled) {
  auto const toggle = [](Config& c) { c.enabledIs(!c.enabled()); };
  struct Session {
    Session(Log* log, Ptr<Config> const& to) : watcher(log, "S", to) {}
    Notice watcher;
  };
  // The session's watcher ends its session, then finds that its next step failed.
  auto const endAndThrow = [](Session* session) {
    session->watcher.first = [session] {
      delete session;
      throw std::runtime_error("the session's next step failed");
    };
  };
  struct Case {
    char const* name;
    std::function<Log()> run;
    Log heard;
  };
  Case const cases[] = {
      {"among other observers",
       [&] {
         Notice a(&log, "A", config);
         auto* const session = new Session(&log, config);
         Notice c(&log, "C", config);
         endAndThrow(session);
         toggle(*config);
         toggle(*config);
         return log;
       },
       {"A", "S", "~S", "C", "A", "C"}},
      {"alone",
       [&] {
         endAndThrow(new Session(&log, config));
         toggle(*config);
         return log;
       },
       {"S", "~S"}},
      {"on a copy, beside the agent that applies the peer's change",
       [&] {
         Mount m(config);
         endAndThrow(new Session(&log, m.copy()));
         toggle(*config);
         m.pump();
         return log;
       },
       {"S", "~S"}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    config = Mlag::configFactory(Vor::Name("mlag"));
    log.clear();
    S64 const live = Vor::VFPtrInterface::liveObjects();
    EXPECT_EQ(c.run(), c.heard);
    EXPECT_EQ(config->observers(), 0u);
    EXPECT_EQ(Vor::VFPtrInterface::liveObjects(), live);
  }
}

// While a change is heard, each observer that it has yet to call, or is calling, counts it, until that
// call returns or the change drops the observer; a change made from a handler counts once more. One
// that nothing else counts and that leaves the list is let go of at once.
TEST_F(ObserverTest, ANotificationCountsEachObserverItHasYetToCallOrIsCalling) {
  auto const toggle = [this] { config->enabledIs(!config->enabled()); };
  struct Counts {
    U32 a, b, s;
    bool operator==(Counts const&) const = default;
  };
  std::vector<std::pair<std::string, Counts>> seen;
  Notice a(&log, "A", config);
  Ptr<Notice> const b = new Notice(&log, "B", config, false);
  Notice s(&log, "S", config);
  Notice t(&log, "T", config);
  auto const note = [&](std::string const& when) {
    seen.emplace_back(when, Counts{a.references(), b->references(), s.references()});
  };
  a.first = [&] {
    note("A");
    a.first = [&] { note("A, nested"); };
    b->first = [&] { note("B, nested"); };
    toggle();
    note("A, after the nested change");
    s.first = [&] { note("S"); };
    t.first = [&] {
      note("T");
      // S, heard already, is taken out and put back: it stands behind T now.
      s.isRegisteredNotifieeIs(false);
      s.isRegisteredNotifieeIs(true);
      a.first = [&] { note("A, in T's change"); };
      s.first = [&] { note("S, in T's change"); };
      toggle();
    };
  };
  toggle();
  note("after");
  std::vector<std::pair<std::string, Counts>> const expected = {
      {"A", {1, 2, 1}},
      {"A, nested", {2, 3, 2}},
      {"B, nested", {1, 3, 2}},
      {"A, after the nested change", {1, 2, 1}},
      {"S", {0, 1, 1}},
      {"T", {0, 1, 0}},
      // Taken out and put back, S is behind T in the list: T's change holds it and calls it, the
      // outer one does neither.
      {"A, in T's change", {1, 2, 1}},
      {"S, in T's change", {0, 1, 1}},
      {"after", {0, 1, 0}},
  };
  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(seen[i].first);
    EXPECT_EQ(seen[i].first, expected[i].first);
    EXPECT_EQ(seen[i].second.a, expected[i].second.a);
    EXPECT_EQ(seen[i].second.b, expected[i].second.b);
    EXPECT_EQ(seen[i].second.s, expected[i].second.s);
  }

  // Unregistered by an earlier handler, an observer that nothing but the change held is counted by
  // it still until that handler returns; then the change drops it.
  config = Mlag::configFactory(Vor::Name("counts"));
  Notice first(&log, "1", config), second(&log, "2", config), third(&log, "3", config);
  U32 inFirst = 9;
  U32 inThird = 9;
  first.first = [&] {
    second.isRegisteredNotifieeIs(false);
    inFirst = second.references();
  };
  third.first = [&] { inThird = second.references(); };
  toggle();
  EXPECT_EQ(inFirst, 1u);
  EXPECT_EQ(inThird, 0u);
}

// An observer that holds the last count on its entity, assigned a weak one of the same entity:
// the entity goes once the assigned one observes it as the weak one does, and unbinds both; one
// assigned a counted one keeps it. Nothing freed is touched, and nothing is left.
TEST_F(ObserverTest, AnObserverThatHeldItsEntitysLastCountAssignedAWeakOneUnbindsBothAsTheEntityGoes) {
  for (bool weak : {true, false}) {
    SCOPED_TRACE(weak ? "assigned a weak one" : "assigned a counted one");
    S64 const live = Vor::VFPtrInterface::liveObjects();
    {
      Ptr<Config> entity = Mlag::configFactory(Vor::Name("assigned"));
      Notice a(&log, "A", entity);
      Notice b(&log, "B", entity);
      b.isWeakReferenceIs(weak);
      entity = nullptr;
      a = b;
      EXPECT_EQ(a.notifier() == nullptr, weak);
      EXPECT_EQ(b.notifier() == nullptr, weak);
      if (!weak) {
        auto const* const kept = static_cast<Config const*>(a.notifier());
        EXPECT_EQ(kept->references(), 2u);
        EXPECT_EQ(kept->observers(), 2u);
      }
    }
    EXPECT_EQ(Vor::VFPtrInterface::liveObjects(), live);
  }
}

// The processor time this thread has taken.
double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// One change heard by 20,000 observers takes about the time it took to make and register them,
// whatever its first handler does to the others (a walk that looked at every later observer after
// each call, or at every observer of every live walk as one left, took a thousand times that).
// Processor times, the least of a few rounds.
TEST_F(ObserverTest, ANotificationTakesTimeLinearInItsObserversWhateverTheFirstHandlerDoes) {
  constexpr int kObservers = 20000;
  constexpr int kRounds = 3;
  constexpr double kAtMost = 10;
  struct Counter : Config::Notifiee {
    std::function<void()> first;
    void onEnabled() override {
      if (std::function<void()> const once = std::exchange(first, nullptr)) once();
    }
  };
  enum class Kind { stack, held, unregistered, destroyed, released };
  for (Kind kind : {Kind::stack, Kind::held, Kind::unregistered, Kind::destroyed, Kind::released}) {
    SCOPED_TRACE(int(kind));
    double made = 1e9;
    double heard = 1e9;
    for (int round = 0; round < kRounds && (round == 0 || !(heard < kAtMost * made)); ++round) {
      std::vector<std::unique_ptr<Counter>> stack;
      std::vector<Ptr<Counter>> held;
      double const start = threadSeconds();
      bool const counted = kind == Kind::held || kind == Kind::released;
      for (int i = 0; i < kObservers; ++i) {
        Counter* const c = counted ? held.emplace_back(new Counter).ptr() : stack.emplace_back(new Counter).get();
        c->isNondestructingIs(!counted);
        c->isRegisteredNotifieeIs(true);
        c->notifierIs(config);
      }
      made = std::min(made, threadSeconds() - start);
      Counter* const first = counted ? held.front().ptr() : stack.front().get();
      if (kind == Kind::unregistered) {
        first->first = [&] {
          for (std::size_t i = 1; i < stack.size(); ++i) stack[i]->isRegisteredNotifieeIs(false);
        };
      } else if (kind == Kind::destroyed) {
        first->first = [&] { stack.resize(1); };
      } else if (kind == Kind::released) {
        first->first = [&] { held.resize(1); };
      }
      double const before = threadSeconds();
      config->enabledIs(!config->enabled());
      heard = std::min(heard, threadSeconds() - before);
    }
    EXPECT_LT(heard, kAtMost * made) << "made in " << made << " s, heard in " << heard << " s";
  }
}

// A copy of an observer, made or assigned as a part of a copied object, observes what the
// original observes with a count of its own (none when weak), and gives back only what it took.
TEST_F(ObserverTest, ACopyOfAnObserverIsBoundAndRegisteredAsTheOriginalIsWithACountOfItsOwn) {
  auto const toggle = [this] { config->enabledIs(!config->enabled()); };
  Ptr<Config> const other = Mlag::configFactory(Vor::Name("other"));
  U32 const held = config->references();
  U32 const otherHeld = other->references();
  {
    Notice a(&log, "A", config);
    Notice weak(&log, "W", config);
    weak.isWeakReferenceIs(true);
    {
      Notice b = a;
      Notice w = weak;
      Notice c(&log, "C", other);
      c = a;
      EXPECT_TRUE(b.isNondestructing());
      EXPECT_EQ(config->references(), held + 3);
      EXPECT_EQ(other->references(), otherHeld);
      EXPECT_EQ(config->observers(), 5u);
      EXPECT_EQ(other->observers(), 0u);
      toggle();
      EXPECT_EQ(log, (Log{"A", "W", "A", "W", "A"}));
      c = weak;
      EXPECT_EQ(config->references(), held + 2);
    }
    EXPECT_EQ(config->references(), held + 1);
    EXPECT_EQ(config->observers(), 2u);
  }
  EXPECT_EQ(config->references(), held);
  EXPECT_EQ(config->observers(), 0u);
}

// A release cannot throw: an exception that leaves an onNotificationException heard as an entity's
// last count goes (its zero handler here) stops the process.
TEST(ObserverDeathTest, AnExceptionLeavingAnExceptionHandlerHeardAsTheLastCountGoesStopsTheProcess) {
  struct Thrower : Config::Notifiee {
    void onZeroReferences() override { throw std::runtime_error("the zero handler failed"); }
    void onNotificationException(Vor::AttributeId) override { throw std::runtime_error("and so did its exception handler"); }
  };
  EXPECT_DEATH(
      {
        Ptr<Config> config = Mlag::configFactory(Vor::Name("mlag"));
        Thrower thrower;
        thrower.isNondestructingIs(true);
        thrower.isWeakReferenceIs(true);
        thrower.isRegisteredNotifieeIs(true);
        thrower.notifierIs(config);
        config = nullptr;
      },
      "and so did its exception handler");
}

}  // namespace
