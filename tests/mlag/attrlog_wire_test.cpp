// What the attribute-log agents of Mlag::Config and Mlag::VirtualMacConfig write: the messages of
// each writer kind as the output's recorder sees them (header fields, tokens, sections and
// primitives), the bytes that reach the other end where the recorder shows only a length, the
// announcement of an entity mounted without its parent, the flow-out's dirty state and the
// writers run by attribute id.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Interface/IntfStatus.h"
#include "mlag/Config.h"
#include "Vor/AttrLog.h"
#include "support/Wire.h"

namespace {

using Mlag::Config;
using Mlag::VirtualMacConfig;
using Vor::Ptr;
using Agent = Vor::Entity::VorNboAttrLogSa;
using ConfigFlowOut = Config::VorNboAttrLogSa::FlowOut;
using VmcFlowOut = VirtualMacConfig::VorNboAttrLogSa::FlowOut;
using TestSupport::label;
using TestSupport::marker;
using TestSupport::Message;
using TestSupport::Messages;
using TestSupport::msg;
using TestSupport::Tape;

// Takes ints so that the tests can list plain numbers and shifted values without casts. Each one
// is cut to a byte, so callers keep them within 0 to 255.
std::vector<U8> bytesOf(std::initializer_list<int> bytes) { return std::vector<U8>(bytes.begin(), bytes.end()); }

std::vector<U8> payloadOf(Vor::NboAttrLog::Message const& m) {
  return std::vector<U8>(m.payload(), m.payload() + m.payloadSize);
}

// A text message's payload: three U32 values, 12 bytes in all, followed by the characters of this
// piece. The total is the length of the whole text, and the offset is where this piece belongs in
// it.
struct Piece {
  U32 total, offset, length;
  std::string bytes;
};

Piece pieceOf(Vor::NboAttrLog::Message const& m) {
  Ptr<Vor::NboAttrLog::In> const in = m.payloadReader();
  Piece p;
  p.total = in->nextU32();
  p.offset = in->nextU32();
  p.length = in->nextU32();
  // Sized by what is left in the payload and not by the length field, so that a test can compare
  // the two.
  p.bytes.resize(in->remaining());
  in->nextBytes(p.bytes.data(), p.bytes.size());
  return p;
}

// One publishing end; what it writes is recorded, and the frames that reach the other end are
// taken from there undecoded by any agent.
class AttrLogWire : public ::testing::Test {
 protected:
  void SetUp() override { publisher->out()->recorderIs(&tape); }
  void TearDown() override {
    // The tape is the last member and so is destroyed first, while the publisher still exists. The
    // recorder is taken off here so that nothing written during the teardown reaches a tape that
    // is gone.
    publisher->out()->recorderIs(nullptr);
    original->isNondestructingIs(false);  // a non-destructing entity would outlive its last reference
  }

  // Mounts `entity` and forgets what its mount wrote.
  Agent* mount(Ptr<Vor::Entity> const& entity) {
    // The raw pointer owns nothing; the tests use it while the entity stays mounted.
    Agent* const agent = publisher->mount(entity).ptr();
    // What is written shows up in two places, as frames at the other end and as messages on the
    // tape. Both are emptied, so that later counts cover only the change under test.
    arrived();
    tape.take();
    return agent;
  }
  // The frames that reached the other end since the last call.
  std::vector<Vor::NboAttrLog::Message> arrived() {
    // Reads the receiving end directly. No attribute log connection is attached to end 1 in this
    // fixture, so nothing else takes the frames away or answers them.
    std::vector<Vor::NboAttrLog::Message> out;
    std::vector<U8> frame;
    while (pair.end(1).in()->nextFrame(&frame)) out.push_back(Vor::NboAttrLog::decodeFrame(frame));
    return out;
  }

