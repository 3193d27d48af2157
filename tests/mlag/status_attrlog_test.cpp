// The status entities on the attribute log: what their agents write (one message per writer kind,
// decoded by the output's recorder; each type's full send in order; the flow-out's dirty words by
// start attribute), how they defer and resume (references to entities without an id yet, long
// texts, owed keys, bookmarks whose key went away, a pass on demand), what their readers apply or
// refuse (markers, sync mode, wrong references, undeclared enumerators, a read-only peer), the
// agent that serves a message channel, and a remount in the middle of a full send.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Interface/IntfStatus.h"
#include "Vor/AttrLog.h"
#include "Vor/Compare.h"
#include "mlag/Config.h"
#include "mlag/Status.h"
#include "support/LogEnds.h"
#include "support/Wire.h"

namespace {

using Vor::Ptr;
using Agent = Vor::Entity::VorNboAttrLogSa;
using Out = Vor::NboAttrLog::Out;
using TestSupport::kAbort;
using TestSupport::kBegin;
using TestSupport::kEnd;
using TestSupport::label;
using TestSupport::Labels;
using TestSupport::labels;
using TestSupport::Message;
using TestSupport::Messages;
using TestSupport::msg;
using TestSupport::Tape;

Orvek::IntfId intf(std::string const& name) { return Orvek::IntfId(Vor::String8(name)); }
Orvek::EthAddr mac(U8 last) { return Orvek::EthAddr(0, 0x1c, 0x73, 0, 0, last); }
// The MAC's last byte is the low byte of the VLAN, so hostKey(7) is VLAN 7 with a MAC ending in
// 07. Keys differ whenever the VLANs do, since the VLAN is itself part of the key.
Mlag::HostEntryKey hostKey(U16 vlan) { return Mlag::HostEntryKey(vlan, mac(U8(vlan))); }
// Apart from the VLAN and the move count every entry is alike, so a test can send host(2) again
// and mean the very entry the table already holds. The last field is the one the wire shows as
// "S32 4".
Mlag::HostEntry host(U16 vlan, U32 moves = 0) {
  return Mlag::HostEntry(hostKey(vlan), "Ethernet1", moves, 1.5, Bridging::EntryType::peerStaticMac);
}
Mlag::IntfStatus intfStatus(U32 changes) {
  Mlag::IntfStatus s;
  s.changeCountIs(changes);
  return s;
}

// Holds one entity of each type, created but not yet mounted. A test that fills them before
// mounting gets the contents through the full send; one that changes them after mounting gets
// single messages. The tape hears only what the publisher writes, not what a test hand-writes
// towards the subscriber.
class StatusLog : public TestSupport::LogEnds {
 protected:
  void SetUp() override { publisher->out()->recorderIs(&tape); }
  // The tape is a member of this class and the publisher belongs to the base, so the tape is
  // destroyed first. Taking the recorder away here keeps the output from holding a pointer to a
  // dead object.
  void TearDown() override { publisher->out()->recorderIs(nullptr); }

  template <class T>
  T* copyOf() const {
    // Returns the first entity of the type, or null if there is none. Once a test has mounted two
    // entities of one type this may find the wrong one; look the copy up by its entity id instead.
    for (auto const& e : subscriber->entities())
      if (auto* c = dynamic_cast<T*>(e.ptr())) return c;
    return nullptr;
  }
  template <class T>
  Agent* copyAgent() const {
    return subscriber->agentOf(copyOf<T>());
  }
  // Mounts the entity, lets its copy be made, forgets what went by.
  Vor::EntityId mounted(Ptr<Vor::Entity> const& e) {
    // The order matters: mounting writes the full send, pumping carries it to the subscriber, and
    // emptying the tape afterwards leaves the next take() with nothing but the caller's own
    // change. The id is asked for last because the entity gets it by being mounted.
    publisher->mount(e);
    pump();
    tape.take();
    return eid(e.ptr());
  }

