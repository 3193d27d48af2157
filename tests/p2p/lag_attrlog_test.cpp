// The peer link aggregation entities on the attribute log. What each writer writes; each type's
// announcement without its parent (the LAG interface status under both type names, with its
// generation id) and its full send in id order; what a flow-out owes from each start attribute and
// where a pass resumes; a full send stopped after each message and resumed, nothing lost or sent
// twice; the three directories in one table (a generation id received that conflicts, the sweep of
// children without an agent, resumption past a removed bookmark, a child that cannot be announced
// yet); the three texts in one table (the first piece's threshold, pieces applied once, an abort
// between them, a begin marker first, an answer); undeclared enumeration numbers; keys owed during
// a full send; a read-only peer.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Vor/AttrLog.h"
#include "Vor/Compare.h"
#include "p2p/Lag.h"
#include "support/LogEnds.h"
#include "support/Wire.h"

namespace {

using MlagP2p::EthIntfStatus;
using MlagP2p::Lacp::LacpDir;
using MlagP2p::Lacp::LacpRemoteLagId;
using MlagP2p::Lag::EthLagIntfStatus;
using MlagP2p::Lag::EthLagIntfStatusDir;
using MlagP2p::Lag::EthPhyIntfLagConfig;
using MlagP2p::Lag::EthPhyIntfLagStatus;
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
using Vor::Name;
using Vor::Ptr;
using Agent = Vor::Entity::VorNboAttrLogSa;
using Out = Vor::NboAttrLog::Out;
using Log = std::vector<std::string>;
namespace Intf = MlagP2p::Interface;
namespace Lacp = MlagP2p::Lacp;
namespace Lag = MlagP2p::Lag;

constexpr U32 kAnnouncement = Vor::NboAttrLog::kCodeChildAnnouncement;

Orvek::EthAddr mac(U8 last) { return Orvek::EthAddr(0, 0x1c, 0x73, 0, 0, last); }

Message announcement(Vor::EntityId owner, std::string const& name, std::vector<std::string> const& params,
                     Vor::EntityId child) {
  return TestSupport::announcementOf(owner, 258, name, params, child);
}

struct LagHeard : EthLagIntfStatus::Notifiee {
  Log log;
  void onDeviceName() override { log.push_back("deviceName"); }
  void onMember(Vor::String8 const& k) override { log.push_back("member " + k.stdString()); }
  void onDebugFallbackSmState() override { log.push_back("debugFallbackSmState"); }
  void onFallbackEnabled() override { log.push_back("fallbackEnabled"); }
};
// Any of the three directories: the names its one handler hears.
struct DirHeard : Vor::Entity::NotifieeConst {
  Log log;
  void vorOnAttribute(Vor::AttrRow const& row, void const* key) override {
    if (row.id == 258 && key) log.push_back(static_cast<Name const*>(key)->string().stdString());
  }
};

class LagLog : public TestSupport::RecordedEnds {
 protected:
  template <class T>
  T* copy(Ptr<T> const& original) const {
    return dynamic_cast<T*>(copyOf(original.ptr()));
  }
  void sendAnnouncement(Vor::EntityId dir, char const* name, std::vector<U32> const& genId, Vor::EntityId child) {
    LogEnds::sendAnnouncement(dir, 258, name, genId, child);
  }

