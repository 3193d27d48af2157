// The configuration tree node, its collection key and the error-disable cause status as entities
// and values: their maps and child collections (set, replace, remove, remove all, the observers'
// calls and the tables' counters, the order the tables keep), the notification rules, the teardown
// of a tree, and the collection key's text form, parser, ordering, hash, attribute-log form,
// reflective interface and descriptor.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Vor/Exception.h"
#include "Vor/GenericIf.h"
#include "Vor/HashMap.h"
#include "Vor/NboAttrLog.h"
#include "Vor/Text.h"
#include "p2p/ConfigCheck.h"
#include "support/Reflective.h"

namespace {

using MlagP2p::ConfigCheck::CollectionConfig;
using MlagP2p::ConfigCheck::GenericConfig;
using MlagP2p::Errdisable::CauseStatus;
using TestSupport::describe;
using TestSupport::kConstError;
using TestSupport::list;
using TestSupport::outcome;
using TestSupport::rangeError;
using TestSupport::str;
using Vor::Name;
using Vor::Ptr;
using Vor::String8;
using Log = std::vector<std::string>;
using Op = Vor::GenericIf::AttributeOp;

// The two strings are joined with '|' so that a key fits into one log line; the default key, with
// both strings empty, reads "|".
std::string keyText(CollectionConfig const& k) { return k.collectionName().stdString() + "|" + k.key().stdString(); }
// Splits at the first '|', so "a|b" gives ("a", "b") and "a|b|c" would give ("a", "b|c"). The text
// must hold a '|': without one, find returns npos, npos + 1 wraps to 0, and both strings become
// the whole text.
CollectionConfig collectionKey(std::string const& text) {
  std::size_t const bar = text.find('|');
  return CollectionConfig(text.substr(0, bar), text.substr(bar + 1));
}

// What the observers of a node hear, one line per call: the handler and its key or name; what a
// look-up of that key finds from inside the handler follows after '='.
class NodeHeard : public GenericConfig::Notifiee {
 public:
  // The log is borrowed and must outlive the observer. Several observers can write to the same
  // log, and its lines then show the order of the calls across all of them.
  explicit NodeHeard(Log* log) : log_(log) {}
  void onIsNondestructing() override { note("isNondestructing"); }
  void onParamName() override { note("paramName"); }
  // The look-up runs inside the call, so it shows the map at that very moment: the new value after
  // a set, the empty string after a removal. An entry that holds the empty value reads the same as
  // one that is gone.
  void onAttr(String8 const& k) override { note("attr " + k.stdString() + "=" + node()->attr(k).stdString()); }
  void onAttrCollection(CollectionConfig const& k) override {
    note("attrCollection " + keyText(k) + "=" + node()->attrCollection(k).stdString());
  }
  // The truth of the pointer looked up tells the two events apart, since the handler itself is
  // told just the name: "=found" for a child that was made, "=none" for one that was removed.
  void onNestedIntfConfig(Name const& n) override {
    note("nestedIntfConfig " + n.string().stdString() + (node()->nestedIntfConfig(n) ? "=found" : "=none"));
  }
  void onNestedGlobalConfig(Name const& n) override {
    note("nestedGlobalConfig " + n.string().stdString() + (node()->nestedGlobalConfig(n) ? "=found" : "=none"));
  }
  void onZeroReferences() override { note("zeroReferences"); }
  // Each call throws after it is noted.
  bool throws = false;

 private:
  // The static_cast is not checked at run time, so this observer may be bound to a GenericConfig
  // and to nothing else. The pointer is const, which limits the handlers to reading.
  GenericConfig const* node() const { return static_cast<GenericConfig const*>(notifier()); }
  // The line is pushed before the throw, so a call that ends in an exception still shows in the
  // log. With the order turned round, a throwing observer would look as if it had not been called.
  void note(std::string s) {
    log_->push_back(std::move(s));
    if (throws) throw std::runtime_error("observer failed");
  }
  Log* log_;
};

class CauseHeard : public CauseStatus::Notifiee {
 public:
  explicit CauseHeard(Log* log) : log_(log) {}
  void onIsNondestructing() override { log_->push_back("isNondestructing"); }
  void onIntfStatus(String8 const& k) override {
    // As in NodeHeard, the cause is read from inside the handler, so a removed key gives
    // "intfStatus Ethernet1=" with nothing after the '='.
    log_->push_back("intfStatus " + k.stdString() + "=" + static_cast<CauseStatus const*>(notifier())->intfStatus(k).stdString());
  }