  Ptr<Mlag::Status> status = Mlag::statusFactory("status");
  Ptr<Mlag::ProtoStatus> proto = Mlag::protoStatusFactory("proto");
  Ptr<Mlag::Hardware::Status> hardware = Mlag::Hardware::statusFactory("hardware");
  Ptr<Mlag::HostTable> table = Mlag::hostTableFactory("hosts");
  Tape tape;
};

// ---------------------------------------------------------------------------------------------
// What the writers write

TEST_F(StatusLog, EachNewWriterKindWritesOneMessageOfItsForm) {
  Vor::EntityId const s = mounted(status);
  Vor::EntityId const p = mounted(proto);
  Vor::EntityId const h = mounted(hardware);
  Vor::EntityId const t = mounted(table);
  // One change and exactly what it must put on the tape. An empty list means that the change
  // writes nothing.
  struct Case {
    char const* what;
    std::function<void()> change;
    Messages expected;
  };
  // The cases run in order on the same four entities and some need an earlier one: the removal of
  // the empty key needs its insertion, and so does the host's. The arguments of msg are the
  // entity, the attribute (negative for a removal), whether the length is variable, the fixed
  // length otherwise, and the decoded values.
  std::vector<Case> const cases = {
      {"an enumeration: variable, a signed 32-bit number", [&] { status->mlagStateIs(Mlag::MlagState::secondary); },
       {msg(s, 258, true, 0, {"S32 4"})}},
      {"an undeclared number goes out as it is", [&] { status->mlagStateIs(static_cast<Mlag::MlagState>(42)); },
       {msg(s, 258, true, 0, {"S32 42"})}},
      {"an Ethernet address: variable", [&] { status->peerMacAddrIs(mac(9)); }, {msg(s, 266, true, 0, {"bytes 6"})}},
      {"a U32: fixed 4", [&] { status->forceReloadDelayReflectedIs(3); }, {msg(s, 265, false, 4, {"U32 3"})}},
      {"an element with a multi-field value",
       [&] { status->intfStatusIs(intf("Ethernet1"), intfStatus(2)); },
       {msg(s, 261, true, 0,
            {"U64 " + std::to_string(intf("Ethernet1").intfId()), "S32 0", "S32 0", "string ''", "S32 0", "S32 0",
             "double 0", "U32 2"})}},
      {"a double: variable", [&] { proto->lastStateChangeTimeIs(-1.25); }, {msg(p, 259, true, 0, {"double -1.25"})}},
      {"an element under the empty string key", [&] { proto->mlagToRemoteIntfIs("", intf("Ethernet2")); },
       {msg(p, 275, true, 0, {"string ''", "U64 " + std::to_string(intf("Ethernet2").intfId())})}},
      {"its removal: the key alone", [&] { proto->mlagToRemoteIntfDel(""); }, {msg(p, -275, true, 0, {"string ''"})}},
      {"an increment: the new absolute value", [&] { hardware->forceReloadDelayInc(5); },
       {msg(h, 260, false, 4, {"U32 5"})}},
      {"an increment by 0: nothing", [&] { hardware->forceReloadDelayInc(0); }, {}},
      {"the hardware's double", [&] { hardware->reloadDelayIs(2.5); }, {msg(h, 261, true, 0, {"double 2.5"})}},
      {"a host: the entry alone, its key first",
       [&] { table->hostEntryIs(host(7, 2)); },
       {msg(t, 258, true, 0, {"U16 7", "bytes 6", "string 'Ethernet1'", "U32 2", "double 1.5", "S32 4"})}},
      {"a host's removal: the key", [&] { table->hostEntryDel(hostKey(7)); }, {msg(t, -258, true, 0, {"U16 7", "bytes 6"})}},
  };
  // No pump happens inside the loop, so each message must have been written by the change itself.
  // The subscriber reads them all together afterwards.
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    EXPECT_EQ(tape.take(), c.expected);
  }
  pump();
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
  // The copies took every message.
  for (Vor::Entity* e : std::vector<Vor::Entity*>{status.ptr(), proto.ptr(), hardware.ptr(), table.ptr()}) {
    // The copy is found through the id both sides share, so the comparison pairs each entity with
    // its own mirror. An empty difference means that the two are equal.
    Vor::Entity const* const copy = subscriber->agent(eid(e))->vorNotifierEntity();
    EXPECT_EQ(Vor::reflectiveDifference(*e, *copy), "");
  }
  // The number 42 came from the second case and no later case sets the state again, so it is still
  // there at the end. It was not a refusal either, as the zero count above shows.
  EXPECT_EQ(static_cast<U32>(copyOf<Mlag::Status>()->mlagState()), 42u) << "the undeclared number is stored";
  EXPECT_EQ(subscriber->unknownEnums(), 1u) << "and counted";
}

TEST_F(StatusLog, EachTypesFullSendGoesInIdOrder) {
  // Two interfaces, one remote mapping and three hosts: the number of plain 261, 275 and 258
  // labels expected between the markers below.
  status->intfStatusIs(intf("Ethernet1"), intfStatus(1));
  status->intfStatusIs(intf("Ethernet2"), intfStatus(2));
  proto->mlagToRemoteIntfIs("a", intf("Ethernet3"));
  table->hostEntryIs(host(1));
  table->hostEntryIs(host(2));
  table->hostEntryIs(host(3));
  struct Case {
    Ptr<Vor::Entity> entity;
    Labels expected;
  };
  // A label is the attribute id, followed for a marker by a slash and its type: 0 begins, 1
  // aborts, 2 ends. The hardware's list goes from 261 to 263, so a gap in the ids must not stop a
  // full send.
  std::vector<Case> const cases = {
      {status, {"6", "258", "259", "260", "261/0", "261", "261", "261/2", "262", "263", "264", "265", "266", "267"}},
      {proto, {"6", "258", "259", "260", "261", "262", "263", "264", "265", "266", "267", "268", "269", "270", "271", "272",
               "273", "274", "275/0", "275", "275/2"}},
      {hardware, {"6", "258", "259", "260", "261", "263"}},
      {table, {"6", "258/0", "258", "258", "258", "258/2"}},
  };
  for (Case const& c : cases) {
    publisher->mount(c.entity);
    Messages const written = tape.take();
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(label(written.front()), "136") << "the announcement first";
    // Only the messages of this entity are compared. The publisher may write about others too, and
    // the announcement is checked separately above.
    EXPECT_EQ(labels(written, eid(c.entity.ptr())), c.expected) << Vor::VorType::qualifiedName(c.entity->fwkType()).string();
  }
  pump();
  EXPECT_EQ(copyOf<Mlag::HostTable>()->hostEntry().size(), 3u);
  // An empty collection still goes between its markers.
  Ptr<Mlag::ProtoStatus> const empty = Mlag::protoStatusFactory("empty");
  publisher->mount(empty);
  Labels const sent = labels(tape.take(), eid(empty.ptr()));
  EXPECT_EQ(Labels(sent.end() - 2, sent.end()), (Labels{"275/0", "275/2"}));
}

TEST_F(StatusLog, AFlowOutOwesWhatItsStartAttributeSays) {
  // Bits follow the order of the full send, bit 0 standing for 6. For the status, bits 1 to 3 are
  // 258 to 260, bit 4 is the collection 261, bits 5 to 10 are 262 to 267. A scalar's bit is set
  // when it is owed; a collection's bit is set when it is already synced. Starting at 0 gives
  // 0x7ef, all but bit 4; at 262, 0x7f0 adds bit 4 because the collection lies behind; at 261,
  // 0x7e0 leaves it clear.
  std::vector<TestSupport::OwedWord> const cases = {
      {status, 0, 0x7ef},     {status, 6, 0x7ef},     {status, 2147483647, 0x10}, {status, 262, 0x7f0},
      {status, 261, 0x7e0},   {proto, 0, 0x3ffff},    {proto, 2147483647, 0x40000}, {proto, 275, 0x0},
      {proto, 276, 0x40000},  {hardware, 0, 0x3f},    {hardware, 260, 0x38},       {hardware, 2147483647, 0x0},
      {hardware, 262, 0x20},  {table, 0, 0x1},        {table, 259, 0x2},           {table, 258, 0x0},
  };
  TestSupport::expectOwedWords(cases);
  // The synced bit clear is something owed, even for an empty collection.
  EXPECT_TRUE(status->vorTable()->flowOut(2147483647)->hasDirtyAttributes() == false);
  // The word for the maximal start is 0x10, a bit set with nothing owed, while 261 gives a clear
  // bit 4 and so a debt. Testing the word for non-zero would get the first of these wrong.
  EXPECT_TRUE(status->vorTable()->flowOut(261)->hasDirtyAttributes());
}

