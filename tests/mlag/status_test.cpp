// The status entities: Mlag::Status, Mlag::ProtoStatus, Mlag::Hardware::Status and
// Mlag::HostTable. Their defaults and attribute names, the setters' no-change rules, the counter,
// the collections (overwrite in place, the empty key, removal of all under an observer that
// changes the table, virtual members seen by a derived table) and the reflective interface.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Interface/IntfStatus.h"
#include "Vor/GenericIfEntity.h"
#include "mlag/Status.h"
#include "support/Reflective.h"

namespace {

using TestSupport::boolW;
using TestSupport::dbl;
using TestSupport::describe;
using TestSupport::inMapOrder;
using TestSupport::kConstError;
using TestSupport::list;
using TestSupport::nameW;
using TestSupport::outcome;
using TestSupport::ReflectCase;
using TestSupport::runCases;
using TestSupport::str;
using TestSupport::u32;
using Vor::GenericIf;
using Vor::Ptr;
using Op = Vor::GenericIf::AttributeOp;
using Log = std::vector<std::string>;

// NaN compares unequal to itself, so the tests use it to build a value that a setter must take for
// a change even when it is set twice in a row.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Orvek::IntfId intf(char const* name) { return Orvek::IntfId(Vor::String8(name)); }
// Only the last octet varies, so two addresses made here are equal exactly when their arguments
// are.
Orvek::EthAddr mac(U8 last) { return Orvek::EthAddr(0, 0x1c, 0x73, 0, 0, last); }
Mlag::HostEntryKey hostKey(U16 vlan, U8 last) { return Mlag::HostEntryKey(vlan, mac(last)); }
// The key is built from the VLAN and the last octet, while the interface name and entry type are
// fixed. Two calls with equal arguments therefore give equal entries, unless the time is NaN.
Mlag::HostEntry host(U16 vlan, U8 last, U32 moves = 0, double when = 0.0) {
  return Mlag::HostEntry(hostKey(vlan, last), "Ethernet1", moves, when, Bridging::EntryType::learnedDynamicMac);
}
// Sets two fields on a default value and leaves the rest alone, so comparing two results comes
// down to the change count and the time.
Mlag::IntfStatus intfStatus(U32 changes, double when = 0.0) {
  Mlag::IntfStatus s;
  s.changeCountIs(changes);
  s.lastChangeTimeIs(when);
  return s;
}

// Compares the stored bytes instead of the numbers. With == the values 0.0 and -0.0 would pass as
// equal; here they differ in the sign bit.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

Ptr<GenericIf> intfW(char const* name) { return Vor::wrap(Orvek::IntfId::_fwkType(), intf(name), false); }
Ptr<GenericIf> keyW(U16 vlan, U8 last) { return Mlag::HostEntryKey::GenericIf_::GenericIf_Is(hostKey(vlan, last), false); }
Ptr<GenericIf> hostW(Mlag::HostEntry const& e) { return Mlag::HostEntry::GenericIf_::GenericIf_Is(e, false); }

// Records the handlers an observer hears, by attribute name.
struct StatusHeard : Mlag::Status::Notifiee {
  // Lines stand in the order the handlers ran, so a comparison with a whole list checks order as
  // well as number. An attribute without an override below leaves no line.
  Log log;
  void onMlagState() override { log.push_back("mlagState"); }
  void onPeerLinkIntf() override { log.push_back("peerLinkIntf"); }
  void onLocalInterface() override { log.push_back("localInterface"); }
  // The key goes into the line so that a test can tell which element of the collection was
  // reported.
  void onIntfStatus(Orvek::IntfId const& k) override { log.push_back("intfStatus " + k.stringValue().stdString()); }
  void onSystemId() override { log.push_back("systemId"); }
  void onNegotiationStatus() override { log.push_back("negotiationStatus"); }
};
struct ProtoHeard : Mlag::ProtoStatus::Notifiee {
  Log log;
  void onLastStateChangeTime() override { log.push_back("lastStateChangeTime"); }
  // The quotes keep an empty key visible: it is recorded as mlagToRemoteIntf '' and not as a line
  // with a trailing blank.
  void onMlagToRemoteIntf(Vor::String8 const& k) override { log.push_back("mlagToRemoteIntf '" + k.stdString() + "'"); }
};
struct HardwareHeard : Mlag::Hardware::Status::Notifiee {
  Log log;
  void onForceReloadDelay() override { log.push_back("forceReloadDelay"); }
  void onReloadDelay() override { log.push_back("reloadDelay"); }
};
// Records the VLAN but not the MAC address, so a test that must tell entries apart has to give
// them different VLANs.
struct HostHeard : Mlag::HostTable::Notifiee {
  Log log;
  // Optional reaction to a notification, which may itself change the table. It stays empty in most
  // tests and is checked before the call, because calling an empty std::function throws.
  std::function<void(Mlag::HostEntryKey const&)> then;
  void onHostEntry(Mlag::HostEntryKey const& k) override {
    // The line is written before the reaction runs, so notifications caused by the reaction come
    // after the one that started it.
    log.push_back("hostEntry " + std::to_string(k.vlanId()));
    if (then) then(k);
  }
};

// Creates an observer and attaches it to the entity. Elements already present are not replayed, so
// a test can fill the entity first and then hear just the later changes. Callers hold the result
// in a local while they read its log.
template <class Observer, class E>
Ptr<Observer> listen(E* entity) {
  Ptr<Observer> o = new Observer;
  o->isRegisteredNotifieeIs(true);
  o->notifierIs(Ptr<Vor::PtrInterface const>(entity));
  return o;
}

// ---------------------------------------------------------------------------------------------
// Defaults and names

TEST(StatusEntities, DefaultsOfANewEntity) {
  Ptr<Mlag::Status> const s = Mlag::statusFactory("s");
  EXPECT_EQ(s->mlagState(), Mlag::MlagState::disabled);
  EXPECT_EQ(s->peerLinkIntf(), nullptr);
  EXPECT_EQ(s->localInterface(), nullptr);
  EXPECT_EQ(s->intfStatus().size(), 0u);
  EXPECT_EQ(s->systemId(), Orvek::EthAddr());
  EXPECT_FALSE(s->failover());
  EXPECT_EQ(s->negotiationStatus(), "");
  EXPECT_EQ(s->forceReloadDelayReflected(), 0u);
  EXPECT_EQ(s->peerMacAddr(), Orvek::EthAddr());
  EXPECT_FALSE(s->peerMacRoutingEnabled());
  EXPECT_EQ(s->parentAttrId(), 136);

  Ptr<Mlag::ProtoStatus> const p = Mlag::protoStatusFactory("p");
  EXPECT_EQ(p->stateChanges(), 0u);
  // A plain comparison would also accept -0.0. The sign matters because the setter test relies on
  // this default being equal to -0.0 without sharing its bits.
  EXPECT_TRUE(sameBits(p->lastStateChangeTime(), 0.0));
  EXPECT_EQ(p->portsErrdisabledWhen(), kInf);
  EXPECT_FALSE(p->stpStableDeviceReady());
  EXPECT_EQ(p->mlagToRemoteIntf().size(), 0u);
  EXPECT_EQ(p->mlagToRemoteIntf(""), Orvek::IntfId(Vor::String8(""))) << "an absent key answers the default identifier";

  Ptr<Mlag::Hardware::Status> const h = Mlag::Hardware::statusFactory("h");
  EXPECT_TRUE(h->mlagSupported());
  EXPECT_TRUE(h->mlagHwReady());
  EXPECT_EQ(h->forceReloadDelay(), 0u);
  EXPECT_EQ(h->reloadDelay(), 300.0);
  // The static accessor needs no entity and gives the same 300 that a new entity starts with as
  // its reload delay.
  EXPECT_EQ(Mlag::Hardware::Status::reloadDelayDefault(), 300.0);
  EXPECT_FALSE(h->mlagPeerMacRoutingSupported());

  Ptr<Mlag::HostTable> const t = Mlag::hostTableFactory("t");
  EXPECT_EQ(t->hostEntry().size(), 0u);
  // Reading an absent key yields a whole default entry, so the result carries a zero key and not
  // the key that was asked for.
  Mlag::HostEntry const absent = t->hostEntry(hostKey(10, 1));
  EXPECT_EQ(absent, Mlag::HostEntry()) << "an absent key answers the default entry, its key zero";
}

// An id has a meaning only together with its entity type: 262 is systemId on one Status and
// reloadDelayDefault on the other. An id that a type does not have answers "unknown" and does not
// fail.
TEST(StatusEntities, AttributeNamesAndTypeNames) {
  struct Case {
    // Held through the common base, so the name lookup has to be resolved by the actual type of
    // the entity.
    Ptr<Vor::Entity> entity;
    Vor::AttributeId id;
    char const* name;
  };
  std::vector<Case> const cases = {
      {Mlag::statusFactory("s"), 258, "mlagState"},
      {Mlag::statusFactory("s"), 262, "systemId"},
      {Mlag::statusFactory("s"), 267, "peerMacRoutingEnabled"},
      {Mlag::statusFactory("s"), 268, "unknown"},
      {Mlag::statusFactory("s"), 6, "isNondestructing"},
      {Mlag::protoStatusFactory("p"), 272, "portsErrdisabledWhen"},
      {Mlag::protoStatusFactory("p"), 275, "mlagToRemoteIntf"},
      {Mlag::Hardware::statusFactory("h"), 262, "reloadDelayDefault"},
      {Mlag::Hardware::statusFactory("h"), 264, "unknown"},
      {Mlag::hostTableFactory("t"), 258, "hostEntry"},
      {Mlag::hostTableFactory("t"), 154, "vorHasAttrLogInterface"},
  };
  for (Case const& c : cases) EXPECT_EQ(c.entity->attributeString(c.id), c.name) << c.id;
  // Two types share the short name "Status"; their qualified names differ.
  EXPECT_EQ(Mlag::Status::_fwkType()->name(), "Status");
  EXPECT_EQ(Mlag::Hardware::Status::_fwkType()->name(), "Status");
  // The cast to the common base pointer makes the two type objects comparable. They must be
  // distinct although their short names are equal.
  EXPECT_NE(Mlag::Status::_fwkType(), static_cast<Vor::VorType*>(Mlag::Hardware::Status::_fwkType()));
  EXPECT_EQ(Vor::VorType::typeNode("Mlag::Hardware::Status"), Mlag::Hardware::Status::_fwkType());
  EXPECT_EQ(Vor::VorType::typeNode("Mlag::Status"), Mlag::Status::_fwkType());
  // Each of the four types must be listed as derived from Vor::Entity, so code that walks the type
  // tree from there can reach it.
  for (Vor::VorType* t : std::vector<Vor::VorType*>{Mlag::Status::_fwkType(), Mlag::ProtoStatus::_fwkType(),
                                                    Mlag::Hardware::Status::_fwkType(), Mlag::HostTable::_fwkType()}) {
    auto const& derived = Vor::Entity::_fwkType()->derivedTypes();
    EXPECT_NE(std::find(derived.begin(), derived.end(), t), derived.end()) << t->name().string().stdString();
  }
}

// ---------------------------------------------------------------------------------------------
// Setters

TEST(StatusEntities, ASetterNotifiesOnlyARealChange) {
  // Eleven sets follow and six are heard. The first writes the default, disabled, and so is
  // silent. After that each attribute is set to a new value and then again to the same one, which
  // must add no line.
  Ptr<Mlag::Status> const s = Mlag::statusFactory("s");
  Ptr<StatusHeard> const heard = listen<StatusHeard>(s.ptr());
  Ptr<Interface::EthIntfStatus> const eth = new Interface::EthIntfStatus("Ethernet1");
  // Same name as the first interface but a separate object. It shows that the reference is
  // compared by identity and not by content.
  Ptr<Interface::EthIntfStatus> const twin = new Interface::EthIntfStatus("Ethernet1");
  s->mlagStateIs(Mlag::MlagState::disabled);
  s->mlagStateIs(Mlag::MlagState::primary);
  s->mlagStateIs(Mlag::MlagState::primary);
  s->mlagStateIs(static_cast<Mlag::MlagState>(17));  // an undeclared number is stored as it is
  EXPECT_EQ(static_cast<U32>(s->mlagState()), 17u);
  s->peerLinkIntfIs(eth);
  s->peerLinkIntfIs(eth);
  s->peerLinkIntfIs(twin);  // another entity of equal content: a change
  s->systemIdIs(mac(1));
  s->systemIdIs(mac(1));
  s->negotiationStatusIs("up");
  s->negotiationStatusIs("up");
  EXPECT_EQ(heard->log, (Log{"mlagState", "mlagState", "peerLinkIntf", "peerLinkIntf", "systemId", "negotiationStatus"}));

  // Doubles compare as IEEE numbers: NaN is a change every time, -0.0 over +0.0 none.
  Ptr<Mlag::Hardware::Status> const h = Mlag::Hardware::statusFactory("h");
  Ptr<HardwareHeard> const hw = listen<HardwareHeard>(h.ptr());
  // The delay starts at 300, so 0.0 is a change, -0.0 is none and the two NaN sets are one each,
  // which makes three lines.
  h->reloadDelayIs(0.0);
  h->reloadDelayIs(-0.0);
  // The sign has to be read with signbit, since == cannot show whether the ignored -0.0 was stored
  // after all.
  EXPECT_FALSE(std::signbit(h->reloadDelay())) << "the stored zero keeps its sign";
  h->reloadDelayIs(kNaN);
  h->reloadDelayIs(kNaN);
  EXPECT_EQ(hw->log, (Log{"reloadDelay", "reloadDelay", "reloadDelay"}));

  Ptr<Mlag::ProtoStatus> const p = Mlag::protoStatusFactory("p");
  Ptr<ProtoHeard> const ph = listen<ProtoHeard>(p.ptr());
  // The default is +0.0, which equals -0.0, so this set is silent and just the two NaN sets are
  // heard.
  p->lastStateChangeTimeIs(-0.0);
  p->lastStateChangeTimeIs(kNaN);
  p->lastStateChangeTimeIs(kNaN);
  EXPECT_EQ(ph->log, (Log{"lastStateChangeTime", "lastStateChangeTime"}));
}

// The sum wraps in 32 bits: 5 + 0xffffffff is 2^32 + 4, which leaves 4. Whether observers hear of
// it depends on the stored value changing, so adding 0 to 7 is silent while wrapping from
// 0xffffffff to 0 is not.
TEST(StatusEntities, TheCounterAddsModuloTwoToTheThirtyTwoAndNotifiesOnlyAChange) {
  struct Case {
    U32 start, n, expected;
    bool notified;
  };
  Case const cases[] = {
      {0xffffffffu, 1, 0, true},
      {5, 0xffffffffu, 4, true},
      {7, 0, 7, false},
      {1, 2, 3, true},
  };
  for (Case const& c : cases) {
    Ptr<Mlag::Hardware::Status> const h = Mlag::Hardware::statusFactory("h");
    // The start value is set before the observer is attached, so the log holds nothing but the
    // effect of the increment.
    h->forceReloadDelayIs(c.start);
    Ptr<HardwareHeard> const heard = listen<HardwareHeard>(h.ptr());
    EXPECT_EQ(h->forceReloadDelayInc(c.n), c.expected) << c.start << " + " << c.n;
    EXPECT_EQ(h->forceReloadDelay(), c.expected);
    EXPECT_EQ(heard->log.size(), c.notified ? 1u : 0u);
  }
}

// ---------------------------------------------------------------------------------------------
// Collections

TEST(StatusEntities, AnOverwriteInPlaceKeepsThePlaceAndTheChangeCounter) {
  Ptr<Mlag::Status> const s = Mlag::statusFactory("s");
  for (char const* n : {"Ethernet1", "Ethernet2", "Ethernet3", "Ethernet4"}) s->intfStatusIs(intf(n), intfStatus(1));
  std::vector<Orvek::IntfId> before;
  for (auto const& e : s->intfStatus()) before.push_back(e.key);
  // Taken after the four insertions, so any later difference would come from the overwrites alone.
  U32 const counter = s->intfStatus().modCount();
  Ptr<StatusHeard> const heard = listen<StatusHeard>(s.ptr());
  // This iterator is taken before the overwrite and read after it. It would not show the new count
  // of 2 if the set replaced the element by removing and inserting it.
  auto it = s->intfStatus().map().iteratorAt(intf("Ethernet3"));
  s->intfStatusIs(intf("Ethernet3"), intfStatus(1));  // equal: nothing
  s->intfStatusIs(intf("Ethernet3"), intfStatus(2));
  EXPECT_EQ(heard->log, Log{"intfStatus Ethernet3"});
  EXPECT_EQ(s->intfStatus().modCount(), counter);
  EXPECT_EQ(it->value->value().changeCount(), 2u) << "an iterator on the element still stands on it";
  std::vector<Orvek::IntfId> after;
  for (auto const& e : s->intfStatus()) after.push_back(e.key);
  EXPECT_EQ(after, before);
  // A value with a NaN time never equals itself: every set is a change.
  s->intfStatusIs(intf("Ethernet1"), intfStatus(1, kNaN));
  s->intfStatusIs(intf("Ethernet1"), intfStatus(1, kNaN));
  EXPECT_EQ(heard->log.size(), 3u);
  // Removal of an absent key answers the default value and tells nobody.
  EXPECT_EQ(s->intfStatusDel(intf("Ethernet9")), Mlag::IntfStatus());
  EXPECT_EQ(heard->log.size(), 3u);
  // Removing a present key hands back the value it held, here the one from the initial fill, and
  // notifies with the key.
  EXPECT_EQ(s->intfStatusDel(intf("Ethernet2")), intfStatus(1));
  EXPECT_EQ(heard->log.back(), "intfStatus Ethernet2");
}

// The empty string is a key like another one: it can be set, read and removed, and setting it to
// the value it already has is silent.
TEST(StatusEntities, AnyStringKeysTheProtocolStatusMapTheEmptyOneIncluded) {
  Ptr<Mlag::ProtoStatus> const p = Mlag::protoStatusFactory("p");
  Ptr<ProtoHeard> const heard = listen<ProtoHeard>(p.ptr());
  p->mlagToRemoteIntfIs("", intf("Ethernet1"));
  p->mlagToRemoteIntfIs("Mlag1", intf("Ethernet2"));
  p->mlagToRemoteIntfIs("", intf("Ethernet1"));
  EXPECT_EQ(p->mlagToRemoteIntf(""), intf("Ethernet1"));
  EXPECT_EQ(p->mlagToRemoteIntf().size(), 2u);
  p->mlagToRemoteIntfDelAll();
  EXPECT_EQ(p->mlagToRemoteIntf().size(), 0u);
  // Two insertions and two removals make four lines. The repeated set of the empty key adds none,
  // and removing everything reports each entry separately.
  EXPECT_EQ(heard->log.size(), 4u);
  EXPECT_EQ(heard->log.front(), "mlagToRemoteIntf ''");
}

// The setter takes no key argument; it files the entry under the key inside it. Setting another
// entry with VLAN 10 and the same address therefore overwrites the first one.
TEST(StatusEntities, TheHostTableFilesEachEntryUnderItsOwnKey) {
  Ptr<Mlag::HostTable> const t = Mlag::hostTableFactory("t");
  Ptr<HostHeard> const heard = listen<HostHeard>(t.ptr());
  t->hostEntryIs(host(10, 1));
  U32 const counter = t->hostEntry().modCount();
  t->hostEntryIs(host(10, 1));  // equal in every field: nothing
  EXPECT_EQ(t->hostEntry().modCount(), counter);
  // Only the number of moves differs, which is enough for a change, because the whole entry is
  // compared and not just its key.
  t->hostEntryIs(host(10, 1, 3));
  EXPECT_EQ(t->hostEntry(hostKey(10, 1)).moves(), 3u);
  EXPECT_EQ(heard->log, (Log{"hostEntry 10", "hostEntry 10"}));
  // The time goes from 0.0 to NaN and then from NaN to NaN. Both count as changes, so the log
  // grows from two lines to four.
  t->hostEntryIs(host(10, 1, 3, kNaN));
  t->hostEntryIs(host(10, 1, 3, kNaN));
  EXPECT_EQ(heard->log.size(), 4u) << "a NaN time is a change every time";
  EXPECT_EQ(t->hostEntryDel(hostKey(99, 9)), Mlag::HostEntry());
  EXPECT_EQ(heard->log.size(), 4u);
  // The creation step alone looks for nothing and tells nobody; given a present key it replaces the
  // entry, so the table stays whole.
  std::size_t const heardBefore = heard->log.size();
  // Goes past the comparison and the notification that hostEntryIs makes. A caller that uses it
  // directly has to notify observers itself if they are to know of the entry.
  t->newHostEntry(host(10, 1, 8));
  EXPECT_EQ(t->hostEntry().size(), 1u);
  EXPECT_EQ(t->hostEntry(hostKey(10, 1)).moves(), 8u);
  EXPECT_EQ(heard->log.size(), heardBefore);
  // Removal by position takes the iterator by non-const reference, so it needs a named variable
  // and not a temporary. It returns the removed entry, whose key is checked here.
  auto it = t->hostEntry().begin();
  EXPECT_EQ(t->hostEntryDel(it).hostKey(), hostKey(10, 1));
  EXPECT_EQ(t->hostEntry().size(), 0u);
}

// Guards the removal loop against changes made from inside its own notifications, where an entry
// still ahead disappears and a new one is added.
TEST(StatusEntities, RemovingAllHostsVisitsEachOnceWhileAnObserverChangesTheTable) {
  Ptr<Mlag::HostTable> const t = Mlag::hostTableFactory("t");
  for (U16 v = 1; v <= 6; ++v) t->hostEntryIs(host(v, U8(v)));
  // The keys are copied in the table's own iteration order, which need not be the order of
  // insertion. Index 3 below thus means the fourth entry as the table walks it.
  std::vector<Mlag::HostEntryKey> keys;
  for (auto const& e : t->hostEntry()) keys.push_back(e.key);
  Ptr<HostHeard> const heard = listen<HostHeard>(t.ptr());
  // The first removal takes another entry away and adds one that sorts first.
  bool changed = false;
  heard->then = [&](Mlag::HostEntryKey const&) {
    // The deletion and the insertion below notify this same observer again. The flag is set before
    // them, so the nested calls return at once and the recursion ends.
    if (changed) return;
    changed = true;
    t->hostEntryDel(keys[3]);
    t->hostEntryIs(host(100, 100));
  };
  t->hostEntryDelAll();
  // Every entry present at the start and not taken by the observer is removed exactly once.
  std::vector<std::string> removed(heard->log.begin(), heard->log.end());
  // The entry the observer took, keys[3], must also appear once: its line comes from the
  // observer's own deletion, and the loop must not report it again. Whole strings are compared, so
  // a line for VLAN 100 is not counted for VLAN 1.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(std::count(removed.begin(), removed.end(), "hostEntry " + std::to_string(keys[i].vlanId())), 1)
        << keys[i].vlanId();
  }
}

