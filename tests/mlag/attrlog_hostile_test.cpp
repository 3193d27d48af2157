// A peer that sends what is not its own to send: announcements from a read-only peer, entity ids
// from our range or taken, texts whose pieces do not add up or exceed the limit, more entities
// than it may make. Each sequence is refused with its error, changes nothing of ours, and the
// next good message is applied.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "mlag/Config.h"
#include "p2p/Bridging.h"
#include "p2p/IgmpSnooping.h"
#include "Vor/AttrLog.h"
#include "Vor/Compare.h"

namespace {

using Mlag::Config;
using Mlag::VirtualMacConfigDir;
using Vor::Ptr;
using Out = Vor::NboAttrLog::Out;
using Vor::EntityId;
using Vor::NboAttrLog::kOrphanEntityId;
using Vor::NboAttrLog::kParentAttrId;

constexpr Vor::AttributeId kDomainId = 259;
constexpr Vor::AttributeId kVirtualMacConfig = 258;

// The subscriber (side 1) holds copies of a Mlag::Config and a directory with one child that the
// publisher (side 0) mounted; hand-written messages go to it through a second output on the
// publisher's end, as a hostile publisher would write them. Each case starts from a world of its own.
struct World {
  World() {
    original->domainIdIs("domain");
    dir->virtualMacConfigIs("vrrp");
    topology->topoStatusIs("t")->topoPortStatusIs(1, 1, MlagP2p::Bridging::Topology::learning);
    publisher->mount(original);
    publisher->mount(dir);
    pump();
  }

  void pump() {
    for (int i = 0; i < 1000; ++i) {
      if (subscriber->poll() + publisher->poll() == 0) return;
    }
    ADD_FAILURE() << "the ends never went quiet";
  }
  template <class T>
  T* copyOf() const {
    for (auto const& e : subscriber->entities())
      if (auto* c = dynamic_cast<T*>(e.ptr())) return c;
    return nullptr;
  }
  Config* copy() const { return copyOf<Config>(); }
  VirtualMacConfigDir* copyDir() const { return copyOf<VirtualMacConfigDir>(); }
  EntityId idOf(Vor::Entity const* e) const { return publisher->agentOf(e)->entityId(); }

  void send(EntityId entity, Vor::AttributeId attr, std::function<void(Out&)> const& payload, U32 code = 0) {
    Vor::NboAttrLog::MsgHeader h;
    h.entityId = entity;
    h.attrId = attr;
    h.variableSize = true;
    h.code = code;
    raw->beginMessage(h);
    payload(*raw);
    raw->endMessage();
  }
  void announce(char const* type, char const* name, EntityId id) {
    send(kOrphanEntityId, kParentAttrId, [&](Out& o) {
      o.currentPayloadSectionIs(1);
      o.writeString(type);
      o.currentPayloadSectionIs(3);
      o.writeString(name);
      o.currentPayloadSectionIs(4);
      o.writeU64(id);
    });
  }
  void announceChild(char const* protocol, EntityId id) {
    send(idOf(dir.ptr()), kVirtualMacConfig, [&](Out& o) {
      o.writeString(protocol);
      o.writeU64(id);
    }, Vor::NboAttrLog::kCodeChildAnnouncement);
  }
  // The topology tree, mounted by the cases that announce its members.
  void mountTopology() {
    publisher->mount(topology);
    pump();
  }
  void announceMember(U32 intfId, EntityId id) {
    send(idOf(topology->topoStatus("t").ptr()), kVirtualMacConfig, [&](Out& o) {
      o.writeU32(intfId);
      o.writeU32(1);
      o.writeU32(2);
      o.writeU64(id);
    }, Vor::NboAttrLog::kCodeChildAnnouncement);
  }
  void piece(U32 total, U32 offset, std::string const& bytes) {
    send(idOf(original.ptr()), kDomainId, [&](Out& o) {
      o.writeU32(total);
      o.writeU32(offset);
      o.writeU32(static_cast<U32>(bytes.size()));
      o.writeBytes(bytes.data(), bytes.size());
    });
  }
  // What the subscriber holds: how many copies, and where each differs from its original.
  std::string state() const {
    auto const* const topologyCopy = copyOf<MlagP2p::Bridging::Topology::Status>();
    return std::to_string(subscriber->entities().size()) + " " + Vor::reflectiveDifference(*copy(), *original).stdString() +
           " " + Vor::reflectiveDifference(*copyDir(), *dir).stdString() + " " +
           (topologyCopy ? Vor::reflectiveDifference(*topologyCopy, *topology).stdString() : std::string("-"));
  }