// ---------------------------------------------------------------------------------------------
// Deferring and resuming

TEST_F(StatusLog, BothReferencesConvergeWithTheirTargetsMadeOnTheOtherSide) {
  Ptr<Interface::EthIntfStatus> const eth = new Interface::EthIntfStatus("Ethernet49");
  Ptr<Interface::VlanIntfStatus> const vlan = new Interface::VlanIntfStatus("Vlan4094");
  // Neither interface is mounted by the test. Mounting the status has to bring them along, or the
  // copy would have nothing to refer to.
  status->peerLinkIntfIs(eth);
  status->localInterfaceIs(vlan);
  status->peerMacAddrIs(mac(1));
  Ptr<Mlag::Config> const config = Mlag::configFactory("config");
  Ptr<Interface::EthIntfConfig> const ethConfig = new Interface::EthIntfConfig("Ethernet49");
  Ptr<Interface::VlanIntfConfig> const vlanConfig = new Interface::VlanIntfConfig("Vlan4094");
  config->localInterfaceIs(vlanConfig);
  config->peerLinkIntfIs(ethConfig);
  config->intfConfigIs(intf("Ethernet1"), Mlag::IntfConfig("x"));
  config->maxVersionIs(9);
  publisher->mount(status);
  publisher->mount(config);
  pump();
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
  Mlag::Status* const s = copyOf<Mlag::Status>();
  Mlag::Config* const c = copyOf<Mlag::Config>();
  // Both must exist before anything below dereferences them.
  ASSERT_TRUE(s && c);
  EXPECT_EQ(Vor::reflectiveDifference(*status, *s), "");
  EXPECT_EQ(Vor::reflectiveDifference(*config, *c), "");
  ASSERT_TRUE(s->peerLinkIntf() && s->localInterface());
  EXPECT_NE(s->peerLinkIntf().ptr(), eth.ptr()) << "the copy refers to a copy of its own";
  EXPECT_EQ(s->peerLinkIntf()->name(), "Ethernet49");
  EXPECT_EQ(c->localInterface()->name(), "Vlan4094");
  EXPECT_EQ(c->maxVersion(), 9u) << "what follows the references arrived";
  EXPECT_EQ(c->intfConfig().size(), 1u);
  // A reference cleared, then aimed at an entity that has no id yet.
  Ptr<Interface::EthIntfStatus> const other = new Interface::EthIntfStatus("Ethernet50");
  // The pump between the two changes lets the copy be seen at null. Without it the final name
  // would be checked but not that clearing a reference reaches the other side.
  status->peerLinkIntfIs(nullptr);
  pump();
  EXPECT_EQ(s->peerLinkIntf(), nullptr);
  status->peerLinkIntfIs(other);
  pump();
  ASSERT_TRUE(s->peerLinkIntf());
  EXPECT_EQ(s->peerLinkIntf()->name(), "Ethernet50");
}

TEST_F(StatusLog, AReferenceWhoseTargetCannotBeAnnouncedYetWaitsForALaterPass) {
  Vor::EntityId const s = mounted(status);
  Ptr<Interface::VlanIntfStatus> const vlan = new Interface::VlanIntfStatus("Vlan10");
  // Held: the writer defers, and the target is not announced before the pass.
  publisher->holdIs(true);
  status->localInterfaceIs(vlan);
  // A plain scalar, 263, changed behind the reference 260. It shows that the hold puts off every
  // kind of write, and that the pass later sends both in id order.
  status->failoverIs(true);
  EXPECT_TRUE(tape.take().empty());
  // Lifting the hold runs the pass within this call: the tape is read next without a pump.
  publisher->holdIs(false);
  Messages const written = tape.take();
  Labels all;
  for (auto const& m : written) all.push_back(label(m));
  // At least the announcement of the VLAN, the reference and the failover flag. The VLAN's own
  // messages may stand among them, hence a lower bound here and a filtered list below.
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(all[0], "136") << "the target's announcement before the reference";
  EXPECT_EQ(labels(written, s), (Labels{"260", "263"}));
  pump();
  ASSERT_TRUE(copyOf<Mlag::Status>()->localInterface());
  EXPECT_EQ(copyOf<Mlag::Status>()->localInterface()->name(), "Vlan10");
}