  Ptr<LacpDir> lacp = Lacp::lacpDirFactory("lacp");
  Ptr<Lag::Config> config = Lag::configFactory("config");
  Ptr<EthLagIntfStatusDir> lags = Lag::ethLagIntfStatusDirFactory("lags");
  Ptr<Lag::Status> status = Lag::statusFactory("status");
};

// ---------------------------------------------------------------------------------------------
// What the writers write

TEST_F(LagLog, EachWriterWritesOneMessageWithTheHeaderOfItsSize) {
  Vor::EntityId const l = mounted(lacp);
  Vor::EntityId const c = mounted(config);
  Vor::EntityId const d = mounted(lags);
  Vor::EntityId const s = mounted(status);
  EthLagIntfStatus* lag = nullptr;
  EthPhyIntfLagConfig* member = nullptr;
  EthPhyIntfLagStatus* memberStatus = nullptr;
  Vor::EntityId e = 0, m = 0, ms = 0;
  struct Case {
    char const* what;
    std::function<void()> change;
    std::function<Messages()> expected;
  };
  auto const fixed = [](Messages x) { return [x] { return x; }; };
  std::vector<Case> const cases = {
      {"a partner: the key, then the address and the partner's key", [&] { lacp->lacpRemoteLagIdIs("po1", LacpRemoteLagId(mac(1), 9)); },
       fixed({msg(l, 258, true, 0, {"string 'po1'", "bytes 6", "U16 9"})})},
      {"the same partner: nothing", [&] { lacp->lacpRemoteLagIdIs("po1", LacpRemoteLagId(mac(1), 9)); }, fixed({})},
      {"its removal: the key alone", [&] { lacp->lacpRemoteLagIdDel("po1"); }, fixed({msg(l, -258, true, 0, {"string 'po1'"})})},
      {"the removal of an absent key: nothing", [&] { lacp->lacpRemoteLagIdDel("po1"); }, fixed({})},
      {"the offset: an enumeration", [&] { lacp->lacpPortIdOffsetIs(Lacp::lacpPortIdOffsetHigh); },
       fixed({msg(l, 259, true, 0, {"S32 2"})})},
      {"a LAG interface status: its name, its generation id, its agent's id",
       [&] {
         lag = lags->intfStatusIs("Port-Channel1", 7).ptr();
         e = eid(lag);
       },
       [&] { return Messages{announcement(d, "Port-Channel1", {"U32 7"}, e)}; }},
      {"a member: the key, then the flag", [&] { lag->memberIs("Ethernet1", true); },
       [&] { return Messages{msg(e, 386, true, 0, {"string 'Ethernet1'", "bool True"})}; }},
      {"its removal: the key", [&] { lag->memberDel("Ethernet1"); },
       [&] { return Messages{msg(e, -386, true, 0, {"string 'Ethernet1'"})}; }},
      {"the aggregate speed: fixed 8", [&] { lag->aggSpeedIs(U64(1) << 36); },
       [&] { return Messages{msg(e, 387, false, 8, {"U64 68719476736"})}; }},
      {"static fallback: fixed 1", [&] { lag->fallbackStaticEnabledIs(true); },
       [&] { return Messages{msg(e, 388, false, 1, {"bool True"})}; }},
      {"the fallback state: an enumeration", [&] { lag->debugFallbackSmStateIs(Intf::fallbackStateMonitoring); },
       [&] { return Messages{msg(e, 389, true, 0, {"S32 4"})}; }},
      {"the fallback kind: an enumeration", [&] { lag->fallbackEnabledIs(Intf::fallbackIndividual); },
       [&] { return Messages{msg(e, 390, true, 0, {"S32 2"})}; }},
      {"a base attribute: the base's writer, under the same id", [&] { lag->maxMtuIs(9000); },
       [&] { return Messages{msg(e, 260, false, 4, {"U32 9000"})}; }},
      {"the LAG status's removal: the name alone", [&] { lags->intfStatusDel("Port-Channel1"); },
       fixed({msg(d, -258, true, 0, {"string 'Port-Channel1'"})})},
      {"a member's configuration: no generation id",
       [&] {
         member = config->phyIntfIs("Ethernet2").ptr();
         m = eid(member);
       },
       [&] { return Messages{announcement(c, "Ethernet2", {}, m)}; }},
      {"its priority: fixed 2", [&] { member->priorityIs(65535); }, [&] { return Messages{msg(m, 259, false, 2, {"U16 65535"})}; }},
      {"its mode: an enumeration", [&] { member->modeIs(Lacp::lacpModeActive); },
       [&] { return Messages{msg(m, 260, true, 0, {"S32 2"})}; }},
      {"its timeout", [&] { member->timeoutIs(Lacp::lacpLongTimeout); }, [&] { return Messages{msg(m, 261, true, 0, {"S32 1"})}; }},
      {"its text: one piece", [&] { member->mlagIs("Mlag9"); }, [&] { return Messages{msg(m, 258, true, 0, {"text piece 'Mlag9'"})}; }},
      {"a member's status",
       [&] {
         memberStatus = status->phyIntfIs("Ethernet3").ptr();
         ms = eid(memberStatus);
       },
       [&] { return Messages{announcement(s, "Ethernet3", {}, ms)}; }},
      {"its time: a double", [&] { memberStatus->memberTimeIs(2.5); }, [&] { return Messages{msg(ms, 259, true, 0, {"double 2.5"})}; }},
      {"its reason: an empty piece", [&] { memberStatus->reasonIs("x"), memberStatus->reasonIs(""); },
       [&] { return Messages{msg(ms, 258, true, 0, {"text piece 'x'"}), msg(ms, 258, true, 0, {"text piece ''"})}; }},
      {"its removal", [&] { status->phyIntfDel("Ethernet3"); }, fixed({msg(s, -258, true, 0, {"string 'Ethernet3'"})})},
  };
  for (Case const& k : cases) {
    SCOPED_TRACE(k.what);
    k.change();
    EXPECT_EQ(tape.take(), k.expected());
  }
  pump();
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
  for (Vor::Entity const* o : std::vector<Vor::Entity const*>{lacp.ptr(), config.ptr(), lags.ptr(), status.ptr()}) {
    EXPECT_EQ(Vor::reflectiveDifference(*o, *copyOf(o)), "");
  }
}

TEST_F(LagLog, EachTypeIsAnnouncedWithoutItsParentThenSentWholeInIdOrder) {
  lacp->lacpRemoteLagIdIs("a", LacpRemoteLagId(mac(1), 1));
  config->phyIntfIs("Ethernet1");
  lags->intfStatusIs("Port-Channel1", 3);
  lags->intfStatusIs("Port-Channel2", 5);
  status->phyIntfIs("Ethernet1");
  Ptr<EthLagIntfStatus> const lone = new EthLagIntfStatus("Port-Channel9", 7);
  lone->memberIs("Ethernet1", true);
  lone->memberIs("Ethernet2", false);
  Ptr<EthPhyIntfLagConfig> const loneConfig = new EthPhyIntfLagConfig("Ethernet8");
  Ptr<EthPhyIntfLagStatus> const loneStatus = new EthPhyIntfLagStatus("Ethernet7");
  struct Case {
    Ptr<Vor::Entity> entity;
    std::vector<std::string> types;
    std::vector<std::string> arguments;
    Labels whole;
  };
  std::vector<Case> const cases = {
      {lacp, {"MlagP2p::Lacp::LacpDir"}, {"string 'lacp'"}, {"6", "258/0", "258", "258/2", "259"}},
      {config, {"MlagP2p::Lag::Config"}, {"string 'config'"}, {"6", "258/0", "258", "258/2"}},
      {lags, {"MlagP2p::Lag::EthLagIntfStatusDir"}, {"string 'lags'"}, {"6", "258/0", "258", "258", "258/2"}},
      {status, {"MlagP2p::Lag::Status"}, {"string 'status'"}, {"6", "258/0", "258", "258/2"}},
      // Both type names, most derived first; the generation id after the name; both levels in id
      // order, the generation id no attribute of the send.
      {lone, {"MlagP2p::Lag::EthLagIntfStatus", "MlagP2p::EthIntfStatus"}, {"string 'Port-Channel9'", "U32 7"},
       {"6", "258", "259", "260", "261", "263", "264", "265", "266", "267", "268", "386/0", "386", "386", "386/2", "387",
        "388", "389", "390"}},
      {loneConfig, {"MlagP2p::Lag::EthPhyIntfLagConfig"}, {"string 'Ethernet8'"}, {"6", "258", "259", "260", "261"}},
      {loneStatus, {"MlagP2p::Lag::EthPhyIntfLagStatus"}, {"string 'Ethernet7'"}, {"6", "258", "259"}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.types.front());
    publisher->mount(c.entity);
    Messages const written = tape.take();
    Vor::EntityId const e = eid(c.entity.ptr());
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.front(), TestSupport::orphanOf(c.types, c.arguments, e));
    EXPECT_EQ(labels(written, e), c.whole);
  }
  pump();
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
  for (Case const& c : cases) EXPECT_EQ(Vor::reflectiveDifference(*c.entity, *copyOf(c.entity.ptr())), "");
  EthLagIntfStatus* const loneCopy = copy(lone);
  ASSERT_NE(loneCopy, nullptr);
  EXPECT_EQ(loneCopy->genId(), 7u);
  EXPECT_EQ(loneCopy->parent(), nullptr);
  EXPECT_EQ(copy(lags)->intfStatus("Port-Channel2")->genId(), 5u);
}