 private:
  Log* log_;
};

// Sets both flags first and binds the entity last, so the binding is made with the chosen strength
// already in place. With weak set, the observer does not keep the entity alive, which the teardown
// test depends on. The caller holds the returned pointer for as long as the observer is needed.
template <class Observer>
Ptr<Observer> watch(Vor::PtrInterface const* entity, Log* log, bool weak = false) {
  Ptr<Observer> o = new Observer(log);
  o->isWeakReferenceIs(weak);
  o->isRegisteredNotifieeIs(true);
  o->notifierIs(Ptr<Vor::PtrInterface const>(entity));
  return o;
}

// A map of one entity as the shared table works it: keys as text (a collection key as "name|key").
struct TextMap {
  std::string name;
  // Setting and reading go through text for both key types, so that one list of steps can drive
  // maps whose keys differ in type.
  std::function<void(std::string const&, std::string const&)> set;
  std::function<std::string(std::string const&)> get;
  // Gives the text of the value that was removed. An absent key and an entry holding the empty
  // value both give "", so the tests tell them apart by the size and the log.
  std::function<std::string(std::string const&)> del;
  std::function<void()> delAll;
  std::function<std::vector<std::string>()> keys;  // in table order
  std::function<U32()> size;
  // Moves by one when an entry is added or removed, and stays put when a value is replaced under
  // its key.
  std::function<U32()> modCount;
};

// K has to be named at each call: it cannot be deduced from a lambda or a plain function passed
// where a std::function is expected. The keys come out in the order of the map's own iteration,
// which the tests compare with the order of the calls.
template <class K, class Map>
std::vector<std::string> keysOf(Map const& map, std::function<std::string(K const&)> const& text) {
  std::vector<std::string> out;
  for (auto const& entry : map) out.push_back(text(entry.key));
  return out;
}

// Each lambda captures by value, so the returned maps hold their own references to the node and
// the cause. The three entries differ in the member they call and, for attrCollection, in the
// conversion of the key by collectionKey on the way in and keyText on the way out.
std::vector<TextMap> mapsOf(Ptr<GenericConfig> const& node, Ptr<CauseStatus> const& cause) {
  auto const plain = [](String8 const& k) { return k.stdString(); };
  return {
      {"attr", [=](auto const& k, auto const& v) { node->attrIs(k, v); },
       [=](auto const& k) { return node->attr(k).stdString(); }, [=](auto const& k) { return node->attrDel(k).stdString(); },
       [=] { node->attrDelAll(); }, [=] { return keysOf<String8>(node->attr(), plain); }, [=] { return node->attr().size(); },
       [=] { return node->attr().modCount(); }},
      {"attrCollection", [=](auto const& k, auto const& v) { node->attrCollectionIs(collectionKey(k), v); },
       [=](auto const& k) { return node->attrCollection(collectionKey(k)).stdString(); },
       [=](auto const& k) { return node->attrCollectionDel(collectionKey(k)).stdString(); },
       [=] { node->attrCollectionDelAll(); },
       [=] { return keysOf<CollectionConfig>(node->attrCollection(), keyText); },
       [=] { return node->attrCollection().size(); }, [=] { return node->attrCollection().modCount(); }},
      {"intfStatus", [=](auto const& k, auto const& v) { cause->intfStatusIs(k, v); },
       [=](auto const& k) { return cause->intfStatus(k).stdString(); },
       [=](auto const& k) { return cause->intfStatusDel(k).stdString(); }, [=] { cause->intfStatusDelAll(); },
       [=] { return keysOf<String8>(cause->intfStatus(), plain); }, [=] { return cause->intfStatus().size(); },
       [=] { return cause->intfStatus().modCount(); }},
  };
}

// Runs the same steps over the three maps. An addition moves both size and modification count, a
// replacement moves neither, and a set to the value already held is not even heard.
TEST(ConfigCheckMaps, SetReplaceRemoveAndRemoveAllNotifyOnceAndCountAsTheTablesSay) {
  Ptr<GenericConfig> const node = MlagP2p::ConfigCheck::genericConfigFactory("node");
  Ptr<CauseStatus> const cause = MlagP2p::Errdisable::causeStatusFactory("bpduguard");
  // Both observers share this log, so a call from the wrong entity or the wrong map would turn up
  // as an extra line and fail the comparison.
  Log log;
  auto const nodeHeard = watch<NodeHeard>(node.ptr(), &log);
  auto const causeHeard = watch<CauseHeard>(cause.ptr(), &log);
  for (TextMap const& m : mapsOf(node, cause)) {
    SCOPED_TRACE(m.name);
    // The collection keys are picked for their hashes: "a|b" and "b|a" have the same one, so two
    // distinct keys collide in the table, and "a|a" hashes to 0. For the maps with plain string
    // keys the third key is the empty string, which is a key like another.
    std::string const a = m.name == "attrCollection" ? "a|b" : "Ethernet1";
    std::string const b = m.name == "attrCollection" ? "b|a" : "Ethernet2";
    std::string const c = m.name == "attrCollection" ? "a|a" : "";
    struct Step {
      char const* what;
      // Every act returns a string so that all steps have one signature; those that merely set
      // something return the empty string.
      std::function<std::string()> act;  // what the step returns, if anything
      std::string returned;
      Log heard;
      U32 size;
      int modCounted;  // the modification count's change
    };
    // The steps build on each other and cannot be reordered: each starts from the table the one
    // before left. The sizes run 1, 1, 1, 2, 3, 3, 3, 2, 2, and the modification count gains 4 in
    // all, three additions and one removal.
    std::vector<Step> const steps = {
        {"a new key", [&] { m.set(a, "up"); return std::string(); }, "", {m.name + " " + a + "=up"}, 1, 1},
        {"the same value again", [&] { m.set(a, "up"); return std::string(); }, "", {}, 1, 0},
        {"another value, in place", [&] { m.set(a, "down"); return std::string(); }, "", {m.name + " " + a + "=down"}, 1, 0},
        {"the empty value", [&] { m.set(b, ""); return std::string(); }, "", {m.name + " " + b + "="}, 2, 1},
        {"a third key", [&] { m.set(c, "x"); return std::string(); }, "", {m.name + " " + c + "=x"}, 3, 1},
        {"reading an absent key", [&] { return m.get("absent|key"); }, "", {}, 3, 0},
        {"reading the empty value", [&] { return m.get(b); }, "", {}, 3, 0},
        {"removing a present key: the handler finds it gone", [&] { return m.del(a); }, "down", {m.name + " " + a + "="}, 2, 1},
        {"removing an absent key", [&] { return m.del(a); }, "", {}, 2, 0},
    };
    // The baseline is read from the map and then carried from step to step, so the test depends on
    // the change each step makes and not on the count a new table starts with.
    U32 mod = m.modCount();
    for (Step const& s : steps) {
      SCOPED_TRACE(s.what);
      log.clear();
      // The act runs here, within the comparison, so the checks of the log, the size and the count
      // must come after it.
      EXPECT_EQ(s.act(), s.returned);
      EXPECT_EQ(log, s.heard);
      EXPECT_EQ(m.size(), s.size);
      EXPECT_EQ(m.modCount(), mod + U32(s.modCounted));
      mod = m.modCount();
    }
    // Replacing a value keeps its entry's place.
    std::vector<std::string> const order = m.keys();
    // At this point the map holds the second and third keys; the first went in the removal step.
    // The second key still has the empty value, so this set changes it and is a true replacement.
    m.set(b, "again");
    EXPECT_EQ(m.keys(), order);
    // Removing all: one call per entry, in table order.
    log.clear();
    // The expected lines end in a bare '=', which shows that each entry is already out of the map
    // when its call is made. For the second key an earlier call would have read "again".
    m.delAll();
    Log expected;
    for (std::string const& k : order) expected.push_back(m.name + " " + k + "=");
    EXPECT_EQ(log, expected);
    EXPECT_EQ(m.size(), 0u);
    log.clear();
    // Removing all from an empty map calls nobody.
    m.delAll();
    EXPECT_TRUE(log.empty());
  }
}

// Checks the walk against an order worked out from the keys alone by the helper inMapOrder, so the
// order rests on neither the insertions nor the kind of entity that holds the map.
TEST(ConfigCheckMaps, TheTablesWalkInTheOrderOfTheirKeysHashesBitReversedThenOfTheKeys) {
  Ptr<GenericConfig> const node = MlagP2p::ConfigCheck::genericConfigFactory("node");
  Ptr<CauseStatus> const cause = MlagP2p::Errdisable::causeStatusFactory("errdisable");
  std::vector<String8> texts;
  // Forty names and the empty string make 41 text keys; the two loops below make 4 x 4 = 16
  // collection keys, among them four with two equal strings.
  for (int i = 0; i < 40; ++i) texts.emplace_back("Ethernet" + std::to_string(i));
  texts.emplace_back("");
  std::vector<CollectionConfig> keys;
  for (char const* x : {"a", "b", "c", ""})
    for (char const* y : {"a", "b", "c", ""}) keys.emplace_back(x, y);
  // The keys go in from last to first. A table that kept the order of insertion would walk them in
  // reverse and fail the comparison below.
  for (auto it = texts.rbegin(); it != texts.rend(); ++it) {
    node->attrIs(*it, "v");
    cause->intfStatusIs(*it, "v");
  }
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) node->attrCollectionIs(*it, "v");
  std::vector<String8> walked, walkedCause;
  for (auto const& e : node->attr()) walked.push_back(e.key);
  for (auto const& e : cause->intfStatus()) walkedCause.push_back(e.key);
  // The reference order comes from the keys in their first arrangement, while the table got them
  // backwards.
  EXPECT_EQ(walked, TestSupport::inMapOrder(texts));
  // Two tables of different entities with the same keys walk alike, since nothing but the key
  // enters into the order.
  EXPECT_EQ(walkedCause, walked);
  std::vector<CollectionConfig> collection;
  for (auto const& e : node->attrCollection()) collection.push_back(e.key);
  EXPECT_EQ(collection, TestSupport::inMapOrder(keys));
  // Equal strings hash to 0 and come first: (a, a) before (b, b) before (c, c); (a, b) and (b, a)
  // share a hash, the lesser first.
  EXPECT_EQ(keyText(collection[0]), "|");
  // Four keys hash to 0: ("", ""), ("a", "a"), ("b", "b") and ("c", "c"). Zero reversed is still
  // zero, the least value, so they take the first places, and among equal hashes the lesser key
  // goes first: the empty one at 0, then "a|a" at 1.
  EXPECT_EQ(keyText(collection[1]), "a|a");
  // Gives the place of a key in the walk; a key not found would give the number of entries, 16
  // here.
  auto const at = [&](char const* text) {
    return std::find(collection.begin(), collection.end(), collectionKey(text)) - collection.begin();
  };
  // The two keys share one hash, so they are neighbours, and the comparison of the keys themselves
  // puts "a|b" before "b|a".
  EXPECT_EQ(at("b|a"), at("a|b") + 1);
  EXPECT_EQ(CollectionConfig("a", "b").hash(), CollectionConfig("b", "a").hash());
}