// A table that sees every call of its virtual collection members.
class WatchedTable : public Mlag::HostTable {
 public:
  using Mlag::HostTable::HostTable;
  // Like the other overrides, it records the call first and then forwards with a qualified name.
  // The notification that the base sends through the virtual member is therefore logged after the
  // set that caused it.
  void hostEntryIs(Mlag::HostEntry const& e) override {
    calls.push_back("set " + std::to_string(e.hostKey().vlanId()));
    Mlag::HostTable::hostEntryIs(e);
  }
  Mlag::HostEntry hostEntryDel(Mlag::HostEntryKey const& k) override {
    calls.push_back("del " + std::to_string(k.vlanId()));
    return Mlag::HostTable::hostEntryDel(k);
  }
  // Removal by position gets a label of its own, so the log shows which of the two overloads a
  // caller went through.
  Mlag::HostEntry hostEntryDel(HostEntryMap::const_iterator& it) override {
    calls.push_back("delAt");
    return Mlag::HostTable::hostEntryDel(it);
  }
  void hostEntryNotify(Mlag::HostEntryKey const& k) const override {
    calls.push_back("notify " + std::to_string(k.vlanId()));
    Mlag::HostTable::hostEntryNotify(k);
  }
  // Mutable because hostEntryNotify is const and still has to record its call.
  mutable Log calls;
};