TEST_F(StatusLog, ALongNegotiationTextGoesOutInPiecesOutsideAPassInOneAndWhileResynchronising) {
  std::string const longText(100000, 'n');
  Vor::EntityId const s = mounted(status);
  // Outside a pass at most the first piece goes out at once; the rest with the next pass.
  status->negotiationStatusIs(Vor::String8(longText));
  EXPECT_EQ(labels(tape.take(), s), Labels{"264"});
  publisher->flowOutPasses();
  EXPECT_EQ(labels(tape.take(), s), (Labels{"264", "264", "264"}));
  pump();
  EXPECT_EQ(copyOf<Mlag::Status>()->negotiationStatus().size(), longText.size());
  // In a full send that the output interrupts after each piece.
  Ptr<Mlag::Status> const other = Mlag::statusFactory("other");
  other->negotiationStatusIs(Vor::String8(longText + "x"));
  // The gate lets one message of attribute 264 through and then stops the output, so mounting
  // leaves off inside the text, with the first piece as the last message written.
  gate->closeAfter(1, 264);
  publisher->mount(other);
  Vor::EntityId const o = eid(other.ptr());
  EXPECT_EQ(labels(tape.take(), o).back(), "264");
  // The gate is set again around each pass so that the text has to be taken up from where it
  // stopped. What is checked is the result: the copy ends with the full 100001 characters, none
  // lost or sent twice.
  for (int piece = 2; piece <= 4; ++piece) {
    gate->closeAfter(1, 264);
    publisher->flowOutPasses();
    gate->open();
    gate->closeAfter(1, 264);
  }
  gate->open();
  pump();
  // Two copies of this type now exist, so this one is looked up by its id; copyOf would return
  // whichever comes first.
  Mlag::Status const* copy = dynamic_cast<Mlag::Status const*>(subscriber->agent(o)->vorNotifierEntity());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->negotiationStatus().size(), longText.size() + 1);
  // While held: nothing at once, everything once the hold is lifted.
  tape.take();
  publisher->holdIs(true);
  // In contrast to the setter outside a pass, not even the first piece may go out while held. The
  // pass run by lifting the hold then sends all four together.
  status->negotiationStatusIs(Vor::String8(longText + "yz"));
  EXPECT_TRUE(tape.take().empty());
  publisher->holdIs(false);
  EXPECT_EQ(labels(tape.take(), s), (Labels{"264", "264", "264", "264"}));
  pump();
  EXPECT_EQ(copyOf<Mlag::Status>()->negotiationStatus().size(), longText.size() + 2);
  // An empty text is one empty piece.
  status->negotiationStatusIs("");
  Messages const empty = tape.take();
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty.front(), msg(s, 264, true, 0, {"text piece ''"}));
  pump();
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
}

TEST_F(StatusLog, KeysOwedDuringAFullSendFollowItsEndMarkerInTheSameCall) {
  for (int i = 1; i <= 4; ++i) status->intfStatusIs(intf("Ethernet" + std::to_string(i)), intfStatus(U32(i)));
  // The keys are read back in the collection's own order, the order a full send walks, so that
  // order[0] is surely among those sent before the stop and order[3] surely is not. The interface
  // names would not tell.
  std::vector<Orvek::IntfId> order;
  for (auto const& e : status->intfStatus()) order.push_back(e.key);
  // The full send stops after its second element.
  gate->closeAfter(2, 261);
  publisher->mount(status);
  Vor::EntityId const s = eid(status.ptr());
  EXPECT_EQ(labels(tape.take(), s), (Labels{"6", "258", "259", "260", "261/0", "261", "261"}));
  // One element it passed changes, one it has not reached goes.
  status->intfStatusIs(order[0], intfStatus(10));
  status->intfStatusDel(order[3]);
  EXPECT_TRUE(tape.take().empty());
  gate->open();
  // The rest of the elements, the end marker, then the owed keys (the changed one, and the removal
  // of the one it never reached), in the same call: 262 follows.
  EXPECT_EQ(labels(tape.take(), s), (Labels{"261", "261/2", "261", "-261", "262", "263", "264", "265", "266", "267"}));
  pump();
  EXPECT_EQ(Vor::reflectiveDifference(*status, *copyOf<Mlag::Status>()), "");
}

TEST_F(StatusLog, AFullSendResumesAfterABookmarkedKeyThatWasRemovedMeanwhile) {
  for (U16 i = 1; i <= 8; ++i) {
    status->intfStatusIs(intf("Ethernet" + std::to_string(i)), intfStatus(i));
    proto->mlagToRemoteIntfIs(Vor::String8("m" + std::to_string(i)), intf("Ethernet" + std::to_string(i)));
    table->hostEntryIs(host(i));
  }
  // The bookmark gives its key as an untyped pointer, so each case casts it to the key type of its
  // own collection. The cast must match the attribute id beside it.
  struct Case {
    Ptr<Vor::Entity> entity;
    Vor::AttributeId id;
    std::function<void(void const*)> remove;
  };
  std::vector<Case> const cases = {
      {status, 261, [&](void const* k) { status->intfStatusDel(*static_cast<Orvek::IntfId const*>(k)); }},
      {proto, 275, [&](void const* k) { proto->mlagToRemoteIntfDel(*static_cast<Vor::String8 const*>(k)); }},
      {table, 258, [&](void const* k) { table->hostEntryDel(*static_cast<Mlag::HostEntryKey const*>(k)); }},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.id);
    // Stops the full send after three of the eight elements, which leaves a bookmark in the
    // collection.
    gate->closeAfter(3, c.id);
    publisher->mount(c.entity);
    Agent* const agent = publisher->agentOf(c.entity.ptr());
    Vor::AttrRow const* const row = c.entity->vorTable()->row(c.id);
    // An agent with nothing left to send has no flow-out, so this also proves that the gate really
    // did stop the send before the bookmark is used.
    ASSERT_TRUE(agent->flowOut() && agent->flowOut()->keyed(*row).bookmark->has());
    // The removed key is the one the send would have gone on with. The resumed walk must find its
    // place without it, neither starting again nor skipping a neighbour.
    c.remove(agent->flowOut()->keyed(*row).bookmark->key());
    gate->open();
    pump();
    Vor::Entity const* const copy = subscriber->agent(eid(c.entity.ptr()))->vorNotifierEntity();
    EXPECT_EQ(Vor::reflectiveDifference(*c.entity, *copy), "");
    EXPECT_EQ(std::count_if(tape.messages.begin(), tape.messages.end(),
                            [&](Message const& m) { return label(m) == std::to_string(c.id) + "/0"; }),
              1)
        << "no second begin marker";
    // Three elements before the stop and four after it make seven: eight were put in and the one
    // removed had not been sent. A removal has the label with a minus sign and is not counted.
    EXPECT_EQ(std::count_if(tape.messages.begin(), tape.messages.end(),
                            [&](Message const& m) { return label(m) == std::to_string(c.id); }),
              7)
        << "every element left, once";
    // Needed between the cases because the counts above are not filtered by entity. The status and
    // the proto status also send an attribute 258, which would otherwise be added to the host
    // table's.
    tape.take();
  }
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
}

