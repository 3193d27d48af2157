// Observers of Mlag::Config: binding, registering, the order in which a change reaches them, weak
// observers and what an observer's destruction does to the entity's list.
#include <gtest/gtest.h>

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

}  // namespace