  Vor::LocalConnectionPair pair{1 << 20};
  Ptr<Vor::AttrLogConnection> publisher = new Vor::AttrLogConnection(pair.end(0).out(), pair.end(0).in(), 0);
  Ptr<Vor::AttrLogConnection> subscriber = new Vor::AttrLogConnection(pair.end(1).out(), pair.end(1).in(), 1);
  Ptr<Out> raw = new Out(pair.end(0).out());
  Ptr<Config> original = Mlag::configFactory("mlag");
  Ptr<VirtualMacConfigDir> dir = Mlag::virtualMacConfigDirFactory("vmac");
  Ptr<MlagP2p::Bridging::Topology::Status> topology = MlagP2p::Bridging::Topology::statusFactory("topologies");
};

// The next id of the peer's range after everything it has given so far, and one of ours.
constexpr EntityId kPeerId = (1000u << 2) | 1;      // side 0: the publisher's
constexpr EntityId kOurId = (1000u << 2) | 2 | 1;   // side 1: the subscriber's

TEST(AttrLogHostile, SequencesThatTakeWhatIsNotThePeersAreRefusedWholeAndTheNextMessageIsApplied) {
  struct Case {
    char const* what;
    std::function<void(World&)> setUp;    // before: limits, earlier pieces
    std::function<void(World&)> hostile;  // the messages refused
    std::string error;                    // the exact error of the last of them
  };
  // Every world gives its entities the same ids: the Config 5, the directory 9, its child 13.
  EntityId const configId = 5;
  std::vector<Case> const cases = {
      {"a read-only peer's announcements", [&](World& w) { w.subscriber->peerIsReadOnlyIs(true); },
       [&](World& w) {
         for (int i = 0; i < 1000; ++i) w.announce("Mlag::Config", "flood", kPeerId + 4 * EntityId(i));
       },
       "write-update from readonly proxy: Mlag::Config peerName: local-a"},
      {"a read-only peer's child announcement", [&](World& w) { w.subscriber->peerIsReadOnlyIs(true); },
       [&](World& w) { w.announceChild("glbp", kPeerId); }, "write-update from readonly proxy: vmac peerName: local-a"},
      {"an announcement under an id from our range", [](World&) {}, [&](World& w) { w.announce("Mlag::Config", "ours", kOurId); },
       "attribute log: an announcement of the entity id 4003, which is not the peer's to give "
       "(the two ends of a connection take sides 0 and 1, one each)"},
      {"an announcement under the orphan id", [](World&) {}, [&](World& w) { w.announce("Mlag::Config", "one", kOrphanEntityId); },
       "attribute log: an announcement of the entity id 1, which is not the peer's to give "
       "(the two ends of a connection take sides 0 and 1, one each)"},
      {"an announcement under a taken id", [](World&) {}, [&](World& w) { w.announce("Mlag::Config", "taken", configId); },
       Vor::format("attribute log: an announcement of the entity id %llu, which is taken", (unsigned long long)configId).stdString()},
      {"a read-only peer's member announcement",
       [&](World& w) {
         w.mountTopology();
         w.subscriber->peerIsReadOnlyIs(true);
       },
       [&](World& w) { w.announceMember(2, kPeerId); }, "write-update from readonly proxy: topologies/t peerName: local-a"},
      {"a member announced under an id from our range", [&](World& w) { w.mountTopology(); },
       [&](World& w) { w.announceMember(2, kOurId); },
       "attribute log: a child announced with the entity id 4003, which is not the peer's to give "
       "(the two ends of a connection take sides 0 and 1, one each)"},
      {"a member announced again under the id of another", [&](World& w) { w.mountTopology(); },
       [&](World& w) { w.announceMember(2, w.idOf(w.topology->topoStatus("t")->topoPortStatus(1).ptr())); },
       "attribute log: a child announced with the entity id 25, which is taken"},
      {"a child announced under an id from our range", [](World&) {}, [&](World& w) { w.announceChild("glbp", kOurId); },
       "attribute log: a child announced with the entity id 4003, which is not the peer's to give "
       "(the two ends of a connection take sides 0 and 1, one each)"},
      {"a child announced under another entity's id", [](World&) {}, [&](World& w) { w.announceChild("glbp", configId); },
       Vor::format("attribute log: a child announced with the entity id %llu, which is taken", (unsigned long long)configId).stdString()},
      {"a text piece beyond its declared length", [](World&) {}, [&](World& w) { w.piece(4, 0, "overrun"); },
       "attribute log: a text piece of 7 bytes at 0 of 4 does not follow 0 bytes held"},
      {"a text whose later piece declares less", [&](World& w) { w.piece(10, 0, "abcd"); }, [&](World& w) { w.piece(6, 4, "ef"); },
       "attribute log: a text piece declares 6 bytes where the text's earlier pieces declared 10"},
      {"a text whose later piece declares more", [&](World& w) { w.piece(10, 0, "abcd"); }, [&](World& w) { w.piece(20, 4, "efgh"); },
       "attribute log: a text piece declares 20 bytes where the text's earlier pieces declared 10"},
      {"a text whose piece does not follow", [&](World& w) { w.piece(10, 0, "abcd"); }, [&](World& w) { w.piece(10, 6, "gh"); },
       "attribute log: a text piece of 2 bytes at 6 of 10 does not follow 4 bytes held"},
      {"a text over the limit", [&](World& w) { w.subscriber->maxTextSizeIs(100); }, [&](World& w) { w.piece(101, 0, "x"); },
       "attribute log: a text of 101 bytes is over the limit of 100 bytes (maxTextSize)"},
      {"a text that declares 4 GiB", [](World&) {}, [&](World& w) { w.piece(0xFFFFFFF0u, 0, std::string(1000, 'x')); },
       "attribute log: a text of 4294967280 bytes is over the limit of 67108864 bytes (maxTextSize)"},
      {"orphan announcements over the entity limit", [&](World& w) { w.subscriber->maxPeerEntitiesIs(w.subscriber->peerEntities()); },
       [&](World& w) { w.announce("Mlag::Config", "more", kPeerId); },
       "attribute log: the peer holds 3 entities here, its limit (maxPeerEntities)"},
      {"a child announcement over the entity limit", [&](World& w) { w.subscriber->maxPeerEntitiesIs(w.subscriber->peerEntities()); },
       [&](World& w) { w.announceChild("glbp", kPeerId); }, "attribute log: the peer holds 3 entities here, its limit (maxPeerEntities)"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    ASSERT_TRUE(w.copy() && w.copyDir()) << w.subscriber->lastError();
    ASSERT_EQ(w.idOf(w.original.ptr()), configId);
    c.setUp(w);
    w.subscriber->poll();
    std::string const before = w.state();
    std::size_t const peers = w.subscriber->peerEntities();
    std::size_t const refused = w.subscriber->refused();
    c.hostile(w);
    w.subscriber->poll();
    EXPECT_GT(w.subscriber->refused(), refused);
    EXPECT_EQ(w.subscriber->lastError().stdString(), c.error);
    EXPECT_EQ(w.state(), before) << "nothing of ours changed";
    EXPECT_EQ(w.subscriber->peerEntities(), peers);
    EXPECT_EQ(w.subscriber->agentOf(w.copy())->flowIn(), nullptr) << "no partial text left";
    EXPECT_EQ(w.copy()->domainId(), "domain");
    EXPECT_EQ(w.subscriber->invariantViolation(), "");
    // The next good message is applied.
    w.subscriber->peerIsReadOnlyIs(false);
    w.original->heartbeatIntervalIs(w.original->heartbeatInterval() + 1);
    w.pump();
    EXPECT_EQ(w.copy()->heartbeatInterval(), w.original->heartbeatInterval()) << w.subscriber->lastError();
  }
}

TEST(AttrLogHostile, TheIgmpSnoopingTreeTakesNoChildFromAReadOnlyPeerNorPastThePeersLimit) {
  namespace Igmp = MlagP2p::IgmpSnooping;
  // An IGMP snooping root with one VLAN, mounted: the root 5, the VLAN 9.
  struct Tree : World {
    Tree() {
      vlan->querierStatusIs(Orvek::IpAddr::fromHostOrder(0x0a000001));
      publisher->mount(root);
      pump();
    }
    void child(Vor::EntityId owner, Vor::AttributeId attr, std::function<void(Ptr<Out> const&)> const& key, EntityId id) {
      send(owner, attr, [&](Out& o) {
        Ptr<Out> const held(&o);
        key(held);
        o.writeU64(id);
      }, Vor::NboAttrLog::kCodeChildAnnouncement);
    }
    std::string treeState() const {
      Vor::Entity const* const copy = subscriber->agent(idOf(root.ptr()))->vorNotifierEntity();
      return std::to_string(subscriber->entities().size()) + " " + Vor::reflectiveDifference(*root, *copy).stdString();
    }
    Ptr<Igmp::Status> root = Igmp::statusFactory("igmp");
    Ptr<Igmp::SyncVlanStatus> vlan = root->vlanStatusIs(Bridging::VlanId(10));
  };
  auto const vlanKey = [](Ptr<Out> const& o) { o << Bridging::VlanId(11); };
  auto const ipKey = [](Ptr<Out> const& o) { o << Orvek::IpAddr::fromHostOrder(0xe0000001); };
  struct Case {
    char const* what;
    std::function<void(Tree&)> setUp;
    std::function<void(Tree&)> hostile;
    std::string error;
  };
  auto const readOnly = [](Tree& t) { t.subscriber->peerIsReadOnlyIs(true); };
  auto const full = [](Tree& t) { t.subscriber->maxPeerEntitiesIs(t.subscriber->peerEntities()); };
  std::vector<Case> const cases = {
      {"a read-only peer's VLAN", readOnly, [&](Tree& t) { t.child(t.idOf(t.root.ptr()), 258, vlanKey, kPeerId); },
       "write-update from readonly proxy: igmp peerName: local-a"},
      {"a read-only peer's querier", readOnly, [&](Tree& t) { t.child(t.idOf(t.vlan.ptr()), 261, ipKey, kPeerId); },
       "write-update from readonly proxy: igmp/ peerName: local-a"},
      {"a read-only peer's querier removal", readOnly,
       [&](Tree& t) { t.send(t.idOf(t.vlan.ptr()), -261, [](Out&) {}); },
       "write-update from readonly proxy: igmp/ peerName: local-a"},
      {"a VLAN over the entity limit", full, [&](Tree& t) { t.child(t.idOf(t.root.ptr()), 258, vlanKey, kPeerId); },
       "attribute log: the peer holds 6 entities here, its limit (maxPeerEntities)"},
      {"a querier over the entity limit", full, [&](Tree& t) { t.child(t.idOf(t.vlan.ptr()), 261, ipKey, kPeerId); },
       "attribute log: the peer holds 6 entities here, its limit (maxPeerEntities)"},
      {"a membership over the entity limit", full, [&](Tree& t) { t.child(t.idOf(t.vlan.ptr()), 262, ipKey, kPeerId); },
       "attribute log: the peer holds 6 entities here, its limit (maxPeerEntities)"},
      {"a querier under an id from our range", [](Tree&) {}, [&](Tree& t) { t.child(t.idOf(t.vlan.ptr()), 261, ipKey, kOurId); },
       "attribute log: a child announced with the entity id 4003, which is not the peer's to give "
       "(the two ends of a connection take sides 0 and 1, one each)"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    Tree t;
    c.setUp(t);
    t.subscriber->poll();
    std::string const before = t.treeState();
    std::size_t const peers = t.subscriber->peerEntities();
    std::size_t const refused = t.subscriber->refused();
    c.hostile(t);
    t.subscriber->poll();
    EXPECT_EQ(t.subscriber->refused(), refused + 1);
    EXPECT_EQ(t.subscriber->lastError().stdString(), c.error);
    EXPECT_EQ(t.treeState(), before) << "nothing of ours changed";
    EXPECT_EQ(t.subscriber->peerEntities(), peers);
    EXPECT_EQ(t.subscriber->invariantViolation(), "");
    // The next good message is applied.
    t.subscriber->peerIsReadOnlyIs(false);
    t.vlan->routerIntfIs(Orvek::IntfId("Ethernet1"), true);
    t.pump();
    EXPECT_EQ(t.treeState(), before) << t.subscriber->lastError();
  }
}

TEST(AttrLogHostile, AnAnnouncedTypeThatNoLibraryRegistersIsNamedByTheFirstErrorThatTheRefusalsAfterItKeep) {
  // As a subscriber whose program never loaded the model library sees a publisher's mount: the
  // announcement is refused, and then every message for the entity it announced.
  World w;
  ASSERT_EQ(w.subscriber->refused(), 0u) << w.subscriber->lastError();
  EXPECT_EQ(w.subscriber->firstError(), "");
  w.announce("Mlag::NotRegistered", "mlag", kPeerId);
  for (U32 i = 0; i < 3; ++i) {
    w.send(kPeerId, kDomainId, [&](Out& o) {
      o.writeU32(1);
      o.writeU32(0);
      o.writeU32(1);
      o.writeBytes("x", 1);
    });
  }
  w.subscriber->poll();
  EXPECT_EQ(w.subscriber->refused(), 4u);
  EXPECT_EQ(w.subscriber->firstError(),
            "attribute log: an announcement of the entity type 'Mlag::NotRegistered', which no library loaded in "
            "this process registers");
  EXPECT_EQ(w.subscriber->lastError(), "attribute log: no entity with id 4001 on this connection");
  EXPECT_EQ(w.subscriber->entities().size(), 3u);
  // Later refusals leave the first error as it is.
  w.announce("Mlag::Config", "ours", kOurId);
  w.subscriber->poll();
  EXPECT_EQ(w.subscriber->refused(), 5u);
  EXPECT_NE(w.subscriber->lastError(), w.subscriber->firstError());
  EXPECT_NE(w.subscriber->firstError().stdString().find("'Mlag::NotRegistered'"), std::string::npos);
}

// A type name that no library registers is quoted whole up to 64 bytes, and past that by its first
// 64 and its length: a long name of bytes that are escaped keeps no text larger than its message.
TEST(AttrLogHostile, AnUnknownTypesLongNameIsQuotedByItsFirst64BytesAndItsLength) {
  std::string const prefix = "attribute log: an announcement of the entity type ";
  std::string const suffix = ", which no library loaded in this process registers";
  std::string escaped;
  for (int i = 0; i < 64; ++i) escaped += "\\x01";
  struct Case {
    std::string name;
    std::string quoted;
  };
  Case const cases[] = {
      {std::string(64, 'x'), "'" + std::string(64, 'x') + "'"},
      {std::string(65, 'x'), "'" + std::string(64, 'x') + "'... (a name of 65 bytes)"},
      {std::string(200000, '\x01'), "'" + escaped + "'... (a name of 200000 bytes)"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name.size());
    World w;
    w.announce(c.name.c_str(), "mlag", kPeerId);
    w.subscriber->poll();
    EXPECT_EQ(w.subscriber->refused(), 1u);
    EXPECT_EQ(w.subscriber->lastError(), prefix + c.quoted + suffix);
  }
}

// Two ends given the same side: each announcement carries an id of the side both take, which
// the other end refuses with an error that names the sides the two ends of a connection take.
TEST(AttrLogHostile, TwoEndsGivenTheSameSideRefuseEachOthersAnnouncementsSayingWhichSidesTheyTake) {
  for (int const side : {0, 1}) {
    SCOPED_TRACE(side);
    Vor::LocalConnectionPair pair;
    Ptr<Vor::AttrLogConnection> const publisher = new Vor::AttrLogConnection(pair.end(0).out(), pair.end(0).in(), side);
    Ptr<Vor::AttrLogConnection> const subscriber = new Vor::AttrLogConnection(pair.end(1).out(), pair.end(1).in(), side);
    Ptr<Config> const config = Mlag::configFactory("mlag");
    config->domainIdIs("pod1");
    publisher->mount(config);
    for (int round = 0; round < 100 && subscriber->poll() + publisher->poll() > 0; ++round) {
    }
    EXPECT_TRUE(subscriber->entities().empty());
    EXPECT_GT(subscriber->refused(), 0u);
    EXPECT_EQ(subscriber->firstError(),
              Vor::format("attribute log: an announcement of the entity id %llu, which is not the peer's to give (the two "
                          "ends of a connection take sides 0 and 1, one each)",
                          (unsigned long long)publisher->agentOf(config.ptr())->entityId()));
  }
}

TEST(AttrLogHostile, ALongTextIsGatheredInPlaceCopyingEachByteAFewTimesAtMost) {
  // 16 MB in pieces of about 32 KB: appending each piece to a copy of what came before would copy
  // some 4 GB; gathering in place copies each piece once, and the text so far when its room grows.
  World w;
  std::size_t const size = std::size_t(16) << 20;
  std::string text(size, ' ');
  for (std::size_t i = 0; i < size; ++i) text[i] = char('a' + i % 23);
  w.original->domainIdIs(text);
  w.pump();
  ASSERT_EQ(w.copy()->domainId().size(), size) << w.subscriber->lastError();
  EXPECT_TRUE(w.copy()->domainId() == w.original->domainId());
  EXPECT_GE(w.subscriber->textBytesCopied(), size);
  EXPECT_LE(w.subscriber->textBytesCopied(), 3 * size);
  EXPECT_EQ(w.subscriber->refused(), 0u) << w.subscriber->lastError();
}

}  // namespace
