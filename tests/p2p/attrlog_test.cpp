// The peer interface entities on the attribute log. What the agents write (a message for each size of
// header: fixed 1, 4 and 8 and the variable ones; the interface statuses and host entries with their
// removals; the child announcement with and without its generation id; every type's announcement
// without a parent; each full send in order and the flow-outs' dirty words), how they defer and
// resume (a full send stopped at a child or an entry and resumed without a second begin marker, past
// a bookmark that went meanwhile; a child made and removed while the output is full), and what the
// receiving agents apply or refuse (mark and sweep by markers and by sync mode, a child announced
// with another generation id replaced, undeclared enumeration numbers, a device name in pieces, an
// observer that removes the entry being applied, the overrides of a derived interface status).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Vor/AttrLog.h"
#include "Vor/Compare.h"
#include "p2p/Interface.h"
#include "support/LogEnds.h"
#include "support/Wire.h"

namespace {

using MlagP2p::EthIntfConfig;
using MlagP2p::EthIntfConfigDir;
using MlagP2p::EthIntfStatus;
using MlagP2p::EthIntfStatusDir;
using MlagP2p::HostEntry;
using MlagP2p::HostEntryKey;
using MlagP2p::HostTable;
using MlagP2p::IntfStatus;
using MlagP2p::Status;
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
using Vor::Name;
using Vor::Ptr;
using Agent = Vor::Entity::VorNboAttrLogSa;
using Out = Vor::NboAttrLog::Out;
using Log = std::vector<std::string>;
namespace Intf = MlagP2p::Interface;

// Passed to the gate in the directory's resume test, so that the two messages it lets through are
// counted among child announcements of attribute 258. The host and interface status cases pass no
// code.
constexpr U32 kAnnouncement = Vor::NboAttrLog::kCodeChildAnnouncement;

Orvek::EthAddr mac(U8 last) { return Orvek::EthAddr(0, 0x1c, 0x73, 0, 0, last); }
// The address takes the low byte of the vlan, so vlans 1 and 257 would share an address and still
// make different keys, since the vlan itself is part of the key. A key depends on nothing but its
// vlan, which lets a test rebuild the key of an existing entry.
HostEntryKey hostKey(U16 vlan) { return HostEntryKey(vlan, mac(U8(vlan))); }
// Two hosts of one vlan with different move counts have the same key and different values. Setting
// host(1, 5) where host(1) is held is therefore a change of that entry and not a second one.
HostEntry host(U16 vlan, U32 moves = 0) {
  return HostEntry(hostKey(vlan), "Ethernet1", moves, 1.5, MlagP2p::Bridging::peerStaticMac);
}
// The field between the name and the link status keeps its default. On the wire it is the S32 0
// that stands between the two in the expected messages.
IntfStatus intfStatus(char const* name, Intf::LinkStatus link) {
  IntfStatus s;
  s.intfNameIs(name);
  s.linkStatusIs(link);
  return s;
}

// A child's announcement: its name, the generation id when it has one, its agent's entity id.
Message announcement(Vor::EntityId owner, std::string const& name, std::vector<std::string> const& params,
                     Vor::EntityId child) {
  // Both directories keep their children under attribute 258, so one helper serves them. The
  // parameters hold one text such as U32 7 for an interface status and are empty for a
  // configuration.
  return TestSupport::announcementOf(owner, 258, name, params, child);
}
Message orphan(std::string const& type, std::vector<std::string> const& arguments, Vor::EntityId id) {
  return TestSupport::orphanOf({type}, arguments, id);
}

// The names are sorted so that a result can be compared with a fixed list whatever the order of
// the directory's iteration. Tests about the order of sending read it from the directory itself.
template <class Dir>
std::vector<std::string> childNames(Dir const& dir) {
  std::vector<std::string> names;
  for (auto const& entry : dir.intf()) names.push_back(entry.key.string().stdString());
  std::sort(names.begin(), names.end());
  return names;
}

// An interface status that records its virtual setters' calls.
class WatchedIntf : public EthIntfStatus {
 public:
  using EthIntfStatus::EthIntfStatus;
  // The call is recorded first and then passed to the base, which stores the value. Without the
  // base call the log would look right while the attribute stayed unchanged, and the final check
  // of maxMtu would fail.
  void speedIs(Intf::EthSpeed speed) override {
    calls.push_back("speed " + Intf::stringValue(speed).stdString());
    EthIntfStatus::speedIs(speed);
  }
  void maxMtuIs(U32 mtu) override {
    calls.push_back("maxMtu " + std::to_string(mtu));
    EthIntfStatus::maxMtuIs(mtu);
  }
  Log calls;
};

// A child's arrival and its removal reach the same callback with the same name, so the log holds
// equal lines for both. A child replaced under its name shows up as two lines.
template <class Dir>
struct DirHeard : Dir::Notifiee {
  Log log;
  void onIntf(Name const& n) override { log.push_back("intf " + n.string().stdString()); }
};
// Only three attributes are logged. A change of another one, such as maxMtu, leaves no line here,
// so an exact comparison of the log speaks for these three alone.
struct IntfHeard : EthIntfStatus::Notifiee {
  Log log;
  void onDeviceName() override { log.push_back("deviceName"); }
  void onSpeed() override { log.push_back("speed"); }
  void onOperStatus() override { log.push_back("operStatus"); }
};

// Each test gets a fresh fixture, so ids, counters and tapes do not carry over. The entities below
// exist from the start but are on the log only once a test mounts them: what is set before that
// comes out in the full send, what is set after it as single messages.
class PeerLog : public TestSupport::RecordedEnds {
 protected:
  // Gives the subscriber's counterpart as a plain pointer that owns nothing. It is null when there
  // is no counterpart or when it is not a T, so T must be a type that the receiving side really
  // makes.
  template <class T>
  T* copy(Ptr<T> const& original) const {
    return dynamic_cast<T*>(copyOf(original.ptr()));
  }
  // The generation id is a vector so that it can be left out by passing an empty one. The call is
  // qualified because this declaration hides the base's function of the same name.
  void sendAnnouncement(Vor::EntityId dir, char const* name, std::vector<U32> const& genId, Vor::EntityId child) {
    LogEnds::sendAnnouncement(dir, 258, name, genId, child);
  }