TEST_F(StatusLog, TheHardwarePassOnDemandWritesWhatWasPutOffAndIsNotStoppedByAnOldBlock) {
  Vor::EntityId const h = mounted(hardware);
  publisher->holdIs(true);
  // Both setters run while held, so they only mark their attributes as dirty. That is what creates
  // the flow-out asserted below.
  hardware->mlagHwReadyIs(false);
  hardware->reloadDelayIs(1.0);
  Agent* const agent = publisher->agentOf(hardware.ptr());
  ASSERT_TRUE(agent->flowOut());
  // Bit 0 stands for 6 and bit 1 for 258, so bit 2 is 259 and bit 4 is 261, the two attributes the
  // pass writes once the hold is lifted.
  EXPECT_EQ(agent->flowOut()->vorDirtyBitSet0(), 0x14u) << "bits 2 and 4";
  // A blocked bit left from before does not stop the pass at 6.
  agent->flowOut()->vorDataBitsIs(Vor::NboAttrLog::FlowOut::kBlocked);
  tape.take();
  publisher->holdIs(false);
  EXPECT_EQ(labels(tape.take(), h), (Labels{"259", "261"}));
  EXPECT_EQ(agent->flowOut(), nullptr) << "a pass that sent everything drops the flow-out";
  pump();
  EXPECT_FALSE(copyOf<Mlag::Hardware::Status>()->mlagHwReady());
  // A pass that resumes at 261 writes 261 and 263 only; at 262 or above 263, nothing.
  Ptr<Vor::NboAttrLog::FlowOut> const whole = hardware->vorTable()->flowOut(0);
  agent->flowOutDel();
  struct Case {
    Vor::AttributeId resume;
    Labels expected;
  };
  // To resume, the id must be one the type really sends. 262 falls in the gap before 263 and 7
  // lies between 6 and 258: neither is rounded up to the next attribute, and the pass writes
  // nothing. 0 stands for the start and gives the whole list.
  std::vector<Case> const cases = {{261, {"261", "263"}}, {262, {}}, {264, {}}, {7, {}}, {0, {"6", "258", "259", "260", "261", "263"}}};
  for (Case const& c : cases) {
    // The flag is toggled rather than set to a value, so that it is a real change in every turn of
    // the loop.
    EXPECT_EQ(passFrom(hardware.ptr(), c.resume, 6, [&] { hardware->mlagSupportedIs(!hardware->mlagSupported()); }, tape),
              c.expected)
        << c.resume;
  }
}

// ---------------------------------------------------------------------------------------------
// Receiving

TEST_F(StatusLog, MarkersReplaceEachCollectionWithWhatCameBetweenThem) {
  status->intfStatusIs(intf("Ethernet1"), intfStatus(1));
  status->intfStatusIs(intf("Ethernet2"), intfStatus(2));
  proto->mlagToRemoteIntfIs("a", intf("Ethernet1"));
  proto->mlagToRemoteIntfIs("b", intf("Ethernet2"));
  table->hostEntryIs(host(1));
  table->hostEntryIs(host(2));
  Vor::EntityId const s = mounted(status);
  Vor::EntityId const p = mounted(proto);
  Vor::EntityId const t = mounted(table);
  // Each case works on a collection that holds two elements when the loop reaches it, and brings
  // it to 2, 1 and 0 in turn.
  struct Case {
    char const* what;
    Vor::EntityId eid;
    Vor::AttributeId attr;
    std::function<void()> one;  // a message naming the second element again
    // Looks the copy up at each call, so the size is the one after the latest delivery.
    std::function<U32()> size;
  };
  std::vector<Case> const cases = {
      {"intfStatus", s, 261,
       [&] { send(s, 261, true, 0, [](Ptr<Out> const& o) { o << intf("Ethernet2") << intfStatus(2); }); },
       [&] { return copyOf<Mlag::Status>()->intfStatus().size(); }},
      {"mlagToRemoteIntf", p, 275,
       [&] { send(p, 275, true, 0, [](Ptr<Out> const& o) {
         o->writeString("b");
         o << intf("Ethernet2");
       }); },
       [&] { return copyOf<Mlag::ProtoStatus>()->mlagToRemoteIntf().size(); }},
      {"hostEntry", t, 258, [&] { send(t, 258, true, 0, [](Ptr<Out> const& o) { o << host(2); }); },
       [&] { return copyOf<Mlag::HostTable>()->hostEntry().size(); }},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    // An abort leaves everything in place.
    sendMarker(c.eid, c.attr, kBegin);
    sendMarker(c.eid, c.attr, kAbort);
    deliver();
    EXPECT_EQ(c.size(), 2u);
    // Begin, one element, end: the other goes.
    sendMarker(c.eid, c.attr, kBegin);
    c.one();
    sendMarker(c.eid, c.attr, kEnd);
    deliver();
    EXPECT_EQ(c.size(), 1u);
    // Sync mode 2 while applying opens the transaction, another mode closes it.
    sendSyncMode(c.eid, 2);
    sendSyncMode(c.eid, 1);
    deliver();
    EXPECT_EQ(c.size(), 0u);
    Agent* const agent = subscriber->agent(c.eid);
    // With the transaction closed the agent must keep no receiving state, or a later message could
    // be taken as part of it.
    EXPECT_EQ(agent->flowIn(), nullptr);
  }
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
}