TEST_F(LagLog, AFlowOutOwesWhatItsStartAttributeSaysAndAPassResumesAcrossBothLevels) {
  Ptr<EthLagIntfStatus> const lag = new EthLagIntfStatus("Po1", 1);
  Ptr<EthPhyIntfLagConfig> const member = new EthPhyIntfLagConfig("Et1");
  Ptr<EthPhyIntfLagStatus> const memberStatus = new EthPhyIntfLagStatus("Et1");
  // One dirty set over both levels: isNondestructing, the base's ten, then the members' synced bit
  // (set from a start above 386: nothing of them owed) and the four scalars of the LAG status.
  std::vector<TestSupport::OwedWord> const cases = {
      {lag, 0, 0xf7ff},          {lag, 300, 0xf000},        {lag, 386, 0xf000},       {lag, 387, 0xf800},
      {lag, 390, 0x8800},        {lag, 391, 0x800},         {lag, 2147483647, 0x800}, {lag, 263, 0xf7e0},
      {lacp, 0, 0x5},            {lacp, 258, 0x4},          {lacp, 259, 0x6},         {lacp, 260, 0x2},
      {member, 0, 0x1f},         {member, 259, 0x1c},       {member, 2147483647, 0x0},
      {memberStatus, 0, 0x7},    {memberStatus, 259, 0x4},  {memberStatus, 2147483647, 0x0},
      {lags, 0, 0x1},            {lags, 259, 0x2},          {config, 6, 0x1},         {status, 258, 0x0},
  };
  TestSupport::expectOwedWords(cases);
  EXPECT_TRUE(lag->vorTable()->flowOut(300)->hasDirtyAttributes());
  EXPECT_FALSE(lag->vorTable()->flowOut(2147483647)->hasDirtyAttributes());
  // What the pass of a flow-out made from each start sends, and where a pass resumed at an id
  // sends from: an id the base does not send goes on at the members, past the last nothing.
  lag->memberIs("a", true);
  mounted(lag);
  Agent* const agent = publisher->agentOf(lag.ptr());
  Labels const own = {"386/0", "386", "386/2", "387", "388", "389", "390"};
  Labels all = {"6", "258", "259", "260", "261", "263", "264", "265", "266", "267", "268"};
  all.insert(all.end(), own.begin(), own.end());
  struct Pass {
    Vor::AttributeId start;
    Vor::AttributeId resume;
    Labels expected;
  };
  for (Pass const& p : {Pass{0, 0, all}, Pass{300, 0, own}, Pass{386, 0, own}, Pass{387, 0, {"387", "388", "389", "390"}},
                        Pass{2147483647, 0, {}}, Pass{0, 300, own}, Pass{0, 262, own}, Pass{0, 100, own},
                        Pass{0, 387, {"387", "388", "389", "390"}}, Pass{0, 391, {}},
                        Pass{0, 266, {"266", "267", "268", "386/0", "386", "386/2", "387", "388", "389", "390"}}}) {
    SCOPED_TRACE(std::to_string(p.start) + " from " + std::to_string(p.resume));
    // The agent's flow-out, made by a change that waits, given the dirty set of one made from the
    // start.
    publisher->holdIs(true);
    lag->aggSpeedIs(lag->aggSpeed() + 1);
    ASSERT_NE(agent->flowOut(), nullptr);
    Ptr<Vor::NboAttrLog::FlowOut> const made = lag->vorTable()->flowOut(p.start);
    for (int bit = 0; bit < lag->vorTable()->bits; ++bit) agent->flowOut()->dirtyIs(bit, made->dirty(bit));
    tape.take();
    EXPECT_EQ(agent->handleAttrFlowOut(p.resume), 0);
    EXPECT_EQ(labels(tape.take(), eid(lag.ptr())), p.expected);
    agent->flowOutDel();
    publisher->holdIs(false);
  }
  // A change of each level that waits: the base's first, then the members, then the own.
  publisher->holdIs(true);
  lag->aggSpeedIs(77);
  lag->lagSpeedIs(88);
  publisher->holdIs(false);
  EXPECT_EQ(labels(tape.take(), eid(lag.ptr())), (Labels{"268", "387"}));
  pump();
  EXPECT_EQ(Vor::reflectiveDifference(*lag, *copy(lag)), "");
}

