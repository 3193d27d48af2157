// The full send of trees whose levels bring many children each: the children's states follow
// their announcements in batches, a batch passed as soon as it is full, in the middle of the full
// send that announced its last child. What goes out is pinned by the digest of every frame the
// subscriber takes, for trees that fill batches at every place a full send can (inside a
// collection, at its last child, at a single child, in the keys a held end owes), over roomy and
// tight outputs, on demand and not, and for the remounts after. A tree as deep as a connection end
// takes, with a batch on every level, is mounted, relayed and remounted on the small stack of a
// connection's thread.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "Vor/AttrLog.h"
#include "Vor/Compare.h"
#include "p2p/ConfigCheck.h"
#include "Vor/UnixConnection.h"
#include "p2p/IgmpSnooping.h"
#include "support/SmallStack.h"

namespace {

using MlagP2p::ConfigCheck::GenericConfig;
using Vor::AttrLogConnection;
using Vor::Ptr;
namespace Igmp = MlagP2p::IgmpSnooping;

// An input that hands on its connection's frames and keeps a digest of them: how many, their
// bytes, and an FNV-1a hash of their sizes and bytes in order.
class DigestIn : public Vor::Connection::In {
 public:
  explicit DigestIn(Ptr<Vor::Connection::In> inner) : inner_(std::move(inner)) {}
  bool nextFrame(std::vector<U8>* frame) override {
    if (!inner_->nextFrame(frame)) return false;
    take(frame->data(), frame->size());
    return true;
  }
  bool nextFrameView(U8 const** data, std::size_t* size) override {
    if (!inner_->nextFrameView(data, size)) return false;
    take(*data, *size);
    return true;
  }
  void releaseFrames() override { inner_->releaseFrames(); }
  bool ended() const override { return inner_->ended(); }
  Vor::String8 endReason() const override { return inner_->endReason(); }

  std::string digest() const {
    char text[96];
    std::snprintf(text, sizeof text, "frames=%llu bytes=%llu fnv=%016llx", (unsigned long long)frames_,
                  (unsigned long long)bytes_, (unsigned long long)hash_);
    return text;
  }

 private:
  void mix(U8 byte) {
    hash_ ^= byte;
    hash_ *= 1099511628211ull;
  }
  void take(U8 const* data, std::size_t size) {
    ++frames_;
    bytes_ += size;
    for (int shift = 0; shift < 64; shift += 8) mix(U8(U64(size) >> shift));
    for (std::size_t i = 0; i < size; ++i) mix(data[i]);
  }
  Ptr<Vor::Connection::In> inner_;
  U64 frames_ = 0;
  U64 bytes_ = 0;
  U64 hash_ = 14695981039346656037ull;
};

// A fixed sequence of numbers, the same on every run and build.
struct Lcg {
  U64 state;
  U32 next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return U32(state >> 33);
  }
};

Vor::Name nameOf(char const* prefix, int i) { return Vor::Name(Vor::String8(prefix + std::to_string(i))); }

// A tree of configurations whose collections hold no child, a few, or about a batch of them (one
// short, just a batch, one over, many over), each child with a setting, grown level by level down
// to `depth` levels or `budget` nodes.
Ptr<GenericConfig> wideTree() {
  static constexpr int kFans[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 63, 64, 65, 70, 129};
  Ptr<GenericConfig> const root = MlagP2p::ConfigCheck::genericConfigFactory("wide");
  Lcg rng{34};
  int budget = 5000;
  std::vector<std::pair<GenericConfig*, int>> level = {{root.ptr(), 0}};
  while (!level.empty()) {
    std::vector<std::pair<GenericConfig*, int>> below;
    for (auto const& [node, depth] : level) {
      node->attrIs("mtu", Vor::String8(std::to_string(1500 + rng.next() % 8000)));
      if (depth == 5) continue;
      for (bool global : {false, true}) {
        int const fan = depth == 0 ? 70 : kFans[rng.next() % (sizeof kFans / sizeof kFans[0])];
        for (int i = 0; i < fan && budget > 0; ++i, --budget) {
          Ptr<GenericConfig> const child =
              global ? node->nestedGlobalConfigIs(nameOf("g", i)) : node->nestedIntfConfigIs(nameOf("i", i));
          below.emplace_back(child.ptr(), depth + 1);
        }
      }
    }
    level = std::move(below);
  }
  // The root fills batches of its own.
  for (int i = 0; i < 150; ++i) root->nestedGlobalConfigIs(nameOf("r", i))->attrIs("speed", "100g");
  return root;
}