  Ptr<Status> status = MlagP2p::statusFactory("status");
  Ptr<EthIntfStatusDir> statuses = MlagP2p::ethIntfStatusDirFactory("statuses");
  Ptr<EthIntfConfigDir> configs = MlagP2p::ethIntfConfigDirFactory("configs");
  Ptr<HostTable> hosts = MlagP2p::hostTableFactory("hosts");
};

// ---------------------------------------------------------------------------------------------
// What the writers write

TEST_F(PeerLog, EachWriterWritesOneMessageWithTheHeaderOfItsSize) {
  // The full sends must be off the tape before the table starts, since its first row compares the
  // whole tape with a single message.
  Vor::EntityId const s = mounted(status);
  Vor::EntityId const d = mounted(statuses);
  Vor::EntityId const c = mounted(configs);
  Vor::EntityId const h = mounted(hosts);
  Vor::EntityId intf = 0;
  Vor::EntityId config = 0;
  // The expectation is a function because some ids do not exist when the table is built: a child
  // gets its agent, and so its entity id, only when the row's change has run. It must be called
  // after the change.
  struct Case {
    char const* what;
    std::function<void()> change;
    std::function<Messages()> expected;
  };
  // Wraps messages that are already known when the table is built. They are copied into the
  // closure, so rows with a child's id cannot use it: they would freeze the id at 0.
  auto const fixed = [](Messages m) { return [m] { return m; }; };
  // Set by the row that makes Ethernet1 and used by the rows after it, up to the one that removes
  // the child. It holds no reference, so a row added after the removal must not use it.
  EthIntfStatus* e = nullptr;
  // The rows run in order on the same entities and build on each other. Removing Mlag1 writes its
  // key the first time and nothing the second, and the same host set twice is written once. The
  // U64 row widens 1 before shifting it by 40, which an int could not hold, and gets
  // 1099511627776.
  std::vector<Case> const cases = {
      {"a bool: fixed 1", [&] { status->portsErrdisabledIs(true); }, fixed({msg(s, 268, false, 1, {"bool True"})})},
      {"the framework's flag: fixed 1", [&] { status->isNondestructingIs(true); }, fixed({msg(s, 6, false, 1, {"bool True"})})},
      {"a U32: fixed 4", [&] { status->primaryPriorityIs(9); }, fixed({msg(s, 259, false, 4, {"U32 9"})})},
      {"an address: variable", [&] { status->systemIdIs(mac(3)); }, fixed({msg(s, 262, true, 0, {"bytes 6"})})},
      {"seconds: variable", [&] { status->heartbeatIs(-2.5); }, fixed({msg(s, 266, true, 0, {"double -2.5"})})},
      {"an enumeration: variable", [&] { status->mlagStateIs(MlagP2p::mlagStateSecondary); },
       fixed({msg(s, 267, true, 0, {"S32 2"})})},
      {"the domain id: one piece", [&] { status->domainIdIs("pod1"); }, fixed({msg(s, 258, true, 0, {"text piece 'pod1'"})})},
      {"an interface status: the key, then the value, whatever its name",
       [&] { status->intfStatusIs("Mlag1", intfStatus("Po1", Intf::linkUp)); },
       fixed({msg(s, 263, true, 0, {"string 'Mlag1'", "string 'Po1'", "S32 0", "S32 2"})})},
      {"its removal: the key", [&] { status->intfStatusDel("Mlag1"); }, fixed({msg(s, -263, true, 0, {"string 'Mlag1'"})})},
      {"the removal of an absent key: nothing", [&] { status->intfStatusDel("Mlag1"); }, fixed({})},
      {"a child of the status directory: its name, its generation id and its agent's id",
       [&] {
         e = statuses->intfIs("Ethernet1", 7).ptr();
         intf = eid(e);
       },
       [&] { return Messages{announcement(d, "Ethernet1", {"U32 7"}, intf)}; }},
      {"a U32 of the child, under its own id: fixed 4", [&] { e->maxMtuIs(9000); },
       [&] { return Messages{msg(intf, 260, false, 4, {"U32 9000"})}; }},
      {"a U64: fixed 8", [&] { e->lagSpeedIs(U64(1) << 40); },
       [&] { return Messages{msg(intf, 268, false, 8, {"U64 1099511627776"})}; }},
      {"the port id: variable", [&] { e->portIdIs(Interface::EthPortId(12)); },
       [&] { return Messages{msg(intf, 265, true, 0, {"U16 12"})}; }},
      {"an enumeration of the child", [&] { e->speedIs(Intf::speed100Gbps); },
       [&] { return Messages{msg(intf, 267, true, 0, {"S32 8"})}; }},
      {"its device name: one piece", [&] { e->deviceNameIs("et1"); },
       [&] { return Messages{msg(intf, 258, true, 0, {"text piece 'et1'"})}; }},
      {"the child's removal: the name alone", [&] { statuses->intfDel("Ethernet1"); },
       fixed({msg(d, -258, true, 0, {"string 'Ethernet1'"})})},
      {"a child of the configuration directory: no generation id",
       [&] { config = eid(configs->intfIs("Ethernet2").ptr()); },
       [&] { return Messages{announcement(c, "Ethernet2", {}, config)}; }},
      {"its setting: fixed 1", [&] { configs->intf("Ethernet2")->adminEnabledIs(true); },
       [&] { return Messages{msg(config, 258, false, 1, {"bool True"})}; }},
      {"a host: the entry alone, its key first",
       [&] { hosts->hostEntryIs(host(7, 2)); },
       fixed({msg(h, 258, true, 0, {"U16 7", "bytes 6", "string 'Ethernet1'", "U32 2", "double 1.5", "S32 6"})})},
      {"the same host: nothing", [&] { hosts->hostEntryIs(host(7, 2)); }, fixed({})},
      {"a host's removal: the key alone", [&] { hosts->hostEntryDel(hostKey(7)); },
       fixed({msg(h, -258, true, 0, {"U16 7", "bytes 6"})})},
      {"an absent host's removal: nothing", [&] { hosts->hostEntryDel(hostKey(7)); }, fixed({})},
  };
  // Taking the tape empties it, so each row sees just the messages of its own change, and a row
  // that expects none proves that the change wrote nothing at all.
  for (Case const& k : cases) {
    SCOPED_TRACE(k.what);
    k.change();
    EXPECT_EQ(tape.take(), k.expected());
  }
  // The tape is only a record: the messages taken from it are still delivered here. The subscriber
  // then applies the whole history in one go, including the child and the host that were made and
  // removed again, and must end up equal to the originals.
  pump();
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
  for (Vor::Entity const* o : std::vector<Vor::Entity const*>{status.ptr(), statuses.ptr(), configs.ptr(), hosts.ptr()}) {
    EXPECT_EQ(Vor::reflectiveDifference(*o, *copyOf(o)), "");
  }
  EXPECT_EQ(copy(status)->intfStatus().size(), 0u);
  // The second row raised this flag and the pump carried it to the copy. Nothing is pumped after
  // this point, so lowering it on the original would not reach the other side and both have to be
  // lowered by hand.
  status->isNondestructingIs(false);
  copy(status)->isNondestructingIs(false);
}

// Everything is filled in before the mount, so the contents have to come out in the full send. The
// first message names the type and the constructor arguments, as there is no parent to make the
// entity from.
TEST_F(PeerLog, EachTypeIsAnnouncedWithoutItsParentThenSentWholeInIdOrder) {
  status->intfStatusIs("Mlag1", IntfStatus());
  status->intfStatusIs("Mlag2", IntfStatus());
  statuses->intfIs("Ethernet1", 3);
  statuses->intfIs("Ethernet2", 5);
  configs->intfIs("Ethernet1");
  hosts->hostEntryIs(host(1));
  hosts->hostEntryIs(host(2));
  Ptr<EthIntfStatus> const lone = new EthIntfStatus("Ethernet9", 7);
  Ptr<EthIntfConfig> const loneConfig = new EthIntfConfig("Ethernet8");
  // In the labels a bare number is an attribute's message, while /0 and /2 after it are the begin
  // and end markers of a collection. Two entries thus read 258/0, 258, 258, 258/2.
  struct Case {
    Ptr<Vor::Entity> entity;
    char const* type;
    std::vector<std::string> arguments;
    Labels whole;
  };
  std::vector<Case> const cases = {
      {status, "MlagP2p::Status", {"string 'status'"},
       {"6", "258", "259", "260", "261", "262", "263/0", "263", "263", "263/2", "264", "265", "266", "267", "268", "269",
        "270"}},
      {statuses, "MlagP2p::EthIntfStatusDir", {"string 'statuses'"}, {"6", "258/0", "258", "258", "258/2"}},
      {configs, "MlagP2p::EthIntfConfigDir", {"string 'configs'"}, {"6", "258/0", "258", "258/2"}},
      {hosts, "MlagP2p::HostTable", {"string 'hosts'"}, {"6", "258/0", "258", "258", "258/2"}},
      // The generation id follows the name; it is no attribute of the send.
      {lone, "MlagP2p::EthIntfStatus", {"string 'Ethernet9'", "U32 7"},
       {"6", "258", "259", "260", "261", "263", "264", "265", "266", "267", "268"}},
      {loneConfig, "MlagP2p::EthIntfConfig", {"string 'Ethernet8'"}, {"6", "258"}},
  };
  // The labels are those written under the entity's own id. The children's attributes go out under
  // the children's ids, so the directories' lists hold the announcements between the markers and
  // nothing of what follows each of them.
  for (Case const& c : cases) {
    SCOPED_TRACE(c.type);
    publisher->mount(c.entity);
    Messages const written = tape.take();
    Vor::EntityId const e = eid(c.entity.ptr());
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.front(), orphan(c.type, c.arguments, e));
    EXPECT_EQ(labels(written, e), c.whole);
  }
  // The children in the directory's order, each followed by its own attributes under its id.
  std::vector<std::string> order;
  // The expected order is read from the directory, because the test promises no particular one,
  // only that the send follows the directory's iteration.
  for (auto const& entry : statuses->intf()) order.push_back(entry.key.string().stdString());
  publisher->remount(statuses.ptr());
  Messages const again = tape.take();
  EXPECT_EQ(TestSupport::announcedNames(again), order);
  pump();
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
  for (Vor::Entity const* o : std::vector<Vor::Entity const*>{status.ptr(), statuses.ptr(), configs.ptr(), hosts.ptr(),
                                                               lone.ptr(), loneConfig.ptr()}) {
    EXPECT_EQ(Vor::reflectiveDifference(*o, *copyOf(o)), "");
  }
  // A child type mounted alone is made without a parent, and joins no directory.
  EthIntfStatus* const loneCopy = copy(lone);
  // The checks below dereference the copy, so a missing one has to end the test here.
  ASSERT_NE(loneCopy, nullptr);
  EXPECT_EQ(loneCopy->genId(), 7u);
  EXPECT_EQ(loneCopy->parent(), nullptr);
  EXPECT_EQ(loneCopy->parentAttrId(), 136);
  EXPECT_EQ(copy(statuses)->intf("Ethernet9"), nullptr);
  EXPECT_EQ(copy(statuses)->intf("Ethernet2")->genId(), 5u);
}