// What a mount of a directory writes, entity by entity: the directory's messages under "", each
// child's under its name; each message as its label and its payload without entity ids.
std::map<std::string, Labels> byEntity(Messages const& ms, Vor::EntityId dir) {
  std::map<Vor::EntityId, std::string> names = {{dir, ""}};
  std::map<std::string, Labels> out;
  for (Message const& m : ms) {
    std::string const& h = m.front();
    Vor::EntityId const e = std::stoull(h.substr(h.find("eid=") + 4));
    if (e == Vor::NboAttrLog::kOrphanEntityId) continue;
    std::string line = label(m);
    for (auto part = m.begin() + 1; part != m.end(); ++part)
      if (part->rfind("U64 ", 0) != 0) line += " " + *part;
    if (h.find("code=151") != std::string::npos) names[std::stoull(m[m.size() - 2].substr(4))] = m[2];
    out[names.count(e) ? names[e] : "<unknown " + std::to_string(e) + ">"].push_back(line);
  }
  return out;
}

TEST_F(LagLog, AFullSendStoppedAfterAnyMessageResumesWithNothingLostOrSentTwice) {
  int made = 0;
  auto const filled = [&made] {
    Ptr<EthLagIntfStatusDir> const d = Lag::ethLagIntfStatusDirFactory(Name(Vor::String8("d" + std::to_string(made++))));
    for (int i = 0; i < 4; ++i) {
      Ptr<EthLagIntfStatus> const s = d->intfStatusIs(Name(Vor::String8("Po" + std::to_string(i))), U32(i));
      s->deviceNameIs("po" + std::to_string(i));
      s->aggSpeedIs(U64(i) << 34);
      for (int k = 0; k <= i; ++k) s->memberIs("Ethernet" + std::to_string(k), k % 2 == 0);
      s->fallbackEnabledIs(Intf::fallbackStatic);
    }
    return d;
  };
  Ptr<EthLagIntfStatusDir> const whole = filled();
  publisher->mount(whole);
  pump();
  Messages const all = tape.take();
  std::map<std::string, Labels> const expected = byEntity(all, eid(whole.ptr()));
  ASSERT_EQ(expected.size(), 5u);
  // The output's room, a few bytes more each time: the send stops after one message and then after
  // the next, and goes on once there is room.
  std::set<std::size_t> stops;
  for (std::size_t extra = 0; extra < 20000; extra += 3) {
    Ptr<EthLagIntfStatusDir> const d = filled();
    pair.end(0).capacityIs(Out::kMaxMessageSize + extra);
    publisher->mount(d);
    std::size_t const first = tape.messages.size();
    pair.end(0).capacityIs(1 << 20);
    publisher->flowOutPasses();
    pump();
    Messages const written = tape.take();
    if (first >= written.size()) break;  // nothing was stopped any more
    stops.insert(first);
    ASSERT_EQ(byEntity(written, eid(d.ptr())), expected) << "stopped after " << first << " messages";
    ASSERT_EQ(Vor::reflectiveDifference(*d, *copy(d)), "") << "stopped after " << first << " messages";
  }
  EXPECT_GT(stops.size(), all.size() / 2) << "stopped at most points of the send";
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
}

// ---------------------------------------------------------------------------------------------
// The three directories

// One directory seen through functions of a name and a generation id (ignored where the children
// are made from their name alone).
struct Directory {
  std::string name;
  bool withGenId;
  Ptr<Vor::Entity> entity;
  std::function<Vor::Entity*(Vor::Entity&, char const*, U32)> is;
  std::function<Vor::Entity*(Vor::Entity&, char const*)> get;
  std::function<void(Vor::Entity&, char const*)> del;
  // The creation step alone: a child nobody hears of, with no agent.
  std::function<void(Vor::Entity&, char const*)> fresh;
};

template <class D>
Directory directory(char const* name, bool withGenId, Ptr<D> (*factory)(Name const&)) {
  Directory out{name, withGenId, factory(Name(name)), {}, {}, {}, {}};
  if constexpr (requires(D& d) { d.intfStatusIs(Name("x"), 1u); }) {
    out.is = [](Vor::Entity& e, char const* n, U32 g) { return static_cast<Vor::Entity*>(static_cast<D&>(e).intfStatusIs(Name(n), g).ptr()); };
    out.get = [](Vor::Entity& e, char const* n) { return static_cast<Vor::Entity*>(static_cast<D&>(e).intfStatus(Name(n)).ptr()); };
    out.del = [](Vor::Entity& e, char const* n) { static_cast<D&>(e).intfStatusDel(Name(n)); };
    out.fresh = [](Vor::Entity& e, char const* n) { static_cast<D&>(e).newIntfStatus(Name(n), 1); };
  } else {
    out.is = [](Vor::Entity& e, char const* n, U32) { return static_cast<Vor::Entity*>(static_cast<D&>(e).phyIntfIs(Name(n)).ptr()); };
    out.get = [](Vor::Entity& e, char const* n) { return static_cast<Vor::Entity*>(static_cast<D&>(e).phyIntf(Name(n)).ptr()); };
    out.del = [](Vor::Entity& e, char const* n) { static_cast<D&>(e).phyIntfDel(Name(n)); };
    out.fresh = [](Vor::Entity& e, char const* n) { static_cast<D&>(e).newPhyIntf(Name(n)); };
  }
  return out;
}