// A spine of `levels` nodes, each with `fan` children (one of them the next node of the spine).
Ptr<GenericConfig> spineTree(int levels, int fan) {
  Ptr<GenericConfig> const root = MlagP2p::ConfigCheck::genericConfigFactory("spine");
  Ptr<GenericConfig> at = root;
  for (int level = 1; level <= levels; ++level) {
    Ptr<GenericConfig> next;
    for (int i = 0; i < fan; ++i) {
      Ptr<GenericConfig> const child = at->nestedIntfConfigIs(nameOf("c", i));
      child->attrIs("mtu", "9214");
      if (i == fan / 2) next = child;
    }
    at = next;
  }
  return root;
}

// VLANs whose Ethernet groups, with the querier after them, fill a batch at the querier (63 and
// one), at the last group (58 after the 6 of the VLAN before), and inside the groups (70); and IP
// groups whose interfaces have a batch of reporters and more.
Ptr<Igmp::Status> igmpTree() {
  Ptr<Igmp::Status> const status = Igmp::statusFactory("igmp");
  int const groups[] = {63, 58, 70};
  for (int v = 0; v < 3; ++v) {
    Ptr<Igmp::SyncVlanStatus> const vlan = status->vlanStatusIs(Bridging::VlanId(U16(10 + v)));
    for (int i = 0; i < 4; ++i) vlan->routerIntfIs(Orvek::IntfId(Vor::String8("Ethernet" + std::to_string(i + 1))), true);
    for (int g = 0; g < groups[v]; ++g) {
      Ptr<Igmp::EthernetGroup> const group = vlan->ethGroupIs(Orvek::EthAddr(0x01, 0x00, 0x5e, 0, U8(v), U8(g)));
      for (int i = 0; i < (g % 5 == 0 ? 64 : 1); ++i) {
        group->groupIntfIs(Orvek::IntfId(Vor::String8("Ethernet" + std::to_string(i + 1))))
            ->intfAddrIs(Orvek::IpAddr::fromHostOrder(0x0a000000u | U32(i)), true);
      }
    }
    vlan->querierStatusIs(Orvek::IpAddr::fromHostOrder(0x0a000100u | U32(v)))->intfIdIs(Orvek::IntfId("Ethernet1"));
    for (int g = 0; g < 70; ++g) {
      Ptr<Igmp::GroupMembershipStatus> const group = vlan->negStatusIs(Orvek::IpAddr::fromHostOrder(0xe0000000u | U32(g)));
      for (int i = 0; i < 2; ++i) {
        Ptr<Igmp::IntfMembershipStatus> const member =
            group->intfStatusIs(Orvek::IntfId(Vor::String8("Ethernet" + std::to_string(i + 1))));
        for (int r = 0; r < (g % 9 == 0 ? 65 : 1); ++r) {
          member->repStatusIs(Orvek::IpAddr::fromHostOrder(0x0b000000u | U32(r)))
              ->srcIs(Orvek::IpAddr::fromHostOrder(0x0c000000u | U32(r)), Vor::Seconds(r));
        }
      }
    }
  }
  return status;
}