TEST_F(StatusLog, ANegotiationAbortInsideAnOpenInterfaceTransactionDropsOnlyTheText) {
  status->intfStatusIs(intf("Ethernet1"), intfStatus(1));
  status->intfStatusIs(intf("Ethernet2"), intfStatus(2));
  status->negotiationStatusIs("old");
  Vor::EntityId const s = mounted(status);
  sendMarker(s, 261, kBegin);
  // Only four of the eight characters announced, so the text is still incomplete when the abort
  // arrives.
  sendPiece(s, 264, 8, 0, "stal");
  sendMarker(s, 264, kAbort);
  sendPiece(s, 264, 5, 0, "fresh");
  send(s, 261, true, 0, [](Ptr<Out> const& o) { o << intf("Ethernet1") << intfStatus(1); });
  sendMarker(s, 261, kEnd);
  // Two transactions are open on one agent, for 261 and for 264. The abort names 264 and must
  // leave the other alone: otherwise the end marker for 261 would find nothing to close and
  // Ethernet2 would survive, giving 2 instead of 1.
  deliver();
  Mlag::Status* const copy = copyOf<Mlag::Status>();
  EXPECT_EQ(copy->negotiationStatus(), "fresh") << "not appended to the dropped pieces";
  EXPECT_EQ(copy->intfStatus().size(), 1u) << "the end marker found its transaction";
  EXPECT_EQ(copyAgent<Mlag::Status>()->flowIn(), nullptr);
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
}

TEST_F(StatusLog, AReferenceOfTheWrongClassIsRefusedApplyingOrAnswering) {
  Ptr<Interface::VlanIntfStatus> const vlan = new Interface::VlanIntfStatus("Vlan1");
  status->localInterfaceIs(vlan);
  Vor::EntityId const s = mounted(status);
  // The VLAN has an id although the test never mounted it: it was announced as the target of the
  // status's reference.
  Vor::EntityId const v = eid(vlan.ptr());
  // The VLAN's id where an Ethernet interface belongs.
  send(s, 259, true, 0, [&](Ptr<Out> const& o) { o->writeU64(v); });
  deliver();
  EXPECT_EQ(subscriber->lastError(), "Entity is the wrong type");
  EXPECT_EQ(copyOf<Mlag::Status>()->peerLinkIntf(), nullptr);
  Ptr<Out> const bytes = new Out;
  bytes->writeU64(v);
  Ptr<Vor::NboAttrLog::In> const in = new Vor::NboAttrLog::In(bytes->bytes());
  // Called directly, the handler lets the exception out. The same bytes arriving through the
  // connection were turned into a refusal with an error text. The 8 is the length of the one U64
  // in the input.
  EXPECT_THROW(copyAgent<Mlag::Status>()->handleAttrDeserialization(259, 0, 8, in), Vor::AttrLogEntityException);
  // The right class applies.
  send(s, 260, true, 0, [&](Ptr<Out> const& o) { o->writeU64(0); });
  deliver();
  EXPECT_EQ(copyOf<Mlag::Status>()->localInterface(), nullptr);
}

TEST_F(StatusLog, UndeclaredEnumeratorsAreStoredInAScalarAndRefusedInsideAValue) {
  status->intfStatusIs(intf("Ethernet1"), intfStatus(1));
  Vor::EntityId const s = mounted(status);
  Vor::EntityId const t = mounted(table);
  send(s, 258, true, 0, [](Ptr<Out> const& o) { o->writeS32(77); });
  deliver();
  EXPECT_EQ(static_cast<U32>(copyOf<Mlag::Status>()->mlagState()), 77u);
  EXPECT_EQ(subscriber->unknownEnums(), 1u);
  // Counted from here, so that the two refusals below are measured on their own.
  std::size_t const refused = subscriber->refused();
  // The fields stand in the order in which the value is written, and only the 9 is out of range.
  // The change count of 5 is the witness: the copy still showing 1 means that no part of the value
  // was taken over.
  send(s, 261, true, 0, [](Ptr<Out> const& o) {
    o << intf("Ethernet1");
    o->writeS32(9);  // no MlagLinkStatus has 9
    o->writeS32(0);
    o->writeString("");
    o->writeS32(0);
    o->writeS32(0);
    o->writeSeconds(0);
    o->writeU32(5);
  });
  // Here the bad number is the very last field, so the entry must be read to its end before the
  // table is touched. Otherwise host 3 would already be in it.
  send(t, 258, true, 0, [](Ptr<Out> const& o) {
    o << hostKey(3);
    o->writeString("x");
    o->writeU32(1);
    o->writeSeconds(0);
    o->writeS32(60);  // no EntryType has 60
  });
  deliver();
  EXPECT_EQ(subscriber->refused(), refused + 2);
  EXPECT_EQ(copyOf<Mlag::Status>()->intfStatus(intf("Ethernet1")).changeCount(), 1u);
  EXPECT_EQ(copyOf<Mlag::HostTable>()->hostEntry().size(), 0u);
  EXPECT_EQ(subscriber->unknownEnums(), 1u) << "nothing counted for a value's enumerator";
  // A refusal leaves the handler by another way than success does, and the applying flag has to be
  // cleared on that way too.
  EXPECT_FALSE(copyAgent<Mlag::Status>()->flag(Agent::kApplying));
}

// Hears the copy's reloadDelay.
struct HardwareHeard : Mlag::Hardware::Status::Notifiee {
  int reloadDelays = 0;
  void onReloadDelay() override { ++reloadDelays; }
};