std::vector<Directory> directories() {
  return {directory("lags", true, &Lag::ethLagIntfStatusDirFactory), directory("config", false, &Lag::configFactory),
          directory("status", false, &Lag::statusFactory)};
}

std::vector<U32> genIdOf(Directory const& d, U32 g) { return d.withGenId ? std::vector<U32>{g} : std::vector<U32>{}; }

TEST_F(LagLog, ADirectoryAnnouncedAgainKeepsOrReplacesItsChildAsItsGenerationIdSays) {
  for (Directory const& dir : directories()) {
    SCOPED_TRACE(dir.name);
    dir.is(*dir.entity, "a", 3);
    Vor::EntityId const d = mounted(dir.entity);
    Vor::Entity* const c = copyOf(dir.entity.ptr());
    Vor::Entity* const old = dir.get(*c, "a");
    Ptr<DirHeard> const heard = listen<DirHeard>(c);
    // The child as it stands: nobody told, the child's agent bound to the id given.
    Vor::EntityId const same = freshPeerId();
    sendAnnouncement(d, "a", genIdOf(dir, 3), same);
    deliver();
    EXPECT_TRUE(heard->log.empty());
    EXPECT_EQ(dir.get(*c, "a"), old);
    ASSERT_TRUE(subscriber->agent(same));
    EXPECT_EQ(subscriber->agent(same)->vorNotifierEntity(), old);
    // Another generation id: the old child goes and the new one is made, both heard, nothing sent
    // back; made from its name alone the child stays.
    Vor::EntityId const other = freshPeerId();
    sendAnnouncement(d, "a", genIdOf(dir, 4), other);
    deliver();
    EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
    Vor::Entity* const now = dir.get(*c, "a");
    ASSERT_NE(now, nullptr);
    if (dir.withGenId) {
      EXPECT_EQ(heard->log, (Log{"a", "a"}));
      EXPECT_NE(now, old);
      EXPECT_EQ(dynamic_cast<EthLagIntfStatus const&>(*now).genId(), 4u);
    } else {
      EXPECT_TRUE(heard->log.empty());
      EXPECT_EQ(now, old);
    }
    EXPECT_EQ(labels(back.take(), d), Labels{});
  }
}

// A child made by the creation step alone has no agent until the framework asks the descriptor for
// one, which announces it (with its generation id where it has one); a child whose directory is not
// mounted on the output is refused. A remount of the directory announces its children again and
// sends nothing of theirs.
TEST_F(LagLog, TheDescriptorGivesAChildItsAgentAndARemountAnnouncesTheChildrenAgainAlone) {
  for (Directory const& dir : directories()) {
    SCOPED_TRACE(dir.name);
    dir.is(*dir.entity, "kept", 2);
    Vor::EntityId const d = mounted(dir.entity);
    auto const* descriptor = dynamic_cast<Vor::EntityDescriptor const*>(dir.entity->fwkType());
    ASSERT_TRUE(descriptor);
    char const* const attr = dir.withGenId ? "intfStatus" : "phyIntf";
    Ptr<Vor::VorAttr const> const collection = new Vor::VorAttr(nullptr, Name(attr), nullptr, nullptr, {0, 0}, 258);
    dir.fresh(*dir.entity, "quiet");
    Vor::Entity* const quiet = dir.get(*dir.entity, "quiet");
    EXPECT_EQ(publisher->agentOf(quiet), nullptr);
    descriptor->childAttrLogIs(collection, Ptr<Vor::PtrInterface>(quiet), publisher->outPtr());
    ASSERT_NE(publisher->agentOf(quiet), nullptr);
    Messages const written = tape.take();
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.front(), announcement(d, "quiet", dir.withGenId ? std::vector<std::string>{"U32 1"}
                                                                       : std::vector<std::string>{},
                                            eid(quiet)));
    Directory const other = directories()[dir.withGenId ? 0 : dir.name == "config" ? 1 : 2];
    Vor::Entity* const lone = other.is(*other.entity, "lone", 1);
    EXPECT_THROW(descriptor->childAttrLogIs(collection, Ptr<Vor::PtrInterface>(lone), publisher->outPtr()),
                 Vor::InternalException);
    pump();
    tape.take();
    // The remount: the children announced again, nothing under their own ids.
    Vor::Entity* const kept = dir.get(*dir.entity, "kept");
    EXPECT_TRUE(publisher->remount(dir.entity.ptr()));
    pump();
    Messages const again = tape.take();
    EXPECT_EQ(TestSupport::countOf(again, "258"), 2u);
    EXPECT_EQ(labels(again, eid(kept)), Labels{});
    EXPECT_EQ(Vor::reflectiveDifference(*dir.entity, *copyOf(dir.entity.ptr())), "");
  }
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
}

