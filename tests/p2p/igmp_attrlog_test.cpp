// The IGMP snooping tree on the attribute log. What each agent writes (per owner a child's
// announcement and its removal, the querier's announcement and its empty removal, the leaves'
// values, decoded by the output's recorder), each type announced without its parent and made
// again by its descriptor, what a flow-out owes by its start and where a pass resumes, full sends
// interrupted and resumed at their bookmarks, and what the receiving agents apply, answer, mark,
// sweep and refuse (wrapped messages included). Then a whole tree converges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Vor/AttrLog.h"
#include "Vor/Compare.h"
#include "Vor/Keyed.h"
#include "p2p/IgmpSnooping.h"
#include "support/LogEnds.h"
#include "support/Wire.h"

namespace {

namespace Igmp = MlagP2p::IgmpSnooping;
using Vor::Ptr;
using Agent = Vor::Entity::VorNboAttrLogSa;
using Out = Vor::NboAttrLog::Out;
using TestSupport::kAbort;
using TestSupport::kBegin;
using TestSupport::kEnd;
using TestSupport::label;
using TestSupport::Labels;
using TestSupport::labels;
using TestSupport::listen;
using TestSupport::Message;
using TestSupport::Messages;
using TestSupport::msg;
using TestSupport::Tape;
using Log = std::vector<std::string>;

// The attribute id of the wrapped messages sent below. As +144 the message carries a child's
// announcement and as -144 a child's removal, so the sign has to agree with the sign of the ids it
// lists.
constexpr Vor::AttributeId kWrapped = 144;
// The code expected of, or given to, each message that announces a child. Leaf values and removals
// use code 0, so comparing whole messages also catches a child sent as if it were a plain value.
constexpr U32 kAnnounce = Vor::NboAttrLog::kCodeChildAnnouncement;

Orvek::IntfId intf(int n) { return Orvek::IntfId(Vor::String8("Ethernet" + std::to_string(n))); }
Orvek::IpAddr ip(U32 low) { return Orvek::IpAddr::fromHostOrder(0xe0000000u | low); }
Orvek::EthAddr mac(U8 low) { return Orvek::EthAddr(0x01, 0x00, 0x5e, 0, 0, low); }
// Goes through VlanId, whose range is 1 to 4094. The test of out-of-range numbers therefore writes
// a raw U16 instead of calling this.
Bridging::VlanId vlan(U16 n) { return Bridging::VlanId(n); }
// The text the recorder gives for an interface written to the output: the number behind the name,
// not the name itself. Expected payloads must use this, while expected key lists use text().
std::string rawOf(Orvek::IntfId const& i) { return "U64 " + std::to_string(i.intfId()); }
std::string id(Vor::EntityId e) { return "U64 " + std::to_string(e); }

// The keys of a collection of children, as their texts.
template <class Map>
Log keysOf(Map const& map) {
  Log out;
  for (auto const& entry : map) {
    std::ostringstream os;
    os << entry.key;
    out.push_back(os.str());
  }
  // Sorted so that expectations don't depend on the collection's iteration order. The order is
  // that of the texts, so "10" comes before "2", and expected lists must be written the same way.
  std::sort(out.begin(), out.end());
  return out;
}
template <class K>
std::string text(K const& k) {
  std::ostringstream os;
  os << k;
  return os.str();
}

// Records which callback ran and for which key, but not the new value. The tests compare the whole
// log, so a notification too many fails just as a missing one does; values have to be checked on
// the copy itself.
struct VlanHeard : Igmp::SyncVlanStatus::Notifiee {
  Log log;
  void onRouterIntf(Orvek::IntfId const& k) override { log.push_back("routerIntf " + text(k)); }
  void onEthGroup(Orvek::EthAddr const& k) override { log.push_back("ethGroup " + text(k)); }
  void onQuerierStatus() override { log.push_back("querierStatus"); }
  void onNegStatus(Orvek::IpAddr const& k) override { log.push_back("negStatus " + text(k)); }
};

// Fixture for a publisher that holds the original tree and a subscriber that holds its copy. The
// tape yields what the publisher wrote, back yields what the subscriber sent in return, and the
// gate makes the publisher's output run short. Messages made by hand with send, sendChild or
// sendMarker take effect at subscriber->poll(), while changes to the original travel with pump().
class IgmpLog : public TestSupport::RecordedEnds {
 protected:
  using RecordedEnds::copyOf;
  // Finds the copy through the base's lookup and casts it to the original's type. The result is
  // null when there is no copy or when it has another type, so a test that could meet either
  // should assert before using it.
  template <class E>
  E* copyOf(E const* original) const {
    return dynamic_cast<E*>(RecordedEnds::copyOf(static_cast<Vor::Entity const*>(original)));
  }
  template <class E>
  E* copyOf(Ptr<E> const& original) const {
    return copyOf(original.ptr());
  }
  // The VLAN of the root, mounted with it: its id on the connection and its copy.
  Vor::EntityId mountedVlan() {
    // Mounting comes first because the VLAN has an id on the connection only once its owner has an
    // agent there. The tests also count on the mount having delivered the tree and left the tape
    // empty, as they compare the next take exactly.
    mounted(root);
    return eid(v.ptr());
  }
  Igmp::SyncVlanStatus* copyVlan() const { return copyOf(v); }
  // Goes by the entity id that both ends share, not by the copy object, so it gives the agent the
  // subscriber has under the original's id.
  Agent* copyAgent(Vor::Entity const* original) const { return subscriber->agent(eid(original)); }
  // An empty text means that the two trees are equal. The copy of the root is dereferenced
  // unchecked, so the root must have been mounted and received before this is called.
  std::string difference() const { return Vor::reflectiveDifference(*root, *copyOf(root)).stdString(); }

  // Writes an announcement by hand: the child's key, then its entity id as 64 bits. A fresh id
  // introduces a new agent, while the id of a known child announces that child again, as the
  // sweeping tests do to keep it.
  void sendChild(Vor::EntityId owner, Vor::AttributeId attr, Payload const& key, Vor::EntityId child) {
    send(owner, attr, true, 0, [&](Ptr<Out> const& o) {
      key(o);
      o->writeU64(child);
    }, kAnnounce);
  }