TEST_F(StatusLog, AReceivedZeroKeepsTheSignItWasSentWithAndNotifiesNobody) {
  Vor::EntityId const h = mounted(hardware);
  auto* const copy = copyOf<Mlag::Hardware::Status>();
  copy->isNondestructingIs(false);
  Ptr<HardwareHeard> const heard = new HardwareHeard;
  heard->isRegisteredNotifieeIs(true);
  heard->notifierIs(Ptr<Vor::PtrInterface const>(copy));
  // The first zero does notify, so the copy held some other value before. From here on the count
  // moves only if the comparison finds a difference.
  send(h, 261, true, 0, [](Ptr<Out> const& o) { o->writeSeconds(0.0); });
  deliver();
  EXPECT_EQ(heard->reloadDelays, 1);
  EXPECT_FALSE(std::signbit(copy->reloadDelay()));
  // In floating point -0.0 == 0.0 holds, so the comparison sees no change, yet the sign bit
  // differs. The value therefore has to be stored even when nobody is notified.
  send(h, 261, true, 0, [](Ptr<Out> const& o) { o->writeSeconds(-0.0); });
  deliver();
  EXPECT_EQ(heard->reloadDelays, 1) << "the same value: nobody is told";
  EXPECT_TRUE(std::signbit(copy->reloadDelay())) << "but the copy holds the bits it was sent";
  // A NaN is a change every time.
  for (int i = 0; i < 2; ++i) send(h, 261, true, 0, [](Ptr<Out> const& o) { o->writeSeconds(std::nan("")); });
  deliver();
  EXPECT_EQ(heard->reloadDelays, 3);
  EXPECT_TRUE(std::isnan(copy->reloadDelay()));
}

TEST_F(StatusLog, ASyncModeMessageFromAReadOnlyPeerChangesTheModeAndLeavesTheCollectionsWhole) {
  status->intfStatusIs(intf("Ethernet1"), intfStatus(1));
  table->hostEntryIs(host(1));
  Vor::EntityId const s = mounted(status);
  Vor::EntityId const t = mounted(table);
  // Set only after the copies were made and filled, so that what is refused or ignored from here
  // on is judged against a complete state.
  subscriber->peerIsReadOnlyIs(true);
  // The same two messages from a writable peer empty a collection, as the marker test shows. Here
  // the mode still ends at 1, but no transaction may be opened, so nothing is swept.
  for (Vor::EntityId const e : {s, t}) {
    sendSyncMode(e, 2);
    sendSyncMode(e, 1);
  }
  deliver();
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
  EXPECT_EQ(copyAgent<Mlag::Status>()->syncMode(), 1u);
  EXPECT_EQ(copyOf<Mlag::Status>()->intfStatus().size(), 1u);
  EXPECT_EQ(copyOf<Mlag::HostTable>()->hostEntry().size(), 1u);
  // Handed over with an input: the same.
  Ptr<Out> const bytes = new Out;
  bytes->writeU32(2);
  Ptr<Vor::NboAttrLog::In> const in = new Vor::NboAttrLog::In(bytes->bytes());
  copyAgent<Mlag::HostTable>()->handleAttrDeserialization(Vor::NboAttrLog::kSyncModeAttrId, 0, 4, in);
  EXPECT_EQ(copyAgent<Mlag::HostTable>()->syncMode(), 2u);
  // An entry marked for deletion would mean that mode 2 had begun a replacement after all, and a
  // later change of mode could then remove it.
  EXPECT_FALSE(copyOf<Mlag::HostTable>()->hostEntry().begin()->value->vorMarkedForDeletion());
  // Its markers and updates stay refused.
  sendMarker(t, 258, kBegin);
  send(t, 258, true, 0, [](Ptr<Out> const& o) { o << host(5); });
  deliver();
  // One for the begin marker and one for host 5. The mode messages before them were accepted and
  // add nothing.
  EXPECT_EQ(subscriber->refused(), 2u);
  EXPECT_EQ(copyOf<Mlag::HostTable>()->hostEntry().size(), 1u);
}

// A host table that records its virtual members' calls.
class WatchedTable : public Mlag::HostTable {
 public:
  using Mlag::HostTable::HostTable;
  // The call is noted first and then passed to the base, so the list keeps the order of the calls
  // and the table still changes as usual. The receiving side must go through these virtual
  // members; a direct write to the collection would leave no trace here.
  void hostEntryIs(Mlag::HostEntry const& e) override {
    calls.push_back("set " + std::to_string(e.hostKey().vlanId()));
    Mlag::HostTable::hostEntryIs(e);
  }
  Mlag::HostEntry hostEntryDel(Mlag::HostEntryKey const& k) override {
    calls.push_back("del " + std::to_string(k.vlanId()));
    return Mlag::HostTable::hostEntryDel(k);
  }
  std::vector<std::string> calls;
};