TEST_F(LagLog, TheEndMarkerRemovesTheChildrenNotAnnouncedAndThoseWithoutAnAgent) {
  for (Directory const& dir : directories()) {
    SCOPED_TRACE(dir.name);
    for (char const* n : {"a", "b", "c"}) dir.is(*dir.entity, n, 1);
    Vor::EntityId const d = mounted(dir.entity);
    Vor::Entity* const c = copyOf(dir.entity.ptr());
    // A child made by the creation step alone has no agent on the connection.
    dir.fresh(*c, "local");
    Vor::Entity* const b = dir.get(*c, "b");
    Ptr<DirHeard> const heard = listen<DirHeard>(c);
    sendMarker(d, 258, kBegin);
    sendMarker(d, 258, kAbort);
    deliver();
    EXPECT_EQ(heard->log.size(), 0u);
    sendMarker(d, 258, kBegin);
    sendAnnouncement(d, "b", genIdOf(dir, 1), eid(dir.get(*dir.entity, "b")));
    sendMarker(d, 258, kEnd);
    deliver();
    std::sort(heard->log.begin(), heard->log.end());
    EXPECT_EQ(heard->log, (Log{"a", "c", "local"}));
    EXPECT_EQ(dir.get(*c, "b"), b);
    EXPECT_EQ(dir.get(*c, "local"), nullptr);
    EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
    EXPECT_EQ(labels(back.take(), d), Labels{}) << "removals at the end marker go nowhere";
  }
}

TEST_F(LagLog, AFullSendResumesPastARemovedBookmarkAndAChildNotYetAnnouncedWaits) {
  for (Directory const& dir : directories()) {
    SCOPED_TRACE(dir.name);
    for (int i = 0; i < 6; ++i) dir.is(*dir.entity, ("c" + std::to_string(i)).c_str(), U32(i));
    std::vector<std::string> order;
    Ptr<Vor::GenericIf> const w = Vor::genericIfOf(dir.entity.ptr(), false);
    for (auto it = static_cast<Vor::GenericIfEntity&>(*w).attributeIteratorConst(258); it->nonNull(); it->iterInc()) {
      std::string const k = it->iterKey()->strRep().stdString();
      order.push_back(k.substr(1, k.size() - 2));
    }
    // Stopped after the second announcement; the bookmark (the third child) goes meanwhile.
    gate->closeAfter(2, 258, kAnnouncement);
    publisher->mount(dir.entity);
    Vor::EntityId const d = eid(dir.entity.ptr());
    Messages all = tape.take();
    EXPECT_EQ(TestSupport::announcedNames(all), std::vector<std::string>(order.begin(), order.begin() + 2));
    dir.del(*dir.entity, order[2].c_str());
    // The fourth child has no entity id yet once: it waits, and the send with it.
    int refusals = 0;
    Vor::AttrLogTestHooks::announcingChild = [&](Vor::Entity const& child) {
      if (child.name().string() == order[3] && refusals++ == 0) throw Vor::EntityIdUnavailableException("not yet");
    };
    gate->open();
    Messages rest = tape.take();
    EXPECT_TRUE(TestSupport::announcedNames(rest).empty());
    ASSERT_TRUE(publisher->agentOf(dir.entity.ptr())->flowOut());
    EXPECT_TRUE(publisher->agentOf(dir.entity.ptr())->flowOut()->blocked());
    publisher->flowOutPasses();
    Messages const later = tape.take();
    rest.insert(rest.end(), later.begin(), later.end());
    all.insert(all.end(), rest.begin(), rest.end());
    EXPECT_EQ(TestSupport::announcedNames(rest), std::vector<std::string>(order.begin() + 3, order.end()));
    EXPECT_EQ(TestSupport::countOf(all, "258/0"), 1u) << "no second begin marker";
    EXPECT_EQ(TestSupport::countOf(all, "258/2"), 1u);
    EXPECT_EQ(labels(rest, d).back(), "-258") << "the removal owed follows the end marker";
    Vor::AttrLogTestHooks::announcingChild = nullptr;
    pump();
    EXPECT_EQ(Vor::reflectiveDifference(*dir.entity, *copyOf(dir.entity.ptr())), "");
    EXPECT_EQ(refusals, 2);
  }
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
}

// ---------------------------------------------------------------------------------------------
// The three texts

// One text attribute of the model: its entity (mounted alone), its id, its setter and its getter.
struct Text {
  char const* what;
  Ptr<Vor::Entity> entity;
  std::function<void(std::string const&)> set;
  std::function<std::string()> get;
};

std::vector<Text> texts() {
  Ptr<EthLagIntfStatus> const lag = new EthLagIntfStatus("Po1", 1);
  Ptr<EthPhyIntfLagConfig> const config = new EthPhyIntfLagConfig("Et1");
  Ptr<EthPhyIntfLagStatus> const status = new EthPhyIntfLagStatus("Et2");
  return {{"deviceName", lag, [lag](std::string const& t) { lag->deviceNameIs(Vor::String8(t)); },
           [lag] { return lag->deviceName().stdString(); }},
          {"mlag", config, [config](std::string const& t) { config->mlagIs(Vor::String8(t)); },
           [config] { return config->mlag().stdString(); }},
          {"reason", status, [status](std::string const& t) { status->reasonIs(Vor::String8(t)); },
           [status] { return status->reason().stdString(); }}};
}

std::string textOf(Vor::Entity const& e) {
  if (auto const* s = dynamic_cast<EthLagIntfStatus const*>(&e)) return s->deviceName().stdString();
  if (auto const* c = dynamic_cast<EthPhyIntfLagConfig const*>(&e)) return c->mlag().stdString();
  return dynamic_cast<EthPhyIntfLagStatus const&>(e).reason().stdString();
}

// Counts the copy's notifications of its text, whatever its type.
struct TextHeard : Vor::Entity::NotifieeConst {
  int heard = 0;
  void vorOnAttribute(Vor::AttrRow const& row, void const*) override {
    if (row.id == 258) ++heard;
  }
};