  // Must be declared before the VLAN below, since members are initialized in order of declaration
  // and the VLAN is made through the root.
  Ptr<Igmp::Status> root = Igmp::statusFactory("igmp");
  // VLAN 10 is in the tree of each test before it mounts, which is why expected VLAN lists contain
  // "10" even when the test adds others.
  Ptr<Igmp::SyncVlanStatus> v = root->vlanStatusIs(vlan(10));
};

// ---------------------------------------------------------------------------------------------
// What the writers write

TEST_F(IgmpLog, EachOwnerAnnouncesAndRemovesItsChildrenAndEachLeafWritesItsValues) {
  Vor::EntityId const r = mounted(root);
  Vor::EntityId const s = eid(v.ptr());
  // An entity's agent on the connection, once its owner made it.
  auto const agentId = [&](Vor::Entity const* e) { return publisher->agentOf(e)->entityId(); };
  // The filter mode goes out as a signed 32-bit number, 1 for exclude, followed by the time as a
  // double. This value is therefore expected as "S32 1" and "double 2.5".
  Igmp::IgmpV3ModeState const exclude(Gmp::Igmp::filterModeExclude, 2.5);
  // The member interface of the membership, and its reporter, once made.
  auto const port = [&] { return v->negStatus(ip(1))->intfStatus(intf(4)).ptr(); };
  // Looked up anew at each call, because the membership, its interface and the reporter come into
  // being while the cases run. A pointer taken here would be taken before they exist.
  auto const reporter = [&] { return port()->repStatus(ip(7)).ptr(); };
  // The change itself returns the expected messages, since an announcement carries the id of an
  // agent that exists only after the setter has run.
  struct Case {
    char const* what;
    std::function<Messages()> change;  // makes the change and gives what it writes
  };
  // The cases build on each other and can't be reordered or run alone: the Ethernet group made
  // early gets a member interface, which gets an address, and the removals at the end take the
  // same objects down from the inside out.
  std::vector<Case> const cases = {
      {"a VLAN: its number, 16 bits, and its agent's id",
       [&] {
         Ptr<Igmp::SyncVlanStatus> const made = root->vlanStatusIs(vlan(4094));
         return Messages{msg(r, 258, true, 0, {"U16 4094", id(agentId(made.ptr()))}, kAnnounce)};
       }},
      {"its removal: the number alone",
       [&] {
         root->vlanStatusDel(vlan(4094));
         return Messages{msg(r, -258, true, 0, {"U16 4094"})};
       }},
      {"a router port: the interface and the bool",
       [&] {
         v->routerIntfIs(intf(1), true);
         return Messages{msg(s, 259, true, 0, {rawOf(intf(1)), "bool True"})};
       }},
      {"its removal", [&] {
         v->routerIntfDel(intf(1));
         return Messages{msg(s, -259, true, 0, {rawOf(intf(1))})};
       }},
      {"an Ethernet group: its 6 bytes and its agent's id",
       [&] {
         Ptr<Igmp::EthernetGroup> const g = v->ethGroupIs(mac(1));
         return Messages{msg(s, 260, true, 0, {"bytes 6", id(agentId(g.ptr()))}, kAnnounce)};
       }},
      {"a member interface of the group",
       [&] {
         Ptr<Igmp::InterfaceStatus> const i = v->ethGroup(mac(1))->groupIntfIs(intf(2));
         return Messages{msg(agentId(v->ethGroup(mac(1)).ptr()), 259, true, 0, {rawOf(intf(2)), id(agentId(i.ptr()))}, kAnnounce)};
       }},
      {"an address of that interface: 4 bytes and the bool",
       [&] {
         Igmp::InterfaceStatus* const i = v->ethGroup(mac(1))->groupIntf(intf(2)).ptr();
         i->intfAddrIs(ip(5), false);
         return Messages{msg(agentId(i), 259, true, 0, {"bytes 4", "bool False"})};
       }},
      {"a querier: its address and its agent's id",
       [&] {
         Ptr<Igmp::SyncQuerierStatus> const q = v->querierStatusIs(ip(2));
         return Messages{msg(s, 261, true, 0, {"bytes 4", id(agentId(q.ptr()))}, kAnnounce)};
       }},
      {"the querier's interface",
       [&] {
         v->querierStatus()->intfIdIs(intf(3));
         return Messages{msg(agentId(v->querierStatus().ptr()), 259, true, 0, {rawOf(intf(3))})};
       }},
      {"the querier replaced: the new one's announcement, no removal",
       [&] {
         Ptr<Igmp::SyncQuerierStatus> const q = v->querierStatusIs(ip(3));
         return Messages{msg(s, 261, true, 0, {"bytes 4", id(agentId(q.ptr()))}, kAnnounce)};
       }},
      {"the same address: nothing", [&] {
         v->querierStatusIs(ip(3));
         return Messages{};
       }},
      {"the querier removed: fixed size 0, no payload",
       [&] {
         v->querierStatusDel();
         return Messages{msg(s, -261, false, 0, {})};
       }},
      {"a group membership", [&] {
         Ptr<Igmp::GroupMembershipStatus> const m = v->negStatusIs(ip(1));
         return Messages{msg(s, 262, true, 0, {"bytes 4", id(agentId(m.ptr()))}, kAnnounce)};
       }},
      {"its member interface", [&] {
         Igmp::GroupMembershipStatus* const m = v->negStatus(ip(1)).ptr();
         Ptr<Igmp::IntfMembershipStatus> const i = m->intfStatusIs(intf(4));
         return Messages{msg(agentId(m), 259, true, 0, {rawOf(intf(4)), id(agentId(i.ptr()))}, kAnnounce)};
       }},
      {"a reporter on it", [&] {
         Ptr<Igmp::ReporterStatus> const rep = port()->repStatusIs(ip(7));
         return Messages{msg(agentId(port()), 259, true, 0, {"bytes 4", id(agentId(rep.ptr()))}, kAnnounce)};
       }},
      {"the reporter's mode: 32 bits and a double, of variable size",
       [&] {
         reporter()->modeIs(exclude);
         return Messages{msg(agentId(reporter()), 259, true, 0, {"S32 1", "double 2.5"})};
       }},
      {"a source and its time", [&] {
         reporter()->srcIs(ip(8), -0.0);
         return Messages{msg(agentId(reporter()), 260, true, 0, {"bytes 4", "double -0"})};
       }},
      {"the source removed", [&] {
         reporter()->srcDel(ip(8));
         return Messages{msg(agentId(reporter()), -260, true, 0, {"bytes 4"})};
       }},
      {"the reporter removed", [&] {
         port()->repStatusDel(ip(7));
         return Messages{msg(agentId(port()), -259, true, 0, {"bytes 4"})};
       }},
      {"the member interface removed", [&] {
         Igmp::GroupMembershipStatus* const m = v->negStatus(ip(1)).ptr();
         m->intfStatusDel(intf(4));
         return Messages{msg(agentId(m), -259, true, 0, {rawOf(intf(4))})};
       }},
      {"the group's member interface removed", [&] {
         Igmp::EthernetGroup* const g = v->ethGroup(mac(1)).ptr();
         g->groupIntfDel(intf(2));
         return Messages{msg(agentId(g), -259, true, 0, {rawOf(intf(2))})};
       }},
      {"the Ethernet group removed", [&] {
         v->ethGroupDel(mac(1));
         return Messages{msg(s, -260, true, 0, {"bytes 6"})};
       }},
      {"the group membership removed", [&] {
         v->negStatusDel(ip(1));
         return Messages{msg(s, -262, true, 0, {"bytes 4"})};
       }},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    // Run in a statement of its own, before the tape is read. Within one EXPECT_EQ the two
    // arguments could be evaluated in either order, and the tape might be taken before the change
    // was made.
    Messages const expected = c.change();
    EXPECT_EQ(tape.take(), expected);
    pump();
    // Discards whatever delivery put on the tape, so that the next case sees the messages of its
    // own change alone.
    tape.take();
    // Checked after each case, so a message that has the right form but is misapplied by the peer
    // is pinned to the change that caused it.
    EXPECT_EQ(difference(), "");
  }
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
}

TEST_F(IgmpLog, EachTypeAnnouncedWithoutItsParentCarriesItsKeyAloneAndIsMadeAgainByItsDescriptor) {
  // A VLAN that belongs to no root, with a querier and a chain of membership, interface, reporter
  // and source below it. All of it is made before the mount, so the mount has a whole subtree to
  // send.
  Ptr<Igmp::SyncVlanStatus> const lone = new Igmp::SyncVlanStatus(vlan(20));
  lone->querierStatusIs(ip(9))->intfIdIs(intf(9));
  lone->negStatusIs(ip(1))->intfStatusIs(intf(1))->repStatusIs(ip(2))->srcIs(ip(3), 1.5);
  // The entity is held by a Ptr, since most of the cases make an object that has no other owner.
  struct Case {
    Ptr<Vor::Entity> entity;
    char const* type;
    std::string key;  // the key's part in section 3
    Labels whole;     // what follows the announcement under the entity's id
  };
  // In a label, "/0" is a begin marker and "/2" an end marker. The lone VLAN has no router port,
  // so "259/0" is followed directly by "259/2"; its one membership gives "262/0", "262", "262/2";
  // and the querier, which is single and no collection, is a bare "261".
  std::vector<Case> const cases = {
      {root, "MlagP2p::IgmpSnooping::Status", "string 'igmp'", {"6", "258/0", "258", "258/2"}},
      {lone, "MlagP2p::IgmpSnooping::SyncVlanStatus", "U16 20",
       {"6", "259/0", "259/2", "260/0", "260/2", "261", "262/0", "262", "262/2"}},
      {new Igmp::EthernetGroup(mac(3)), "MlagP2p::IgmpSnooping::EthernetGroup", "bytes 6", {"6", "259/0", "259/2"}},
      {new Igmp::InterfaceStatus(intf(3)), "MlagP2p::IgmpSnooping::InterfaceStatus", rawOf(intf(3)), {"6", "259/0", "259/2"}},
      {new Igmp::SyncQuerierStatus(ip(4)), "MlagP2p::IgmpSnooping::SyncQuerierStatus", "bytes 4", {"6", "259"}},
      {new Igmp::GroupMembershipStatus(ip(5)), "MlagP2p::IgmpSnooping::GroupMembershipStatus", "bytes 4",
       {"6", "259/0", "259/2"}},
      {new Igmp::IntfMembershipStatus(intf(6)), "MlagP2p::IgmpSnooping::IntfMembershipStatus", rawOf(intf(6)),
       {"6", "259/0", "259/2"}},
      {new Igmp::ReporterStatus(ip(7)), "MlagP2p::IgmpSnooping::ReporterStatus", "bytes 4", {"6", "259", "260/0", "260/2"}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.type);
    publisher->mount(c.entity);
    Vor::EntityId const e = eid(c.entity.ptr());
    Messages const written = tape.take();
    ASSERT_FALSE(written.empty());
    // The first message alone has to let the peer make the entity: section 1 names the type,
    // section 3 holds the key its constructor takes and section 4 the id under which its
    // attributes follow.
    EXPECT_EQ(written.front(), msg(1, 136, true, 0, {"section 1", "string '" + std::string(c.type) + "'", "section 3", c.key,
                                                     "section 4", id(e)}));
    EXPECT_EQ(labels(written, e), c.whole);
    pump();
    // The qualified call takes the base's lookup by plain entity, as the static type here is
    // Vor::Entity and there is nothing narrower to cast to.
    Vor::Entity const* const copy = RecordedEnds::copyOf(c.entity.ptr());
    ASSERT_TRUE(copy);
    // Having been announced without a parent, the copy must not be attached to one, even though a
    // root with VLANs is mounted on the same connection.
    EXPECT_EQ(copy->parent(), nullptr);
    EXPECT_EQ(copy->parentAttrId(), 136);
    EXPECT_EQ(Vor::reflectiveDifference(*c.entity, *copy), "");
  }
  // Looks below the mounted entity: the querier's interface was set before the mount and must have
  // come along with the querier.
  EXPECT_EQ(copyOf(lone)->querierStatus()->intfId(), intf(9));
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
}

TEST_F(IgmpLog, AFlowOutOwesWhatItsStartSaysAndTheVlansPassWritesOnFromItsStartAndResumesWhereItRanShort) {
  Ptr<Igmp::SyncQuerierStatus> const q = new Igmp::SyncQuerierStatus(ip(1));
  Ptr<Igmp::ReporterStatus> const rep = new Igmp::ReporterStatus(ip(1));
  Ptr<Igmp::InterfaceStatus> const entry = new Igmp::InterfaceStatus(intf(1));
  // The VLAN: bit 0 isNondestructing, 1 routerIntf sent, 2 ethGroup sent, 3 the querier owed,
  // 4 negStatus sent.
  TestSupport::expectOwedWords({
      {v, 0, 0x09},     {v, 6, 0x09},     {v, 7, 0x08},     {v, 259, 0x08},   {v, 260, 0x0a}, {v, 261, 0x0e},
      {v, 262, 0x06},   {v, 263, 0x16},   {v, 2147483647, 0x16},
      {root, 0, 0x1},   {root, 258, 0x0}, {root, 259, 0x2},
      {q, 0, 0x3},      {q, 7, 0x2},      {q, 260, 0x0},
      {rep, 0, 0x3},    {rep, 259, 0x2},  {rep, 260, 0x0},  {rep, 261, 0x4},
      {entry, 6, 0x1},  {entry, 259, 0x0}, {entry, 260, 0x2},
  });
  // The two kinds of bit have opposite senses: an owed bit is set while there is work, a sent bit
  // once there is none. Starting at 263 gives 0x16, bits 1, 2 and 4, so everything is sent and
  // nothing is owed. Starting at 262 gives 0x06, and the clear bit 4 alone makes it dirty.
  EXPECT_FALSE(v->vorTable()->flowOut(263)->hasDirtyAttributes());
  EXPECT_TRUE(v->vorTable()->flowOut(262)->hasDirtyAttributes()) << "a collection not sent is owed";
  // A pass from each id writes that attribute and the ones after it: a flow-out that owes the
  // non-destructing mark and the querier, and no collection sent whole yet.
  v->routerIntfIs(intf(1), true);
  // One element in each collection, so that a collection sent whole is exactly three messages:
  // begin marker, element, end marker. The counts in the second half of the test rely on it.
  v->ethGroupIs(mac(1));
  v->querierStatusIs(ip(1));
  v->negStatusIs(ip(1));
  Vor::EntityId const s = mountedVlan();
  Agent* const agent = publisher->agentOf(v.ptr());
  // Runs one pass by hand. Output is held while the mark is toggled, so the change leaves a
  // flow-out behind instead of being written at once; toggling makes each call a real change. The
  // dirty bits are then forced to a known word and the handler is called from the given id.
  auto const passFrom = [&](Vor::AttributeId resume) {
    publisher->holdIs(true);
    v->isNondestructingIs(!v->isNondestructing());
    Labels written;
    if (Vor::NboAttrLog::FlowOut* const f = agent->flowOut()) {
      // Bits 0 and 3 set and bits 1, 2 and 4 clear make the word 0x09: the same word a flow-out
      // starting at 0 has, with everything still to send.
      for (int const bit : {0, 3}) f->dirtyIs(bit, true);
      for (int const bit : {1, 2, 4}) f->dirtyIs(bit, false);
      tape.take();
      // The result is the id to resume at. With room for everything it must be 0, which means that
      // the pass is finished.
      EXPECT_EQ(agent->handleAttrFlowOut(resume), 0) << resume;
      written = labels(tape.take(), s);
      // The forced flow-out is dropped while output is still held, so its made-up bits don't carry
      // over into what is written after the hold or into the next call.
      agent->flowOutDel();
    } else {
      // The lambda returns a value, so an ASSERT, which returns from a void function, can't be
      // used here. The failure is recorded and an empty list returned.
      ADD_FAILURE() << "no flow-out after the change";
    }
    publisher->holdIs(false);
    return written;
  };
  struct Resume {
    Vor::AttributeId from;
    Labels expected;
  };
  // Id 6 is the non-destructing mark, so a start at 0 writes it first and a start at 260 leaves
  // out both it and the router ports. Nothing is written from 263, past the last attribute, nor
  // from 100, which is no attribute's id: the pass doesn't move on to the next attribute by
  // itself.
  for (Resume const& r : {Resume{0, {"6", "259/0", "259", "259/2", "260/0", "260", "260/2", "261", "262/0", "262", "262/2"}},
                          Resume{260, {"260/0", "260", "260/2", "261", "262/0", "262", "262/2"}},
                          Resume{261, {"261", "262/0", "262", "262/2"}}, Resume{262, {"262/0", "262", "262/2"}},
                          Resume{263, {}}, Resume{100, {}}}) {
    EXPECT_EQ(passFrom(r.from), r.expected) << r.from;
  }
  // A pass that runs short: after the querier always at the next attribute; after a collection
  // sent whole at the next while something is owed, else done.
  struct Short {
    Vor::AttributeId from;
    int closeAfter;  // messages of the pass before the output runs short
    std::vector<int> set;  // the bits of the dirty word set: the rest is clear
    Vor::AttributeId resume;
  };
  // In the first case the output closes after the querier's single message, and the pass resumes
  // at 262. From 260 the three messages of the collection fit and the querier is still owed, hence
  // 261. With bits 2 and 4 alone set, nothing is owed after the router ports, hence 0. After 262
  // no attribute follows, so the result is 0 although bits 0 and 3 are still set.
  for (Short const& c : {Short{261, 1, {0, 3}, 262}, Short{260, 3, {0, 3}, 261}, Short{259, 3, {0, 3}, 260},
                         Short{259, 3, {2, 4}, 0}, Short{262, 3, {0, 3}, 0}}) {
    SCOPED_TRACE(c.from);
    publisher->holdIs(true);
    v->isNondestructingIs(!v->isNondestructing());
    Vor::NboAttrLog::FlowOut* const f = agent->flowOut();
    ASSERT_TRUE(f);
    // Sets and clears all five bits, since the toggle above has already left marks of its own in
    // the word.
    for (int bit = 0; bit < 5; ++bit) f->dirtyIs(bit, std::count(c.set.begin(), c.set.end(), bit) != 0);
    // Shared, because the gate keeps a copy of the closing function while the test reads the count
    // afterwards.
    auto written = std::make_shared<int>(0);
    gate->closeAfter([=](Vor::NboAttrLog::Message const&) { return ++*written == c.closeAfter; });
    EXPECT_EQ(agent->handleAttrFlowOut(c.from), c.resume);
    // Without this, a pass that wrote on after the output had run short could still return the
    // expected id and go unnoticed.
    EXPECT_EQ(*written, c.closeAfter);
    gate->open();
    agent->flowOutDel();
    publisher->holdIs(false);
    tape.take();
  }
  // The flow-outs above were thrown away by hand. One more ordinary change and delivery must leave
  // the two trees equal, so none of that may have left the agent in a state that holds later
  // changes back.
  v->isNondestructingIs(false);
  pump();
  EXPECT_EQ(difference(), "");
}

// ---------------------------------------------------------------------------------------------
// Deferring and resuming

TEST_F(IgmpLog, FullSendsStoppedByAFullOutputResumeAtTheirBookmarksAndAKeyGoneMeanwhileIsSkipped) {
  // Six elements, so that two go out before the gate closes, the third becomes the bookmark, and
  // several remain behind it even when the bookmarked one is removed.
  for (U16 n = 1; n <= 6; ++n) root->vlanStatusIs(vlan(n));
  for (int i = 1; i <= 6; ++i) v->routerIntfIs(intf(i), i % 2 == 0);
  for (U8 i = 1; i <= 6; ++i) v->ethGroupIs(mac(i));
  for (U32 i = 1; i <= 6; ++i) v->negStatusIs(ip(i));
  mounted(root);
  // The code is part of the case because the gate counts elements by attribute and code:
  // announcements for the collections of children and 0 for the router ports. Begin and end
  // markers are therefore not meant to count towards the two.
  struct Case {
    char const* what;
    Vor::Entity* owner;
    Vor::AttributeId attr;
    U32 code;
    // The bookmark gives its key as an untyped pointer, so each case casts it to its own
    // collection's key type. Pairing a case with another key type would be undefined behavior.
    std::function<void(void const*)> remove;  // removes the element of a key
  };
  std::vector<Case> const cases = {
      {"VLANs", root.ptr(), 258, kAnnounce,
       [&](void const* k) {
         // The VLAN whose collections the other cases send stays.
         if (static_cast<Bridging::VlanId const*>(k)->value() != 10) root->vlanStatusDel(*static_cast<Bridging::VlanId const*>(k));
       }},
      {"router ports", v.ptr(), 259, 0, [&](void const* k) { v->routerIntfDel(*static_cast<Orvek::IntfId const*>(k)); }},
      {"Ethernet groups", v.ptr(), 260, kAnnounce, [&](void const* k) { v->ethGroupDel(*static_cast<Orvek::EthAddr const*>(k)); }},
      {"group memberships", v.ptr(), 262, kAnnounce,
       [&](void const* k) { v->negStatusDel(*static_cast<Orvek::IpAddr const*>(k)); }},
  };
  for (Case const& c : cases) {
    // The undisturbed pass comes first, as the second round takes an element away for good.
    for (bool const removeBookmarked : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (removeBookmarked ? ", the bookmarked key removed" : ""));
      Vor::EntityId const owner = eid(c.owner);
      // Sent whole again; the output runs short after the second element: the next pass begins at
      // the third, the bookmark.
      gate->closeAfter(2, c.attr, c.code);
      EXPECT_TRUE(publisher->remount(c.owner));
      // Asks for the pass explicitly, so that the tape holds what was written up to the gate's
      // closing before the bookmark is looked at.
      publisher->flowOutPasses();
      Messages all = tape.take();
      Agent* const agent = publisher->agentOf(c.owner);
      // The unfinished send lives in the flow-out. If the output had taken everything there would
      // be none, and the rest of the case would test nothing.
      ASSERT_TRUE(agent->flowOut());
      Vor::AttrRow const& row = *c.owner->vorTable()->row(c.attr);
      Vor::NboAttrLog::AnyBookmark const& bookmark = *agent->flowOut()->keyed(row).bookmark;
      ASSERT_TRUE(bookmark.has());
      // Done while the output is closed, so the bookmark points at a key that is no longer in the
      // collection when the pass resumes. If the bookmark falls on VLAN 10 the element stays, and
      // the pass resumes on it as usual.
      if (removeBookmarked) c.remove(bookmark.key());
      gate->open();
      Messages const rest = tape.take();
      all.insert(all.end(), rest.begin(), rest.end());
      Labels const l = labels(all, owner);
      // Counted over both parts together. A pass that started over instead of resuming would write
      // a second begin marker.
      EXPECT_EQ(std::count(l.begin(), l.end(), std::to_string(c.attr) + "/0"), 1) << "one begin marker";
      EXPECT_EQ(std::count(l.begin(), l.end(), std::to_string(c.attr) + "/2"), 1) << "one end marker";
      pump();
      // The end marker makes the copy sweep what wasn't sent since the begin marker. An element
      // lost between the two parts would thus vanish from the copy and show up here.
      EXPECT_EQ(difference(), "");
      EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
    }
  }
}