// A flow-out is made for a start attribute, and its word has a bit for each single attribute still
// owed from there on. For the interface status bit 0 is attribute 6, bits 1 to 4 are 258 to 261
// and bits 5 to 10 are 263 to 268. Starting at 264 leaves bits 6 to 10, which is 0x7c0. Starting
// at 262 gives the same word as 263, since the generation id has no bit.
TEST_F(PeerLog, AFlowOutOwesWhatItsStartAttributeSays) {
  Ptr<EthIntfStatus> const intf = new EthIntfStatus("Ethernet1", 1);
  Ptr<EthIntfConfig> const config = new EthIntfConfig("Ethernet1");
  // The status's bit 6 and the others' bit 1 say a collection was sent whole: set from a start
  // above its id.
  std::vector<TestSupport::OwedWord> const cases = {
      {status, 0, 0x3fbf},         {status, 263, 0x3f80},       {status, 264, 0x3fc0},
      {status, 2147483647, 0x40},  {intf, 0, 0x7ff},            {intf, 262, 0x7e0},
      {intf, 263, 0x7e0},          {intf, 264, 0x7c0},          {intf, 2147483647, 0x0},
      {config, 6, 0x3},            {config, 258, 0x2},          {config, 259, 0x0},
      {statuses, 0, 0x1},          {statuses, 258, 0x0},        {statuses, 2147483647, 0x2},
      {configs, 7, 0x0},           {hosts, 0, 0x1},             {hosts, 259, 0x2},
  };
  // In the status the collection 263 has no bit of its own debt: a start at 263 gives bits 7 to 13
  // for 264 to 270, or 0x3f80. A start at 264 adds bit 6, saying that the collection is done,
  // which makes 0x3fc0.
  TestSupport::expectOwedWords(cases);
  // The word and the question whether anything is owed can differ. From the highest start the word
  // is 0x2, yet that bit records a finished collection and is no debt. From 258 the word is 0, yet
  // the children are still to be sent.
  EXPECT_FALSE(statuses->vorTable()->flowOut(2147483647)->hasDirtyAttributes()) << "owes nothing but names marked";
  EXPECT_TRUE(statuses->vorTable()->flowOut(258)->hasDirtyAttributes());
  // A pass of the interface status resumed at the generation id, or past the last attribute, sends
  // nothing.
  Vor::EntityId const i = mounted(intf);
  struct Resume {
    Vor::AttributeId from;
    Labels expected;
  };
  // The setter gets a value one higher each round, so that every pass comes with a real change. A
  // start that is no attribute of the send is not rounded up to the next one: 262 sends nothing,
  // although 263 follows it.
  for (Resume const& r : {Resume{262, {}}, Resume{269, {}}, Resume{100, {}}, Resume{267, {"267", "268"}},
                          Resume{261, {"261", "263", "264", "265", "266", "267", "268"}}}) {
    EXPECT_EQ(passFrom(intf.ptr(), r.from, 11, [&] { intf->maxMtuIs(intf->maxMtu() + 1); }, tape), r.expected) << r.from;
  }
  EXPECT_NE(i, 0u);
}