TEST(StatusEntities, ADerivedHostTableSeesItsOwnAndTheReflectiveCalls) {
  Ptr<WatchedTable> const t = new WatchedTable("t");
  t->hostEntryIs(host(1, 1));
  t->hostEntryIs(host(2, 2));
  EXPECT_EQ(t->calls, (Log{"set 1", "notify 1", "set 2", "notify 2"}));
  t->calls.clear();
  // Removing everything must go through the virtual removal by position, followed by a
  // notification, for both entries. Which entry goes first is not assumed, so just the start of
  // the notify line is checked.
  t->hostEntryDelAll();
  ASSERT_EQ(t->calls.size(), 4u);
  EXPECT_EQ(t->calls[0], "delAt");
  EXPECT_EQ(t->calls[2], "delAt");
  EXPECT_EQ(t->calls[1].substr(0, 7), "notify ");
  t->calls.clear();
  Ptr<GenericIf> const w = Vor::genericIfOf(t.ptr(), false);
  // The set passes no key, since the entry carries its own. The reflective delete passes a key and
  // must reach the override by key, hence "del 5" and not "delAt". A derived table thus sees
  // reflective changes as it sees direct ones.
  w->attributeOp(Op(258, GenericIf::opSet), nullptr, hostW(host(5, 5)));
  w->attributeOp(Op(258, GenericIf::opDel), keyW(5, 5), nullptr);
  EXPECT_EQ(t->calls, (Log{"set 5", "notify 5", "del 5", "notify 5"}));
}

