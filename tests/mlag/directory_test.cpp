// Mlag::VirtualMacConfigDir and its children, Mlag::VirtualMacConfig: find-or-create, removal, the
// link between a child and its directory, what a dying directory tells its observers, the
// children's entries, and both types' reflective operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Orvek/EthAddr.h"
#include "Vor/GenericIf.h"
#include "Vor/GenericIfEntity.h"
#include "Vor/HashMap.h"
#include "Vor/NboAttrLog.h"
#include "mlag/Config.h"
#include "support/Reflective.h"

namespace {

using TestSupport::boolW;
using TestSupport::describe;
using TestSupport::inMapOrder;
using TestSupport::kConstError;
using TestSupport::list;
using TestSupport::nameW;
using TestSupport::outcome;
using TestSupport::str;
using TestSupport::u32;

using Mlag::HostEntryKey;
using Mlag::VirtualMacConfig;
using Mlag::VirtualMacConfigDir;
using Orvek::EthAddr;
using Vor::AttributeId;
using Vor::GenericIf;
using Vor::Ptr;
using Vor::String8;
using Op = Vor::GenericIf::AttributeOp;
using Log = std::vector<std::string>;

// The first five address bytes are fixed, so two keys differ just by VLAN and last byte. host(10,
// 1) and host(11, 1) carry the same address in different VLANs, which is how the tests show that
// the VLAN is part of the key.
HostEntryKey host(U16 vlan, U8 last) { return HostEntryKey(vlan, EthAddr(0x00, 0x1c, 0x73, 0x00, 0x00, last)); }
// Gives the text form the entry logs are compared in. A generic wrapper of the same key prints the
// same text, so the listener tests can build their expected lines from it too, as "258 " +
// text(key).
std::string text(HostEntryKey const& k) { return Mlag::valueToStrep(k).stdString(); }

// Puts a key in the reflective form that attributeOp takes as its index and
// attributeIteratorKeyConst as its starting key.
Ptr<GenericIf> keyW(HostEntryKey const& k) { return HostEntryKey::GenericIf_::GenericIf_Is(k, false); }

// Listener for a reflective wrapper. The two overloads leave different traces: a keyed change
// becomes "258 'vrrp'", one reported without a key just "258". The deferral tests rely on that
// difference to tell a single change from several merged into one.
class Heard : public Vor::GenericIfEntity::Listener {
 public:
  explicit Heard(Log* log) : log_(log) {}
  void onAttribute(AttributeId id) override { log_->push_back(std::to_string(id)); }
  void onAttribute(AttributeId id, Ptr<GenericIf const> const& key) override {
    log_->push_back(std::to_string(id) + " " + key->strRep().stdString());
  }

 private:
  Log* log_;
};

// Records the directory's keyed notifications as "<key>"; `after` runs after each one.
class DirWatcher : public VirtualMacConfigDir::Notifiee {
 public:
  // The log is borrowed, not owned, which lets a test hand two watchers separate logs or keep one
  // log beyond the watcher.
  explicit DirWatcher(Log* log) : log_(log) {}
  // Builds a watcher and binds it in a fixed order: marked as registered, then given its notifier,
  // then optionally turned weak. A watcher left strong keeps the directory alive, so a test that
  // wants to see the directory die must pass weak = true.
  static Ptr<DirWatcher> watching(Ptr<VirtualMacConfigDir> const& dir, Log* log, bool weak = false) {
    Ptr<DirWatcher> w = new DirWatcher(log);
    w->isRegisteredNotifieeIs(true);
    w->notifierIs(dir);
    if (weak) w->isWeakReferenceIs(true);
    return w;
  }
  // Hook for looking at the directory, changing it or throwing from inside a notification. The key
  // is logged before the hook runs, so it is in the log even when the hook throws, and changes
  // made by the hook appear after it.
  std::function<void(String8 const&)> after;
  // Collects the attribute id passed in when a handler of this watcher has thrown, one element per
  // failed notification.
  std::vector<AttributeId> exceptionIds;
  void onVirtualMacConfig(String8 const& key) override {
    log_->push_back(key.stdString());
    if (after) after(key);
  }
  // The unkeyed and immediate forms write markers of their own. Tests compare the whole log, so an
  // unexpected notification of either kind makes them fail instead of passing unnoticed.
  void onVirtualMacConfig() override { log_->push_back("(all)"); }
  void onVirtualMacConfigvorImmediate() override { log_->push_back("(immediate)"); }
  void onZeroReferences() override { log_->push_back("(zero references)"); }
  void onNotificationException(AttributeId id) override { exceptionIds.push_back(id); }

 private:
  Log* log_;
};

// Does for a child's entries what DirWatcher does for the directory's children. The notification
// carries the key alone, so a handler that wants the value, or wants to know whether the entry
// still exists, has to ask the child.
class EntryWatcher : public VirtualMacConfig::Notifiee {
 public:
  explicit EntryWatcher(Log* log) : log_(log) {}
  static Ptr<EntryWatcher> watching(Ptr<VirtualMacConfig> const& child, Log* log) {
    Ptr<EntryWatcher> w = new EntryWatcher(log);
    w->isRegisteredNotifieeIs(true);
    w->notifierIs(child);
    return w;
  }
  std::function<void(HostEntryKey const&)> after;
  std::vector<AttributeId> exceptionIds;
  void onVirtualMacEntry(HostEntryKey const& key) override {
    log_->push_back(text(key));
    if (after) after(key);
  }
  void onVirtualMacEntry() override { log_->push_back("(all)"); }
  void onNotificationException(AttributeId id) override { exceptionIds.push_back(id); }