// Runs one life of a child through both collections of a root: made, asked for again, removed,
// made anew, and removed with all the others. The root's observer stays bound throughout, so each
// stage clears the log before it looks.
TEST(ConfigCheckChildren, AChildIsMadeOnceByNameAndRemovedWithItsSubtreeWhole) {
  Ptr<GenericConfig> const root = MlagP2p::ConfigCheck::genericConfigFactory("root");
  Log log;
  auto const heard = watch<NodeHeard>(root.ptr(), &log);
  struct Collection {
    char const* name;
    // The id a child reports as its parentAttrId, which tells which of its parent's two
    // collections it was made in.
    Vor::AttributeId id;
    std::function<Ptr<GenericConfig>(Name const&)> is, find, del;
    std::function<void()> delAll;
    std::function<U32()> size, modCount;
  };
  // The lambdas capture root by reference and are therefore limited to this test's scope.
  std::vector<Collection> const collections = {
      {"nestedIntfConfig", 261, [&](Name const& n) { return root->nestedIntfConfigIs(n); },
       [&](Name const& n) { return root->nestedIntfConfig(n); }, [&](Name const& n) { return root->nestedIntfConfigDel(n); },
       [&] { root->nestedIntfConfigDelAll(); }, [&] { return root->nestedIntfConfig().size(); },
       [&] { return root->nestedIntfConfig().modCount(); }},
      {"nestedGlobalConfig", 262, [&](Name const& n) { return root->nestedGlobalConfigIs(n); },
       [&](Name const& n) { return root->nestedGlobalConfig(n); }, [&](Name const& n) { return root->nestedGlobalConfigDel(n); },
       [&] { root->nestedGlobalConfigDelAll(); }, [&] { return root->nestedGlobalConfig().size(); },
       [&] { return root->nestedGlobalConfig().modCount(); }},
  };
  for (Collection const& c : collections) {
    SCOPED_TRACE(c.name);
    std::string const n = c.name;
    log.clear();
    // Kept in a local pointer for the whole pass: the child must survive its removal below so that
    // its contents can still be read.
    Ptr<GenericConfig> const child = c.is("Ethernet1");
    // The handler already finds the child, so the insertion comes before the call.
    EXPECT_EQ(log, Log{n + " Ethernet1=found"});
    EXPECT_EQ(child->name(), Name("Ethernet1"));
    EXPECT_EQ(child->parent(), root.ptr());
    EXPECT_EQ(child->parentAttrId(), c.id);
    EXPECT_EQ(child->fullName(), "root/Ethernet1");
    // Something is put into the parameter name, the map and the child collection, so that the
    // later checks can tell this child from a fresh one.
    child->paramNameIs("interface");
    child->attrIs("speed", "100g");
    child->nestedGlobalConfigIs("grandchild")->attrIs("mode", "on");

    // Asked again, the same child, unchanged, and nobody told.
    log.clear();
    // The modification count backs up the silence of the log: the repeated request leaves the
    // table itself untouched as well.
    U32 const mod = c.modCount();
    EXPECT_EQ(c.is("Ethernet1").ptr(), child.ptr());
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(c.modCount(), mod);
    EXPECT_EQ(child->paramName(), "interface");

    // Removed: it keeps what it holds, loses its parent, and the handler finds it gone.
    EXPECT_EQ(c.del("Ethernet1").ptr(), child.ptr());
    EXPECT_EQ(log, Log{n + " Ethernet1=none"});
    // The parent pointer is cleared, but the attribute id stays at 261 or 262, so parentAttrId
    // alone does not say that a child is still attached.
    EXPECT_EQ(child->parent(), nullptr);
    EXPECT_EQ(child->parentAttrId(), c.id);
    EXPECT_EQ(child->attr("speed"), "100g");
    // The grandchild hangs on the removed child and not on the root, so it stays reachable for as
    // long as the child is held.
    EXPECT_TRUE(child->nestedGlobalConfig("grandchild"));
    log.clear();
    // Removing an absent name gives null and calls nobody.
    EXPECT_EQ(c.del("Ethernet1"), nullptr);
    EXPECT_EQ(c.find("Ethernet1"), nullptr);
    EXPECT_TRUE(log.empty());

    // Asked again after its removal: a new, empty child.
    Ptr<GenericConfig> const again = c.is("Ethernet1");
    // The old child is still held by its local pointer, so its address cannot have been reused and
    // different pointers do mean different children.
    EXPECT_NE(again.ptr(), child.ptr());
    EXPECT_EQ(again->paramName(), "");
    EXPECT_EQ(again->attr().size(), 0u);

    // Removing all: one call per child, in table order.
    for (char const* name : {"b", "a", ""}) c.is(name);
    std::vector<Name> names;
    for (Name const& name : {Name("Ethernet1"), Name("b"), Name("a"), Name("")}) names.push_back(name);
    log.clear();
    // Each line ends in "=none": a child is gone from the table by the time its own call is made.
    c.delAll();
    Log expected;
    for (Name const& name : TestSupport::inMapOrder(names)) expected.push_back(n + " " + name.string().stdString() + "=none");
    EXPECT_EQ(log, expected);
    EXPECT_EQ(c.size(), 0u);
  }
  // One name in both collections: two distinct children.
  Ptr<GenericConfig> const intf = root->nestedIntfConfigIs("shared");
  Ptr<GenericConfig> const global = root->nestedGlobalConfigIs("shared");
  // The name is looked up within one collection at a time, so the same name in the other is no
  // clash.
  EXPECT_NE(intf.ptr(), global.ptr());
  EXPECT_EQ(intf->parentAttrId(), 261);
  EXPECT_EQ(global->parentAttrId(), 262);
}