// Configurations added while the publisher holds: the keys its agents then owe are drained with
// the next pass, and the children they announce fill batches there.
void addWhileHeld(GenericConfig& root) {
  std::vector<GenericConfig*> owners = {&root};
  for (auto const& entry : root.nestedIntfConfig()) {
    owners.push_back(entry.value.ptr());
    if (owners.size() == 4) break;
  }
  int n = 0;
  for (GenericConfig* owner : owners) {
    for (int i = 0; i < 70; ++i, ++n) {
      Ptr<GenericConfig> const child = owner->nestedIntfConfigIs(nameOf("held", i));
      child->attrIs("mtu", "1500");
      if (i % 20 == 0) {
        for (int j = 0; j < 66; ++j) child->nestedGlobalConfigIs(nameOf("deep", j))->attrIs("mtu", "9000");
      }
    }
  }
}

struct Send {
  std::function<Ptr<Vor::Entity>()> tree;
  std::size_t capacity;
  bool onDemand;
  // After the copy is whole: what the program then does to the original (null: nothing).
  std::function<void(Vor::Entity&, AttrLogConnection&)> then;
};

// The digest of what a publisher sends when it mounts the tree, and then after what `then` does.
std::string digestOf(Send const& run) {
  Ptr<Vor::Entity> const tree = run.tree();
  Vor::LocalConnectionPair pair{run.capacity};
  Ptr<DigestIn> const in = new DigestIn(pair.end(1).in());
  Ptr<AttrLogConnection> const publisher = new AttrLogConnection(pair.end(0).out(), pair.end(0).in(), 0);
  Ptr<AttrLogConnection> const subscriber = new AttrLogConnection(pair.end(1).out(), in, 1);
  publisher->onDemandIs(run.onDemand);
  Vor::Entity* copy = nullptr;
  subscriber->onMountIs([&](Ptr<Vor::Entity> const& e) { copy = e.ptr(); });
  auto const pump = [&] {
    for (int i = 0; i < 1000000; ++i) {
      if (subscriber->poll() + publisher->poll() == 0) return;
    }
    ADD_FAILURE() << "the ends never went quiet";
  };
  publisher->mount(tree);
  pump();
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
  EXPECT_TRUE(copy);
  if (!copy) return "no copy";
  EXPECT_EQ(Vor::reflectiveDifference(*tree, *copy), "");
  if (run.then) {
    run.then(*tree, *publisher);
    pump();
    EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
    EXPECT_EQ(Vor::reflectiveDifference(*tree, *copy), "");
  }
  EXPECT_EQ(subscriber->invariantViolation(), "");
  return in->digest();
}

void remountRootAndChild(Vor::Entity& tree, AttrLogConnection& publisher) {
  auto& root = dynamic_cast<GenericConfig&>(tree);
  publisher.remount(&root);
  publisher.remount(root.nestedIntfConfig().begin()->value.ptr());
}

void holdAndAdd(Vor::Entity& tree, AttrLogConnection& publisher) {
  publisher.holdIs(true);
  addWhileHeld(dynamic_cast<GenericConfig&>(tree));
  publisher.holdIs(false);
}