TEST_F(IgmpLog, WhatTheOutputCouldNotTakeReachesThePeerOnceItHasRoomTheQuerierAsItStandsThen) {
  Vor::EntityId const s = mountedVlan();
  // Closed before the first change, so everything below is only noted as owed. The membership is
  // made and removed, and the querier set twice, to show that the state at opening is sent and not
  // the history.
  gate->closeNow();
  v->routerIntfIs(intf(1), true);
  v->ethGroupIs(mac(1));
  v->negStatusIs(ip(1));
  v->negStatusDel(ip(1));
  v->querierStatusIs(ip(1));
  v->querierStatusIs(ip(2));
  EXPECT_TRUE(tape.take().empty());
  Agent* const agent = publisher->agentOf(v.ptr());
  ASSERT_TRUE(agent->flowOut());
  // Bit 3 is the querier's in the VLAN's dirty word. Being single it needs just this bit, whereas
  // the collections keep track of their owed keys.
  EXPECT_TRUE(agent->flowOut()->dirty(3)) << "the querier owed";
  gate->open();
  Messages const written = tape.take();
  // Each key once as it stands: the membership's removal, the last querier's announcement alone.
  EXPECT_EQ(labels(written, s), (Labels{"259", "260", "261", "-262"}));
  pump();
  EXPECT_EQ(difference(), "");
  // Removed while owed: its removal.
  gate->closeNow();
  // The copy still has the querier ip(2) from the first half. The querier ip(3) comes and goes
  // unannounced, yet the removal has to be sent, or the copy would keep ip(2).
  v->querierStatusIs(ip(3));
  v->querierStatusDel();
  gate->open();
  EXPECT_EQ(labels(tape.take(), s), Labels{"-261"});
  pump();
  EXPECT_EQ(difference(), "");
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
}