// Lets the last reference to a tree go and compares what is heard with the order of the teardown.
// The observers outlive the nodes they watched.
TEST(ConfigCheckChildren, TearingATreeDownTellsEachNodesObserversOfItsOwnChildrenDepthFirst) {
  Log log;
  // Weak observers, as agents are: they keep no node alive.
  std::vector<Ptr<NodeHeard>> heard;
  {
    // The one lasting reference to the tree. The handles taken below end with their statements or
    // with each turn of the loop, so leaving this block is what starts the teardown.
    Ptr<GenericConfig> const r = MlagP2p::ConfigCheck::genericConfigFactory("root");
    for (char const* n : {"b", "a"}) {
      Ptr<GenericConfig> const intf = r->nestedIntfConfigIs(n);
      // The leaf gets a map entry but no observer, so nothing is expected from the leaf itself
      // when it goes.
      intf->nestedIntfConfigIs("leaf")->attrIs("k", "v");
      intf->nestedGlobalConfigIs("leaf");
      heard.push_back(watch<NodeHeard>(intf.ptr(), &log, true));
    }
    r->nestedGlobalConfigIs("g")->attrIs("k", "v");
    r->attrIs("k", "v");
    r->attrCollectionIs(CollectionConfig("x", "y"), "v");
    heard.push_back(watch<NodeHeard>(r.ptr(), &log, true));
    // Drops the lines from building the tree; what is in the log afterwards comes from the
    // teardown that follows at the closing brace.
    log.clear();
  }
  // The root's per-interface children first, in table order, each removal told to the root's
  // observers and the child then torn down, telling its own observers of its own children (per
  // interface, then global); then the root's global child. No call for the maps' entries.
  std::vector<Name> const intfOrder = TestSupport::inMapOrder(std::vector<Name>{"a", "b"});
  Log expected;
  // Three lines for each per-interface child: the first is heard by the root's observer, the other
  // two by the child's own observer, about its two leaves. The lines do not name their observer,
  // so it is their order that shows the depth-first walk.
  for (Name const& n : intfOrder) {
    expected.push_back("nestedIntfConfig " + n.string().stdString() + "=none");
    expected.push_back("nestedIntfConfig leaf=none");
    expected.push_back("nestedGlobalConfig leaf=none");
  }
  expected.push_back("nestedGlobalConfig g=none");
  // The calls to onZeroReferences are taken out first, so the test fixes neither their number nor
  // their place among the others.
  log.erase(std::remove(log.begin(), log.end(), "zeroReferences"), log.end());
  EXPECT_EQ(log, expected);
  for (auto const& h : heard) EXPECT_EQ(h->notifier(), nullptr) << "a torn-down node unbinds its weak observers";
}

