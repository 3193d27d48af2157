// Mounting configuration entities over a connection: the copy follows the original, under a full
// output, and refuses what it must refuse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mlag/Config.h"
#include "Vor/AttrLog.h"

namespace {

using Mlag::Config;
using Vor::Ptr;

// Two connection ends in one process; side 0 publishes, side 1 mounts copies.
class Mounted : public ::testing::Test {
 protected:
  // The connections below are built from this pair, and members are initialised in the order they
  // are declared, so the pair has to stay first. One MiB of capacity leaves room for everything
  // these tests send, unless a test lowers the capacity or holds the end.
  Vor::LocalConnectionPair pair{1 << 20};
  Ptr<Vor::AttrLogConnection> publisher = new Vor::AttrLogConnection(pair.end(0).out(), pair.end(0).in(), 0);
  Ptr<Vor::AttrLogConnection> subscriber = new Vor::AttrLogConnection(pair.end(1).out(), pair.end(1).in(), 1);
  Ptr<Config> original = Mlag::configFactory("mlag");

  // The first Config among the subscriber's entities, or null while no announcement of one has
  // been taken in.
  Ptr<Config> copy() {
    for (auto const& e : subscriber->entities())
      if (auto* c = dynamic_cast<Config*>(e.ptr())) return c;
    return nullptr;
  }
  // Polls both ends until a round moves nothing at either. The two calls of a round may run in
  // either order, so a test that needs one end to act alone polls that end itself. The bound of
  // 100 rounds keeps a pair that never settles from hanging the test.
  void pump() {
    for (int i = 0; i < 100; ++i) {
      std::size_t const moved = subscriber->poll() + publisher->poll();
      if (moved == 0) return;
    }
  }
  // The sizes are compared before the entries, so walking the keys of one side is enough: with
  // equal sizes, the other side has no place for an extra key. A failed ASSERT leaves only this
  // helper, and the calling test goes on.
  static void expectSame(Config const& a, Config const& b) {
    EXPECT_EQ(a.name(), b.name());
    EXPECT_EQ(a.enabled(), b.enabled());
    EXPECT_EQ(a.domainId(), b.domainId());
    EXPECT_EQ(a.peerAddress(), b.peerAddress());
    EXPECT_EQ(a.peerAddressConfigured(), b.peerAddressConfigured());
    EXPECT_EQ(a.primaryPriority(), b.primaryPriority());
    EXPECT_EQ(a.heartbeatInterval(), b.heartbeatInterval());
    EXPECT_EQ(a.heartbeatTimeout(), b.heartbeatTimeout());
    EXPECT_EQ(a.reloadDelay(), b.reloadDelay());
    EXPECT_EQ(a.reloadDelayNonMlag(), b.reloadDelayNonMlag());
    EXPECT_EQ(a.minVersion(), b.minVersion());
    EXPECT_EQ(a.maxVersion(), b.maxVersion());
    EXPECT_EQ(a.peerMacRoutingEnabled(), b.peerMacRoutingEnabled());
    ASSERT_EQ(a.intfConfig().size(), b.intfConfig().size());
    for (auto const& entry : a.intfConfig()) EXPECT_EQ(b.intfConfig(entry.key), entry.value->value());
  }
};

// Two routes are covered: what is set before the mount arrives with the full send, and what
// changes later arrives as single messages into the same copy.
TEST_F(Mounted, ACopyIsMadeFromTheAnnouncementAndFollowsEveryChange) {
  original->enabledIs(false);
  original->domainIdIs("pod1");
  original->intfConfigIs(Orvek::IntfId("Port-Channel10"), Mlag::IntfConfig("Mlag10"));
  publisher->mount(original);
  pump();
  Ptr<Config> const c = copy();
  ASSERT_TRUE(c) << subscriber->lastError();
  expectSame(*original, *c);

  original->primaryPriorityIs(7);
  original->reloadDelayIs(Mlag::ReloadDelay(Mlag::reloadDelayConfigured, 300));
  original->intfConfigIs(Orvek::IntfId("Port-Channel11"), Mlag::IntfConfig("Mlag11"));
  original->intfConfigDel(Orvek::IntfId("Port-Channel10"));
  // Too long for one message: a text of 70000 characters takes three pieces, which the copy must
  // join again.
  original->domainIdIs(std::string(70000, 'x'));
  pump();
  expectSame(*original, *c);
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
}

TEST_F(Mounted, AFullOutputDefersChangesAndTheDrainSendsThem) {
  publisher->mount(original);
  pump();
  Ptr<Config> const c = copy();
  ASSERT_TRUE(c);
  pair.end(0).holdIs(true);
  original->heartbeatIntervalIs(1234);
  original->intfConfigIs(Orvek::IntfId("Ethernet1"), Mlag::IntfConfig("Mlag1"));
  pump();
  // 4000 is the interval the copy got with the mount; the new 1234 must not show yet.
  EXPECT_EQ(c->heartbeatInterval(), 4000u) << "nothing went out while the output was held";
  pair.end(0).holdIs(false);
  // Nothing changes after the release, so the two deferred changes can arrive only because the
  // publisher kept note of them.
  pump();
  expectSame(*original, *c);
}

TEST_F(Mounted, ATextChangedWhileAnEarlierOneIsHalfSentArrivesAsTheNewText) {
  publisher->mount(original);
  pump();
  Ptr<Config> const c = copy();
  ASSERT_TRUE(c);
  // Room for the first piece only: the rest of the long text waits in the flow-out.
  pair.end(0).capacityIs(Vor::NboAttrLog::Out::kBufferBlockSize + 100);
  original->domainIdIs(std::string(100000, 'a'));
  // Only the subscriber is polled. A pump would poll the publisher too and give it the chance to
  // send the rest of the text.
  subscriber->poll();
  EXPECT_EQ(c->domainId(), "") << "the copy has only part of the long text";
  // The flow-out stands part way through the old text. It has to begin again at the start of the
  // new one; going on from the old position would give the copy a mixture of both.
  original->domainIdIs("short");
  pair.end(0).capacityIs(1 << 20);
  pump();
  EXPECT_EQ(c->domainId(), "short");
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
}

TEST_F(Mounted, AReadOnlyCopyRefusesLocalChangesAndItsPeerRefusesItsUpdates) {
  // Set before the mount, so that it is in force when the copy is made.
  subscriber->readOnlyCopiesIs(true);
  publisher->mount(original);
  pump();
  Ptr<Config> const c = copy();
  ASSERT_TRUE(c);
  auto* agent = subscriber->agentOf(c.ptr());
  ASSERT_TRUE(agent);
  // The error does not come out of this call. The agent catches it, counts it and keeps the id of
  // the attribute concerned, which for enabled is 258.
  c->enabledIs(false);
  EXPECT_EQ(agent->notificationExceptions(), 1u) << "the read-only error reached the adapter";
  EXPECT_EQ(agent->lastNotificationException(), 258);
  pump();
  EXPECT_TRUE(original->enabled());
}

TEST_F(Mounted, ADirectoryIsMountedWithItsChildrenAndTheirEntries) {
  Ptr<Mlag::VirtualMacConfigDir> const dir = Mlag::virtualMacConfigDirFactory("vmac");
  Mlag::HostEntryKey const k1(10, Orvek::EthAddr(0, 0, 0, 0, 0, 1));
  Mlag::HostEntryKey const k2(20, Orvek::EthAddr(0, 0, 0, 0, 0, 2));
  dir->virtualMacConfigIs("vrrp")->virtualMacEntryIs(k1, true);
  dir->virtualMacConfigIs("varp")->virtualMacEntryIs(k2, false);
  publisher->mount(dir);
  pump();
  Ptr<Mlag::VirtualMacConfigDir> copyDir;
  for (auto const& e : subscriber->entities())
    if (auto* d = dynamic_cast<Mlag::VirtualMacConfigDir*>(e.ptr())) copyDir = d;
  ASSERT_TRUE(copyDir) << subscriber->lastError();
  // Called once after the mount and again after the changes. It captures by reference and so
  // compares the directories as they are at each call. An ASSERT that fails in here ends the
  // lambda, not the test.
  auto const same = [&] {
    ASSERT_EQ(copyDir->virtualMacConfig().size(), dir->virtualMacConfig().size());
    for (auto const& entry : dir->virtualMacConfig()) {
      Ptr<Mlag::VirtualMacConfig> const c = copyDir->virtualMacConfig(entry.key);
      ASSERT_TRUE(c) << entry.key;
      // The copied child must hang under the copied directory, not under the original one.
      EXPECT_EQ(c->parent(), copyDir.ptr());
      EXPECT_EQ(c->protocol(), entry.key);
      ASSERT_EQ(c->virtualMacEntry().size(), entry.value->virtualMacEntry().size()) << entry.key;
      for (auto const& e : entry.value->virtualMacEntry()) EXPECT_EQ(c->virtualMacEntry(e.key), e.value->value());
    }
  };
  same();
  // One change of each kind: a child removed, a child made together with its first entry, and an
  // entry added to and another removed from a child that stays.
  dir->virtualMacConfigDel("varp");
  dir->virtualMacConfigIs("glbp")->virtualMacEntryIs(k2, true);
  dir->virtualMacConfig("vrrp")->virtualMacEntryIs(k2, true);
  dir->virtualMacConfig("vrrp")->virtualMacEntryDel(k1);
  pump();
  same();
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
}

// Taking an entity's agent out of the connection end: the copy no longer takes messages for it,
// and an entity with no agent on that output has nothing to take out.
TEST_F(Mounted, AnAgentTakenOutOfItsConnectionNoLongerTakesMessages) {
  publisher->mount(original);
  pump();
  ASSERT_TRUE(copy());
  Ptr<Config> const c = copy();
  Vor::Ptr<Vor::NboAttrLog::Out const> const subscriberOut(subscriber->out());
  // Held in a Ptr because the agent's entity id is still needed for the expected error text, after
  // the agent has left the connection.
  Ptr<Vor::Entity::VorNboAttrLogSa> const agent = c->vorNboAttrLogSaDel(subscriberOut);
  ASSERT_TRUE(agent);
  EXPECT_EQ(subscriber->agentOf(c.ptr()), nullptr);
  EXPECT_TRUE(subscriber->entities().empty());
  original->enabledIs(false);
  pump();
  EXPECT_TRUE(c->enabled());
  // One change made one message, and that message was refused once.
  EXPECT_EQ(subscriber->refused(), 1u);
  EXPECT_EQ(subscriber->lastError(), "attribute log: no entity with id " + std::to_string(agent->entityId()) + " on this connection");

  Ptr<Config> const lone = Mlag::configFactory("lone");
  EXPECT_EQ(lone->vorNboAttrLogSaDel(subscriberOut), nullptr);
}

// A removed child's agent leaves its end at once: by a local removal before the call returns (so
// that the child goes while it is at hand, not with every child removed before the next poll),
// and on the copy's end within the poll that takes the removals.
TEST_F(Mounted, ARemovedChildsAgentLeavesItsEndAtOnce) {
  Ptr<Mlag::VirtualMacConfigDir> const dir = Mlag::virtualMacConfigDirFactory("vmac");
  for (char const* key : {"a", "b", "c"}) dir->virtualMacConfigIs(key);
  publisher->mount(dir);
  pump();
  // The directory and its three children.
  ASSERT_EQ(subscriber->entities().size(), 4u) << subscriber->lastError();

  // The publisher is not polled between a removal and its count, so the count can fall only within
  // the removal call itself.
  dir->virtualMacConfigDel("a");
  EXPECT_EQ(publisher->entities().size(), 3u);
  dir->virtualMacConfigDel("b");
  EXPECT_EQ(publisher->entities().size(), 2u);
  EXPECT_EQ(publisher->invariantViolation(), "");

  // Both removal messages are taken in a single poll, which leaves the directory and child c: 4 -
  // 2 = 2.
  EXPECT_EQ(subscriber->poll(), 2u);
  EXPECT_EQ(subscriber->entities().size(), 2u);
  EXPECT_EQ(subscriber->invariantViolation(), "");
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
}

// A child removed and made again under the same key while the output is full: the other side
// hears only the new child, the old one's agents go on both ends, and nothing is refused.
TEST_F(Mounted, AChildRemovedAndMadeAgainWhileTheOutputIsFullReplacesTheOldOne) {
  Ptr<Mlag::VirtualMacConfigDir> const dir = Mlag::virtualMacConfigDirFactory("vmac");
  Mlag::HostEntryKey const k1(10, Orvek::EthAddr(0, 0, 0, 0, 0, 1));
  Mlag::HostEntryKey const k2(20, Orvek::EthAddr(0, 0, 0, 0, 0, 2));
  dir->virtualMacConfigIs("vrrp")->virtualMacEntryIs(k1, true);
  publisher->mount(dir);
  pump();
  ASSERT_EQ(subscriber->entities().size(), 2u) << subscriber->lastError();

  // With no capacity at all, the removal and the new child below must both wait.
  pair.end(0).capacityIs(0);
  {
    // This reference keeps the removed child alive so that it can still be changed. It ends with
    // the block, before the new child is made.
    Ptr<Mlag::VirtualMacConfig> const old = dir->virtualMacConfig("vrrp");
    dir->virtualMacConfigDel("vrrp");
    old->virtualMacEntryIs(k2, true);  // a removed child is no longer sent
  }
  // The old child had k1 and then k2 as true, the new one has k2 alone and as false. The entry
  // count and the value seen on the copy therefore tell which child's state arrived.
  dir->virtualMacConfigIs("vrrp")->virtualMacEntryIs(k2, false);
  pair.end(0).capacityIs(1 << 20);
  pump();

  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
  Ptr<Mlag::VirtualMacConfigDir> copyDir;
  for (auto const& e : subscriber->entities())
    if (auto* d = dynamic_cast<Mlag::VirtualMacConfigDir*>(e.ptr())) copyDir = d;
  ASSERT_TRUE(copyDir);
  Ptr<Mlag::VirtualMacConfig> const copy = copyDir->virtualMacConfig("vrrp");
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->virtualMacEntry().size(), 1u);
  EXPECT_FALSE(copy->virtualMacEntry(k2));
  // The directory and the new child; an agent left over from the old child would make it three.
  EXPECT_EQ(publisher->entities().size(), 2u);
  EXPECT_EQ(subscriber->entities().size(), 2u);

  dir->virtualMacConfigDel("vrrp");
  pump();
  EXPECT_EQ(copyDir->virtualMacConfig().size(), 0u);
  EXPECT_EQ(publisher->entities().size(), 1u) << "the removed child's agent is gone";
  EXPECT_EQ(subscriber->entities().size(), 1u);
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
}

}  // namespace