// ---------------------------------------------------------------------------------------------
// The reflective interface


auto none() { return std::function<Ptr<GenericIf>()>(); }
template <class F>
std::function<Ptr<GenericIf>()> of(F f) {
  return f;
}

TEST(StatusReflect, MlagStatusOperations) {
  Ptr<Mlag::Status> const s = Mlag::statusFactory("s");
  // One entry is put in up front: the rows for count, contains and the map's counter all rest on
  // it.
  s->intfStatusIs(intf("Ethernet1"), intfStatus(4));
  Ptr<Interface::VlanIntfStatus> const vlan = new Interface::VlanIntfStatus("Vlan4094");
  // Gives the reference a value now, so that clearing it further down is a real change and is
  // heard.
  s->localInterfaceIs(vlan);
  U32 const get = GenericIf::opGet, set = GenericIf::opSet, del = GenericIf::opDel;
  // A row gives a label, an attribute id, an operation, makers for the key and the value, and the
  // expected result or error as text. A last element of true goes with the rows that expect the
  // const error.
  runCases(s, {
      {"state", 258, get, none(), none(), "Mlag::MlagState 'disabled'"},
      {"state with a key", 258, get, of([] { return u32(1); }), none(), "bad index: mlagState"},
      {"state set without value", 258, set, none(), none(), "type error: mlagState"},
      {"state set of another type", 258, set, none(), of([] { return str("x"); }), "type error: Vor::String8"},
      {"failover delete", 263, del, none(), none(), "not supported: failover 129"},
      {"const write outside the own ids", 6, set, none(), of([] { return boolW(true); }), kConstError, true},
      {"count", 261, GenericIf::opCount, none(), none(), "U32 1"},
      {"contains", 261, GenericIf::opContains, of([] { return intfW("Ethernet1"); }), none(), "bool True"},
      {"contains absent", 261, GenericIf::opContains, of([] { return intfW("Ethernet7"); }), none(), "bool False"},
      {"get without key", 261, get, none(), none(), "type error: vor_index"},
      {"set without value", 261, set, of([] { return intfW("Ethernet2"); }), none(), "type error: intfStatus"},
      {"the counter of the map", 261, GenericIf::opModCount, none(), none(), "U32 1"},
      {"negotiation", 264, set, none(), of([] { return str("ok"); }), "none"},
  });
  // Reads the value back through the ordinary accessor, which shows that the reflective write
  // reached the entity itself.
  EXPECT_EQ(s->negotiationStatus(), "ok");
  // A write of a reference without a value clears it.
  Ptr<StatusHeard> const heard = listen<StatusHeard>(s.ptr());
  runCases(s, {{"clear", 260, set, none(), none(), "none"}});
  EXPECT_EQ(s->localInterface(), nullptr);
  EXPECT_EQ(heard->log, Log{"localInterface"});
  // The list constructor takes the name alone.
  EXPECT_EQ(outcome([] { return Mlag::Status::GenericIf_::genericIfListConstructor(list({nameW("n"), u32(1)})); }),
            "unknown argument: Status");
  EXPECT_EQ(outcome([] { return Mlag::Status::GenericIf_::genericIfListConstructor(u32(1)); }),
            "type error: Vor::GenericIf::List_");
}