// Puts an observer that throws beside one that does not. Each change must reach both, must not
// throw at the setter's caller, and must be counted on the observer that failed.
TEST(ConfigCheckNotification, ScalarsNotifyOnChangeAndAThrowingObserverIsToldTheAttribute) {
  Ptr<GenericConfig> const node = MlagP2p::ConfigCheck::genericConfigFactory("node");
  Ptr<CauseStatus> const cause = MlagP2p::Errdisable::causeStatusFactory("cause");
  Log log;
  auto const first = watch<NodeHeard>(node.ptr(), &log);
  // Both observers write to one log, so a change shows as two equal lines. A single line would
  // mean that the exception kept one of them from being called.
  first->throws = true;
  auto const second = watch<NodeHeard>(node.ptr(), &log);
  auto const firstCause = watch<CauseHeard>(cause.ptr(), &log);
  // One call on the node with what it leads to. The exception field is the id of the attribute the
  // throwing observer is told; 0 stands for a call that notifies nobody, after which its counter
  // must not have moved.
  struct Case {
    char const* what;
    std::function<void()> act;
    Log heard;  // by both observers
    Vor::AttributeId exception;
  };
  // The order matters: each "the same" case repeats the value set by the case just before it. The
  // last case passes false and is heard all the same, so that setter does not go by a change of
  // value.
  std::vector<Case> const cases = {
      {"paramName", [&] { node->paramNameIs("p"); }, {"paramName", "paramName"}, 258},
      {"the same paramName", [&] { node->paramNameIs("p"); }, {}, 0},
      {"attr", [&] { node->attrIs("k", "v"); }, {"attr k=v", "attr k=v"}, 259},
      {"attrCollection", [&] { node->attrCollectionIs(CollectionConfig("c", "k"), "v"); },
       {"attrCollection c|k=v", "attrCollection c|k=v"}, 260},
      {"nestedIntfConfig", [&] { node->nestedIntfConfigIs("i"); }, {"nestedIntfConfig i=found", "nestedIntfConfig i=found"}, 261},
      {"nestedGlobalConfig", [&] { node->nestedGlobalConfigIs("g"); },
       {"nestedGlobalConfig g=found", "nestedGlobalConfig g=found"}, 262},
      {"isNondestructing", [&] { node->isNondestructingIs(true); }, {"isNondestructing", "isNondestructing"}, 6},
      {"the same isNondestructing", [&] { node->isNondestructingIs(true); }, {}, 0},
      {"zeroReferences, whatever its flag", [&] { node->zeroReferencesIs(false); }, {"zeroReferences", "zeroReferences"}, 5},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    // The counter adds up over all the cases, so each one is measured against its value just
    // before.
    U32 const before = first->notificationExceptions();
    // The runtime_error thrown by the first observer does not come out of the setter; it turns
    // into a count and an attribute id on that observer.
    EXPECT_NO_THROW(c.act());
    EXPECT_EQ(log, c.heard);
    if (c.exception) {
      EXPECT_EQ(first->notificationExceptions(), before + 1);
      EXPECT_EQ(first->lastNotificationException(), c.exception);
    } else {
      EXPECT_EQ(first->notificationExceptions(), before);
    }
    // The failure is charged to the observer that threw, and the other one's counter stays at 0.
    EXPECT_EQ(second->notificationExceptions(), 0u);
  }
  // Undoes what a case above set. This change is heard too, so the log is cleared after it and not
  // before.
  node->isNondestructingIs(false);
  log.clear();
  cause->intfStatusIs("Ethernet1", "errdisabled");
  // Both calls change the flag, to true and back, so both are heard and the last comparison
  // expects the line twice.
  cause->isNondestructingIs(true);
  cause->isNondestructingIs(false);
  EXPECT_EQ(log, (Log{"intfStatus Ethernet1=errdisabled", "isNondestructing", "isNondestructing"}));
}