TEST_F(StatusLog, AReceivingDerivedTableSeesTheReceivedSetsRemovalsAndTheSweep) {
  // A derived table mounted on a connection of its own; what its peer sends reaches it through
  // its virtual members.
  Ptr<WatchedTable> const watched = new WatchedTable("hosts");
  watched->hostEntryIs(host(1));
  Vor::LocalConnectionPair local;
  Ptr<Vor::AttrLogConnection> const from = new Vor::AttrLogConnection(local.end(0).out(), local.end(0).in(), 0);
  Ptr<Vor::AttrLogConnection> const to = new Vor::AttrLogConnection(local.end(1).out(), local.end(1).in(), 1);
  from->mount(watched);
  // Each round lets both ends read what the other wrote. The receiving end goes first because
  // mounting has already written the full send.
  for (int i = 0; i < 10; ++i) {
    to->poll();
    from->poll();
  }
  ASSERT_EQ(to->entities().size(), 1u);
  Vor::Entity* const mirror = to->entities().front().ptr();
  Vor::EntityId const m = from->agentOf(watched.ptr())->entityId();
  // Drops the "set 1" from the test's own insertion, so that only calls caused by received
  // messages are compared.
  watched->calls.clear();
  // Messages from the mirror's side reach the watched table: sets, a removal, then a full send
  // that leaves one entry out.
  Ptr<Out> const back = new Out(local.end(1).out());
  auto const sendBack = [&](Vor::AttributeId attr, std::function<void(Ptr<Out> const&)> const& payload, U32 code,
                            bool variable, U32 fixed) {
    TestSupport::writeMessage(back, m, attr, variable, fixed, payload, code);
  };
  // A marker is two U32, its type and a zero, hence the fixed length of 8. Its code is what sets
  // it apart from an update of the same attribute.
  auto const marker = [&](U32 type) {
    sendBack(258, [&](Ptr<Out> const& o) {
      o->writeU32(type);
      o->writeU32(0);
    }, Vor::NboAttrLog::kCodeTransactionMarker, false, 8);
  };
  // The table starts with 1. Sets and removal take it to 1, 3, 4 and then 1, 4. Between the
  // markers only 5 is named, so the end marker sweeps 1 and 4 and leaves 5 alone.
  sendBack(258, [](Ptr<Out> const& o) { o << host(3); }, 0, true, 0);
  sendBack(258, [](Ptr<Out> const& o) { o << host(4); }, 0, true, 0);
  sendBack(-258, [](Ptr<Out> const& o) { o << hostKey(3); }, 0, true, 0);
  marker(kBegin);
  sendBack(258, [](Ptr<Out> const& o) { o << host(5); }, 0, true, 0);
  marker(kEnd);
  from->poll();
  EXPECT_EQ(from->refused(), 0u) << from->lastError();
  std::vector<std::string> const expected = {"set 3", "set 4", "del 3", "set 5"};
  ASSERT_EQ(watched->calls.size(), 6u) << "two removals by the sweep";
  EXPECT_EQ(std::vector<std::string>(watched->calls.begin(), watched->calls.begin() + 4), expected);
  // The sweep follows the collection's order, which the test does not rely on, so its two removals
  // are compared as a set. The four calls before them have a fixed order.
  EXPECT_EQ(std::set<std::string>(watched->calls.begin() + 4, watched->calls.end()),
            (std::set<std::string>{"del 1", "del 4"}));
  EXPECT_EQ(watched->hostEntry().size(), 1u);
  // What the peer sent is not sent back to it.
  auto const* copy = dynamic_cast<Mlag::HostTable const*>(mirror);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->hostEntry().size(), 1u);
  EXPECT_TRUE(copy->hostEntry().contains(hostKey(1)));
}

// ---------------------------------------------------------------------------------------------
// The framework's agent operations

TEST_F(StatusLog, TheAgentForAMessageChannelIsTheFirstOtherAgentOfTheEntity) {
  std::vector<std::unique_ptr<Vor::LocalConnectionPair>> pairs;
  std::vector<Ptr<Vor::AttrLogConnection>> ends;
  std::vector<Ptr<Agent>> agents;
  for (Ptr<Vor::Entity> const& e : std::vector<Ptr<Vor::Entity>>{status, hardware, Mlag::configFactory("c")}) {
    pairs.clear();
    ends.clear();
    agents.clear();
    // The same entity is mounted on one more connection in each turn, so the answers are checked
    // with one, two and three agents.
    for (int n = 1; n <= 3; ++n) {
      pairs.push_back(std::make_unique<Vor::LocalConnectionPair>());
      ends.push_back(new Vor::AttrLogConnection(pairs.back()->end(0).out(), pairs.back()->end(0).in(), 0));
      agents.push_back(ends.back()->mount(e));
      SCOPED_TRACE(std::to_string(n) + " connection ends");
      if (n == 1) {
        // The agent asking is the only one, and it is never its own answer.
        EXPECT_EQ(e->vorNboAttrLogSaForMsgChannel(agents[0]), nullptr);
        continue;
      }
      // The agents stand at the head of the observers, the one registered last first.
      EXPECT_EQ(e->vorNboAttrLogSaForMsgChannel(agents[0]), agents.back());
      // With three agents the head is agents[2]. When the head itself asks, it is passed over and
      // the next, agents[1], is the answer. A null argument excludes nobody and gives the head.
      EXPECT_EQ(e->vorNboAttrLogSaForMsgChannel(agents.back()), agents[n - 2]);
      EXPECT_EQ(e->vorNboAttrLogSaForMsgChannel(nullptr), agents.back());
    }
  }
}

TEST_F(StatusLog, ARemountInTheMiddleOfAFullSendSendsTheEntityWholeAgain) {
  for (U16 i = 1; i <= 12; ++i) table->hostEntryIs(host(i));
  gate->closeAfter(4, 258);
  publisher->mount(table);
  Vor::EntityId const t = eid(table.ptr());
  Agent* const agent = publisher->agentOf(table.ptr());
  Vor::AttrRow const* const row = table->vorTable()->row(258);
  ASSERT_TRUE(agent->flowOut() && agent->flowOut()->keyed(*row).bookmark->has()) << "stopped inside the collection";
  tape.take();
  // Remounted while the output is still short: once it has room, the open transaction is aborted
  // first, then everything goes again from the start.
  EXPECT_TRUE(publisher->remount(table.ptr()));
  EXPECT_TRUE(tape.take().empty());
  gate->open();
  // 258/1 is the abort. The reader has seen a begin marker and four hosts; unless that transaction
  // is dropped first, a second begin marker would fall inside it. All twelve hosts then follow,
  // the four sent before included.
  Labels expected = {"258/1", "6", "258/0"};
  expected.insert(expected.end(), 12, "258");
  expected.push_back("258/2");
  EXPECT_EQ(labels(tape.take(), t), expected) << "everything again from the start";
  pump();
  EXPECT_EQ(Vor::reflectiveDifference(*table, *copyOf<Mlag::HostTable>()), "");
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
  EXPECT_FALSE(publisher->remount(proto.ptr())) << "not mounted";
  EXPECT_TRUE(agent->vorInstantiateSerialize());
  // The descriptor makes no child agent.
  auto const* descriptor = dynamic_cast<Vor::EntityDescriptor const*>(table->fwkType());
  ASSERT_TRUE(descriptor);
  descriptor->childAttrLogIs(nullptr, table, publisher->outPtr());
  // Still the table alone: asking the descriptor for a child has added no entity to the
  // connection.
  EXPECT_EQ(publisher->entities().size(), 1u);
}

}  // namespace