// ---------------------------------------------------------------------------------------------
// Deferring and resuming

TEST_F(PeerLog, FullSendsStoppedByAFullOutputResumeWithoutASecondBeginMarkerAlsoPastARemovedBookmark) {
  // Six children with generation ids 0 to 5, of which two go out before the stop. That leaves one
  // to remove as the bookmark and three to prove that the send goes on.
  for (int i = 0; i < 6; ++i) statuses->intfIs(Name(Vor::String8("Ethernet" + std::to_string(i))), U32(i));
  for (U16 v = 1; v <= 6; ++v) hosts->hostEntryIs(host(v));
  std::vector<std::string> order;
  for (auto const& entry : statuses->intf()) order.push_back(entry.key.string().stdString());
  // The output runs short after the second announcement; the third child, the bookmark, goes
  // meanwhile, and the send goes on with the fourth.
  gate->closeAfter(2, 258, kAnnouncement);
  publisher->mount(statuses);
  Vor::EntityId const d = eid(statuses.ptr());
  Messages all = tape.take();
  EXPECT_EQ(TestSupport::announcedNames(all), std::vector<std::string>(order.begin(), order.begin() + 2));
  // The third child was never announced, but its removal is still owed. The peer must accept the
  // removal of a name it does not hold, which the refused count at the end confirms.
  statuses->intfDel(Name(Vor::String8(order[2])));
  gate->open();
  Messages const rest = tape.take();
  all.insert(all.end(), rest.begin(), rest.end());
  EXPECT_EQ(TestSupport::announcedNames(rest), std::vector<std::string>(order.begin() + 3, order.end()));
  EXPECT_EQ(TestSupport::countOf(all, "258/0"), 1u) << "no second begin marker";
  EXPECT_EQ(TestSupport::countOf(all, "258/2"), 1u);
  // Taken inside the markers, a removal would mix with the full send. It comes after the end
  // marker, once the peer has swept what was not announced.
  EXPECT_EQ(labels(rest, d).back(), "-258") << "the removal owed follows the end marker";
  pump();
  EXPECT_EQ(Vor::reflectiveDifference(*statuses, *copy(statuses)), "");

  // The host table's full send likewise.
  std::vector<HostEntryKey> keys;
  for (auto const& e : hosts->hostEntry()) keys.push_back(e.key);
  gate->closeAfter(3, 258);  // the begin marker is not of code 0: three entries
  publisher->mount(hosts);
  Vor::EntityId const h = eid(hosts.ptr());
  Messages hostAll = tape.take();
  EXPECT_EQ(labels(hostAll, h), (Labels{"6", "258/0", "258", "258", "258"}));
  // Entries 0 to 2 have gone out and entry 3 is the bookmark. Removing it and changing entry 0
  // gives, on resuming, entries 4 and 5, the end marker, then entry 0 again with its new move
  // count and the removal of entry 3. An entry changed behind the bookmark is thus sent a second
  // time and not lost.
  hosts->hostEntryDel(keys[3]);
  hosts->hostEntryIs(host(keys[0].vlanId(), 9));
  gate->open();
  Messages const hostRest = tape.take();
  hostAll.insert(hostAll.end(), hostRest.begin(), hostRest.end());
  EXPECT_EQ(labels(hostRest, h), (Labels{"258", "258", "258/2", "258", "-258"}));
  EXPECT_EQ(TestSupport::countOf(hostAll, "258/0"), 1u);
  pump();
  EXPECT_EQ(Vor::reflectiveDifference(*hosts, *copy(hosts)), "");

  // And the status's interface statuses.
  for (int i = 0; i < 5; ++i) status->intfStatusIs(Vor::String8("Mlag" + std::to_string(i)), IntfStatus());
  gate->closeAfter(2, 263);
  publisher->mount(status);
  Vor::EntityId const s = eid(status.ptr());
  EXPECT_EQ(labels(tape.take(), s), (Labels{"6", "258", "259", "260", "261", "262", "263/0", "263", "263"}));
  gate->open();
  EXPECT_EQ(labels(tape.take(), s), (Labels{"263", "263", "263", "263/2", "264", "265", "266", "267", "268", "269", "270"}));
  pump();
  EXPECT_EQ(Vor::reflectiveDifference(*status, *copy(status)), "");
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
}

