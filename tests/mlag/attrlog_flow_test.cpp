// The attribute log between a publishing end and a subscribing end: what waits in a flow-out
// while the output has no room, how a flow-out pass stops and resumes, and how the subscriber
// applies, answers and refuses what arrives.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Interface/IntfStatus.h"
#include "mlag/Config.h"
#include "mlag/Status.h"
#include "p2p/ConfigCheck.h"
#include "p2p/IgmpSnooping.h"
#include "p2p/Interface.h"
#include "p2p/Lag.h"
#include "Vor/AttrLog.h"
#include "Vor/Compare.h"
#include "Vor/Exception.h"
#include "support/LogEnds.h"

namespace {

using Mlag::Config;
using Mlag::VirtualMacConfig;
using Vor::Ptr;
using Agent = Vor::Entity::VorNboAttrLogSa;
using ConfigFlowOut = Config::VorNboAttrLogSa::FlowOut;
using Vor::NboAttrLog::MsgHeader;
using Out = Vor::NboAttrLog::Out;
using TestSupport::Gate;
using TestSupport::listen;

// These go into the first U32 of a transaction marker's payload, and sendMarker takes one of them
// as its type. The numbers reappear as they are in the labels a Tape gives, so a begin, an abort
// and an end of attribute 266 read 266/0, 266/1 and 266/2 in the expected lists below. Changing a
// value here means changing those lists too.
constexpr U32 kBegin = 0;
constexpr U32 kAbort = 1;
constexpr U32 kEnd = 2;

// What an output writes, one entry per message: "258" for attribute 258, "-266" for a removal,
// "266/0" for a begin marker of 266, each with the primitives of its payload.
class Tape : public Vor::NboAttrLog::Recorder {
 public:
  // The parts are the texts of the payload's primitives in the order written. An element of
  // attribute 266 gives the interface's number and then its value in quotes, and a removal gives
  // the number alone, so an expectation on a text value has to include the quotes, as in 'b2'.
  struct Entry {
    MsgHeader header;
    std::vector<std::string> parts;
    std::string label() const {
      std::string out = std::to_string(header.attrId);
      // A marker carries the same attribute id as the elements it brackets; the header's code is
      // what tells them apart. The type comes from the first recorded primitive, so a marker with
      // no payload recorded is labelled with the bare id. Removals need no special case because
      // their attribute id is negative already.
      if (header.code == Vor::NboAttrLog::kCodeTransactionMarker && !parts.empty()) out += "/" + parts[0];
      return out;
    }
  };
  // A header opens a new entry and the primitives that follow are added to the newest entry, so
  // the recorder relies on the output writing one message at a time, header first. No message
  // boundary is recorded apart from the next header.
  void header(MsgHeader const& h) override { entries.push_back({h, {}}); }
  void primitive(char const*, Vor::String8 const& value) override {
    if (!entries.empty()) entries.back().parts.push_back(value.stdString());
  }
  // An output that gives up a message after its header has been recorded takes the entry back
  // here, so the labels list the messages that were kept. Like primitive(), it does nothing on an
  // empty tape.
  void dropped() override {
    if (!entries.empty()) entries.pop_back();
  }
  std::vector<std::string> labels() const {
    std::vector<std::string> out;
    for (Entry const& e : entries) out.push_back(e.label());
    return out;
  }
  // Swapping with an empty vector hands over what was recorded and leaves the tape empty in one
  // step. Tests call it between phases, so that a later expectation covers the messages of its own
  // phase and not those of the mount before it.
  std::vector<Entry> take() {
    std::vector<Entry> out;
    out.swap(entries);
    return out;
  }
  std::vector<Entry> entries;
};

// Closes after the n-th message for which `match` holds.
std::function<bool(Vor::NboAttrLog::Message const&)> nth(int n, std::function<bool(MsgHeader const&)> match) {
  // The counter lives behind a shared pointer because the returned function may be copied, and
  // copies must go on counting together; a counter captured by value would restart in a copy and
  // could not be changed in a non-mutable lambda. Messages that do not match leave it alone, since
  // && stops first. With n = 2 the results for three matches are false, true, false: the equality
  // holds once.
  auto count = std::make_shared<int>(0);
  return [=](Vor::NboAttrLog::Message const& m) { return match(m.header) && ++*count == n; };
}
// The test for code 0 leaves out the markers and child announcements, which carry the same
// attribute id. So nth(2, attribute(266)) fires after the second element of the collection,
// although the begin marker 266/0 was written before both.
std::function<bool(MsgHeader const&)> attribute(Vor::AttributeId id) {
  return [id](MsgHeader const& h) { return h.attrId == id && h.code == 0; };
}

// This is the text by which the tests compare a copy with its original or with its own earlier
// state. The domain id enters as its length and first 20 characters, which keeps a failure message
// short for texts of 70,000 bytes; two long texts of equal length and equal start look the same
// here. References enter as full names, since the two ends hold different objects.
std::string dump(Config const& c) {
  std::ostringstream os;
  os << "enabled=" << c.enabled() << " domainId=" << c.domainId().size() << ":" << c.domainId().stdString().substr(0, 20)
     << " localInterface=" << (c.localInterface() ? c.localInterface()->fullName().stdString() : "-")
     << " peerAddress=" << c.peerAddress() << " peerAddressConfigured=" << c.peerAddressConfigured()
     << " primaryPriority=" << c.primaryPriority()
     << " peerLinkIntf=" << (c.peerLinkIntf() ? c.peerLinkIntf()->fullName().stdString() : "-")
     << " heartbeatInterval=" << c.heartbeatInterval() << " heartbeatTimeout=" << c.heartbeatTimeout()
     << " reloadDelay=" << c.reloadDelay() << " reloadDelayMlagConfigured=" << c.reloadDelayMlagConfigured()
     << " reloadDelayNonMlag=" << c.reloadDelayNonMlag() << " lacpStandby=" << c.lacpStandby()
     << " minVersion=" << c.minVersion() << " maxVersion=" << c.maxVersion() << " remountWaitSecs=" << c.remountWaitSecs()
     << " disabledWaitSecs=" << c.disabledWaitSecs() << " unmountWaitSecs=" << c.unmountWaitSecs()
     << " peerMacRoutingEnabled=" << c.peerMacRoutingEnabled() << " nondestructing=" << c.isNondestructing()
     << " intfConfig={";
  // The elements pass through an ordered set before they are printed. The collection's own
  // iteration order is no part of what two ends must agree on, and without the sorting two equal
  // collections could give different texts.
  std::set<std::string> entries;
  for (auto const& e : c.intfConfig()) {
    std::ostringstream entry;
    entry << e.key << ":" << e.value->value();
    entries.insert(entry.str());
  }
  for (auto const& e : entries) os << e << ",";
  os << "}";
  return os.str();
}

std::set<std::string> keysOf(Config const& c) {
  std::set<std::string> out;
  for (auto const& e : c.intfConfig()) out.insert(e.key.stringValue().stdString());
  return out;
}

// The keys are turned into text by their stream operator, so the result is meant for comparing two
// sets made by this function. The set takes the iteration order out of the comparison, and the
// bool of an entry is not looked at: an entry holding false still counts as a key.
std::set<std::string> keysOf(VirtualMacConfig const& c) {
  std::set<std::string> out;
  for (auto const& e : c.virtualMacEntry()) {
    std::ostringstream os;
    os << e.key;
    out.insert(os.str());
  }
  return out;
}

// Counts what the observers of a copy hear.
class Heard : public Config::Notifiee {
 public:
  // The entries keep their order and their repetitions, so a test can tell a change heard once
  // from one heard twice. Names are logged without values; HeardValues below is the one that reads
  // the copy. There is no handler for the heartbeat interval, so tests can change it without
  // disturbing this log.
  void onEnabled() override { log.push_back("enabled"); }
  void onDomainId() override { log.push_back("domainId"); }
  void onPrimaryPriority() override { log.push_back("primaryPriority"); }
  void onPeerLinkIntf() override { log.push_back("peerLinkIntf"); }
  void onPeerAddress() override { log.push_back("peerAddress"); }
  void onReloadDelay() override { log.push_back("reloadDelay"); }
  void onIntfConfig(Orvek::IntfId const& key) override { log.push_back("intfConfig " + key.stringValue().stdString()); }
  std::vector<std::string> log;
};

// The key is logged through its stream operator, so an expected entry has to be built by streaming
// the same key, as the directory-free full send test does with its removed key.
class HeardVmc : public VirtualMacConfig::Notifiee {
 public:
  void onVirtualMacEntry(Mlag::HostEntryKey const& key) override {
    std::ostringstream os;
    os << key;
    log.push_back(os.str());
  }
  std::vector<std::string> log;
};


// The base class supplies the two connected ends, the gate on the publisher's output and the
// helpers that move messages; this fixture adds a configuration to publish and a recorder on
// either output. Tape sent shows what the publisher wrote, and back shows what the subscriber
// wrote, which in most of these tests must stay empty because an applied change is not returned.
class AttrLogFlow : public TestSupport::LogEnds {
 protected:
  void SetUp() override {
    // The recorders are attached before a test mounts its entity, so the announcement and the
    // first full send are on tape as well. Tests that are not interested in those call mounted(),
    // which empties both tapes after the copy exists.
    publisher->out()->recorderIs(&sent);
    subscriber->out()->recorderIs(&back);
  }
  void TearDown() override {
    // The outputs hold plain pointers to sent and back. Those are members of this class, which C++
    // destroys before the base class part that owns the ends, so the pointers must be cleared here
    // or an end going away could still write to a tape that is gone.
    publisher->out()->recorderIs(nullptr);
    subscriber->out()->recorderIs(nullptr);
  }

  // The search goes by dynamic type through the subscriber's entities and takes the first
  // configuration it meets. It gives null while the announcement has not arrived, so tests assert
  // on it before use. A test with a second configuration on the same connection has to use
  // copyOf() to tell them apart.
  Config* copy() const {
    for (auto const& e : subscriber->entities())
      if (auto* c = dynamic_cast<Config*>(e.ptr())) return c;
    return nullptr;
  }
  VirtualMacConfig* copyVmc() const {
    for (auto const& e : subscriber->entities())
      if (auto* c = dynamic_cast<VirtualMacConfig*>(e.ptr())) return c;
    return nullptr;
  }
  Agent* copyAgent() const { return subscriber->agentOf(copy()); }
  Vor::EntityId eid() const { return publisher->agentOf(original.ptr())->entityId(); }
  // The downcast is valid because the original is a configuration. The result can be null even
  // after a successful mount: an agent in on-demand mode drops its flow-out once nothing is owed.
  // A test that wants to look at a finished flow-out therefore sets onDemandIs(false) first.
  ConfigFlowOut* flowOut() const { return static_cast<ConfigFlowOut*>(publisher->agentOf(original.ptr())->flowOut()); }
  // Mounts the original and lets the copy be made.
  void mounted() {
    publisher->mount(original);
    pump();
    ASSERT_TRUE(copy()) << subscriber->lastError();
    // Both tapes are emptied after the copy exists, so that the labels a test reads afterwards
    // come from the changes it makes. The copy holds the original's values at this point, and no
    // message is in flight after the pump.
    sent.take();
    back.take();
  }

  // The copy, on the subscriber's end, of an entity the publisher mounted.
  Vor::Entity* copyOf(Vor::Entity const* original) const {
    // Both ends know an entity by the same id. The publisher's agent gives the id, and the
    // subscriber's agent for that id leads to the copy, so this also works where several entities
    // of one type are mounted. The original must be mounted and its announcement delivered before
    // the call.
    return subscriber->agent(publisher->agentOf(original)->entityId())->vorNotifierEntity();
  }
  // Each case's message refused with an error that holds its words, every copy of `originals` left
  // as it was (no partial text, no applying flag, no enumeration counted), and the next good
  // message, which `next` sends and checks with the serial number it is given, still applied.
  struct Refusal {
    char const* what;
    std::function<void()> write;
    std::string error;  // a part of the error
  };
  void expectEachRefused(std::vector<Refusal> const& cases, std::vector<Ptr<Vor::Entity>> const& originals,
                         std::function<void(U32)> const& next) {
    // The number given to next is incremented before the call, so the cases see 1, 2, 3 and so on.
    // Each good message thereby carries a value the copy does not hold yet, and one left over from
    // the case before cannot make the check pass.
    U32 serial = 0;
    for (Refusal const& c : cases) {
      SCOPED_TRACE(c.what);
      // The counts are read before the message is written and compared as differences, since
      // earlier cases have added to them. Requiring exactly one more refusal also catches a
      // message that is refused twice or that upsets the reading of a neighbour. The error is
      // matched by a part of its text, so the cases need not repeat ids and sizes.
      std::size_t const refused = subscriber->refused();
      U32 const unknownEnums = subscriber->unknownEnums();
      c.write();
      deliver();
      EXPECT_EQ(subscriber->refused(), refused + 1);
      EXPECT_NE(subscriber->lastError().stdString().find(c.error), std::string::npos) << subscriber->lastError();
      // Every original is compared, not just the one the message was addressed to, because a
      // message misread as another entity's would show up there. The check has to come before
      // next() changes the originals.
      for (auto const& e : originals) {
        EXPECT_EQ(Vor::reflectiveDifference(*e, *copyOf(e.ptr())), "");
        EXPECT_EQ(subscriber->agentOf(copyOf(e.ptr()))->flowIn(), nullptr) << "no partial text left";
        EXPECT_FALSE(subscriber->agentOf(copyOf(e.ptr()))->flag(Agent::kApplying));
      }
      EXPECT_EQ(subscriber->unknownEnums(), unknownEnums);
      EXPECT_EQ(subscriber->invariantViolation(), "");
      // The good message comes last in a case. It shows that the refusal left the connection
      // readable and the agent free to apply, and it leaves original and copy equal again for the
      // case that follows.
      next(++serial);
    }
  }

  // Hand-written messages, through a second output on the publisher's end.
  void sendElement(Vor::EntityId entity, Orvek::IntfId key, char const* value) {
    // The arguments after the attribute id say that the payload is of variable size, with 0 as the
    // unused fixed size; a fixed-size message passes false and its byte count. The message goes
    // round the original's agent, so the original does not change and the publisher's flow-out
    // knows nothing of it. The copy then differs from the original until a test brings them
    // together.
    send(entity, 266, true, 0, [&](Ptr<Out> const& o) { o << key << Mlag::IntfConfig(value); });
  }
  // Pieces of the domain id (259).
  void sendPiece(Vor::EntityId entity, U32 total, U32 offset, std::string const& bytes) {
    // A piece carries the length of the whole text, its own offset and its bytes. For the text
    // abcdefghij sent in two pieces that is total 10, offset 0 with abcd and then total 10, offset
    // 4 with efghij. The text is complete when offset plus length reaches the total.
    LogEnds::sendPiece(entity, 259, total, offset, bytes);
  }

  // The original is created with the fixture but not mounted, so a test may fill it first and have
  // the values travel in the full send, or mount it first and have later changes travel as single
  // messages.
  Ptr<Config> original = Mlag::configFactory("mlag");
  Tape sent;
  Tape back;
};

// ---------------------------------------------------------------------------------------------
// Deferral

TEST_F(AttrLogFlow, WhatIsWrittenWhileTheOutputIsHeldGoesOutWithItsLatestValueOnRelease) {
  // One of the two elements will be overwritten and the other removed while the output is held.
  // Both must be in the copy before that, since otherwise the removal would have nothing to remove
  // on the far end and would prove nothing.
  Orvek::IntfId const kept("Ethernet1");
  Orvek::IntfId const dropped("Ethernet2");
  original->intfConfigIs(kept, Mlag::IntfConfig("k"));
  original->intfConfigIs(dropped, Mlag::IntfConfig("d"));
  mounted();
  std::string const before = dump(*copy());

  // While the output is held, a change marks its attribute or key as owed and writes nothing. The
  // message is made from the entity's state at release, which is why the priority set to 7 and
  // then to 8 goes out once, with 8, and why the removed key goes out as a removal.
  pair.end(0).holdIs(true);
  original->primaryPriorityIs(7);
  original->primaryPriorityIs(8);
  original->intfConfigIs(Orvek::IntfId("Ethernet3"), Mlag::IntfConfig("new"));
  original->intfConfigIs(kept, Mlag::IntfConfig("k2"));
  original->intfConfigDel(dropped);
  // A text of 70,000 bytes does not fit into one message and goes out in pieces. It is among the
  // deferred changes to show that a flow-out can stop inside a text after the release and still
  // get to the attributes that come later.
  original->domainIdIs(std::string(70000, 'p'));
  original->reloadDelayIs(Mlag::ReloadDelay(Mlag::reloadDelayConfigured, 12.5));
  deliver();
  EXPECT_TRUE(sent.entries.empty());
  EXPECT_EQ(dump(*copy()), before) << "nothing went out while the output was held";

  // Releasing the output runs the flow-out; the subscriber alone drives the rest.
  pair.end(0).holdIs(false);
  // Each round lets the subscriber read, which frees room in the output and lets the flow-out go
  // on. No pass is started by hand here, so a writer that failed to wake when room appeared would
  // leave the two dumps different.
  for (int i = 0; i < 10; ++i) deliver();
  EXPECT_EQ(dump(*copy()), dump(*original));
  auto const labels = sent.labels();
  EXPECT_EQ(std::count(labels.begin(), labels.end(), "264"), 1) << "a value deferred twice goes out once";
  for (auto const& e : sent.entries)
    if (e.header.attrId == 264) {
      EXPECT_EQ(e.parts, std::vector<std::string>{"8"});
    }
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
}

// What the observers of a configuration's copy and of a directory's copy hear, with the values
// they read then, into one log.
class HeardValues : public Config::Notifiee {
 public:
  // The log is a pointer to a vector owned by the test, shared with HeardChildren, so that the
  // order between changes of two different entities can be checked in a single list. The observer
  // reads the copy inside the notification, and the copy is expected to hold the new value by
  // then.
  HeardValues(Config* copy, std::vector<std::string>* log) : copy_(copy), log_(log) {}
  void onPrimaryPriority() override { log_->push_back("primaryPriority " + std::to_string(copy_->primaryPriority())); }
  void onHeartbeatInterval() override {
    log_->push_back("heartbeatInterval " + std::to_string(copy_->heartbeatInterval()));
  }
  void onIntfConfig(Orvek::IntfId const& key) override {
    // A keyed notification does not say whether the element was set or removed. Looking the key up
    // in the copy settles it, and the lookup has to come before the read of the value because a
    // removed key has none.
    log_->push_back("intfConfig " + key.stringValue().stdString() + " " +
                    (copy_->intfConfig().contains(key) ? copy_->intfConfig(key).value().stdString() : "gone"));
  }

 private:
  Config* copy_;
  std::vector<std::string>* log_;
};
class HeardChildren : public Mlag::VirtualMacConfigDir::Notifiee {
 public:
  HeardChildren(Mlag::VirtualMacConfigDir* copy, std::vector<std::string>* log) : copy_(copy), log_(log) {}
  void onVirtualMacConfig(Vor::String8 const& key) override {
    log_->push_back("virtualMacConfig " + key.stdString() + (copy_->virtualMacConfig(key) ? " made" : " gone"));
  }