TEST(ConfigCheckNotification, AttributeNamesAreTheTypesThenTheFrameworks) {
  Ptr<GenericConfig> const node = MlagP2p::ConfigCheck::genericConfigFactory("node");
  Ptr<CauseStatus> const cause = MlagP2p::Errdisable::causeStatusFactory("cause");
  std::vector<std::pair<Vor::AttributeId, char const*>> const names = {
      {258, "paramName"}, {259, "attr"}, {260, "attrCollection"}, {261, "nestedIntfConfig"}, {262, "nestedGlobalConfig"},
      {263, "unknown"}, {6, "isNondestructing"}};
  // The last id of the type is 262, so 263 gives "unknown", while 6 is an attribute the framework
  // supplies.
  for (auto const& [id, name] : names) EXPECT_EQ(node->attributeString(id), name) << id;
  // Ids are counted per type: 258 is paramName on the node but intfStatus here, so an id means
  // nothing without its type.
  EXPECT_EQ(cause->attributeString(258), "intfStatus");
  EXPECT_EQ(cause->attributeString(259), "unknown");
  EXPECT_TRUE(node->vorHasAttrLogInterface());
  EXPECT_TRUE(cause->vorHasAttrLogInterface());
}

// ---------------------------------------------------------------------------------------------
// The collection key

std::string const kHead = "Value('MlagP2p::ConfigCheck::CollectionConfig', ** {";