// While the output is held, changes pile up as names owed and not as messages, so what is written
// later follows the state at that time. The brief child is gone by then: neither its announcement
// nor its maxMtu may appear, as the peer would have no entity to put the value on.
TEST_F(PeerLog, AChildMadeAndRemovedWhileTheOutputIsFullIsOwedOnceAsItsRemoval) {
  Vor::EntityId const d = mounted(statuses);
  publisher->holdIs(true);
  statuses->intfIs("brief", 1)->maxMtuIs(3);
  statuses->intfDel("brief");
  statuses->intfIs("kept", 2);
  EXPECT_TRUE(tape.take().empty());
  publisher->holdIs(false);
  Messages const written = tape.take();
  EXPECT_EQ(TestSupport::countOf(written, "-258"), 1u);
  EXPECT_NE(std::find(written.begin(), written.end(), msg(d, -258, true, 0, {"string 'brief'"})), written.end());
  EXPECT_EQ(TestSupport::announcedNames(written), std::vector<std::string>{"kept"});
  pump();
  EXPECT_EQ(childNames(*copy(statuses)), Log{"kept"});
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
}

// The framework may be unable to give a child an entity id for the moment. The send then has to
// stop at that child, keep its place and carry on in a later pass, without skipping it and without
// a new begin marker.
TEST_F(PeerLog, AChildThatCannotBeAnnouncedYetIsOwedAndBlocksTheFullSendUntilALaterPass) {
  for (char const* n : {"a", "b", "c", "d"}) configs->intfIs(n);
  std::vector<std::string> order;
  for (auto const& entry : configs->intf()) order.push_back(entry.key.string().stdString());
  int refusals = 0;
  // The counter rises only when the second child is tried, as the name is compared first. Its
  // first try sees 0 and throws, the second sees 1 and passes, which leaves the count at 2.
  Vor::AttrLogTestHooks::announcingChild = [&](Vor::Entity const& child) {
    if (child.name().string() == order[1] && refusals++ == 0) throw Vor::EntityIdUnavailableException("not yet");
  };
  publisher->mount(configs);
  Messages all = tape.take();
  EXPECT_EQ(TestSupport::announcedNames(all), std::vector<std::string>{order[0]});
  ASSERT_TRUE(publisher->agentOf(configs.ptr())->flowOut());
  EXPECT_TRUE(publisher->agentOf(configs.ptr())->flowOut()->blocked());
  publisher->flowOutPasses();
  Messages const later = tape.take();
  // The later pass starts with the child that failed, not with the one after it.
  EXPECT_EQ(TestSupport::announcedNames(later), std::vector<std::string>(order.begin() + 1, order.end()));
  all.insert(all.end(), later.begin(), later.end());
  EXPECT_EQ(TestSupport::countOf(all, "258/0"), 1u);
  pump();
  EXPECT_EQ(Vor::reflectiveDifference(*configs, *copy(configs)), "");
  EXPECT_EQ(refusals, 2);
}

TEST_F(PeerLog, TheDescriptorGivesAChildItsAgentAndAnnouncesItWithItsGenerationId) {
  Vor::EntityId const d = mounted(statuses);
  // The descriptor is reached through the entity's type, the way generic code gets at it without
  // knowing the directory's class. The two attributes built below differ in name and id: 258 is
  // the one that holds children.
  auto const* descriptor = dynamic_cast<Vor::EntityDescriptor const*>(statuses->fwkType());
  ASSERT_TRUE(descriptor);
  Ptr<Vor::VorAttr const> const intf = new Vor::VorAttr(nullptr, Name("intf"), nullptr, nullptr, {0, 0}, 258);
  Ptr<Vor::VorAttr const> const other = new Vor::VorAttr(nullptr, Name("other"), nullptr, nullptr, {0, 0}, 259);
  // The creation step tells nobody: the child has no agent until the framework asks for one.
  Ptr<EthIntfStatus> const quiet = statuses->newIntf("quiet", 11);
  EXPECT_EQ(publisher->agentOf(quiet.ptr()), nullptr);
  descriptor->childAttrLogIs(other, quiet, publisher->outPtr());
  EXPECT_EQ(publisher->agentOf(quiet.ptr()), nullptr) << "another attribute: the base's matter, nothing made";
  descriptor->childAttrLogIs(intf, quiet, publisher->outPtr());
  ASSERT_NE(publisher->agentOf(quiet.ptr()), nullptr);
  Messages const written = tape.take();
  ASSERT_FALSE(written.empty());
  // The announcement goes out under the directory's id and comes before anything else, since the
  // child's own attributes mean nothing to the peer until it knows the child's id.
  EXPECT_EQ(written.front(), announcement(d, "quiet", {"U32 11"}, eid(quiet.ptr())));
  // A child of no directory is refused.
  Ptr<EthIntfStatus> const lone = new EthIntfStatus("lone", 1);
  EXPECT_THROW(descriptor->childAttrLogIs(intf, lone, publisher->outPtr()), Vor::InternalException);
  pump();
  EXPECT_EQ(copy(statuses)->intf("quiet")->genId(), 11u);
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
}

// ---------------------------------------------------------------------------------------------
// Receiving

