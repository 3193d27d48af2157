// A remover handed the very key its collection holds (`c().begin()->key`) removes that entry, answers
// what it removed and tells its observers of that key, as if it had been handed a copy: for every kind
// of collection, with keys long enough to live on the heap; and over a connection, the copy loses
// each entry its original lost.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Vor/AttrLog.h"
#include "Vor/Compare.h"
#include "p2p/ConfigCheck.h"
#include "p2p/Interface.h"
#include "support/LogEnds.h"

namespace {

using MlagP2p::HostEntry;
using MlagP2p::HostEntryKey;
using MlagP2p::HostTable;
using MlagP2p::ConfigCheck::CollectionConfig;
using MlagP2p::ConfigCheck::GenericConfig;
using Vor::Name;
using Vor::Ptr;
using Vor::String8;
using Log = std::vector<std::string>;

// A text of 40 letters or more, past any small-string buffer, that tells `i` apart.
std::string longText(char const* what, int i) { return std::string(what) + "-" + std::string(32, 'x') + "-" + std::to_string(i); }

template <class K>
std::string text(K const& k) {
  using Vor::valueToStrep;
  return valueToStrep(k).stdString();
}

HostEntry host(U16 vlan) {
  return HostEntry(HostEntryKey(vlan, Orvek::EthAddr(0x00, 0x1c, 0x73, 0x00, 0x00, U8(vlan))),
                   String8(longText("Ethernet", vlan)), 0, 0.0, MlagP2p::Bridging::peerDynamicMac);
}

// The keys the observers of both types hear, as text.
struct NodeHeard : GenericConfig::Notifiee {
  void onAttr(String8 const& k) override { log.push_back(text(k)); }
  void onAttrCollection(CollectionConfig const& k) override { log.push_back(text(k)); }
  void onNestedIntfConfig(Name const& n) override { log.push_back(text(n)); }
  Log log;
};
// A host's key holds nothing on the heap: before it reads the key, this observer files a host in a
// table of its own and takes it out again, as an observer that acts on a change may, so that an
// entry freed before the call would be the block that host takes.
struct HostsHeard : HostTable::Notifiee {
  void onHostEntry(HostEntryKey const& k) override {
    own->hostEntryIs(host(99));
    own->hostEntryDel(host(99).hostKey());
    log.push_back(text(k));
  }
  Ptr<HostTable> own = MlagP2p::hostTableFactory("own");
  Log log;
};

// One collection of five entries: its first entry (key and what its remover answers, as text), the
// removal of that entry through the remover handed the collection's own key, what the remover answered.
struct Collection {
  char const* kind;
  std::function<std::size_t()> size;
  std::function<std::pair<std::string, std::string>()> first;
  std::function<std::string()> removeFirst;
  Log const* heard;
};

// A value collection, `of()`, and its remover by key, `del(key)`.
template <class Of, class Del>
Collection values(char const* kind, Of of, Del del, Log const* heard) {
  return {kind, [=] { return std::size_t(of().size()); },
          [=] {
            auto const& e = *of().begin();
            return std::pair(text(e.key), text(e.value->value()));
          },
          [=] { return text(del(of().begin()->key)); }, heard};
}

// Fills each collection of `node` and `hosts` with five entries of long keys; the collections.
std::vector<Collection> collections(GenericConfig* node, HostTable* hosts, Log const* nodeHeard, Log const* hostsHeard) {
  for (int i = 0; i < 5; ++i) {
    node->attrIs(String8(longText("attr", i)), String8(longText("value", i)));
    node->attrCollectionIs(CollectionConfig(String8(longText("name", i)), String8(longText("key", i))),
                           String8(longText("value", i)));
    node->nestedIntfConfigIs(Name(longText("Ethernet", i)));
    hosts->hostEntryIs(host(U16(10 + i)));
  }
  return {
      values(
          "a value collection of texts sent in pieces", [=]() -> auto const& { return node->attr(); },
          [=](String8 const& k) { return node->attrDel(k); }, nodeHeard),
      values(
          "a value collection", [=]() -> auto const& { return node->attrCollection(); },
          [=](CollectionConfig const& k) { return node->attrCollectionDel(k); }, nodeHeard),
      values(
          "a value collection keyed by a member of its values", [=]() -> auto const& { return hosts->hostEntry(); },
          [=](HostEntryKey const& k) { return hosts->hostEntryDel(k); }, hostsHeard),
      {"an instantiating collection", [=] { return std::size_t(node->nestedIntfConfig().size()); },
       [=] {
         auto const& e = *node->nestedIntfConfig().begin();
         return std::pair(text(e.key), text(e.value->name()));
       },
       [=] { return text(node->nestedIntfConfigDel(node->nestedIntfConfig().begin()->key)->name()); }, nodeHeard},
  };
}

// The collections of one owner of each type, observed; each kind's test takes one of them.
struct Owners {
  Ptr<GenericConfig> node = MlagP2p::ConfigCheck::genericConfigFactory("tree");
  Ptr<HostTable> hosts = MlagP2p::hostTableFactory("hosts");
  Ptr<NodeHeard> nodeHeard = TestSupport::listen<NodeHeard>(node.ptr());
  Ptr<HostsHeard> hostsHeard = TestSupport::listen<HostsHeard>(hosts.ptr());
  std::vector<Collection> all = collections(node.ptr(), hosts.ptr(), &nodeHeard->log, &hostsHeard->log);
};

constexpr int kKinds = 4;
std::string kindName(::testing::TestParamInfo<int> const& info) {
  static char const* const names[kKinds] = {"TextsSentInPieces", "Values", "KeyedByAMemberOfTheirValues", "Children"};
  return names[info.param];
}

class RemoverGivenItsOwnKey : public ::testing::TestWithParam<int> {};

TEST_P(RemoverGivenItsOwnKey, RemovesThatEntryAnswersItAndTellsItsKey) {
  Owners owners;
  Collection const& c = owners.all[std::size_t(GetParam())];
  SCOPED_TRACE(c.kind);
  for (std::size_t removed = 1; removed <= 3; ++removed) {
    auto const [key, value] = c.first();
    std::size_t const heard = c.heard->size();
    EXPECT_EQ(c.removeFirst(), value);
    EXPECT_EQ(c.size(), 5 - removed);
    ASSERT_EQ(c.heard->size(), heard + 1);
    EXPECT_EQ(c.heard->back(), key);
    EXPECT_NE(c.first().first, key);
  }
}
INSTANTIATE_TEST_SUITE_P(EveryKind, RemoverGivenItsOwnKey, ::testing::Range(0, kKinds), kindName);

class RemoverGivenItsOwnKeyLog : public TestSupport::RecordedEnds, public ::testing::WithParamInterface<int> {
 protected:
  void TearDown() override {
    RecordedEnds::TearDown();
    for (auto const& e : subscriber->entities()) e->isNondestructingIs(false);
  }
};

TEST_P(RemoverGivenItsOwnKeyLog, TheCopyLosesEachEntryItsOriginalLost) {
  Owners owners;
  Collection const& c = owners.all[std::size_t(GetParam())];
  SCOPED_TRACE(c.kind);
  mounted(owners.node);
  mounted(owners.hosts);
  for (int i = 0; i < 3; ++i) c.removeFirst();
  EXPECT_EQ(c.size(), 2u);
  pump();
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
  EXPECT_EQ(Vor::reflectiveDifference(*owners.node, *copyOf(owners.node.ptr())), "");
  EXPECT_EQ(Vor::reflectiveDifference(*owners.hosts, *copyOf(owners.hosts.ptr())), "");
}
INSTANTIATE_TEST_SUITE_P(EveryKind, RemoverGivenItsOwnKeyLog, ::testing::Range(0, kKinds), kindName);

}  // namespace