TEST(StatusReflect, HardwareStatusOperations) {
  Ptr<Mlag::Hardware::Status> const h = Mlag::Hardware::statusFactory("h");
  U32 const get = GenericIf::opGet, set = GenericIf::opSet;
  // A "not supported" message ends in the number of the operation. Writing the constant gives that
  // error on ordinary access but the const error on const access, so the const check comes first.
  // The counter is set to 9 before the row that reads it, so these two rows must keep their order.
  runCases(h, {
      {"constant", 262, get, none(), none(), "double 300"},
      {"constant set", 262, set, none(), of([] { return dbl(1.0); }), "not supported: reloadDelayDefault 128"},
      {"constant set, const", 262, set, none(), of([] { return dbl(1.0); }), kConstError, true},
      {"no increment", 260, GenericIf::opCount, none(), none(), "not supported: forceReloadDelay 1"},
      {"counter set", 260, set, none(), of([] { return u32(9); }), "none"},
      {"counter", 260, get, none(), none(), "U32 9"},
      {"key on a scalar", 261, get, of([] { return u32(1); }), none(), "bad index: reloadDelay"},
      {"set without value", 263, set, none(), none(), "type error: mlagPeerMacRoutingSupported"},
  });
  EXPECT_EQ(outcome([] {
              return Mlag::Hardware::Status::GenericIf_::genericIfListConstructor(list({nameW("n"), u32(1)}));
            }),
            "unknown argument: Status");
  EXPECT_EQ(outcome([] { return Mlag::Hardware::Status::GenericIf_::genericIfListConstructor(nameW("n")); }),
            "type error: Vor::GenericIf::List_");
  EXPECT_EQ(outcome([] { return Mlag::Hardware::Status::GenericIf_::genericIfListConstructor(list({})); }),
            "type error: name");
  // Only a name is a name: an element of another type is refused as a missing one is.
  for (Ptr<GenericIf> const& first : {u32(1), str("made")}) {
    EXPECT_EQ(outcome([&] { return Mlag::Hardware::Status::GenericIf_::genericIfListConstructor(list({first})); }),
              "type error: name");
  }
  EXPECT_EQ(describe(Mlag::Hardware::Status::GenericIf_::genericIfListConstructor(list({nameW("made")}))),
            "Mlag::Hardware::Status 'made'");
  Ptr<GenericIf> const w = Vor::genericIfOf(h.ptr(), false);
  // Offers the type of the other Status. The short names are equal, so the refusal must rest on
  // the type itself. The empty pointer is returned because outcome expects a callable with a
  // result.
  EXPECT_EQ(outcome([&] {
              w->voidPtrIs(Mlag::Status::_fwkType());
              return Ptr<GenericIf>();
            }),
            "type error: Status");
}