TEST_F(PeerLog, MarkersAndSyncModeReplaceEachCollectionWithWhatCameBetweenThem) {
  for (char const* n : {"a", "b", "c"}) statuses->intfIs(n, 1);
  status->intfStatusIs("Mlag1", IntfStatus());
  status->intfStatusIs("Mlag2", IntfStatus());
  hosts->hostEntryIs(host(1));
  hosts->hostEntryIs(host(2));
  Vor::EntityId const d = mounted(statuses);
  Vor::EntityId const s = mounted(status);
  Vor::EntityId const h = mounted(hosts);
  // Kept to show that a child announced again is the same object afterwards, not an equal one made
  // anew.
  Vor::Entity* const b = copy(statuses)->intf("b").ptr();
  Ptr<DirHeard<EthIntfStatusDir>> const heard = listen<DirHeard<EthIntfStatusDir>>(copy(statuses));
  // Begin and abort change nothing; begin, one announcement, end leave that one, the same child.
  sendMarker(d, 258, kBegin);
  sendMarker(d, 258, kAbort);
  deliver();
  EXPECT_EQ(childNames(*copy(statuses)), (Log{"a", "b", "c"}));
  sendMarker(d, 258, kBegin);
  // The generation id must be the 1 that b was made with, or b would be replaced. The end marker
  // then sweeps a and c.
  sendAnnouncement(d, "b", {1}, eid(statuses->intf("b").ptr()));
  sendMarker(d, 258, kEnd);
  deliver();
  EXPECT_EQ(childNames(*copy(statuses)), Log{"b"});
  EXPECT_EQ(copy(statuses)->intf("b").ptr(), b);
  // Compared as a set, because the sweep's order is not part of the test. The missing b shows that
  // lifting a mark is no change.
  EXPECT_EQ(std::set<std::string>(heard->log.begin(), heard->log.end()), (std::set<std::string>{"intf a", "intf c"}));
  // The values: a set equal to what the copy holds lifts its mark and tells nobody.
  sendMarker(s, 263, kBegin);
  send(s, 263, true, 0, [](Ptr<Out> const& o) {
    o->writeString("Mlag2");
    o << IntfStatus();
  });
  sendMarker(s, 263, kEnd);
  // Begin and end with nothing between them empty the table: an empty collection on the sending
  // side is a valid full send.
  sendMarker(h, 258, kBegin);
  sendMarker(h, 258, kEnd);
  deliver();
  EXPECT_EQ(copy(status)->intfStatus().size(), 1u);
  EXPECT_TRUE(copy(status)->intfStatus().contains("Mlag2"));
  EXPECT_EQ(copy(hosts)->hostEntry().size(), 0u);
  // Sync mode 2 then 1 while applying marks and sweeps as the markers do.
  sendSyncMode(d, 2);
  sendSyncMode(d, 1);
  deliver();
  EXPECT_EQ(childNames(*copy(statuses)), Log{});
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
  // Changes that the agent applies for the peer must not be echoed. Otherwise the sweep's removals
  // would travel back to the publisher.
  Messages const sentBack = back.take();
  EXPECT_EQ(labels(sentBack, d), Labels{}) << "nothing sent back";
  EXPECT_EQ(labels(sentBack, s), Labels{});
  EXPECT_EQ(labels(sentBack, h), Labels{});
}

TEST_F(PeerLog, AChildAnnouncedWithAnotherGenerationIdReplacesTheOldOne) {
  statuses->intfIs("Ethernet1", 3)->maxMtuIs(1500);
  Vor::EntityId const d = mounted(statuses);
  // Used only for comparing addresses, since the child it points to is replaced further down.
  EthIntfStatus* const old = copy(statuses)->intf("Ethernet1").ptr();
  Ptr<DirHeard<EthIntfStatusDir>> const heard = listen<DirHeard<EthIntfStatusDir>>(copy(statuses));
  // The same generation: no change, nobody told, the agent bound to the id given.
  Vor::EntityId const same = freshPeerId();
  sendAnnouncement(d, "Ethernet1", {3}, same);
  deliver();
  EXPECT_TRUE(heard->log.empty());
  EXPECT_EQ(copy(statuses)->intf("Ethernet1").ptr(), old);
  ASSERT_TRUE(subscriber->agent(same));
  EXPECT_EQ(subscriber->agent(same)->vorNotifierEntity(), old);
  // Another generation: the old child goes, the new one is made, both heard; nothing goes back.
  Vor::EntityId const other = freshPeerId();
  sendAnnouncement(d, "Ethernet1", {4}, other);
  // Sent before anything is delivered, so it depends on the announcement ahead of it having bound
  // the id. The 9000 read below proves that it landed on the new child.
  send(other, 260, false, 4, [](Ptr<Out> const& o) { o->writeU32(9000); });
  deliver();
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
  EXPECT_EQ(heard->log, (Log{"intf Ethernet1", "intf Ethernet1"}));
  EthIntfStatus* const made = copy(statuses)->intf("Ethernet1").ptr();
  ASSERT_NE(made, nullptr);
  EXPECT_NE(made, old);
  EXPECT_EQ(made->genId(), 4u);
  EXPECT_EQ(made->maxMtu(), 9000u);
  EXPECT_EQ(subscriber->agent(other)->vorNotifierEntity(), made);
  EXPECT_EQ(labels(back.take(), d), Labels{});
  EXPECT_EQ(subscriber->invariantViolation(), "");
  // End to end: the publisher's child removed and made again with another generation before a
  // drain is replaced on the copy.
  publisher->holdIs(true);
  // The name exists both before and after the held output, so a comparison of names alone would
  // miss the change. The generation id, 4 on the copy and 8 now, is what tells the peer to drop
  // the old child.
  statuses->intfDel("Ethernet1");
  statuses->intfIs("Ethernet1", 8)->deviceNameIs("et1");
  publisher->holdIs(false);
  pump();
  EXPECT_EQ(copy(statuses)->intf("Ethernet1")->genId(), 8u);
  EXPECT_EQ(Vor::reflectiveDifference(*statuses, *copy(statuses)), "");
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
}