 private:
  Log* log_;
};

// Member order matters: the watcher is built from both dir and log, so it comes last. Destruction
// runs in reverse, so the fixture gives up its watcher before the log it writes to and before the
// directory.
class DirectoryTest : public ::testing::Test {
 protected:
  Ptr<VirtualMacConfigDir> dir = Mlag::virtualMacConfigDirFactory(Vor::Name("vmac"));
  Log log;
  Ptr<DirWatcher> watcher = DirWatcher::watching(dir, &log);
};

// ---------------------------------------------------------------------------------------------
// The directory's collection

TEST_F(DirectoryTest, ANewDirectoryIsAnEmptyRoot) {
  EXPECT_EQ(dir->name().string(), "vmac");
  EXPECT_EQ(dir->parent(), nullptr);
  // 136 is what an entity reports while it has not been linked to a parent; a child made on its
  // own reports it as well. Linking by a directory changes it to 258, the id of the collection
  // that holds the child.
  EXPECT_EQ(dir->parentAttrId(), 136);
  EXPECT_EQ(dir->virtualMacConfig().size(), 0u);
  EXPECT_EQ(dir->fwkType(), VirtualMacConfigDir::_fwkType());
  EXPECT_TRUE(dir->vorHasAttrLogInterface());
  // Attribute ids belong to a type. Here 258 is the collection and 259 is already unknown, while
  // in a child 258 is the entry map, 259 the protocol and 260 the first unknown one. Id 6 comes
  // from the framework and means the same in both.
  EXPECT_EQ(dir->attributeString(258), "virtualMacConfig");
  EXPECT_EQ(dir->attributeString(6), "isNondestructing");
  EXPECT_EQ(dir->attributeString(259), "unknown");
}

// The handler looks the child up during the notification and checks its parent, which fixes the
// order inside virtualMacConfigIs: create, insert and link first, notify last. An observer may
// therefore use the child as soon as it hears the key.
TEST_F(DirectoryTest, FindOrCreateMakesTheChildOnceAndLinksIt) {
  VirtualMacConfigDir* const raw = dir.ptr();
  std::vector<bool> linkedWhenTold;
  watcher->after = [&](String8 const& key) {
    Ptr<VirtualMacConfig> const child = raw->virtualMacConfig(key);
    linkedWhenTold.push_back(child && child->parent() == raw);
  };
  // Taken before the first creation so that the check at the end covers both calls: the creation
  // adds one to the count, and the later find adds nothing.
  U32 const mod = dir->virtualMacConfig().modCount();

  Ptr<VirtualMacConfig> const child = dir->virtualMacConfigIs("vrrp");
  ASSERT_TRUE(child);
  EXPECT_EQ(child->protocol(), "vrrp");
  EXPECT_EQ(child->name().string(), "");
  EXPECT_EQ(child->parent(), dir.ptr());
  EXPECT_EQ(child->parentAttrId(), 258);
  EXPECT_EQ(child->virtualMacEntry().size(), 0u);
  EXPECT_EQ(log, Log{"vrrp"});
  EXPECT_EQ(linkedWhenTold, std::vector<bool>{true});

  // The second call with the same key is a plain find. It returns the same object, sends nothing
  // and leaves the modification count alone.
  EXPECT_EQ(dir->virtualMacConfigIs("vrrp").ptr(), child.ptr());
  EXPECT_EQ(dir->virtualMacConfig("vrrp").ptr(), child.ptr());
  EXPECT_EQ(log, Log{"vrrp"});
  EXPECT_EQ(dir->virtualMacConfig().size(), 1u);
  EXPECT_EQ(dir->virtualMacConfig().modCount(), mod + 1);
}

TEST_F(DirectoryTest, KeysAreComparedByContentCaseIncludedAndMayBeEmpty) {
  Ptr<VirtualMacConfig> const lower = dir->virtualMacConfigIs("vrrp");
  Ptr<VirtualMacConfig> const upper = dir->virtualMacConfigIs("VRRP");
  Ptr<VirtualMacConfig> const empty = dir->virtualMacConfigIs("");
  EXPECT_NE(lower.ptr(), upper.ptr());
  EXPECT_EQ(empty->protocol(), "");
  EXPECT_EQ(dir->virtualMacConfig().size(), 3u);
  // The key is assembled at run time so that it does not share storage with the literal "vrrp".
  // Finding the same child then shows that the characters are compared and not the pointers.
  std::string built = "vr";
  built += "rp";
  EXPECT_EQ(dir->virtualMacConfigIs(String8(built)).ptr(), lower.ptr());
  EXPECT_EQ(dir->virtualMacConfig(String8("")).ptr(), empty.ptr());
  EXPECT_EQ(dir->virtualMacConfig(String8("Vrrp")), nullptr);
  EXPECT_EQ(log, (Log{"vrrp", "VRRP", ""}));
}

// newVirtualMacConfig creates, inserts and links the child but tells no observer. A caller that
// uses it directly must follow it with virtualMacConfigNotify if observers are to learn of the
// child; virtualMacConfigIs does both for a new key.
TEST_F(DirectoryTest, NewVirtualMacConfigIsTheCreationStepAlone) {
  U32 const mod = dir->virtualMacConfig().modCount();
  Ptr<VirtualMacConfig> const child = dir->newVirtualMacConfig("varp");
  EXPECT_EQ(child->protocol(), "varp");
  EXPECT_EQ(child->parent(), dir.ptr());
  EXPECT_EQ(child->parentAttrId(), 258);
  EXPECT_EQ(dir->virtualMacConfig("varp").ptr(), child.ptr());
  EXPECT_EQ(dir->virtualMacConfig().modCount(), mod + 1);
  EXPECT_TRUE(log.empty());
  dir->virtualMacConfigNotify("varp");
  // The notify step does not check the collection: a key with no child is announced just the same.
  // A handler must be ready for a look-up that gives null, as it must be after a removal.
  dir->virtualMacConfigNotify("absent");
  EXPECT_EQ(log, (Log{"varp", "absent"}));
}

TEST_F(DirectoryTest, RemovalUnlinksTheChildWhichLivesOnWhileHeld) {
  Ptr<VirtualMacConfig> const child = dir->virtualMacConfigIs("vrrp");
  child->virtualMacEntryIs(host(10, 1), true);
  log.clear();
  VirtualMacConfigDir* const raw = dir.ptr();
  std::vector<bool> presentWhenTold;
  // Records whether the key can still be found during the notification. The expected false means
  // that the child leaves the map before observers hear of it, so a handler cannot reach the
  // removed child through the directory.
  watcher->after = [&](String8 const& key) { presentWhenTold.push_back(bool(raw->virtualMacConfig(key))); };
  U32 const mod = dir->virtualMacConfig().modCount();

  Ptr<VirtualMacConfig> const removed = dir->virtualMacConfigDel("vrrp");
  EXPECT_EQ(removed.ptr(), child.ptr());
  EXPECT_EQ(child->parent(), nullptr);
  // Removal clears the parent pointer but leaves the attribute id at 258. Whether a child is
  // linked must therefore be read from parent(), not from parentAttrId().
  EXPECT_EQ(child->parentAttrId(), 258);
  EXPECT_EQ(log, Log{"vrrp"});
  EXPECT_EQ(presentWhenTold, std::vector<bool>{false});
  EXPECT_EQ(dir->virtualMacConfig().size(), 0u);
  EXPECT_EQ(dir->virtualMacConfig().modCount(), mod + 1);
  EXPECT_TRUE(child->virtualMacEntry(host(10, 1)));

  // Removing a key that is not there returns null, sends no notification and does not count as a
  // modification, so the log and the count stay as the first removal left them.
  EXPECT_EQ(dir->virtualMacConfigDel("vrrp"), nullptr);
  EXPECT_EQ(log, Log{"vrrp"});
  EXPECT_EQ(dir->virtualMacConfig().modCount(), mod + 1);

  // A new child of the same key is a new object.
  EXPECT_NE(dir->virtualMacConfigIs("vrrp").ptr(), child.ptr());
}

TEST_F(DirectoryTest, RemovalThroughAnIterator) {
  Ptr<VirtualMacConfig> const child = dir->virtualMacConfigIs("vrrp");
  log.clear();
  // The remover takes one of the map's own iterators.
  auto const& map = dir->virtualMacConfig();
  auto it = map.begin();
  EXPECT_EQ(dir->virtualMacConfigDel(it).ptr(), child.ptr());
  EXPECT_EQ(child->parent(), nullptr);
  EXPECT_EQ(log, Log{"vrrp"});
  // The end iterator is accepted and means "nothing to remove": the result is null and no one is
  // notified. It is fetched again after the removal instead of being kept from before it.
  auto end = map.end();
  EXPECT_EQ(dir->virtualMacConfigDel(end), nullptr);
  EXPECT_EQ(log, Log{"vrrp"});
}

TEST_F(DirectoryTest, DelAllRemovesEveryChildInIterationOrder) {
  std::vector<String8> const keys = {"vrrp", "varp", "mlag"};
  std::vector<Ptr<VirtualMacConfig>> children;
  for (auto const& k : keys) children.push_back(dir->virtualMacConfigIs(k));
  log.clear();
  // The collection's count rises once per removed child, here by 3, and not once for the whole
  // call.
  U32 const mod = dir->virtualMacConfig().modCount();

  dir->virtualMacConfigDelAll();
  Log expected;
  // The map does not iterate in insertion order, so the expected log is computed by inMapOrder
  // from the same keys instead of being written out.
  for (auto const& k : inMapOrder(keys)) expected.push_back(k.stdString());
  EXPECT_EQ(log, expected);
  EXPECT_EQ(dir->virtualMacConfig().size(), 0u);
  EXPECT_EQ(dir->virtualMacConfig().modCount(), mod + 3);
  for (auto const& c : children) EXPECT_EQ(c->parent(), nullptr);

  log.clear();
  dir->virtualMacConfigDelAll();
  EXPECT_TRUE(log.empty());
}

TEST_F(DirectoryTest, DelAllAlsoRemovesAChildThatAHandlerAddsFurtherOn) {
  // The three names are sorted into map order so that the test can choose positions: with the
  // first and third present, the handler adds the one that lies between them, ahead of where the
  // removal has got to.
  std::vector<String8> const order = inMapOrder(std::vector<String8>{"alpha", "beta", "gamma"});
  dir->virtualMacConfigIs(order[0]);
  dir->virtualMacConfigIs(order[2]);
  VirtualMacConfigDir* const raw = dir.ptr();
  bool added = false;
  watcher->after = [&](String8 const&) {
    if (!added) {
      // The flag is set before the insertion because virtualMacConfigIs notifies this same handler
      // again while it is still running. Set afterwards, the nested call would still find it
      // false.
      added = true;
      raw->virtualMacConfigIs(order[1]);
    }
  };
  log.clear();
  dir->virtualMacConfigDelAll();
  // Call the keys A, B and C in map order. A is removed and logged, the handler adds B, which logs
  // B, the walk reaches B and removes it, logging B again, and then removes C. That gives A, B, B,
  // C and an empty directory.
  EXPECT_EQ(log, (Log{order[0].stdString(), order[1].stdString(), order[1].stdString(), order[2].stdString()}));
  EXPECT_EQ(dir->virtualMacConfig().size(), 0u);
}

// The walk moves on from a removed key and does not return to it. With A and B present, A is
// removed, put back by the handler, and then B is removed: the log reads A, A, B and A remains. A
// caller cannot count on an empty directory after virtualMacConfigDelAll when handlers insert.
TEST_F(DirectoryTest, DelAllGoesOnAfterAKeyThatAHandlerPutsBack) {
  std::vector<String8> const order = inMapOrder(std::vector<String8>{"alpha", "beta"});
  dir->virtualMacConfigIs(order[0]);
  dir->virtualMacConfigIs(order[1]);
  VirtualMacConfigDir* const raw = dir.ptr();
  bool putBack = false;
  watcher->after = [&](String8 const&) {
    if (!putBack) {
      putBack = true;
      raw->virtualMacConfigIs(order[0]);
    }
  };
  log.clear();
  dir->virtualMacConfigDelAll();
  EXPECT_EQ(log, (Log{order[0].stdString(), order[0].stdString(), order[1].stdString()}));
  EXPECT_EQ(dir->virtualMacConfig().size(), 1u);
  EXPECT_TRUE(dir->virtualMacConfig(order[0]));
}

TEST_F(DirectoryTest, AThrowingHandlerIsToldId258AndTheChangeStays) {
  Log other;
  // A second observer with its own log shows that one handler's exception does not keep another
  // from being told of the creation and the removal.
  Ptr<DirWatcher> const next = DirWatcher::watching(dir, &other);
  watcher->after = [](String8 const&) { throw std::runtime_error("handler failed"); };
  Ptr<VirtualMacConfig> child;
  EXPECT_NO_THROW(child = dir->virtualMacConfigIs("vrrp"));
  EXPECT_TRUE(child);
  EXPECT_NO_THROW(dir->virtualMacConfigDel("vrrp"));
  // One id for the creation and one for the removal. The exception stops at the notification and
  // is reported back to the watcher that threw, while the caller gets its result as usual.
  EXPECT_EQ(watcher->exceptionIds, (std::vector<AttributeId>{258, 258}));
  EXPECT_EQ(other, (Log{"vrrp", "vrrp"}));
  EXPECT_EQ(dir->virtualMacConfig().size(), 0u);
}

// The directory's count is zero while it removes its children: the weak observer below reads it
// through a plain pointer and takes no counted reference to it.
TEST(DirectoryLifetime, ADyingDirectoryTellsItsObserversOfEachChildsRemoval) {
  // Baseline for the leak check at the end. The inner block exists so that the directory and its
  // watcher are gone before the count is read again, and the kept child is released by hand for
  // the same reason.
  S64 const live = Vor::VFPtrInterface::liveObjects();
  Log log;
  Ptr<VirtualMacConfig> kept;
  {
    Ptr<VirtualMacConfigDir> dir = Mlag::virtualMacConfigDirFactory(Vor::Name("dying"));
    // The watcher has to be weak. With a counted reference of its own, clearing dir below would
    // not bring the count to zero and nothing would be torn down.
    Ptr<DirWatcher> const watcher = DirWatcher::watching(dir, &log, /*weak=*/true);
    std::vector<String8> const keys = {"vrrp", "varp", "mlag", ""};
    for (auto const& k : keys) dir->virtualMacConfigIs(k);
    // One child gets a second holder so that it survives the directory. It is checked afterwards
    // for a cleared parent and for its protocol and entry being intact.
    kept = dir->virtualMacConfig("varp");
    kept->virtualMacEntryIs(host(1, 1), true);
    log.clear();

    // The handler runs while dir is being cleared and cannot go through that variable, so it uses
    // a plain pointer taken beforehand. The directory object still exists at that point and can
    // still be read.
    VirtualMacConfigDir* const raw = dir.ptr();
    std::vector<U32> sizesWhenTold;
    std::vector<bool> presentWhenTold;
    watcher->after = [&](String8 const& key) {
      sizesWhenTold.push_back(raw->virtualMacConfig().size());
      presentWhenTold.push_back(raw->virtualMacConfig(key) != nullptr);
    };
    dir = nullptr;

    Log expected = {"(zero references)"};
    for (auto const& k : inMapOrder(keys)) expected.push_back(k.stdString());
    EXPECT_EQ(log, expected);
    // Four children give the sizes 3, 2, 1, 0: each is taken out of the map before its own
    // notification, one after the other. A map emptied in one step would show 0 four times.
    EXPECT_EQ(sizesWhenTold, (std::vector<U32>{3, 2, 1, 0}));
    EXPECT_EQ(presentWhenTold, (std::vector<bool>(4, false)));
    // The dead directory has detached the watcher, so an observer that outlives its notifier finds
    // null there and not a stale pointer.
    EXPECT_EQ(watcher->notifier(), nullptr);
  }
  EXPECT_EQ(kept->parent(), nullptr);
  EXPECT_EQ(kept->protocol(), "varp");
  EXPECT_TRUE(kept->virtualMacEntry(host(1, 1)));
  kept = nullptr;
  EXPECT_EQ(Vor::VFPtrInterface::liveObjects(), live);
}

// ---------------------------------------------------------------------------------------------
// A child's entries

class ChildTest : public ::testing::Test {
 protected:
  // dir comes first because child is made from it. The child then has two holders, the directory
  // and the fixture, besides its strong watcher, and a test about its lifetime must release each
  // of them.
  Ptr<VirtualMacConfigDir> dir = Mlag::virtualMacConfigDirFactory(Vor::Name("vmac"));
  Ptr<VirtualMacConfig> child = dir->virtualMacConfigIs("vrrp");
  Log log;
  Ptr<EntryWatcher> watcher = EntryWatcher::watching(child, &log);
};

TEST(VirtualMacConfigAlone, AChildMadeOutsideADirectoryHasNoParent) {
  Ptr<VirtualMacConfig> const c = new VirtualMacConfig("igmp");
  EXPECT_EQ(c->protocol(), "igmp");
  EXPECT_EQ(c->name().string(), "");
  EXPECT_EQ(c->parent(), nullptr);
  EXPECT_EQ(c->parentAttrId(), 136);
  EXPECT_EQ(c->fwkType(), VirtualMacConfig::_fwkType());
  EXPECT_TRUE(c->vorHasAttrLogInterface());
  EXPECT_EQ(c->attributeString(258), "virtualMacEntry");
  EXPECT_EQ(c->attributeString(259), "protocol");
  EXPECT_EQ(c->attributeString(6), "isNondestructing");
  EXPECT_EQ(c->attributeString(260), "unknown");
}

// An entry set to true notifies, setting true again does not, and changing it to false does: two
// log lines from three calls. The modification count rises just once, as it follows insertions and
// removals and not changes of value.
TEST_F(ChildTest, AnEntryNotifiesOnInsertionAndOnAChangedValueOnly) {
  U32 const mod = child->virtualMacEntry().modCount();
  child->virtualMacEntryIs(host(10, 1), true);
  child->virtualMacEntryIs(host(10, 1), true);
  EXPECT_EQ(log, Log{text(host(10, 1))});
  child->virtualMacEntryIs(host(10, 1), false);
  EXPECT_EQ(log, (Log{text(host(10, 1)), text(host(10, 1))}));
  // False is also what an absent key reads as, so the size check that follows is what shows the
  // entry is still there.
  EXPECT_FALSE(child->virtualMacEntry(host(10, 1)));
  EXPECT_EQ(child->virtualMacEntry().size(), 1u);
  EXPECT_EQ(child->virtualMacEntry().modCount(), mod + 1);
  // Same address in another VLAN is another key.
  child->virtualMacEntryIs(host(11, 1), false);
  EXPECT_EQ(child->virtualMacEntry().size(), 2u);
}

TEST_F(ChildTest, RemovingAnEntryReturnsItsValueAndObserversSeeItGone) {
  child->virtualMacEntryIs(host(10, 1), true);
  log.clear();
  VirtualMacConfig* const raw = child.ptr();
  std::vector<bool> presentWhenTold;
  watcher->after = [&](HostEntryKey const& k) { presentWhenTold.push_back(raw->virtualMacEntry().contains(k)); };
  // The return value is the value the entry held, not a success flag. It is false both for an
  // entry that held false and for a key that is absent; contains, asked beforehand, tells the two
  // apart.
  EXPECT_TRUE(child->virtualMacEntryDel(host(10, 1)));
  EXPECT_EQ(log, Log{text(host(10, 1))});
  EXPECT_EQ(presentWhenTold, std::vector<bool>{false});

  EXPECT_FALSE(child->virtualMacEntryDel(host(10, 1)));
  EXPECT_FALSE(child->virtualMacEntryDel(host(99, 9)));
  EXPECT_EQ(log, Log{text(host(10, 1))});

  child->virtualMacEntryIs(host(10, 2), true);
  auto const& map = child->virtualMacEntry();
  auto it = map.begin();
  EXPECT_TRUE(child->virtualMacEntryDel(it));
  auto end = map.end();
  EXPECT_FALSE(child->virtualMacEntryDel(end));
  EXPECT_EQ(child->virtualMacEntry().size(), 0u);
}

TEST_F(ChildTest, DelAllRemovesEveryEntryInIterationOrderWithKeyedNotificationsOnly) {
  std::vector<HostEntryKey> const keys = {host(1, 1), host(1, 2), host(2, 1), host(4094, 0xff), host(0, 0)};
  for (auto const& k : keys) child->virtualMacEntryIs(k, true);
  log.clear();
  U32 const mod = child->virtualMacEntry().modCount();
  child->virtualMacEntryDelAll();
  Log expected;
  for (auto const& k : inMapOrder(keys)) expected.push_back(text(k));
  EXPECT_EQ(log, expected);
  EXPECT_EQ(child->virtualMacEntry().size(), 0u);
  // Five entries, five steps of the count, as with the directory. The exact log comparison also
  // rules out an unkeyed notification, which EntryWatcher would have written as "(all)".
  EXPECT_EQ(child->virtualMacEntry().modCount(), mod + 5);
}

TEST_F(ChildTest, NewEntryAndNotify) {
  // The creation step alone, as for the directory: the entry is in the map and readable at once,
  // and the map's node is returned with its key and value, but observers hear nothing until
  // virtualMacEntryNotify is called.
  Ptr<VirtualMacConfig::VorVirtualMacEntry> const node = child->newVirtualMacEntry(host(5, 5), true);
  EXPECT_EQ(node->key(), host(5, 5));
  EXPECT_TRUE(node->value());
  EXPECT_TRUE(child->virtualMacEntry(host(5, 5)));
  EXPECT_TRUE(log.empty());
  child->virtualMacEntryNotify(host(5, 5));
  EXPECT_EQ(log, Log{text(host(5, 5))});
}

TEST_F(ChildTest, AThrowingHandlerIsToldId258) {
  watcher->after = [](HostEntryKey const&) { throw std::runtime_error("handler failed"); };
  EXPECT_NO_THROW(child->virtualMacEntryIs(host(1, 1), true));
  EXPECT_EQ(watcher->exceptionIds, std::vector<AttributeId>{258});
  EXPECT_TRUE(child->virtualMacEntry(host(1, 1)));
}

TEST_F(ChildTest, ObserversBindToVirtualMacConfigsOnly) {
  EXPECT_EQ(watcher->name(), "");  // the child's name is empty, whatever its protocol
  EXPECT_EQ(watcher->notifier(), child.ptr());
  // Giving a watcher a notifier of the wrong type does not leave the old binding in place: it lets
  // go of the child and ends with no notifier. Both observer counts are then zero, as it neither
  // stayed on the child nor joined the directory.
  watcher->notifierIs(dir);
  EXPECT_EQ(watcher->notifier(), nullptr);
  EXPECT_EQ(child->observers(), 0u);
  EXPECT_EQ(dir->observers(), 0u);

  Ptr<DirWatcher> const dirWatcher = DirWatcher::watching(dir, &log);
  dirWatcher->notifierIs(child);
  EXPECT_EQ(dirWatcher->notifier(), nullptr);
  EXPECT_EQ(dir->observers(), 0u);
  EXPECT_EQ(child->observers(), 0u);
}

// Releases the holders one at a time. After the strong watcher and the fixture's pointer have
// gone, the child still lives, so the directory's own reference must be holding it; it dies when
// the directory does.
TEST_F(ChildTest, AChildDiesWithTheDirectoryWhenNobodyElseHoldsIt) {
  bool gone = false;
  struct Sentinel : VirtualMacConfig::Notifiee {
    bool* gone;
    void onZeroReferences() override { *gone = true; }
  };
  Ptr<Sentinel> const s = new Sentinel;
  // Set before the sentinel is bound, because onZeroReferences writes through this pointer.
  s->gone = &gone;
  s->isRegisteredNotifieeIs(true);
  s->notifierIs(child);
  // Weak for the same reason as in the directory's lifetime test: a sentinel that counted as a
  // holder would prevent the event it waits for.
  s->isWeakReferenceIs(true);
  watcher = nullptr;
  child = nullptr;
  EXPECT_FALSE(gone);
  dir = nullptr;
  EXPECT_TRUE(gone);
  EXPECT_EQ(s->notifier(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Reflective operations of the directory

class DirectoryReflectTest : public DirectoryTest {
 protected:
  Ptr<VirtualMacConfigDir::GenericIf_> wrap(bool isConst) {
    // genericIfOf gives the general wrapper of an entity, and the cast brings it to the
    // directory's own wrapper type, through which obj() gives the entity back. The flag selects a
    // read-only view.
    return Vor::dynamicPtrCast<VirtualMacConfigDir::GenericIf_>(Vor::genericIfOf(dir.ptr(), isConst));
  }
  Ptr<GenericIf> op(U32 opId, Ptr<GenericIf const> const& index = nullptr, Ptr<GenericIf> const& value = nullptr) {
    // Fixes the attribute to the collection, 258, so callers give just the operation. As the
    // tables below show, 0 gets, 1 counts, 2 gives the modification count, 3 asks whether a key is
    // present, 128 creates or sets and 129 removes.
    return wrapper->attributeOp(Op(258, opId), index, value);
  }
  // The child behind a wrapper that op 0, 128 or 129 returned.
  static VirtualMacConfig* childOf(Ptr<GenericIf> const& w) {
    // A null wrapper, as returned for an absent key, and a wrapper of another type both give null
    // here, so a comparison with a child fails cleanly instead of crashing. The result is a plain
    // pointer meant for comparing identity.
    auto* const typed = dynamic_cast<VirtualMacConfig::GenericIf_*>(w.ptr());
    return typed ? typed->obj().ptr() : nullptr;
  }
  Ptr<VirtualMacConfigDir::GenericIf_> wrapper = wrap(false);
  Ptr<VirtualMacConfigDir::GenericIf_> constWrapper = wrap(true);
};

TEST_F(DirectoryReflectTest, Op128CreatesOrFindsFromAnArgumentList) {
  // Creation takes no index. The key is the child's one constructor argument and travels as the
  // single element of the list given as the value; repeating the call finds the existing child and
  // notifies no one.
  Ptr<GenericIf> const made = op(128, nullptr, list({str("vrrp")}));
  Ptr<VirtualMacConfig> const child = dir->virtualMacConfig("vrrp");
  ASSERT_TRUE(child);
  EXPECT_EQ(childOf(made), child.ptr());
  EXPECT_EQ(child->parent(), dir.ptr());
  EXPECT_EQ(log, Log{"vrrp"});

  EXPECT_EQ(childOf(op(128, nullptr, list({str("vrrp")}))), child.ptr());
  EXPECT_EQ(log, Log{"vrrp"});
  EXPECT_EQ(dir->virtualMacConfig().size(), 1u);
}

TEST_F(DirectoryReflectTest, OperationsOnTheCollection) {
  Ptr<VirtualMacConfig> const vrrp = dir->virtualMacConfigIs("vrrp");
  dir->virtualMacConfigIs("varp");
  U32 const mod = dir->virtualMacConfig().modCount();
  struct Case {
    char const* what;
    bool isConst;
    U32 op;
    Ptr<GenericIf const> index;
    Ptr<GenericIf> value;
    std::string expected;
    // Placed last with a default so that just the two rows about other attributes need to name
    // one.
    AttributeId attr = 258;
  };
  // The error text tells which check refused the call: a missing key names the parameter, a key of
  // the wrong type names the type that was given, and an unsupported operation names the attribute
  // and the number. Creation with a key fails on the index although its list is valid.
  std::vector<Case> const cases = {
      {"count", false, 1, nullptr, nullptr, "U32 2"},
      {"modification count", false, 2, nullptr, nullptr, "U32 " + std::to_string(mod)},
      {"contains present", false, 3, str("vrrp"), nullptr, "bool True"},
      {"contains other case", false, 3, str("VRRP"), nullptr, "bool False"},
      {"get absent", false, 0, str("igmp"), nullptr, "none"},
      {"remove absent", false, 129, str("igmp"), nullptr, "none"},
      {"get without key", false, 0, nullptr, nullptr, "type error: protocol"},
      {"contains without key", false, 3, nullptr, nullptr, "type error: protocol"},
      {"remove without key", false, 129, nullptr, nullptr, "type error: protocol"},
      {"key of another type", false, 3, u32(1), nullptr, "type error: U32"},
      {"create with a key", false, 128, str("igmp"), list({str("igmp")}), "bad index: virtualMacConfig"},
      {"create without value", false, 128, nullptr, nullptr, "type error: Vor::GenericIf::List_"},
      {"create from a non-list", false, 128, nullptr, str("igmp"), "type error: Vor::GenericIf::List_"},
      {"create from an empty list", false, 128, nullptr, list({}), "type error: protocol"},
      {"create from a missing element", false, 128, nullptr, list({nullptr}), "type error: protocol"},
      {"create from a number", false, 128, nullptr, list({u32(1)}), "type error: U32"},
      {"create from two strings", false, 128, nullptr, list({str("igmp"), str("pim")}),
       "unknown argument: virtualMacConfig"},
      {"op 4", false, 4, str("vrrp"), nullptr, "not supported: virtualMacConfig 4"},
      {"op 130", false, 130, nullptr, nullptr, "not supported: virtualMacConfig 130"},
      {"op 256", false, 256, nullptr, nullptr, "not supported: virtualMacConfig 256"},
      {"const create", true, 128, nullptr, list({str("igmp")}), kConstError},
      {"const remove", true, 129, str("vrrp"), nullptr, kConstError},
      {"const count", true, 1, nullptr, nullptr, "U32 2"},
      {"framework attribute", false, 0, nullptr, nullptr, "bool False", 6},
      {"no such attribute", false, 0, nullptr, nullptr, "unknown attribute: 259", 259},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    auto const& w = c.isConst ? constWrapper : wrapper;
    EXPECT_EQ(outcome([&] { return w->attributeOp(Op(c.attr, c.op), c.index, c.value); }), c.expected);
  }
  // None of the rows changes the directory. This also keeps the table independent of its order,
  // since the count and modification count rows were given their expected values before the loop.
  EXPECT_EQ(dir->virtualMacConfig().size(), 2u);
  EXPECT_EQ(dir->virtualMacConfig().modCount(), mod);
  EXPECT_EQ(log, (Log{"vrrp", "varp"}));
}

TEST_F(DirectoryReflectTest, GetAndRemoveGiveTheChildsOwnInterface) {
  Ptr<VirtualMacConfig> const vrrp = dir->virtualMacConfigIs("vrrp");
  log.clear();
  Ptr<GenericIf> const got = op(0, str("vrrp"));
  EXPECT_EQ(childOf(got), vrrp.ptr());
  EXPECT_EQ(got->type(), VirtualMacConfig::_fwkType());
  EXPECT_FALSE(dynamic_cast<Vor::GenericIfEntity*>(got.ptr())->isConst());

  // A read-only wrapper hands out read-only children. The child itself can be changed, but the
  // wrapper got this way refuses to set an entry, so constness carries on from the directory to
  // what is reached through it.
  Ptr<GenericIf> const constGot = constWrapper->attributeOp(Op(258, 0), str("vrrp"), nullptr);
  EXPECT_EQ(childOf(constGot), vrrp.ptr());
  EXPECT_EQ(outcome([&] { return constGot->attributeOp(Op(258, 128), keyW(host(1, 1)), boolW(true)); }), kConstError);

  Ptr<GenericIf> const removed = op(129, str("vrrp"));
  EXPECT_EQ(childOf(removed), vrrp.ptr());
  EXPECT_EQ(vrrp->parent(), nullptr);
  EXPECT_EQ(log, Log{"vrrp"});
  EXPECT_EQ(describe(op(3, str("vrrp"))), "bool False");
}

TEST_F(DirectoryReflectTest, IteratorsVisitTheChildrenInMapOrder) {
  std::vector<String8> const keys = {"vrrp", "varp", "mlag"};
  for (auto const& k : keys) dir->virtualMacConfigIs(k);
  std::vector<std::string> visited;
  for (auto it = wrapper->attributeIteratorConst(258); it->nonNull(); it->iterInc()) {
    // Held in a variable for the whole loop body because k below is a reference to the string
    // obtained through this wrapper.
    Ptr<GenericIf> const key = it->iterKey();
    String8 const& k = *static_cast<String8 const*>(key->voidPtrIs(Vor::Builtin<String8>::_fwkType()));
    EXPECT_EQ(childOf(it->iterObj()), dir->virtualMacConfig(k).ptr());
    visited.push_back(k.stdString());
  }
  std::vector<std::string> expected;
  for (auto const& k : inMapOrder(keys)) expected.push_back(k.stdString());
  EXPECT_EQ(visited, expected);

  // An iterator can start at a given key. For an absent key it is null from the outset and not
  // placed on a neighbour; leaving the key out is an error.
  auto const at = wrapper->attributeIteratorKeyConst(258, str("varp"));
  ASSERT_TRUE(at->nonNull());
  EXPECT_EQ(childOf(at->iterObj()), dir->virtualMacConfig("varp").ptr());
  EXPECT_FALSE(wrapper->attributeIteratorKeyConst(258, str("igmp"))->nonNull());
  EXPECT_EQ(outcome([&] {
              wrapper->attributeIteratorKeyConst(258, nullptr);
              return Ptr<GenericIf>();
            }),
            "type error: protocol");
  auto const constObj = constWrapper->attributeIteratorConst(258)->iterObj();
  EXPECT_TRUE(dynamic_cast<Vor::GenericIfEntity*>(constObj.ptr())->isConst());
}

TEST_F(DirectoryReflectTest, ListenersHearKeyedChangesCoalescedWhenDeferred) {
  Log heard;
  wrapper->listenerIs(new Heard(&heard));
  dir->virtualMacConfigIs("vrrp");
  EXPECT_EQ(heard, Log{"258 'vrrp'"});

  heard.clear();
  // From here changes are held back until deliverNotifications. The flag stays on for the rest of
  // the test, so each block below delivers by hand.
  wrapper->deferNotificationsIs(true);
  dir->virtualMacConfigIs("varp");
  EXPECT_TRUE(heard.empty());
  wrapper->deliverNotifications();
  EXPECT_EQ(heard, Log{"258 'varp'"});

  heard.clear();
  dir->virtualMacConfigDel("vrrp");
  dir->virtualMacConfigDel("varp");
  wrapper->deliverNotifications();
  // Two different keys changed since the last delivery, so they merge into one notification
  // without a key. A listener that receives this form must read the whole collection again, as it
  // is not told which children changed.
  EXPECT_EQ(heard, Log{"258"});

  heard.clear();
  dir->virtualMacConfigIs("mlag");
  dir->isNondestructingIs(true);
  // The flag is back at its first value before delivery, and the listener is told of the new child
  // alone, with nothing for attribute 6.
  dir->isNondestructingIs(false);
  wrapper->deliverNotifications();
  EXPECT_EQ(heard, Log{"258 'mlag'"});
}

TEST(DirectoryCreation, TheListConstructorAndTheDescriptor) {
  // The list holds the constructor's arguments, for a directory just a name. Too many are refused
  // with the type's name, too few with the name of the missing parameter.
  Ptr<GenericIf> const made = VirtualMacConfigDir::GenericIf_::genericIfListConstructor(list({nameW("made")}));
  auto* const w = dynamic_cast<VirtualMacConfigDir::GenericIf_*>(made.ptr());
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->obj()->name().string(), "made");
  EXPECT_EQ(outcome([&] {
              return VirtualMacConfigDir::GenericIf_::genericIfListConstructor(list({nameW("a"), nameW("b")}));
            }),
            "unknown argument: VirtualMacConfigDir");
  EXPECT_EQ(outcome([&] { return VirtualMacConfigDir::GenericIf_::genericIfListConstructor(list({})); }),
            "type error: name");
  Ptr<GenericIf> const viaType = VirtualMacConfigDir::_fwkType()->genericIf(list({nameW("typed")}).ptr(), false);
  ASSERT_TRUE(dynamic_cast<VirtualMacConfigDir::GenericIf_*>(viaType.ptr()));

  EXPECT_EQ(outcome([&] {
              w->voidPtrIs(Mlag::Config::_fwkType());
              return Ptr<GenericIf>();
            }),
            "type error: VirtualMacConfigDir");
  // The result is an untyped pointer, so this compares addresses. It holds as long as the Entity
  // base lies at the start of the directory object.
  EXPECT_EQ(w->voidPtrIs(Vor::Entity::_fwkType()), w->obj().ptr());

  // An existing directory is passed as the second argument, yet the new one has no parent: the
  // check below fixes that a directory made this way is a root.
  Ptr<Vor::Entity> const byName = VirtualMacConfigDir::_fwkType()->newEntity(Vor::Name("byName"), w->obj().ptr());
  ASSERT_TRUE(dynamic_cast<VirtualMacConfigDir*>(byName.ptr()));
  EXPECT_EQ(byName->name().string(), "byName");
  EXPECT_EQ(byName->parent(), nullptr);

  Vor::NboAttrLog::Out out;
  // For a directory the attribute log supplies a single string, which becomes its name. A child
  // reads its string as the protocol instead and keeps an empty name.
  out.writeString("fromLog");
  std::vector<U8> const bytes = out.bytes();
  Ptr<Vor::Entity> const fromLog = VirtualMacConfigDir::_fwkType()->newEntity(new Vor::NboAttrLog::In(bytes), 0, 0, nullptr);
  ASSERT_TRUE(dynamic_cast<VirtualMacConfigDir*>(fromLog.ptr()));
  EXPECT_EQ(fromLog->name().string(), "fromLog");

  // Making a wrapper from text looks up a live entity and creates none. The quoted name leads to
  // the very directory made at the top, which is still alive because made holds it.
  Ptr<GenericIf> const fromText = VirtualMacConfigDir::_fwkType()->genericIf(String8("'made'"), false);
  ASSERT_TRUE(dynamic_cast<VirtualMacConfigDir::GenericIf_*>(fromText.ptr()));
  EXPECT_EQ(dynamic_cast<VirtualMacConfigDir::GenericIf_*>(fromText.ptr())->obj().ptr(), w->obj().ptr());
}

// ---------------------------------------------------------------------------------------------
// Reflective operations of a child

class ChildReflectTest : public ChildTest {
 protected:
  Ptr<VirtualMacConfig::GenericIf_> wrap(bool isConst) {
    return Vor::dynamicPtrCast<VirtualMacConfig::GenericIf_>(Vor::genericIfOf(child.ptr(), isConst));
  }
  Ptr<VirtualMacConfig::GenericIf_> wrapper = wrap(false);
  Ptr<VirtualMacConfig::GenericIf_> constWrapper = wrap(true);
};

TEST_F(ChildReflectTest, OperationsOnEntriesAndTheProtocol) {
  child->virtualMacEntryIs(host(10, 1), true);
  child->virtualMacEntryIs(host(10, 2), false);
  U32 const mod = child->virtualMacEntry().modCount();
  // Drops the two insertions above, so the empty log expected at the end speaks for the rows
  // alone.
  log.clear();
  struct Case {
    char const* what;
    bool isConst;
    AttributeId attr;
    U32 op;
    Ptr<GenericIf const> index;
    Ptr<GenericIf> value;
    std::string expected;
  };
  // Attribute 258 is the keyed entry map and 259 the single, read-only protocol. Counting the
  // entries ignores an index, while the protocol refuses one for any operation tried with it. On a
  // read-only wrapper, setting the protocol gives the constness error and not "not supported", so
  // constness is checked first.
  std::vector<Case> const cases = {
      {"get true", false, 258, 0, keyW(host(10, 1)), nullptr, "bool True"},
      {"get false", false, 258, 0, keyW(host(10, 2)), nullptr, "bool False"},
      {"get absent", false, 258, 0, keyW(host(99, 9)), nullptr, "bool False"},
      {"count", false, 258, 1, nullptr, nullptr, "U32 2"},
      {"count ignores an index", false, 258, 1, keyW(host(99, 9)), nullptr, "U32 2"},
      {"modification count", false, 258, 2, nullptr, nullptr, "U32 " + std::to_string(mod)},
      {"contains present", false, 258, 3, keyW(host(10, 2)), nullptr, "bool True"},
      {"contains absent", false, 258, 3, keyW(host(99, 9)), nullptr, "bool False"},
      {"remove absent", false, 258, 129, keyW(host(99, 9)), nullptr, "bool False"},
      {"get without key", false, 258, 0, nullptr, nullptr, "type error: vor_index"},
      {"contains without key", false, 258, 3, nullptr, nullptr, "type error: vor_index"},
      {"set without key", false, 258, 128, nullptr, boolW(true), "type error: vor_index"},
      {"remove without key", false, 258, 129, nullptr, nullptr, "type error: vor_index"},
      {"set without value", false, 258, 128, keyW(host(10, 1)), nullptr, "type error: virtualMacEntry"},
      {"set with another type", false, 258, 128, keyW(host(10, 1)), u32(1), "type error: U32"},
      {"key of another type", false, 258, 0, str("x"), nullptr, "type error: Vor::String8"},
      {"op 4", false, 258, 4, keyW(host(10, 1)), nullptr, "not supported: virtualMacEntry 4"},
      {"op 257", false, 258, 257, nullptr, nullptr, "not supported: virtualMacEntry 257"},
      {"protocol", false, 259, 0, nullptr, nullptr, "Vor::String8 'vrrp'"},
      {"protocol const", true, 259, 0, nullptr, nullptr, "Vor::String8 'vrrp'"},
      {"protocol with a key", false, 259, 0, str("x"), nullptr, "bad index: protocol"},
      {"protocol count with a key", false, 259, 1, str("x"), nullptr, "bad index: protocol"},
      {"set protocol", false, 259, 128, nullptr, str("varp"), "not supported: protocol 128"},
      {"remove protocol", false, 259, 129, nullptr, nullptr, "not supported: protocol 129"},
      {"const set protocol", true, 259, 128, nullptr, str("varp"), kConstError},
      {"const set entry", true, 258, 128, keyW(host(10, 1)), boolW(false), kConstError},
      {"const remove entry", true, 258, 129, keyW(host(10, 1)), nullptr, kConstError},
      {"const get entry", true, 258, 0, keyW(host(10, 1)), nullptr, "bool True"},
      {"framework attribute", false, 6, 0, nullptr, nullptr, "bool False"},
      {"no such attribute", false, 260, 0, nullptr, nullptr, "unknown attribute: 260"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    auto const& w = c.isConst ? constWrapper : wrapper;
    EXPECT_EQ(outcome([&] { return w->attributeOp(Op(c.attr, c.op), c.index, c.value); }), c.expected);
  }
  EXPECT_EQ(child->protocol(), "vrrp");
  EXPECT_EQ(child->virtualMacEntry().size(), 2u);
  EXPECT_EQ(child->virtualMacEntry().modCount(), mod);
  EXPECT_TRUE(log.empty());
}

TEST_F(ChildReflectTest, WritesGoThroughTheEntitysOperations) {
  // Setting an entry returns null, unlike the directory's operation 128, which returns the child.
  // Repeating it with the same value is silent, so the log ends with two lines, one for the
  // insertion and one for the removal.
  EXPECT_EQ(wrapper->attributeOp(Op(258, 128), keyW(host(1, 1)), boolW(true)), nullptr);
  EXPECT_EQ(wrapper->attributeOp(Op(258, 128), keyW(host(1, 1)), boolW(true)), nullptr);
  EXPECT_TRUE(child->virtualMacEntry(host(1, 1)));
  EXPECT_EQ(describe(wrapper->attributeOp(Op(258, 129), keyW(host(1, 1)), nullptr)), "bool True");
  EXPECT_FALSE(child->virtualMacEntry().contains(host(1, 1)));
  EXPECT_EQ(log, (Log{text(host(1, 1)), text(host(1, 1))}));
}

TEST_F(ChildReflectTest, IteratorsAndDeferredDelivery) {
  std::vector<HostEntryKey> const keys = {host(1, 1), host(2, 2), host(3, 3)};
  // Just the entry in VLAN 2 gets false, so the visited list also proves that each value is read
  // together with its own key.
  for (auto const& k : keys) child->virtualMacEntryIs(k, k.vlanId() != 2);
  std::vector<std::string> visited;
  for (auto it = wrapper->attributeIteratorConst(258); it->nonNull(); it->iterInc()) {
    // Copied out in the same statement, because the key wrapper is a temporary that is released
    // when the statement ends.
    HostEntryKey const k = *static_cast<HostEntryKey const*>(it->iterKey()->voidPtrIs(HostEntryKey::_fwkType()));
    visited.push_back(text(k) + " " + it->iterObj()->strRep().stdString());
  }
  std::vector<std::string> expected;
  for (auto const& k : inMapOrder(keys)) expected.push_back(text(k) + (k.vlanId() != 2 ? " True" : " False"));
  EXPECT_EQ(visited, expected);
  EXPECT_FALSE(wrapper->attributeIteratorKeyConst(258, keyW(host(9, 9)))->nonNull());
  EXPECT_TRUE(wrapper->attributeIteratorKeyConst(258, keyW(host(2, 2)))->nonNull());
  // The protocol is a single value, so there is nothing to iterate over, and the request throws
  // instead of giving an empty iterator.
  EXPECT_THROW(wrapper->attributeIteratorConst(259), Vor::GenericIfOpNotSupportedException);

  Log heard;
  wrapper->listenerIs(new Heard(&heard));
  wrapper->deferNotificationsIs(true);
  child->virtualMacEntryIs(host(7, 7), true);
  wrapper->deliverNotifications();
  child->virtualMacEntryDel(host(7, 7));
  child->virtualMacEntryDel(host(1, 1));
  wrapper->deliverNotifications();
  // The first delivery holds one key and names it. The second holds two, host(7, 7) and host(1,
  // 1), and so comes without a key.
  EXPECT_EQ(heard, (Log{"258 " + text(host(7, 7)), "258"}));
}

TEST_F(ChildReflectTest, TheTypeMakesChildrenFromTheAttributeLogOnly) {
  EXPECT_EQ(outcome([&] {
              wrapper->voidPtrIs(VirtualMacConfigDir::_fwkType());
              return Ptr<GenericIf>();
            }),
            "type error: VirtualMacConfig");
  EXPECT_EQ(wrapper->voidPtrIs(VirtualMacConfig::_fwkType()), child.ptr());

  Vor::NboAttrLog::Out out;
  out.writeString("pim");
  std::vector<U8> const bytes = out.bytes();
  Ptr<Vor::Entity> const fromLog = VirtualMacConfig::_fwkType()->newEntity(new Vor::NboAttrLog::In(bytes), 0, 0, nullptr);
  auto* const made = dynamic_cast<VirtualMacConfig*>(fromLog.ptr());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->protocol(), "pim");
  EXPECT_EQ(made->name().string(), "");
  EXPECT_EQ(made->parent(), nullptr);

  // A child is identified by its protocol and not by a name, so creation from a name is refused,
  // whereas the directory's type accepts it.
  EXPECT_THROW(VirtualMacConfig::_fwkType()->newEntity(Vor::Name("pim"), nullptr), Vor::GenericIfOpNotSupportedException);
}

}  // namespace

// The index of live entities by name, which the look-up by full name reads: entities of one
// name newest first, each gone from it once destroyed, through growth of the index and removals
// that move other names within it.
TEST(EntityNameIndex, FindsTheLiveEntitiesOfANameNewestFirst) {
  // Collects the entities in the order in which forEachNamed visits them, so the comparisons below
  // check the order as well as the members.
  auto const named = [](std::string const& name) {
    std::vector<Vor::Entity*> found;
    Vor::Entity::forEachNamed(Vor::Name(String8(name)), [&](Vor::Entity* e) { found.push_back(e); });
    return found;
  };
  Ptr<VirtualMacConfigDir> const older = Mlag::virtualMacConfigDirFactory("indexed");
  Ptr<VirtualMacConfigDir> dir = Mlag::virtualMacConfigDirFactory("indexed");
  std::vector<Ptr<VirtualMacConfigDir>> roots;
  for (int i = 0; i < 5000; ++i) roots.push_back(Mlag::virtualMacConfigDirFactory(String8("n" + std::to_string(i))));
  EXPECT_EQ(named("indexed"), (std::vector<Vor::Entity*>{dir.ptr(), older.ptr()}));
  EXPECT_EQ(named("n4999"), std::vector<Vor::Entity*>{roots[4999].ptr()});
  // Every other name goes; the rest are still found, the gone ones not.
  for (std::size_t i = 0; i < roots.size(); i += 2) roots[i] = nullptr;
  // Names with an odd number must still lead to their one entity, those with an even number to
  // nothing: "n1" is found, "n0" is not. The number is printed on failure because the checks share
  // one line.
  for (std::size_t i = 0; i < roots.size(); ++i) {
    EXPECT_EQ(named("n" + std::to_string(i)), i % 2 ? std::vector<Vor::Entity*>{roots[i].ptr()} : std::vector<Vor::Entity*>{})
        << i;
  }
  Ptr<VirtualMacConfigDir> const newest = Mlag::virtualMacConfigDirFactory("indexed");
  EXPECT_EQ(named("indexed"), (std::vector<Vor::Entity*>{newest.ptr(), dir.ptr(), older.ptr()}));
  // Takes the middle one of three entities with the same name. The other two must keep their order
  // around the gap.
  dir = nullptr;
  EXPECT_EQ(named("indexed"), (std::vector<Vor::Entity*>{newest.ptr(), older.ptr()}));
  EXPECT_TRUE(named("absent").empty());
}

// Entities made and destroyed between look-ups, the index taking them in only at the next
// look-up: those gone before it are not found, the others are, in their order, also after the
// index closed the gaps the gone ones left (an entity that then goes must leave from its new place).
TEST(EntityNameIndex, FindsWhatLivesOfTheEntitiesMadeSinceTheLastLookUp) {
  auto const named = [](std::string const& name) {
    std::vector<Vor::Entity*> found;
    Vor::Entity::forEachNamed(Vor::Name(String8(name)), [&](Vor::Entity* e) { found.push_back(e); });
    return found;
  };
  // A look-up brings the index up to date before the test begins. There must be no other look-up
  // until the checks at the end, or the entities made below would be taken in early and the case
  // under test would not arise.
  EXPECT_TRUE(named("absent").empty());
  Ptr<VirtualMacConfigDir> const older = Mlag::virtualMacConfigDirFactory("waiting");
  std::vector<Ptr<VirtualMacConfigDir>> roots;
  for (int i = 0; i < 3000; ++i) roots.push_back(Mlag::virtualMacConfigDirFactory(String8("w" + std::to_string(i))));
  // Gaps in the middle, and the newest few gone from the end.
  for (std::size_t i = 0; i < roots.size(); ++i)
    if (i % 3 != 1) roots[i] = nullptr;
  // The last ten are indices 2990 to 2999. Of these 2992, 2995 and 2998 had survived the loop
  // above, so the newest entities are now gone as well as those in between.
  for (std::size_t i = roots.size() - 10; i < roots.size(); ++i) roots[i] = nullptr;
  // Enough made now to close the gaps; then some of the moved ones go.
  std::vector<Ptr<VirtualMacConfigDir>> more;
  for (int i = 0; i < 100; ++i) more.push_back(Mlag::virtualMacConfigDirFactory("waiting"));
  // Starting at 1 in steps of 6 hits every other survivor, since such an index also leaves 1 when
  // divided by 3. Indices 1, 7 and 13 go, while 4, 10 and 16 stay.
  for (std::size_t i = 1; i < roots.size(); i += 6) roots[i] = nullptr;
  // One from the middle and the oldest of the hundred, so that this name loses entities in both
  // places.
  more[50] = nullptr;
  more[0] = nullptr;
  for (std::size_t i = 0; i < roots.size(); ++i) {
    EXPECT_EQ(named("w" + std::to_string(i)), roots[i] ? std::vector<Vor::Entity*>{roots[i].ptr()} : std::vector<Vor::Entity*>{})
        << i;
  }
  std::vector<Vor::Entity*> expected;
  // Walking backwards gives newest first and skips the two cleared places. The entity made before
  // all the others comes last, so 98 of the hundred and then older are expected.
  for (auto it = more.rbegin(); it != more.rend(); ++it)
    if (*it) expected.push_back(it->ptr());
  expected.push_back(older.ptr());
  EXPECT_EQ(named("waiting"), expected);
}