TEST_F(LagLog, EachTextGoesOutInPiecesIsAppliedOnceAndIsDroppedByAnAbortOrAnEnd) {
  for (Text const& t : texts()) {
    SCOPED_TRACE(t.what);
    Vor::EntityId const e = mounted(t.entity);
    Vor::Entity* const c = copyOf(t.entity.ptr());
    Ptr<TextHeard> const heard = listen<TextHeard>(c);
    // The first piece goes at once only with 49152 bytes free; short of that the flow-out sends it.
    for (std::size_t const free : {std::size_t(49151), std::size_t(49152)}) {
      pair.end(0).capacityIs(free);
      t.set("at " + std::to_string(free));
      EXPECT_EQ(labels(tape.take(), e).size(), free == 49152 ? 1u : 0u) << free;
      pair.end(0).capacityIs(1 << 20);
      publisher->flowOutPasses();
      pump();
      tape.take();
      EXPECT_EQ(textOf(*c), "at " + std::to_string(free));
    }
    tape.take();
    // A long text: a piece at once, the rest with the pass; the copy changes once, at the last.
    heard->heard = 0;
    std::string const longText(100000, 'x');
    t.set(longText);
    EXPECT_EQ(labels(tape.take(), e), Labels{"258"});
    deliver();
    EXPECT_EQ(textOf(*c), "at 49152") << "the first piece alone changes nothing";
    publisher->flowOutPasses();
    EXPECT_EQ(labels(tape.take(), e), (Labels{"258", "258", "258"}));
    pump();
    EXPECT_EQ(textOf(*c), longText);
    EXPECT_EQ(heard->heard, 1);
    // Pieces by hand: an abort or an end between them drops the text; a begin marker first does not.
    for (U32 const marker : {kAbort, kEnd}) {
      sendPiece(e, 258, 4, 0, "ab");
      sendMarker(e, 258, marker);
      sendPiece(e, 258, 4, 2, "cd");
      deliver();
      EXPECT_EQ(textOf(*c), longText) << marker;
      EXPECT_EQ(subscriber->agentOf(c)->flowIn(), nullptr);
    }
    sendMarker(e, 258, kBegin);
    sendPiece(e, 258, 4, 0, "ab");
    sendPiece(e, 258, 4, 2, "cd");
    sendMarker(e, 258, kEnd);
    deliver();
    EXPECT_EQ(textOf(*c), "abcd");
    // Answering: nothing is read, the local text goes back.
    back.take();
    Ptr<Out> const bytes = new Out;
    bytes->writeU32(2);
    subscriber->agentOf(c)->handleAttrDeserialization(258, 0, 4, new Vor::NboAttrLog::In(bytes->bytes()));
    EXPECT_EQ(back.take(), Messages{msg(e, 258, true, 0, {"text piece 'abcd'"})});
  }
  EXPECT_NE(subscriber->refused(), 0u) << "the rest of a dropped text is refused";
}

// ---------------------------------------------------------------------------------------------
// What the readers count and refuse

TEST_F(LagLog, UndeclaredEnumerationNumbersAreCountedOnBothPathsAndStoredWhenApplied) {
  Ptr<EthLagIntfStatus> const lag = new EthLagIntfStatus("Po1", 1);
  Ptr<EthPhyIntfLagConfig> const member = new EthPhyIntfLagConfig("Et1");
  Vor::EntityId const e = mounted(lag);
  Vor::EntityId const m = mounted(member);
  Vor::EntityId const l = mounted(lacp);
  EthLagIntfStatus* const c = copy(lag);
  Ptr<LagHeard> const heard = listen<LagHeard>(c);
  send(e, 389, true, 0, [](Ptr<Out> const& o) { o->writeS32(9); });
  send(e, 390, true, 0, [](Ptr<Out> const& o) { o->writeS32(2); });  // declared
  send(m, 260, true, 0, [](Ptr<Out> const& o) { o->writeS32(3); });
  send(m, 261, true, 0, [](Ptr<Out> const& o) { o->writeS32(2); });
  send(l, 259, true, 0, [](Ptr<Out> const& o) { o->writeS32(7); });
  deliver();
  EXPECT_EQ(U32(c->debugFallbackSmState()), 9u);
  EXPECT_EQ(c->fallbackEnabled(), Intf::fallbackIndividual);
  EXPECT_EQ(Lacp::stringValue(copy(member)->mode()), "LacpMode(3)");
  EXPECT_EQ(U32(copy(member)->timeout()), 2u);
  EXPECT_EQ(Lacp::stringValue(copy(lacp)->lacpPortIdOffset()), "LacpPortIdOffset(7)");
  EXPECT_EQ(heard->log, (Log{"debugFallbackSmState", "fallbackEnabled"}));
  EXPECT_EQ(subscriber->unknownEnums(), 4u);
  // Answering, the number is counted, dropped, and the local value goes back.
  Ptr<Out> const bytes = new Out;
  bytes->writeS32(42);
  subscriber->agentOf(c)->handleAttrDeserialization(390, 0, 4, new Vor::NboAttrLog::In(bytes->bytes()));
  EXPECT_EQ(subscriber->unknownEnums(), 5u);
  EXPECT_EQ(c->fallbackEnabled(), Intf::fallbackIndividual);
  EXPECT_EQ(back.take(), Messages{msg(e, 390, true, 0, {"S32 2"})});
  // The members: a removal of an absent key changes nothing and sends nothing back.
  send(e, -386, true, 0, [](Ptr<Out> const& o) { o->writeString("absent"); });
  send(e, 386, true, 0, [](Ptr<Out> const& o) {
    o->writeString("Ethernet1");
    o->writeBool(true);
  });
  // The generation id is no attribute a message sets.
  send(e, 262, false, 4, [](Ptr<Out> const& o) { o->writeU32(9); });
  deliver();
  EXPECT_TRUE(c->member("Ethernet1"));
  EXPECT_EQ(c->genId(), 1u);
  EXPECT_EQ(subscriber->refused(), 1u) << subscriber->lastError();
  EXPECT_EQ(heard->log.back(), "member Ethernet1");
  EXPECT_EQ(labels(back.take(), e), Labels{});
}