// Calls the instantiating send by hand after an ordinary mount. It is about entities the peer must
// have, so plain values such as the router ports' bools are left out: 259 is absent from the
// labels although a port is set.
TEST_F(IgmpLog, TheInstantiatingSendSendsTheChildrenAndTheQuerierInIdOrderButNotTheRouterPorts) {
  v->routerIntfIs(intf(1), true);
  v->ethGroupIs(mac(1));
  v->querierStatusIs(ip(1));
  v->negStatusIs(ip(1));
  Vor::EntityId const s = mountedVlan();
  Agent* const agent = publisher->agentOf(v.ptr());
  EXPECT_TRUE(agent->vorInstantiateSerialize());
  // With no flow-out (the mount's pass sent everything): each element, without markers.
  ASSERT_EQ(agent->flowOut(), nullptr);
  EXPECT_EQ(labels(tape.take(), s), (Labels{"260", "261", "262"}));
  v->querierStatusDel();
  tape.take();
  // Without a querier the send says so with -261 in the querier's place, between 260 and 262, so a
  // peer that still has one learns that it is gone.
  EXPECT_TRUE(agent->vorInstantiateSerialize());
  EXPECT_EQ(labels(tape.take(), s), (Labels{"260", "-261", "262"}));
  pump();
  EXPECT_EQ(difference(), "");
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
}

TEST_F(IgmpLog, ARemountSendsTheVlanWholeAndLeavesItsChildrensAgentsAsTheyAre) {
  v->routerIntfIs(intf(1), true);
  v->ethGroupIs(mac(1))->groupIntfIs(intf(2));
  v->querierStatusIs(ip(1));
  Vor::EntityId const s = mountedVlan();
  // Sends the VLAN's own attributes over again. Its children are announced once more under the ids
  // they already have, but their own attributes aren't repeated.
  EXPECT_TRUE(publisher->remount(v.ptr()));
  Messages const written = tape.take();
  // The collection of memberships is empty and still gets both markers. Without them the peer
  // would have no moment at which to sweep a membership left over on its side.
  EXPECT_EQ(labels(written, s), (Labels{"6", "259/0", "259", "259/2", "260/0", "260", "260/2", "261", "262/0", "262/2"}));
  EXPECT_EQ(labels(written, eid(v->ethGroup(mac(1)).ptr())), Labels{}) << "the children's agents stay as they are";
  EXPECT_EQ(labels(written, eid(v->querierStatus().ptr())), Labels{});
  pump();
  EXPECT_EQ(difference(), "");
}

