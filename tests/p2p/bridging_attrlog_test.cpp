// The peer bridging entities on the attribute log. What the six agents write (decoded by the
// output's recorder: each attribute's message, the child announcements with their constructor
// parameters, the removals, the announcements without a parent), what a copy applies or refuses
// (VLAN numbers out of range, undeclared enumerations, answers), the constructor-parameter rule on
// receipt (the same nonce sets the state and nothing goes back; another nonce replaces the member;
// `state` never sent again by id, in a full send or as an answer), the flow-out's order from each
// resume id, a text parked in a pass, the markers' replacement at every level, a remount in the
// middle of a full send, and a port taken over by a new connection with the state it was given.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Vor/AttrLog.h"
#include "Vor/Compare.h"
#include "Vor/NboAttrLog.h"
#include "p2p/Bridging.h"
#include "support/LogEnds.h"
#include "support/Wire.h"

namespace {

using MlagP2p::Bridging::Config;
using MlagP2p::Bridging::SwitchIntfConfig;
using MlagP2p::Bridging::VlanStatus;
using MlagP2p::Bridging::Topology::PortState;
using MlagP2p::Bridging::Topology::Status;
using MlagP2p::Bridging::Topology::TopoPortStatus;
using MlagP2p::Bridging::Topology::TopoStatus;
using TestSupport::kAbort;
using TestSupport::kBegin;
using TestSupport::kEnd;
using TestSupport::Labels;
using TestSupport::labels;
using TestSupport::listen;
using TestSupport::marker;
using TestSupport::Message;
using TestSupport::Messages;
using TestSupport::msg;
using TestSupport::Tape;
using Vor::Ptr;
using Agent = Vor::Entity::VorNboAttrLogSa;
using Out = Vor::NboAttrLog::Out;
using Log = std::vector<std::string>;
namespace Topology = MlagP2p::Bridging::Topology;

// Passed as the last argument wherever a message on a collection's id carries a new member's
// constructor parameters and agent id rather than a plain value.
constexpr U32 kAnnounce = Vor::NboAttrLog::kCodeChildAnnouncement;

// The recorder's text for a 64-bit agent id: 12 gives "U64 12", as it stands at the end of each
// child announcement.
std::string id(U64 v) { return "U64 " + std::to_string(v); }

Message orphan(std::string const& type, std::vector<std::string> const& arguments, Vor::EntityId eid) {
  return TestSupport::orphanOf({type}, arguments, eid);
}

// Hears the state alone. A change of a report leaves the log empty, so a log of one "state" means
// the state was told exactly once, whatever else arrived.
struct PortHeard : TopoPortStatus::Notifiee {
  Log log;
  void onState() override { log.push_back("state"); }
};
// Logs the key for an insertion and for a removal alike, so a member replaced under the same key
// shows as the same line twice.
struct TopoHeard : TopoStatus::Notifiee {
  Log log;
  void onTopoPortStatus(U32 const& k) override { log.push_back("topoPortStatus " + std::to_string(k)); }
};

// Holds the three root entities, not yet mounted, so a test can fill them before or after the
// mount. The tests read `tape` for what the publisher writes and `back` for what the copy's side
// sends in return; both are emptied by take(), so each check sees only what came since the last
// one.
class BridgingLog : public TestSupport::RecordedEnds {
 protected:
  using RecordedEnds::copyOf;
  // Gives the copy in the original's own type so that its getters can be called; the cast yields
  // null if the copy is of another type.
  template <class T>
  T* copyOf(Ptr<T> const& original) const {
    return dynamic_cast<T*>(copyOf(original.ptr()));
  }
  // The original's entity id names the agent at both ends, which is how the copy's agent is found
  // from the original.
  Agent* copyAgent(Vor::Entity const* original) const { return subscriber->agent(eid(original)); }
  // The payload of a message, written as a peer writes it.
  static std::vector<U8> payload(std::function<void(Ptr<Out> const&)> const& write) {
    // An output of its own, tied to no connection: only the body is produced, so the same writing
    // function can serve `refuse` here and `send` over the connection.
    Ptr<Out> const o = new Out;
    write(o);
    return o->bytes();
  }
  // A message handed to the copy's agent with an input: the refused update.
  void refuse(Vor::Entity const* original, Vor::AttributeId attr, std::vector<U8> const& bytes) {
    // Calls the agent directly and not through the connection. A range error therefore reaches the
    // caller as an exception, where a delivered message would only raise the connection's count of
    // refusals.
    copyAgent(original)->handleAttrDeserialization(attr, 0, U32(bytes.size()), new Vor::NboAttrLog::In(bytes));
  }
  // Announces a port under a topology in the order the writer uses: key, nonce, state, agent id.
  // The state is a bare number so that a test can announce one PortState does not declare, such as
  // 9.
  void sendMember(Vor::EntityId topo, U32 key, U32 nonce, U32 state, Vor::EntityId member) {
    send(topo, 258, true, 0, [&](Ptr<Out> const& o) {
      o->writeU32(key);
      o->writeU32(nonce);
      o->writeU32(state);
      o->writeU64(member);
    }, kAnnounce);
  }