 private:
  Mlag::VirtualMacConfigDir* copy_;
  std::vector<std::string>* log_;
};

// While the output has room, a copy's observers hear each change, in order. While it has none,
// what changed meanwhile merges: each attribute, entry and child goes out once, with what it holds
// when its message is written, and a change undone before then is not heard at all.
TEST_F(AttrLogFlow, ACopysObserversHearEachChangeWithRoomAndWhatChangedMeanwhileMergedWithout) {
  // The directory stands for the third kind of change beside attributes and elements: a child
  // entity that is made and deleted. It is a second mounted root, so the test also covers merging
  // across two agents that share one output.
  Ptr<Mlag::VirtualMacConfigDir> const dir = Mlag::virtualMacConfigDirFactory("virtualMac");
  // Starting from 5 matters. The changes below run 7, 8, 5 and so end at the value the copy
  // already holds. When they are merged, a message carrying 5 changes nothing in the copy, and its
  // observers stay silent.
  original->primaryPriorityIs(5);
  mounted();
  publisher->mount(dir);
  pump();
  Mlag::VirtualMacConfigDir* dirCopy = nullptr;
  for (auto const& e : subscriber->entities())
    if (auto* d = dynamic_cast<Mlag::VirtualMacConfigDir*>(e.ptr())) dirCopy = d;
  ASSERT_TRUE(dirCopy);
  std::vector<std::string> heard;
  Ptr<HeardValues> const values = new HeardValues(copy(), &heard);
  values->isRegisteredNotifieeIs(true);
  values->notifierIs(Ptr<Config>(copy()));
  Ptr<HeardChildren> const children = new HeardChildren(dirCopy, &heard);
  children->isRegisteredNotifieeIs(true);
  children->notifierIs(Ptr<Mlag::VirtualMacConfigDir>(dirCopy));

  Orvek::IntfId const intf("Port-Channel1");
  // Changes undone before their messages go, and an interval set three times.
  auto const change = [&](U32 interval) {
    // The steps leave the priority, the element and the child as they were found, so a merged send
    // has nothing audible to say about them. The heartbeat interval alone ends on a new value:
    // called with 20, it passes 21 and 22 and ends at 23, which is the single entry expected for
    // the second case.
    original->primaryPriorityIs(7);
    original->primaryPriorityIs(8);
    original->primaryPriorityIs(5);
    original->intfConfigIs(intf, Mlag::IntfConfig("a"));
    original->intfConfigDel(intf);
    dir->virtualMacConfigIs("vrrp");
    dir->virtualMacConfigDel("vrrp");
    for (U32 i = 1; i <= 3; ++i) original->heartbeatIntervalIs(interval + i);
  };
  // The hold function is called with true before the changes and with false after them. The first
  // case ignores both calls and shows the unmerged sequence; the other two hold at different
  // places, one at the connection's output and one at the whole publishing end, and must merge
  // alike.
  struct Case {
    char const* what;
    std::function<void(bool)> hold;
    std::vector<std::string> heard;
  };
  std::vector<Case> const cases = {
      {"with room", [](bool) {},
       {"primaryPriority 7", "primaryPriority 8", "primaryPriority 5", "intfConfig Port-Channel1 a",
        "intfConfig Port-Channel1 gone", "virtualMacConfig vrrp made", "virtualMacConfig vrrp gone",
        "heartbeatInterval 11", "heartbeatInterval 12", "heartbeatInterval 13"}},
      {"the connection's output held", [&](bool on) { pair.end(0).holdIs(on); }, {"heartbeatInterval 23"}},
      {"the end held", [&](bool on) { publisher->holdIs(on); }, {"heartbeatInterval 33"}},
  };
  // The base grows by 10 per case, so the intervals of one case, 11 to 13, are not reached again
  // by the next, 21 to 23. Otherwise the copy might already hold the value and the observer would
  // hear nothing.
  U32 interval = 0;
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    heard.clear();
    c.hold(true);
    change(interval += 10);
    // Delivering while the hold is on gives a message that escaped the hold the chance to be
    // heard. It would add entries to the log, and the comparison after the pump would fail on
    // them.
    deliver();
    c.hold(false);
    pump();
    EXPECT_EQ(heard, c.heard);
    EXPECT_EQ(dump(*copy()), dump(*original));
    EXPECT_EQ(Vor::reflectiveDifference(*dir, *dirCopy), "");
  }
}

// An attribute changed again and again while the subscriber does not read: its copy's observer
// hears each value until the output fills, then the last one alone once the subscriber reads.
TEST_F(AttrLogFlow, ChangesMadeWhileTheOutputIsFullAreHeardAsTheLastValueAlone) {
  mounted();
  std::vector<std::string> heard;
  Ptr<HeardValues> const values = new HeardValues(copy(), &heard);
  values->isRegisteredNotifieeIs(true);
  values->notifierIs(Ptr<Config>(copy()));
  // The capacity is set relative to the bytes in flight, which leaves room for four messages of
  // the largest size. Many small changes fit before the output fills; after that the interval is
  // just marked as owed, and the number of times it changes no longer costs any room.
  pair.end(0).capacityIs(pair.end(0).inFlight() + 4 * Out::kMaxMessageSize);
  constexpr U32 kChanges = 50000;
  for (U32 i = 1; i <= kChanges; ++i) original->heartbeatIntervalIs(i);
  pump();
  // The lower bound shows that several values went out singly before the output filled, and the
  // upper bound, 25,000 of 50,000 changes, that it did fill. Together they keep the test from
  // passing when one of the two regimes did not occur.
  ASSERT_GE(heard.size(), 3u);
  EXPECT_LT(heard.size(), std::size_t(kChanges / 2)) << "the output never filled";
  // The loop stops one short of the end, because the last entry is the merged one. The entries
  // before it must be 1, 2, 3 and so on without a gap; then the log jumps to 50,000. A value
  // skipped earlier, or heard after the jump, would break one of the two checks.
  for (std::size_t i = 0; i + 1 < heard.size(); ++i) EXPECT_EQ(heard[i], "heartbeatInterval " + std::to_string(i + 1));
  EXPECT_EQ(heard.back(), "heartbeatInterval " + std::to_string(kChanges));
}

TEST_F(AttrLogFlow, WhatIsWrittenWhileTheOutputLacksAMessagesRoomGoesOutOnceTheReaderMakesRoom) {
  mounted();
  // Room for one more message now, then too little for another (a change of a U32 takes more
  // than the five bytes to spare).
  pair.end(0).capacityIs(pair.end(0).inFlight() + Out::kMaxMessageSize + 5);
  // An output begins a message only if one of the largest size would fit, whatever the message
  // really needs. The first change finds that room plus 5 bytes, uses more than 5, and so leaves
  // less than a full message for the two after it. That is why the labels below show 264 alone.
  original->primaryPriorityIs(1);
  original->heartbeatIntervalIs(2);
  original->intfConfigIs(Orvek::IntfId("Ethernet7"), Mlag::IntfConfig("e"));
  EXPECT_EQ(sent.labels(), std::vector<std::string>{"264"});
  // The reader takes the first; the output has room again and what waited goes out.
  deliver();
  // The first delivery takes the message that was written and thereby frees the room for the
  // waiting ones; the second carries those over. The interval and the element arrive without any
  // further change to the original.
  deliver();
  EXPECT_EQ(copy()->heartbeatInterval(), 2u);
  EXPECT_EQ(copy()->intfConfig(Orvek::IntfId("Ethernet7")).value(), "e");

  // An output made smaller than a message, then large again, sends what waited.
  pair.end(0).capacityIs(100);
  // With a capacity of 100 the output has no room for a largest message even when it is empty, so
  // reading cannot release it. The minimum version stays at its default of 7 in the copy until the
  // capacity is raised, and raising it must by itself start the send.
  original->minVersionIs(3);
  deliver();
  EXPECT_EQ(copy()->minVersion(), 7u);
  pair.end(0).capacityIs(1 << 20);
  deliver();
  EXPECT_EQ(copy()->minVersion(), 3u);
}

TEST_F(AttrLogFlow, ARootWaitingForItsAnnouncementSendsNoChangeBeforeIt) {
  for (bool const onDemand : {true, false}) {
    SCOPED_TRACE(onDemand ? "on demand" : "with a flow-out");
    // The test builds its own pair of ends, because it needs both modes of the publisher and an
    // output whose capacity it can choose from the start. The second constructor argument group
    // ends in 0 for one end and 1 for the other; the two must differ as the ends give out entity
    // ids of their own.
    Vor::LocalConnectionPair ends{1 << 20};
    Ptr<Vor::AttrLogConnection> const pub = new Vor::AttrLogConnection(ends.end(0).out(), ends.end(0).in(), 0);
    Ptr<Vor::AttrLogConnection> const sub = new Vor::AttrLogConnection(ends.end(1).out(), ends.end(1).in(), 1);
    pub->onDemandIs(onDemand);
    // Some 200 KB in flight, unread; then no room, and a root mounted meanwhile waits.
    Ptr<Config> const big = Mlag::configFactory("big");
    big->domainIdIs(std::string(200000, 'd'));
    pub->mount(big);
    // Ten spare bytes are not enough for a message, so the second root is mounted but its
    // announcement has to wait. The subscriber has read nothing yet, which keeps the text of the
    // first root in flight.
    ends.end(0).capacityIs(ends.end(0).inFlight() + 10);
    Ptr<VirtualMacConfig> const late = new VirtualMacConfig("late");
    pub->mount(late);
    // Room for a message again, too little to wake the writer (a quarter of the capacity): a
    // change of the waiting root goes nowhere before the root's announcement.
    ends.end(0).capacityIs(ends.end(0).inFlight() + Out::kMaxMessageSize + 8000);
    // This change meets an output that has room again but whose waiting flow-out has not run.
    // Written straight away, it would name an entity id the subscriber has not been told of, and
    // would be refused. It has to be held back and go out with, or after, the announcement.
    late->virtualMacEntryIs(Mlag::HostEntryKey(1, Orvek::EthAddr(0, 0, 0, 0, 0, 1)), true);
    // Both ends are polled in each round, since the sum needs both calls, and the loop ends when
    // neither had anything to do. The bound of 100 rounds turns ends that keep each other busy
    // into a failed expectation instead of a test that hangs.
    for (int i = 0; i < 100 && sub->poll() + pub->poll() != 0; ++i) {
    }
    EXPECT_EQ(sub->refused(), 0u) << sub->lastError();
    VirtualMacConfig const* copy = nullptr;
    for (auto const& e : sub->entities())
      if (auto* c = dynamic_cast<VirtualMacConfig const*>(e.ptr())) copy = c;
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Vor::reflectiveDifference(*late, *copy), "");
  }
}

// ---------------------------------------------------------------------------------------------
// The flow-out pass

TEST_F(AttrLogFlow, AFullSendBetweenMarkersStopsAtABookmarkAndGoesOnWithoutASecondBeginMarker) {
  // The elements are inserted by name, but a full send follows the collection's own iteration
  // order. The expected order is therefore read from the collection as numbers and not assumed to
  // be Ethernet1, 2, 3.
  for (char const* name : {"Ethernet1", "Ethernet2", "Ethernet3"}) original->intfConfigIs(Orvek::IntfId(name), Mlag::IntfConfig(name));
  std::vector<std::string> elements;
  for (auto const& e : original->intfConfig()) elements.push_back(std::to_string(e.key.intfId()));
  ASSERT_EQ(elements.size(), 3u);

  struct Case {
    int stopAfter;
    Vor::AttributeId resume;
  };
  // The second field is the attribute at which the pass must go on. After one or two of the three
  // elements that is still 266; after the third it is 267, because the end marker goes out with
  // the last element even though the gate has closed by then.
  for (Case const c : {Case{1, 266}, Case{2, 266}, Case{3, 267}}) {
    SCOPED_TRACE(c.stopAfter);
    Vor::LocalConnectionPair localPair;
    Ptr<Gate> localGate = new Gate(localPair.end(0).out());
    Ptr<Vor::AttrLogConnection> end = new Vor::AttrLogConnection(localGate, localPair.end(0).in(), 0);
    Tape tape;
    end->out()->recorderIs(&tape);
    // The gate must be armed before the mount, since mounting runs the first pass at once. It
    // counts elements and lets the marker before them through.
    localGate->closeAfter(nth(c.stopAfter, attribute(266)));
    Agent* const agent = end->mount(original).ptr();
    auto* f = static_cast<ConfigFlowOut*>(agent->flowOut());
    ASSERT_TRUE(f);
    EXPECT_EQ(f->resume(), c.resume);
    std::vector<std::string> first = tape.labels();
    // A first pass starts with the announcement and then takes the attributes in rising id order.
    // There is no 263 in the list because it is a constant of the type and is not sent; the begin
    // marker follows 265 directly.
    std::vector<std::string> const expectedStart = {"136", "6", "258", "259", "260", "261", "262", "264", "265", "266/0"};
    ASSERT_GE(first.size(), expectedStart.size());
    EXPECT_EQ(std::vector<std::string>(first.begin(), first.begin() + 10), expectedStart);
    std::vector<std::string> rest(first.begin() + 10, first.end());
    std::vector<std::string> expectedRest(c.stopAfter, "266");
    if (c.stopAfter == 3) expectedRest.push_back("266/2");
    EXPECT_EQ(rest, expectedRest);
    if (c.stopAfter < 3) {
      ASSERT_TRUE(f->vorIntfConfigBookmark);
      // The bookmark is the next element to send, not the last one sent: after one element it is
      // elements[1], after two elements[2]. The synced bit of the collection stays clear during
      // that time, so that the next pass knows the full send is unfinished.
      EXPECT_EQ(std::to_string(f->vorIntfConfigBookmark->intfId()), elements[c.stopAfter]);
      EXPECT_FALSE(f->dirty(8));
    } else {
      EXPECT_FALSE(f->vorIntfConfigBookmark);
      // Bits are numbered by the position of an attribute among those that are sent, not by id:
      // 260 has bit 3, 266 has bit 8 and 267 has bit 9, with no bit for the constant 263. Adding
      // an attribute to the type would shift the numbers used in these tests.
      EXPECT_TRUE(f->dirty(8)) << "the end marker set the synced bit";
    }
    EXPECT_TRUE(f->hasDirtyAttributes());

    tape.take();
    localGate->open();
    std::vector<std::string> second = tape.labels();
    // For a stop after one element the second pass must write two elements, the end marker and the
    // twelve later attributes. It contains no second 266/0: a new begin marker would mark the
    // elements already received, and the end marker would then remove them from the copy.
    std::vector<std::string> expected(3 - c.stopAfter, "266");
    if (c.stopAfter < 3) expected.push_back("266/2");
    for (char const* id : {"267", "269", "270", "272", "273", "274", "276", "278", "280", "281", "282", "283"}) expected.push_back(id);
    EXPECT_EQ(second, expected);
    // The elements of the second pass are those after the bookmark.
    for (int i = c.stopAfter; i < 3; ++i) EXPECT_EQ(tape.entries[i - c.stopAfter].parts.at(0), elements[i]);
    EXPECT_EQ(agent->flowOut(), nullptr) << "sent whole: the on-demand agent drops its flow-out";
    // The tape is declared after the connection and is destroyed first, so the connection must let
    // go of it at the end of each round.
    end->out()->recorderIs(nullptr);
  }
}

TEST_F(AttrLogFlow, KeysChangedDuringAFullSendGoOutOnceAndThoseItHadPassedAfterItsEndMarker) {
  for (char const* name : {"Ethernet1", "Ethernet2", "Ethernet3", "Ethernet4"})
    original->intfConfigIs(Orvek::IntfId(name), Mlag::IntfConfig(name));
  // The four keys are named by their place in the send. After two elements order[0] and order[1]
  // are out, order[2] is the bookmark and order[3] has not been reached; the three changes below
  // pick one key from each situation that matters.
  std::vector<Orvek::IntfId> order;
  for (auto const& e : original->intfConfig()) order.push_back(e.key);
  gate->closeAfter(nth(2, attribute(266)));
  publisher->mount(original);
  deliver();
  ASSERT_TRUE(copy());
  auto* f = flowOut();
  ASSERT_TRUE(f && f->vorIntfConfigBookmark);
  EXPECT_EQ(*f->vorIntfConfigBookmark, order[2]);

  // While the output is short: a passed key changes, a key not reached changes, the bookmarked
  // key goes.
  original->intfConfigIs(order[0], Mlag::IntfConfig("passed"));
  original->intfConfigIs(order[3], Mlag::IntfConfig("ahead"));
  original->intfConfigDel(order[2]);
  sent.take();
  gate->open();
  auto const entries = sent.take();
  std::vector<std::string> labels;
  for (auto const& e : entries) labels.push_back(e.label());
  ASSERT_GE(labels.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(labels.begin(), labels.begin() + 2), (std::vector<std::string>{"266", "266/2"}));
  // The bookmarked key is gone when the send resumes, so the position has to be found from what
  // comes after it. The first message is the element of order[3], and since it is read from the
  // collection when written, it carries the new value already.
  EXPECT_EQ(entries[0].parts, (std::vector<std::string>{std::to_string(order[3].intfId()), "'ahead'"}))
      << "the send goes on after the removed bookmark";
  // Changes behind the send's position are owed separately and follow the end marker: the changed
  // order[0] as an element and order[2] as a removal. They are compared as a set because the order
  // of owed keys is not fixed by this test.
  std::set<std::string> const afterEnd = {labels[2] + " " + entries[2].parts[0], labels[3] + " " + entries[3].parts[0]};
  EXPECT_EQ(afterEnd, (std::set<std::string>{"266 " + std::to_string(order[0].intfId()),
                                            "-266 " + std::to_string(order[2].intfId())}));
  // The two labels are order[3] inside the send and order[0] after it. Removals read -266 and
  // markers 266/2, so neither is counted. A third 266 would mean that the key ahead was sent by
  // the full send and once more as an owed key.
  EXPECT_EQ(std::count(labels.begin(), labels.end(), "266"), 2) << "the key ahead went out once";
  EXPECT_EQ(labels.at(4), "267");
  EXPECT_EQ(flowOut(), nullptr) << "nothing owed: the on-demand agent dropped its flow-out";
  pump();
  EXPECT_EQ(dump(*copy()), dump(*original));
}

TEST_F(AttrLogFlow, AFullSendThatRunsShortRightAfterItsBeginMarkerLosesNoElement) {
  // The original is shared by both rounds, each of which mounts it on a connection of its own.
  // Mode, gate and ends are made anew, so the second round starts its full send from the
  // beginning.
  for (char const* name : {"Ethernet1", "Ethernet2", "Ethernet3"}) original->intfConfigIs(Orvek::IntfId(name), Mlag::IntfConfig(name));
  for (bool const onDemand : {true, false}) {
    SCOPED_TRACE(onDemand ? "on demand" : "with a flow-out");
    Vor::LocalConnectionPair localPair;
    Ptr<Gate> localGate = new Gate(localPair.end(0).out());
    Ptr<Vor::AttrLogConnection> pub = new Vor::AttrLogConnection(localGate, localPair.end(0).in(), 0);
    Ptr<Vor::AttrLogConnection> sub = new Vor::AttrLogConnection(localPair.end(1).out(), localPair.end(1).in(), 1);
    pub->onDemandIs(onDemand);
    // Closing on any marker stops the pass after the begin marker with no element sent. The
    // subscriber has then marked what it holds, and the publisher has made no progress in the
    // collection. A resumed pass that took this for a finished collection would write the end
    // marker and lose the three elements.
    localGate->closeAfter([](Vor::NboAttrLog::Message const& m) {
      return m.header.code == Vor::NboAttrLog::kCodeTransactionMarker;
    });
    pub->mount(original);
    localGate->open();
    for (int i = 0; i < 20; ++i) {
      sub->poll();
      pub->poll();
    }
    ASSERT_EQ(sub->entities().size(), 1u);
    EXPECT_EQ(dump(*dynamic_cast<Config*>(sub->entities()[0].ptr())), dump(*original));
    EXPECT_EQ(sub->refused(), 0u) << sub->lastError();
  }
}

