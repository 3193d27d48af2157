// The configuration tree and the cause status on the attribute log. What their agents write, as the
// output's recorder decodes it: each writer's message, the orphan and child announcements, texts in
// trains of pieces that each carry their key whole, the aborts a flush writes first, the full sends
// with their bookmarks and drains, an end marker that waits for the value in flight, and the limits
// of a key and of a piece. What the copies apply or refuse: marks and sweeps, answers, envelopes,
// partial texts of two keys or attributes. And the frame's decisions for these types, one test each:
// the pass that ends at an unfinished last attribute, one text in flight, the remount, the child
// agents the descriptor makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Vor/AttrLog.h"
#include "Vor/Compare.h"
#include "Vor/Exception.h"
#include "Vor/GenericIfEntity.h"
#include "p2p/ConfigCheck.h"
#include "support/LogEnds.h"
#include "support/Reflective.h"
#include "support/Wire.h"

namespace {

using MlagP2p::ConfigCheck::CollectionConfig;
using MlagP2p::ConfigCheck::GenericConfig;
using MlagP2p::Errdisable::CauseStatus;
using TestSupport::kAbort;
using TestSupport::kBegin;
using TestSupport::kEnd;
using TestSupport::label;
using TestSupport::Labels;
using TestSupport::labels;
using TestSupport::listen;
using TestSupport::marker;
using TestSupport::Message;
using TestSupport::Messages;
using TestSupport::msg;
using TestSupport::Tape;
using Vor::Name;
using Vor::Ptr;
using Vor::String8;
using Agent = Vor::Entity::VorNboAttrLogSa;
using Out = Vor::NboAttrLog::Out;
using Log = std::vector<std::string>;

// The largest piece of a value beside a key of `key` bytes, and the longest key that may carry one.
std::size_t pieceLimit(std::size_t key) {
  // The guard keeps the unsigned subtraction from wrapping once a key reaches 32735 bytes; from
  // there on a piece still carries one byte, so a value under a very long key advances. A key of
  // 32730 bytes leaves 5 bytes a piece, which sends 23 bytes of value as 5, 5, 5, 5 and 3.
  return std::min<std::size_t>(Out::kTextPieceRoom, key < 32735 ? 32735 - key : 1);
}
// Past the point where the limit has fallen to one byte a piece, this is the last key length the
// writers accept. One byte more, 49119, is refused with a RangeException that names both numbers.
constexpr std::size_t kLongestKey = 49118;

// A text of `n` letters that differs from every other text of its length and seed.
std::string text(std::size_t n, char seed = 'a') {
  std::string t(n, ' ');
  // The step of 7 shares no factor with 26, so each 26 positions in a row hold every letter once,
  // and i / 26 shifts the next row by one. With seed 'a' the text begins a, h, o, v, c, and
  // position 26 is b. Pieces joined in the wrong order or at a wrong offset therefore usually give
  // a different text. The same length and seed give the same text again.
  for (std::size_t i = 0; i < n; ++i) t[i] = char('a' + (std::size_t(seed - 'a') + i * 7 + i / 26) % 26);
  return t;
}

Message announcement(Vor::EntityId owner, Vor::AttributeId attr, std::string const& name, Vor::EntityId child) {
  return TestSupport::announcementOf(owner, attr, name, {}, child);
}
// Builds the form in which the tape describes a piece. Up to 62 bytes it stands in quotes; a
// longer one is reduced to its length with the two quotes counted, so 63 bytes read as "<65
// chars>". For long pieces a comparison with the tape thus proves the length alone, and the
// letters have to be checked on the copy.
std::string piecePart(std::string const& bytes) {
  return bytes.size() > 62 ? "text piece <" + std::to_string(bytes.size() + 2) + " chars>" : "text piece '" + bytes + "'";
}

// What the observers of a copy hear.
struct NodeHeard : GenericConfig::Notifiee {
  explicit NodeHeard(Log* l) : log(l) {}
  void onParamName() override { log->push_back("paramName"); }
  // The key is cut to 20 characters because the tests use keys of up to 49118 bytes, which would
  // flood a failure message. An expected entry has to be cut in the same way.
  void onAttr(String8 const& k) override { log->push_back("attr " + k.stdString().substr(0, 20)); }
  void onAttrCollection(CollectionConfig const& k) override {
    log->push_back("attrCollection " + k.collectionName().stdString() + "|" + k.key().stdString());
  }
  void onNestedIntfConfig(Name const& n) override { log->push_back("nestedIntfConfig " + n.string().stdString()); }
  void onNestedGlobalConfig(Name const& n) override { log->push_back("nestedGlobalConfig " + n.string().stdString()); }
  // Borrowed from the test that made the observer. The log has to outlive the observer's
  // registration, since each notification writes through this pointer.
  Log* log;
};

// Fixture for both entity types. A test changes node or cause on the publisher's end, takes the
// messages written from the tape, and after pump() compares the subscriber's copies with the
// originals. To play a peer, it writes messages by hand with the send helpers, calls deliver(),
// and looks in back for anything the subscriber answered.
class ConfigCheckLog : public TestSupport::RecordedEnds {
 protected:
  // The flag is an attribute that travels to the copies, so a test that sets it on its own entity
  // leaves it set on the subscriber's too. The loop clears it on every entity the subscriber still
  // lists after the base class has torn down its part.
  void TearDown() override {
    RecordedEnds::TearDown();
    for (auto const& e : subscriber->entities()) e->isNondestructingIs(false);
  }
  // Looked up again at each call, so no pointer to a copy is kept between steps. The result is
  // null when there is no copy or it has another type; the tests dereference it after mounting,
  // when a copy is expected.
  GenericConfig* copy() const { return dynamic_cast<GenericConfig*>(copyOf(node.ptr())); }
  CauseStatus* copyCause() const { return dynamic_cast<CauseStatus*>(copyOf(cause.ptr())); }
  Agent* agentOf(Vor::Entity const* e) const { return publisher->agentOf(e); }
  Agent* copyAgent() const { return subscriber->agentOf(copy()); }
  // The messages a pass writes now.
  Messages passNow() {
    // What earlier steps left on the tape is thrown away first, so the result holds the messages
    // of this pass and no others. A test that still needs the earlier ones must take them before
    // calling this.
    tape.take();
    publisher->flowOutPasses();
    return tape.take();
  }

  // Messages a peer writes by hand.
  void sendPieceOf(Vor::EntityId e, Vor::AttributeId attr, std::string const& key, U32 total, U32 offset,
                   std::string const& bytes) {
    // The order of the fields is the form of one piece: the key, the length of the whole value,
    // where this piece starts in it, its own length, its bytes. The second half of "abcdef" goes
    // as total 6, offset 3, "def". Total and offset come from the caller and are not checked
    // against the bytes, which lets a test send pieces that do not fit together.
    send(e, attr, true, 0, [&](Ptr<Out> const& o) {
      o->writeString(key);
      o->writeU32(total);
      o->writeU32(offset);
      o->writeU32(U32(bytes.size()));
      o->writeBytes(bytes.data(), bytes.size());
    });
  }