TEST_F(LagLog, KeysChangedDuringAFullSendGoOnceEachTheSentOnesAfterItsEndMarker) {
  for (int i = 0; i < 8; ++i) lacp->lacpRemoteLagIdIs("po" + std::to_string(i), LacpRemoteLagId(mac(U8(i)), U16(i)));
  Ptr<EthLagIntfStatus> const lag = new EthLagIntfStatus("Po1", 1);
  for (int i = 0; i < 8; ++i) lag->memberIs("Ethernet" + std::to_string(i), true);
  struct Case {
    Ptr<Vor::Entity> entity;
    Vor::AttributeId collection;
    std::function<std::string()> first;  // the first key in the collection's order
    std::function<void(std::string const&)> remove;
    std::function<void()> add;
  };
  for (Case const& k : std::vector<Case>{
           {lacp, 258, [&] { return lacp->lacpRemoteLagId().begin()->key.stdString(); },
            [&](std::string const& key) { lacp->lacpRemoteLagIdDel(Vor::String8(key)); },
            [&] { lacp->lacpRemoteLagIdIs("new", LacpRemoteLagId(mac(99), 1)); }},
           {lag, 386, [&] { return lag->member().begin()->key.stdString(); },
            [&](std::string const& key) { lag->memberDel(Vor::String8(key)); }, [&] { lag->memberIs("new", false); }}}) {
    SCOPED_TRACE(k.collection);
    std::string const c = std::to_string(k.collection);
    // Stopped after two elements; the first, sent already, goes, and a key is added; the pass
    // that resumes sends the rest, the end marker, and then the first's removal.
    gate->closeAfter(2, k.collection);
    publisher->mount(k.entity);
    Vor::EntityId const e = eid(k.entity.ptr());
    tape.take();
    std::string const first = k.first();
    k.remove(first);
    k.add();
    gate->open();
    Messages const rest = tape.take();
    auto const end = std::find_if(rest.begin(), rest.end(), [&](Message const& m) { return label(m) == c + "/2"; });
    ASSERT_NE(end, rest.end());
    auto const mentions = [&](auto from, auto to, std::string const& key) {
      return std::count_if(from, to, [&](Message const& m) {
        return labels({m}, e).size() == 1 && std::find(m.begin(), m.end(), "string '" + key + "'") != m.end();
      });
    };
    EXPECT_EQ(mentions(end, rest.end(), first), 1) << "the removal after the end marker";
    EXPECT_EQ(mentions(rest.begin(), end, first), 0);
    EXPECT_EQ(mentions(rest.begin(), rest.end(), "new"), 1);
    pump();
    EXPECT_EQ(Vor::reflectiveDifference(*k.entity, *copyOf(k.entity.ptr())), "");
  }
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
}

TEST_F(LagLog, AReadOnlyPeerChangesNoMemberPartnerOrChildAndItsMarkersRemoveNothing) {
  lags->intfStatusIs("a", 1)->memberIs("Ethernet1", true);
  lacp->lacpRemoteLagIdIs("po1", LacpRemoteLagId(mac(1), 1));
  config->phyIntfIs("b");
  Vor::EntityId const d = mounted(lags);
  Vor::EntityId const l = mounted(lacp);
  Vor::EntityId const c = mounted(config);
  Vor::EntityId const a = eid(lags->intfStatus("a").ptr());
  subscriber->peerIsReadOnlyIs(true);
  send(a, 386, true, 0, [](Ptr<Out> const& o) {
    o->writeString("Ethernet2");
    o->writeBool(true);
  });
  send(a, -386, true, 0, [](Ptr<Out> const& o) { o->writeString("Ethernet1"); });
  sendMarker(a, 386, kBegin);
  sendMarker(a, 386, kEnd);
  send(l, 258, true, 0, [](Ptr<Out> const& o) {
    o->writeString("po2");
    o << LacpRemoteLagId(mac(2), 2);
  });
  sendMarker(l, 258, kBegin);
  sendMarker(l, 258, kEnd);
  sendAnnouncement(d, "new", {1}, freshPeerId());
  sendMarker(d, 258, kBegin);
  sendMarker(d, 258, kEnd);
  sendAnnouncement(c, "new", {}, freshPeerId());
  send(c, -258, true, 0, [](Ptr<Out> const& o) { o->writeString("b"); });
  deliver();
  EXPECT_EQ(subscriber->refused(), 12u) << subscriber->lastError();
  EXPECT_NE(subscriber->lastError().view().find("write-update from readonly proxy: config peerName: "), std::string_view::npos)
      << subscriber->lastError();
  EthLagIntfStatus* const copyA = copy(lags)->intfStatus("a").ptr();
  EXPECT_EQ(copyA->member().size(), 1u);
  EXPECT_TRUE(copyA->member("Ethernet1"));
  EXPECT_EQ(copy(lacp)->lacpRemoteLagId().size(), 1u);
  EXPECT_EQ(copy(lags)->intfStatus().size(), 1u);
  EXPECT_EQ(copy(config)->phyIntf().size(), 1u);
  EXPECT_TRUE(copy(config)->phyIntf("b"));
}

}  // namespace