// The three messages are applied as they come: each number is counted as unknown once and stored
// all the same, so a peer that knows more values loses nothing on the way.
TEST_F(PeerLog, UndeclaredEnumerationNumbersAreCountedOnBothPathsAndStoredWhenApplied) {
  Ptr<EthIntfStatus> const intf = new EthIntfStatus("Ethernet1", 1);
  Vor::EntityId const i = mounted(intf);
  Vor::EntityId const s = mounted(status);
  EthIntfStatus* const c = copy(intf);
  Ptr<IntfHeard> const heard = listen<IntfHeard>(c);
  send(i, 267, true, 0, [](Ptr<Out> const& o) { o->writeS32(99); });
  send(i, 261, true, 0, [](Ptr<Out> const& o) { o->writeS32(0); });  // the operational status has no 0
  send(s, 267, true, 0, [](Ptr<Out> const& o) { o->writeS32(7); });
  deliver();
  EXPECT_EQ(U32(c->speed()), 99u);
  EXPECT_EQ(U32(c->operStatus()), 0u);
  EXPECT_EQ(U32(copy(status)->mlagState()), 7u);
  EXPECT_EQ(heard->log, (Log{"speed", "operStatus"}));
  EXPECT_EQ(subscriber->unknownEnums(), 3u);
  // Answering, the number is counted, dropped, and the local value goes back.
  Ptr<Out> const bytes = new Out;
  bytes->writeS32(42);
  subscriber->agentOf(c)->handleAttrDeserialization(266, 0, 4, new Vor::NboAttrLog::In(bytes->bytes()));
  EXPECT_EQ(subscriber->unknownEnums(), 4u);
  EXPECT_EQ(c->duplex(), Intf::duplexUnknown);
  EXPECT_EQ(back.take(), Messages{msg(i, 266, true, 0, {"S32 0"})});
  // Inside a value the number is the value's range error: nothing stored or counted.
  send(s, 263, true, 0, [](Ptr<Out> const& o) {
    o->writeString("Mlag1");
    o->writeString("Mlag1");
    o->writeS32(0);
    o->writeS32(9);
  });
  deliver();
  EXPECT_NE(subscriber->lastError().view().find("LinkStatus"), std::string_view::npos) << subscriber->lastError();
  EXPECT_EQ(copy(status)->intfStatus().size(), 0u);
  EXPECT_EQ(subscriber->unknownEnums(), 4u);
  // A read that fails halfway must also leave the applying state, just as a successful one does.
  EXPECT_FALSE(subscriber->agentOf(copy(status))->flag(Agent::kApplying));
}

TEST_F(PeerLog, ADeviceNameInPiecesChangesOnceAndAnAbortBetweenThemDropsThem) {
  Ptr<EthIntfStatus> const intf = new EthIntfStatus("Ethernet1", 1);
  Vor::EntityId const i = mounted(intf);
  EthIntfStatus* const c = copy(intf);
  Ptr<IntfHeard> const heard = listen<IntfHeard>(c);
  // The numbers are the length of the whole text and the place of this piece in it: 6 and 0 for
  // et1, then 6 and 3 for /49. The name changes when the pieces add up to 6, so no observer sees
  // half a name.
  sendPiece(i, 258, 6, 0, "et1");
  deliver();
  EXPECT_EQ(c->deviceName(), "");
  sendPiece(i, 258, 6, 3, "/49");
  deliver();
  EXPECT_EQ(c->deviceName(), "et1/49");
  EXPECT_EQ(heard->log, Log{"deviceName"});
  sendPiece(i, 258, 4, 0, "ab");
  sendMarker(i, 258, kAbort);
  // After the abort this piece starts at 2 with nothing before it. Joining it to a later or
  // earlier text would make up a name that nobody sent.
  sendPiece(i, 258, 4, 2, "cd");
  deliver();
  EXPECT_EQ(c->deviceName(), "et1/49") << "the rest of a dropped text is refused";
  EXPECT_EQ(subscriber->agentOf(c)->flowIn(), nullptr);
  // An empty name is one empty piece, applied at once.
  sendPiece(i, 258, 0, 0, "");
  deliver();
  EXPECT_EQ(c->deviceName(), "");
  // The generation id is no attribute that a message sets.
  std::size_t const refused = subscriber->refused();
  send(i, 262, false, 4, [](Ptr<Out> const& o) { o->writeU32(9); });
  deliver();
  EXPECT_EQ(subscriber->refused(), refused + 1);
  EXPECT_EQ(c->genId(), 1u);
}

// An observer of a copy that removes the entry it hears of, while the agent applies its set.
struct Remover : HostTable::Notifiee {
  HostTable* table = nullptr;
  int heard = 0;
  // Removing the entry may call back into this method. That ends by itself, as the nested removal
  // finds no entry and changes nothing. The key is a reference given by the caller, who has to
  // keep it valid through the removal.
  void onHostEntry(HostEntryKey const& k) override {
    ++heard;
    table->hostEntryDel(k);
  }
};
// The same for a value held by the status: the entry disappears inside the very call that tells of
// it.
struct StatusRemover : Status::Notifiee {
  Status* status = nullptr;
  void onIntfStatus(Vor::String8 const& k) override { status->intfStatusDel(k); }
};

TEST_F(PeerLog, AnObserverThatRemovesTheEntryBeingAppliedLeavesNothingFreedToTouch) {
  hosts->hostEntryIs(host(1));
  status->intfStatusIs("Mlag1", IntfStatus());
  Vor::EntityId const h = mounted(hosts);
  Vor::EntityId const s = mounted(status);
  Ptr<Remover> const remover = listen<Remover>(copy(hosts));
  remover->table = copy(hosts);
  Ptr<StatusRemover> const statusRemover = listen<StatusRemover>(copy(status));
  statusRemover->status = copy(status);
  // Inside a full send (the entries marked), and outside one.
  sendMarker(h, 258, kBegin);
  send(h, 258, true, 0, [](Ptr<Out> const& o) { o << host(1, 5); });
  send(h, 258, true, 0, [](Ptr<Out> const& o) { o << host(2); });
  sendMarker(h, 258, kEnd);
  sendMarker(s, 263, kBegin);
  send(s, 263, true, 0, [](Ptr<Out> const& o) {
    o->writeString("Mlag1");
    o << intfStatus("x", Intf::linkUp);
  });
  sendMarker(s, 263, kEnd);
  send(h, 258, true, 0, [](Ptr<Out> const& o) { o << host(3); });
  deliver();
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
  EXPECT_EQ(copy(hosts)->hostEntry().size(), 0u);
  EXPECT_EQ(copy(status)->intfStatus().size(), 0u);
  // Three host sets are heard at least once each. The removals may be heard as well, so this is a
  // lower bound.
  EXPECT_GE(remover->heard, 3);
  // The observers' removals were their own changes: they went back to the publisher.
  Messages const sentBack = back.take();
  // One removal for each of the hosts 1, 2 and 3, and one for Mlag1. Although they happen while
  // the agent is applying, they must not be taken for the peer's own changes.
  EXPECT_EQ(TestSupport::countOf(sentBack, "-258"), 3u);
  EXPECT_EQ(TestSupport::countOf(sentBack, "-263"), 1u);
}