  // Made anew for each test and not yet mounted. What a test sets before mounting is part of the
  // first full send; what it sets afterwards goes out as single changes.
  Ptr<GenericConfig> node = MlagP2p::ConfigCheck::genericConfigFactory("tree");
  Ptr<CauseStatus> cause = MlagP2p::Errdisable::causeStatusFactory("bpduguard");
};

// ---------------------------------------------------------------------------------------------
// What the writers write

TEST_F(ConfigCheckLog, EachWriterWritesOneMessageOfItsForm) {
  Vor::EntityId const n = mounted(node);
  Vor::EntityId const c = mounted(cause);
  // Written by a case's change and read by its expected function, which runs after it. The child's
  // id does not exist when the table is built, so the expected messages are functions and not
  // ready values.
  Vor::EntityId child = 0;
  struct Case {
    char const* what;
    std::function<void()> change;
    std::function<Messages()> expected;
  };
  // The cases share the two entities and run in this order: a removal needs the entry an earlier
  // case made, and the repeated interface name needs the child to be there already. A message
  // under a positive attribute id sets something, and one under the negative id removes it.
  std::vector<Case> const cases = {
      {"the framework's flag", [&] { node->isNondestructingIs(true); }, [&] { return Messages{msg(n, 6, false, 1, {"bool True"})}; }},
      {"the parameter name: one piece", [&] { node->paramNameIs("vlan"); },
       [&] { return Messages{msg(n, 258, true, 0, {"text piece 'vlan'"})}; }},
      {"an empty parameter name: one empty piece", [&] { node->paramNameIs(""); },
       [&] { return Messages{msg(n, 258, true, 0, {"text piece ''"})}; }},
      {"a plain attribute: the key whole, then its piece", [&] { node->attrIs("mode", "trunk"); },
       [&] { return Messages{msg(n, 259, true, 0, {"string 'mode'", "text piece 'trunk'"})}; }},
      {"an empty value: an empty piece", [&] { node->attrIs("", ""); },
       [&] { return Messages{msg(n, 259, true, 0, {"string ''", "text piece ''"})}; }},
      {"its removal: the key alone", [&] { node->attrDel("mode"); }, [&] { return Messages{msg(n, -259, true, 0, {"string 'mode'"})}; }},
      {"a collection attribute: its two strings, then the value whole",
       [&] { node->attrCollectionIs(CollectionConfig("vlan", "10"), "on"); },
       [&] { return Messages{msg(n, 260, true, 0, {"string 'vlan'", "string '10'", "string 'on'"})}; }},
      {"its removal", [&] { node->attrCollectionDel(CollectionConfig("vlan", "10")); },
       [&] { return Messages{msg(n, -260, true, 0, {"string 'vlan'", "string '10'"})}; }},
      {"a node per interface: its name and its agent's id, code 151",
       [&] {
         node->nestedIntfConfigIs("Ethernet1");
         child = agentOf(node->nestedIntfConfig("Ethernet1").ptr())->entityId();
       },
       [&] { return Messages{announcement(n, 261, "Ethernet1", child)}; }},
      {"the child's own attribute, under its own id", [&] { node->nestedIntfConfig("Ethernet1")->paramNameIs("p"); },
       [&] { return Messages{msg(child, 258, true, 0, {"text piece 'p'"})}; }},
      {"an existing name: nothing", [&] { node->nestedIntfConfigIs("Ethernet1"); }, [] { return Messages{}; }},
      {"the child's removal: the name alone", [&] { node->nestedIntfConfigDel("Ethernet1"); },
       [&] { return Messages{msg(n, -261, true, 0, {"string 'Ethernet1'"})}; }},
      {"a global node", [&] {
         node->nestedGlobalConfigIs("mlag");
         child = agentOf(node->nestedGlobalConfig("mlag").ptr())->entityId();
       },
       [&] { return Messages{announcement(n, 262, "mlag", child)}; }},
      {"a global node removed", [&] { node->nestedGlobalConfigDel("mlag"); },
       [&] { return Messages{msg(n, -262, true, 0, {"string 'mlag'"})}; }},
      {"a cause's interface", [&] { cause->intfStatusIs("Ethernet2", "errdisabled"); },
       [&] { return Messages{msg(c, 258, true, 0, {"string 'Ethernet2'", "text piece 'errdisabled'"})}; }},
      {"its removal", [&] { cause->intfStatusDel("Ethernet2"); }, [&] { return Messages{msg(c, -258, true, 0, {"string 'Ethernet2'"})}; }},
      {"the same value again: nothing", [&] { node->attrCollectionIs(CollectionConfig("vlan", "10"), "on"); tape.take(); node->attrCollectionIs(CollectionConfig("vlan", "10"), "on"); },
       [] { return Messages{}; }},
  };
  for (Case const& k : cases) {
    SCOPED_TRACE(k.what);
    k.change();
    EXPECT_EQ(tape.take(), k.expected());
  }
  // The messages of all the cases are delivered together here. The copies must then equal the
  // originals, which shows that the whole sequence of sets and removals can be applied in order,
  // beyond each message having the right form.
  pump();
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
  EXPECT_EQ(Vor::reflectiveDifference(*node, *copy()), "");
  EXPECT_EQ(Vor::reflectiveDifference(*cause, *copyCause()), "");
  // The first case set the flag and no later one clears it. This takes it off the publisher's
  // node; the copy, which received it with the pump above, is cleared in TearDown.
  node->isNondestructingIs(false);
}

// Builds a tree three levels deep before mounting, so all of it goes out as full sends. The tape
// is then read once for each entity id, which separates the messages of nodes whose sends may be
// interleaved.
TEST_F(ConfigCheckLog, EachTypeIsAnnouncedWithItsOneTypeNameThenSentWholeAndEachNodeByItsOwnAgent) {
  node->paramNameIs("root");
  node->attrIs("a", "1");
  node->attrCollectionIs(CollectionConfig("c", "k"), "v");
  Ptr<GenericConfig> const mid = node->nestedIntfConfigIs("Ethernet1");
  mid->nestedGlobalConfigIs("leaf")->attrIs("deep", "yes");
  // The same name as the per-interface child above, but in the other collection. Both have to
  // survive, so a copy that looked children up by name alone would differ from the original.
  node->nestedGlobalConfigIs("Ethernet1");
  cause->intfStatusIs("Ethernet3", "down");
  publisher->mount(node);
  publisher->mount(cause);
  Messages const written = tape.take();
  Vor::EntityId const n = eid(node.ptr()), c = eid(cause.ptr());
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written.front(), TestSupport::orphanOf({"MlagP2p::ConfigCheck::GenericConfig"}, {"string 'tree'"}, n));
  EXPECT_NE(std::find(written.begin(), written.end(), TestSupport::orphanOf({"MlagP2p::Errdisable::CauseStatus"}, {"string 'bpduguard'"}, c)),
            written.end());
  // In a label the number after the slash is the marker: 0 begins a collection, 1 aborts, 2 ends
  // it; a bare number is a value, an element or a child. Single attributes come first, then the
  // collections in the order of their ids.
  EXPECT_EQ(labels(written, n),
            (Labels{"6", "258", "259/0", "259", "259/2", "260/0", "260", "260/2", "261/0", "261", "261/2", "262/0", "262",
                    "262/2"}));
  EXPECT_EQ(labels(written, c), (Labels{"6", "258/0", "258", "258/2"}));
  // Each node its own agent, its own messages under its own id.
  Vor::EntityId const m = eid(mid.ptr());
  Vor::EntityId const l = eid(mid->nestedGlobalConfig("leaf").ptr());
  // An empty collection still sends its begin and end markers, as 259 does here. Without the pair
  // a copy that held older entries would not learn that they are gone.
  EXPECT_EQ(labels(written, m), (Labels{"6", "258", "259/0", "259/2", "260/0", "260/2", "261/0", "261/2", "262/0", "262", "262/2"}));
  EXPECT_EQ(labels(written, l), (Labels{"6", "258", "259/0", "259", "259/2", "260/0", "260/2", "261/0", "261/2", "262/0", "262/2"}));
  pump();
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
  EXPECT_EQ(Vor::reflectiveDifference(*node, *copy()), "");
  EXPECT_EQ(Vor::reflectiveDifference(*cause, *copyCause()), "");
  // The copy's nodes each have their agent, bound to the publisher's ids.
  GenericConfig const* const leafCopy = copy()->nestedIntfConfig("Ethernet1")->nestedGlobalConfig("leaf").ptr();
  ASSERT_TRUE(subscriber->agentOf(leafCopy));
  EXPECT_EQ(subscriber->agentOf(leafCopy)->entityId(), l);
  EXPECT_EQ(subscriber->invariantViolation(), "");
}