TEST_F(IgmpLog, EachOwnersDescriptorGivesAChildItsAgentByTheAttributesName) {
  Vor::EntityId const s = mountedVlan();
  // An attribute with nothing but a name. That is enough here because the descriptor picks the
  // collection by the name; the type and the other parts stay null.
  auto const attr = [](char const* name) {
    return Ptr<Vor::VorAttr const>(new Vor::VorAttr(nullptr, Vor::Name(name), nullptr, nullptr, {0, 0}, 0));
  };
  // The step under test belongs to the entity descriptor, so the general type has to be cast down
  // and checked before use.
  auto const* vlanType = dynamic_cast<Vor::EntityDescriptor const*>(v->fwkType());
  ASSERT_TRUE(vlanType);
  // The creation steps tell nobody: the children have no agents until the framework asks.
  Ptr<Igmp::SyncQuerierStatus> const loose = v->newQuerierStatus(ip(4));
  // A child made but not yet announced, used twice below: first under an attribute that has no
  // children, then under its own.
  Ptr<Igmp::GroupMembershipStatus> const quiet = v->newNegStatus(ip(5));
  vlanType->childAttrLogIs(attr("routerIntf"), quiet, publisher->outPtr());
  EXPECT_EQ(publisher->agentOf(quiet.ptr()), nullptr) << "no attribute of children: the base's, nothing made";
  vlanType->childAttrLogIs(attr("negStatus"), quiet, publisher->outPtr());
  // The agent now exists, and the announcement is expected under the VLAN's id, not the child's:
  // it is the owner that tells the peer of its child.
  Agent* const agent = publisher->agentOf(quiet.ptr());
  ASSERT_TRUE(agent);
  EXPECT_EQ(tape.take(), Messages{msg(s, 262, true, 0, {"bytes 4", id(agent->entityId())}, kAnnounce)});
  // The querier's: its address first, then its agent's id; asked again, the same agent.
  vlanType->childAttrLogIs(attr("querierStatus"), loose, publisher->outPtr());
  Agent* const querierAgent = publisher->agentOf(loose.ptr());
  ASSERT_TRUE(querierAgent);
  EXPECT_EQ(tape.take(), Messages{msg(s, 261, true, 0, {"bytes 4", id(querierAgent->entityId())}, kAnnounce)});
  vlanType->childAttrLogIs(attr("querierStatus"), loose, publisher->outPtr());
  EXPECT_EQ(publisher->agentOf(loose.ptr()), querierAgent);
  tape.take();
  // The root's VLANs likewise; and the preconditions: the child's parent, of that attribute, with an
  // agent on the output.
  auto const* rootType = dynamic_cast<Vor::EntityDescriptor const*>(root->fwkType());
  ASSERT_TRUE(rootType);
  // Made by the root's creation step, so it too has no agent until the descriptor is asked.
  Ptr<Igmp::SyncVlanStatus> const fresh = root->newVlanStatus(vlan(33));
  rootType->childAttrLogIs(attr("vlanStatus"), fresh, publisher->outPtr());
  ASSERT_TRUE(publisher->agentOf(fresh.ptr()));
  // Breaks the first precondition: a querier of the right type that has no parent at all.
  Ptr<Igmp::SyncQuerierStatus> const orphan = new Igmp::SyncQuerierStatus(ip(6));
  EXPECT_THROW(vlanType->childAttrLogIs(attr("querierStatus"), orphan, publisher->outPtr()), Vor::InternalException);
  // The child does belong to this VLAN, but under negStatus. Unlike routerIntf above, ethGroup is
  // an attribute of children, so the mismatch is an error and not a call without effect.
  EXPECT_THROW(vlanType->childAttrLogIs(attr("ethGroup"), quiet, publisher->outPtr()), Vor::InternalException)
      << "a child of another attribute";
  // Parent and attribute are right here; what is missing is an agent of the parent on this output,
  // without which there is no id to announce the child under.
  Ptr<Igmp::SyncVlanStatus> const unmounted = new Igmp::SyncVlanStatus(vlan(34));
  EXPECT_THROW(vlanType->childAttrLogIs(attr("negStatus"), unmounted->negStatusIs(ip(1)), publisher->outPtr()),
               Vor::InternalException);
  pump();
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
  // The child given its agent by hand must arrive like one announced in the usual way.
  ASSERT_TRUE(copyVlan()->querierStatus());
  EXPECT_EQ(copyVlan()->querierStatus()->addr(), ip(4));
}

// ---------------------------------------------------------------------------------------------
// Receiving

TEST_F(IgmpLog, EachMessageIsAppliedThroughItsSetterOrAnsweredWithTheCopysOwnState) {
  v->routerIntfIs(intf(1), true);
  v->ethGroupIs(mac(1));
  v->querierStatusIs(ip(1));
  v->negStatusIs(ip(1));
  Vor::EntityId const s = mountedVlan();
  Vor::EntityId const r = eid(root.ptr());
  Igmp::SyncVlanStatus* const copy = copyVlan();
  // Attached after the mount, so the log starts empty and holds just what the messages below
  // cause.
  Ptr<VlanHeard> const heard = listen<VlanHeard>(copy);
  // Returns a function that writes the key later. The number is captured by value because that
  // function outlives the call that made it.
  auto const ipKey = [](U32 low) { return [low](Ptr<Out> const& o) { o << ip(low); }; };
  auto const macKey = [](U8 low) { return [low](Ptr<Out> const& o) { o << mac(low); }; };
  // Applied.
  send(s, 259, true, 0, [](Ptr<Out> const& o) {
    o << intf(2);
    o->writeBool(false);
  });
  send(s, -259, true, 0, [](Ptr<Out> const& o) { o << intf(1); });
  sendChild(s, 260, macKey(2), freshPeerId());
  send(s, -260, true, 0, macKey(1));
  sendChild(s, 262, ipKey(2), freshPeerId());
  send(s, -262, true, 0, ipKey(1));
  // Kept in a variable, as the test later looks up the agent under this id to see that it was
  // bound to the querier made from the message.
  Vor::EntityId const querier = freshPeerId();
  sendChild(s, 261, ipKey(5), querier);
  // All seven messages are taken in at one go, so the log also proves that they were applied in
  // the order sent.
  subscriber->poll();
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
  EXPECT_EQ(heard->log, (Log{"routerIntf " + text(intf(2)), "routerIntf " + text(intf(1)), "ethGroup " + text(mac(2)),
                             "ethGroup " + text(mac(1)), "negStatus " + text(ip(2)), "negStatus " + text(ip(1)),
                             "querierStatus"}));
  // False is also what a missing port might give, so the next line checks that the key is really
  // there.
  EXPECT_FALSE(copy->routerIntf(intf(2)));
  EXPECT_TRUE(copy->routerIntf().contains(intf(2)));
  EXPECT_EQ(keysOf(copy->ethGroup()), Log{text(mac(2))});
  EXPECT_EQ(keysOf(copy->negStatus()), Log{text(ip(2))});
  ASSERT_TRUE(copy->querierStatus());
  EXPECT_EQ(copy->querierStatus()->addr(), ip(5));
  EXPECT_EQ(subscriber->agent(querier)->vorNotifierEntity(), copy->querierStatus().ptr());
  // The setters run on the copy would count as local changes if the agent weren't told where they
  // came from. Nothing may go back to the sender.
  EXPECT_EQ(labels(back.take(), s), Labels{}) << "nothing sent back";
  // -261 takes no payload.
  send(s, -261, false, 0, [](Ptr<Out> const&) {});
  subscriber->poll();
  EXPECT_FALSE(copy->querierStatus());
  EXPECT_EQ(heard->log.back(), "querierStatus");
  // Answered: read, dropped, and the copy's own state of the key (or of the querier) sent.
  Agent* const agent = copyAgent(v.ptr());
  // An answer names the copy's own child, so the expected id is that of the agent already bound
  // here and not the fresh id carried by the rejected announcement.
  Vor::EntityId const copyGroup = subscriber->agentOf(copy->ethGroup(mac(2)).ptr())->entityId();
  struct Case {
    Vor::AttributeId id;
    Payload payload;
    Message answer;
  };
  // The copy has port 2 as False, so a True for it is answered with False. It has no port 7, so
  // that removal is answered with a removal. The querier was removed just above, so both 261 and
  // -261 are answered with the empty -261.
  std::vector<Case> const cases = {
      {259, [](Ptr<Out> const& o) { o << intf(2); o->writeBool(true); }, msg(s, 259, true, 0, {rawOf(intf(2)), "bool False"})},
      {-259, [](Ptr<Out> const& o) { o << intf(7); }, msg(s, -259, true, 0, {rawOf(intf(7))})},
      {260, [&](Ptr<Out> const& o) { o << mac(2); o->writeU64(freshPeerId()); },
       msg(s, 260, true, 0, {"bytes 6", id(copyGroup)}, kAnnounce)},
      {-260, macKey(9), msg(s, -260, true, 0, {"bytes 6"})},
      {262, [&](Ptr<Out> const& o) { o << ip(8); o->writeU64(freshPeerId()); }, msg(s, -262, true, 0, {"bytes 4"})},
      {261, [&](Ptr<Out> const& o) { o << ip(8); o->writeU64(freshPeerId()); }, msg(s, -261, false, 0, {})},
      {-261, [](Ptr<Out> const&) {}, msg(s, -261, false, 0, {})},
  };
  heard->log.clear();
  for (Case const& c : cases) {
    SCOPED_TRACE(c.id);
    // The payload is written to a separate output and its bytes handed straight to the agent's
    // handler, bypassing the connection and with it the normal way of applying a message.
    Ptr<Out> const bytes = new Out;
    c.payload(bytes);
    agent->handleAttrDeserialization(c.id, 0, U32(bytes->bytes().size()), new Vor::NboAttrLog::In(bytes->bytes()));
    EXPECT_EQ(back.take(), Messages{c.answer});
  }
  EXPECT_EQ(heard->log, Log{}) << "an answer changes nothing";
  // The root likewise.
  Agent* const rootAgent = copyAgent(root.ptr());
  Ptr<Out> const bytes = new Out;
  bytes << vlan(99);
  // VLAN 99 was never on the copy, so the answer is the removal of 99 again.
  rootAgent->handleAttrDeserialization(-258, 0, U32(bytes->bytes().size()), new Vor::NboAttrLog::In(bytes->bytes()));
  EXPECT_EQ(back.take(), Messages{msg(r, -258, true, 0, {"U16 99"})});
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
}