// The agent has to go through the virtual setters. If it wrote the fields directly, a derived
// class would miss the peer's changes.
TEST_F(PeerLog, TheOverridesOfADerivedInterfaceStatusAreReachedByThePeer) {
  Ptr<WatchedIntf> const watched = new WatchedIntf("Ethernet1", 2);
  Vor::EntityId const w = mounted(watched);
  watched->calls.clear();
  // Messages from the copy's side, under the original's id.
  Ptr<Out> const toPublisher = new Out(pair.end(1).out());
  TestSupport::writeMessage(toPublisher, w, 267, true, 0, [](Ptr<Out> const& o) { o->writeS32(Intf::speed25Gbps); });
  TestSupport::writeMessage(toPublisher, w, 260, false, 4, [](Ptr<Out> const& o) { o->writeU32(1500); });
  // Answering calls the setter of nothing: the local value goes back.
  Ptr<Out> const bytes = new Out;
  bytes->writeU32(7);
  // This runs before the poll, yet the log below holds no maxMtu 7: answering does not set.
  publisher->agentOf(watched.ptr())->handleAttrDeserialization(260, 0, 4, new Vor::NboAttrLog::In(bytes->bytes()));
  publisher->poll();
  EXPECT_EQ(publisher->refused(), 0u) << publisher->lastError();
  EXPECT_EQ(watched->calls, (Log{"speed speed25Gbps", "maxMtu 1500"}));
  EXPECT_EQ(watched->maxMtu(), 1500u);
  // And the copy's changes go to it too.
  EthIntfStatus* const c = copy(Ptr<EthIntfStatus>(watched.ptr()));
  ASSERT_NE(c, nullptr);
  c->speedIs(Intf::speed40Gbps);
  pump();
  EXPECT_EQ(watched->calls.back(), "speed speed40Gbps");
  EXPECT_EQ(watched->speed(), Intf::speed40Gbps);
}

TEST_F(PeerLog, HandedOverWithAnInputADirectoryAnswersWithItsOwnStateOfTheName) {
  statuses->intfIs("here", 6);
  Vor::EntityId const d = mounted(statuses);
  Agent* const agent = subscriber->agentOf(copy(statuses));
  // The subscriber's own id for its child, which is the one that its answers carry.
  Vor::EntityId const here = subscriber->agentOf(copy(statuses)->intf("here").ptr())->entityId();
  struct Case {
    Vor::AttributeId id;
    char const* name;
    Message answer;
  };
  std::vector<Case> const cases = {
      {258, "here", announcement(d, "here", {"U32 6"}, here)},
      {258, "absent", msg(d, -258, true, 0, {"string 'absent'"})},
      {-258, "here", announcement(d, "here", {"U32 6"}, here)},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " " + c.name);
    Ptr<Out> const bytes = new Out;
    bytes->writeString(c.name);
    // A set carries the generation id and the child's entity id after the name, while a removal
    // carries the name alone. The generation 9 differs from the 6 held on purpose: the answer
    // still says 6 and the child is not replaced.
    if (c.id > 0) {
      bytes->writeU32(9);
      bytes->writeU64(freshPeerId());
    }
    agent->handleAttrDeserialization(c.id, 0, U32(bytes->bytes().size()), new Vor::NboAttrLog::In(bytes->bytes()));
    // Each answer states what the directory holds and not what was asked: a set of an absent name
    // is answered by a removal, and a removal of a present one by its announcement.
    EXPECT_EQ(back.take(), Messages{c.answer});
    EXPECT_EQ(childNames(*copy(statuses)), Log{"here"});
    EXPECT_EQ(copy(statuses)->intf("here")->genId(), 6u);
  }
}

TEST_F(PeerLog, AReadOnlyPeerChangesNoChildEntryOrValueAndItsSyncModeOnlyTheMode) {
  statuses->intfIs("a", 1);
  hosts->hostEntryIs(host(1));
  Vor::EntityId const d = mounted(statuses);
  Vor::EntityId const h = mounted(hosts);
  Vor::EntityId const a = eid(statuses->intf("a").ptr());
  // Set after the mounts, so that the copies are complete before writing is forbidden.
  subscriber->peerIsReadOnlyIs(true);
  sendAnnouncement(d, "new", {1}, freshPeerId());
  send(d, -258, true, 0, [](Ptr<Out> const& o) { o->writeString("a"); });
  sendMarker(d, 258, kBegin);
  send(a, 260, false, 4, [](Ptr<Out> const& o) { o->writeU32(99); });
  send(h, -258, true, 0, [](Ptr<Out> const& o) { o << hostKey(1); });
  deliver();
  // One refusal for each message: the new child, the removal of a, the begin marker, the maxMtu of
  // a and the host's removal. The last error names the hosts because their message came last.
  EXPECT_EQ(subscriber->refused(), 5u);
  EXPECT_NE(subscriber->lastError().view().find("write-update from readonly proxy: hosts peerName: "),
            std::string_view::npos)
      << subscriber->lastError();
  // With a writable peer this pair would sweep the directory empty, as no child is announced
  // between the two. Here the mode is taken over without a refusal and ends at 1, but nothing is
  // marked or removed.
  sendSyncMode(d, 2);
  sendSyncMode(d, 1);
  deliver();
  EXPECT_EQ(subscriber->refused(), 5u);
  EXPECT_EQ(childNames(*copy(statuses)), Log{"a"});
  EXPECT_EQ(copy(statuses)->intf("a")->maxMtu(), 0u);
  EXPECT_EQ(copy(hosts)->hostEntry().size(), 1u);
  EXPECT_EQ(subscriber->agentOf(copy(statuses))->syncMode(), 1u);
}

}  // namespace