  Vor::LocalConnectionPair pair{1 << 20};
  Ptr<Vor::AttrLogConnection> publisher = new Vor::AttrLogConnection(pair.end(0).out(), pair.end(0).in(), 0);
  Ptr<Config> original = Mlag::configFactory("c");
  Tape tape;
};

// ---------------------------------------------------------------------------------------------
// The announcement and the full send of a mount

TEST_F(AttrLogWire, TheAnnouncementCarriesTheTypeNameTheConstructorArgumentAndTheEntityId) {
  // The header is addressed to entity id 1, while the id given to the new entity travels in
  // section 4. Only the first message is looked at here; the full send that follows it has its own
  // test.
  struct Case {
    char const* what;
    Ptr<Vor::Entity> entity;
    std::string typeName;
    std::string argument;
  };
  std::vector<Case> const cases = {
      {"configuration named c", original, "Mlag::Config", "c"},
      {"virtual MAC configuration of a protocol", new VirtualMacConfig("vrrp"), "Mlag::VirtualMacConfig", "vrrp"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    // Mounts through the connection and not through the fixture's helper, which would throw the
    // announcement away.
    Agent* const agent = publisher->mount(c.entity).ptr();
    ASSERT_TRUE(agent);
    EXPECT_EQ(agent->entityId() & 1, 1u) << "entity ids are odd";
    Messages const written = tape.take();
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.front(), (Message{"header eid=1 attr=136 variable=1 fixed=0 code=0 last=0", "token 1", "section 1",
                                        "string '" + c.typeName + "'", "section 3", "string '" + c.argument + "'",
                                        "section 4", "U64 " + std::to_string(agent->entityId()), "token 3"}));
    // The sections as they arrive: 1, 3 and 4, no section 2.
    auto const frames = arrived();
    ASSERT_FALSE(frames.empty());
    Ptr<Vor::NboAttrLog::In> const in = frames.front().payloadReader();
    std::vector<int> numbers;
    U8 number = 0;
    Ptr<Vor::NboAttrLog::In> section;
    while (in->nextSection(&number, &section)) {
      numbers.push_back(number);
      if (number == 1) {
        EXPECT_EQ(section->nextString(), c.typeName);
      }
      if (number == 3) {
        EXPECT_EQ(section->nextString(), c.argument);
      }
      if (number == 4) {
        EXPECT_EQ(section->nextU64(), agent->entityId());
      }
      // Reading one value must use up the section; anything left over would mean the writer put
      // more into it.
      EXPECT_EQ(section->remaining(), 0u) << "section " << int(number) << " holds one value";
    }
    EXPECT_EQ(numbers, (std::vector<int>{1, 3, 4}));
  }
}

// The ids missing from the expected list, 263 or 268 for example, are not sent at all. The 21 that
// remain are numbered from 0 in the same order by the flow-out's dirty bits: 6 is bit 0, 258 is
// bit 1, 259 is bit 2, 264 is bit 6, 265 is bit 7, 266 is bit 8, 278 is bit 16 and 283 is bit 20.
// The later tests on dirty state rest on this numbering.
TEST_F(AttrLogWire, AMountSendsEveryAttributeThatIsNoConstantInIdOrderAndTheCollectionBetweenMarkers) {
  original->intfConfigIs(Orvek::IntfId("Ethernet1"), Mlag::IntfConfig("a"));
  original->intfConfigIs(Orvek::IntfId("Ethernet2"), Mlag::IntfConfig("b"));
  original->intfConfigIs(Orvek::IntfId("Port-Channel7"), Mlag::IntfConfig("c"));
  Agent* const agent = publisher->mount(original).ptr();
  Vor::EntityId const e = agent->entityId();
  Messages written = tape.take();
  ASSERT_FALSE(written.empty());
  written.erase(written.begin());  // the announcement

  // The attributes and markers in the order they went out.
  std::vector<std::string> order;
  // A plain attribute is labelled by its id alone and a marker by id and code, so 266/0 opens the
  // collection and 266/2 closes it.
  for (Message const& m : written) order.push_back(label(m));
  std::vector<std::string> expected = {"6", "258", "259", "260", "261", "262", "264", "265", "266/0"};
  // One label for each element. The labels are alike, so the order of iteration does not matter
  // until the contents are compared below.
  for (auto const& entry : original->intfConfig()) {
    (void)entry;
    expected.push_back("266");
  }
  expected.insert(expected.end(), {"266/2", "267", "269", "270", "272", "273", "274", "276", "278", "280", "281", "282", "283"});
  EXPECT_EQ(order, expected);

  // The elements in the collection's iteration order, each with its key and value.
  std::size_t at = 9;
  // Eight attributes at 0 to 7 and the opening marker at 8 come first, so the elements start at 9.
  // With three of them the index ends at 12, where the closing marker is expected.
  for (auto const& entry : original->intfConfig()) {
    ASSERT_LT(at, written.size());
    EXPECT_EQ(written[at], msg(e, 266, true, 0,
                               {"U64 " + std::to_string(entry.key.intfId()),
                                "string '" + entry.value->value().value().stdString() + "'"}));
    ++at;
  }
  EXPECT_EQ(written[8], marker(e, 266, 0));
  EXPECT_EQ(written[at], marker(e, 266, 2));
  // A null reference is the entity id 0.
  EXPECT_EQ(written[3], msg(e, 260, true, 0, {"U64 0"}));
  EXPECT_EQ(written[7], msg(e, 265, true, 0, {"U64 0"}));
  EXPECT_EQ(written[0], msg(e, 6, false, 1, {"bool False"}));
  EXPECT_EQ(agent->flowOut(), nullptr) << "an on-demand agent drops the flow-out of a finished full send";

  // An empty collection: its two markers alone.
  Agent* const vmc = publisher->mount(new VirtualMacConfig("vrrp")).ptr();
  Messages vmcWritten = tape.take();
  // The announcement, attribute 6 and the two markers.
  ASSERT_EQ(vmcWritten.size(), 4u);
  EXPECT_EQ(vmcWritten[1], msg(vmc->entityId(), 6, false, 1, {"bool False"}));
  EXPECT_EQ(vmcWritten[2], marker(vmc->entityId(), 258, 0));
  EXPECT_EQ(vmcWritten[3], marker(vmc->entityId(), 258, 2));
}

// ---------------------------------------------------------------------------------------------
// One message per writer kind

TEST_F(AttrLogWire, EachWriterKindWritesOneMessageOfItsForm) {
  Orvek::IntfId const pc10("Port-Channel10");
  original->intfConfigIs(pc10, Mlag::IntfConfig("Mlag10"));
  Ptr<VirtualMacConfig> const vmc = new VirtualMacConfig("vrrp");
  Mlag::HostEntryKey const host(10, Orvek::EthAddr(0, 1, 2, 3, 4, 5));
  // Both entities are mounted before any case runs, and the helper drops their full sends, so each
  // case sees only the message of its own change.
  Vor::EntityId const e = mount(original)->entityId();
  Vor::EntityId const v = mount(vmc)->entityId();
  std::string const pc10Raw = "U64 " + std::to_string(pc10.intfId());
  U64 bits300;
  double const d300 = 300;
  // The expected bytes are taken from the double's bit pattern by shifting, which gives the same
  // result whatever the byte order of the host. 300 is 0x4072C00000000000, so the payload of the
  // delay is the four bytes 0, 0, 0, 1 followed by 0x40, 0x72, 0xC0 and five zeros.
  std::memcpy(&bits300, &d300, 8);

  struct Case {
    char const* what;
    std::function<void()> change;
    Message expected;
    std::vector<U8> payload;  // the bytes that arrive, where the recorder shows a length only
  };
  // The cases share their entities and depend on their order: an element has to be there before
  // the case that removes it. Numbers go out with the highest byte first, so 0x01020304, which the
  // recorder shows as 16909060, arrives as 1, 2, 3, 4. A removal carries the negated attribute id
  // and the key without a value.
  std::vector<Case> const cases = {
      {"bool", [&] { original->enabledIs(false); }, msg(e, 258, false, 1, {"bool False"}), bytesOf({0})},
      {"bool of the non-destructing mark", [&] { original->isNondestructingIs(true); }, msg(e, 6, false, 1, {"bool True"}),
       bytesOf({1})},
      {"U32", [&] { original->primaryPriorityIs(7); }, msg(e, 264, false, 4, {"U32 7"}), bytesOf({0, 0, 0, 7})},
      {"U32 of another attribute", [&] { original->unmountWaitSecsIs(0x01020304); },
       msg(e, 282, false, 4, {"U32 16909060"}), bytesOf({1, 2, 3, 4})},
      {"IpAddr", [&] { original->peerAddressIs(Orvek::IpAddr::fromHostOrder(0x0A010203)); },
       msg(e, 261, true, 0, {"bytes 4"}), bytesOf({10, 1, 2, 3})},
      {"ReloadDelay", [&] { original->reloadDelayIs(Mlag::ReloadDelay(Mlag::reloadDelayConfigured, 300)); },
       msg(e, 270, true, 0, {"S32 1", "double 300"}),
       bytesOf({0, 0, 0, 1, int(bits300 >> 56), int((bits300 >> 48) & 255), int((bits300 >> 40) & 255),
                int((bits300 >> 32) & 255), int((bits300 >> 24) & 255), int((bits300 >> 16) & 255),
                int((bits300 >> 8) & 255), int(bits300 & 255)})},
      {"ReloadDelay of the non-MLAG delay", [&] { original->reloadDelayNonMlagIs(Mlag::ReloadDelay(Mlag::reloadDelayConfigured, 0)); },
       msg(e, 273, true, 0, {"S32 1", "double 0"}), bytesOf({0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0})},
      {"collection element with a new value", [&] { original->intfConfigIs(pc10, Mlag::IntfConfig("x")); },
       msg(e, 266, true, 0, {pc10Raw, "string 'x'"}), {}},
      {"collection element removed", [&] { original->intfConfigDel(pc10); }, msg(e, -266, true, 0, {pc10Raw}), {}},
      {"element of a bool collection", [&] { vmc->virtualMacEntryIs(host, true); },
       msg(v, 258, true, 0, {"U16 10", "bytes 6", "bool True"}), bytesOf({0, 10, 0, 1, 2, 3, 4, 5, 1})},
      {"element of a bool collection removed", [&] { vmc->virtualMacEntryDel(host); },
       msg(v, -258, true, 0, {"U16 10", "bytes 6"}), bytesOf({0, 10, 0, 1, 2, 3, 4, 5})},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    // The whole tape is compared, so an extra message fails the case just as a wrong one does.
    EXPECT_EQ(tape.take(), Messages{c.expected});
    auto const frames = arrived();
    ASSERT_EQ(frames.size(), 1u);
    // An empty payload in the table means that the bytes are not compared. Those cases have an
    // interface id as their key, and the recorder already shows its value.
    if (!c.payload.empty()) {
      EXPECT_EQ(payloadOf(frames[0]), c.payload);
    }
    EXPECT_EQ(publisher->agentOf(original.ptr())->flowOut(), nullptr) << "the on-demand path leaves no flow-out";
  }
}

TEST_F(AttrLogWire, ATextGoesOutInPiecesThatEachFitTheLargestMessage) {
  Agent* const agent = mount(original);
  Vor::EntityId const e = agent->entityId();
  // The most characters one piece can carry: the largest message less what comes before the text.
  // The final 12 is the piece's own total, offset and length. The cases below stand on both sides
  // of this limit.
  std::size_t const room = Vor::NboAttrLog::Out::kMaxMessageSize - 4 - Vor::NboAttrLog::MsgHeader::kSize - 2 - 12;

  // An empty text is one empty piece.
  original->domainIdIs("d");
  // Setting "d" only makes the empty text a change; its message is dropped from both places.
  arrived();
  tape.take();
  original->domainIdIs("");
  EXPECT_EQ(tape.take(), Messages{msg(e, 259, true, 0, {"text piece ''"})});
  auto frames = arrived();
  ASSERT_EQ(frames.size(), 1u);
  Piece const empty = pieceOf(frames[0]);
  EXPECT_EQ(empty.total, 0u);
  EXPECT_EQ(empty.offset, 0u);
  EXPECT_EQ(empty.length, 0u);

  struct Case {
    std::size_t length;
    std::size_t pieces;
  };
  // A text of exactly the room fits one piece, one character more needs a second, and 70000
  // characters need three.
  for (Case const c : {Case{room, 1}, Case{room + 1, 2}, Case{70000, 3}}) {
    SCOPED_TRACE(c.length);
    std::string text(c.length, ' ');
    // The letters a to w repeat every 23 characters, so a piece that is lost, doubled or put in
    // the wrong place shows up when the joined text is compared.
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = char('a' + i % 23);
    original->domainIdIs(text);
    // The first piece at once; the rest waits in a new flow-out.
    frames = arrived();
    ASSERT_EQ(frames.size(), 1u);
    if (c.pieces > 1) {
      auto* f = agent->flowOut();
      ASSERT_TRUE(f);
      EXPECT_EQ(f->attrId(), 259);
      EXPECT_TRUE(f->dirty(2));
      // Bit 2 says that the text at 259 is still owed. Bit 8 belongs to the collection at 266 and
      // works the other way round: set, it says that the collection's full send is done.
      EXPECT_EQ(f->vorDirtyBitSet0(), (1u << 2) | (1u << 8));
      EXPECT_EQ(f->outstandingKeys(), 1u);
      // The position in the text where the next piece starts; the first piece took exactly the
      // room.
      EXPECT_EQ(f->valueIter(), std::optional<std::size_t>(room));
      // A single pass sends all that is left, for the longest text both remaining pieces.
      publisher->flowOutPasses();
      auto const rest = arrived();
      frames.insert(frames.end(), rest.begin(), rest.end());
    } else {
      EXPECT_EQ(agent->flowOut(), nullptr);
    }
    ASSERT_EQ(frames.size(), c.pieces);
    std::string joined;
    for (auto const& frame : frames) {
      EXPECT_EQ(frame.header.attrId, 259);
      EXPECT_TRUE(frame.header.variableSize);
      // The size limit does not count the first four bytes of a frame.
      EXPECT_LE(frame.frame.size() - 4, Vor::NboAttrLog::Out::kMaxMessageSize);
      Piece const p = pieceOf(frame);
      EXPECT_EQ(p.total, c.length);
      // Each piece must start where the ones before it ended, so the pieces arrive in order,
      // without gaps or overlaps.
      EXPECT_EQ(p.offset, joined.size());
      EXPECT_EQ(p.length, p.bytes.size());
      joined += p.bytes;
    }
    EXPECT_EQ(joined, text);
    EXPECT_EQ(agent->flowOut(), nullptr) << "the pass that sent the rest leaves nothing owed";
    tape.take();
  }
}

// Outside a pass a text needs a whole free block before it starts. The capacity here is one byte
// short of that, while the pass that follows sends the same text under the same capacity.
TEST_F(AttrLogWire, ATextStartsOnlyWithABlockFreeOutsideAPass) {
  Agent* const agent = mount(original);
  // Room for a message but not for a block: nothing at once, the whole text deferred.
  pair.end(0).capacityIs(pair.end(0).inFlight() + Vor::NboAttrLog::Out::kBufferBlockSize - 1);
  original->domainIdIs("pod");
  EXPECT_TRUE(tape.take().empty());
  ASSERT_TRUE(agent->flowOut());
  // Position 0 is not the same as no position: the text is under way in the flow-out, but none of
  // it has been sent.
  EXPECT_EQ(agent->flowOut()->valueIter(), std::optional<std::size_t>(0));
  EXPECT_TRUE(agent->flowOut()->dirty(2));
  // A pass needs only a message's room.
  publisher->flowOutPasses();
  auto const frames = arrived();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(pieceOf(frames[0]).bytes, "pod");
}

// ---------------------------------------------------------------------------------------------
// On-demand and immediate-transmission paths

TEST_F(AttrLogWire, OnDemandAHeldOrFullOutputDefersToAFlowOutThatOwesOnlyTheChange) {
  // Each case gives one way to stop the output and to open it again. The test calls it with true
  // before the changes and with false after them.
  struct Case {
    char const* what;
    std::function<void(bool)> block;
  };
  std::vector<Case> const cases = {
      {"agents held", [&](bool on) { publisher->holdIs(on); }},
      {"output short of the room of a message",
       [&](bool on) { pair.end(0).capacityIs(on ? pair.end(0).inFlight() + 100 : 1 << 20); }},
  };
  Agent* const agent = mount(original);
  Vor::EntityId const e = agent->entityId();
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    c.block(true);
    // Toggled and not set to a fixed value, so that it is a real change in both rounds.
    original->enabledIs(!original->enabled());
    auto* f = static_cast<ConfigFlowOut*>(agent->flowOut());
    ASSERT_TRUE(f);
    EXPECT_EQ(f->attrId(), 258);
    EXPECT_EQ(f->vorDirtyBitSet0(), (1u << 1) | (1u << 8)) << "enabled owed, the collection counts as sent";
    // A collection does not owe a single element through its bit. The key goes into the flow-out's
    // set of dirty keys and bit 8 stays set, because clearing it would mean that the whole
    // collection is owed again.
    original->intfConfigIs(Orvek::IntfId("Ethernet3"), Mlag::IntfConfig(c.what));
    EXPECT_TRUE(tape.take().empty());
    // The second deferral joins the flow-out that the first one made. A new one in its place would
    // lose the change of enabled.
    EXPECT_EQ(agent->flowOut(), f);
    EXPECT_EQ(f->attrId(), 266) << "the current attribute is that of the last deferral";
    EXPECT_EQ(f->vorDirtyBitSet0(), (1u << 1) | (1u << 8));
    EXPECT_TRUE(f->vorVorIsIntfConfigDirty.contains(Orvek::IntfId("Ethernet3")));
    EXPECT_TRUE(f->hasDirtyAttributes());
    c.block(false);
    publisher->flowOutPasses();
    Messages const written = tape.take();
    // Two changes were deferred, and two messages come out, in the order of their ids: 258 and
    // then 266. No other attribute is sent again.
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0], msg(e, 258, false, 1, {original->enabled() ? "bool True" : "bool False"}));
    EXPECT_EQ(written[1], msg(e, 266, true, 0,
                              {"U64 " + std::to_string(Orvek::IntfId("Ethernet3").intfId()),
                               "string '" + std::string(c.what) + "'"}));
    EXPECT_EQ(agent->flowOut(), nullptr);
    arrived();
  }
}