// For each key length the value is set on demand, the remaining pieces are drawn out with one
// pass, and both parts are checked as a single train. An observer on the copy shows that partial
// texts are not visible: it hears of the key once, after the last piece.
TEST_F(ConfigCheckLog, AValueLongerThanAPieceGoesAsATrainOfPiecesEachWithItsKeyWhole) {
  Vor::EntityId const n = mounted(node);
  Vor::EntityId const c = mounted(cause);
  Log heard;
  Ptr<NodeHeard> const copyHeard = new NodeHeard(&heard);
  copyHeard->isRegisteredNotifieeIs(true);
  copyHeard->notifierIs(Ptr<Vor::PtrInterface const>(copy()));
  struct Case {
    std::size_t key;
    std::size_t value;
  };
  // The pairs sit at the edges of the piece limit. An empty key with exactly one piece's worth of
  // value sends one message, and one byte over the limit sends two. The 32730-byte key leaves 5
  // bytes a piece and so needs five messages; the longest key leaves one byte and needs three.
  for (Case const k : {Case{0, pieceLimit(0)}, Case{4, pieceLimit(4) + 1}, Case{200, 100000}, Case{32730, 23},
                       Case{kLongestKey, 3}}) {
    for (bool const ofCause : {false, true}) {
      SCOPED_TRACE(std::to_string(k.key) + "-byte key, " + std::to_string(k.value) + "-byte value" + (ofCause ? ", cause" : ""));
      std::string const key = text(k.key, 'k');
      std::string const value = text(k.value, ofCause ? 'c' : 'v');
      heard.clear();
      tape.take();
      if (ofCause) {
        cause->intfStatusIs(key, value);
      } else {
        node->attrIs(key, value);
      }
      Messages written = tape.take();
      // Division rounded up: 23 bytes at 5 a piece give (23 + 4) / 5 = 5 pieces.
      std::size_t const pieces = (k.value + pieceLimit(k.key) - 1) / pieceLimit(k.key);
      // On demand the first piece goes at once; a pass sends the rest, while the copy has heard
      // nothing yet.
      subscriber->poll();
      // A value of one piece is complete at the first poll, so the copy may already have announced
      // it. Silence is expected just for a longer train. For the cause the check holds trivially,
      // since the observer listens to the copy of the node.
      if (pieces > 1) {
        EXPECT_TRUE(heard.empty());
      }
      Messages const rest = passNow();
      written.insert(written.end(), rest.begin(), rest.end());
      ASSERT_EQ(written.size(), std::max<std::size_t>(pieces, 1));
      std::size_t offset = 0;
      // Each message is matched against the next slice of the value: same header, the whole key
      // again, then the piece. The offset moves by the length expected, and the check after the
      // loop shows that the slices together make up exactly the whole value.
      for (Message const& m : written) {
        EXPECT_EQ(m.front(), TestSupport::Tape::describe(TestSupport::header(ofCause ? c : n, ofCause ? 258 : 259, true, 0, 0)));
        std::string const keyPart = m.at(2);
        EXPECT_EQ(keyPart, key.size() > 62 ? "string <" + std::to_string(key.size() + 2) + " chars>" : "string '" + key + "'");
        std::size_t const length = std::min(pieceLimit(k.key), k.value - offset);
        EXPECT_EQ(m.at(3), piecePart(value.substr(offset, length)));
        offset += length;
      }
      EXPECT_EQ(offset, k.value);
      pump();
      if (!ofCause) {
        // Comparing the whole log, and not just looking for the entry, also catches a second
        // notification for the same value.
        EXPECT_EQ(heard, Log{"attr " + key.substr(0, 20)}) << "the copy changes once, at the last piece";
        EXPECT_EQ(copy()->attr(key), value);
        node->attrDel(key);
      } else {
        EXPECT_EQ(copyCause()->intfStatus(key), value);
        cause->intfStatusDel(key);
      }
      pump();
    }
  }
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
  // The observer writes into a log local to this test, while the copy it listens to lives on until
  // the teardown. It is therefore unregistered before the log goes out of scope.
  copyHeard->isRegisteredNotifieeIs(false);
}