// What goes out is what went out before batches were passed without taking stack for each level:
// the digests are those of the sends before that change.
TEST(AttrLogFullSend, TreesThatFillBatchesOnEveryLevelSendWhatTheyAlwaysSent) {
  auto const wide = [] { return Ptr<Vor::Entity>(wideTree()); };
  auto const spine64 = [] { return Ptr<Vor::Entity>(spineTree(40, 64)); };
  auto const spine65 = [] { return Ptr<Vor::Entity>(spineTree(40, 65)); };
  auto const igmp = [] { return Ptr<Vor::Entity>(igmpTree()); };
  struct Case {
    char const* what;
    Send run;
    char const* digest;
  };
  Case const cases[] = {
      {"a wide tree, roomy", {wide, 1 << 20, true, nullptr}, "frames=47 bytes=753816 fnv=1db9fa1550b23dcf"},
      {"a wide tree, tight", {wide, 60000, true, nullptr}, "frames=66 bytes=753894 fnv=623b8ea90ab9820e"},
      {"a wide tree, not on demand", {wide, 1 << 20, false, nullptr}, "frames=47 bytes=753816 fnv=1db9fa1550b23dcf"},
      {"a wide tree, not on demand, tight", {wide, 60000, false, nullptr}, "frames=66 bytes=753894 fnv=623b8ea90ab9820e"},
      {"a spine of 64 a level", {spine64, 1 << 20, true, nullptr}, "frames=23 bytes=373832 fnv=0976bc46c9bbace9"},
      {"a spine of 64 a level, tight", {spine64, 40000, true, nullptr}, "frames=57 bytes=374013 fnv=5fe98b748bc74eae"},
      {"a spine of 65 a level", {spine65, 1 << 20, true, nullptr}, "frames=24 bytes=379670 fnv=ba5bce28cde0ac84"},
      {"a spine of 65 a level, not on demand, tight", {spine65, 50000, false, nullptr}, "frames=44 bytes=379758 fnv=e705a501f97fcae1"},
      {"the IGMP snooping tree", {igmp, 1 << 20, true, nullptr}, "frames=26 bytes=419922 fnv=79ef57c9addd60c2"},
      {"the IGMP snooping tree, tight", {igmp, 45000, true, nullptr}, "frames=42 bytes=419912 fnv=c2b03846168a5802"},
      {"the IGMP snooping tree, not on demand", {igmp, 1 << 20, false, nullptr}, "frames=26 bytes=419922 fnv=79ef57c9addd60c2"},
      {"a wide tree remounted", {wide, 1 << 20, true, remountRootAndChild}, "frames=49 bytes=758166 fnv=e65ae378b388adc4"},
      {"a wide tree remounted, tight", {wide, 60000, false, remountRootAndChild}, "frames=68 bytes=758244 fnv=013dbb26a6023161"},
      {"children added while held", {wide, 1 << 20, true, holdAndAdd}, "frames=60 bytes=954194 fnv=b43eb015afa82286"},
      {"children added while held, tight", {wide, 60000, true, holdAndAdd}, "frames=85 bytes=954302 fnv=4116371661dad5cd"},
      {"children added while held, not on demand", {wide, 1 << 20, false, holdAndAdd}, "frames=60 bytes=954194 fnv=b43eb015afa82286"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(digestOf(c.run), c.digest);
  }
}

using TestSupport::kSmallStack;
using TestSupport::onStackOf;

// The deepest tree an end takes, a batch of children on each of its levels: 1,023 levels below
// the root, 64 nodes on each.
constexpr int kLevels = int(AttrLogConnection::kDefaultMaxTreeDepth) - 1;
constexpr std::size_t kNodes = std::size_t(kLevels) * 64 + 1;

// Room for the whole tree at once, so that nothing but the stack bounds what one pass sends.
constexpr std::size_t kRoomForAll = std::size_t(16) << 20;

// Moves messages both ways until nothing moves.
void pump(AttrLogConnection& a, AttrLogConnection& b) {
  for (int i = 0; i < 1000000; ++i) {
    if (a.poll() + b.poll() == 0) return;
  }
  ADD_FAILURE() << "the ends never went quiet";
}

TEST(AttrLogFullSend, ATreeWithABatchOnEachOfAThousandLevelsIsMountedAndRemountedOnASmallStack) {
  Ptr<GenericConfig> const root = spineTree(kLevels, 64);
  Vor::LocalConnectionPair pair{kRoomForAll};
  Ptr<AttrLogConnection> const publisher = new AttrLogConnection(pair.end(0).out(), pair.end(0).in(), 0);
  Ptr<AttrLogConnection> const subscriber = new AttrLogConnection(pair.end(1).out(), pair.end(1).in(), 1);
  Vor::Entity* copy = nullptr;
  subscriber->onMountIs([&](Ptr<Vor::Entity> const& e) { copy = e.ptr(); });
  onStackOf(kSmallStack, [&] {
    publisher->mount(root);
    pump(*publisher, *subscriber);
    ASSERT_TRUE(copy);
    EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
    EXPECT_EQ(subscriber->peerEntities(), kNodes);
    EXPECT_EQ(Vor::reflectiveDifference(*root, *copy), "");
    // Sent whole again, the root and a node in the middle of the spine; the copy takes it.
    root->attrIs("mtu", "1500");
    publisher->remount(root.ptr());
    GenericConfig const* middle = root.ptr();
    for (int level = 0; level < kLevels / 2; ++level) middle = middle->nestedIntfConfig(nameOf("c", 32)).ptr();
    publisher->remount(middle);
    pump(*publisher, *subscriber);
    EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
    EXPECT_EQ(Vor::reflectiveDifference(*root, *copy), "");
  });
}

// A relay: the copy of a peer's tree at the depth limit, mounted by the process that holds it on
// another connection end, a socket pair's, and remounted there; then the peer remounts its tree.
TEST(AttrLogFullSend, ACopyWithABatchOnEachOfAThousandLevelsIsRelayedOverASocketPairOnASmallStack) {
  Ptr<GenericConfig> const root = spineTree(kLevels, 64);
  Vor::LocalConnectionPair pair{1 << 20};
  Ptr<AttrLogConnection> const publisher = new AttrLogConnection(pair.end(0).out(), pair.end(0).in(), 0);
  Ptr<AttrLogConnection> const relay = new AttrLogConnection(pair.end(1).out(), pair.end(1).in(), 1);
  auto const sockets = Vor::UnixConnection::pair();
  sockets.first->outputCapacityIs(kRoomForAll);
  Ptr<AttrLogConnection> const onward = new AttrLogConnection(sockets.first->out(), sockets.first->in(), 0);
  Ptr<AttrLogConnection> const far = new AttrLogConnection(sockets.second->out(), sockets.second->in(), 1);
  Ptr<Vor::Entity> copy;
  Vor::Entity* farCopy = nullptr;
  relay->onMountIs([&](Ptr<Vor::Entity> const& e) { copy = e; });
  far->onMountIs([&](Ptr<Vor::Entity> const& e) { farCopy = e.ptr(); });
  // Until the far end has taken everything the relay sends, and the relay owes nothing.
  auto const relayed = [&] {
    int quiet = 0;
    for (int round = 0; round < 1000000 && quiet < 3; ++round) {
      std::size_t moved = publisher->poll() + relay->poll();
      sockets.first->poll(0);
      onward->poll();
      onward->flowOutPasses();
      sockets.second->poll(0);
      moved += far->poll();
      quiet = moved == 0 && !sockets.first->wantsWrite() ? quiet + 1 : 0;
    }
    EXPECT_EQ(quiet, 3) << "the relay never went quiet";
  };
  onStackOf(kSmallStack, [&] {
    publisher->mount(root);
    pump(*publisher, *relay);
    ASSERT_TRUE(copy);
    ASSERT_EQ(relay->peerEntities(), kNodes) << relay->lastError();
    onward->mount(copy);
    relayed();
    ASSERT_TRUE(farCopy);
    EXPECT_EQ(far->refused(), 0u) << far->lastError();
    EXPECT_EQ(far->peerEntities(), kNodes);
    EXPECT_EQ(Vor::reflectiveDifference(*root, *farCopy), "");
    onward->remount(copy.ptr());
    relayed();
    root->attrIs("mtu", "1500");
    publisher->remount(root.ptr());
    relayed();
    EXPECT_EQ(far->refused(), 0u) << far->lastError();
    EXPECT_EQ(Vor::reflectiveDifference(*root, *farCopy), "");
  });
  EXPECT_FALSE(sockets.first->closed()) << sockets.first->error();
}

}  // namespace