  // The names given here are the constructor arguments, and they come back in the announcements:
  // 'config', 'vlans' and 'topologies'.
  Ptr<Config> config = MlagP2p::Bridging::configFactory("config");
  Ptr<VlanStatus> vlans = MlagP2p::Bridging::vlanStatusFactory("vlans");
  Ptr<Status> status = Topology::statusFactory("topologies");
};

// ---------------------------------------------------------------------------------------------
// What the writers write

TEST_F(BridgingLog, EachWriterWritesOneMessageOfItsForm) {
  // The roots are mounted before any case runs, so that what a case finds on the tape comes from
  // its own change and not from the mount.
  Vor::EntityId const c = mounted(config);
  Vor::EntityId const v = mounted(vlans);
  Vor::EntityId const s = mounted(status);
  // Filled in by the `change` functions that create the members, and read later by the `expected`
  // functions; both capture them by reference.
  Vor::EntityId entry = 0, topo = 0, port = 0;
  auto const agentOf = [&](Vor::Entity const* e) { return publisher->agentOf(e)->entityId(); };
  // `expected` is a function and not a value because the ids it names are still 0 when the table
  // is built; they are known only after `change` has run.
  struct Case {
    char const* what;
    std::function<void()> change;
    std::function<Messages()> expected;
  };
  // The cases form one sequence and can't be reordered freely: entry 7 is made by the first and
  // used until its removal, and port 5 of "t" is made, changed and removed in the same way. The
  // states appear as their numbers, learning as 2 and forwarding as 3.
  std::vector<Case> const cases = {
      {"an entry: its intfId and its agent's id",
       [&] { entry = agentOf(config->switchIntfConfigIs(7).ptr()); },
       [&] { return Messages{msg(c, 258, true, 0, {"U32 7", id(entry)}, kAnnounce)}; }},
      {"the mode: 32 bits", [&] { config->switchIntfConfig(7)->switchportModeIs(MlagP2p::Bridging::Input::tap); },
       [&] { return Messages{msg(entry, 259, true, 0, {"S32 3"})}; }},
      {"the access VLAN: 16 bits", [&] { config->switchIntfConfig(7)->accessVlanIs(Bridging::VlanId(4094)); },
       [&] { return Messages{msg(entry, 260, true, 0, {"U16 4094"})}; }},
      {"no native VLAN", [&] { config->switchIntfConfig(7)->trunkNativeVlanIs(Bridging::VlanIdOrNone(0)); },
       [&] { return Messages{msg(entry, 261, true, 0, {"U16 0"})}; }},
      {"the allowed VLANs: one piece", [&] { config->switchIntfConfig(7)->trunkAllowedVlansIs("2-5"); },
       [&] { return Messages{msg(entry, 262, true, 0, {"text piece '2-5'"})}; }},
      {"an empty text: one empty piece", [&] { config->switchIntfConfig(7)->trunkAllowedVlansIs(""); },
       [&] { return Messages{msg(entry, 262, true, 0, {"text piece ''"})}; }},
      {"a trunk group: the name whole and the flag", [&] { config->switchIntfConfig(7)->trunkGroupIs("g", true); },
       [&] { return Messages{msg(entry, 263, true, 0, {"string 'g'", "bool True"})}; }},
      {"the flag: fixed 1", [&] { config->switchIntfConfig(7)->defaultPrivateVlanMappingIs(false); },
       [&] { return Messages{msg(entry, 264, false, 1, {"bool False"})}; }},
      {"a mapping", [&] { config->switchIntfConfig(7)->privateVlanMappingIs(Bridging::VlanId(9), false); },
       [&] { return Messages{msg(entry, 265, true, 0, {"U16 9", "bool False"})}; }},
      {"its removal: the key", [&] { config->switchIntfConfig(7)->privateVlanMappingDel(Bridging::VlanId(9)); },
       [&] { return Messages{msg(entry, -265, true, 0, {"U16 9"})}; }},
      {"a group's removal", [&] { config->switchIntfConfig(7)->trunkGroupDel("g"); },
       [&] { return Messages{msg(entry, -263, true, 0, {"string 'g'"})}; }},
      {"the entry's removal: the intfId", [&] { config->switchIntfConfigDel(7); },
       [&] { return Messages{msg(c, -258, true, 0, {"U32 7"})}; }},
      {"a VLAN with its flag", [&] { vlans->vlansWithCpuIs(Bridging::VlanId(1), true); },
       [&] { return Messages{msg(v, 258, true, 0, {"U16 1", "bool True"})}; }},
      {"its removal", [&] { vlans->vlansWithCpuDel(Bridging::VlanId(1)); },
       [&] { return Messages{msg(v, -258, true, 0, {"U16 1"})}; }},
      {"a topology: its name and its agent's id", [&] { topo = agentOf(status->topoStatusIs("t").ptr()); },
       [&] { return Messages{msg(s, 258, true, 0, {"string 't'", id(topo)}, kAnnounce)}; }},
      {"a port: intfId, nonce, state, its agent's id",
       [&] { port = agentOf(status->topoStatus("t")->topoPortStatusIs(5, 7, Topology::learning).ptr()); },
       [&] { return Messages{msg(topo, 258, true, 0, {"U32 5", "U32 7", "S32 2", id(port)}, kAnnounce)}; }},
      {"the same port again: nothing", [&] { status->topoStatus("t")->topoPortStatusIs(5, 7, Topology::learning); },
       [] { return Messages{}; }},
      {"the same nonce, another state: the port's state alone",
       [&] { status->topoStatus("t")->topoPortStatusIs(5, 7, Topology::forwarding); },
       [&] { return Messages{msg(port, 260, true, 0, {"S32 3"})}; }},
      {"a report: fixed 4", [&] { status->topoStatus("t")->topoPortStatus(5)->fdbFlushReportIs(9); },
       [&] { return Messages{msg(port, 261, false, 4, {"U32 9"})}; }},
      {"the other: a double", [&] { status->topoStatus("t")->topoPortStatus(5)->lowerAgingTimeReportIs(1.5); },
       [&] { return Messages{msg(port, 262, true, 0, {"double 1.5"})}; }},
      {"the port's removal: the intfId", [&] { status->topoStatus("t")->topoPortStatusDel(5); },
       [&] { return Messages{msg(topo, -258, true, 0, {"U32 5"})}; }},
      {"the topology's removal: the name", [&] { status->topoStatusDel("t"); },
       [&] { return Messages{msg(s, -258, true, 0, {"string 't'"})}; }},
  };
  for (Case const& k : cases) {
    SCOPED_TRACE(k.what);
    k.change();
    // Taken before the pump, so it holds just what the change wrote at once.
    Messages const written = tape.take();
    EXPECT_EQ(written, k.expected());
    pump();
    // Drops what the pump added, such as the attributes of a member just announced, so the next
    // case starts with an empty tape.
    tape.take();
  }
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
  // After the whole sequence of insertions, changes and removals each copy must equal its
  // original; an empty text means no difference.
  for (Vor::Entity const* root : {static_cast<Vor::Entity const*>(config.ptr()), static_cast<Vor::Entity const*>(vlans.ptr()),
                                  static_cast<Vor::Entity const*>(status.ptr())}) {
    EXPECT_EQ(Vor::reflectiveDifference(*root, *copyOf(root)), "");
  }
}

// The entry, the port and the topology are built with `new` and have no parent, so no collection
// can announce them. Each is mounted by itself and has to tell its type and constructor arguments
// in its own message.
TEST_F(BridgingLog, EachTypeMountedWithoutItsParentAnnouncesItsConstructorArgumentsAlone) {
  Ptr<SwitchIntfConfig> const entry = new SwitchIntfConfig(42);
  Ptr<TopoPortStatus> const port = new TopoPortStatus(5, 7, Topology::learning);
  Ptr<TopoStatus> const topo = new TopoStatus("lone");
  struct Case {
    Ptr<Vor::Entity> entity;
    std::string type;
    std::vector<std::string> arguments;
  };
  // The port lists intfId, nonce and state, the values that also head its announcement under a
  // topology; learning is again 2.
  std::vector<Case> const cases = {
      {config, "MlagP2p::Bridging::Config", {"string 'config'"}},
      {vlans, "MlagP2p::Bridging::VlanStatus", {"string 'vlans'"}},
      {status, "MlagP2p::Bridging::Topology::Status", {"string 'topologies'"}},
      {entry, "MlagP2p::Bridging::SwitchIntfConfig", {"U32 42"}},
      {port, "MlagP2p::Bridging::Topology::TopoPortStatus", {"U32 5", "U32 7", "S32 2"}},
      {topo, "MlagP2p::Bridging::Topology::TopoStatus", {"string 'lone'"}},
  };
  for (Case const& k : cases) {
    SCOPED_TRACE(k.type);
    publisher->mount(k.entity);
    Messages const written = tape.take();
    // Must stop the test here, since front() on an empty vector is undefined.
    ASSERT_FALSE(written.empty());
    // Only the first message is compared: the announcement has to come before anything else about
    // the entity, and what follows it differs by type.
    EXPECT_EQ(written.front(), orphan(k.type, k.arguments, eid(k.entity.ptr())));
    pump();
    tape.take();
    EXPECT_EQ(Vor::reflectiveDifference(*k.entity, *copyOf(k.entity.ptr())), "");
  }
  // The entry's only argument is its intfId, so its copy has no name to show, and the port's copy
  // hangs under nothing.
  EXPECT_EQ(copyOf(entry)->name(), "");
  EXPECT_EQ(copyOf(port)->parent(), nullptr);
  // The port's own announcement with an undeclared state makes nothing.
  std::size_t const refused = subscriber->refused();
  // An announcement built by hand: section 1 takes the type's name, section 3 the constructor
  // arguments (intfId 6, nonce 7, state 9), section 4 the new agent's id. A port announced under a
  // topology with state 9 is applied and counted; without a parent the same state is refused.
  send(1, 136, true, 0, [&](Ptr<Out> const& o) {
    o->currentPayloadSectionIs(1);
    o->writeString("MlagP2p::Bridging::Topology::TopoPortStatus");
    o->currentPayloadSectionIs(3);
    o->writeU32(6);
    o->writeU32(7);
    o->writeU32(9);
    o->currentPayloadSectionIs(4);
    o->writeU64(freshPeerId());
  });
  // Counted after the message is written but before it is delivered, so a copy made by it would
  // show as one more.
  std::size_t const before = subscriber->entities().size();
  deliver();
  EXPECT_EQ(subscriber->refused(), refused + 1);
  EXPECT_EQ(subscriber->lastError(), "PortState");
  EXPECT_EQ(subscriber->entities().size(), before);
}

// ---------------------------------------------------------------------------------------------
// What a copy applies and refuses

// (attribute, number) -> applied, or the range error; on the way in and handed over as refused.
TEST_F(BridgingLog, VlanNumbersOutOfRangeAreRefusedWithTheirTextAndNothingChanges) {
  Ptr<SwitchIntfConfig> const entry = config->switchIntfConfigIs(1);
  // One element in each collection from the start, so that an insertion shows as size 2, a removal
  // brings it back to 1, and a refused message leaves the size as it was.
  entry->privateVlanMappingIs(Bridging::VlanId(100), true);
  vlans->vlansWithCpuIs(Bridging::VlanId(100), true);
  mounted(config);
  mounted(vlans);
  Vor::EntityId const e = eid(entry.ptr());
  Vor::EntityId const v = eid(vlans.ptr());
  std::string const vlanIdText = "VlanId::value < 1 or > 4094 not allowed";
  std::string const orNoneText = "VlanIdOrNone::value > 4094 not allowed";
  // Each row is used twice, first handed over as refused and then sent to be applied. `error` is
  // the text expected both in the exception and in the connection's last error; `state` reads the
  // value concerned from the copy as text, so that one comparison serves numbers and sizes alike.
  struct Case {
    char const* what;
    Vor::Entity const* owner;
    Vor::EntityId eid;
    Vor::AttributeId attr;
    U16 number;
    std::string error;  // empty: applied
    std::function<std::string()> state;
  };
  auto* const entryCopy = copyOf(entry);
  auto* const vlansCopy = copyOf(vlans);
  auto const accessVlan = [&] { return std::to_string(entryCopy->accessVlan().value()); };
  auto const nativeVlan = [&] { return std::to_string(entryCopy->trunkNativeVlan().value()); };
  auto const mappings = [&] { return std::to_string(entryCopy->privateVlanMapping().size()); };
  auto const cpuVlans = [&] { return std::to_string(vlansCopy->vlansWithCpu().size()); };
  // Rows that apply build on one another, and the checks after the loop depend on their order. The
  // limits are tried from both sides: 0 and 4095 fail for a VlanId while 1 and 4094 pass; for the
  // native VLAN 0 passes too, as it means none.
  std::vector<Case> const cases = {
      {"access 0", entry.ptr(), e, 260, 0, vlanIdText, accessVlan},
      {"access 4095", entry.ptr(), e, 260, 4095, vlanIdText, accessVlan},
      {"access 4094", entry.ptr(), e, 260, 4094, "", accessVlan},
      {"access 1", entry.ptr(), e, 260, 1, "", accessVlan},
      {"native 0: none", entry.ptr(), e, 261, 0, "", nativeVlan},
      {"native 4094", entry.ptr(), e, 261, 4094, "", nativeVlan},
      {"native 4095", entry.ptr(), e, 261, 4095, orNoneText, nativeVlan},
      {"mapping 0", entry.ptr(), e, 265, 0, vlanIdText, mappings},
      {"mapping 4095", entry.ptr(), e, 265, 4095, vlanIdText, mappings},
      {"mapping 4094", entry.ptr(), e, 265, 4094, "", mappings},
      {"removal 0", entry.ptr(), e, -265, 0, vlanIdText, mappings},
      {"removal 4094", entry.ptr(), e, -265, 4094, "", mappings},
      {"cpu 0", vlans.ptr(), v, 258, 0, vlanIdText, cpuVlans},
      {"cpu 4095", vlans.ptr(), v, 258, 4095, vlanIdText, cpuVlans},
      {"cpu 1", vlans.ptr(), v, 258, 1, "", cpuVlans},
      {"cpu removal 4095", vlans.ptr(), v, -258, 4095, vlanIdText, cpuVlans},
      {"cpu removal 1", vlans.ptr(), v, -258, 1, "", cpuVlans},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    // An insertion carries the key and a flag, while a removal (-265, -258) and a plain attribute
    // carry the number alone. Writing the flag for those would leave a byte their form does not
    // have.
    bool const element = c.attr == 265 || c.attr == 258;
    auto const write = [&](Ptr<Out> const& o) {
      o->writeU16(c.number);
      if (element) o->writeBool(false);
    };
    // Refused, handed over with an input: the range error, nothing back; else our value goes back.
    std::string const held = c.state();
    std::string error;
    // Catches the error here because the handler was called directly; for a number in range
    // nothing is thrown and `error` stays empty.
    try {
      refuse(c.owner, c.attr, payload(write));
    } catch (Vor::RangeException const& x) {
      error = x.message().stdString();
    }
    EXPECT_EQ(error, c.error);
    // The number is read even when the update is refused: out of range it ends in the error before
    // anything is answered, in range one message goes back.
    EXPECT_EQ(back.take().size(), c.error.empty() ? 1u : 0u);
    // Whether the number was valid or not, a refused update must leave the copy as it was.
    EXPECT_EQ(c.state(), held);
    // On the way in.
    std::size_t const refused = subscriber->refused();
    send(c.eid, c.attr, true, 0, write);
    deliver();
    // Over the connection the same range error is no longer an exception but one more refusal,
    // with its text in lastError().
    EXPECT_EQ(subscriber->refused(), refused + (c.error.empty() ? 0 : 1));
    if (!c.error.empty()) {
      EXPECT_EQ(subscriber->lastError(), c.error);
      EXPECT_EQ(c.state(), held);
    }
    // Applying a peer's value must not send it back, or the two ends would answer each other.
    EXPECT_EQ(back.take(), Messages{});
    // The error leaves the handler by an exception, so this checks that the flag does not stay set
    // on that way out either.
    EXPECT_FALSE(copyAgent(c.owner)->flag(Agent::kApplying));
  }
  // What the rows add up to: access went 4094 then 1, native went 0 then 4094, and mapping 4094
  // and CPU VLAN 1 were each added and removed again, which leaves only VLAN 100 in both
  // collections.
  EXPECT_EQ(entryCopy->accessVlan(), Bridging::VlanId(1));
  EXPECT_EQ(entryCopy->trunkNativeVlan(), Bridging::VlanIdOrNone(4094));
  EXPECT_EQ(entryCopy->privateVlanMapping().size(), 1u);
  EXPECT_EQ(vlansCopy->vlansWithCpu().size(), 1u);
}

// An undeclared enumeration is treated unlike a VLAN out of range: the 9 is stored as it came and
// the message is not refused. It raises unknownEnums() by exactly one per message, also when the
// update is handed over as refused.
TEST_F(BridgingLog, UndeclaredEnumerationsAreCountedOnceAndStoredWhenApplied) {
  Ptr<SwitchIntfConfig> const entry = config->switchIntfConfigIs(1);
  Ptr<TopoStatus> const topo = status->topoStatusIs("t");
  Ptr<TopoPortStatus> const port = topo->topoPortStatusIs(5, 7, Topology::learning);
  mounted(config);
  // The comma discards the root's id and keeps the topology's, which is asked for only after the
  // mount.
  Vor::EntityId const t = (mounted(status), eid(topo.ptr()));
  auto* const entryCopy = copyOf(entry);
  auto* const topoCopy = copyOf(topo);
  auto const nine = payload([](Ptr<Out> const& o) { o->writeU32(9); });
  // `stored` returns true outright where the row has nothing to check on the copy; `answers` is
  // the number of messages sent back.
  struct Case {
    char const* what;
    std::function<void()> act;
    std::function<bool()> stored;
    std::size_t answers;
  };
  // The last row relies on the third: port 5 shows state 9 because that value was applied earlier,
  // not because the refused announcement got through. Of the refused rows, the mode and the member
  // are answered with what the copy holds, while the state has no answer, as it does not travel by
  // id in reply.
  std::vector<Case> const cases = {
      {"the mode, applied", [&] { send(eid(entry.ptr()), 259, true, 0, [](Ptr<Out> const& o) { o->writeU32(9); }), deliver(); },
       [&] { return U32(entryCopy->switchportMode()) == 9; }, 0},
      {"the mode, refused: ours goes back", [&] { refuse(entry.ptr(), 259, nine); }, [] { return true; }, 1},
      {"the state, applied", [&] { send(eid(port.ptr()), 260, true, 0, [](Ptr<Out> const& o) { o->writeU32(9); }), deliver(); },
       [&] { return U32(topoCopy->topoPortStatus(5)->state()) == 9; }, 0},
      {"the state, refused: nothing goes back", [&] { refuse(port.ptr(), 260, nine); }, [] { return true; }, 0},
      {"a member's announcement, applied", [&] { sendMember(t, 6, 1, 9, freshPeerId()), deliver(); },
       [&] { return topoCopy->topoPortStatus(6) && U32(topoCopy->topoPortStatus(6)->state()) == 9; }, 0},
      {"a member's announcement, refused: ours goes back",
       [&] { refuse(topo.ptr(), 258, payload([&](Ptr<Out> const& o) {
                      // The same four fields as in sendMember, built here as bytes because
                      // refuse() takes a payload and sends nothing.
                      o->writeU32(5);
                      o->writeU32(7);
                      o->writeU32(9);
                      o->writeU64(freshPeerId());
                    })); },
       [&] { return U32(topoCopy->topoPortStatus(5)->state()) == 9 && topoCopy->topoPortStatus(5)->creationNonce() == 7; },
       1},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    U32 const counted = subscriber->unknownEnums();
    c.act();
    EXPECT_EQ(subscriber->unknownEnums(), counted + 1);
    EXPECT_TRUE(c.stored());
    EXPECT_EQ(back.take().size(), c.answers);
  }
  // Counting an unknown enumeration is separate from refusing a message, so this count has to be
  // still at zero.
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
  // A value without a name is printed as its type with the number, so 9 stays readable.
  EXPECT_EQ(MlagP2p::Bridging::Input::valueToStrep(entryCopy->switchportMode()), "'SwitchportMode(9)'");
}

// The constructor-parameter rule on receipt: (held, announced) -> the member, what is told, what is
// sent back, what an agent of the copy on another connection sends.
TEST_F(BridgingLog, AnAnnouncedMemberIsBoundUpdatedOrReplacedAndNothingGoesBack) {
  Ptr<TopoStatus> const topo = status->topoStatusIs("t");
  topo->topoPortStatusIs(5, 7, Topology::learning);
  mounted(status);
  Vor::EntityId const t = eid(topo.ptr());
  Vor::EntityId const member = eid(topo->topoPortStatus(5).ptr());
  auto* const topoCopy = copyOf(topo);
  // The copy is mounted on to a third end, where its agents send what changes on it.
  Vor::LocalConnectionPair relay;
  // The copy of the root is the original on this second connection. Each of its entities then has
  // one agent towards the publisher and another towards `last`, and a value received on the first
  // is to be passed on by the second.
  Ptr<Vor::AttrLogConnection> const onward = new Vor::AttrLogConnection(relay.end(0).out(), relay.end(0).in(), 0);
  Ptr<Vor::AttrLogConnection> const last = new Vor::AttrLogConnection(relay.end(1).out(), relay.end(1).in(), 1);
  onward->mount(Ptr<Vor::Entity>(copyOf(status.ptr())));
  // Polls both ends until a round finds nothing to do. The results are added, not joined with ||,
  // so that neither end is skipped; the limit of 100 keeps a fault from hanging the test.
  for (int i = 0; i < 100 && last->poll() + onward->poll() != 0; ++i) {
  }
  // Attached after the first exchange has settled, so the mount's own messages are not on it.
  Tape relayed;
  onward->out()->recorderIs(&relayed);
  // `relayedLabels` are the attribute ids sent onward by the agent of the member held before the
  // message, not by that of a replacement.
  struct Case {
    char const* what;
    U32 nonce;
    PortState state;
    Log topoHeard;
    Log portHeard;
    U32 nonceAfter;
    Labels relayedLabels;  // of the member's agent on the third end
  };
  // Each row starts from what the one before left: nonce 7 learning, then 7 forwarding, then 8
  // discarding. In the last row the topology tells key 5 twice, once for the removal and once for
  // the new port, and the old port hears nothing since its own state did not change.
  std::vector<Case> const cases = {
      {"the same nonce and state: the agent bound again", 7, Topology::learning, {}, {}, 7, {}},
      {"the same nonce, another state", 7, Topology::forwarding, {}, {"state"}, 7, {"260"}},
      {"another nonce: removed and made anew", 8, Topology::discarding, {"topoPortStatus 5", "topoPortStatus 5"}, {}, 8,
       {}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    // Holding the old port in a Ptr keeps it alive after the third row has replaced it, so its
    // listener and log can still be checked.
    Ptr<TopoPortStatus> const before = topoCopy->topoPortStatus(5);
    // Read before the delivery, while the member held now is certainly the one mounted on the
    // onward connection.
    Vor::EntityId const relayedMember = onward->agentOf(before.ptr())->entityId();
    Ptr<TopoHeard> const topoHeard = listen<TopoHeard>(topoCopy);
    Ptr<PortHeard> const portHeard = listen<PortHeard>(before.ptr());
    // The agent id stays the same in all rows, even with a new nonce, so the check further down
    // shows that this id ends up bound to whichever port the topology then holds.
    sendMember(t, 5, c.nonce, U32(c.state), member);
    deliver();
    EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
    EXPECT_EQ(topoHeard->log, c.topoHeard);
    EXPECT_EQ(portHeard->log, c.portHeard);
    Ptr<TopoPortStatus> const after = topoCopy->topoPortStatus(5);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->creationNonce(), c.nonceAfter);
    EXPECT_EQ(after->state(), c.state);
    EXPECT_EQ(subscriber->agentOf(after.ptr())->entityId(), member);
    EXPECT_EQ(back.take(), Messages{});
    // A new state on the same port goes onward by its id, 260. For a replaced port nothing is sent
    // by the old agent.
    EXPECT_EQ(labels(relayed.take(), relayedMember), c.relayedLabels);
    EXPECT_EQ(subscriber->invariantViolation(), "");
  }
  // Lets the third end receive the replacement too before its refusals are counted.
  for (int i = 0; i < 100 && last->poll() + onward->poll() != 0; ++i) {
  }
  EXPECT_EQ(last->refused(), 0u) << last->lastError();
  // `relayed` is declared after `onward` and so is destroyed before it; the output must not keep a
  // pointer to it.
  onward->out()->recorderIs(nullptr);
}

TEST_F(BridgingLog, TheStateGoesOnlyWhenItChangesNeverInAFullSendOrAnAnswer) {
  Ptr<TopoStatus> const topo = status->topoStatusIs("t");
  Ptr<TopoPortStatus> const port = topo->topoPortStatusIs(5, 7, Topology::learning);
  port->fdbFlushReportIs(3);
  // Mounted and pumped by hand because here the messages of the mount itself are what is examined.
  publisher->mount(status);
  pump();
  Messages const mount = tape.take();
  Vor::EntityId const p = eid(port.ptr());
  // 260 is missing since the announcement already gave the state as a constructor parameter;
  // sending it by id as well would say it twice.
  EXPECT_EQ(labels(mount, p), (Labels{"6", "261", "262"}));
  // Sent again by id: the reports, not the state.
  Agent* const agent = publisher->agentOf(port.ptr());
  // Asks for all three attributes without any having changed; the agent itself has to leave out
  // 260.
  for (Vor::AttributeId a : {260, 261, 262}) agent->doNotification(a, nullptr);
  EXPECT_EQ(labels(tape.take(), p), (Labels{"261", "262"}));
  // Answers: the reports go back, the state is dropped.
  auto const u32 = payload([](Ptr<Out> const& o) { o->writeU32(1); });
  refuse(port.ptr(), 260, u32);
  EXPECT_EQ(back.take(), Messages{});
  refuse(port.ptr(), 261, u32);
  // The answer carries the 3 that the copy holds, not the 1 that was refused.
  EXPECT_EQ(back.take(), Messages{msg(p, 261, false, 4, {"U32 3"})});
  EXPECT_EQ(copyOf(port)->state(), Topology::learning);
  EXPECT_EQ(copyOf(port)->fdbFlushReport(), 3u);
}

// ---------------------------------------------------------------------------------------------
// The flow-out

// What a flow-out owes from each start: every attribute at or after it, `state` never (bit 1 of
// the port); a collection before it counts as sent (bits 5 and 7 of the entry, 1 of the others).
TEST(BridgingFlowOut, AFlowOutOwesFromItsStartAndNeverTheState) {
  Ptr<Vor::Entity> const port = new TopoPortStatus(5, 7, Topology::learning);
  Ptr<Vor::Entity> const entry = new SwitchIntfConfig(1);
  Ptr<Vor::Entity> const topo = new TopoStatus("t");
  // One bit per attribute in id order. For the port, bits 0 to 3 are 6, 260, 261 and 262, so a
  // start at 0 gives 0b1101. For the entry, bits 0 to 7 are 6 and 259 to 265: a start at 264 gives
  // 0b01100000, with bit 6 for 264 still owed, bit 5 for collection 263 already passed, and bit 7
  // clear because 265 is yet to come.
  TestSupport::expectOwedWords({
      {port, 0, 0b1101},
      {port, 260, 0b1100},
      {port, 261, 0b1100},
      {port, 262, 0b1000},
      {port, 259, 0b1100},
      {port, 0x7fffffff, 0},
      {entry, 0, 0b01011111},
      {entry, 262, 0b01010000},
      {entry, 264, 0b01100000},
      {entry, 266, 0b10100000},
      {entry, 0x7fffffff, 0b10100000},
      {topo, 0, 0b01},
      {topo, 259, 0b10},
      {MlagP2p::Bridging::vlanStatusFactory("v"), 7, 0b00},
  });
}

// From each resume id, what a pass of each of the six agents writes with every dirty bit set.
TEST_F(BridgingLog, APassFromEachResumeIdWritesInIdOrder) {
  Ptr<SwitchIntfConfig> const entry = config->switchIntfConfigIs(1);
  Ptr<TopoStatus> const topo = status->topoStatusIs("t");
  Ptr<TopoPortStatus> const port = topo->topoPortStatusIs(5, 7, Topology::learning);
  mounted(config);
  mounted(vlans);
  mounted(status);
  struct Case {
    char const* what;
    Vor::Entity const* entity;
    Vor::AttributeId resume;
    int bits;
    std::function<void()> owe;
    Labels written;
  };
  // Moves the value on at each call, so that every use is a real change and gives the agent
  // something to owe.
  auto const oweEntry = [&] { entry->accessVlanIs(Bridging::VlanId(U16(entry->accessVlan().value() + 1))); };
  auto const owePort = [&] { port->fdbFlushReportIs(port->fdbFlushReport() + 1); };
  // Flips a flag that the roots and the topology have in common; it is the attribute written as 6,
  // the one they have besides their collection. The pointer is captured by value because the inner
  // function outlives the call.
  auto const oweRoot = [](Vor::Entity* e) { return [e] { e->isNondestructingIs(!e->isNondestructing()); }; };
  // `bits` is the width of the agent's dirty word. Collections 263 and 265 do not appear even with
  // their bits set. A resume id the entity does not have, such as 259 for the port, writes
  // nothing, although a flow-out started there owes 261 and 262. The port's 260 is written only
  // because the test sets its bit; a flow-out does not owe it.
  std::vector<Case> const cases = {
      {"entry from 0", entry.ptr(), 0, 8, oweEntry, {"6", "259", "260", "261", "262", "264"}},
      {"entry from 262", entry.ptr(), 262, 8, oweEntry, {"262", "264"}},
      {"entry from 258: nothing", entry.ptr(), 258, 8, oweEntry, {}},
      {"entry past 265: nothing", entry.ptr(), 266, 8, oweEntry, {}},
      {"port from 0: an owed state after 6, before 261", port.ptr(), 0, 4, owePort, {"6", "260", "261", "262"}},
      {"port from 261", port.ptr(), 261, 4, owePort, {"261", "262"}},
      {"port from 259: nothing", port.ptr(), 259, 4, owePort, {}},
      {"config from 0", config.ptr(), 0, 2, oweRoot(config.ptr()), {"6"}},
      {"vlans from 0", vlans.ptr(), 0, 2, oweRoot(vlans.ptr()), {"6"}},
      {"topology from 0", topo.ptr(), 0, 2, oweRoot(topo.ptr()), {"6"}},
      {"status from 7: nothing", status.ptr(), 7, 2, oweRoot(status.ptr()), {}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(passFrom(c.entity, c.resume, c.bits, c.owe, tape), c.written);
  }
  // Each of the four was flipped once in the table and now stands at true, so the flag is put back
  // before the fixture is torn down.
  for (Vor::Entity* e : {static_cast<Vor::Entity*>(config.ptr()), static_cast<Vor::Entity*>(vlans.ptr()),
                         static_cast<Vor::Entity*>(status.ptr()), static_cast<Vor::Entity*>(topo.ptr())}) {
    e->isNondestructingIs(false);
  }
}

TEST_F(BridgingLog, ALongTextParkedInAPassGoesOnInTheNextAndArrivesWhole) {
  Ptr<SwitchIntfConfig> const entry = config->switchIntfConfigIs(1);
  mounted(config);
  // Long enough to need more than one piece, unlike the short texts elsewhere that fit in one.
  std::string const text(100000, 'v');
  // The output closes after the first piece: the rest waits in the flow-out.
  gate->closeAfter(1, 262);
  entry->trunkAllowedVlansIs(text);
  publisher->flowOutPasses();
  deliver();
  // Until the last piece is in, the copy still shows the value it had before; the part received
  // must not be visible.
  EXPECT_EQ(copyOf(entry)->trunkAllowedVlans(), "1-4094");
  // The flow-out has to outlive the pass, as it holds the place from which the text goes on.
  EXPECT_TRUE(publisher->agentOf(entry.ptr())->flowOut());
  // Each round opens the output and lets more of the text through. The limit of 10 turns a stalled
  // text into a failed check below and not an endless loop.
  for (int i = 0; i < 10 && copyOf(entry)->trunkAllowedVlans() != text; ++i) {
    gate->open();
    pump();
  }
  EXPECT_EQ(copyOf(entry)->trunkAllowedVlans(), text);
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
}

// ---------------------------------------------------------------------------------------------
// Markers

TEST_F(BridgingLog, AFullSendReplacesEachCollectionAtEveryLevelAndAnAbortTouchesNothing) {
  Ptr<TopoStatus> const topo = status->topoStatusIs("t");
  // Three ports with nonce 0, so the announcements written by hand further down can match them.
  for (U32 k : {1, 2, 3}) topo->topoPortStatusIs(k, 0, Topology::learning);
  // A second topology, there to be dropped when only "t" is announced between the markers.
  status->topoStatusIs("u");
  Ptr<SwitchIntfConfig> const entry = config->switchIntfConfigIs(1);
  for (U16 vl : {10, 20, 30}) entry->privateVlanMappingIs(Bridging::VlanId(vl), true);
  mounted(status);
  mounted(config);
  auto* const topoCopy = copyOf(topo);
  auto* const statusCopy = copyOf(status);
  auto* const entryCopy = copyOf(entry);
  Vor::EntityId const t = eid(topo.ptr());
  Vor::EntityId const s = eid(status.ptr());
  Vor::EntityId const e = eid(entry.ptr());
  // An abort between the markers: nothing goes.
  sendMarker(t, 258, kBegin);
  // After an abort the members that were not announced must stay, though none was announced since
  // the begin marker.
  sendMarker(t, 258, kAbort);
  sendMarker(e, 265, kBegin);
  sendMarker(e, 265, kAbort);
  deliver();
  EXPECT_EQ(topoCopy->topoPortStatus().size(), 3u);
  EXPECT_EQ(entryCopy->privateVlanMapping().size(), 3u);
  // The members: 1 and 3 announced between the markers, 2 goes.
  sendMarker(t, 258, kBegin);
  // The nonce 0 equals the one held, so ports 1 and 3 are kept and updated, not made anew. Port 1
  // is given state 1, discarding, and port 3 keeps 2, learning.
  sendMember(t, 1, 0, 1, eid(topo->topoPortStatus(1).ptr()));
  sendMember(t, 3, 0, 2, eid(topo->topoPortStatus(3).ptr()));
  // The end marker is what removes port 2: it was not announced since the begin marker.
  sendMarker(t, 258, kEnd);
  // The topologies: "t" alone.
  sendMarker(s, 258, kBegin);
  // "t" is announced with the id its agent already has, so its copy stays in place with the ports
  // settled just before.
  send(s, 258, true, 0, [&](Ptr<Out> const& o) {
    o->writeString("t");
    o->writeU64(t);
  }, kAnnounce);
  sendMarker(s, 258, kEnd);
  // The mappings: 20 alone.
  sendMarker(e, 265, kBegin);
  send(e, 265, true, 0, [](Ptr<Out> const& o) {
    o->writeU16(20);
    o->writeBool(true);
  });
  sendMarker(e, 265, kEnd);
  deliver();
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
  std::vector<U32> members;
  for (auto const& entry : topoCopy->topoPortStatus()) members.push_back(entry.key);
  EXPECT_EQ(members, (std::vector<U32>{1, 3}));
  // An announcement between markers does more than keep the member: the state it carries is
  // applied too.
  EXPECT_EQ(topoCopy->topoPortStatus(1)->state(), Topology::discarding);
  EXPECT_EQ(statusCopy->topoStatus().size(), 1u);
  EXPECT_TRUE(statusCopy->topoStatus("t"));
  EXPECT_EQ(entryCopy->privateVlanMapping().size(), 1u);
  EXPECT_TRUE(entryCopy->privateVlanMapping(Bridging::VlanId(20)));
  // No removal went back.
  EXPECT_EQ(back.take(), Messages{});
}

TEST_F(BridgingLog, ARemountInTheMiddleOfAFullSendAbortsItAndSendsEverythingAgain) {
  // Many more entries than the gate lets through, each with a group of its own, so a lost or
  // mixed-up entry shows in the final comparison.
  for (U32 k = 0; k < 200; ++k) config->switchIntfConfigIs(k)->trunkGroupIs("g" + std::to_string(k), true);
  // The output closes after a few announcements: the full send stops in the middle.
  gate->closeAfter(5, 258, kAnnounce);
  publisher->mount(config);
  pump();
  // Called while the output is still closed, so the first full send has begun but cannot have
  // finished.
  publisher->remount(config.ptr());
  gate->open();
  pump();
  // The gate may close again on the announcements of the second full send; it is opened until it
  // stays open, at most 20 times.
  for (int i = 0; i < 20 && gate->closed(); ++i) {
    gate->open();
    pump();
  }
  Messages const written = tape.take();
  Labels const sent = labels(written, eid(config.ptr()));
  // "258/1" is the label of the abort marker on the entries' collection. It tells the receiver to
  // give up the first replacement, so that the entries not yet announced are not taken as removed.
  EXPECT_NE(std::find(sent.begin(), sent.end(), "258/1"), sent.end()) << "the full send under way is aborted";
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
  EXPECT_EQ(Vor::reflectiveDifference(*config, *copyOf(config.ptr())), "");
}

// ---------------------------------------------------------------------------------------------
// Adoption

TEST_F(BridgingLog, APortTakenOverByANewConnectionTakesTheStateItIsAnnouncedWith) {
  Ptr<TopoPortStatus> const port = new TopoPortStatus(5, 7, Topology::learning);
  port->fdbFlushReportIs(4);
  mounted(port);
  // Kept in a Ptr so that it can be compared by identity with what the second connection holds.
  Ptr<TopoPortStatus> const copy = copyOf(port);
  Ptr<PortHeard> const heard = listen<PortHeard>(copy.ptr());
  Vor::LocalConnectionPair pair2;
  Ptr<Vor::AttrLogConnection> const publisher2 = new Vor::AttrLogConnection(pair2.end(0).out(), pair2.end(0).in(), 0);
  Ptr<Vor::AttrLogConnection> const subscriber2 = new Vor::AttrLogConnection(pair2.end(1).out(), pair2.end(1).in(), 1);
  // Has to come before the peer's announcement is polled, or the second connection would have no
  // copy to match with it.
  subscriber2->adoptCopiesOf(*subscriber);
  // While the peer was away the state changed.
  port->stateIs(Topology::forwarding);
  // Neither change is delivered over the first connection, so the copy still holds learning and 4
  // when the new peer announces the port.
  port->fdbFlushReportIs(5);
  publisher2->mount(port);
  for (int i = 0; i < 100 && subscriber2->poll() + publisher2->poll() != 0; ++i) {
  }
  EXPECT_EQ(subscriber2->refused(), 0u) << subscriber2->lastError();
  // One entity, not two: the announcement was matched with the adopted copy. An ASSERT, as front()
  // follows.
  ASSERT_EQ(subscriber2->entities().size(), 1u);
  EXPECT_EQ(subscriber2->entities().front(), Ptr<Vor::Entity>(copy.ptr())) << "the same copy, taken over";
  // The two values arrive by different ways: the state as a constructor parameter in the
  // announcement, the report by its id in the full send.
  EXPECT_EQ(copy->state(), Topology::forwarding);
  EXPECT_EQ(copy->fdbFlushReport(), 5u);
  // The listener attached before the takeover is still heard, and the new state is told once.
  EXPECT_EQ(heard->log, Log{"state"});
  EXPECT_TRUE(subscriber2->copiesOutOfStep().empty());
  // Another nonce is another port: a copy of its own.
  Ptr<TopoPortStatus> const other = new TopoPortStatus(5, 8, Topology::learning);
  // intfId 5 is the same, but nonce 8 differs from the copy's 7, so the copy is left alone and a
  // second entity is made.
  publisher2->mount(other);
  for (int i = 0; i < 100 && subscriber2->poll() + publisher2->poll() != 0; ++i) {
  }
  EXPECT_EQ(subscriber2->entities().size(), 2u);
}

}  // namespace