// The refusal is seen from three sides: after a local change, where the error stays in the agent;
// by calling the agent's notification directly, where it is thrown; and in a full send, which has
// to leave the entry out without giving up the rest of the map.
TEST_F(ConfigCheckLog, AKeyTooLongToGoWithAPieceIsRefusedByItsWriterWhichWritesAndOwesNothing) {
  mounted(node);
  mounted(cause);
  for (bool const ofCause : {false, true}) {
    SCOPED_TRACE(ofCause ? "intfStatus" : "attr");
    tape.take();
    Agent* const agent = agentOf(ofCause ? static_cast<Vor::Entity*>(cause.ptr()) : node.ptr());
    Vor::AttributeId const id = ofCause ? 258 : 259;
    String8 const tooLong(std::string(kLongestKey + 1, 'x'));
    // Set locally, the entity holds it; its agent's writer refuses it (the notification tells the
    // agent), and nothing is written or owed.
    if (ofCause) {
      cause->intfStatusIs(tooLong, "v");
    } else {
      node->attrIs(tooLong, "v");
    }
    // The setter returns normally although the writer threw. The agent keeps the id of the
    // attribute whose notification failed, and that is the trace the caller can find.
    EXPECT_EQ(agent->lastNotificationException(), id);
    EXPECT_TRUE(tape.take().empty());
    // Either state means that nothing is owed: no flow-out at all, or one with nothing dirty. An
    // owed key of this length would be refused again at every later pass.
    EXPECT_TRUE(!agent->flowOut() || !agent->flowOut()->hasDirtyAttributes());
    try {
      agent->doNotification(id, &tooLong);
      ADD_FAILURE() << "no error";
    } catch (Vor::RangeException const& e) {
      EXPECT_EQ(e.message(), "attribute log: a key of 49119 bytes cannot go with a value in pieces; the longest is 49118");
    }
    EXPECT_TRUE(tape.take().empty());
    // A full send passes it over; the rest of the map goes.
    if (ofCause) {
      cause->intfStatusIs("Ethernet1", "up");
    } else {
      node->attrIs("Ethernet1", "up");
    }
    // The publisher's map still holds both keys, so original and copy differ on purpose from here
    // on. That is why the checks below count the copy's entries instead of comparing the two
    // entities.
    publisher->remount(ofCause ? static_cast<Vor::Entity*>(cause.ptr()) : node.ptr());
    pump();
    EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
    if (ofCause) {
      EXPECT_EQ(copyCause()->intfStatus().size(), 1u);
      EXPECT_EQ(copyCause()->intfStatus("Ethernet1"), "up");
    } else {
      EXPECT_EQ(copy()->attr().size(), 1u);
      EXPECT_EQ(copy()->attr("Ethernet1"), "up");
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Flow-outs and passes

TEST_F(ConfigCheckLog, ANewValueOrTheRemovalOfAKeyInFlightIsPrecededByTheAbortOfTheValuePartlySent) {
  Vor::EntityId const n = mounted(node);
  Vor::EntityId const c = mounted(cause);
  struct Case {
    char const* what;
    bool ofCause;
    bool removal;
    char const* then;  // a key given a value after the removal, while the abort is still owed
  };
  // The third flag gives a key another value between the removal and the next pass. At that moment
  // the abort is still owed, so the new value must not overtake it.
  for (Case const k : {Case{"a new value", false, false, nullptr}, Case{"the removal", false, true, nullptr},
                       Case{"the removal, then the key again", false, true, "key"},
                       Case{"the removal, then another key", false, true, "other"},
                       Case{"a cause's new value", true, false, nullptr}, Case{"a cause's removal", true, true, nullptr},
                       Case{"a cause's removal, then the key again", true, true, "key"}}) {
    SCOPED_TRACE(k.what);
    Vor::EntityId const e = k.ofCause ? c : n;
    Vor::AttributeId const id = k.ofCause ? 258 : 259;
    auto const set = [&](char const* key, std::string const& v) {
      k.ofCause ? cause->intfStatusIs(key, v) : node->attrIs(key, v);
    };
    // Both results are dropped with a cast to void, which also gives the two branches of the
    // conditional expression one common type.
    auto const del = [&](char const* key) { k.ofCause ? (void)cause->intfStatusDel(key) : (void)node->attrDel(key); };
    auto const held = [&](char const* key) {
      return k.ofCause ? copyCause()->intfStatus(key) : copy()->attr(key);
    };
    set("key", text(70000));
    EXPECT_EQ(tape.take().size(), 1u) << "the first piece";
    if (k.removal) {
      del("key");
    } else {
      set("key", "new");
    }
    if (k.then) set(k.then, "again");
    EXPECT_TRUE(tape.take().empty()) << "nothing at once while the earlier value is in flight or its abort owed";
    // The abort first; then the value in flight (the one given after the removal), then what is
    // owed: the removal, unless the key has a value again.
    auto const value = [&](std::string const& key, std::string const& v) {
      return msg(e, id, true, 0, {"string '" + key + "'", "text piece '" + v + "'"});
    };
    // The expected list follows the order of the pass. Removing "key" and then setting "other"
    // gives the abort, the value of "other", then the removal of "key". When "key" itself is set
    // again, the list is the abort and the new value, with no removal: one sent after the value
    // would delete it from the copy.
    Messages expected = {marker(e, id, kAbort)};
    if (k.then) expected.push_back(value(k.then, "again"));
    if (!k.removal) expected.push_back(value("key", "new"));
    if (k.removal && !(k.then && std::string(k.then) == "key")) expected.push_back(msg(e, -id, true, 0, {"string 'key'"}));
    EXPECT_EQ(passNow(), expected);
    pump();
    EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
    EXPECT_EQ(held("key"), k.removal ? (k.then && std::string(k.then) == "key" ? "again" : "") : "new");
    if (k.then) {
      EXPECT_EQ(held(k.then), "again");
    }
    EXPECT_EQ(subscriber->agentOf(k.ofCause ? static_cast<Vor::Entity*>(copyCause()) : copy())->flowIn(), nullptr)
        << "the aborted value was dropped";
    // Both keys are removed and the tape emptied, so the next case starts from an empty map with
    // nothing in flight.
    del("key");
    if (k.then) del(k.then);
    pump();
    tape.take();
  }
}

// Stops a full send in the middle of one value, changes a key on each side of that point, and lets
// the send go on. The labels then show the three stages in order: finish the value in flight, walk
// on from the bookmark, and drain the keys changed behind it.
TEST_F(ConfigCheckLog, AFullSendStopsAtABookmarkFinishesTheValueInFlightAndDrainsWhatChangedAfterItsEndMarker) {
  publisher->onDemandIs(false);
  std::vector<String8> keys;
  for (int i = 0; i < 6; ++i) keys.emplace_back("k" + std::to_string(i));
  for (String8 const& k : keys) node->attrIs(k, "v");
  // A walk follows the map's own order, which need not be the order of insertion. Sorting the keys
  // the same way tells the test which of them are sent before the third and which after it.
  std::vector<String8> const order = TestSupport::inMapOrder(keys);
  // The third element's value goes in three pieces: the output closes after its first.
  node->attrIs(order[2], text(70000));
  // The size tells the wanted message apart: the other values are the single letter "v", so the
  // first payload above 30000 bytes is the first piece of the long text. The gate closes there,
  // with two of its three pieces unsent.
  gate->closeAfter([&](Vor::NboAttrLog::Message const& m) { return m.header.attrId == 259 && m.header.code == 0 &&
                                                              m.payloadSize > 30000; });
  publisher->mount(node);
  Vor::EntityId const n = eid(node.ptr());
  Labels const first = labels(tape.take(), n);
  EXPECT_EQ(first, (Labels{"6", "258", "259/0", "259", "259", "259"}));
  Agent* const agent = agentOf(node.ptr());
  ASSERT_TRUE(agent->flowOut());
  EXPECT_EQ(agent->flowOut()->resume(), 259);
  EXPECT_TRUE(agent->flowOut()->valueInFlight(259));
  EXPECT_EQ(*agent->flowOut()->valueIterKey(), order[2]);
  // Changed meanwhile: one key already sent, one still ahead.
  node->attrIs(order[0], "changed");
  node->attrIs(order[4], "changed");
  gate->open();
  Messages const rest = tape.take();
  Labels const restLabels = labels(rest, n);
  // The value in flight first (two more pieces), then the walk from its bookmark without a second
  // begin marker, the end marker, and the keys changed meanwhile that the walk had passed.
  EXPECT_EQ(Labels(restLabels.begin(), restLabels.begin() + 7), (Labels{"259", "259", "259", "259", "259", "259/2", "259"}));
  EXPECT_EQ(std::count(restLabels.begin(), restLabels.end(), "259/0"), 0);
  std::vector<std::string> after;
  for (Message const& m : rest)
    if (label(m) == "259") after.push_back(m.at(2));
  EXPECT_EQ(after.back(), "string '" + order[0].stdString() + "'");
  pump();
  EXPECT_EQ(Vor::reflectiveDifference(*node, *copy()), "");
  EXPECT_FALSE(agent->flowOut()->hasDirtyAttributes());
}

// Puts the long value on the last key of the walk, so no element is left to visit while a piece is
// still missing. An end marker sent at that point would close the collection before its last value
// had arrived whole.
TEST_F(ConfigCheckLog, TheEndMarkerWaitsForTheLastValueInFlightAndTheLaterCollectionsStillWalk) {
  publisher->onDemandIs(false);
  std::vector<String8> keys = {"a", "b", "c"};
  std::vector<String8> const order = TestSupport::inMapOrder(keys);
  for (String8 const& k : keys) node->attrIs(k, "short");
  node->attrIs(order.back(), text(50000));
  node->attrCollectionIs(CollectionConfig("c", "k"), "v");
  node->nestedGlobalConfigIs("g");
  gate->closeAfter([&](Vor::NboAttrLog::Message const& m) { return m.header.attrId == 259 && m.payloadSize > 10000; });
  publisher->mount(node);
  Vor::EntityId const n = eid(node.ptr());
  // The last 259 is the first piece of the 50000-byte text. There is no 259/2 and nothing from 260
  // on: the unfinished value holds back both its own end marker and the collections behind it.
  EXPECT_EQ(labels(tape.take(), n), (Labels{"6", "258", "259/0", "259", "259", "259"}));
  Agent* const agent = agentOf(node.ptr());
  EXPECT_TRUE(agent->flowOut()->vorDataBits() & Vor::NboAttrLog::FlowOut::kSkipCollections)
      << "the walk passed its last element while its value is in flight";
  EXPECT_FALSE(agent->flowOut()->dirty(2));
  gate->open();
  // The rest of the value, then the end marker; the skip is over, and the later collections walk.
  EXPECT_EQ(labels(tape.take(), n), (Labels{"259", "259/2", "260/0", "260", "260/2", "261/0", "261/2", "262/0", "262", "262/2"}));
  EXPECT_FALSE(agent->flowOut()->vorDataBits() & Vor::NboAttrLog::FlowOut::kSkipCollections);
  pump();
  EXPECT_EQ(Vor::reflectiveDifference(*node, *copy()), "");
}

// Looks into the set of owed keys directly, because the messages alone do not show when a key
// leaves it. A key dropped at its first piece would be forgotten if the send were interrupted
// there.
TEST_F(ConfigCheckLog, AKeyLeavesTheDirtyKeysOnlyWithItsLastPieceAndTheDrainStopsAtOneStillInFlight) {
  publisher->onDemandIs(false);
  mounted(node);
  Agent* const agent = agentOf(node.ptr());
  // The cast holds because the agent belongs to a GenericConfig. The derived type is needed to
  // reach the set of dirty keys. The reference points into the agent's flow-out and is used to the
  // end of the test.
  auto& typed = static_cast<GenericConfig::VorNboAttrLogSa::FlowOut&>(*agent->flowOut());
  // With the connection held, both changes gather as owed keys, so the drain that follows the
  // release finds the two together.
  publisher->holdIs(true);
  node->attrIs("long", text(80000));
  node->attrIs("short", "s");
  EXPECT_TRUE(typed.vorVorIsAttrDirty.contains("long"));
  EXPECT_TRUE(typed.vorVorIsAttrDirty.contains("short"));
  gate->closeAfter([&](Vor::NboAttrLog::Message const& m) { return m.header.attrId == 259 && m.payloadSize > 10000; });
  publisher->holdIs(false);
  // The drain stopped at the value in flight: its key stays owed, and so does every key after it.
  EXPECT_TRUE(typed.vorVorIsAttrDirty.contains("long"));
  EXPECT_TRUE(agent->flowOut()->valueInFlight(259, nullptr));
  std::vector<String8> const order = TestSupport::inMapOrder(std::vector<String8>{"long", "short"});
  // Which key the drain meets first depends on the map's order. If "long" comes first, "short" has
  // not been reached and is still owed; if "short" comes first, it has been sent and has already
  // left the set.
  EXPECT_EQ(typed.vorVorIsAttrDirty.contains("short"), order[0] == String8("long"));
  gate->open();
  EXPECT_EQ(typed.vorVorIsAttrDirty.size(), 0u);
  pump();
  EXPECT_EQ(copy()->attr("long").size(), 80000u);
  EXPECT_EQ(copy()->attr("short"), "s");
}

// Tried in both directions, because the two attributes lie on different sides of each other in a
// pass. A parameter name in flight is finished and the waiting map value follows in the same pass;
// a map value in flight makes the pass begin beyond the parameter name.
TEST_F(ConfigCheckLog, OneTextIsInFlightAtATimeAndAPassGoesOnWithItFirst) {
  Vor::EntityId const n = mounted(node);
  // On demand: the parameter name's first piece goes at once, the rest waits in a flow-out.
  node->paramNameIs(text(70000, 'p'));
  EXPECT_EQ(labels(tape.take(), n), Labels{"258"});
  Agent* const agent = agentOf(node.ptr());
  ASSERT_TRUE(agent->flowOut());
  EXPECT_TRUE(agent->flowOut()->valueInFlight(258));
  // A value of the map waits its turn while the parameter name is in flight.
  node->attrIs("k", "v");
  EXPECT_TRUE(tape.take().empty());
  // The pass finishes the parameter name, then sends the waiting value.
  EXPECT_EQ(labels(passNow(), n), (Labels{"258", "258", "259"}));
  pump();
  EXPECT_EQ(copy()->paramName(), node->paramName());
  EXPECT_EQ(copy()->attr("k"), "v");
  // The other way round: a map value in flight holds a new parameter name back.
  node->attrIs("k", text(70000, 'q'));
  tape.take();
  node->paramNameIs("short");
  EXPECT_TRUE(tape.take().empty());
  // The pass goes on with the value in flight, past the parameter name, which the next pass sends.
  EXPECT_EQ(labels(passNow(), n), (Labels{"259", "259"}));
  EXPECT_EQ(labels(passNow(), n), (Labels{"258"}));
  pump();
  EXPECT_EQ(Vor::reflectiveDifference(*node, *copy()), "");
}

// Covers the stop in the last attribute of each type, where there is no later one to go on with.
// The pass has to end there with the attribute still owed, and the next pass has to resume at it,
// not at the start.
TEST_F(ConfigCheckLog, APassEndsAtItsLastAttributeLeftUnfinishedAndTheNextBeginsThere) {
  publisher->onDemandIs(false);
  for (int i = 0; i < 40; ++i) node->nestedGlobalConfigIs(Vor::String8("g" + std::to_string(i)));
  for (int i = 0; i < 30; ++i) cause->intfStatusIs("Ethernet" + std::to_string(i), text(3000));
  struct Case {
    Ptr<Vor::Entity> entity;
    Vor::AttributeId last;
  };
  for (Case const& k : {Case{node, 262}, Case{cause, 258}}) {
    SCOPED_TRACE(k.last);
    // The last collection of the node consists of child announcements, which have a code of their
    // own, while the interface texts of the cause go under code 0. With 40 nodes and 30
    // interfaces, plenty of elements are left when the gate closes.
    gate->closeAfter(3, k.last, k.last == 262 ? Vor::NboAttrLog::kCodeChildAnnouncement : 0);
    publisher->mount(k.entity);
    Agent* const agent = agentOf(k.entity.ptr());
    ASSERT_TRUE(agent->flowOut());
    EXPECT_EQ(agent->flowOut()->resume(), k.last);
    EXPECT_TRUE(agent->flowOut()->hasDirtyAttributes());
    gate->open();
    pump();
    EXPECT_FALSE(agent->flowOut()->hasDirtyAttributes());
  }
  EXPECT_EQ(Vor::reflectiveDifference(*node, *copy()), "");
  EXPECT_EQ(Vor::reflectiveDifference(*cause, *copyCause()), "");
}

// Checks the word of bits that a new flow-out gets from its starting attribute. Everything below
// the start counts as dealt with: single attributes are no longer owed, and collections are marked
// as sent.
TEST_F(ConfigCheckLog, AFlowOutOwesWhatItsStartSaysAndACauseStatusPassFromElsewhereSendsNothing) {
  mounted(node);
  mounted(cause);
  Agent* const nodeAgent = agentOf(node.ptr());
  Agent* const causeAgent = agentOf(cause.ptr());
  struct Case {
    Agent* agent;
    Vor::AttributeId start;
    U32 word;
  };
  // Bits: 0x01 isNondestructing and 0x02 paramName owed; 0x04 to 0x20 each collection sent.
  for (Case const k : {Case{nodeAgent, 0, 0x03}, Case{nodeAgent, 6, 0x03}, Case{nodeAgent, 258, 0x02}, Case{nodeAgent, 259, 0x00},
                       Case{nodeAgent, 261, 0x0c}, Case{nodeAgent, 263, 0x3c}, Case{nodeAgent, 0x7fffffff, 0x3c},
                       Case{causeAgent, 6, 0x01}, Case{causeAgent, 7, 0x00}, Case{causeAgent, 258, 0x00},
                       Case{causeAgent, 259, 0x02}, Case{causeAgent, 0x7fffffff, 0x02}}) {
    SCOPED_TRACE(std::to_string(k.start));
    Ptr<Vor::NboAttrLog::FlowOut> const f = k.agent->flowOutIs(k.start);
    EXPECT_EQ(f->vorDirtyBitSet0(), k.word);
    // An attribute at or after the start makes the flow-out dirty even when the word is zero,
    // because an unsent collection shows as a missing bit. The last ids are 262 for the node and
    // 258 for the cause; beyond them nothing is owed.
    EXPECT_EQ(f->hasDirtyAttributes(), k.start <= 262 && !(k.agent == causeAgent && k.start > 258));
  }
  // A pass of the cause status from 259 or from 7 sends nothing and is done.
  cause->intfStatusIs("Ethernet1", "x");
  pump();
  for (Vor::AttributeId const from : {7, 259, 300}) {
    tape.take();
    // The tape was emptied before this call, so the check at the end of the loop covers both the
    // remount and the pass.
    causeAgent->doRemountSelf(publisher->outPtr());
    EXPECT_EQ(causeAgent->handleAttrFlowOut(from), 0);
    EXPECT_TRUE(tape.take().empty()) << from;
  }
}

// ---------------------------------------------------------------------------------------------
// The copy's side

TEST_F(ConfigCheckLog, MarkersReplaceTheMapsAndTheChildrenWithWhatArrivedBetweenThemAndNothingGoesBack) {
  node->attrIs("a", "1");
  node->attrIs("b", "2");
  node->attrIs("c", "3");
  node->attrCollectionIs(CollectionConfig("x", "y"), "z");
  node->nestedIntfConfigIs("kept");
  node->nestedIntfConfigIs("gone");
  // The copy may not be changed here: a child made on it gets no agent on this connection.
  subscriber->readOnlyCopiesIs(true);
  Vor::EntityId const n = mounted(node);
  ASSERT_EQ(copy()->nestedIntfConfig().size(), 2u);
  // The announcement sent by hand below must carry the id the child already has, so that it
  // confirms the existing child.
  Vor::EntityId const kept = eid(node->nestedIntfConfig("kept").ptr());
  copy()->nestedIntfConfigIs("local");
  ASSERT_TRUE(copy()->nestedIntfConfig("local"));
  EXPECT_EQ(subscriber->agentOf(copy()->nestedIntfConfig("local").ptr()), nullptr);
  // The first pair of markers leaves "b" out, so the copy has to drop it at the end marker while
  // "a" and "c" stay. For 260 an abort arrives without any begin, and the collection keeps its
  // entry. The children are swept the same way: only "kept" is announced between the markers.
  sendMarker(n, 259, kBegin);
  sendPieceOf(n, 259, "a", 1, 0, "1");
  sendPieceOf(n, 259, "c", 1, 0, "3");
  sendMarker(n, 259, kEnd);
  sendMarker(n, 260, kAbort);
  sendMarker(n, 261, kBegin);
  sendAnnouncement(n, 261, "kept", {}, kept);
  sendMarker(n, 261, kEnd);
  deliver();
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
  std::set<std::string> attrs;
  for (auto const& e : copy()->attr()) attrs.insert(e.key.stdString());
  EXPECT_EQ(attrs, (std::set<std::string>{"a", "c"}));
  EXPECT_EQ(copy()->attrCollection().size(), 1u) << "an abort of a collection changes nothing";
  EXPECT_TRUE(copy()->nestedIntfConfig("kept"));
  EXPECT_FALSE(copy()->nestedIntfConfig("gone"));
  EXPECT_FALSE(copy()->nestedIntfConfig("local")) << "a child without an agent there goes at the end marker";
  // Nothing was sent towards the publisher: the copy applied the sweep without reporting its own
  // removals back.
  EXPECT_TRUE(back.take().empty());
  EXPECT_EQ(subscriber->invariantViolation(), "");
}

TEST_F(ConfigCheckLog, AReadOnlyCopysCheckPassesOverTheChildrenTheProgramMadeAndReportsAnAnnouncedOneWithoutAnAgent) {
  node->nestedIntfConfigIs("kept");
  subscriber->readOnlyCopiesIs(true);
  Vor::EntityId const n = mounted(node);
  // Children the program makes in the copy, of both collections: they stay in this process and
  // have no agent, and the check, after any later message, has nothing to say of them.
  copy()->nestedIntfConfigIs("local");
  copy()->nestedGlobalConfigIs("local");
  ASSERT_TRUE(copy()->nestedIntfConfig("local"));
  EXPECT_EQ(subscriber->agentOf(copy()->nestedIntfConfig("local").ptr()), nullptr);
  EXPECT_EQ(subscriber->invariantViolation(), "");
  node->paramNameIs("changed");
  pump();
  EXPECT_EQ(copy()->paramName(), "changed");
  EXPECT_EQ(subscriber->invariantViolation(), "");
  // A child the peer announces whose agent cannot be bound is reported, beside the local ones, until
  // the peer removes it.
  Vor::AttrLogTestHooks::bindingChild = [](Vor::Entity const&) { Vor::throwRangeException("no agent for this child"); };
  sendAnnouncement(n, 261, "announced", {}, freshPeerId());
  deliver();
  EXPECT_EQ(subscriber->lastError(), "no agent for this child");
  ASSERT_TRUE(copy()->nestedIntfConfig("announced"));
  EXPECT_NE(subscriber->invariantViolation().stdString().find("its child tree/announced has no agent here"), std::string::npos)
      << subscriber->invariantViolation();
  Vor::AttrLogTestHooks::bindingChild = nullptr;
  // The removal names "announced" alone. The child leaves without ever having had an agent, the
  // invariant check falls silent again, and the two local children are untouched.
  send(n, -261, true, 0, [](Ptr<Out> const& o) { o->writeString("announced"); });
  deliver();
  EXPECT_FALSE(copy()->nestedIntfConfig("announced"));
  EXPECT_TRUE(copy()->nestedIntfConfig("local"));
  EXPECT_EQ(subscriber->invariantViolation(), "");
  EXPECT_TRUE(back.take().empty());
}

// An agent holds one partial text at a time, together with the attribute and key it belongs to.
// Each case plays a short script of messages, and the test checks after every step whether the
// message was taken or refused, then what the copy holds at the end.
TEST_F(ConfigCheckLog, PartialTextsOfTwoKeysOrAttributesNeverMix) {
  Vor::EntityId const n = mounted(node);
  Vor::EntityId const c = mounted(cause);
  struct Step {
    std::function<void()> send;
    std::string refusedFor;  // part of the error when the message is refused
  };
  struct Case {
    char const* what;
    std::vector<Step> steps;
    std::vector<std::pair<std::string, std::string>> attrs;  // what the copy's map holds after
    std::string paramName;
    bool pending;  // a partial text is held at the end
  };
  auto const piece = [&](std::string const& key, U32 total, U32 offset, std::string const& bytes) {
    // The inner function copies key and bytes, because it runs long after the references passed to
    // this call have ended.
    return [=, this] { sendPieceOf(n, 259, key, total, offset, bytes); };
  };
  // In the second case "abc" of k1 is held until the first half of k2, 2 of 4 bytes, takes its
  // place. The rest of k1 at offset 3 then has nothing to continue and is refused, while "yz" at
  // offset 2 completes "wxyz". In the first case k2 arrives whole and never needs the slot, so k1
  // can still be completed.
  std::vector<Case> const cases = {
      {"a value whole in one piece leaves the pending one alone",
       {{piece("k1", 6, 0, "abc"), ""}, {piece("k2", 2, 0, "xy"), ""}, {piece("k1", 6, 3, "def"), ""}},
       {{"k1", "abcdef"}, {"k2", "xy"}}, "", false},
      {"a first piece that does not complete its value takes the slot",
       {{piece("k1", 6, 0, "abc"), ""}, {piece("k2", 4, 0, "wx"), ""}, {piece("k1", 6, 3, "def"), "text piece"},
        {piece("k2", 4, 2, "yz"), ""}},
       {{"k2", "wxyz"}}, "", false},
      {"a continuation under another key is refused",
       {{piece("k1", 6, 0, "abc"), ""}, {piece("k2", 6, 3, "def"), "text piece"}}, {}, "", true},
      {"a piece of the parameter name takes the slot of a value",
       {{piece("k1", 6, 0, "abc"), ""},
        {[&] { sendPiece(n, 258, 4, 0, "pa"); }, ""},
        {piece("k1", 6, 3, "def"), "text piece"},
        {[&] { sendPiece(n, 258, 4, 2, "ra"); }, ""}},
       {}, "para", false},
      {"a value of the map does not continue the parameter name",
       {{[&] { sendPiece(n, 258, 4, 0, "pa"); }, ""}, {piece("", 4, 2, "ra"), "text piece"}}, {}, "", true},
      {"the abort of the map drops the value held, whatever its key",
       {{piece("k1", 6, 0, "abc"), ""}, {[&] { sendMarker(n, 259, kAbort); }, ""}, {piece("k1", 6, 3, "def"), "text piece"}},
       {}, "", false},
      {"the map's end marker keeps the value held",
       {{piece("k1", 6, 0, "abc"), ""}, {[&] { sendMarker(n, 259, kEnd); }, ""}, {piece("k1", 6, 3, "def"), ""}},
       {{"k1", "abcdef"}}, "", false},
  };
  for (Case const& k : cases) {
    SCOPED_TRACE(k.what);
    for (Step const& s : k.steps) {
      std::size_t const refused = subscriber->refused();
      s.send();
      // Delivered after every step, so that a refusal and its error text belong to the message
      // just sent.
      deliver();
      if (s.refusedFor.empty()) {
        EXPECT_EQ(subscriber->refused(), refused) << subscriber->lastError();
      } else {
        EXPECT_EQ(subscriber->refused(), refused + 1);
        EXPECT_NE(subscriber->lastError().stdString().find(s.refusedFor), std::string::npos) << subscriber->lastError();
      }
    }
    std::vector<std::pair<std::string, std::string>> held;
    for (auto const& e : copy()->attr()) held.emplace_back(e.key.stdString(), e.value->value().stdString());
    // Sorted because the map's own order need not be alphabetical, while the expected pairs are
    // written in that order.
    std::sort(held.begin(), held.end());
    EXPECT_EQ(held, k.attrs);
    EXPECT_EQ(copy()->paramName(), k.paramName);
    EXPECT_EQ(copyAgent()->flowIn() != nullptr, k.pending);
    // Back to an empty copy.
    sendMarker(n, 259, kAbort);
    sendMarker(n, 258, kAbort);
    for (auto const& entry : held) send(n, -259, true, 0, [&](Ptr<Out> const& o) { o->writeString(entry.first); });
    sendPiece(n, 258, 0, 0, "");
    deliver();
    ASSERT_EQ(copy()->attr().size(), 0u);
    ASSERT_EQ(copyAgent()->flowIn(), nullptr);
  }
  // The cause status gathers its texts the same way, under its own attribute.
  sendPieceOf(c, 258, "Ethernet1", 6, 0, "err");
  sendPieceOf(c, 258, "Ethernet2", 2, 0, "up");
  sendPieceOf(c, 258, "Ethernet1", 6, 3, "dis");
  deliver();
  EXPECT_EQ(copyCause()->intfStatus("Ethernet1"), "errdis");
  EXPECT_EQ(copyCause()->intfStatus("Ethernet2"), "up");
  EXPECT_EQ(subscriber->agentOf(copyCause())->flowIn(), nullptr);
  EXPECT_TRUE(back.take().empty());
}

// Fills the slot with a long unfinished text, replaces it in three ways, and looks at the memory
// held by the string that remains. Without this a peer's abandoned text could keep its megabytes
// for as long as the next short one is held.
TEST_F(ConfigCheckLog, ATextThatTakesThePlaceOfALongPartialTextHoldsNoMoreRoomThanItsOwn) {
  Vor::EntityId const n = mounted(node);
  std::string const chunk = text(32000);
  // 525 pieces of 32000 bytes are 16,800,000 bytes, about half of the announced 33,554,432, so the
  // text can't complete.
  constexpr U32 kPieces = 525;  // 16.8 MB of a text of 32 MB, never ended
  struct Case {
    char const* what;
    std::function<void()> replace;  // sends the first piece of a 3-byte text, "x"
  };
  std::vector<Case> const cases = {
      {"a value of another key", [&] { sendPieceOf(n, 259, "k2", 3, 0, "x"); }},
      {"the same key's value begun anew", [&] { sendPieceOf(n, 259, "k1", 3, 0, "x"); }},
      {"a piece of the parameter name", [&] { sendPiece(n, 258, 3, 0, "x"); }},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    for (U32 i = 0; i < kPieces; ++i) {
      sendPieceOf(n, 259, "k1", 32u << 20, i * U32(chunk.size()), chunk);
      // Delivering after every eighth message keeps no more than eight pieces waiting. 525 is 65
      // times 8 plus 5, so the last five need the delivery after the loop.
      if (i % 8 == 7) deliver();
    }
    deliver();
    ASSERT_TRUE(copyAgent()->flowIn() && copyAgent()->flowIn()->text);
    ASSERT_EQ(copyAgent()->flowIn()->text->size(), kPieces * chunk.size());
    c.replace();
    deliver();
    EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
    ASSERT_TRUE(copyAgent()->flowIn() && copyAgent()->flowIn()->text);
    EXPECT_EQ(*copyAgent()->flowIn()->text, "x");
    // A std::string commonly keeps its capacity when it is cleared or given a shorter text. Size
    // and content would look right even with the old room still held, so the capacity is checked
    // too.
    EXPECT_LT(copyAgent()->flowIn()->text->capacity(), 64u) << "the long text's room went with it";
    sendMarker(n, 259, kAbort);
    sendMarker(n, 258, kAbort);
    deliver();
    ASSERT_EQ(copyAgent()->flowIn(), nullptr);
  }
  EXPECT_EQ(copy()->attr().size(), 0u);
}

// Calls the agent's deserialization directly with an input, as happens when the copy's side keeps
// its own state. For each message the agent reads just enough to know which entry is meant, then
// answers with what it holds itself: the entry, or a removal if there is none.
TEST_F(ConfigCheckLog, HandedOverWithAnInputTheAgentAnswersWithItsOwnStateAndChangesNothing) {
  node->attrIs("a", "local");
  node->attrCollectionIs(CollectionConfig("x", "y"), "z");
  node->nestedGlobalConfigIs("g");
  Vor::EntityId const n = mounted(node);
  Agent* const agent = copyAgent();
  Vor::EntityId const g = subscriber->agentOf(copy()->nestedGlobalConfig("g").ptr())->entityId();
  std::string const before = Vor::reflectiveDifference(*node, *copy()).stdString();
  EXPECT_EQ(before, "");
  struct Case {
    char const* what;
    Vor::AttributeId id;
    std::function<void(Ptr<Out> const&)> body;
    Messages answer;
  };
  // The first body ends after a length of 5 with no offset and no bytes. Reading on into the value
  // would run out of input, so an answer without an error shows that the agent stops after the
  // key.
  std::vector<Case> const cases = {
      {"a value: the key read, the value not, the local entry back", 259,
       [](Ptr<Out> const& o) {
         o->writeString("a");
         o->writeU32(5);
       },
       {msg(n, 259, true, 0, {"string 'a'", "text piece 'local'"})}},
      {"an absent key: its removal back", 259, [](Ptr<Out> const& o) { o->writeString("b"); },
       {msg(n, -259, true, 0, {"string 'b'"})}},
      {"a removal of a key held: the entry back", -260,
       [](Ptr<Out> const& o) { o << CollectionConfig("x", "y"); },
       {msg(n, 260, true, 0, {"string 'x'", "string 'y'", "string 'z'"})}},
      {"a child's announcement: the name read, the child's own announcement back", 262,
       [](Ptr<Out> const& o) { o->writeString("g"); },
       {announcement(n, 262, "g", g)}},
      {"a child it has not: its removal back", 261, [](Ptr<Out> const& o) { o->writeString("h"); },
       {msg(n, -261, true, 0, {"string 'h'"})}},
      {"the parameter name: nothing read, the local one back", 258, [](Ptr<Out> const&) {},
       {msg(n, 258, true, 0, {"text piece ''"})}},
  };
  for (Case const& k : cases) {
    SCOPED_TRACE(k.what);
    Ptr<Out> const body = new Out;
    k.body(body);
    std::vector<U8> const bytes = body->bytes();
    Ptr<Vor::NboAttrLog::In> const in = new Vor::NboAttrLog::In(bytes);
    // Empties the record of the way back, so the comparison after the call sees this answer alone.
    back.take();
    agent->handleAttrDeserialization(k.id, 0, U32(bytes.size()), in);
    EXPECT_EQ(back.take(), k.answer);
    EXPECT_EQ(Vor::reflectiveDifference(*node, *copy()), "");
  }
}

TEST_F(ConfigCheckLog, AnEnvelopeCarriesAChildMessageUnderTheFirstChildIdItLists) {
  Vor::EntityId const n = mounted(node);
  // Writes the wrapped form: where the id list ends, where the key ends (0 when nothing is to be
  // skipped), the ids, then for an announcement four filler bytes, the name and the child's id.
  // For {261}, "skipped" and 3 junk bytes the list ends at 8, the name starts at 12 and the key
  // ends at 12 + 1 + 7 + 3 = 23. The 1 is the byte a short string takes beside its letters.
  auto const envelope = [&](Vor::AttributeId attr, std::vector<S32> const& ids, std::string const& name, std::size_t junk,
                            Vor::EntityId child) {
    send(n, attr, true, 0, [&](Ptr<Out> const& o) {
      std::size_t const listEnd = 4 + 4 * ids.size();
      std::size_t const nameAt = listEnd + (attr > 0 ? 4 : 0);
      std::size_t const keyEnd = nameAt + 1 + name.size() + junk;
      o->writeU16(U16(listEnd));
      o->writeU16(junk ? U16(keyEnd) : 0);
      for (S32 id : ids) o->writeS32(id);
      if (attr > 0) o->writeU32(0xdeadbeef);
      o->writeString(name);
      for (std::size_t i = 0; i < junk; ++i) o->writeU8(0xee);
      if (attr > 0) o->writeU64(child);
    });
  };
  std::size_t refused = subscriber->refused();
  // The map's and the keyed collection's ids are passed over: the message is the framework's.
  envelope(144, {259, 260}, "x", 0, freshPeerId());
  deliver();
  // The counter is raised together with the expectation, so the later comparisons with it mean
  // that no further message was refused.
  EXPECT_EQ(subscriber->refused(), ++refused);
  EXPECT_NE(subscriber->lastError().stdString().find("no attribute 144"), std::string::npos) << subscriber->lastError();
  // A global node under the first child id listed, after an id that is none of them.
  envelope(144, {5, 262}, "wrapped", 0, freshPeerId());
  // A per-interface node whose entity id stands after bytes the key end says to skip.
  envelope(144, {261}, "skipped", 3, freshPeerId());
  deliver();
  EXPECT_EQ(subscriber->refused(), refused) << subscriber->lastError();
  ASSERT_TRUE(copy()->nestedGlobalConfig("wrapped"));
  ASSERT_TRUE(copy()->nestedIntfConfig("skipped"));
  EXPECT_TRUE(subscriber->agentOf(copy()->nestedIntfConfig("skipped").ptr()));
  // A removal, wrapped.
  envelope(-144, {-261}, "skipped", 0, 0);
  deliver();
  EXPECT_FALSE(copy()->nestedIntfConfig("skipped"));
  EXPECT_EQ(subscriber->refused(), refused) << subscriber->lastError();
}

// ---------------------------------------------------------------------------------------------
// The agents of the tree's nodes

TEST_F(ConfigCheckLog, AnAgentHearsOfAChangeBeforeEveryOtherObserverWhicheverRegisteredFirst) {
  Log order;
  struct First : GenericConfig::Notifiee {
    void onAttr(String8 const&) override { log->push_back("observer"); }
    Log* log = nullptr;
  };
  // Registered before the mount creates the agent. If observers were called simply in the order of
  // registration, this one would be first.
  Ptr<First> const early = listen<First>(node.ptr());
  early->log = &order;
  mounted(node);
  tape.take();
  publisher->out()->recorderIs(nullptr);
  struct Spy : Vor::NboAttrLog::Recorder {
    Log* log;
    void header(Vor::NboAttrLog::MsgHeader const&) override { log->push_back("agent"); }
  } spy;
  spy.log = &order;
  publisher->out()->recorderIs(&spy);
  node->attrIs("k", "v");
  // The output holds a plain pointer to a spy that lives on this function's stack, so the tape is
  // put back as soon as the one change has been written.
  publisher->out()->recorderIs(&tape);
  EXPECT_EQ(order, (Log{"agent", "observer"}));
}

// Calls the descriptor directly with an attribute, a child and an output. The child's place is
// found through its parent, whose agent on that output writes the announcement, so the test also
// tries a child whose parent is gone and one whose parent was not mounted.
TEST_F(ConfigCheckLog, TheDescriptorMakesAChildsAgentThroughItsParentsAgentOnlyForTheTwoCollectionsOfNodes) {
  Vor::EntityId const n = mounted(node);
  publisher->holdIs(true);
  Ptr<GenericConfig> const child = node->nestedGlobalConfigIs("g");
  publisher->holdIs(false);
  pump();
  tape.take();
  auto const* type = dynamic_cast<Vor::EntityDescriptor const*>(GenericConfig::_fwkType());
  ASSERT_NE(type, nullptr);
  Ptr<Vor::VorAttr const> const global = GenericConfig::_fwkType()->typeAttr()->attr("nestedGlobalConfig");
  Ptr<Vor::VorAttr const> const plain = GenericConfig::_fwkType()->typeAttr()->attr("attr");
  // The child already has its agent: the announcement is written again under the parent's id.
  type->childAttrLogIs(global, Ptr<Vor::PtrInterface>(child.ptr()), publisher->outPtr());
  EXPECT_EQ(tape.take(), (Messages{announcement(n, 262, "g", eid(child.ptr()))}));
  // Any other attribute is the framework's: nothing.
  type->childAttrLogIs(plain, Ptr<Vor::PtrInterface>(child.ptr()), publisher->outPtr());
  EXPECT_TRUE(tape.take().empty());
  // A child without its parent, or whose parent has no agent there, is refused.
  Ptr<GenericConfig> const orphaned = node->nestedGlobalConfigDel("g");
  EXPECT_THROW(type->childAttrLogIs(global, Ptr<Vor::PtrInterface>(orphaned.ptr()), publisher->outPtr()), Vor::InternalException);
  Ptr<GenericConfig> const unmounted = MlagP2p::ConfigCheck::genericConfigFactory("other");
  Ptr<GenericConfig> const unmountedChild = unmounted->nestedIntfConfigIs("c");
  Ptr<Vor::VorAttr const> const intf = GenericConfig::_fwkType()->typeAttr()->attr("nestedIntfConfig");
  EXPECT_THROW(type->childAttrLogIs(intf, Ptr<Vor::PtrInterface>(unmountedChild.ptr()), publisher->outPtr()),
               Vor::InternalException);
}

// A remount covers a single entity. The node announces its child again, so the copy's sweep keeps
// it, but what the child holds is left to the child's own agent and needs a remount of its own.
TEST_F(ConfigCheckLog, ARemountSendsTheNodeWholeAgainItsChildrenAnnouncedButNotTheirOwnAttributes) {
  node->attrIs("a", "1");
  Ptr<GenericConfig> const child = node->nestedIntfConfigIs("Ethernet1");
  child->attrIs("speed", "100g");
  Vor::EntityId const n = mounted(node);
  // A text in flight at the remount is aborted first.
  node->attrIs("long", text(60000));
  tape.take();
  publisher->remount(node.ptr());
  Messages const again = tape.take();
  Labels const whole = labels(again, n);
  ASSERT_FALSE(whole.empty());
  // 259/1 is the abort of the long value, of which one piece had been sent. It has to come before
  // the new full send, or the copy would still hold a partial text from the old one.
  EXPECT_EQ(whole.front(), "259/1");
  EXPECT_EQ(std::count(whole.begin(), whole.end(), "261"), 1) << "the child announced again";
  EXPECT_TRUE(labels(again, eid(child.ptr())).empty()) << "the child's own attributes are not sent again";
  pump();
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
  EXPECT_EQ(Vor::reflectiveDifference(*node, *copy()), "");
  // Remounting the child sends its own attributes again.
  tape.take();
  publisher->remount(child.ptr());
  EXPECT_EQ(labels(tape.take(), eid(child.ptr())),
            (Labels{"6", "258", "259/0", "259", "259/2", "260/0", "260/2", "261/0", "261/2", "262/0", "262/2"}));
}

// Removing one name takes away the nodes below it as well, so the ids are noted beforehand and
// both agents are looked up afterwards. The same name is then made again, to show that nothing of
// the old subtree returns with it.
TEST_F(ConfigCheckLog, ARemovedSubtreeGoesFromTheCopyWithItsAgentsAndANameMadeAgainIsANewNode) {
  Ptr<GenericConfig> const mid = node->nestedIntfConfigIs("mid");
  mid->nestedGlobalConfigIs("leaf")->attrIs("k", "v");
  mounted(node);
  Vor::EntityId const midId = eid(mid.ptr());
  Vor::EntityId const leafId = eid(mid->nestedGlobalConfig("leaf").ptr());
  ASSERT_TRUE(subscriber->agent(leafId));
  node->nestedIntfConfigDel("mid");
  pump();
  EXPECT_FALSE(copy()->nestedIntfConfig("mid"));
  EXPECT_EQ(subscriber->agent(midId), nullptr);
  EXPECT_EQ(subscriber->agent(leafId), nullptr);
  EXPECT_EQ(publisher->agent(midId), nullptr);
  Ptr<GenericConfig> const again = node->nestedIntfConfigIs("mid");
  pump();
  EXPECT_NE(eid(again.ptr()), midId) << "ids are never reused";
  EXPECT_TRUE(copy()->nestedIntfConfig("mid"));
  // The old node had a child "leaf". Had the copy reused that node for the new one, the child
  // would show up here.
  EXPECT_EQ(copy()->nestedIntfConfig("mid")->nestedGlobalConfig().size(), 0u);
  EXPECT_EQ(Vor::reflectiveDifference(*node, *copy()), "");
  EXPECT_EQ(subscriber->invariantViolation(), "");
  EXPECT_EQ(publisher->invariantViolation(), "");
}

TEST_F(ConfigCheckLog, ACopysTreeIsBoundedInDepthAndAnAnnouncementPastItIsRefusedWhole) {
  EXPECT_EQ(subscriber->maxTreeDepth(), Vor::AttrLogConnection::kDefaultMaxTreeDepth);
  EXPECT_EQ(Vor::AttrLogConnection::kDefaultMaxTreeDepth, 1024u);
  // Lowered before the mount, because the limit is applied as children are announced. The root
  // counts as level 0, so the three levels made below reach the limit without passing it.
  subscriber->maxTreeDepthIs(3);
  Ptr<GenericConfig> at = node;
  for (int level = 1; level <= 3; ++level) at = at->nestedIntfConfigIs(Vor::String8("level" + std::to_string(level)));
  mounted(node);
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
  // A peer announces a child of the third level.
  sendAnnouncement(eid(at.ptr()), 262, "level4", {}, freshPeerId());
  deliver();
  EXPECT_EQ(subscriber->refused(), 1u);
  EXPECT_EQ(subscriber->lastError(),
            "attribute log: a child announced 4 levels below its root, over the limit of 3 levels (maxTreeDepth)");
  GenericConfig const* deepest = copy();
  for (int level = 1; level <= 3; ++level) deepest = deepest->nestedIntfConfig(Vor::String8("level" + std::to_string(level))).ptr();
  ASSERT_TRUE(deepest);
  // The refusal comes before the child is made: the third level has no new node, so the copy is
  // not left with one that lacks an agent.
  EXPECT_EQ(deepest->nestedGlobalConfig().size(), 0u);
  // The publisher's own tree is not limited; its trees of any depth go out.
  EXPECT_EQ(publisher->maxTreeDepth(), 1024u);
  EXPECT_EQ(subscriber->invariantViolation(), "");
}

}  // namespace