TEST_F(AttrLogWire, WithAFlowOutImmediateTransmissionDecidesBetweenWritingAndTheDirtyBit) {
  // Set before the mount, so that the agent is made without on-demand and its flow-out outlives
  // the full send.
  publisher->onDemandIs(false);
  Agent* const agent = mount(original);
  Vor::EntityId const e = agent->entityId();
  auto* f = static_cast<ConfigFlowOut*>(agent->flowOut());
  ASSERT_TRUE(f) << "without on-demand the agent keeps its flow-out";
  // Only the collection's bit is left, which means that its full send is done, so nothing is owed.
  EXPECT_EQ(f->vorDirtyBitSet0(), 1u << 8);
  EXPECT_FALSE(f->hasDirtyAttributes());

  publisher->holdIs(true);
  original->primaryPriorityIs(7);
  EXPECT_TRUE(tape.take().empty());
  // Bit 6 is that of 264, the attribute just changed; together with the collection's bit the word
  // is 64 + 256 = 320.
  EXPECT_EQ(f->vorDirtyBitSet0(), (1u << 6) | (1u << 8)) << "only bit 6 is set";
  original->intfConfigIs(Orvek::IntfId("Ethernet4"), Mlag::IntfConfig("m"));
  EXPECT_TRUE(tape.take().empty());
  EXPECT_TRUE(f->vorVorIsIntfConfigDirty.contains(Orvek::IntfId("Ethernet4")));
  original->domainIdIs("between passes");
  EXPECT_TRUE(tape.take().empty()) << "a text changed between passes waits for the next pass";
  EXPECT_TRUE(f->dirty(2));

  publisher->holdIs(false);
  tape.take();  // the pass the release ran
  // With the output open again the same kind of change is written at once and leaves neither a bit
  // nor a dirty key behind. A bit left set would make the next pass send the value a second time.
  original->primaryPriorityIs(8);
  EXPECT_EQ(tape.take(), Messages{msg(e, 264, false, 4, {"U32 8"})});
  EXPECT_FALSE(f->dirty(6)) << "the write clears the bit";
  original->intfConfigIs(Orvek::IntfId("Ethernet5"), Mlag::IntfConfig("n"));
  EXPECT_EQ(tape.take().size(), 1u);
  EXPECT_FALSE(f->vorVorIsIntfConfigDirty.contains(Orvek::IntfId("Ethernet5")));
  EXPECT_EQ(agent->flowOut(), f) << "the flow-out stays";
}

