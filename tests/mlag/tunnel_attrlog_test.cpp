// The tunnel entities on the attribute log. What the agents write (one message per kind, decoded by
// the output's recorder: the counters, the flags, the child announcement and removal, the four
// orphan announcements; the children's counters under their own ids; the full send in order and
// the flow-out's dirty words), how they defer and resume (a child made and removed before the
// drain, a full send stopped by a full output or by a child without an entity id yet, a remount in
// the middle of a full send), the framework's ways to a child's agent (the descriptor, the
// instantiating send, a pass without a flow-out), and what the receiving agents apply or refuse
// (the sweep, announcements of known names, answers, the envelope, a refused child made anew, sync
// mode, a read-only peer). Then the four types mounted together converge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Vor/AttrLog.h"
#include "Vor/Compare.h"
#include "Vor/GenericIfEntity.h"
#include "Vor/Keyed.h"
#include "mlag/Config.h"
#include "mlag/Tunnel.h"
#include "support/LogEnds.h"
#include "support/Wire.h"

namespace {

using EncDecCounter = Mlag::TunnelStatus::EncDecCounter;
using Vor::Name;
using Vor::Ptr;
using Agent = Vor::Entity::VorNboAttrLogSa;
using Out = Vor::NboAttrLog::Out;
using TestSupport::kAbort;
using TestSupport::kBegin;
using TestSupport::kEnd;
using TestSupport::listen;
using TestSupport::label;
using TestSupport::Labels;
using TestSupport::labels;
using TestSupport::Message;
using TestSupport::Messages;
using TestSupport::msg;
using TestSupport::Tape;
using Log = std::vector<std::string>;

constexpr U64 kMax64 = std::numeric_limits<U64>::max();
constexpr Vor::AttributeId kWrapped = 144;

// A message with a code of its own: the child announcement (151).
Message announcement(Vor::EntityId owner, std::string const& name, Vor::EntityId child) {
  return TestSupport::announcementOf(owner, 262, name, {}, child);
}

Message orphan(std::string const& type, std::string const& name, Vor::EntityId id) {
  return TestSupport::orphanOf({type}, {"string '" + name + "'"}, id);
}

struct TunnelHeard : Mlag::TunnelStatus::Notifiee {
  Log log;
  void onRxPkts() override { log.push_back("rxPkts"); }
  void onEncDecPkts(Name const& n) override { log.push_back("encDecPkts " + n.string().stdString()); }
};

class TunnelLog : public TestSupport::RecordedEnds {
 protected:
  Mlag::TunnelStatus* copy() const { return dynamic_cast<Mlag::TunnelStatus*>(copyOf(status.ptr())); }
  Agent* copyAgent() const { return subscriber->agent(eid(status.ptr())); }
  std::vector<std::string> copyChildren() const {
    std::vector<std::string> names;
    for (auto const& entry : copy()->encDecPkts()) names.push_back(entry.key.string().stdString());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Messages of the counters' collection (262).
  void sendMarker(Vor::EntityId entity, U32 type) { LogEnds::sendMarker(entity, 262, type); }
  void sendAnnouncement(Vor::EntityId entity, char const* name, Vor::EntityId child) {
    LogEnds::sendAnnouncement(entity, 262, name, {}, child);
  }
  void sendRemoval(Vor::EntityId entity, char const* name) {
    send(entity, -262, true, 0, [&](Ptr<Out> const& o) { o->writeString(name); });
  }

  Ptr<Mlag::TunnelStatus> status = Mlag::tunnelStatusFactory("tunnel");
  Ptr<Mlag::TunnelConfig> config = Mlag::tunnelConfigFactory("config");
  Ptr<Mlag::TunnelCellStatus> cell = Mlag::tunnelCellStatusFactory("cell");
};

// ---------------------------------------------------------------------------------------------
// What the writers write

TEST_F(TunnelLog, EachWriterWritesOneMessageOfItsForm) {
  Vor::EntityId const s = mounted(status);
  Vor::EntityId const c = mounted(config);
  Vor::EntityId const l = mounted(cell);
  struct Case {
    char const* what;
    std::function<void()> change;
    std::function<Messages()> expected;
  };
  Vor::EntityId child = 0;
  std::vector<Case> const cases = {
      {"a count: fixed 8", [&] { status->rxPktsIs(kMax64); },
       [&] { return Messages{msg(s, 258, false, 8, {"U64 18446744073709551615"})}; }},
      {"the upper half alone", [&] { status->decPktsIs(U64(1) << 32); },
       [&] { return Messages{msg(s, 261, false, 8, {"U64 4294967296"})}; }},
      {"the framework's flag: fixed 1", [&] { status->isNondestructingIs(true); },
       [&] { return Messages{msg(s, 6, false, 1, {"bool True"})}; }},
      {"the setting: one byte", [&] { config->clearCountersIs(255); }, [&] { return Messages{msg(c, 258, false, 1, {"U8 255"})}; }},
      {"the flag of the cell", [&] { cell->runningIs(true); }, [&] { return Messages{msg(l, 258, false, 1, {"bool True"})}; }},
      {"a child: its name and its agent's id, under the owner's id with code 151",
       [&] {
         status->encDecPktsIs("vtep1");
         child = publisher->agentOf(status->encDecPkts("vtep1").ptr())->entityId();
       },
       [&] { return Messages{announcement(s, "vtep1", child)}; }},
      {"the child's counter, under its own id", [&] { status->encDecPkts("vtep1")->encPktsIs(kMax64); },
       [&] { return Messages{msg(child, 258, false, 8, {"U64 18446744073709551615"})}; }},
      {"the same value: nothing", [&] { status->encDecPkts("vtep1")->encPktsIs(kMax64); }, [] { return Messages{}; }},
      {"an existing name: nothing", [&] { status->encDecPktsIs("vtep1"); }, [] { return Messages{}; }},
      {"the removal: the name alone", [&] { status->encDecPktsDel("vtep1"); },
       [&] { return Messages{msg(s, -262, true, 0, {"string 'vtep1'"})}; }},
  };
  for (Case const& k : cases) {
    SCOPED_TRACE(k.what);
    k.change();
    EXPECT_EQ(tape.take(), k.expected());
  }
  EXPECT_NE(child, s);
  pump();
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
  EXPECT_EQ(Vor::reflectiveDifference(*status, *copy()), "");
  EXPECT_EQ(Vor::reflectiveDifference(*config, *copyOf(config.ptr())), "");
  EXPECT_EQ(Vor::reflectiveDifference(*cell, *copyOf(cell.ptr())), "");
  status->isNondestructingIs(false);
  copy()->isNondestructingIs(false);
}

TEST_F(TunnelLog, EveryEightBitSettingAndTheLargestCountsReachTheCopy) {
  mounted(config);
  mounted(status);
  auto* const configCopy = dynamic_cast<Mlag::TunnelConfig*>(copyOf(config.ptr()));
  ASSERT_TRUE(configCopy);
  for (int v = 255; v >= 0; --v) {
    config->clearCountersIs(U8(v));
    subscriber->poll();
    ASSERT_EQ(configCopy->clearCounters(), U8(v));
  }
  status->encPktsIs(kMax64);
  status->encDecPktsIs("max")->decPktsIs(kMax64);
  pump();
  EXPECT_EQ(copy()->encPkts(), kMax64);
  EXPECT_EQ(copy()->encDecPkts("max")->decPkts(), kMax64);
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
}

TEST_F(TunnelLog, EachTypeIsAnnouncedWithItsOneTypeNameThenSentWholeInIdOrder) {
  for (char const* n : {"a", "b", "c"}) status->encDecPktsIs(n)->decPktsIs(7);
  Ptr<EncDecCounter> const lone = new EncDecCounter("lone");
  lone->encPktsIs(U64(1) << 63);
  struct Case {
    Ptr<Vor::Entity> entity;
    char const* type;
    char const* name;
    Labels whole;
  };
  std::vector<Case> const cases = {
      {status, "Mlag::TunnelStatus", "tunnel",
       {"6", "258", "259", "260", "261", "262/0", "262", "262", "262", "262/2"}},
      {config, "Mlag::TunnelConfig", "config", {"6", "258"}},
      {cell, "Mlag::TunnelCellStatus", "cell", {"6", "258"}},
      {lone, "Mlag::TunnelStatus::EncDecCounter", "lone", {"6", "258", "259"}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.type);
    publisher->mount(c.entity);
    Messages const written = tape.take();
    Vor::EntityId const e = eid(c.entity.ptr());
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.front(), orphan(c.type, c.name, e));
    EXPECT_EQ(labels(written, e), c.whole);
    if (c.entity.ptr() == status.ptr()) {
      // The announcements of the children in map order, then each child's counters under its id.
      std::vector<std::string> order;
      for (auto const& entry : status->encDecPkts()) order.push_back(entry.key.string().stdString());
      std::vector<std::string> announced;
      for (Message const& m : written)
        if (m.front().find("code=151") != std::string::npos) announced.push_back(m[2].substr(8, m[2].size() - 9));
      EXPECT_EQ(announced, order);
      for (auto const& entry : status->encDecPkts()) {
        EXPECT_EQ(labels(written, eid(entry.value.ptr())), (Labels{"6", "258", "259"})) << entry.key;
      }
    }
  }
  pump();
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
  EXPECT_EQ(Vor::reflectiveDifference(*status, *copy()), "");
  auto* const loneCopy = dynamic_cast<EncDecCounter*>(copyOf(lone.ptr()));
  ASSERT_TRUE(loneCopy);
  EXPECT_EQ(loneCopy->parent(), nullptr);
  EXPECT_EQ(loneCopy->parentAttrId(), 136);
  EXPECT_EQ(loneCopy->encPkts(), U64(1) << 63);
}

TEST_F(TunnelLog, AFlowOutOwesWhatItsStartSaysAndAPassResumesAtTheAttributeItNames) {
  Ptr<EncDecCounter> const lone = new EncDecCounter("lone");
  // The tunnel's bit 5 says its collection is sent: set only for a start above 262.
  std::vector<TestSupport::OwedWord> const cases = {
      {status, 0, 0x1f},   {status, 6, 0x1f},   {status, 259, 0x1c}, {status, 262, 0x00},
      {status, 263, 0x20}, {status, 2147483647, 0x20},
      {lone, 0, 0x7},      {lone, 7, 0x6},      {lone, 259, 0x4},    {lone, 2147483647, 0x0},
      {config, 0, 0x3},    {config, 258, 0x2},  {config, 259, 0x0},  {cell, 6, 0x3},
  };
  TestSupport::expectOwedWords(cases);
  EXPECT_TRUE(status->vorTable()->flowOut(262)->hasDirtyAttributes()) << "a collection not sent is owed";
  EXPECT_FALSE(status->vorTable()->flowOut(263)->hasDirtyAttributes());
  // A pass of the counter from 259 writes 259 alone; from any other id above 5 nothing.
  mounted(lone);
  struct Resume {
    Vor::AttributeId from;
    Labels expected;
  };
  for (Resume const& r : {Resume{259, {"259"}}, Resume{260, {}}, Resume{7, {}}, Resume{258, {"258", "259"}},
                          Resume{0, {"6", "258", "259"}}}) {
    EXPECT_EQ(passFrom(lone.ptr(), r.from, 3, [&] { lone->encPktsIs(lone->encPkts() + 1); }, tape), r.expected) << r.from;
  }
}

// ---------------------------------------------------------------------------------------------
// Deferring and resuming

TEST_F(TunnelLog, AChildMadeAndRemovedBeforeTheDrainIsSentAsItsRemovalAlone) {
  Vor::EntityId const s = mounted(status);
  publisher->holdIs(true);
  status->encDecPktsIs("brief")->encPktsIs(3);
  status->encDecPktsDel("brief");
  status->encDecPktsIs("kept");
  EXPECT_TRUE(tape.take().empty());
  publisher->holdIs(false);
  Messages const written = tape.take();
  EXPECT_EQ(TestSupport::countOf(written, "-262"), 1u);
  EXPECT_EQ(written.size(), 1u + 1u + 3u) << "the removal, the other child's announcement and its counters";
  EXPECT_NE(std::find(written.begin(), written.end(), msg(s, -262, true, 0, {"string 'brief'"})), written.end());
  pump();
  EXPECT_EQ(copyChildren(), Log{"kept"});
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
}

TEST_F(TunnelLog, AFullSendStoppedByAFullOutputOrAChildWithoutAnIdYetGoesOnAtTheRightChild) {
  for (int i = 0; i < 8; ++i) status->encDecPktsIs(Name(Vor::String8("vtep" + std::to_string(i))))->encPktsIs(U64(i));
  std::vector<std::string> order;
  for (auto const& entry : status->encDecPkts()) order.push_back(entry.key.string().stdString());
  auto const announced = [](Messages const& ms) {
    std::vector<std::string> names;
    for (Message const& m : ms)
      if (m.front().find("code=151") != std::string::npos) names.push_back(m[2].substr(8, m[2].size() - 9));
    return names;
  };
  // The output runs short after the second announcement: the next pass begins at the third child.
  gate->closeAfter(2, 262, Vor::NboAttrLog::kCodeChildAnnouncement);
  publisher->mount(status);
  Vor::EntityId const s = eid(status.ptr());
  Messages all = tape.take();
  EXPECT_EQ(announced(all), std::vector<std::string>(order.begin(), order.begin() + 2));
  // The fifth child cannot be announced yet, once: the pass stops there, owes its name, and the next
  // pass begins with it.
  int refusals = 0;
  Vor::AttrLogTestHooks::announcingChild = [&](Vor::Entity const& child) {
    if (child.name().string() == order[4] && refusals == 0) {
      ++refusals;
      throw Vor::EntityIdUnavailableException("not yet");
    }
  };
  gate->open();
  Messages const second = tape.take();
  EXPECT_EQ(announced(second), std::vector<std::string>(order.begin() + 2, order.begin() + 4));
  Agent* const agent = publisher->agentOf(status.ptr());
  Vor::AttrRow const& row = *status->vorTable()->row(262);
  ASSERT_TRUE(agent->flowOut());
  auto const* dirty = dynamic_cast<Vor::NboAttrLog::DirtyKeys<Name> const*>(agent->flowOut()->keyed(row).dirty);
  ASSERT_TRUE(dirty);
  EXPECT_TRUE(dirty->contains(Name(Vor::String8(order[4]))));
  EXPECT_TRUE(agent->flowOut()->blocked());
  all.insert(all.end(), second.begin(), second.end());
  publisher->flowOutPasses();
  Messages const third = tape.take();
  EXPECT_EQ(announced(third), std::vector<std::string>(order.begin() + 4, order.end()));
  all.insert(all.end(), third.begin(), third.end());
  EXPECT_EQ(TestSupport::countOf(all, "262/0"), 1u) << "no second begin marker";
  EXPECT_EQ(TestSupport::countOf(all, "262/2"), 1u);
  EXPECT_EQ(labels(all, s).back(), "262/2");
  EXPECT_EQ(refusals, 1);
  pump();
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
  EXPECT_EQ(Vor::reflectiveDifference(*status, *copy()), "");
}

TEST_F(TunnelLog, ARemountInTheMiddleOfAFullSendSendsTheTunnelAndItsChildrensCountersAgain) {
  for (int i = 0; i < 5; ++i) status->encDecPktsIs(Name(Vor::String8("c" + std::to_string(i))))->decPktsIs(U64(i) + 1);
  status->rxPktsIs(9);
  gate->closeAfter(2, 262, Vor::NboAttrLog::kCodeChildAnnouncement);
  publisher->mount(status);
  Vor::EntityId const s = eid(status.ptr());
  tape.take();
  EXPECT_TRUE(publisher->remount(status.ptr()));
  EXPECT_TRUE(tape.take().empty()) << "the output is still short";
  gate->open();
  Messages const written = tape.take();
  EXPECT_EQ(labels(written, s), (Labels{"262/1", "6", "258", "259", "260", "261", "262/0", "262", "262", "262", "262", "262",
                                        "262/2"}));
  // The children's agents were remounted with the output: each sends its counters again, those
  // announced before the remount included.
  for (auto const& entry : status->encDecPkts()) {
    EXPECT_EQ(labels(written, eid(entry.value.ptr())), (Labels{"6", "258", "259"})) << entry.key;
  }
  pump();
  EXPECT_EQ(Vor::reflectiveDifference(*status, *copy()), "");
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
  // A directory's remount leaves its children's agents as they are: only the collection goes again.
  Ptr<Mlag::VirtualMacConfigDir> const dir = Mlag::virtualMacConfigDirFactory("vmac");
  dir->virtualMacConfigIs("vrrp")->virtualMacEntryIs(Mlag::HostEntryKey(1, Orvek::EthAddr(0, 0, 0, 0, 0, 1)), true);
  Vor::EntityId const d = mounted(dir);
  EXPECT_TRUE(publisher->remount(dir.ptr()));
  Messages const again = tape.take();
  EXPECT_EQ(labels(again, d), (Labels{"6", "258/0", "258", "258/2"}));
  EXPECT_EQ(labels(again, eid(dir->virtualMacConfig("vrrp").ptr())), Labels{});
}

// ---------------------------------------------------------------------------------------------
// The framework's ways to a child's agent

TEST_F(TunnelLog, TheDescriptorGivesAChildItsAgentThroughItsParentsAgent) {
  Vor::EntityId const s = mounted(status);
  auto const* descriptor = dynamic_cast<Vor::EntityDescriptor const*>(status->fwkType());
  ASSERT_TRUE(descriptor);
  Ptr<Vor::VorAttr const> const encDecPkts = new Vor::VorAttr(nullptr, Name("encDecPkts"), nullptr, nullptr, {0, 0}, 262);
  Ptr<Vor::VorAttr const> const rxPkts = new Vor::VorAttr(nullptr, Name("rxPkts"), nullptr, nullptr, {0, 0}, 258);
  // The creation step tells nobody: the child has no agent until the framework asks for one.
  Ptr<EncDecCounter> const quiet = status->newEncDecPkts("quiet");
  quiet->encPktsIs(4);
  EXPECT_EQ(publisher->agentOf(quiet.ptr()), nullptr);
  descriptor->childAttrLogIs(rxPkts, quiet, publisher->outPtr());
  EXPECT_EQ(publisher->agentOf(quiet.ptr()), nullptr) << "another attribute: the base's matter, nothing made";
  descriptor->childAttrLogIs(encDecPkts, quiet, publisher->outPtr());
  Agent* const agent = publisher->agentOf(quiet.ptr());
  ASSERT_TRUE(agent);
  EXPECT_EQ(tape.take(), Messages{announcement(s, "quiet", agent->entityId())});
  // Asked again: the same agent, announced again.
  descriptor->childAttrLogIs(encDecPkts, quiet, publisher->outPtr());
  EXPECT_EQ(publisher->agentOf(quiet.ptr()), agent);
  EXPECT_EQ(tape.take(), Messages{announcement(s, "quiet", agent->entityId())});
  pump();
  ASSERT_TRUE(copy()->encDecPkts("quiet"));
  EXPECT_EQ(copy()->encDecPkts("quiet")->encPkts(), 4u) << "the new agent owes the child whole";
  // Without its parent, or with a parent that has no agent on that output: refused, nothing made.
  Ptr<EncDecCounter> const removed = status->encDecPktsDel("quiet");
  EXPECT_THROW(descriptor->childAttrLogIs(encDecPkts, removed, publisher->outPtr()), Vor::InternalException);
  Ptr<Mlag::TunnelStatus> const elsewhere = Mlag::tunnelStatusFactory("elsewhere");
  Ptr<EncDecCounter> const unmounted = elsewhere->encDecPktsIs("u");
  EXPECT_THROW(descriptor->childAttrLogIs(encDecPkts, unmounted, publisher->outPtr()), Vor::InternalException);
  EXPECT_EQ(publisher->agentOf(unmounted.ptr()), nullptr);
  EXPECT_THROW(descriptor->childAttrLogIs(encDecPkts, nullptr, publisher->outPtr()), Vor::InternalException);
  // The other three types hold no children: any attribute is the base's, and makes nothing.
  auto const* configType = dynamic_cast<Vor::EntityDescriptor const*>(config->fwkType());
  configType->childAttrLogIs(encDecPkts, unmounted, publisher->outPtr());
  EXPECT_EQ(publisher->agentOf(unmounted.ptr()), nullptr);
}

TEST_F(TunnelLog, TheInstantiatingSendAndAPassWithoutAFlowOutAnnounceEveryChildWithoutMarkers) {
  for (char const* n : {"a", "b", "c"}) status->encDecPktsIs(n);
  Vor::EntityId const s = mounted(status);
  Vor::EntityId const c = mounted(config);
  Agent* const agent = publisher->agentOf(status.ptr());
  ASSERT_EQ(agent->flowOut(), nullptr) << "a pass that sent everything dropped it";
  EXPECT_TRUE(agent->vorInstantiateSerialize());
  EXPECT_EQ(labels(tape.take(), s), (Labels{"262", "262", "262"}));
  EXPECT_EQ(agent->handleAttrFlowOut(0), 0);
  EXPECT_EQ(labels(tape.take(), s), (Labels{"262", "262", "262"})) << "no scalar is owed, no marker written";
  EXPECT_TRUE(publisher->agentOf(config.ptr())->vorInstantiateSerialize());
  EXPECT_EQ(labels(tape.take(), c), Labels{});
  pump();
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
  EXPECT_EQ(copyChildren(), (Log{"a", "b", "c"}));
}

// ---------------------------------------------------------------------------------------------
// Receiving

TEST_F(TunnelLog, MarkersReplaceTheChildrenWithThoseAnnouncedBetweenThem) {
  for (char const* n : {"a", "b", "c"}) status->encDecPktsIs(n);
  Vor::EntityId const s = mounted(status);
  Vor::EntityId const b = eid(status->encDecPkts("b").ptr());
  Ptr<TunnelHeard> const heard = listen<TunnelHeard>(copy());
  // Begin and abort change nothing.
  sendMarker(s, kBegin);
  sendMarker(s, kAbort);
  subscriber->poll();
  EXPECT_EQ(copyChildren(), (Log{"a", "b", "c"}));
  // Begin, one announcement, end: the others go, one notification each. While marked, a child's
  // agent sends nothing of the child's changes.
  sendMarker(s, kBegin);
  subscriber->poll();
  copy()->encDecPkts("c")->encPktsIs(5);
  EXPECT_EQ(back.take(), Messages{}) << "a marked child's agent is silent";
  sendAnnouncement(s, "b", b);
  sendMarker(s, kEnd);
  subscriber->poll();
  EXPECT_EQ(copyChildren(), Log{"b"});
  EXPECT_EQ(std::set<std::string>(heard->log.begin(), heard->log.end()),
            (std::set<std::string>{"encDecPkts a", "encDecPkts c"}));
  EXPECT_EQ(heard->log.size(), 2u);
  // A child made on the copy with no agent on this connection goes at the next end marker; one
  // whose agent was not marked stays.
  copy()->newEncDecPkts("local");
  sendMarker(s, kBegin);
  sendAnnouncement(s, "b", b);
  sendMarker(s, kEnd);
  subscriber->poll();
  EXPECT_EQ(copyChildren(), Log{"b"});
  // An abort leaves the marks: an end marker later removes what was not announced again.
  sendMarker(s, kBegin);
  sendMarker(s, kAbort);
  sendMarker(s, kEnd);
  subscriber->poll();
  EXPECT_EQ(copyChildren(), Log{});
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
  EXPECT_EQ(labels(back.take(), s), Labels{}) << "nothing sent back";
}

// Between markers on an empty collection the end looks again only at what came otherwise than by
// an announcement: a child without an agent here, or whose agent went, still goes.
TEST_F(TunnelLog, AfterABeginOnAnEmptyCollectionTheEndStillRemovesWhatNoAnnouncementBound) {
  Vor::EntityId const s = mounted(status);
  struct Case {
    char const* name;
    std::vector<char const*> announced;
    std::function<void(Mlag::TunnelStatus&)> meanwhile;
    Log left;
  };
  std::vector<Case> const cases = {
      {"only announced", {"a", "b"}, [](Mlag::TunnelStatus&) {}, Log{"a", "b"}},
      {"made here", {"a"}, [](Mlag::TunnelStatus& c) { c.newEncDecPkts("local"); }, Log{"a"}},
      {"its agent taken out",
       {"a", "b"},
       [&](Mlag::TunnelStatus& c) { c.encDecPkts("b")->vorNboAttrLogSaDel(subscriber->outPtr()); },
       Log{"a"}},
      {"removed, one made here in its place",
       {"a", "b"},
       [](Mlag::TunnelStatus& c) {
         c.encDecPktsDel("b");
         c.newEncDecPkts("local");
       },
       Log{"a"}},
      {"announced twice, one made here", {"a", "a"}, [](Mlag::TunnelStatus& c) { c.newEncDecPkts("local"); }, Log{"a"}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty begin and end leave the collection empty.
    sendMarker(s, kBegin);
    sendMarker(s, kEnd);
    subscriber->poll();
    ASSERT_EQ(copyChildren(), Log{});
    // A name announced again comes with the id it was given.
    std::map<std::string, Vor::EntityId> ids;
    sendMarker(s, kBegin);
    for (char const* name : c.announced) {
      if (!ids.count(name)) ids[name] = freshPeerId();
      sendAnnouncement(s, name, ids[name]);
    }
    subscriber->poll();
    c.meanwhile(*copy());
    sendMarker(s, kEnd);
    subscriber->poll();
    EXPECT_EQ(copyChildren(), c.left);
    EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
    EXPECT_EQ(subscriber->invariantViolation(), "");
  }
}

TEST_F(TunnelLog, AnAnnouncementOfAKnownNameTellsNobodyAndBindsItsAgentToTheIdGiven) {
  status->encDecPktsIs("a");
  Vor::EntityId const s = mounted(status);
  Vor::Entity* const a = copy()->encDecPkts("a").ptr();
  Ptr<TunnelHeard> const heard = listen<TunnelHeard>(copy());
  Vor::EntityId const id = freshPeerId();
  sendAnnouncement(s, "a", id);
  send(id, 258, false, 8, [](Ptr<Out> const& o) { o->writeU64(77); });
  subscriber->poll();
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
  EXPECT_TRUE(heard->log.empty());
  EXPECT_EQ(copy()->encDecPkts("a").ptr(), a);
  ASSERT_TRUE(subscriber->agent(id));
  EXPECT_EQ(subscriber->agent(id)->vorNotifierEntity(), a);
  EXPECT_EQ(copy()->encDecPkts("a")->encPkts(), 77u);
  // A new name makes its child, told once.
  Vor::EntityId const other = freshPeerId();
  sendAnnouncement(s, "new", other);
  subscriber->poll();
  EXPECT_EQ(heard->log, Log{"encDecPkts new"});
  EXPECT_EQ(subscriber->agent(other)->vorNotifierEntity(), copy()->encDecPkts("new").ptr());
  EXPECT_EQ(copy()->encDecPkts("new")->parentAttrId(), 262);
  EXPECT_EQ(subscriber->invariantViolation(), "");
  EXPECT_EQ(labels(back.take(), s), Labels{});
}

TEST_F(TunnelLog, HandedOverWithAnInputTheAgentAnswersWithItsOwnStateOfTheName) {
  status->encDecPktsIs("here");
  Vor::EntityId const s = mounted(status);
  Agent* const agent = copyAgent();
  Vor::EntityId const here = subscriber->agentOf(copy()->encDecPkts("here").ptr())->entityId();
  struct Case {
    Vor::AttributeId id;
    char const* name;
    Message answer;
  };
  std::vector<Case> const cases = {
      {262, "here", announcement(s, "here", here)},
      {262, "absent", msg(s, -262, true, 0, {"string 'absent'"})},
      {-262, "here", announcement(s, "here", here)},
      {-262, "absent", msg(s, -262, true, 0, {"string 'absent'"})},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " " + c.name);
    Ptr<Out> const bytes = new Out;
    bytes->writeString(c.name);
    if (c.id > 0) bytes->writeU64(freshPeerId());
    Ptr<Vor::NboAttrLog::In> const in = new Vor::NboAttrLog::In(bytes->bytes());
    agent->handleAttrDeserialization(c.id, 0, U32(bytes->bytes().size()), in);
    EXPECT_EQ(back.take(), Messages{c.answer});
    EXPECT_EQ(copyChildren(), Log{"here"});
  }
  // The counters answer with theirs.
  Ptr<Out> const value = new Out;
  value->writeU64(5);
  agent->handleAttrDeserialization(259, 0, 8, new Vor::NboAttrLog::In(value->bytes()));
  EXPECT_EQ(back.take(), Messages{msg(s, 259, false, 8, {"U64 0"})});
  EXPECT_EQ(copy()->txPkts(), 0u);
}

TEST_F(TunnelLog, AnEnvelopeCarriesAChildEntryUnderTheIdItListsAndIsRefusedWhenItsOffsetsLeadOutside) {
  Vor::EntityId const s = mounted(status);
  // The payload: the list's end L and the key's end K (from the payload's start, the two U16
  // counted), the ids, for a positive id one U32, the name, bytes up to K, the child's entity id.
  struct Case {
    char const* what;
    Vor::AttributeId attr;
    std::vector<S32> ids;
    char const* name;
    std::size_t junk;     // bytes between the name and the entity id
    int lAdjust = 0;      // added to the list's true end
    int kAdjust = 0;      // added to the key's true end (0 stays 0 when there is no junk)
    bool refused = false;
    Log children;
    int kAt = -1;         // K itself, when not -1
  };
  std::vector<Case> const cases = {
      {"262 found among others", kWrapped, {258, 262}, "e1", 0, 0, 0, false, {"e1"}},
      {"K skips the bytes after the name", kWrapped, {262}, "e2", 3, 0, 0, false, {"e1", "e2"}},
      {"-262 found: the removal", -kWrapped, {-262}, "e1", 0, 0, 0, false, {"e2"}},
      {"neither: the framework's, refused", kWrapped, {258, 259}, "e3", 0, 0, 0, true, {"e2"}},
      {"L outside the message", kWrapped, {262}, "e4", 0, 400, 0, true, {"e2"}},
      {"K outside the message", kWrapped, {262}, "e5", 2, 0, 400, true, {"e2"}},
      {"L not after whole ids", kWrapped, {262}, "e6", 0, 2, 0, true, {"e2"}},
      {"L inside the offsets", kWrapped, {}, "e6", 0, -2, 0, true, {"e2"}},
      // K back inside the id list would read the child's entity id from the ids.
      {"K before the key's end", kWrapped, {262, 0, 4097}, "e7", 0, 0, 0, true, {"e2"}, 8},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    std::size_t const refused = subscriber->refused();
    Vor::EntityId const child = freshPeerId();
    send(s, c.attr, true, 0, [&](Ptr<Out> const& o) {
      std::size_t const listEnd = 4 + 4 * c.ids.size();
      bool const positive = std::any_of(c.ids.begin(), c.ids.end(), [](S32 id) { return id == 262; }) || c.attr > 0;
      std::size_t const nameAt = listEnd + (positive ? 4 : 0);
      std::size_t const keyEnd = nameAt + 1 + std::strlen(c.name) + c.junk;  // a short name's length: one byte
      o->writeU16(U16(int(listEnd) + c.lAdjust));
      o->writeU16(c.kAt >= 0 ? U16(c.kAt) : c.junk ? U16(int(keyEnd) + c.kAdjust) : 0);
      for (S32 id : c.ids) o->writeS32(id);
      if (positive) o->writeU32(0xdeadbeef);
      o->writeString(c.name);
      for (std::size_t i = 0; i < c.junk; ++i) o->writeU8(0xee);
      if (c.attr > 0) o->writeU64(child);
    });
    subscriber->poll();
    EXPECT_EQ(subscriber->refused(), refused + (c.refused ? 1 : 0)) << subscriber->lastError();
    EXPECT_EQ(copyChildren(), c.children);
  }
  EXPECT_EQ(labels(back.take(), s), Labels{});
  EXPECT_EQ(subscriber->invariantViolation(), "");
}

TEST_F(TunnelLog, AChildThatTheFrameworkRefusesWhileItIsReceivedIsMadeAnewAndNothingGoesBack) {
  status->encDecPktsIs("old");
  Vor::EntityId const s = mounted(status);
  Ptr<TunnelHeard> const heard = listen<TunnelHeard>(copy());
  // Refused once, right after the announcement made it (its agent is bound, the applying flag
  // lifted): it goes, without a removal sent back, and is made again under the announced id.
  Vor::Entity const* firstMade = nullptr;
  Vor::AttrLogTestHooks::receivedChild = [&](Vor::Entity const& child) {
    if (firstMade) return;
    firstMade = &child;
    throw Vor::NameInUseException("refused");
  };
  Vor::EntityId const id = freshPeerId();
  sendAnnouncement(s, "fresh", id);
  subscriber->poll();
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
  EXPECT_EQ(heard->log, (Log{"encDecPkts fresh", "encDecPkts fresh", "encDecPkts fresh"})) << "made, removed, made";
  Vor::Entity* const made = copy()->encDecPkts("fresh").ptr();
  ASSERT_TRUE(made);
  ASSERT_TRUE(subscriber->agent(id));
  EXPECT_EQ(subscriber->agent(id)->vorNotifierEntity(), made);
  EXPECT_EQ(back.take(), Messages{}) << "nothing sent back";
  EXPECT_FALSE(copyAgent()->flag(Agent::kApplying));
  EXPECT_EQ(subscriber->invariantViolation(), "");
  // And a child that existed already: refused before any notification.
  heard->log.clear();
  firstMade = nullptr;
  Vor::EntityId const again = freshPeerId();
  sendAnnouncement(s, "old", again);
  subscriber->poll();
  EXPECT_EQ(heard->log, (Log{"encDecPkts old", "encDecPkts old"})) << "removed, made";
  EXPECT_EQ(subscriber->agent(again)->vorNotifierEntity(), copy()->encDecPkts("old").ptr());
  EXPECT_EQ(back.take(), Messages{});
  // The new child takes what is sent under its id.
  send(again, 259, false, 8, [](Ptr<Out> const& o) { o->writeU64(3); });
  subscriber->poll();
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
  EXPECT_EQ(copy()->encDecPkts("old")->decPkts(), 3u);
}

TEST_F(TunnelLog, SyncModeTwoThenOneWhileApplyingBracketsTheChildren) {
  for (char const* n : {"a", "b"}) status->encDecPktsIs(n);
  Vor::EntityId const s = mounted(status);
  sendSyncMode(s, 2);
  sendAnnouncement(s, "a", eid(status->encDecPkts("a").ptr()));
  sendSyncMode(s, 1);
  subscriber->poll();
  EXPECT_EQ(copyChildren(), Log{"a"});
  EXPECT_EQ(copyAgent()->syncMode(), 1u);
  sendSyncMode(s, 2);
  sendSyncMode(s, 1);
  subscriber->poll();
  EXPECT_EQ(copyChildren(), Log{});
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
}

TEST_F(TunnelLog, AReadOnlyPeerCanNeitherChangeTheChildrenNorWriteThroughOne) {
  status->encDecPktsIs("a")->encPktsIs(1);
  Vor::EntityId const s = mounted(status);
  Vor::EntityId const a = eid(status->encDecPkts("a").ptr());
  subscriber->peerIsReadOnlyIs(true);
  sendAnnouncement(s, "new", freshPeerId());
  sendRemoval(s, "a");
  sendMarker(s, kBegin);
  sendMarker(s, kEnd);
  send(a, 258, false, 8, [](Ptr<Out> const& o) { o->writeU64(99); });
  subscriber->poll();
  EXPECT_EQ(subscriber->refused(), 5u);
  EXPECT_NE(subscriber->lastError().view().find("write-update from readonly proxy: tunnel/a peerName: "),
            std::string_view::npos)
      << subscriber->lastError();
  EXPECT_EQ(copyChildren(), Log{"a"});
  EXPECT_EQ(copy()->encDecPkts("a")->encPkts(), 1u);
  // Its sync-mode message changes the mode and removes nothing.
  sendSyncMode(s, 2);
  sendSyncMode(s, 1);
  subscriber->poll();
  EXPECT_EQ(subscriber->refused(), 5u);
  EXPECT_EQ(copyChildren(), Log{"a"});
}

// ---------------------------------------------------------------------------------------------
// End to end

TEST_F(TunnelLog, TheFourTypesMountedTogetherConvergeAndFollowEveryChange) {
  for (char const* n : {"a", "b", "c"}) status->encDecPktsIs(n)->encPktsIs(11);
  status->rxPktsIs(kMax64);
  config->clearCountersIs(3);
  cell->runningIs(true);
  Ptr<EncDecCounter> const lone = new EncDecCounter("lone");
  lone->decPktsIs(U64(5) << 40);
  for (Ptr<Vor::Entity> const& e : std::vector<Ptr<Vor::Entity>>{status, config, cell, lone}) publisher->mount(e);
  pump();
  auto const converged = [&] {
    for (Vor::Entity const* e : std::vector<Vor::Entity const*>{status.ptr(), config.ptr(), cell.ptr(), lone.ptr()}) {
      Vor::Entity const* const c = copyOf(e);
      if (!c) return std::string("no copy of ") + e->name().c_str();
      Vor::String8 const d = Vor::reflectiveDifference(*e, *c);
      if (!d.empty()) return d.stdString();
    }
    return std::string();
  };
  EXPECT_EQ(converged(), "");
  status->encDecPktsDel("b");
  status->encDecPktsIs("d")->decPktsIs(2);
  status->encDecPkts("a")->encPktsIs(0);
  status->txPktsIs(1);
  config->clearCountersIs(0);
  cell->runningIs(false);
  lone->encPktsIs(kMax64);
  pump();
  EXPECT_EQ(converged(), "");
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
  EXPECT_EQ(copy()->encDecPkts("d")->parent(), copy());
  EXPECT_EQ(copy()->encDecPkts("d")->parentAttrId(), 262);
}

}  // namespace