// The publisher keeps its flow-out in this test, so the last line can check that nothing is left
// owed. With the on-demand mode the flow-out would be dropped by then.
TEST_F(AttrLogFlow, APassWhileTheAgentsAreHeldLosesNothingThatWasOwed) {
  publisher->onDemandIs(false);
  mounted();
  publisher->holdIs(true);
  original->intfConfigIs(Orvek::IntfId("Ethernet1"), Mlag::IntfConfig("held"));
  original->primaryPriorityIs(3);
  original->domainIdIs("held too");
  EXPECT_TRUE(sent.entries.empty());
  // The pass is started by hand while the end is held, so it finds attributes owed but may not
  // write them. It must leave the bits set; clearing them would make the later release find
  // nothing to send, and the copy would keep the old values.
  publisher->flowOutPasses();
  publisher->holdIs(false);
  pump();
  EXPECT_EQ(dump(*copy()), dump(*original));
  EXPECT_FALSE(flowOut()->hasDirtyAttributes());
}

TEST_F(AttrLogFlow, APassThatRunsShortReturnsTheAttributeAtWhichTheNextOneBegins) {
  publisher->onDemandIs(false);
  struct Case {
    char const* what;
    Vor::AttributeId stopAt;
    Vor::AttributeId resume;
  };
  // The next attribute is the next one the type has, not the next number: after 270 comes 272. A
  // pass that stops after the last attribute, 283, returns 0, which stands for nothing left. The
  // collection is empty here, so 266 is reached as an attribute of its own after 265.
  std::vector<Case> const cases = {
      {"after the non-destructing mark", 6, 258},
      {"after enabled", 258, 259},
      {"after a reference", 265, 266},
      {"after a scalar after the collection", 270, 272},
      {"after the last attribute", 283, 0},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    Vor::LocalConnectionPair localPair;
    Ptr<Gate> localGate = new Gate(localPair.end(0).out());
    Ptr<Vor::AttrLogConnection> end = new Vor::AttrLogConnection(localGate, localPair.end(0).in(), 0);
    end->onDemandIs(false);
    Tape tape;
    end->out()->recorderIs(&tape);
    localGate->closeAfter(nth(1, attribute(c.stopAt)));
    Agent* const agent = end->mount(original).ptr();
    ASSERT_TRUE(agent->flowOut());
    // The flow-out remembers the return value of the pass, and the next pass starts from it.
    // Reading it here works for the finished case as well, because this connection does not drop
    // its flow-outs.
    EXPECT_EQ(agent->flowOut()->resume(), c.resume);
    EXPECT_EQ(tape.labels().back(), std::to_string(c.stopAt));
    tape.take();
    localGate->open();
    // For the case that ended at 0 there may be no further message, so there is no first label to
    // look at. In the other cases the first message after the gate opens shows that nothing was
    // repeated and nothing skipped.
    if (c.resume != 0) {
      ASSERT_FALSE(tape.entries.empty());
      EXPECT_EQ(tape.entries.front().header.attrId, c.resume) << "the next pass begins there";
    }
    EXPECT_FALSE(agent->flowOut()->hasDirtyAttributes());
    end->out()->recorderIs(nullptr);
  }
}

TEST_F(AttrLogFlow, AFinishedTextOrCollectionEndsThePassWhenNothingElseIsOwed) {
  publisher->onDemandIs(false);
  mounted();
  struct Case {
    char const* what;
    std::function<void()> change;
    Vor::AttributeId stopAt;
    Vor::AttributeId resume;
  };
  // The number makes each change a new value, since setting an equal one would send nothing. In
  // turn the cases give t1, then t2 with maximum version 102, then 40,000 times the letter d, and
  // then 4 and 5 as the values of the element. The long text is also unlike the short ones from
  // its first byte.
  int serial = 0;
  std::vector<Case> const cases = {
      {"a text alone", [&] { original->domainIdIs("t" + std::to_string(++serial)); }, 259, 0},
      {"a text, then a later scalar",
       [&] {
         original->domainIdIs("t" + std::to_string(++serial));
         original->maxVersionIs(100 + serial);
       },
       259, 260},
      {"a text longer than a message: unfinished", [&] { original->domainIdIs(std::string(40000, char('a' + ++serial))); },
       259, 259},
      {"an element alone", [&] { original->intfConfigIs(Orvek::IntfId("Ethernet5"), Mlag::IntfConfig(std::to_string(++serial))); },
       266, 0},
      {"an element, then a later scalar",
       [&] {
         original->intfConfigIs(Orvek::IntfId("Ethernet5"), Mlag::IntfConfig(std::to_string(++serial)));
         original->unmountWaitSecsIs(serial);
       },
       266, 267},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    // The hold collects both changes of a case so that one pass sends them after the release.
    // Without it the first change would go out before the second was made, and the pass would have
    // had nothing later to stop in front of.
    publisher->holdIs(true);
    c.change();
    gate->closeAfter(nth(1, attribute(c.stopAt)));
    publisher->holdIs(false);
    EXPECT_TRUE(gate->closed());
    // After a finished text the pass looks whether anything is still owed. If not, the result is
    // 0; if so, it is the next attribute, 260 after the text or 267 after the element, even though
    // the owed scalar comes later than that. An unfinished text gives its own id, 259, since its
    // remaining bytes come first.
    EXPECT_EQ(flowOut()->resume(), c.resume);
    gate->open();
    pump();
    EXPECT_FALSE(flowOut()->hasDirtyAttributes());
    EXPECT_EQ(dump(*copy()), dump(*original));
  }
}

// A platform entity that cannot be mounted: it offers no table.
class UnmountableVlan : public Interface::VlanIntfConfig {
 public:
  using Interface::VlanIntfConfig::VlanIntfConfig;
  // A null table is what makes the mount fail, so the publisher has no entity id to write for a
  // reference to this object.
  Vor::TypeTable const* vorTable() const override { return nullptr; }
};

TEST_F(AttrLogFlow, AReferenceToATargetThatCannotBeMountedHoldsBackTheRestOfTheFullSend) {
  Ptr<Interface::VlanIntfConfig> const vlan = new UnmountableVlan("Vlan4094");
  original->localInterfaceIs(vlan);
  original->intfConfigIs(Orvek::IntfId("Ethernet1"), Mlag::IntfConfig("x"));
  // The version is set to 8 because the default is 7: the copy still showing 7 below proves that
  // the later scalar was held back. The element serves the same purpose for the collection in
  // between.
  original->maxVersionIs(8);
  publisher->mount(original);
  pump();
  ASSERT_TRUE(copy());
  auto* f = flowOut();
  ASSERT_TRUE(f);
  // The pass stops at the reference itself and keeps its bit, so each later pass tries the
  // reference again. The blocked flag tells this stop from one for lack of room; waiting for the
  // reader would not help here.
  EXPECT_EQ(f->resume(), 260);
  EXPECT_TRUE(f->blocked());
  EXPECT_TRUE(f->dirty(3));
  EXPECT_TRUE(copy()->intfConfig().size() == 0 && copy()->maxVersion() == 7) << "nothing after the reference went out";
  // Every pass stops there again.
  sent.take();
  publisher->flowOutPasses();
  EXPECT_EQ(sent.labels(), std::vector<std::string>{});
  EXPECT_EQ(f->resume(), 260);

  // Replacing the reference by none removes the obstacle, and the change itself is enough to get
  // the flow-out going. It then sends the rest of the interrupted full send, after which the
  // on-demand agent has nothing owed and lets go of its flow-out.
  original->localInterfaceIs(nullptr);
  pump();
  EXPECT_EQ(dump(*copy()), dump(*original));
  EXPECT_EQ(flowOut(), nullptr);
}

TEST_F(AttrLogFlow, PendingAbortsGoFirstAndSkippingCollectionsSendsOnlyTheEndMarkerAndTheDirtyKeys) {
  publisher->onDemandIs(false);
  original->intfConfigIs(Orvek::IntfId("Ethernet1"), Mlag::IntfConfig("a"));
  original->intfConfigIs(Orvek::IntfId("Ethernet2"), Mlag::IntfConfig("b"));
  // Stopping after attribute 6 gives a flow-out that has not yet reached the collection. That is
  // the state in which the flags below can be set by hand and still influence how 266 is sent.
  gate->closeAfter(nth(1, attribute(6)));
  publisher->mount(original);
  auto* f = flowOut();
  ASSERT_TRUE(f);
  ASSERT_EQ(f->resume(), 258);
  // The bit is added to those already there, because the data bits hold other state of the
  // flow-out as well. With it, the pass leaves out the begin marker and the elements of a
  // collection and writes the end marker in their place.
  f->vorDataBitsIs(f->vorDataBits() | Vor::NboAttrLog::FlowOut::kSkipCollections);
  f->pendingAbortIs(266);
  original->intfConfigIs(Orvek::IntfId("Ethernet2"), Mlag::IntfConfig("b2"));
  sent.take();
  gate->open();
  auto const entries = sent.take();
  std::vector<std::string> labels;
  for (auto const& e : entries) labels.push_back(e.label());
  // The abort comes ahead of 258, where the pass resumes, although its attribute is much later. At
  // the place of 266 there is the end marker without a begin, and then the one key changed since
  // the mount. Ethernet1 did not change and does not appear.
  EXPECT_EQ(labels, (std::vector<std::string>{"266/1", "258", "259", "260", "261", "262", "264", "265", "266/2", "266",
                                              "267", "269", "270", "272", "273", "274", "276", "278", "280", "281",
                                              "282", "283"}));
  // Index 9 is the element right after the end marker: the abort is 0, the seven attributes from
  // 258 to 265 are 1 to 7, and 266/2 is 8. The second part is the value, which follows the key.
  EXPECT_EQ(entries.at(9).parts.at(1), "'b2'") << "only the dirty key";
  EXPECT_TRUE(f->pendingAborts().empty());
  EXPECT_FALSE(f->hasDirtyAttributes());
}

TEST_F(AttrLogFlow, APassFromAnIdThatIsNoAttributeOfTheTypeWritesNothing) {
  publisher->onDemandIs(false);
  mounted();
  Agent* const agent = publisher->agentOf(original.ptr());
  // The list holds ids in gaps of the type's numbering, ids beyond its end and a negative one. The
  // negative one differs from the rest because it lies below 6 and so counts as a start before the
  // first attribute. All of them return 0, so a caller does not come back with the same id.
  for (Vor::AttributeId const id : {263, 268, 154, 136, 284, 999, -266}) {
    SCOPED_TRACE(id);
    // Bit 9 belongs to 267. Something must be owed, since a pass with nothing to send would write
    // nothing for a valid id too, and the check would not show that the id was rejected.
    flowOut()->dirtyIs(9, true);  // something is owed
    EXPECT_EQ(agent->handleAttrFlowOut(id), 0);
    if (id < 6) {
      // Below 6 the framework's part runs first, then the type's attributes from 6 on.
      EXPECT_EQ(sent.labels(), std::vector<std::string>{"267"});
    } else {
      EXPECT_TRUE(sent.entries.empty());
      EXPECT_TRUE(flowOut()->dirty(9));
    }
    // The flag marks a pass under way. It must be cleared on the early return as well, or a later
    // change would be taken for one made during a pass.
    EXPECT_FALSE(agent->flag(Agent::kFlowOutPass));
    flowOut()->dirtyIs(9, false);
    sent.take();
  }
  // The id 0 asks for a pass from the start. It serves as the counterpart to the loop: the same
  // owed bit, set the same way, does go out as 267 when the starting point is valid.
  flowOut()->dirtyIs(9, true);
  EXPECT_EQ(agent->handleAttrFlowOut(0), 0);
  EXPECT_EQ(sent.labels(), std::vector<std::string>{"267"});
}

TEST_F(AttrLogFlow, AFlowOutFromTheStartOwesSomethingUntilItsLastPassAndEachPassGoesOnWhereTheLastStopped) {
  for (char const* name : {"Ethernet1", "Ethernet2", "Port-Channel3"}) original->intfConfigIs(Orvek::IntfId(name), Mlag::IntfConfig(name));
  original->domainIdIs(std::string(70000, 'd'));
  // This predicate holds for any message, so the gate closes after the first one it sees. It has
  // to be armed again before each pass, and the send is cut at as many places as the flow-out
  // allows.
  auto const oneMessage = [](Vor::NboAttrLog::Message const&) { return true; };
  gate->closeAfter(oneMessage);
  Agent* const agent = publisher->mount(original).ptr();
  int passes = 1;
  // The loop ends when the on-demand agent drops its flow-out, which it may do once nothing is
  // owed. Until then something must be marked as owed after each pass; a flow-out with no bits set
  // would be taken for finished halfway. The limit of 100 stops a send that makes no progress.
  while (agent->flowOut()) {
    ASSERT_TRUE(agent->flowOut()->hasDirtyAttributes());
    ASSERT_LT(passes, 100);
    gate->closeAfter(oneMessage);
    publisher->flowOutPasses();
    ++passes;
  }
  // Each message once, but the text's three pieces; passes of one message each.
  EXPECT_EQ(sent.labels(), (std::vector<std::string>{"136", "6", "258", "259", "259", "259", "260", "261", "262", "264",
                                                     "265", "266/0", "266", "266", "266", "266/2", "267", "269", "270",
                                                     "272", "273", "274", "276", "278", "280", "281", "282", "283"}));
  // There are 28 messages in the list, but a pass can write more than one: the end marker goes
  // with the last element although the gate has closed. The bound is therefore set lower and just
  // makes sure that the send really was cut into many passes.
  EXPECT_GE(passes, 20);
  pump();
  EXPECT_EQ(dump(*copy()), dump(*original));
}

TEST_F(AttrLogFlow, FreeingTheResumptionStateDropsOnlyThatOfTheAttributeWhereTheFlowOutStopped) {
  Ptr<VirtualMacConfig> const vmc = new VirtualMacConfig("vrrp");
  publisher->mount(original);
  publisher->mount(vmc);
  auto* config = static_cast<Config::VorNboAttrLogSa*>(publisher->agentOf(original.ptr()));
  auto* vmcAgent = static_cast<VirtualMacConfig::VorNboAttrLogSa*>(publisher->agentOf(vmc.ptr()));
  Mlag::HostEntryKey const host(1, Orvek::EthAddr(0, 0, 0, 0, 0, 1));
  struct Case {
    Vor::AttributeId at;
    bool bookmarkLeft;
    bool textLeft;
  };
  // The id is where the flow-out stopped. At 266 the bookmark of the collection goes and the text
  // position stays; at 259 it is the other way round. At 258 and 267, which are neither a
  // collection nor a text, both stay, so a scalar's place does not cost the state of its
  // neighbours.
  for (Case const c : {Case{266, false, true}, Case{259, true, false}, Case{258, true, true}, Case{267, true, true}}) {
    SCOPED_TRACE(c.at);
    Ptr<Vor::NboAttrLog::FlowOut> const f = config->flowOutIs(0);
    auto& typed = static_cast<ConfigFlowOut&>(*f);
    // Both kinds of state are set by hand at once, which lets one call show what it frees and what
    // it leaves. The text position is the pair of attribute 259 and offset 5.
    typed.vorIntfConfigBookmark = Orvek::IntfId("Ethernet2");
    f->valueIterIs(259, 5);
    f->attrIdIs(c.at);
    config->freeResyncState(f.ptr());
    EXPECT_EQ(typed.vorIntfConfigBookmark.has_value(), c.bookmarkLeft);
    EXPECT_EQ(f->valueIter().has_value(), c.textLeft);
    EXPECT_EQ(f->vorDirtyBitSet0(), config->flowOutIs(0)->vorDirtyBitSet0()) << "nothing else changes";
  }
  // In this type 258 is the collection, whereas in the configuration above it is a scalar. The
  // same id therefore has to free the bookmark here. Attribute 6 belongs to the framework's part
  // and leaves it alone.
  for (Vor::AttributeId const at : {258, 6}) {
    SCOPED_TRACE(at);
    Ptr<Vor::NboAttrLog::FlowOut> const f = vmcAgent->flowOutIs(0);
    auto& typed = static_cast<VirtualMacConfig::VorNboAttrLogSa::FlowOut&>(*f);
    typed.vorVirtualMacEntryBookmark = host;
    f->attrIdIs(at);
    vmcAgent->freeResyncState(f.ptr());
    EXPECT_EQ(typed.vorVirtualMacEntryBookmark.has_value(), at != 258);
  }
}

// ---------------------------------------------------------------------------------------------
// Receiving: apply and answer