TEST(StatusReflect, HostTableOperations) {
  Ptr<Mlag::HostTable> const t = Mlag::hostTableFactory("t");
  t->hostEntryIs(host(10, 1, 2));
  U32 const get = GenericIf::opGet, set = GenericIf::opSet, del = GenericIf::opDel;
  // The expected text is made from a default entry, so the rows for absent keys do not depend on
  // how an entry is printed.
  std::string const absent = describe(hostW(Mlag::HostEntry()));
  // The rows build on each other: the table starts with VLAN 10, the set adds VLAN 20 so that the
  // count is 2, and the delete takes it out again. A key with a set is refused even when it
  // matches the entry, and a missing key is an error while an absent one gives the default entry.
  runCases(t, {
      {"get", 258, get, of([] { return keyW(10, 1); }), none(), describe(hostW(host(10, 1, 2)))},
      {"get absent: a zero key", 258, get, of([] { return keyW(11, 1); }), none(), absent},
      {"get without key", 258, get, none(), none(), "type error: hostKey"},
      {"contains without key", 258, GenericIf::opContains, none(), none(), "type error: hostKey"},
      {"delete without key", 258, del, none(), none(), "type error: hostKey"},
      {"contains absent", 258, GenericIf::opContains, of([] { return keyW(11, 1); }), none(), "bool False"},
      {"set with a key", 258, set, of([] { return keyW(10, 1); }), of([] { return hostW(host(10, 1)); }),
       "bad index: hostEntry"},
      {"set without value", 258, set, none(), none(), "type error: hostEntry"},
      {"set a key as value", 258, set, none(), of([] { return keyW(10, 1); }), "type error: HostEntryKey"},
      {"set", 258, set, none(), of([] { return hostW(host(20, 2)); }), "none"},
      {"count", 258, GenericIf::opCount, none(), none(), "U32 2"},
      {"delete absent", 258, del, of([] { return keyW(30, 3); }), none(), absent},
      {"delete", 258, del, of([] { return keyW(20, 2); }), none(), describe(hostW(host(20, 2)))},
      {"other op", 258, 5, none(), none(), "not supported: hostEntry 5"},
      {"const set", 258, set, none(), of([] { return hostW(host(20, 2)); }), kConstError, true},
  });
  // One entry is left, the one with VLAN 10. This confirms the delete and also that the refused
  // const set stored nothing.
  EXPECT_EQ(t->hostEntry().size(), 1u);
  EXPECT_EQ(outcome([] { return Mlag::HostTable::GenericIf_::genericIfListConstructor(list({nameW("n"), u32(1)})); }),
            "unknown argument: HostTable");
  for (Ptr<GenericIf> const& first : {u32(1), str("made")}) {
    EXPECT_EQ(outcome([&] { return Mlag::HostTable::GenericIf_::genericIfListConstructor(list({first})); }),
              "type error: name");
  }
  // The iterator by key stands on that entry, or at the end.
  Ptr<Vor::GenericIfEntity> const w = Vor::dynamicPtrCast<Vor::GenericIfEntity>(Vor::genericIfOf(t.ptr(), false));
  // A present key gives an iterator that is non-null, and an absent one gives the end, which
  // reports null and raises no error. A null key is a type error instead.
  EXPECT_TRUE(w->attributeIteratorKeyConst(258, keyW(10, 1))->nonNull());
  EXPECT_FALSE(w->attributeIteratorKeyConst(258, keyW(12, 1))->nonNull());
  EXPECT_EQ(outcome([&] {
              w->attributeIteratorKeyConst(258, nullptr);
              return Ptr<GenericIf>();
            }),
            "type error: hostKey");
}

TEST(StatusReflect, ProtocolStatusOperations) {
  Ptr<Mlag::ProtoStatus> const p = Mlag::protoStatusFactory("p");
  U32 const get = GenericIf::opGet, set = GenericIf::opSet;
  // The empty string counts as a key that was given: it addresses an element of the map, and on a
  // scalar attribute it is refused as an index. The set of the empty key must come before the row
  // that reads it.
  runCases(p, {
      {"infinite default", 272, get, none(), none(), "double inf"},
      {"set the empty key", 275, set, of([] { return str(""); }), of([] { return intfW("Ethernet3"); }), "none"},
      {"get the empty key", 275, get, of([] { return str(""); }), none(), describe(intfW("Ethernet3"))},
      {"get absent: the default identifier", 275, get, of([] { return str("x"); }), none(), describe(intfW(""))},
      {"double set", 264, set, none(), of([] { return dbl(-2.5); }), "none"},
      {"key on a scalar", 264, get, of([] { return str(""); }), none(), "bad index: peerMonotonicOffset"},
  });
  EXPECT_EQ(p->peerMonotonicOffset(), -2.5);
}

}  // namespace