TEST_F(IgmpLog, MarkersSweepWhatWasNotSentAgainButNeverTheQuerier) {
  // Each collection gets at least one element that its case doesn't send again, so there is
  // something to sweep. VLAN 11 is there for the root's case.
  Ptr<Igmp::EthernetGroup> const g = v->ethGroupIs(mac(1));
  g->groupIntfIs(intf(1));
  g->groupIntfIs(intf(2))->intfAddrIs(ip(1), true);
  g->groupIntf(intf(2))->intfAddrIs(ip(2), true);
  v->routerIntfIs(intf(1), true);
  v->routerIntfIs(intf(2), true);
  v->querierStatusIs(ip(1));
  Ptr<Igmp::GroupMembershipStatus> const m = v->negStatusIs(ip(1));
  m->intfStatusIs(intf(1))->repStatusIs(ip(1))->srcIs(ip(1), 1.0);
  m->intfStatus(intf(1))->repStatus(ip(1))->srcIs(ip(2), 2.0);
  m->intfStatus(intf(1))->repStatusIs(ip(2));
  m->intfStatusIs(intf(2));
  root->vlanStatusIs(vlan(11));
  Vor::EntityId const s = mountedVlan();
  Igmp::SyncVlanStatus* const copy = copyVlan();
  // The original is looked up when the case runs, and left reads the copy after the sweep. The
  // original tree isn't changed by these cases, so its pointers and ids stay usable even when the
  // copies are gone.
  struct Case {
    char const* what;
    std::function<Vor::Entity*()> original;
    Vor::AttributeId attr;
    std::function<void(Vor::EntityId)> again;  // what is sent again between the markers
    std::function<Log()> left;
    Log expected;
  };
  auto const ipKey = [](U32 low) { return [low](Ptr<Out> const& o) { o << ip(low); }; };
  // Taken once for several cases. These are originals; their copies are found anew each time,
  // because an earlier case may have swept them.
  Igmp::IntfMembershipStatus* const port = m->intfStatus(intf(1)).ptr();
  Igmp::ReporterStatus* const reporter = port->repStatus(ip(1)).ptr();
  Igmp::InterfaceStatus* const entry = g->groupIntf(intf(2)).ptr();
  // The order matters. The case of the sources needs the reporter's copy, which the later case of
  // the reporters sweeps away, and the root's case comes last because it works on the VLAN the
  // others use.
  std::vector<Case> const cases = {
      {"an address of an interface entry not sent again goes", [&] { return entry; }, 259,
       [&](Vor::EntityId e) {
         send(e, 259, true, 0, [](Ptr<Out> const& o) {
           o << ip(2);
           o->writeBool(true);
         });
       },
       [&] { return keysOf(copyOf(entry)->intfAddr()); }, {text(ip(2))}},
      {"a source", [&] { return reporter; }, 260,
       [&](Vor::EntityId e) {
         send(e, 260, true, 0, [](Ptr<Out> const& o) {
           o << ip(1);
           o->writeSeconds(1.0);
         });
       },
       [&] { return keysOf(copyOf(reporter)->src()); }, {text(ip(1))}},
      {"a router port", [&] { return v.ptr(); }, 259,
       [&](Vor::EntityId e) {
         send(e, 259, true, 0, [](Ptr<Out> const& o) {
           o << intf(2);
           o->writeBool(true);
         });
       },
       [&] { return keysOf(copy->routerIntf()); }, {text(intf(2))}},
      {"a reporter not announced again goes", [&] { return port; }, 259, [](Vor::EntityId) {},
       [&] { return keysOf(copyOf(port)->repStatus()); }, {}},
      {"a member interface announced again stays", [&] { return m.ptr(); }, 259,
       [&](Vor::EntityId e) { sendChild(e, 259, [](Ptr<Out> const& o) { o << intf(1); }, eid(port)); },
       [&] { return keysOf(copy->negStatus(ip(1))->intfStatus()); }, {text(intf(1))}},
      {"a membership announced again stays", [&] { return v.ptr(); }, 262,
       [&](Vor::EntityId e) { sendChild(e, 262, ipKey(1), eid(m.ptr())); }, [&] { return keysOf(copy->negStatus()); },
       {text(ip(1))}},
      {"a group not announced again goes", [&] { return v.ptr(); }, 260, [](Vor::EntityId) {},
       [&] { return keysOf(copy->ethGroup()); }, {}},
      {"the querier is marked, never swept", [&] { return v.ptr(); }, 261, [](Vor::EntityId) {},
       [&] { return copy->querierStatus() ? Log{text(copy->querierStatus()->addr())} : Log{}; }, {text(ip(1))}},
      {"a VLAN of the root", [&] { return root.ptr(); }, 258,
       [&](Vor::EntityId e) { sendChild(e, 258, [](Ptr<Out> const& o) { o << vlan(10); }, s); },
       [&] { return keysOf(copyOf(root)->vlanStatus()); }, {"10"}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    Vor::EntityId const e = eid(c.original());
    // From here each element counts as not sent again until a message names it. For the first case
    // ip(1) and ip(2) are marked, ip(2) is sent, and the end marker removes ip(1).
    sendMarker(e, c.attr, kBegin);
    c.again(e);
    sendMarker(e, c.attr, kEnd);
    subscriber->poll();
    EXPECT_EQ(c.left(), c.expected);
    EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
    // Sweeping a child has to take its agent along with it. This would report a child and an agent
    // that no longer match.
    EXPECT_EQ(subscriber->invariantViolation(), "");
  }
  // A child made on the copy, with no agent on this connection, goes at the next end marker.
  copy->newEthGroup(mac(7));
  sendMarker(s, 260, kBegin);
  sendMarker(s, 260, kEnd);
  subscriber->poll();
  EXPECT_EQ(keysOf(copy->ethGroup()), Log{});
  // A marked querier's agent is silent until the transaction ends or is aborted.
  Agent* const querierAgent = subscriber->agentOf(copy->querierStatus().ptr());
  ASSERT_TRUE(querierAgent);
  // A begin marker for the querier sweeps nothing, but it does mark the querier's agent as silent,
  // which the flag below shows.
  sendMarker(s, 261, kBegin);
  subscriber->poll();
  EXPECT_TRUE(querierAgent->flag(Agent::kSilencing));
  // A local change on the copy that would normally be written to the peer. The agent is marked, so
  // it must keep quiet.
  copy->querierStatus()->intfIdIs(intf(8));
  EXPECT_EQ(back.take(), Messages{}) << "silent while marked";
  sendMarker(s, 261, kAbort);
  subscriber->poll();
  EXPECT_FALSE(querierAgent->flag(Agent::kSilencing));
  EXPECT_EQ(labels(back.take(), s), Labels{});
}

TEST_F(IgmpLog, AQuerierAnnouncedForThePresentAddressIsReboundTellingNobody) {
  v->querierStatusIs(ip(1))->intfIdIs(intf(1));
  Vor::EntityId const s = mountedVlan();
  Igmp::SyncVlanStatus* const copy = copyVlan();
  // Held by a Ptr so that the object outlives its replacement. Otherwise a new querier could be
  // given the same address in memory and the comparisons of identity would mean nothing.
  Ptr<Igmp::SyncQuerierStatus> const held = copy->querierStatus();
  Ptr<VlanHeard> const heard = listen<VlanHeard>(copy);
  Vor::EntityId const again = freshPeerId();
  sendChild(s, 261, [](Ptr<Out> const& o) { o << ip(1); }, again);
  // Sent under the new id straight after the announcement. It can be applied only if the rebinding
  // has been done by the time it is read.
  send(again, 259, true, 0, [](Ptr<Out> const& o) { o << intf(6); });
  subscriber->poll();
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
  EXPECT_EQ(heard->log, Log{});
  // The address is the key. As it is the same, the present object is kept and merely gets another
  // id, so its holders see no change.
  EXPECT_EQ(copy->querierStatus(), held);
  EXPECT_EQ(subscriber->agent(again)->vorNotifierEntity(), held.ptr());
  EXPECT_EQ(held->intfId(), intf(6));
  // Another address: a new querier, told once; the old one's agent stops.
  Vor::EntityId const other = freshPeerId();
  sendChild(s, 261, [](Ptr<Out> const& o) { o << ip(2); }, other);
  subscriber->poll();
  EXPECT_EQ(heard->log, Log{"querierStatus"});
  EXPECT_NE(copy->querierStatus(), held);
  EXPECT_EQ(subscriber->agent(other)->vorNotifierEntity(), copy->querierStatus().ptr());
  // The old querier is still alive through the Ptr above, but it is no longer in the tree, and an
  // agent left on it would go on sending.
  EXPECT_EQ(subscriber->agentOf(held.ptr()), nullptr);
  EXPECT_EQ(subscriber->invariantViolation(), "");
  EXPECT_EQ(labels(back.take(), s), Labels{});
}

TEST_F(IgmpLog, AQuerierOfAnotherAddressAnnouncedUnderThePresentQueriersIdTakesItsPlaceAndItsId) {
  v->querierStatusIs(ip(1))->intfIdIs(intf(1));
  Vor::EntityId const s = mountedVlan();
  // The id under which the querier ip(1) is already known. Announcing ip(2) under it makes the
  // copy give up the old entity and reuse the id in one step.
  Vor::EntityId const q = eid(v->querierStatus().ptr());
  Igmp::SyncVlanStatus* const copy = copyVlan();
  Ptr<Igmp::SyncQuerierStatus> const held = copy->querierStatus();
  Ptr<VlanHeard> const heard = listen<VlanHeard>(copy);
  // Counted beforehand, because the id has to move from one querier to the other and must neither
  // be lost nor entered twice.
  std::size_t const peers = subscriber->peerEntities();
  sendChild(s, 261, [](Ptr<Out> const& o) { o << ip(2); }, q);
  send(q, 259, true, 0, [](Ptr<Out> const& o) { o << intf(6); });
  subscriber->poll();
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
  EXPECT_EQ(heard->log, Log{"querierStatus"}) << "told once";
  // Both queriers exist at this moment, one held by the test, so the difference in identity is a
  // real one.
  ASSERT_NE(copy->querierStatus(), held);
  EXPECT_EQ(copy->querierStatus()->addr(), ip(2));
  ASSERT_TRUE(subscriber->agent(q));
  EXPECT_EQ(subscriber->agent(q)->vorNotifierEntity(), copy->querierStatus().ptr());
  EXPECT_EQ(copy->querierStatus()->intfId(), intf(6)) << "what follows under the id reaches the new querier";
  EXPECT_EQ(subscriber->agentOf(held.ptr()), nullptr);
  EXPECT_EQ(subscriber->peerEntities(), peers);
  EXPECT_EQ(subscriber->invariantViolation(), "");
  EXPECT_EQ(labels(back.take(), s), Labels{});
}

TEST_F(IgmpLog, AChildWhoseAgentCannotBeBoundRefusesItsAnnouncementAndTheCopyReportsIt) {
  v->querierStatusIs(ip(1));
  Vor::EntityId const s = mountedVlan();
  Igmp::SyncVlanStatus* const copy = copyVlan();
  // Makes the binding of a child's agent throw. It stays set through all the cases, so each
  // announcement gets as far as making the child and then fails.
  Vor::AttrLogTestHooks::bindingChild = [](Vor::Entity const&) { Vor::throwRangeException("no agent for this child"); };
  struct Case {
    char const* what;
    Vor::AttributeId attr;
    Payload key;
    // Finds the child on the copy after the failed message. It must be there: the failure comes
    // after the child was made and doesn't undo that.
    std::function<Vor::Entity const*()> made;
    Payload removal;  // the key of the child's removal (none for the querier)
  };
  std::vector<Case> const cases = {
      {"a querier of another address", 261, [](Ptr<Out> const& o) { o << ip(2); },
       [&] { return copy->querierStatus().ptr(); }, nullptr},
      {"an Ethernet group", 260, [](Ptr<Out> const& o) { o << mac(3); }, [&] { return copy->ethGroup(mac(3)).ptr(); },
       [](Ptr<Out> const& o) { o << mac(3); }},
      {"an IP group", 262, [](Ptr<Out> const& o) { o << ip(4); }, [&] { return copy->negStatus(ip(4)).ptr(); },
       [](Ptr<Out> const& o) { o << ip(4); }},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    std::size_t const refused = subscriber->refused();
    Vor::EntityId const child = freshPeerId();
    sendChild(s, c.attr, c.key, child);
    subscriber->poll();
    // Counted against the number before the case, since the refusals of the earlier cases add up
    // in the same counter.
    EXPECT_EQ(subscriber->refused(), refused + 1);
    EXPECT_EQ(subscriber->lastError(), "no agent for this child");
    ASSERT_TRUE(c.made());
    EXPECT_EQ(subscriber->agent(child), nullptr);
    // The child is in the tree without an agent, and the check must say so instead of passing over
    // it.
    EXPECT_NE(subscriber->invariantViolation().stdString().find("has no agent here"), std::string::npos)
        << subscriber->invariantViolation();
    // A querier's removal has no key, so its case has a null payload and the message goes out
    // empty. The collections name the key to remove.
    if (c.removal) {
      send(s, -c.attr, true, 0, c.removal);
    } else {
      send(s, -c.attr, false, 0, [](Ptr<Out> const&) {});
    }
    subscriber->poll();
    EXPECT_EQ(subscriber->refused(), refused + 1) << subscriber->lastError();
    // The removal goes by key and needs no agent, so it clears the child left behind, and the copy
    // is consistent again.
    EXPECT_EQ(subscriber->invariantViolation(), "");
  }
}

TEST_F(IgmpLog, AVlanOutOfRangeIsRefusedWhereverItIsReceived) {
  Vor::EntityId const r = mounted(root);
  std::size_t const entities = subscriber->entities().size();
  // The two neighbors of the range 1 to 4094, and the largest number that 16 bits hold.
  for (U16 const n : {U16(0), U16(4095), U16(65535)}) {
    SCOPED_TRACE(n);
    std::size_t const refused = subscriber->refused();
    // Three ways for a VLAN number to come in: the key of an announcement, the key of a removal,
    // and the constructor's key of a VLAN announced without a parent. Each must refuse it, hence
    // the three refusals expected below.
    sendChild(r, 258, [n](Ptr<Out> const& o) { o->writeU16(n); }, freshPeerId());
    send(r, -258, true, 0, [n](Ptr<Out> const& o) { o->writeU16(n); });
    send(Vor::NboAttrLog::kOrphanEntityId, Vor::NboAttrLog::kParentAttrId, true, 0, [&](Ptr<Out> const& o) {
      o->currentPayloadSectionIs(1);
      o->writeString("MlagP2p::IgmpSnooping::SyncVlanStatus");
      o->currentPayloadSectionIs(3);
      o->writeU16(n);
      o->currentPayloadSectionIs(4);
      o->writeU64(freshPeerId());
    });
    subscriber->poll();
    EXPECT_EQ(subscriber->refused(), refused + 3);
    EXPECT_NE(subscriber->lastError().view().find("VlanId::value < 1 or > 4094 not allowed"), std::string_view::npos)
        << subscriber->lastError();
    EXPECT_EQ(keysOf(copyOf(root)->vlanStatus()), Log{"10"});
    // The refused parentless announcement must not leave a half-made entity on the subscriber
    // either.
    EXPECT_EQ(subscriber->entities().size(), entities);
  }
}

TEST_F(IgmpLog, AWrappedMessageCarriesAChildMessageOfTheIdItListsAndIsRefusedWhenItsOffsetsAreWrong) {
  Ptr<Igmp::EthernetGroup> const g = v->ethGroupIs(mac(1));
  Vor::EntityId const s = mountedVlan();
  Vor::EntityId const r = eid(root.ptr());
  Vor::EntityId const ge = eid(g.ptr());
  Igmp::SyncVlanStatus* const copy = copyVlan();
  // The payload: the list's end L and the key's end K, the ids, for a positive id one U32, the
  // key, bytes up to K, the child's entity id.
  struct Case {
    char const* what;
    Vor::EntityId owner;
    Vor::AttributeId attr;
    std::vector<S32> ids;
    Payload key;
    // The size matters only when junk follows the key, as it is used to compute K. Without junk K
    // is written as 0 and the size has no effect.
    std::size_t keySize;
    std::size_t junk = 0;  // bytes between the key and the entity id
    int lAdjust = 0;       // added to the list's end
    int kAt = -1;          // K itself, when not -1
    bool refused = false;
    std::function<Log()> left;
    Log expected;
  };
  auto const ipKey = [](U32 low) { return [low](Ptr<Out> const& o) { o << ip(low); }; };
  auto const vlanKey = [](U16 n) { return [n](Ptr<Out> const& o) { o << vlan(n); }; };
  auto const negs = [&] { return keysOf(copy->negStatus()); };
  auto const vlans = [&] { return keysOf(copyOf(root)->vlanStatus()); };
  auto const querier = [&] { return copy->querierStatus() ? Log{text(copy->querierStatus()->addr())} : Log{}; };
  auto const members = [&] { return keysOf(copy->ethGroup(mac(1))->groupIntf()); };
  // The state carries over from case to case. The memberships become {1}, then {1, 2}, then {2}
  // after the removal, and each refused case must leave {2} as it was. Where K is 8 it points back
  // into the list, at the ids 0 and 4097, whose eight bytes could pass for an entity id if K
  // weren't checked.
  std::vector<Case> const cases = {
      {"262 found among others", s, kWrapped, {259, 262}, ipKey(1), 4, 0, 0, -1, false, negs, {text(ip(1))}},
      {"K skips bytes after the key", s, kWrapped, {262}, ipKey(2), 4, 3, 0, -1, false, negs, {text(ip(1)), text(ip(2))}},
      {"-262: the removal", s, -kWrapped, {-262}, ipKey(1), 4, 0, 0, -1, false, negs, {text(ip(2))}},
      {"259 is no child attribute: the framework's, refused", s, kWrapped, {259}, ipKey(3), 4, 0, 0, -1, true, negs,
       {text(ip(2))}},
      {"261, the querier", s, kWrapped, {261}, ipKey(4), 4, 0, 0, -1, false, querier, {text(ip(4))}},
      {"-261 takes no key", s, -kWrapped, {-261}, [](Ptr<Out> const&) {}, 0, 0, 0, -1, false, querier, {}},
      {"a VLAN of the root", r, kWrapped, {258}, vlanKey(20), 2, 0, 0, -1, false, vlans, {"10", "20"}},
      {"a member interface of a group", ge, kWrapped, {259}, [](Ptr<Out> const& o) { o << intf(1); }, 1, 0, 0, -1, false,
       members, {text(intf(1))}},
      {"L past the message", s, kWrapped, {262}, ipKey(5), 4, 0, 400, -1, true, negs, {text(ip(2))}},
      {"L not after whole ids", s, kWrapped, {262}, ipKey(5), 4, 0, 2, -1, true, negs, {text(ip(2))}},
      {"L inside the two offsets", s, kWrapped, {}, ipKey(5), 4, 0, -2, -1, true, negs, {text(ip(2))}},
      {"K before the key's end, back in the id list", s, kWrapped, {262, 0, 4097}, ipKey(6), 4, 0, 0, 8, true, negs,
       {text(ip(2))}},
      {"K before the VLAN's end", r, kWrapped, {258, 0, 4097}, vlanKey(21), 2, 0, 0, 8, true, vlans, {"10", "20"}},
      {"K past the message", s, kWrapped, {262}, ipKey(7), 4, 2, 0, 400, true, negs, {text(ip(2))}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    std::size_t const refused = subscriber->refused();
    send(c.owner, c.attr, true, 0, [&](Ptr<Out> const& o) {
      // Two 16-bit offsets take 4 bytes and each id takes 4 more. For a single id in a positive
      // message the list ends at 8 and the key starts at 12, after the extra U32; a 4-byte key
      // with 3 bytes of junk then ends at 19, which is K.
      std::size_t const listEnd = 4 + 4 * c.ids.size();
      bool const positive = c.attr > 0;
      std::size_t const keyAt = listEnd + (positive ? 4 : 0);
      std::size_t const keyEnd = keyAt + c.keySize + c.junk;
      o->writeU16(U16(int(listEnd) + c.lAdjust));
      // An explicit K wins, even beside junk. Otherwise K is given only when there are bytes to
      // skip, and 0 stands for no offset, in which case the entity id follows the key directly.
      o->writeU16(c.kAt >= 0 ? U16(c.kAt) : c.junk ? U16(keyEnd) : 0);
      for (S32 each : c.ids) o->writeS32(each);
      if (positive) o->writeU32(0xdeadbeef);
      c.key(o);
      for (std::size_t i = 0; i < c.junk; ++i) o->writeU8(0xee);
      // A removal ends with its key; there is no child to give an id for.
      if (positive) o->writeU64(freshPeerId());
    });
    subscriber->poll();
    EXPECT_EQ(subscriber->refused(), refused + (c.refused ? 1 : 0)) << subscriber->lastError();
    EXPECT_EQ(c.left(), c.expected);
    EXPECT_EQ(subscriber->invariantViolation(), "");
  }
  // An entity with no child attribute takes no wrapped message.
  Ptr<Igmp::SyncQuerierStatus> const q = new Igmp::SyncQuerierStatus(ip(9));
  // A querier mounted by itself. It has a value under 259 but no attribute of children.
  Vor::EntityId const qe = mounted(q);
  std::size_t const refused = subscriber->refused();
  send(qe, kWrapped, true, 0, [](Ptr<Out> const& o) {
    // The end of a list with one id, 4 + 4 bytes. The offsets are thus in order, and the refusal
    // is not due to them.
    o->writeU16(8);
    o->writeU16(0);
    o->writeS32(259);
    o->writeU32(0);
  });
  subscriber->poll();
  EXPECT_EQ(subscriber->refused(), refused + 1);
  EXPECT_EQ(labels(back.take(), s), Labels{});
}

TEST_F(IgmpLog, AReadOnlyPeerChangesNoChildButItsSyncModeStillChangesTheMode) {
  v->ethGroupIs(mac(1));
  v->querierStatusIs(ip(1));
  Vor::EntityId const s = mountedVlan();
  // Set after the mount, so the copy has its full state and whatever is refused afterwards can be
  // seen as a difference.
  subscriber->peerIsReadOnlyIs(true);
  sendChild(s, 262, [](Ptr<Out> const& o) { o << ip(1); }, freshPeerId());
  sendChild(s, 261, [](Ptr<Out> const& o) { o << ip(2); }, freshPeerId());
  send(s, -261, false, 0, [](Ptr<Out> const&) {});
  send(s, -260, true, 0, [](Ptr<Out> const& o) { o << mac(1); });
  sendMarker(s, 260, kBegin);
  sendMarker(s, 260, kEnd);
  subscriber->poll();
  // One for each message above: two announcements, two removals and two markers. The markers count
  // as writes too, since the end marker would sweep the group.
  EXPECT_EQ(subscriber->refused(), 6u);
  EXPECT_NE(subscriber->lastError().view().find("write-update from readonly proxy: igmp/ peerName: "), std::string_view::npos)
      << subscriber->lastError();
  EXPECT_EQ(difference(), "");
  // A change of mode isn't a write to the entity, so it is let through: the count of refusals
  // stays at 6 and the agent ends up in the mode sent last.
  sendSyncMode(s, 2);
  sendSyncMode(s, 1);
  subscriber->poll();
  EXPECT_EQ(subscriber->refused(), 6u);
  EXPECT_EQ(copyAgent(v.ptr())->syncMode(), 1u);
  EXPECT_EQ(difference(), "") << "nothing marked, nothing removed";
}

// ---------------------------------------------------------------------------------------------
// End to end

TEST_F(IgmpLog, AWholeTreeConvergesAndFollowsEveryChange) {
  // The smallest VLAN, its neighbor and the largest. Keys derived from the number are cut to fit:
  // 4094 gives the port 4094 % 5 = 4 and the group address ending in 254, the low byte of 4094.
  for (U16 n : {U16(1), U16(2), U16(4094)}) {
    Ptr<Igmp::SyncVlanStatus> const each = root->vlanStatusIs(vlan(n));
    each->routerIntfIs(intf(n % 5), true);
    each->ethGroupIs(mac(U8(n)))->groupIntfIs(intf(1))->intfAddrIs(ip(n), true);
    each->querierStatusIs(ip(100 + n))->intfIdIs(intf(2));
    Ptr<Igmp::ReporterStatus> const rep = each->negStatusIs(ip(n))->intfStatusIs(intf(3))->repStatusIs(ip(200 + n));
    rep->modeIs(Igmp::IgmpV3ModeState(Gmp::Igmp::filterModeExclude, n * 1.5));
    // Negative zero and NaN are values that == can't judge: the first equals 0.0, and the second
    // doesn't equal itself. They must arrive as they are, and the comparison of the trees must
    // accept a NaN on both sides.
    rep->srcIs(ip(1), -0.0);
    rep->srcIs(ip(2), std::numeric_limits<double>::quiet_NaN());
  }
  mounted(root);
  EXPECT_EQ(difference(), "");
  Ptr<Igmp::SyncVlanStatus> const one = root->vlanStatus(vlan(1));
  // The changes reach several depths at once: a single child replaced, a value four levels down, a
  // group removed, a whole VLAN removed and a querier removed, all delivered together.
  one->querierStatusIs(ip(77));
  one->negStatus(ip(1))->intfStatus(intf(3))->repStatus(ip(201))->modeIs(
      Igmp::IgmpV3ModeState(Gmp::Igmp::filterModeInclude, std::numeric_limits<double>::quiet_NaN()));
  one->ethGroupDel(mac(1));
  root->vlanStatusDel(vlan(2));
  root->vlanStatus(vlan(4094))->querierStatusDel();
  pump();
  EXPECT_EQ(difference(), "");
  // A zero removed and put back with the other sign while the output is short goes as one key: the
  // copy takes its sign, though its setter sees the zero it holds.
  Igmp::ReporterStatus* const rep = one->negStatus(ip(1))->intfStatus(intf(3))->repStatus(ip(201)).ptr();
  Igmp::ReporterStatus* const repCopy = copyOf(rep);
  ASSERT_TRUE(repCopy);
  // Makes sure that the copy starts from the negative zero. Without that the check after the
  // change would prove nothing.
  ASSERT_TRUE(std::signbit(repCopy->src(ip(1))));
  gate->closeNow();
  // Removing and adding while the output is closed leaves a single owed key, so the peer gets one
  // new value and no removal before it. A setter that skips equal values would take 0.0 for the
  // -0.0 it already has.
  rep->srcDel(ip(1));
  rep->srcIs(ip(1), 0.0);
  gate->open();
  pump();
  // Tested by the sign bit, because 0.0 == -0.0 holds and a plain comparison would pass either
  // way.
  EXPECT_FALSE(std::signbit(repCopy->src(ip(1))));
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
  // The replaced querier has to be attached to its VLAN under the querier's own attribute, not
  // just be reachable through the getter.
  EXPECT_EQ(copyOf(root)->vlanStatus(vlan(1))->querierStatus()->parentAttrId(), 261);
}

}  // namespace