// A change made while the agent is applying or silenced is neither written nor kept for later.
// This differs from a held or full output, where the change is owed. Every state is tried against
// a scalar, a text and an element, since these go through different writers.
TEST_F(AttrLogWire, AWriterThatFindsTheAgentApplyingSilencedOrDisabledWritesAndMarksNothing) {
  Agent* const agent = mount(original);
  // The flags to set and to clear for the case, and whether the applying flag should still be set
  // after one change.
  struct Case {
    char const* what;
    U32 set;
    U32 clear;
    bool applyingAfter;
  };
  // Without the sync mode the applying flag covers one change, and the writer that meets it clears
  // it. In the sync mode it stays until something else clears it.
  std::vector<Case> const cases = {
      {"applying: the flag serves once", Agent::kApplying, 0, false},
      {"silenced", Agent::kSilencing, 0, false},
      {"silenced by the second flag", Agent::kSilencing2, 0, false},
      {"not enabled", 0, Agent::kEnabled, false},
      {"applying a sync mode: the applying flag stays", Agent::kSyncMode | Agent::kApplying, 0, true},
  };
  // Gives the element a new value at each call, so that setting it again is a change.
  int serial = 0;
  std::vector<std::pair<char const*, std::function<void()>>> const changes = {
      {"scalar", [&] { original->heartbeatIntervalIs(original->heartbeatInterval() + 1); }},
      {"text", [&] { original->domainIdIs(original->domainId() + "x"); }},
      {"element", [&] { original->intfConfigIs(Orvek::IntfId("Ethernet1"), Mlag::IntfConfig(std::to_string(++serial))); }},
  };
  U32 const before = agent->flags();
  for (Case const& c : cases) {
    for (auto const& [kind, change] : changes) {
      SCOPED_TRACE(std::string(c.what) + ", " + kind);
      agent->flagIs(c.set, true);
      if (c.clear) agent->flagIs(c.clear, false);
      change();
      EXPECT_TRUE(tape.take().empty());
      EXPECT_EQ(agent->flowOut(), nullptr) << "nothing deferred";
      EXPECT_EQ(agent->flag(Agent::kApplying), c.applyingAfter);
      // Clearing every flag and then setting the saved ones brings back the exact state from
      // before, whatever the case or the writer did to single flags.
      agent->flagIs(~0u, false);
      agent->flagIs(before, true);
      // The same change is made again with the flags restored. Being written now shows that the
      // silence came from the flags and that it did not outlast them.
      change();
      EXPECT_EQ(tape.take().size(), 1u) << "the next change is written";
      arrived();
    }
  }
}