// Each text is parsed and printed again, so one comparison covers both directions. The printed
// form names both attributes in a fixed order, whatever the text left out or swapped.
TEST(CollectionConfigValue, TextFormParserOrderingAndHash) {
  CollectionConfig const ab("a", "b"), ba("b", "a"), aa("a", "a"), az("a", "z"), none;
  // The expected string is the printed value when the text parses and the message when it does
  // not; the two forms cannot be confused, as a printed value starts with "Value(".
  struct Case {
    char const* what;
    std::string text;
    std::string expected;  // the value's text form, or the error
  };
  // In the last case kHead has 52 characters, "})" adds two and the blank one more, so the x
  // stands at offset 55 counted from 0, the column in the message.
  std::vector<Case> const cases = {
      {"the default value", kHead + "'collectionName': '', 'key': ''})", kHead + "'collectionName': '', 'key': ''})"},
      {"a value", kHead + "'collectionName': 'vlan', 'key': '10'})", kHead + "'collectionName': 'vlan', 'key': '10'})"},
      {"key first", kHead + "'key': 'k', 'collectionName': 'c'})", kHead + "'collectionName': 'c', 'key': 'k'})"},
      {"one attribute", kHead + "'key': 'k'})", kHead + "'collectionName': '', 'key': 'k'})"},
      {"no attribute", kHead + "})", kHead + "'collectionName': '', 'key': ''})"},
      {"blanks where the form has none", " Value ( 'MlagP2p::ConfigCheck::CollectionConfig' , ** { 'key' : 'k' } ) ",
       kHead + "'collectionName': '', 'key': 'k'})"},
      {"an attribute twice keeps the last", kHead + "'key': 'x', 'key': 'y'})", kHead + "'collectionName': '', 'key': 'y'})"},
      {"the hash is not an attribute of the text", kHead + "'hash': 0})", "CollectionConfig has no such attribute: hash"},
      {"an unknown attribute", kHead + "'name': 'x'})", "CollectionConfig has no such attribute: name"},
      {"ending after the brace", kHead, "premature end of value type CollectionConfig"},
      {"text after the value", kHead + "}) x", "junk at column 55 deserializing " + kHead + "}) x"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    std::string got;
    try {
      got = MlagP2p::ConfigCheck::valueToStrep(Vor::strepToValue<CollectionConfig>(String8(c.text))).stdString();
    } catch (Vor::RangeException const& e) {
      // Just the range error is turned into text; an exception of another type would leave the
      // loop and fail the test.
      got = e.message().stdString();
    }
    EXPECT_EQ(got, c.expected);
  }
  // A bad string value names its attribute.
  EXPECT_NE(rangeError([&] { Vor::strepToValue<CollectionConfig>(String8(kHead + "'key': 5})")); }).find("key"),
            std::string::npos);
  // Equality and the ordering, collectionName first.
  EXPECT_NE(ab, ba);
  EXPECT_TRUE(ab < ba && !(ba < ab));
  // The names decide before the keys are looked at: "a" is less than "b", although the key "z" is
  // greater than "a".
  EXPECT_TRUE(az < ba);
  EXPECT_TRUE(ab <= ab && ab <= ba && !(ba <= ab));
  EXPECT_TRUE(ba > ab && !(ab > ab));
  EXPECT_TRUE(ab >= ab && !(ab >= ba));
  // The operator ! is true for the default value, however it was made.
  EXPECT_TRUE(!none && !CollectionConfig("", ""));
  EXPECT_FALSE(!aa);
  // The hash: the XOR of the strings' hashes, the same both ways round, 0 for equal strings.
  EXPECT_EQ(ab.hash(), String8("a").hash() ^ String8("b").hash());
  EXPECT_EQ(ab.hash(), ba.hash());
  // Two equal strings cancel out in an XOR, so every such key lands on hash 0. Equal hashes
  // therefore do not mean equal keys.
  EXPECT_EQ(aa.hash(), 0u);
  EXPECT_EQ(none.hash(), 0u);
  // A copy is equal, and its text form too.
  CollectionConfig const copy = ab;
  EXPECT_EQ(copy, ab);
  // With nothing thrown the helper gives a text that does not contain "key", so the check of the
  // bad string value above cannot pass merely because no error came.
  EXPECT_EQ(TestSupport::rangeError([] {}), "<no error>");
}

TEST(CollectionConfigValue, OnTheAttributeLogItIsItsTwoStrings) {
  // The length of 300 is more than a single byte can count, so the key also tests the length
  // written before the string.
  CollectionConfig const value("interface", std::string(300, 'k'));
  Ptr<Vor::NboAttrLog::Out> const out = new Vor::NboAttrLog::Out;
  out << value;
  std::vector<U8> const bytes = out->bytes();
  // The reference is built from two plain string writes, so the comparison would catch a tag, a
  // count or a separator around them, or the strings in the other order.
  Ptr<Vor::NboAttrLog::Out> const expected = new Vor::NboAttrLog::Out;
  expected->writeString("interface");
  expected->writeString(std::string(300, 'k'));
  EXPECT_EQ(bytes, expected->bytes());
  Vor::NboAttrLog::In in(bytes);
  EXPECT_EQ(CollectionConfig(&in, Vor::StreamBogon()), value);
  // The constructor reads exactly what was written; bytes left over would be taken for the start
  // of the next item on a shared log.
  EXPECT_EQ(in.remaining(), 0u);
}

// Each case sends one operation to a wrapper and compares its result or its error as text. A const
// wrapper answers reads, but refuses changes with an error of its own.
TEST(CollectionConfigValue, TheReflectiveInterfaceReadsComparesAndRefusesEveryWrite) {
  auto const wrapped = [](CollectionConfig const& v, bool isConst = false) {
    return CollectionConfig::GenericIf_::GenericIf_Is(v, isConst);
  };
  Ptr<Vor::GenericIf> const w = wrapped(CollectionConfig("a", "b"));
  Ptr<Vor::GenericIf> const c = wrapped(CollectionConfig("a", "b"), true);
  Ptr<Vor::GenericIf> const other = wrapped(CollectionConfig("b", "a"));
  // A second wrapper of an equal value, so that the case "== an equal" compares contents and not
  // one object with itself.
  Ptr<Vor::GenericIf> const same = wrapped(CollectionConfig("a", "b"));
  struct Case {
    char const* what;
    Ptr<Vor::GenericIf> on;
    Vor::AttributeId id;
    U32 op;
    // Takes the place of the index in the call. For a comparison it carries the other operand, and
    // the value argument stays null throughout.
    Ptr<Vor::GenericIf const> arg;
    std::string expected;
  };
  std::string const hash = std::to_string(String8("a").hash() ^ String8("b").hash());
  // The cases also fix the order of the checks. Op 1 on hash with an index is a bad index, and
  // without one is not supported, so the index is looked at first; a set through the const wrapper
  // gives the const error and not "not supported", so constness comes before both.
  std::vector<Case> const cases = {
      {"collectionName", w, 2, 0, nullptr, "Vor::String8 'a'"},
      {"key", w, 3, 0, nullptr, "Vor::String8 'b'"},
      {"hash, not bit-reversed", w, 4, 0, nullptr, "U32 " + hash},
      {"an index on collectionName", w, 2, 0, str("x"), "bad index: collectionName"},
      {"an index on hash", w, 4, 1, str("x"), "bad index: hash"},
      {"a set", w, 3, 128, nullptr, "not supported: key 128"},
      {"a count", w, 4, 1, nullptr, "not supported: hash 1"},
      {"a set through a const wrapper", c, 2, 128, nullptr, kConstError},
      {"code 200 through a const wrapper", c, 0, 200, nullptr, kConstError},
      {"a read through a const wrapper", c, 2, 0, nullptr, "Vor::String8 'a'"},
      {"== another", w, 0, 256, other, "bool False"},
      {"== an equal", w, 0, 256, same, "bool True"},
      {"!= another", w, 0, 257, other, "bool True"},
      {"> another", w, 0, 258, other, "bool False"},
      {"< another", w, 0, 259, other, "bool True"},
      {">= an equal", w, 0, 260, same, "bool True"},
      {"<= another", w, 0, 261, other, "bool True"},
      {"the default", w, 0, 262, nullptr, "bool False"},
      {"the default of the default", wrapped(CollectionConfig()), 0, 262, nullptr, "bool True"},
      {"a comparison without its argument", w, 0, 258, nullptr, "type error: vorOpArg"},
      {"a comparison with another type", w, 0, 256, str("a"), "type error: Vor::String8"},
      {"an attribute it has not", w, 5, 0, nullptr, "unknown attribute: 5"},
  };
  for (Case const& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(outcome([&] { return k.on->attributeOp(Op(k.id, k.op), k.arg, nullptr); }), k.expected);
  }
  EXPECT_EQ(w->attributeId(Name("collectionName")), 2);
  EXPECT_EQ(w->attributeId(Name("key")), 3);
  EXPECT_EQ(w->attributeId(Name("hash")), 4);
  EXPECT_EQ(w->strRep(), kHead + "'collectionName': 'a', 'key': 'b'})");
  EXPECT_EQ(outcome([&] { return Ptr<Vor::GenericIf>(static_cast<Vor::GenericIf*>(w->voidPtrIs(Vor::Builtin<bool>::_fwkType()))); }),
            "type error: CollectionConfig");
  // A clone holds a copy with the same constness; valIs replaces the value whatever the flag.
  auto* const held = dynamic_cast<CollectionConfig::GenericIf_*>(c.ptr());
  ASSERT_NE(held, nullptr);
  // Cloned before the value is replaced: the clone still reads ('a', 'b') afterwards, which shows
  // that the two do not share a value.
  Ptr<Vor::GenericIf> const cloned = c->clone();
  held->valIs(CollectionConfig("x", "y"));
  EXPECT_EQ(c->strRep(), kHead + "'collectionName': 'x', 'key': 'y'})");
  EXPECT_EQ(cloned->strRep(), kHead + "'collectionName': 'a', 'key': 'b'})");
  // The clone refuses a removal with the const error, so the flag was copied along with the value.
  EXPECT_EQ(outcome([&] { return cloned->attributeOp(Op(2, 129), nullptr, nullptr); }), kConstError);
}

// The list may have no element or exactly two. Missing elements are reported by attribute name, a
// surplus one by the type's name, and an element of the wrong type by its own type.
TEST(CollectionConfigValue, TheListConstructorTakesItsTwoStringsByPositionAndTheDescriptorEveryForm) {
  auto const made = [](Ptr<Vor::GenericIf const> const& args) {
    return outcome([&] { return CollectionConfig::GenericIf_::genericIfListConstructor(args); });
  };
  struct Case {
    char const* what;
    Ptr<Vor::GenericIf const> args;
    std::string expected;
  };
  std::vector<Case> const cases = {
      {"no element: the default", list({}), "MlagP2p::ConfigCheck::CollectionConfig " + kHead + "'collectionName': '', 'key': ''})"},
      {"two elements", list({str("vlan"), str("10")}),
       "MlagP2p::ConfigCheck::CollectionConfig " + kHead + "'collectionName': 'vlan', 'key': '10'})"},
      {"one element", list({str("vlan")}), "type error: key"},
      {"three elements", list({str("a"), str("b"), str("c")}), "unknown argument: CollectionConfig"},
      {"a missing first element", list({nullptr, str("b")}), "type error: collectionName"},
      {"a missing second element", list({str("a"), nullptr}), "type error: key"},
      {"an element of another type refuses itself", list({TestSupport::u32(1), str("b")}), "type error: U32"},
      {"no list", str("a"), "type error: Vor::GenericIf::List_"},
      {"nothing", nullptr, "type error: Vor::GenericIf::List_"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(made(c.args), c.expected);
  }
  Ptr<Vor::GenericIf> const fromList = CollectionConfig::GenericIf_::genericIfListConstructor(list({str("a"), str("b")}));
  // A value built from a list belongs to its wrapper and can be replaced, so the wrapper is not
  // const.
  EXPECT_FALSE(dynamic_cast<CollectionConfig::GenericIf_*>(fromList.ptr())->isConst());

  Vor::VorType const* const type = CollectionConfig::_fwkType();
  // Asked twice, the type gives the same descriptor, which lets descriptors be compared by
  // address.
  EXPECT_EQ(type, CollectionConfig::_fwkType());
  EXPECT_EQ(type->name(), Name("CollectionConfig"));
  EXPECT_EQ(type->base(), nullptr);
  CollectionConfig const value("c", "k");
  // The descriptor is given an untyped address, so the pointer must really point to a
  // CollectionConfig; nothing in the call can check that.
  EXPECT_EQ(describe(type->genericIf(static_cast<void const*>(&value), true)),
            "MlagP2p::ConfigCheck::CollectionConfig " + kHead + "'collectionName': 'c', 'key': 'k'})");
  // A null address gives the default value. The cast picks the overload that takes an address.
  EXPECT_EQ(describe(type->genericIf(static_cast<void const*>(nullptr), false)),
            "MlagP2p::ConfigCheck::CollectionConfig " + kHead + "'collectionName': '', 'key': ''})");
  EXPECT_EQ(describe(type->genericIf(String8(kHead + "'key': 'k'})"), false)),
            "MlagP2p::ConfigCheck::CollectionConfig " + kHead + "'collectionName': '', 'key': 'k'})");
  // The text route reads the whole text, so characters after the value are an error here just as
  // in strepToValue.
  EXPECT_EQ(outcome([&] { return type->genericIf(String8(kHead + "}) junk"), false); }),
            "range error: junk at column 55 deserializing " + kHead + "}) junk");
  Ptr<Vor::GenericIf> const fromGeneric = type->genericIf(list({str("x"), str("y")}).ptr(), true);
  EXPECT_EQ(fromGeneric->strRep(), kHead + "'collectionName': 'x', 'key': 'y'})");
  // The list route was asked for a const wrapper with true, yet the result is not const: here the
  // flag has no effect.
  EXPECT_FALSE(dynamic_cast<CollectionConfig::GenericIf_*>(fromGeneric.ptr())->isConst());
}

}  // namespace