TEST_F(AttrLogFlow, AReceivedChangeReachesTheCopysObserversOnceAndIsNotSentBack) {
  // The element is in place before the mount, so that the case named element is a change of a
  // value and the case named removal has something to remove.
  Orvek::IntfId const key("Ethernet8");
  original->intfConfigIs(key, Mlag::IntfConfig("old"));
  mounted();
  Ptr<Heard> const heard = listen<Heard>(copy());
  struct Case {
    char const* what;
    std::function<void()> change;
    std::vector<std::string> heard;
  };
  // The cases run in this order on one copy. The two at the end call the agent's notification
  // directly, without a change in the original: the first sends a value the copy has, and the
  // second removes the key that the case before it removed already. Both messages arrive and are
  // accepted, yet no observer is called.
  std::vector<Case> const cases = {
      {"bool", [&] { original->enabledIs(false); }, {"enabled"}},
      {"U32", [&] { original->primaryPriorityIs(1); }, {"primaryPriority"}},
      {"address", [&] { original->peerAddressIs(Orvek::IpAddr::fromHostOrder(0xC0A80001)); }, {"peerAddress"}},
      {"value type", [&] { original->reloadDelayIs(Mlag::ReloadDelay(Mlag::reloadDelayConfigured, 1)); }, {"reloadDelay"}},
      {"text", [&] { original->domainIdIs("dom"); }, {"domainId"}},
      {"long text", [&] { original->domainIdIs(std::string(50000, 'L')); }, {"domainId"}},
      {"element", [&] { original->intfConfigIs(key, Mlag::IntfConfig("new")); }, {"intfConfig Ethernet8"}},
      {"removal", [&] { original->intfConfigDel(key); }, {"intfConfig Ethernet8"}},
      {"the same value again", [&] { publisher->agentOf(original.ptr())->doNotification(258, nullptr); }, {}},
      {"a removal of an absent key", [&] { publisher->agentOf(original.ptr())->doNotification(-266, &key); }, {}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    heard->log.clear();
    c.change();
    pump();
    EXPECT_EQ(heard->log, c.heard);
    // Setting a value in the copy notifies the copy's agent like a local change would. The
    // applying state is what keeps the agent from sending it back, and it has to be cleared
    // afterwards, or later local changes of the copy would be swallowed too.
    EXPECT_TRUE(back.entries.empty()) << "nothing goes back";
    EXPECT_FALSE(copyAgent()->flag(Agent::kApplying));
    EXPECT_EQ(dump(*copy()), dump(*original));
  }
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
}

TEST_F(AttrLogFlow, AChangeAnObserverOfTheCopyMakesWhileNotifiedIsSent) {
  mounted();
  // The observer changes a different attribute of the copy while the agent is still applying the
  // first. The agent must suppress the echo of 258 and still send 267, so a rule that dropped
  // whatever changes during applying would lose this one.
  struct Echo : Config::Notifiee {
    Config* copy = nullptr;
    void onEnabled() override { copy->heartbeatIntervalIs(1); }
  };
  Ptr<Echo> const echo = new Echo;
  echo->copy = copy();
  echo->isRegisteredNotifieeIs(true);
  echo->notifierIs(Ptr<Vor::PtrInterface const>(copy()));
  original->enabledIs(false);
  pump();
  // On the way back the same holds for the original: it applies 267, and its agent does not return
  // it. The publisher's tape therefore contains just the first change, and the exchange ends
  // instead of going round.
  EXPECT_EQ(back.labels(), std::vector<std::string>{"267"});
  EXPECT_EQ(original->heartbeatInterval(), 1u) << "it reached the original";
  EXPECT_EQ(sent.labels(), std::vector<std::string>{"258"}) << "and the original's agent did not send it back";
}

TEST_F(AttrLogFlow, AMessageHandedOverWithAnInputIsAnsweredWithTheCopysOwnValue) {
  Orvek::IntfId const present("Ethernet1");
  Orvek::IntfId const absent("Ethernet2");
  original->intfConfigIs(present, Mlag::IntfConfig("here"));
  original->domainIdIs("mine");
  mounted();
  Vor::EntityId const e = eid();
  std::string const before = dump(*copy());
  // An output made without a connection collects the bytes it is given. This builds the payload in
  // the same encoding as a real message, and the bytes are then handed to the agent directly,
  // without a header or a frame.
  auto const payload = [](std::function<void(Ptr<Out> const&)> write) {
    Ptr<Out> o = new Out;
    write(o);
    return o->bytes();
  };
  struct Case {
    char const* what;
    Vor::AttributeId attr;
    std::vector<U8> bytes;
    std::vector<std::string> answer;
  };
  // The payloads carry values the copy does not hold, so an answer that repeated the message would
  // be noticed. For a missing element the answer is the key alone, which is a removal, and for a
  // removal of an element the copy holds the answer is that element. In both directions the copy's
  // own state is what is reported.
  std::vector<Case> const cases = {
      {"bool", 258, payload([](auto const& o) { o->writeBool(false); }), {"True"}},
      {"U32", 264, payload([](auto const& o) { o->writeU32(1); }), {"32767"}},
      {"value type", 270, payload([](auto const& o) { o << Mlag::ReloadDelay(Mlag::reloadDelayConfigured, 9); }), {"0", "0"}},
      {"text: nothing read, the whole text sent", 259, {}, {"'mine'"}},
      {"element the copy holds", 266, payload([&](auto const& o) { o << present << Mlag::IntfConfig("other"); }),
       {std::to_string(present.intfId()), "'here'"}},
      {"element the copy lacks", 266, payload([&](auto const& o) { o << absent << Mlag::IntfConfig("other"); }),
       {std::to_string(absent.intfId())}},
      {"removal of an element the copy holds", -266, payload([&](auto const& o) { o << present; }),
       {std::to_string(present.intfId()), "'here'"}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    Ptr<Vor::NboAttrLog::In> const in = new Vor::NboAttrLog::In(c.bytes);
    copyAgent()->handleAttrDeserialization(c.attr, 0, static_cast<U32>(c.bytes.size()), in);
    auto const answered = back.take();
    ASSERT_EQ(answered.size(), 1u);
    EXPECT_EQ(answered[0].header.entityId, e);
    // The signs are ignored because an answer can turn a set into a removal and the reverse. The
    // number of parts in the next check tells the two apart: one part for a removal, two for an
    // element.
    EXPECT_EQ(std::abs(answered[0].header.attrId), std::abs(c.attr));
    EXPECT_EQ(answered[0].parts, c.answer);
    EXPECT_EQ(dump(*copy()), before);
  }
  // Without an input and without a message being applied, nothing happens.
  copyAgent()->handleAttrDeserialization(258, 0, 1, nullptr);
  EXPECT_TRUE(back.entries.empty());
  EXPECT_EQ(dump(*copy()), before);
  EXPECT_FALSE(copyAgent()->flag(Agent::kApplying));
}

// ---------------------------------------------------------------------------------------------
// Receiving: texts in pieces

TEST_F(AttrLogFlow, ATextInPiecesIsHeldInAFlowInRecordAndAppliedOnceWhenWhole) {
  original->domainIdIs("old");
  mounted();
  Vor::EntityId const e = eid();
  Ptr<Heard> const heard = listen<Heard>(copy());

  // Four of ten bytes arrive. The copy must keep its old text, because observers would otherwise
  // see a half-written value; the bytes wait in the agent's flow-in record until the last piece.
  sendPiece(e, 10, 0, "abcd");
  deliver();
  EXPECT_EQ(copy()->domainId(), "old");
  Vor::NboAttrLog::FlowIn const* record = copyAgent()->flowIn();
  ASSERT_TRUE(record);
  // The record names the text's attribute in a field of its own, beside the one for an open
  // collection. This is what lets the two be in progress at the same time, as later tests check.
  EXPECT_EQ(record->textAid, 259);
  EXPECT_EQ(record->text, std::optional<Vor::String8>("abcd"));
  // A local change of the text meanwhile is not sent.
  copy()->domainIdIs("local");
  EXPECT_TRUE(back.entries.empty());
  copy()->domainIdIs("old");
  heard->log.clear();

  // The offset 4 matches the number of bytes held, and 4 plus 6 reaches the total of 10. The text
  // is then set in one go, which gives a single notification, and the record is dropped since it
  // holds nothing else.
  sendPiece(e, 10, 4, "efghij");
  deliver();
  EXPECT_EQ(copy()->domainId(), "abcdefghij");
  EXPECT_EQ(heard->log, std::vector<std::string>{"domainId"});
  EXPECT_EQ(copyAgent()->flowIn(), nullptr);

  // A message without payload and without a record is the empty text.
  send(e, 259, true, 0, [](Ptr<Out> const&) {});
  deliver();
  EXPECT_EQ(copy()->domainId(), "");
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
}

TEST_F(AttrLogFlow, MarkersOfATextDropAPartialTextOnlyWhenTheRecordIsTheTexts) {
  original->domainIdIs("old");
  mounted();
  Vor::EntityId const e = eid();
  struct Case {
    char const* what;
    std::function<void()> before;
    U32 type;
    bool dropped;
  };
  // The abort and the end both arrive with four of eight bytes received. Neither completes the
  // text; they discard the pieces and the copy keeps its old value. A begin leaves the pieces
  // alone, so the remaining four can still follow.
  std::vector<Case> const cases = {
      {"end", [] {}, kEnd, true},
      {"abort", [] {}, kAbort, true},
      {"begin keeps it", [] {}, kBegin, false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    sendPiece(e, 8, 0, "half");
    sendMarker(e, 259, c.type);
    deliver();
    EXPECT_EQ(copy()->domainId(), "old") << "a text left incomplete is never applied";
    EXPECT_EQ(copyAgent()->flowIn() == nullptr, c.dropped);
    // For the begin marker the second half is sent to show that the pieces kept are usable, not
    // merely still there.
    if (!c.dropped) {
      sendPiece(e, 8, 4, "full");
      deliver();
      EXPECT_EQ(copy()->domainId(), "halffull");
      // The hand-written pieces changed the copy without the original. Setting the original
      // straight to old would be no change for it and would send nothing. It is first given the
      // text the copy has, and then old, which does go out and brings both ends back to the
      // starting value for the next case.
      original->domainIdIs("halffull");
      pump();
      original->domainIdIs("old");
      pump();
    }
  }
  // Markers of the collection while a text is half received leave the text to its last piece.
  sendPiece(e, 8, 0, "coll");
  // The begin and the end of the collection enclose nothing but a half-received text. The
  // collection is empty in this test, so the sweep removes no element, and the text's pieces must
  // outlive the end of a transaction that is not theirs.
  sendMarker(e, 266, kBegin);
  sendMarker(e, 266, kEnd);
  sendPiece(e, 8, 4, "ects");
  deliver();
  EXPECT_EQ(copy()->domainId(), "collects");
  EXPECT_EQ(copyAgent()->flowIn(), nullptr);
  original->domainIdIs("collects");
  pump();

  // A marker of the text while the record holds another attribute, or while there is none: nothing.
  sendMarker(e, 266, kBegin);  // makes a record for 266
  deliver();
  ASSERT_TRUE(copyAgent()->flowIn());
  EXPECT_EQ(copyAgent()->flowIn()->aid, 266);
  // The record now belongs to the open transaction of 266. An end marker for the text finds no
  // text pieces in it and must leave it in place, since closing it would lose the state of the
  // collection's transaction.
  sendMarker(e, 259, kEnd);
  deliver();
  ASSERT_TRUE(copyAgent()->flowIn());
  EXPECT_EQ(copyAgent()->flowIn()->aid, 266);
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
}

TEST_F(AttrLogFlow, ATextInPiecesInsideAnOpenCollectionTransactionKeepsTheTransactionItsOwn) {
  original->domainIdIs("old");
  original->intfConfigIs(Orvek::IntfId("Ethernet1"), Mlag::IntfConfig("a"));
  original->intfConfigIs(Orvek::IntfId("Ethernet2"), Mlag::IntfConfig("b"));
  mounted();
  Vor::EntityId const e = eid();

  // A piece inside the open transaction leaves the record the transaction's: its end marker
  // still removes what the full send did not name, and the text completes afterwards.
  sendMarker(e, 266, kBegin);
  // The begin marker has marked both elements. This message repeats the first with its old value,
  // which clears its mark; the second stays marked and is removed at the end marker. The half text
  // in between belongs to another attribute and must not affect which elements are swept.
  sendElement(e, Orvek::IntfId("Ethernet1"), "a");
  sendPiece(e, 8, 0, "half");
  sendMarker(e, 266, kEnd);
  deliver();
  EXPECT_EQ(keysOf(*copy()), (std::set<std::string>{"Ethernet1"}));
  ASSERT_TRUE(copyAgent()->flowIn());
  // The end marker has closed the transaction, so the collection's field is back to 0. The record
  // itself remains because the text is half received, and it goes away when the text is complete.
  EXPECT_EQ(copyAgent()->flowIn()->aid, 0);
  EXPECT_EQ(copyAgent()->flowIn()->textAid, 259);
  sendPiece(e, 8, 4, "full");
  deliver();
  EXPECT_EQ(copy()->domainId(), "halffull");
  EXPECT_EQ(copyAgent()->flowIn(), nullptr) << "the finished text held nothing else";

  // The text's abort inside an open transaction drops its pieces; the next text starts anew, and
  // the transaction is still there to end.
  sendMarker(e, 266, kBegin);
  // The four bytes received here are dropped by the text's abort. The next piece has a total of 4
  // and offset 0 and completes at once; had the old bytes survived, the text would have been mixed
  // from both.
  sendPiece(e, 8, 0, "stal");
  sendMarker(e, 259, kAbort);
  deliver();
  ASSERT_TRUE(copyAgent()->flowIn());
  EXPECT_FALSE(copyAgent()->flowIn()->text.has_value());
  EXPECT_EQ(copyAgent()->flowIn()->aid, 266);
  sendPiece(e, 4, 0, "next");
  sendMarker(e, 266, kEnd);
  deliver();
  EXPECT_EQ(copy()->domainId(), "next");
  EXPECT_TRUE(copy()->intfConfig().size() == 0) << "the end marker swept what no message named";
  EXPECT_EQ(copyAgent()->flowIn(), nullptr);

  // A piece at offset 0 begins a new text: what was held of another one is not appended to.
  sendPiece(e, 8, 0, "abcd");
  // Two unrelated texts follow one another without an abort. The second starts at offset 0, so the
  // four held bytes are given up, and with a total of 3 it is complete in one piece.
  sendPiece(e, 3, 0, "xyz");
  deliver();
  EXPECT_EQ(copy()->domainId(), "xyz");
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
}

// ---------------------------------------------------------------------------------------------
// Receiving: markers and sync mode replace collections

TEST_F(AttrLogFlow, MarkersReplaceTheCollectionWithWhatWasReceivedBetweenThem) {
  Orvek::IntfId const a("Ethernet1"), b("Ethernet2"), c3("Ethernet3"), d("Ethernet4");
  struct Step {
    // The kind decides how a step is written. A marker uses the type and ignores the key; an
    // element or a removal uses the key and ignores the type. An element's value is the name of
    // its key, the same as in the source, so repeating a held element does not change it.
    enum Kind { kMarker, kElement, kRemoval } kind;
    U32 type = 0;
    Orvek::IntfId key{};
  };
  struct Case {
    char const* what;
    std::vector<Step> steps;
    std::set<std::string> left;
    std::vector<std::string> heard;
  };
  // A begin marks what the copy holds, an element clears the mark of its key, and an end removes
  // what is still marked. The second case shows that an abort does not clear the marks: the end
  // after it empties the collection. An end without a begin finds nothing marked and removes
  // nothing.
  std::vector<Case> const cases = {
      {"begin, an unchanged element, end",
       {{Step::kMarker, kBegin}, {Step::kElement, 0, b}, {Step::kMarker, kEnd}},
       {"Ethernet2"},
       {"intfConfig Ethernet1", "intfConfig Ethernet3"}},
      {"begin, abort, end", {{Step::kMarker, kBegin}, {Step::kMarker, kAbort}, {Step::kMarker, kEnd}}, {},
       {"intfConfig Ethernet1", "intfConfig Ethernet2", "intfConfig Ethernet3"}},
      {"begin, a new element, end", {{Step::kMarker, kBegin}, {Step::kElement, 0, d}, {Step::kMarker, kEnd}},
       {"Ethernet4"}, {"intfConfig Ethernet4", "intfConfig Ethernet1", "intfConfig Ethernet2", "intfConfig Ethernet3"}},
      {"a removal of a marked element removes it at once", {{Step::kMarker, kBegin}, {Step::kRemoval, 0, a}},
       {"Ethernet2", "Ethernet3"}, {"intfConfig Ethernet1"}},
      {"an abort alone", {{Step::kMarker, kAbort}}, {"Ethernet1", "Ethernet2", "Ethernet3"}, {}},
      {"an end with nothing marked", {{Step::kMarker, kEnd}}, {"Ethernet1", "Ethernet2", "Ethernet3"}, {}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets new ends and a new source with three elements, because the steps change the
    // copy behind the source's back and would leave the next case with a different start.
    Vor::LocalConnectionPair localPair;
    Ptr<Vor::AttrLogConnection> pub = new Vor::AttrLogConnection(localPair.end(0).out(), localPair.end(0).in(), 0);
    Ptr<Vor::AttrLogConnection> sub = new Vor::AttrLogConnection(localPair.end(1).out(), localPair.end(1).in(), 1);
    Ptr<Config> const source = Mlag::configFactory("m");
    for (Orvek::IntfId const& k : {a, b, c3}) source->intfConfigIs(k, Mlag::IntfConfig(k.stringValue()));
    pub->mount(source);
    sub->poll();
    ASSERT_EQ(sub->entities().size(), 1u);
    auto* target = dynamic_cast<Config*>(sub->entities()[0].ptr());
    ASSERT_TRUE(target);
    Tape answered;
    sub->out()->recorderIs(&answered);
    Ptr<Heard> const heard = listen<Heard>(target);
    Vor::EntityId const e = pub->agentOf(source.ptr())->entityId();
    Ptr<Out> const o = new Out(localPair.end(0).out());
    for (Step const& s : c.steps) {
      MsgHeader h;
      h.entityId = e;
      if (s.kind == Step::kMarker) {
        // A marker is 8 bytes of fixed size, its type and a second number, here 0. Elements and
        // removals vary in size with their key and value, and the sign of the attribute id is what
        // makes a removal.
        h.attrId = 266;
        h.fixedSize = 8;
        h.code = Vor::NboAttrLog::kCodeTransactionMarker;
      } else {
        h.attrId = s.kind == Step::kElement ? 266 : -266;
        h.variableSize = true;
      }
      o->nextHeaderIs(h);
      // The header is set first and the payload is written between the two tokens, so that the
      // output closes the message at the end token and knows its length. Polling after each step
      // applies the steps one at a time.
      o->transactTokenIs(Vor::Connection::Out::tokenBegin);
      if (s.kind == Step::kMarker) {
        o->writeU32(s.type);
        o->writeU32(0);
      } else {
        o << s.key;
        if (s.kind == Step::kElement) o << Mlag::IntfConfig(s.key.stringValue());
      }
      o->transactTokenIs(Vor::Connection::Out::tokenEnd);
      sub->poll();
    }
    EXPECT_EQ(keysOf(*target), c.left);
    // A sweep visits the elements in the collection's order, which the cases do not fix. Sorting
    // both lists keeps the number of notifications per key in the comparison and drops just their
    // order.
    std::vector<std::string> heardSorted = heard->log, expectedSorted = c.heard;
    std::sort(heardSorted.begin(), heardSorted.end());
    std::sort(expectedSorted.begin(), expectedSorted.end());
    EXPECT_EQ(heardSorted, expectedSorted) << "one keyed notification per element added or removed";
    EXPECT_TRUE(answered.entries.empty()) << "nothing goes back";
    EXPECT_FALSE(sub->agentOf(target)->flag(Agent::kApplying));
    EXPECT_EQ(sub->refused(), 0u) << sub->lastError();
    sub->out()->recorderIs(nullptr);
  }
}

TEST_F(AttrLogFlow, AFullSendToACopyOfAVirtualMacConfigRemovesWhatItNoLongerHolds) {
  Ptr<VirtualMacConfig> const vmc = new VirtualMacConfig("vrrp");
  Mlag::HostEntryKey const a(1, Orvek::EthAddr(0, 0, 0, 0, 0, 1));
  Mlag::HostEntryKey const b(2, Orvek::EthAddr(0, 0, 0, 0, 0, 2));
  Mlag::HostEntryKey const c(3, Orvek::EthAddr(0, 0, 0, 0, 0, 3));
  for (auto const& k : {a, b, c}) vmc->virtualMacEntryIs(k, true);
  publisher->mount(vmc);
  pump();
  VirtualMacConfig* const target = copyVmc();
  ASSERT_TRUE(target);
  EXPECT_EQ(target->protocol(), "vrrp");
  // The copy is constructed from the announcement. The text given to the original reaches it as
  // the protocol, and the name comes out empty.
  EXPECT_EQ(target->name().string(), "");
  EXPECT_EQ(keysOf(*target), keysOf(*vmc));
  Ptr<HeardVmc> const heard = listen<HeardVmc>(target);
  back.take();

  Vor::EntityId const v = publisher->agentOf(vmc.ptr())->entityId();
  // The value true equals what the copy holds, so these elements change nothing visible and the
  // notification for the removed key stands alone in the log.
  auto const element = [&](Mlag::HostEntryKey const& k) {
    send(v, 258, true, 0, [&](Ptr<Out> const& o) {
      o << k;
      o->writeBool(true);
    });
  };
  // The hand-written send names two of the three keys. The third keeps the mark set by the begin
  // marker and is removed at the end, which is how a receiver learns of a removal that happened
  // while it was not told of single changes.
  sendMarker(v, 258, kBegin);
  element(a);
  element(b);
  sendMarker(v, 258, kEnd);
  deliver();
  std::ostringstream cText;
  cText << c;
  EXPECT_EQ(heard->log, std::vector<std::string>{cText.str()}) << "one keyed notification, for the removed key";
  EXPECT_EQ(target->virtualMacEntry().size(), 2u);
  EXPECT_FALSE(target->virtualMacEntry().contains(c));
  EXPECT_TRUE(back.entries.empty());

  // An element received with its unchanged value notifies nobody but clears its mark.
  sendMarker(v, 258, kBegin);
  deliver();
  ASSERT_TRUE(target->virtualMacEntry().node(a)->vorMarkedForDeletion());
  heard->log.clear();
  element(a);
  deliver();
  EXPECT_TRUE(heard->log.empty());
  EXPECT_FALSE(target->virtualMacEntry().node(a)->vorMarkedForDeletion());
  EXPECT_TRUE(target->virtualMacEntry().node(b)->vorMarkedForDeletion());
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
}

TEST_F(AttrLogFlow, ASyncModeMessageWhileApplyingMarksAtModeTwoAndSweepsAtAnyOther) {
  Orvek::IntfId const a("Ethernet1"), b("Ethernet2");
  // The two mounted entities have collections of different kinds, under attribute ids 266 and 258.
  // A sync mode message names neither id and has to reach the collections of whichever entity it
  // addresses.
  original->intfConfigIs(a, Mlag::IntfConfig("a"));
  original->intfConfigIs(b, Mlag::IntfConfig("b"));
  Ptr<VirtualMacConfig> const vmc = new VirtualMacConfig("vrrp");
  Mlag::HostEntryKey const ka(1, Orvek::EthAddr(0, 0, 0, 0, 0, 1));
  Mlag::HostEntryKey const kb(2, Orvek::EthAddr(0, 0, 0, 0, 0, 2));
  vmc->virtualMacEntryIs(ka, true);
  vmc->virtualMacEntryIs(kb, false);
  publisher->mount(original);
  publisher->mount(vmc);
  pump();
  Vor::EntityId const e = eid();
  Vor::EntityId const v = publisher->agentOf(vmc.ptr())->entityId();

  // Not while applying: only the mode changes.
  copyAgent()->syncModeIs(2);
  EXPECT_EQ(copyAgent()->syncMode(), 2u);
  EXPECT_FALSE(copy()->intfConfig().node(a)->vorMarkedForDeletion());

  // Arriving as a message, mode 2 does what a begin marker does: it marks the elements. It does so
  // without a flow-in record, so nothing but the marks themselves remembers that a replacement is
  // under way.
  sendSyncMode(e, 2);
  sendSyncMode(v, 2);
  deliver();
  EXPECT_EQ(copyAgent()->syncMode(), 2u);
  EXPECT_TRUE(copy()->intfConfig().node(a)->vorMarkedForDeletion());
  EXPECT_TRUE(copy()->intfConfig().node(b)->vorMarkedForDeletion());
  EXPECT_EQ(copyAgent()->flowIn(), nullptr) << "no flow-in record";
  EXPECT_TRUE(copyVmc()->virtualMacEntry().node(ka)->vorMarkedForDeletion());
  EXPECT_FALSE(copyAgent()->flag(Agent::kSyncMode));

  // One key of each collection is repeated with its old value to clear its mark. The second entry
  // holds false; it must be kept as present, since it is the key and its mark that count in a
  // sweep and not the value.
  sendElement(e, b, "b");
  send(v, 258, true, 0, [&](Ptr<Out> const& o) {
    o << kb;
    o->writeBool(false);
  });
  // Mode 1 is not 2, so it removes what is still marked: Ethernet1 in one copy and the first host
  // key in the other. The removals are part of applying and are not sent back to the publisher.
  sendSyncMode(e, 1);
  sendSyncMode(v, 1);
  deliver();
  EXPECT_EQ(copyAgent()->syncMode(), 1u);
  EXPECT_EQ(keysOf(*copy()), std::set<std::string>{"Ethernet2"});
  EXPECT_EQ(copyVmc()->virtualMacEntry().size(), 1u);
  EXPECT_TRUE(copyVmc()->virtualMacEntry().contains(kb));
  EXPECT_TRUE(back.entries.empty());
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();

  // Handed over with an input, the message changes the mode and no collection.
  Ptr<Out> const bytes = new Out;
  // Handed over with an input, the message is of the kind that is answered and not applied. The
  // mode is taken over from the bytes, but the collection must not be marked, or a later sweep
  // would remove elements of the copy that no one withdrew.
  bytes->writeU32(2);
  Ptr<Vor::NboAttrLog::In> const in = new Vor::NboAttrLog::In(bytes->bytes());
  copyAgent()->handleAttrDeserialization(Vor::NboAttrLog::kSyncModeAttrId, 0, 4, in);
  EXPECT_EQ(copyAgent()->syncMode(), 2u);
  EXPECT_FALSE(copy()->intfConfig().node(b)->vorMarkedForDeletion());
}

// ---------------------------------------------------------------------------------------------
// Receiving: refusals

TEST_F(AttrLogFlow, UpdatesAndMarkersFromAReadOnlyPeerAreRefusedWithTheEntityAndPeerNamed) {
  original->intfConfigIs(Orvek::IntfId("Ethernet1"), Mlag::IntfConfig("a"));
  original->enabledIs(false);
  mounted();
  // The peer becomes read-only once the copy is there: its updates and markers are refused.
  subscriber->peerIsReadOnlyIs(true);
  // The text is compared whole. It names the copy by its own name and the peer by the connection's
  // name for it, which is what a reader of the log needs to find the sender.
  std::string const expected = "write-update from readonly proxy: mlag peerName: local-a";

  Config::VorNboAttrLogSa* const agent = static_cast<Config::VorNboAttrLogSa*>(copyAgent());
  struct Case {
    char const* what;
    std::function<void()> send;
  };
  Orvek::IntfId const key("Ethernet9");
  // The first case changes the original and so goes through the publisher's agent, while the
  // others are written by hand. Both ways must meet the same check. After the first case original
  // and copy differ, which is why the copy is compared with its own earlier state.
  std::vector<Case> const cases = {
      {"attribute", [&] { original->heartbeatIntervalIs(5); }},
      {"element", [&] { sendElement(eid(), key, "x"); }},
      {"begin marker", [&] { sendMarker(eid(), 266, kBegin); }},
      {"end marker", [&] { sendMarker(eid(), 266, kEnd); }},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    std::size_t const refused = subscriber->refused();
    std::string const before = dump(*copy());
    c.send();
    deliver();
    EXPECT_EQ(subscriber->refused(), refused + 1);
    EXPECT_EQ(subscriber->lastError(), expected);
    EXPECT_EQ(dump(*copy()), before);
    EXPECT_FALSE(agent->flag(Agent::kApplying));
  }

  // A sync mode from a read-only peer changes the mode and marks nothing.
  copy()->intfConfigIs(key, Mlag::IntfConfig("local"));
  // The key was put into the copy locally, so there is something that could be marked. If mode 2
  // did mark it, the change to mode 1 below would remove it; that it is still there at the end
  // shows that neither the marking nor the sweep took place.
  std::size_t const refused = subscriber->refused();
  sendSyncMode(eid(), 2);
  deliver();
  EXPECT_EQ(subscriber->refused(), refused) << subscriber->lastError();
  EXPECT_EQ(agent->syncMode(), 2u);
  EXPECT_FALSE(copy()->intfConfig().node(key)->vorMarkedForDeletion());
  sendSyncMode(eid(), 1);
  deliver();
  EXPECT_EQ(agent->syncMode(), 1u);
  EXPECT_TRUE(copy()->intfConfig().contains(key));

  // A read-only peer makes nothing here either: an announcement is refused, and with it
  // everything the full send of the entity it announced says.
  Ptr<Config> const other = Mlag::configFactory("other");
  std::size_t const before = subscriber->refused();
  publisher->mount(other);
  pump();
  EXPECT_EQ(subscriber->entities().size(), 1u);
  // An empty configuration sends 23 messages: the announcement, 6, the seven from 258 to 265, the
  // begin and end markers, and twelve from 267 on. The bound of more than 20 leaves a little room.
  // They are refused one by one because the announcement made no entity for their id.
  EXPECT_GT(subscriber->refused(), before + 20) << "the announcement, then every attribute and marker of its full send";
  std::size_t const afterwards = subscriber->refused();
  // A later change is a single message, so the count must rise by exactly one. The error is now
  // about the missing entity and no longer about the peer being read-only.
  other->enabledIs(false);
  pump();
  EXPECT_EQ(subscriber->refused(), afterwards + 1);
  EXPECT_NE(subscriber->lastError().stdString().find("no entity with id"), std::string::npos) << subscriber->lastError();
}

TEST_F(AttrLogFlow, AMessageForAnAgentThatIsAlreadyApplyingIsRefused) {
  mounted();
  std::string const before = dump(*copy());
  // The flag is set by hand to stand for a message whose handling has not finished. The refusal
  // must leave it set, because it belongs to that handling; clearing it would let a third message
  // in.
  copyAgent()->flagIs(Agent::kApplying, true);
  original->enabledIs(false);
  deliver();
  EXPECT_EQ(subscriber->lastError(), "entity reactor is already active");
  EXPECT_EQ(dump(*copy()), before);
  EXPECT_TRUE(copyAgent()->flag(Agent::kApplying)) << "left as the handling under way set it";
  copyAgent()->flagIs(Agent::kApplying, false);
  // The original already holds false from the refused change, so setting false again would send
  // nothing. Going to true and back sends two messages; the copy still holds true, so the first
  // changes nothing and the second brings the value that was refused before.
  original->enabledIs(true);
  original->enabledIs(false);
  deliver();
  EXPECT_FALSE(copy()->enabled());

  // An observer that hands the agent a message while the agent sweeps a collection at a sync
  // mode is refused the same way.
  Orvek::IntfId const key("Ethernet1");
  original->intfConfigIs(key, Mlag::IntfConfig("x"));
  pump();
  struct Reenter : Config::Notifiee {
    Agent* agent = nullptr;
    std::vector<std::string> errors;
    void onIntfConfig(Orvek::IntfId const&) override {
      // The exception is caught inside the observer. This keeps it from passing through the
      // agent's sweep, which can then finish, and the collected text shows that the refusal came
      // from the nested call and not from the outer message.
      try {
        agent->handleAttrDeserialization(258, 0, 1, nullptr);
      } catch (Vor::Exception const& e) {
        errors.push_back(e.message().stdString());
      }
    }
  };
  Ptr<Reenter> const reenter = new Reenter;
  reenter->agent = copyAgent();
  reenter->isRegisteredNotifieeIs(true);
  reenter->notifierIs(Ptr<Vor::PtrInterface const>(copy()));
  // Mode 2 marks the one element and mode 1 sweeps it. Its removal notifies the observer while the
  // agent still applies the sync mode, so the nested message arrives at a busy agent. One element
  // gives one notification and thus one error.
  sendSyncMode(eid(), 2);
  sendSyncMode(eid(), 1);
  deliver();
  EXPECT_FALSE(copy()->intfConfig().contains(key));
  EXPECT_EQ(reenter->errors, std::vector<std::string>{"entity reactor is already active"});
  EXPECT_FALSE(copyAgent()->flag(Agent::kApplying));
}

TEST_F(AttrLogFlow, AReferenceToAnEntityOfAnotherTypeIsRefusedWhetherAppliedOrAnswered) {
  Ptr<VirtualMacConfig> const vmc = new VirtualMacConfig("vrrp");
  mounted();
  publisher->mount(vmc);
  pump();
  Vor::EntityId const v = publisher->agentOf(vmc.ptr())->entityId();
  Ptr<Heard> const heard = listen<Heard>(copy());
  std::string const before = dump(*copy());
  // Both reference attributes are tried with the id of a mounted entity of the wrong kind, so the
  // lookup itself succeeds and the type check is what refuses. The id 0 at the end of the test is
  // the one value that needs no entity.
  for (Vor::AttributeId const attr : {260, 265}) {
    SCOPED_TRACE(attr);
    send(eid(), attr, true, 0, [&](Ptr<Out> const& o) { o->writeU64(v); });
    deliver();
    EXPECT_EQ(subscriber->lastError(), "Entity is the wrong type");
    Ptr<Out> const bytes = new Out;
    bytes->writeU64(v);
    Ptr<Vor::NboAttrLog::In> const in = new Vor::NboAttrLog::In(bytes->bytes());
    // When the message is handed over directly, there is no connection to count the refusal, and
    // the exception reaches the caller. It is thrown before an answer is written, so the
    // subscriber's tape stays empty.
    try {
      copyAgent()->handleAttrDeserialization(attr, 0, 8, in);
      ADD_FAILURE() << "answered";
    } catch (Vor::AttrLogEntityException const& e) {
      EXPECT_EQ(e.message(), "Entity is the wrong type");
    }
    EXPECT_TRUE(back.entries.empty()) << "nothing answered";
    EXPECT_EQ(dump(*copy()), before);
    EXPECT_TRUE(heard->log.empty());
  }
  // No entity clears the reference.
  Ptr<Interface::EthIntfConfig> const eth = new Interface::EthIntfConfig("Ethernet1");
  // The copy is given a reference of its own first. Clearing one that is already null would change
  // nothing and would not be heard; the log is emptied afterwards so that it shows the message's
  // effect alone.
  copy()->peerLinkIntfIs(eth);
  heard->log.clear();
  send(eid(), 265, true, 0, [&](Ptr<Out> const& o) { o->writeU64(0); });
  deliver();
  EXPECT_EQ(copy()->peerLinkIntf(), nullptr);
  EXPECT_EQ(heard->log, std::vector<std::string>{"peerLinkIntf"});
}

TEST_F(AttrLogFlow, MalformedMessagesAreRefusedLeaveTheCopyAsItWasAndTheNextMessageIsApplied) {
  Ptr<VirtualMacConfig> const vmc = new VirtualMacConfig("vrrp");
  Ptr<Mlag::VirtualMacConfigDir> const dir = Mlag::virtualMacConfigDirFactory("vmac");
  mounted();
  publisher->mount(vmc);
  publisher->mount(dir);
  pump();
  Vor::EntityId const e = eid();
  Vor::EntityId const v = publisher->agentOf(vmc.ptr())->entityId();
  Vor::EntityId const d = publisher->agentOf(dir.ptr())->entityId();
  ASSERT_LT(e, 0x80u) << "the hand-made frames below give the entity id in one byte";
  // A frame written this way goes out as it stands, without the output adding a length or a
  // header. The cases that use it can therefore be wrong in the framing itself, which a message
  // written through an output cannot.
  auto const frame = [&](std::vector<U8> bytes) { pair.end(0).out()->writeFrame(bytes); };
  struct Case {
    char const* what;
    std::function<void()> write;
    std::string error;  // a part of the error
  };
  std::vector<Case> const cases = {
      {"a frame shorter than a message", [&] { frame({0, 0, 0, 1, 0x03}); }, "too short"},
      {"a frame whose length field disagrees",
       [&] {
         // The first four bytes of a frame are its length, highest byte first, not counting
         // themselves. The 40 bytes here leave 36 after the field, which claims 99.
         std::vector<U8> f(40, 0);
         f[3] = 99;
         frame(f);
       },
       "disagrees"},
      {"a frame whose first message names no entity",
       [&] {
         // Here the length is right: 28 bytes less the four of the field make 24. The messages
         // that follow are zeros, so the first has no flag for an entity, and there is no message
         // before it from which one could be taken over.
         std::vector<U8> f(28, 0);
         f[3] = 24;
         frame(f);
       },
       "names no entity"},
      {"a payload shorter than its declared fixed size",
       [&] { send(e, 264, false, 4, [](Ptr<Out> const& o) { o->writeU16(1); }); }, "where the header says 4"},
      {"a variable payload that ends early", [&] { send(e, 264, true, 0, [](Ptr<Out> const& o) { o->writeU16(1); }); },
       "ends early"},
      {"an element whose value ends early",
       [&] {
         send(e, 266, true, 0, [](Ptr<Out> const& o) {
           o << Orvek::IntfId("Ethernet1");
           o->writeVarU64(50);  // a string's length, its bytes short of it
           o->writeU8('x');
         });
       },
       "ends early"},
      {"an unknown entity id", [&] { send(e + 400, 258, false, 1, [](Ptr<Out> const& o) { o->writeBool(false); }); },
       "no entity with id"},
      {"a reference to an unknown entity id", [&] { send(e, 265, true, 0, [&](Ptr<Out> const& o) { o->writeU64(v + 400); }); },
       "no entity with id"},
      {"an unknown attribute id", [&] { send(e, 300, false, 1, [](Ptr<Out> const& o) { o->writeBool(false); }); },
       "no attribute 300"},
      {"a constant", [&] { send(e, 263, false, 4, [](Ptr<Out> const& o) { o->writeU32(1); }); }, "no attribute 263"},
      {"the protocol of a virtual MAC configuration",
       [&] { send(v, 259, true, 0, [](Ptr<Out> const& o) { o->writeString("other"); }); }, "no attribute 259"},
      {"a removal of an attribute that is no collection", [&] { send(e, -258, true, 0, [](Ptr<Out> const&) {}); },
       "no attribute -258"},
      {"an undeclared enumerator inside a reload delay",
       [&] {
         // The delay after the enumerator is valid, so the refusal is due to the 7 alone. The
         // count of unknown enumerators must not rise either; a refused message leaves no trace in
         // it.
         send(e, 270, true, 0, [](Ptr<Out> const& o) {
           o->writeS32(7);
           o->writeSeconds(1.0);
         });
       },
       "ReloadDelayType"},
      {"a text piece claiming more than it carries",
       [&] {
         // The three numbers are the total, the offset and the length of the piece. They agree
         // with each other, 0 plus 10 reaching 10, but just three bytes follow, so the length has
         // to be checked against what the message has left.
         send(e, 259, true, 0, [](Ptr<Out> const& o) {
           o->writeU32(10);
           o->writeU32(0);
           o->writeU32(10);
           o->writeBytes("abc", 3);
         });
       },
       "text piece"},
      {"a text piece longer than its text",
       [&] {
         // All three bytes are present, but a text of 2 cannot hold a piece of 3. Taken as it is,
         // the piece would run past the end the sender gave for the whole text.
         send(e, 259, true, 0, [](Ptr<Out> const& o) {
           o->writeU32(2);
           o->writeU32(0);
           o->writeU32(3);
           o->writeBytes("abc", 3);
         });
       },
       "text piece"},
      {"a text piece that does not follow what is held",
       [&] {
         // The numbers are consistent, but a piece at offset 4 needs four bytes held before it,
         // and there is no partial text. It must not open a record, since the check after each
         // case expects none.
         send(e, 259, true, 0, [](Ptr<Out> const& o) {
           o->writeU32(10);
           o->writeU32(4);
           o->writeU32(3);
           o->writeBytes("abc", 3);
         });
       },
       "text piece"},
      {"an announcement of an unknown type",
       [&] {
         // An announcement without a parent is made of numbered sections: 1 holds the type chain,
         // 3 the constructor's arguments and 4 the entity id. Here the sections are well formed
         // and the type name is what cannot be resolved.
         send(Vor::NboAttrLog::kOrphanEntityId, Vor::NboAttrLog::kParentAttrId, true, 0, [](Ptr<Out> const& o) {
           o->currentPayloadSectionIs(1);
           o->writeString("Mlag::NoSuchType");
           o->currentPayloadSectionIs(3);
           o->writeString("x");
           o->currentPayloadSectionIs(4);
           o->writeU64(1001);
         });
       },
       "the entity type 'Mlag::NoSuchType', which no library loaded in this process registers"},
      {"an announcement of a taken entity id",
       [&] {
         // The type and the arguments would do, but the id in section 4 already serves the mounted
         // configuration. Accepting it would leave two entities under one id, so the number of
         // entities is checked after each case.
         send(Vor::NboAttrLog::kOrphanEntityId, Vor::NboAttrLog::kParentAttrId, true, 0, [&](Ptr<Out> const& o) {
           o->currentPayloadSectionIs(1);
           o->writeString("Mlag::Config");
           o->currentPayloadSectionIs(3);
           o->writeString("other");
           o->currentPayloadSectionIs(4);
           o->writeU64(e);
         });
       },
       "taken"},
      {"an announcement without its entity id",
       [&] {
         send(Vor::NboAttrLog::kOrphanEntityId, Vor::NboAttrLog::kParentAttrId, true, 0, [](Ptr<Out> const& o) {
           o->currentPayloadSectionIs(1);
           o->writeString("Mlag::Config");
           o->currentPayloadSectionIs(3);
           o->writeString("other");
         });
       },
       "sections"},
      {"an attribute id of -2^31, which no id negates to",
       [&] { frame({0, 0, 0, 8, 0x07, U8(e), 0x80, 0x80, 0x80, 0x80, 0x08, 0}); }, "has no attribute -2147483648"},
      {"-2^31 among a wrapped message's ids",
       [&] {
         // A wrapped message starts with two 16-bit offsets and a list of ids. The 8 is where the
         // list ends: four bytes of offsets and four for a single id. That id is the lowest 32-bit
         // number, which has no positive counterpart, so it must be rejected before it is negated.
         send(d, 144, true, 0, [](Ptr<Out> const& o) {
           o->writeU16(8);
           o->writeU16(0);
           o->writeS32(INT_MIN);
           o->writeString("glbp");
         });
       },
       "has no attribute 144"},
      {"a marker of a type that is none of begin, abort and end", [&] { sendMarker(e, 266, 7); }, "attribute log: a transaction marker of type 7, which is none of begin (0), abort (1) and end (2)"},
      {"a marker of type 2^32-1", [&] { sendMarker(e, 266, 0xFFFFFFFFu); }, "transaction marker of type 4294967295"},
      {"a marker for an attribute the type lacks", [&] { sendMarker(e, 12345, 0); }, "has no attribute 12345"},
      {"a marker for a removal's id", [&] { sendMarker(e, -266, 2); }, "has no attribute -266"},
      {"a marker shorter than its two numbers",
       [&] {
         send(e, 266, true, 0, [](Ptr<Out> const& o) { o->writeU32(0); }, Vor::NboAttrLog::kCodeTransactionMarker);
       },
       "ends early"},
      // Bytes after what a message's layout holds.
      {"a bool of two bytes",
       [&] {
         // The header says 2 and two bytes are written, so the declared size is right. The refusal
         // comes from the layout of the attribute, which holds one byte; what is left over
         // afterwards counts as an error and is not skipped.
         send(e, 258, false, 2, [](Ptr<Out> const& o) {
           o->writeBool(false);
           o->writeU8(0);
         });
       },
       "attribute log: 1 byte left in the message after a value"},
      {"a U32 of five bytes", [&] {
         send(e, 264, false, 5, [](Ptr<Out> const& o) {
           o->writeU32(1);
           o->writeU8(0);
         });
       },
       "1 byte left in the message after a value"},
      {"a U32 of six bytes, of variable size",
       [&] {
         send(e, 264, true, 0, [](Ptr<Out> const& o) {
           o->writeU32(1);
           o->writeU16(0);
         });
       },
       "2 bytes left in the message after a value"},
      {"a reload delay with a byte after its delay",
       [&] {
         send(e, 270, true, 0, [](Ptr<Out> const& o) {
           o->writeS32(1);
           o->writeSeconds(2.0);
           o->writeU8(0);
         });
       },
       "1 byte left in the message after a value"},
      {"a reference with a byte after its id",
       [&] {
         send(e, 260, true, 0, [](Ptr<Out> const& o) {
           o->writeU64(0);
           o->writeU8(0);
         });
       },
       "1 byte left in the message after a reference"},
      {"an element with a byte after its value",
       [&] {
         send(e, 266, true, 0, [](Ptr<Out> const& o) {
           o << Orvek::IntfId("Ethernet7") << Mlag::IntfConfig("y");
           o->writeU8(0);
         });
       },
       "1 byte left in the message after a value"},
      {"a removal with a byte after its key",
       [&] {
         send(e, -266, true, 0, [](Ptr<Out> const& o) {
           o << Orvek::IntfId("Ethernet7");
           o->writeU8(0);
         });
       },
       "1 byte left in the message after a key"},
      {"a text piece with a byte after it",
       [&] {
         // The piece says 3 and four bytes follow. The text would be complete after the third, so
         // the check for leftover bytes has to come before the text is applied, or the copy would
         // change although the message is refused.
         send(e, 259, true, 0, [](Ptr<Out> const& o) {
           o->writeU32(3);
           o->writeU32(0);
           o->writeU32(3);
           o->writeBytes("abcd", 4);
         });
       },
       "1 byte left in the message after a text piece"},
      {"a sync mode of five bytes",
       [&] {
         send(e, Vor::NboAttrLog::kSyncModeAttrId, false, 5, [](Ptr<Out> const& o) {
           o->writeU32(2);
           o->writeU8(0);
         });
       },
       "1 byte left in the message after a sync mode"},
      {"a marker of nine bytes",
       [&] {
         send(e, 266, false, 9, [](Ptr<Out> const& o) {
           o->writeU32(kBegin);
           o->writeU32(0);
           o->writeU8(0);
         }, Vor::NboAttrLog::kCodeTransactionMarker);
       },
       "1 byte left in the message after a transaction marker's two numbers"},
      {"an announcement with a byte after its constructor arguments",
       [&] {
         // The extra byte lies inside section 3, behind the name. Section 4 is found by its own
         // number and is intact, so the error has to come from the end of the arguments and is
         // told apart from the next case, where the surplus follows the entity id.
         send(Vor::NboAttrLog::kOrphanEntityId, Vor::NboAttrLog::kParentAttrId, true, 0, [](Ptr<Out> const& o) {
           o->currentPayloadSectionIs(1);
           o->writeString("Mlag::Config");
           o->currentPayloadSectionIs(3);
           o->writeString("other");
           o->writeU8(0);
           o->currentPayloadSectionIs(4);
           o->writeU64(1001);
         });
       },
       "1 byte left in the message after an announcement's constructor arguments"},
      {"an announcement with bytes after its entity id",
       [&] {
         send(Vor::NboAttrLog::kOrphanEntityId, Vor::NboAttrLog::kParentAttrId, true, 0, [](Ptr<Out> const& o) {
           o->currentPayloadSectionIs(1);
           o->writeString("Mlag::Config");
           o->currentPayloadSectionIs(3);
           o->writeString("other");
           o->currentPayloadSectionIs(4);
           o->writeU64(1001);
           o->writeU32(0);
         });
       },
       "4 bytes left in the message after an announcement's entity id"},
  };
  int serial = 0;
  // The cases share one connection and run one after the other, so a refusal that left something
  // behind would also show in the cases after it. The state before each is taken anew because the
  // good message of the previous case has changed the interval.
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    std::string const before = dump(*copy());
    std::size_t const entities = subscriber->entities().size();
    std::size_t const refused = subscriber->refused();
    U32 const unknownEnums = subscriber->unknownEnums();
    c.write();
    deliver();
    EXPECT_EQ(subscriber->refused(), refused + 1);
    EXPECT_NE(subscriber->lastError().stdString().find(c.error), std::string::npos) << subscriber->lastError();
    EXPECT_EQ(dump(*copy()), before);
    EXPECT_EQ(copyVmc()->protocol(), "vrrp");
    EXPECT_EQ(subscriber->entities().size(), entities);
    EXPECT_EQ(subscriber->unknownEnums(), unknownEnums);
    EXPECT_EQ(copyAgent()->flowIn(), nullptr) << "no partial text left";
    EXPECT_FALSE(copyAgent()->flag(Agent::kApplying));
    // The next good message is applied.
    original->heartbeatIntervalIs(1000 + ++serial);
    deliver();
    EXPECT_EQ(copy()->heartbeatInterval(), 1000u + serial);
    EXPECT_EQ(subscriber->refused(), refused + 1);
  }
}

TEST_F(AttrLogFlow, MalformedMessagesOfTheStatusTypesAreRefusedAndLeaveTheirCopiesAsTheyWere) {
  Ptr<Mlag::Status> const status = Mlag::statusFactory("status");
  Ptr<Mlag::ProtoStatus> const proto = Mlag::protoStatusFactory("proto");
  Ptr<Mlag::Hardware::Status> const hardware = Mlag::Hardware::statusFactory("hardware");
  Ptr<Mlag::HostTable> const table = Mlag::hostTableFactory("hosts");
  // The status, the map and the table each get an entry before the mount, and most of the refused
  // messages below address that same key. A message applied halfway would then alter an existing
  // entry and not just fail to add one.
  status->intfStatusIs(Orvek::IntfId("Ethernet1"), Mlag::IntfStatus());
  proto->mlagToRemoteIntfIs("a", Orvek::IntfId("Ethernet2"));
  table->hostEntryIs(Mlag::HostEntry(Mlag::HostEntryKey(1, Orvek::EthAddr(0, 0, 0, 0, 0, 1)), "Ethernet1", 1, 0.5,
                                     Bridging::EntryType::learnedDynamicMac));
  std::vector<Ptr<Vor::Entity>> const originals = {status, proto, hardware, table};
  for (auto const& e : originals) publisher->mount(e);
  pump();
  auto const id = [&](Vor::Entity const* e) { return publisher->agentOf(e)->entityId(); };
  Vor::EntityId const s = id(status.ptr()), p = id(proto.ptr()), h = id(hardware.ptr()), t = id(table.ptr());
  // These are the bytes of the host key used in the table above: the number 1 in 16 bits and the
  // six bytes of the address. The length 6 is given explicitly because the zeros would end a C
  // string at once.
  auto const hostKey = [](Ptr<Out> const& o) {
    o->writeU16(1);
    o->writeBytes("\0\0\0\0\0\1", 6);
  };
  std::vector<Refusal> const cases = {
      {"a state that ends early", [&] { send(s, 258, true, 0, [](Ptr<Out> const& o) { o->writeU16(1); }); }, "ends early"},
      {"an address that ends early", [&] { send(s, 262, true, 0, [](Ptr<Out> const& o) { o->writeU32(1); }); },
       "ends early"},
      {"a U32 shorter than its fixed size", [&] { send(s, 265, false, 4, [](Ptr<Out> const& o) { o->writeU16(1); }); },
       "where the header says 4"},
      {"an interface status with an undeclared link status",
       [&] {
         // The key exists, the first number after it is undeclared, and the remaining fields are
         // filled in fully. This leaves the enumerator as the sole reason for the refusal; a
         // shorter message would end early and prove something else.
         send(s, 261, true, 0, [](Ptr<Out> const& o) {
           o << Orvek::IntfId("Ethernet1");
           o->writeS32(9);
           o->writeS32(0);
           o->writeString("");
           o->writeS32(0);
           o->writeS32(0);
           o->writeSeconds(0);
           o->writeU32(5);
         });
       },
       "MlagLinkStatus"},
      {"an interface status that ends early",
       [&] {
         send(s, 261, true, 0, [](Ptr<Out> const& o) {
           o << Orvek::IntfId("Ethernet1");
           o->writeS32(0);
         });
       },
       "ends early"},
      {"a reference to an unknown entity id", [&] { send(s, 259, true, 0, [](Ptr<Out> const& o) { o->writeU64(999); }); },
       "no entity with id"},
      {"a negotiation piece that does not follow",
       [&] {
         send(s, 264, true, 0, [](Ptr<Out> const& o) {
           o->writeU32(10);
           o->writeU32(4);
           o->writeU32(3);
           o->writeBytes("abc", 3);
         });
       },
       "text piece"},
      {"a map key longer than the message",
       [&] {
         send(p, 275, true, 0, [](Ptr<Out> const& o) {
           o->writeVarU64(40);  // a string's length, its bytes short of it
           o->writeBytes("ab", 2);
         });
       },
       "ends early"},
      {"the hardware's constant", [&] { send(h, 262, true, 0, [](Ptr<Out> const& o) { o->writeSeconds(1.0); }); },
       "no attribute 262"},
      {"an id above the hardware's", [&] { send(h, 264, false, 1, [](Ptr<Out> const& o) { o->writeBool(true); }); },
       "no attribute 264"},
      {"a removal of a hardware scalar", [&] { send(h, -258, true, 0, [](Ptr<Out> const&) {}); }, "no attribute -258"},
      {"a host that ends early",
       [&] {
         send(t, 258, true, 0, [&](Ptr<Out> const& o) {
           hostKey(o);
           o->writeString("x");
         });
       },
       "ends early"},
      {"a host of an undeclared entry type",
       [&] {
         send(t, 258, true, 0, [&](Ptr<Out> const& o) {
           hostKey(o);
           o->writeString("x");
           o->writeU32(1);
           o->writeSeconds(0);
           o->writeS32(60);
         });
       },
       "EntryType"},
      {"a host removal whose key ends early", [&] { send(t, -258, true, 0, [](Ptr<Out> const& o) { o->writeU16(1); }); },
       "ends early"},
      {"a removal of an attribute the table lacks", [&] { send(t, -259, true, 0, [&](Ptr<Out> const& o) { hostKey(o); }); },
       "no attribute -259"},
      // Bytes after what a message's layout holds.
      {"a double of nine bytes",
       [&] {
         send(h, 261, true, 0, [](Ptr<Out> const& o) {
           o->writeSeconds(1.0);
           o->writeU8(0);
         });
       },
       "1 byte left in the message after a value"},
      {"a bool of two bytes",
       [&] {
         send(h, 258, false, 2, [](Ptr<Out> const& o) {
           o->writeBool(false);
           o->writeU8(1);
         });
       },
       "1 byte left in the message after a value"},
      {"a U32 of five bytes",
       [&] {
         send(s, 265, false, 5, [](Ptr<Out> const& o) {
           o->writeU32(77);
           o->writeU8(0);
         });
       },
       "1 byte left in the message after a value"},
      {"a map element with a byte after its value",
       [&] {
         send(p, 275, true, 0, [](Ptr<Out> const& o) {
           o->writeString("b");
           o << Orvek::IntfId("Ethernet3");
           o->writeU8(0);
         });
       },
       "1 byte left in the message after a value"},
      {"a map removal with a byte after its key",
       [&] {
         send(p, -275, true, 0, [](Ptr<Out> const& o) {
           o->writeString("a");
           o->writeU8(0);
         });
       },
       "1 byte left in the message after a key"},
      {"a host with a byte after it",
       [&] {
         send(t, 258, true, 0, [&](Ptr<Out> const& o) {
           hostKey(o);
           o->writeString("x");
           o->writeU32(1);
           o->writeSeconds(0);
           o->writeS32(0);
           o->writeU8(0);
         });
       },
       "1 byte left in the message after a value"},
      {"a host removal with a byte after its key",
       [&] {
         send(t, -258, true, 0, [&](Ptr<Out> const& o) {
           hostKey(o);
           o->writeU8(0);
         });
       },
       "1 byte left in the message after a key"},
  };
  // The hardware's counter goes up by one per case and the other value is set to the serial
  // number, so both equal the serial after the delivery. Checking two entities shows that a
  // refusal addressed to one leaves the others receiving too.
  expectEachRefused(cases, originals, [&](U32 serial) {
    hardware->forceReloadDelayInc(1);
    status->forceReloadDelayReflectedIs(serial);
    deliver();
    EXPECT_EQ(dynamic_cast<Mlag::Status const*>(copyOf(status.ptr()))->forceReloadDelayReflected(), serial);
    EXPECT_EQ(dynamic_cast<Mlag::Hardware::Status const*>(copyOf(hardware.ptr()))->forceReloadDelay(), serial);
  });
  for (auto const& e : subscriber->entities()) e->isNondestructingIs(false);
}

TEST_F(AttrLogFlow, MalformedMessagesOfThePeerInterfaceTypesAreRefusedAndLeaveTheirCopiesAsTheyWere) {
  Ptr<MlagP2p::Status> const status = MlagP2p::statusFactory("status");
  Ptr<MlagP2p::EthIntfStatusDir> const statuses = MlagP2p::ethIntfStatusDirFactory("statuses");
  Ptr<MlagP2p::EthIntfConfigDir> const configs = MlagP2p::ethIntfConfigDirFactory("configs");
  Ptr<MlagP2p::HostTable> const hosts = MlagP2p::hostTableFactory("hosts");
  status->intfStatusIs("Mlag1", MlagP2p::IntfStatus());
  statuses->intfIs("Ethernet1", 3);
  configs->intfIs("Ethernet1");
  hosts->hostEntryIs(MlagP2p::HostEntry(MlagP2p::HostEntryKey(1, Orvek::EthAddr(0, 0, 0, 0, 0, 1)), "Ethernet1", 1, 0.5,
                                        MlagP2p::Bridging::learnedDynamicMac));
  std::vector<Ptr<Vor::Entity>> const originals = {status, statuses, configs, hosts};
  for (auto const& e : originals) publisher->mount(e);
  pump();
  auto const id = [&](Vor::Entity const* e) { return publisher->agentOf(e)->entityId(); };
  Vor::EntityId const s = id(status.ptr()), d = id(statuses.ptr()), c = id(configs.ptr()), h = id(hosts.ptr());
  // The child was made through its directory and has an agent of its own without being mounted by
  // the test. Messages for its attributes carry this id, while messages that make or remove it go
  // to the directory.
  Vor::EntityId const child = id(statuses->intf("Ethernet1").ptr());
  Vor::EntityId const fresh = (U64(5000) << 2) | 1;  // the publisher's to give, and free
  auto const announcement = [&](Vor::EntityId owner, std::function<void(Ptr<Out> const&)> const& payload) {
    send(owner, 258, true, 0, payload, Vor::NboAttrLog::kCodeChildAnnouncement);
  };
  // A wrapped message of the directory: the two offsets, the ids, the U32 skipped, the name, the
  // generation id, the entity id, then `after` bytes; `listEnd` adds to the list's true end, `at`
  // to the id's place.
  auto const envelope = [&](std::vector<S32> const& ids, int listEnd, int at, std::size_t after = 0) {
    send(d, 144, true, 0, [&](Ptr<Out> const& o) {
      // For a list of one id the list ends at 4 + 4 = 8. After it come four skipped bytes, the
      // name et9 in 1 + 3 bytes and the generation id in 4, so the entity id starts at 20. Adding
      // 400 to one or the other gives the offsets 408 and 420 that the expected errors quote.
      std::size_t const end = 4 + 4 * ids.size();
      std::size_t const idAt = end + 4 + 1 + 3 + 4;
      o->writeU16(U16(int(end) + listEnd));
      o->writeU16(U16(int(idAt) + at));
      for (S32 x : ids) o->writeS32(x);
      o->writeU32(0);
      o->writeString("et9");
      o->writeU32(1);
      o->writeU64(fresh);
      for (std::size_t i = 0; i < after; ++i) o->writeU8(0);
    });
  };
  // The cut announcements follow the order of the payload: the name, the generation id, the entity
  // id. The configuration's children have no generation id, so their announcement goes from the
  // name straight to the entity id. Whichever part is missing, the directory must not be left with
  // a new child.
  std::vector<Refusal> const cases = {
      {"an announcement cut before its generation id", [&] { announcement(d, [](Ptr<Out> const& o) { o->writeString("et2"); }); },
       "ends early"},
      {"an announcement cut before its entity id",
       [&] {
         announcement(d, [](Ptr<Out> const& o) {
           o->writeString("et2");
           o->writeU32(1);
         });
       },
       "ends early"},
      {"a configuration's announcement cut before its entity id",
       [&] { announcement(c, [](Ptr<Out> const& o) { o->writeString("et2"); }); }, "ends early"},
      {"an announcement under the orphan id",
       [&] {
         announcement(d, [](Ptr<Out> const& o) {
           o->writeString("et2");
           o->writeU32(1);
           o->writeU64(1);
         });
       },
       "not the peer's to give"},
      {"an announcement under another entity's id",
       [&] {
         // This id is in use by the status, so it fails the check for a taken id. The case before
         // uses the orphan id and fails earlier, as one that the peer may not give out.
         announcement(d, [&](Ptr<Out> const& o) {
           o->writeString("et2");
           o->writeU32(1);
           o->writeU64(s);
         });
       },
       "which is taken"},
      {"an envelope whose list ends outside it", [&] { envelope({258}, 400, 0); }, "offset 408 outside"},
      {"an envelope whose entity id lies outside it", [&] { envelope({258}, 0, 400); }, "offset 420 outside"},
      {"an envelope of neither id", [&] { envelope({259, 260}, 0, 0); }, "no attribute 144"},
      {"an envelope with bytes after its entity id", [&] { envelope({258}, 0, 0, 3); },
       "3 bytes left in the message after a child's entity id"},
      {"an announcement with a byte after its entity id",
       [&] {
         announcement(d, [&](Ptr<Out> const& o) {
           o->writeString("et2");
           o->writeU32(1);
           o->writeU64(fresh);
           o->writeU8(0);
         });
       },
       "1 byte left in the message after a child's entity id"},
      {"a configuration's announcement with a byte after its entity id",
       [&] {
         announcement(c, [&](Ptr<Out> const& o) {
           o->writeString("et2");
           o->writeU64(fresh);
           o->writeU8(0);
         });
       },
       "1 byte left in the message after a child's entity id"},
      {"a child's removal with a byte after its key",
       [&] {
         send(d, -258, true, 0, [](Ptr<Out> const& o) {
           o->writeString("Ethernet1");
           o->writeU8(0);
         });
       },
       "1 byte left in the message after a key"},
      {"an interface status with an undeclared link status",
       [&] {
         // The two enumerators come after the names, first the enabled state and then the link
         // status. This case has a valid 1 and an undeclared 9; the next has an undeclared 3 and a
         // valid 0, so each field is shown to be checked by itself.
         send(s, 263, true, 0, [](Ptr<Out> const& o) {
           o->writeString("Mlag1");
           o->writeString("Mlag1");
           o->writeS32(1);
           o->writeS32(9);
         });
       },
       "LinkStatus"},
      {"an interface status with an undeclared enabled state",
       [&] {
         send(s, 263, true, 0, [](Ptr<Out> const& o) {
           o->writeString("Mlag1");
           o->writeString("Mlag1");
           o->writeS32(3);
           o->writeS32(0);
         });
       },
       "IntfEnabledState"},
      {"a host of entry type 14",
       [&] {
         send(h, 258, true, 0, [](Ptr<Out> const& o) {
           o << MlagP2p::HostEntryKey(1, Orvek::EthAddr(0, 0, 0, 0, 0, 1));
           o->writeString("x");
           o->writeU32(1);
           o->writeSeconds(0);
           o->writeS32(14);
         });
       },
       "EntryType"},
      {"a maximum MTU shorter than its fixed size",
       [&] { send(child, 260, false, 4, [](Ptr<Out> const& o) { o->writeU16(1); }); }, "where the header says 4"},
      {"a speed that ends early", [&] { send(child, 267, true, 0, [](Ptr<Out> const& o) { o->writeU16(1); }); },
       "ends early"},
      {"a device name piece that does not follow",
       [&] {
         send(child, 258, true, 0, [](Ptr<Out> const& o) {
           o->writeU32(10);
           o->writeU32(4);
           o->writeU32(3);
           o->writeBytes("abc", 3);
         });
       },
       "text piece"},
      {"the generation id as an attribute", [&] { send(child, 262, false, 4, [](Ptr<Out> const& o) { o->writeU32(9); }); },
       "has no attribute 262"},
      {"a removal of a scalar", [&] { send(child, -260, true, 0, [](Ptr<Out> const&) {}); }, "no attribute -260"},
      {"an id above the status's", [&] { send(s, 271, false, 4, [](Ptr<Out> const& o) { o->writeU32(1); }); },
       "no attribute 271"},
  };
  // The generation id is set to the serial number, which is different for each case, and is read
  // back through the copy of the status. The directories and the host table stay as they were
  // mounted.
  expectEachRefused(cases, originals, [&](U32 serial) {
    status->generationIdIs(serial);
    deliver();
    EXPECT_EQ(dynamic_cast<MlagP2p::Status const*>(copyOf(status.ptr()))->generationId(), serial);
  });
}

TEST_F(AttrLogFlow, MalformedMessagesOfThePeerLinkAggregationTypesAreRefusedAndLeaveTheirCopiesAsTheyWere) {
  Ptr<MlagP2p::Lacp::LacpDir> const lacp = MlagP2p::Lacp::lacpDirFactory("lacp");
  Ptr<MlagP2p::Lag::Config> const config = MlagP2p::Lag::configFactory("config");
  Ptr<MlagP2p::Lag::EthLagIntfStatusDir> const lags = MlagP2p::Lag::ethLagIntfStatusDirFactory("lags");
  Ptr<MlagP2p::Lag::Status> const status = MlagP2p::Lag::statusFactory("status");
  // Each of the four trees holds something before the mount, so that the comparison after a
  // refusal has contents to compare. The LAG status gets a member as well, which the cases on
  // attribute 386 address.
  lacp->lacpRemoteLagIdIs("po1", MlagP2p::Lacp::LacpRemoteLagId(Orvek::EthAddr(0, 0, 0, 0, 0, 1), 1));
  config->phyIntfIs("Ethernet1");
  lags->intfStatusIs("Port-Channel1", 3)->memberIs("Ethernet1", true);
  status->phyIntfIs("Ethernet1");
  std::vector<Ptr<Vor::Entity>> const originals = {lacp, config, lags, status};
  for (auto const& e : originals) publisher->mount(e);
  pump();
  auto const id = [&](Vor::Entity const* e) { return publisher->agentOf(e)->entityId(); };
  Vor::EntityId const l = id(lacp.ptr()), c = id(config.ptr()), d = id(lags.ptr()), st = id(status.ptr());
  Vor::EntityId const lag = id(lags->intfStatus("Port-Channel1").ptr());
  Vor::EntityId const member = id(config->phyIntf("Ethernet1").ptr());
  Vor::EntityId const fresh = (U64(5000) << 2) | 1;  // the publisher's to give, and free
  auto const announcement = [&](Vor::EntityId owner, std::function<void(Ptr<Out> const&)> const& payload) {
    send(owner, 258, true, 0, payload, Vor::NboAttrLog::kCodeChildAnnouncement);
  };
  // A wrapped message of a directory: the two offsets, the ids, the U32 skipped, the name, the
  // generation id where the children have one, the entity id; `listEnd` adds to the list's true end,
  // `at` to the id's place.
  auto const envelope = [&](Vor::EntityId owner, bool withGenId, int listEnd, int at) {
    send(owner, 144, true, 0, [&](Ptr<Out> const& o) {
      // With one id the list ends at 8. The entity id starts at 20 if the children have a
      // generation id and at 16 if they do not. Moving the list's end by 2 gives 10, inside a
      // further id; moving the entity id by -2 gives 18, which lies inside the generation id at 16
      // to 19.
      std::size_t const end = 4 + 4;
      std::size_t const idAt = end + 4 + 1 + 3 + (withGenId ? 4 : 0);
      o->writeU16(U16(int(end) + listEnd));
      o->writeU16(U16(int(idAt) + at));
      o->writeS32(258);
      o->writeU32(0);
      o->writeString("et9");
      if (withGenId) o->writeU32(1);
      o->writeU64(fresh);
    });
  };
  // A LAG status without its parent, announced with the type chain `chain`.
  auto const orphan = [&](std::vector<char const*> const& chain) {
    // The strings in section 1 run from the type itself to its base. The name, the generation id
    // and the entity id are valid, so a refusal of such a message is about the chain.
    send(Vor::NboAttrLog::kOrphanEntityId, Vor::NboAttrLog::kParentAttrId, true, 0, [&](Ptr<Out> const& o) {
      o->currentPayloadSectionIs(1);
      for (char const* type : chain) o->writeString(type);
      o->currentPayloadSectionIs(3);
      o->writeString("po9");
      o->writeU32(1);
      o->currentPayloadSectionIs(4);
      o->writeU64(fresh);
    });
  };
  std::string const registered = ", where the library registers 'MlagP2p::Lag::EthLagIntfStatus', 'MlagP2p::EthIntfStatus'";
  // The first name of a chain selects the type, and the rest must equal the bases registered for
  // it: a wrong base, a missing one and one too many are all refused. In the reversed chain the
  // first name is the base type, so the error quotes that type's registration, which is a single
  // name.
  std::vector<Refusal> const cases = {
      {"a LAG status over a base it does not derive from",
       [&] { orphan({"MlagP2p::Lag::EthLagIntfStatus", "Mlag::Config"}); },
       "attribute log: an announcement of the type chain 'MlagP2p::Lag::EthLagIntfStatus', 'Mlag::Config'" + registered},
      {"a LAG status without its base", [&] { orphan({"MlagP2p::Lag::EthLagIntfStatus"}); },
       "the type chain 'MlagP2p::Lag::EthLagIntfStatus'" + registered},
      {"a LAG status with a level below its base",
       [&] { orphan({"MlagP2p::Lag::EthLagIntfStatus", "MlagP2p::EthIntfStatus", "Mlag::Config"}); },
       "'MlagP2p::Lag::EthLagIntfStatus', 'MlagP2p::EthIntfStatus', 'Mlag::Config'" + registered},
      {"a LAG status's chain reversed", [&] { orphan({"MlagP2p::EthIntfStatus", "MlagP2p::Lag::EthLagIntfStatus"}); },
       "the type chain 'MlagP2p::EthIntfStatus', 'MlagP2p::Lag::EthLagIntfStatus', where the library registers "
       "'MlagP2p::EthIntfStatus'"},
      {"a LAG status's announcement with a byte after its entity id",
       [&] {
         announcement(d, [&](Ptr<Out> const& o) {
           o->writeString("po2");
           o->writeU32(1);
           o->writeU64(fresh);
           o->writeU8(0);
         });
       },
       "1 byte left in the message after a child's entity id"},
      {"a member's announcement with a byte after its entity id",
       [&] {
         announcement(c, [&](Ptr<Out> const& o) {
           o->writeString("et2");
           o->writeU64(fresh);
           o->writeU8(0);
         });
       },
       "1 byte left in the message after a child's entity id"},
      {"a member flag with a byte after its value",
       [&] {
         send(lag, 386, true, 0, [](Ptr<Out> const& o) {
           o->writeString("Ethernet1");
           o->writeBool(false);
           o->writeU8(0);
         });
       },
       "1 byte left in the message after a value"},
      {"a LAG status's announcement cut before its generation id",
       [&] { announcement(d, [](Ptr<Out> const& o) { o->writeString("po2"); }); }, "ends early"},
      {"a LAG status's announcement cut inside its generation id",
       [&] {
         announcement(d, [](Ptr<Out> const& o) {
           o->writeString("po2");
           o->writeU16(1);
         });
       },
       "ends early"},
      {"a LAG status's announcement cut before its entity id",
       [&] {
         announcement(d, [](Ptr<Out> const& o) {
           o->writeString("po2");
           o->writeU32(1);
         });
       },
       "ends early"},
      {"a LAG status's announcement cut inside its entity id",
       [&] {
         announcement(d, [](Ptr<Out> const& o) {
           o->writeString("po2");
           o->writeU32(1);
           o->writeU32(5);
         });
       },
       "ends early"},
      {"a member's announcement cut before its entity id",
       [&] { announcement(c, [](Ptr<Out> const& o) { o->writeString("et2"); }); }, "ends early"},
      {"a member status's announcement under our own id",
       [&] {
         // The low two bits of an id tell which end gave it out. Here they are 3, the subscriber's
         // own, whereas the valid ids of this test end in 1. Accepting it could later collide with
         // an id the subscriber assigns itself.
         announcement(st, [](Ptr<Out> const& o) {
           o->writeString("et2");
           o->writeU64((U64(5000) << 2) | 3);
         });
       },
       "not the peer's to give"},
      {"an envelope of the LAG statuses whose list ends outside it", [&] { envelope(d, true, 400, 0); }, "outside"},
      {"an envelope of the LAG statuses whose entity id lies outside it", [&] { envelope(d, true, 0, 400); }, "outside"},
      {"an envelope of the members whose entity id lies outside it", [&] { envelope(c, false, 0, 400); }, "outside"},
      {"an envelope of the LAG statuses whose list ends inside an id", [&] { envelope(d, true, 2, 0); },
       "not after whole ids"},
      {"an envelope of the LAG statuses whose entity id lies back in the generation id",
       [&] { envelope(d, true, 0, -2); }, "lies before"},
      {"an envelope of the LACP partners, which holds no children", [&] { envelope(l, false, 0, 0); }, "no attribute 144"},
      {"a partner cut inside its key",
       [&] {
         send(l, 258, true, 0, [](Ptr<Out> const& o) {
           o->writeString("po2");
           o << Orvek::EthAddr(0, 0, 0, 0, 0, 2);
           o->writeU8(1);
         });
       },
       "ends early"},
      {"a member flag cut before its value",
       [&] { send(lag, 386, true, 0, [](Ptr<Out> const& o) { o->writeString("Ethernet2"); }); }, "ends early"},
      {"an aggregate speed shorter than its fixed size",
       [&] { send(lag, 387, false, 8, [](Ptr<Out> const& o) { o->writeU32(1); }); }, "where the header says 8"},
      {"an id between the base's and the LAG status's own",
       [&] { send(lag, 300, false, 4, [](Ptr<Out> const& o) { o->writeU32(1); }); }, "no attribute 300"},
      {"an id above the LAG status's own", [&] { send(lag, 391, false, 4, [](Ptr<Out> const& o) { o->writeU32(1); }); },
       "no attribute 391"},
      {"a priority longer than its fixed size",
       [&] { send(member, 259, false, 2, [](Ptr<Out> const& o) { o->writeU32(1); }); }, "where the header says 2"},
  };
  // The offset cycles through 0, 1 and 2, so the value cast to the enumeration stays in that
  // range, and the speed takes the serial number itself. Changing two entities leaves two messages
  // to be delivered after each refusal, and the speed is the one that is checked.
  expectEachRefused(cases, originals, [&](U32 serial) {
    lacp->lacpPortIdOffsetIs(static_cast<MlagP2p::Lacp::LacpPortIdOffset>(serial % 3));
    lags->intfStatus("Port-Channel1")->aggSpeedIs(serial);
    deliver();
    EXPECT_EQ(dynamic_cast<MlagP2p::Lag::EthLagIntfStatusDir const*>(copyOf(lags.ptr()))->intfStatus("Port-Channel1")->aggSpeed(),
              serial);
  });
}

// Frames written by hand, for messages larger than an output writes: the four bytes of the length,
// then the messages.
void putVar(std::vector<U8>& bytes, U64 v) {
  for (; v >= 0x80; v >>= 7) bytes.push_back(U8(v | 0x80));
  bytes.push_back(U8(v));
}
void putString(std::vector<U8>& bytes, std::string const& s) {
  putVar(bytes, s.size());
  bytes.insert(bytes.end(), s.begin(), s.end());
}
// The length is taken before the four bytes are put in front, so it does not count them. A body of
// 24 bytes gets 0, 0, 0, 24. The body must be complete by then, since nothing adjusts the field
// later.
std::vector<U8> framed(std::vector<U8> messages) {
  U32 const length = U32(messages.size());
  messages.insert(messages.begin(), {U8(length >> 24), U8(length >> 16), U8(length >> 8), U8(length)});
  return messages;
}
// A frame of one announcement without a parent: the type chain `chain` (its strings as written),
// a name, an id of the peer's.
std::vector<U8> orphanFrame(std::vector<U8> const& chain) {
  std::vector<U8> payload;
  // A section is its number, its length in four bytes with the highest first, and its bytes. The
  // explicit length lets a reader find the next section whatever the content of this one is.
  auto const section = [&](U8 number, std::vector<U8> const& bytes) {
    payload.push_back(number);
    for (int shift = 24; shift >= 0; shift -= 8) payload.push_back(U8(bytes.size() >> shift));
    payload.insert(payload.end(), bytes.begin(), bytes.end());
  };
  section(1, chain);
  std::vector<U8> name;
  putString(name, "po9");
  section(3, name);
  // The last two bytes are 0x1389, which is 5001. Its low two bits are 1, as in the ids the
  // publisher gives out, so the announcement is not refused for its id before the chain is looked
  // at.
  section(4, {0, 0, 0, 0, 0, 0, 0x13, 0x89});
  // The flags say that an entity id and an attribute id follow. The payload's size comes after
  // them and before the payload, so the payload has to be finished before the message can be put
  // together.
  std::vector<U8> message{Vor::NboAttrLog::HeaderFlags::kHasEntity | Vor::NboAttrLog::HeaderFlags::kHasAttr};
  putVar(message, Vor::NboAttrLog::kOrphanEntityId);
  putVar(message, U64(Vor::NboAttrLog::kParentAttrId));
  putVar(message, payload.size());
  message.insert(message.end(), payload.begin(), payload.end());
  return framed(std::move(message));
}
// A chain of `names`, then `ones` names of one byte each.
std::vector<U8> chainOf(std::vector<std::string> const& names, std::size_t ones = 0) {
  std::vector<U8> chain;
  for (std::string const& n : names) putString(chain, n);
  for (std::size_t i = 0; i < ones; ++i) chain.insert(chain.end(), {1, 'a'});
  return chain;
}

TEST_F(AttrLogFlow, ARefusedTypeChainIsQuotedByItsFirstThreeNamesEachCutAt64BytesThenTheNumberOrTheBytesOfTheRest) {
  std::string const prefix = "attribute log: an announcement of the type chain ";
  std::string const lag = ", where the library registers 'MlagP2p::Lag::EthLagIntfStatus', 'MlagP2p::EthIntfStatus'";
  std::string const config = ", where the library registers 'Mlag::Config'";
  // A string's length with one byte after it, where the chain ends.
  auto const cutShort = [](std::vector<U8> chain) {
    chain.insert(chain.end(), {9, 'a'});
    return chain;
  };
  std::string const unprintable(1000, '\x01');
  // The cut at 64 applies to the bytes of the name before escaping. Each byte 0x01 is written as
  // four characters, so the quoted part of such a name is 256 characters long.
  std::string escaped;
  for (int i = 0; i < 64; ++i) escaped += "\\x01";
  struct Case {
    char const* what;
    std::vector<U8> chain;
    std::string error;  // the whole error, or a part of it for "ends early"
  };
  // Three names are quoted, up to eight more are counted, and beyond that their bytes are given.
  // With ten short names after the first, 11 - 3 = 8 names are counted. With eleven there would be
  // nine, so the error says 9 * 2 = 18 bytes. For 250,000 it is 249,998 * 2 = 499,996.
  std::vector<Case> const cases = {
      {"three names stand whole", chainOf({"MlagP2p::Lag::EthLagIntfStatus", "MlagP2p::EthIntfStatus", "Mlag::Config"}),
       prefix + "'MlagP2p::Lag::EthLagIntfStatus', 'MlagP2p::EthIntfStatus', 'Mlag::Config'" + lag},
      {"a fourth name is counted",
       chainOf({"MlagP2p::Lag::EthLagIntfStatus", "MlagP2p::EthIntfStatus", "Mlag::Config", "Mlag::Status"}),
       prefix + "'MlagP2p::Lag::EthLagIntfStatus', 'MlagP2p::EthIntfStatus', 'Mlag::Config' and 1 more name" + lag},
      {"eight more names are counted", chainOf({"Mlag::Config"}, 10),
       prefix + "'Mlag::Config', 'a', 'a' and 8 more names" + config},
      {"past eight more names, their bytes are given", chainOf({"Mlag::Config"}, 11),
       prefix + "'Mlag::Config', 'a', 'a' and 18 more bytes of names" + config},
      {"a frame of one-byte names", chainOf({"Mlag::Config"}, 250000),
       prefix + "'Mlag::Config', 'a', 'a' and 499996 more bytes of names" + config},
      {"names longer than 64 bytes",
       chainOf({"MlagP2p::Lag::EthLagIntfStatus", std::string(64, 'x'), std::string(100000, 'y')}),
       prefix + "'MlagP2p::Lag::EthLagIntfStatus', '" + std::string(64, 'x') + "', '" + std::string(64, 'y') +
           "'... (a name of 100000 bytes)" + lag},
      {"long names of bytes that are escaped, and many after them",
       chainOf({"MlagP2p::Lag::EthLagIntfStatus", unprintable, unprintable}, 200000),
       prefix + "'MlagP2p::Lag::EthLagIntfStatus', '" + escaped + "'... (a name of 1000 bytes), '" + escaped +
           "'... (a name of 1000 bytes) and 400000 more bytes of names" + lag},
      {"a counted name that runs past the chain", cutShort(chainOf({"Mlag::Config", "a", "a", "a"})), "ends early"},
      {"a name past the counted ones that runs past the chain, not read", cutShort(chainOf({"Mlag::Config"}, 1000)),
       prefix + "'Mlag::Config', 'a', 'a' and 1998 more bytes of names" + config},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    std::size_t const refused = subscriber->refused();
    pair.end(0).out()->writeFrame(orphanFrame(c.chain));
    deliver();
    EXPECT_EQ(subscriber->refused(), refused + 1);
    std::string const error = subscriber->lastError().stdString();
    // The chain with the damaged fourth name is short enough for the names to be counted, which
    // means reading them, and the damage is found. In the long chain the rest is measured in bytes
    // and not read, so the damaged name passes as 2 of the 1,998 bytes.
    if (c.error == "ends early") {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    } else {
      EXPECT_EQ(error, c.error);
    }
    // What the error holds besides the chain the library registers stays small, whatever the peer sent.
    std::size_t const registered = error.find(", where the library registers ");
    EXPECT_LT(registered == std::string::npos ? error.size() : registered, 1024u);
    EXPECT_LT(subscriber->firstError().size(), 1200u);
    EXPECT_TRUE(subscriber->entities().empty());
    EXPECT_EQ(subscriber->invariantViolation(), "");
  }
}

TEST_F(AttrLogFlow, AFrameOfRefusedTypeChainsCostsLessThanTwiceAFrameOfOtherRefusals) {
  // A frame of the announcement of a type without a base followed by 250,000 one-byte names, and
  // one of as many bytes of announcements of that type with one name more, against one of empty
  // messages for an entity that is not there, each refused: the fastest of five polls of each,
  // interleaved.
  std::vector<U8> const longChain = orphanFrame(chainOf({"Mlag::Config"}, 250000));
  std::vector<U8> const one = orphanFrame(chainOf({"Mlag::Config"}, 1));
  std::vector<U8> shortChains;
  std::size_t announcements = 0;
  // The messages are joined without their own length fields, which is why four bytes are taken off
  // each side of the comparison. The loop adds announcements while another fits into the size of
  // the long frame and counts them, since each must be refused by itself.
  for (; shortChains.size() + one.size() - 4 <= longChain.size() - 4; ++announcements) {
    shortChains.insert(shortChains.end(), one.begin() + 4, one.end());
  }
  shortChains = framed(std::move(shortChains));
  // The first message names the entity and the attribute and has an empty payload. The ones after
  // it are two zero bytes, no flags and no payload, and take the entity and the attribute over
  // from the message before. This packs the largest number of refusals into the frame.
  std::vector<U8> flood{Vor::NboAttrLog::HeaderFlags::kHasEntity | Vor::NboAttrLog::HeaderFlags::kHasAttr};
  putVar(flood, (U64(900000) << 2) | 1);
  putVar(flood, 258);
  flood.push_back(0);
  std::size_t messages = 1;
  for (; flood.size() + 4 < longChain.size(); ++messages) flood.insert(flood.end(), {0, 0});
  flood = framed(std::move(flood));
  struct Kind {
    // The frames are held by reference, so the vectors above must outlive this array, and the long
    // frames are not copied.
    char const* what;
    std::vector<U8> const& frame;
    std::size_t refused;
  };
  Kind const kinds[] = {{"a long chain", longChain, 1}, {"short chains", shortChains, announcements}, {"the flood", flood, messages}};
  using Clock = std::chrono::steady_clock;
  double fastest[3] = {1e9, 1e9, 1e9};
  // Taking the fastest of several rounds leaves out those slowed by other work on the machine, and
  // running the kinds in turn spreads such work over the three. Writing the frame lies outside the
  // measured time.
  for (int round = 0; round < 5; ++round) {
    for (int k = 0; k < 3; ++k) {
      std::size_t const refused = subscriber->refused();
      pair.end(0).out()->writeFrame(kinds[k].frame);
      Clock::time_point const start = Clock::now();
      deliver();
      fastest[k] = std::min(fastest[k], std::chrono::duration<double>(Clock::now() - start).count());
      ASSERT_EQ(subscriber->refused(), refused + kinds[k].refused) << kinds[k].what << ": " << subscriber->lastError();
    }
  }
  // Quoting every name of the long chain took four or five times the flood's time, and an exception
  // and a text for each short one three to ten times.
  for (int k = 0; k < 2; ++k) {
    EXPECT_LT(fastest[k], 2 * fastest[2]) << kinds[k].what << " " << fastest[k] * 1e3 << " ms, the flood " << fastest[2] * 1e3
                                      << " ms";
  }
  // The flood comes last in each round, so its error is the one that remains. The id is 900000 * 4
  // + 1 = 3600001.
  EXPECT_EQ(subscriber->lastError(), "attribute log: no entity with id 3600001 on this connection");
}

TEST_F(AttrLogFlow, MalformedMessagesOfThePeerIgmpSnoopingTreeAreRefusedAndLeaveItsCopyAsItWas) {
  namespace Igmp = MlagP2p::IgmpSnooping;
  Orvek::IpAddr const group = Orvek::IpAddr::fromHostOrder(0xe0000001);
  // The tree is built down to a reporter, with a branch for each kind of child the cases address,
  // and mounted as one root. Its children are announced with it, so their ids can be asked for
  // after the pump.
  Ptr<Igmp::Status> const root = Igmp::statusFactory("igmp");
  Ptr<Igmp::SyncVlanStatus> const vlan = root->vlanStatusIs(Bridging::VlanId(10));
  Ptr<Igmp::EthernetGroup> const eth = vlan->ethGroupIs(Orvek::EthAddr(1, 0, 0x5e, 0, 0, 1));
  Ptr<Igmp::InterfaceStatus> const entry = eth->groupIntfIs(Orvek::IntfId("Ethernet1"));
  Ptr<Igmp::SyncQuerierStatus> const querier = vlan->querierStatusIs(group);
  Ptr<Igmp::ReporterStatus> const reporter = vlan->negStatusIs(group)->intfStatusIs(Orvek::IntfId("Ethernet2"))->repStatusIs(group);
  reporter->srcIs(group, 1.5);
  publisher->mount(root);
  pump();
  auto const id = [&](Vor::Entity const* e) { return publisher->agentOf(e)->entityId(); };
  Vor::EntityId const r = id(root.ptr()), s = id(vlan.ptr()), g = id(eth.ptr()), i = id(entry.ptr()), q = id(querier.ptr()),
                      rep = id(reporter.ptr());
  auto const copy = [&] { return subscriber->agent(r)->vorNotifierEntity(); };
  // This announces a node without its parent. The key goes into the section for the constructor's
  // arguments and is written by the case, which can cut it short; the type and the entity id are
  // valid.
  auto const orphan = [&](char const* type, std::function<void(Ptr<Out> const&)> const& key) {
    send(Vor::NboAttrLog::kOrphanEntityId, Vor::NboAttrLog::kParentAttrId, true, 0, [&](Ptr<Out> const& o) {
      o->currentPayloadSectionIs(1);
      o->writeString(type);
      o->currentPayloadSectionIs(3);
      key(o);
      o->currentPayloadSectionIs(4);
      o->writeU64(1001);
    });
  };
  U32 const announce = Vor::NboAttrLog::kCodeChildAnnouncement;
  std::vector<Refusal> const cases = {
      {"a VLAN announced with its number cut short",
       [&] { send(r, 258, true, 0, [](Ptr<Out> const& o) { o->writeU8(0); }, announce); }, "ends early"},
      {"a VLAN announced without its entity id",
       [&] { send(r, 258, true, 0, [](Ptr<Out> const& o) { o->writeU16(11); }, announce); }, "ends early"},
      {"a VLAN announced with half an entity id",
       [&] {
         // The entity id takes eight bytes and four are written. The VLAN number before it is
         // complete, so the key alone must not be enough to make the child.
         send(r, 258, true, 0, [](Ptr<Out> const& o) {
           o->writeU16(11);
           o->writeU32(0);
         }, announce);
       },
       "ends early"},
      {"an Ethernet group announced with its address cut short",
       [&] { send(s, 260, true, 0, [](Ptr<Out> const& o) { o->writeU32(0x01005e00); }, announce); }, "ends early"},
      {"a querier announced without its entity id",
       [&] { send(s, 261, true, 0, [&](Ptr<Out> const& o) { o << group; }, announce); }, "ends early"},
      {"a membership announced with its group cut short",
       [&] { send(s, 262, true, 0, [](Ptr<Out> const& o) { o->writeU16(0xe000); }, announce); }, "ends early"},
      {"a member interface whose identifier runs past the message",
       [&] { send(g, 259, true, 0, [](Ptr<Out> const& o) { o->writeU8(0x80); }, announce); }, "ends early"},
      {"a router port without its bool",
       [&] { send(s, 259, true, 0, [](Ptr<Out> const& o) { o << Orvek::IntfId("Ethernet3"); }); }, "ends early"},
      {"an address entry cut short", [&] { send(i, 259, true, 0, [](Ptr<Out> const& o) { o->writeU16(1); }); }, "ends early"},
      {"a mode of an undeclared filter mode",
       [&] {
         send(rep, 259, true, 0, [](Ptr<Out> const& o) {
           o->writeS32(7);
           o->writeSeconds(1.0);
         });
       },
       "IgmpFilterMode"},
      {"a mode without its time", [&] { send(rep, 259, true, 0, [](Ptr<Out> const& o) { o->writeS32(1); }); }, "ends early"},
      {"a source without its time", [&] { send(rep, 260, true, 0, [&](Ptr<Out> const& o) { o << group; }); }, "ends early"},
      {"the querier's address as an attribute",
       [&] { send(q, 258, true, 0, [&](Ptr<Out> const& o) { o << group; }); }, "no attribute 258"},
      {"a removal of the querier's interface", [&] { send(q, -259, true, 0, [](Ptr<Out> const&) {}); }, "no attribute -259"},
      {"a VLAN without its parent, its number cut short",
       [&] { orphan("MlagP2p::IgmpSnooping::SyncVlanStatus", [](Ptr<Out> const& o) { o->writeU8(1); }); }, "ends early"},
      {"a reporter without its parent, without its key",
       [&] { orphan("MlagP2p::IgmpSnooping::ReporterStatus", [](Ptr<Out> const&) {}); }, "ends early"},
      {"a VLAN announced with a byte after its entity id",
       [&] {
         send(r, 258, true, 0, [](Ptr<Out> const& o) {
           o->writeU16(11);
           o->writeU64((U64(5000) << 2) | 1);
           o->writeU8(0);
         }, announce);
       },
       "1 byte left in the message after a child's entity id"},
      {"a VLAN removal with a byte after its number",
       [&] {
         send(r, -258, true, 0, [](Ptr<Out> const& o) {
           o->writeU16(10);
           o->writeU8(0);
         });
       },
       "1 byte left in the message after a key"},
      {"a querier announced with a byte after its entity id",
       [&] {
         send(s, 261, true, 0, [&](Ptr<Out> const& o) {
           o << Orvek::IpAddr::fromHostOrder(0xe0000002);
           o->writeU64((U64(5000) << 2) | 1);
           o->writeU8(0);
         }, announce);
       },
       "1 byte left in the message after a child's entity id"},
      {"a querier's removal that carries a byte", [&] { send(s, -261, true, 0, [](Ptr<Out> const& o) { o->writeU8(0); }); },
       "1 byte left in the message after the removal of a single child"},
      {"a wrapped querier's removal that carries a byte",
       [&] {
         // The envelope holds two offsets and the id of a removal, and its list ends at 8. A
         // removal of the single querier has no key, so the byte after the list belongs to nothing
         // and is an error, as it is in the same removal sent without an envelope.
         send(s, -144, true, 0, [](Ptr<Out> const& o) {
           o->writeU16(8);
           o->writeU16(0);
           o->writeS32(-261);
           o->writeU8(0);
         });
       },
       "1 byte left in the message after the removal of a single child"},
      {"a source with a byte after its time",
       [&] {
         send(rep, 260, true, 0, [&](Ptr<Out> const& o) {
           o << group;
           o->writeSeconds(7.0);
           o->writeU8(0);
         });
       },
       "1 byte left in the message after a value"},
      {"a mode with a byte after its time",
       [&] {
         send(rep, 259, true, 0, [](Ptr<Out> const& o) {
           o->writeS32(1);
           o->writeSeconds(1.0);
           o->writeU8(0);
         });
       },
       "1 byte left in the message after a value"},
  };
  // The number of entities is checked before the good message of each case. A child made by a
  // refused announcement could otherwise stay in the subscriber's list without being part of the
  // tree that the comparison walks.
  std::size_t const entities = subscriber->entities().size();
  expectEachRefused(cases, {root}, [&](U32 serial) {
    EXPECT_EQ(subscriber->entities().size(), entities);
    // The next good message is applied.
    reporter->srcIs(group, double(serial));
    deliver();
    EXPECT_EQ(Vor::reflectiveDifference(*root, *copy()), "");
  });
}

TEST_F(AttrLogFlow, MalformedMessagesOfThePeerConfigurationTypesAreRefusedAndLeaveTheirCopiesAsTheyWere) {
  using MlagP2p::ConfigCheck::CollectionConfig;
  Ptr<MlagP2p::ConfigCheck::GenericConfig> const tree = MlagP2p::ConfigCheck::genericConfigFactory("tree");
  Ptr<MlagP2p::ConfigCheck::GenericConfig> const mid = tree->nestedIntfConfigIs("mid");
  mid->nestedGlobalConfigIs("leaf");
  tree->attrIs("mode", "trunk");
  tree->attrCollectionIs(CollectionConfig("vlan", "10"), "on");
  Ptr<MlagP2p::Errdisable::CauseStatus> const cause = MlagP2p::Errdisable::causeStatusFactory("bpduguard");
  cause->intfStatusIs("Ethernet1", "errdisabled");
  std::vector<Ptr<Vor::Entity>> const originals = {tree, cause};
  for (auto const& e : originals) publisher->mount(e);
  pump();
  auto const id = [&](Vor::Entity const* e) { return publisher->agentOf(e)->entityId(); };
  Vor::EntityId const t = id(tree.ptr()), m = id(mid.ptr()), l = id(mid->nestedGlobalConfig("leaf").ptr()), c = id(cause.ptr());
  // The limits are set after the tree has arrived, so they do not affect the mount. The leaf lies
  // two levels below the root and is within the limit of 2; a child announced under it would be
  // the third level. Likewise a text of 5,000 is over the limit of 1,000.
  subscriber->maxTextSizeIs(1000);
  subscriber->maxTreeDepthIs(2);
  // The length is taken from the bytes, so a piece written here is consistent in itself and can be
  // wrong just in its total or its offset. Cases that need a false length write the numbers
  // directly.
  auto const piece = [](Ptr<Out> const& o, U32 total, U32 offset, std::string const& bytes) {
    o->writeU32(total);
    o->writeU32(offset);
    o->writeU32(U32(bytes.size()));
    o->writeBytes(bytes.data(), bytes.size());
  };
  Vor::EntityId const fresh = (U64(7000) << 2) | 1;
  auto const announce = [&](Vor::EntityId owner, Vor::AttributeId attr, char const* name, Vor::EntityId child) {
    send(owner, attr, true, 0, [&](Ptr<Out> const& o) {
      o->writeString(name);
      o->writeU64(child);
    }, Vor::NboAttrLog::kCodeChildAnnouncement);
  };
  std::vector<Refusal> const cases = {
      {"a key longer than the message",
       [&] {
         send(t, 259, true, 0, [](Ptr<Out> const& o) {
           o->writeVarU64(40);
           o->writeBytes("ab", 2);
         });
       },
       "ends early"},
      {"a key without its piece", [&] { send(t, 259, true, 0, [](Ptr<Out> const& o) { o->writeString("mode"); }); },
       "ends early"},
      {"a piece claiming more than it carries",
       [&] {
         send(t, 259, true, 0, [&](Ptr<Out> const& o) {
           o->writeString("mode");
           o->writeU32(10);
           o->writeU32(0);
           o->writeU32(10);
           o->writeBytes("abc", 3);
         });
       },
       "text piece"},
      {"a continuation of no value held",
       [&] {
         send(t, 259, true, 0, [&](Ptr<Out> const& o) {
           o->writeString("mode");
           piece(o, 10, 4, "efg");
         });
       },
       "does not follow"},
      {"a value longer than the copy takes",
       [&] {
         // Three bytes arrive, but the total of 5,000 is above the limit. The refusal is made from
         // the announced total with the first piece, before the agent starts to collect a text it
         // could not accept.
         send(t, 259, true, 0, [&](Ptr<Out> const& o) {
           o->writeString("mode");
           piece(o, 5000, 0, "abc");
         });
       },
       "maxTextSize"},
      {"a parameter name piece that does not follow", [&] { send(t, 258, true, 0, [&](Ptr<Out> const& o) { piece(o, 9, 3, "x"); }); },
       "does not follow"},
      {"a collection key of one string", [&] { send(t, 260, true, 0, [](Ptr<Out> const& o) { o->writeString("vlan"); }); },
       "ends early"},
      {"a collection entry without its value",
       [&] { send(t, 260, true, 0, [](Ptr<Out> const& o) { o << CollectionConfig("vlan", "10"); }); }, "ends early"},
      {"a child announced without its entity id",
       [&] { send(t, 261, true, 0, [](Ptr<Out> const& o) { o->writeString("x"); }, Vor::NboAttrLog::kCodeChildAnnouncement); },
       "ends early"},
      {"a child announced with an id of the copy's own end", [&] { announce(t, 262, "x", (U64(7000) << 2) | 3); },
       "not the peer's to give"},
      {"a child announced with an id that serves another node", [&] { announce(t, 262, "x", l); }, "taken"},
      {"a child deeper below its root than the copy takes", [&] { announce(l, 261, "deep", fresh); },
       "3 levels below its root, over the limit of 2 levels (maxTreeDepth)"},
      {"an envelope whose inner message lies outside it",
       [&] {
         // The list is said to end at 40, while the envelope is 8 bytes long, two offsets and one
         // id. The offset has to be checked before the ids are read, or the reading would go past
         // the message.
         send(t, 144, true, 0, [](Ptr<Out> const& o) {
           o->writeU16(40);
           o->writeU16(0);
           o->writeS32(-261);
         });
       },
       "outside"},
      {"an envelope listing none of the node's children", [&] {
         // The envelope is well formed, but 259 is a map of texts and not a collection of
         // children. Such an id may not travel in an envelope, and the error names the envelope's
         // own id, -144.
         send(m, -144, true, 0, [](Ptr<Out> const& o) {
           o->writeU16(8);
           o->writeU16(0);
           o->writeS32(-259);
           o->writeString("mode");
         });
       },
       "no attribute -144"},
      {"a removal of the parameter name", [&] { send(t, -258, true, 0, [](Ptr<Out> const&) {}); }, "no attribute -258"},
      {"an id past the node's", [&] { send(t, 263, false, 1, [](Ptr<Out> const& o) { o->writeBool(true); }); }, "no attribute 263"},
      {"a cause's piece claiming more than it carries",
       [&] {
         send(c, 258, true, 0, [&](Ptr<Out> const& o) {
           o->writeString("Ethernet1");
           o->writeU32(9);
           o->writeU32(0);
           o->writeU32(9);
         });
       },
       "text piece"},
      {"an id of the node sent to the cause", [&] { send(c, 259, true, 0, [](Ptr<Out> const& o) { o->writeString("x"); }); },
       "no attribute 259"},
      {"an envelope sent to the cause", [&] {
         send(c, 144, true, 0, [](Ptr<Out> const& o) {
           o->writeU16(4);
           o->writeU16(0);
         });
       },
       "no attribute 144"},
  };
  std::size_t const entities = subscriber->entities().size();
  // The name is built from the serial number and so changes with each case. It is read back from
  // the copy of the tree's root, which shows that the node still accepts texts after a refused
  // piece.
  expectEachRefused(cases, originals, [&](U32 serial) {
    EXPECT_EQ(subscriber->entities().size(), entities) << "nothing made, nothing dropped";
    tree->paramNameIs("p" + std::to_string(serial));
    deliver();
    EXPECT_EQ(dynamic_cast<MlagP2p::ConfigCheck::GenericConfig const*>(copyOf(tree.ptr()))->paramName(), tree->paramName());
  });
}

}  // namespace