TEST_F(AttrLogWire, ALocalChangeOfATextBeingReceivedWritesNothing) {
  Agent* const agent = mount(original);
  // Puts the agent in the state of having received part of the text at 259, without any message
  // having arrived.
  Vor::NboAttrLog::FlowIn* const record = agent->flowInIs();
  record->textAid = 259;
  record->text = Vor::String8("partial");
  original->domainIdIs("local");
  EXPECT_TRUE(tape.take().empty());
  // The applying flag is not set, so it is the record of the unfinished text that kept the local
  // change from going out.
  EXPECT_FALSE(agent->flag(Agent::kApplying));
  original->enabledIs(false);
  EXPECT_EQ(tape.take().size(), 1u) << "other attributes are written";
  // The record was made by hand, so no further piece will come to finish it.
  agent->flowInDel();
}

// ---------------------------------------------------------------------------------------------
// References

// A platform entity that cannot be mounted: it offers no table.
class UnmountableEth : public Interface::EthIntfConfig {
 public:
  using Interface::EthIntfConfig::EthIntfConfig;
  Vor::TypeTable const* vorTable() const override { return nullptr; }
};

TEST_F(AttrLogWire, AReferenceToAnEntityWithoutAnIdIsPrecededByItsAnnouncement) {
  Agent* const agent = mount(original);
  Vor::EntityId const e = agent->entityId();
  Ptr<Interface::EthIntfConfig> const eth = new Interface::EthIntfConfig("Ethernet1");
  // The target has no agent yet. Writing the reference mounts it on the same connection, which
  // gives it the id that the reference needs.
  original->peerLinkIntfIs(eth);
  Agent* const target = publisher->agentOf(eth.ptr());
  ASSERT_TRUE(target);
  Vor::EntityId const t = target->entityId();
  EXPECT_NE(t, e);
  Messages const written = tape.take();
  ASSERT_GE(written.size(), 2u);
  // The announcement must come first, otherwise the reference would name an id that the other end
  // has not heard of.
  EXPECT_EQ(written[0], (Message{"header eid=1 attr=136 variable=1 fixed=0 code=0 last=0", "token 1", "section 1",
                                 "string 'Interface::EthIntfConfig'", "section 3", "string 'Ethernet1'", "section 4",
                                 "U64 " + std::to_string(t), "token 3"}));
  EXPECT_EQ(written[1], msg(e, 265, true, 0, {"U64 " + std::to_string(t)}));
  // The target's own full send (its isNondestructing) follows with the next pass, not before.
  publisher->flowOutPasses();
  EXPECT_EQ(tape.take(), (Messages{msg(t, 6, false, 1, {"bool False"})}));
  // Once announced, the id is used as it stands.
  original->peerLinkIntfIs(nullptr);
  // Going through null makes the second assignment a change. Exactly two messages are expected, so
  // a repeated announcement would fail here.
  original->peerLinkIntfIs(eth);
  EXPECT_EQ(tape.take(), (Messages{msg(e, 265, true, 0, {"U64 0"}), msg(e, 265, true, 0, {"U64 " + std::to_string(t)})}));
}

// A reference that cannot be written is never skipped. The flow-out stops at it, and attributes
// with higher ids wait until the reference changes to something that can be written.
TEST_F(AttrLogWire, AReferenceToAnEntityThatCannotBeMountedBlocksUntilItIsNull) {
  Agent* const agent = mount(original);
  Vor::EntityId const e = agent->entityId();
  Ptr<Interface::EthIntfConfig> const eth = new UnmountableEth("Ethernet1");
  original->peerLinkIntfIs(eth);
  EXPECT_TRUE(tape.take().empty());
  auto* f = agent->flowOut();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->attrId(), 265);
  // Bit 7 is that of 265, the reference itself.
  EXPECT_TRUE(f->dirty(7));
  EXPECT_TRUE(f->blocked());
  EXPECT_EQ(f->vorDataBits() & Vor::NboAttrLog::FlowOut::kBlocked, Vor::NboAttrLog::FlowOut::kBlocked);

  // Every pass stops at the reference; what is owed after it waits.
  publisher->holdIs(true);
  // Changed under a hold, so that it goes into the flow-out behind the reference instead of being
  // written at once.
  original->maxVersionIs(9);
  publisher->holdIs(false);
  publisher->flowOutPasses();
  EXPECT_TRUE(tape.take().empty());
  // Each pass begins again at the blocked reference, so 278, which is bit 16, stays owed.
  EXPECT_EQ(f->resume(), 265);
  EXPECT_TRUE(f->dirty(16));

  // Null is written as 0, after which the pass goes on.
  original->peerLinkIntfIs(nullptr);
  publisher->flowOutPasses();
  Messages const written = tape.take();
  ASSERT_FALSE(written.empty());
  // The reference comes first and the maximum version last, in the order of their ids, and with
  // both sent the flow-out goes away.
  EXPECT_EQ(written.front(), msg(e, 265, true, 0, {"U64 0"}));
  EXPECT_EQ(written.back(), msg(e, 278, false, 4, {"U32 9"}));
  EXPECT_EQ(agent->flowOut(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// The flow-out's dirty state

TEST_F(AttrLogWire, AFlowOutOwesTheAttributesFromItsStartAttributeOn) {
  Agent* const config = mount(original);
  Agent* const vmc = mount(new VirtualMacConfig("vrrp"));
  // The 21 attributes take bits 0 to 20, and bit 8 is left out because for the collection a clear
  // bit means that it is still to be sent. The mask is therefore 0x1FFEFF.
  U32 const allConfig = 0x1FFFFF & ~(1u << 8);
  struct Case {
    Agent* agent;
    Vor::AttributeId start;
    U32 dirty;
    bool owes;
  };
  // Attributes below the start count as sent. Starting at 259 clears bits 0 and 1, those of 6 and
  // 258, while starting at 267 clears bits 0 to 7 and sets bit 8, as the collection now lies
  // before the start. The virtual MAC entity has bit 0 for 6 and bit 1 for its collection, so from
  // 7 on its word is 0 and yet the collection is owed; from 259 on the word is 2 and nothing is.
  std::vector<Case> const cases = {
      {config, 0, allConfig, true},
      {config, 6, allConfig, true},
      {config, 7, allConfig & ~1u, true},
      {config, 259, allConfig & ~3u, true},
      {config, 266, allConfig & ~0xFFu, true},
      {config, 267, (allConfig & ~0xFFu) | (1u << 8), true},
      {config, 283, (1u << 20) | (1u << 8), true},
      {config, 284, 1u << 8, false},
      {config, INT_MAX, 1u << 8, false},
      {vmc, 0, 1u, true},
      {vmc, 7, 0u, true},
      {vmc, 258, 0u, true},
      {vmc, 259, 2u, false},
      {vmc, INT_MAX, 2u, false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + (c.agent == vmc ? " virtual MAC" : " config"));
    Ptr<Vor::NboAttrLog::FlowOut> const f = c.agent->flowOutIs(c.start);
    EXPECT_EQ(f->vorDirtyBitSet0(), c.dirty);
    // All the attributes of both entities fit the first word, so the second stays empty.
    EXPECT_EQ(f->vorDirtyBitSet1(), 0u);
    EXPECT_EQ(f->hasDirtyAttributes(), c.owes);
  }
  // A dirty key alone is owed.
  Ptr<Vor::NboAttrLog::FlowOut> const f = config->flowOutIs(INT_MAX);
  // A start of INT_MAX lies beyond all attributes, and the table shows that nothing is owed from
  // there, so the key is the only thing that can change the answer.
  static_cast<ConfigFlowOut&>(*f).vorVorIsIntfConfigDirty.insert(Orvek::IntfId("Ethernet1"), true);
  EXPECT_TRUE(f->hasDirtyAttributes());
  Ptr<Vor::NboAttrLog::FlowOut> const g = vmc->flowOutIs(INT_MAX);
  g->pendingAbortIs(258);
  EXPECT_TRUE(g->hasDirtyAttributes()) << "a pending abort is owed";
}

// ---------------------------------------------------------------------------------------------
// Writers by attribute id

TEST_F(AttrLogWire, DoNotificationRunsTheWriterOfTheIdAndNothingForConstantsOrUnknownIds) {
  // One key is in the collection and one is not: writing a removal needs only the key, so it works
  // for an interface that has no entry.
  Orvek::IntfId const present("Ethernet9");
  Orvek::IntfId const absent("Ethernet10");
  original->intfConfigIs(present, Mlag::IntfConfig("p"));
  original->primaryPriorityIs(12);
  Ptr<VirtualMacConfig> const vmcEntity = new VirtualMacConfig("vrrp");
  Mlag::HostEntryKey const host(3, Orvek::EthAddr(2, 0, 0, 0, 0, 1));
  vmcEntity->virtualMacEntryIs(host, false);
  Agent* const config = mount(original);
  Agent* const vmc = mount(vmcEntity);
  Vor::EntityId const e = config->entityId();
  Vor::EntityId const v = vmc->entityId();
  std::string const presentRaw = "U64 " + std::to_string(present.intfId());
  std::string const absentRaw = "U64 " + std::to_string(absent.intfId());

  // The key is passed without its type, so it must point to the key type of the collection that
  // the id names: an interface id for 266 of the configuration, a host entry key for 258 of the
  // virtual MAC entity. The other ids take null.
  struct Case {
    Agent* agent;
    Vor::AttributeId id;
    void const* key;
    Messages expected;
  };
  // Nothing is written for ids that a full send leaves out, such as 263, nor for 136, the id that
  // announcements use. The negative of a plain attribute, -258, writes nothing either, since a
  // negative id stands for the removal of a collection element.
  std::vector<Case> const cases = {
      {config, 258, nullptr, {msg(e, 258, false, 1, {"bool True"})}},
      {config, 264, nullptr, {msg(e, 264, false, 4, {"U32 12"})}},
      {config, 260, nullptr, {msg(e, 260, true, 0, {"U64 0"})}},
      {config, 259, nullptr, {msg(e, 259, true, 0, {"text piece ''"})}},
      {config, 266, &present, {msg(e, 266, true, 0, {presentRaw, "string 'p'"})}},
      {config, -266, &absent, {msg(e, -266, true, 0, {absentRaw})}},
      {config, 263, nullptr, {}},
      {config, 268, nullptr, {}},
      {config, 279, nullptr, {}},
      {config, 135, nullptr, {}},
      {config, 136, nullptr, {}},
      {config, 999, nullptr, {}},
      {config, -258, nullptr, {}},
      {vmc, 6, nullptr, {msg(v, 6, false, 1, {"bool False"})}},
      {vmc, 258, &host, {msg(v, 258, true, 0, {"U16 3", "bytes 6", "bool False"})}},
      {vmc, 259, nullptr, {}},
      {vmc, 260, nullptr, {}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + (c.agent == vmc ? " virtual MAC" : " config"));
    // No value changes here. The writer runs because it is called, and it sends the value that the
    // entity has now.
    c.agent->doNotification(c.id, c.key);
    EXPECT_EQ(tape.take(), c.expected);
  }
}

}  // namespace
