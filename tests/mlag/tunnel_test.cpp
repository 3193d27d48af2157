// The tunnel entities: Mlag::TunnelStatus with its named counters (Mlag::TunnelStatus::EncDecCounter,
// a class inside it), Mlag::TunnelConfig and Mlag::TunnelCellStatus. Their defaults and names, the
// setters' no-change rules on 64 and 8 bits, the children (find or create, the creation step, removal,
// what a dying owner tells its observers, the map's order), the reflective operations with their
// exact errors, the three list constructors and the descriptors.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Vor/GenericIfEntity.h"
#include "Vor/NboAttrLog.h"
#include "mlag/Tunnel.h"
#include "support/Reflective.h"

namespace {

using TestSupport::boolW;
using TestSupport::describe;
using TestSupport::inMapOrder;
using TestSupport::kConstError;
using TestSupport::list;
using TestSupport::nameW;
using TestSupport::outcome;
using TestSupport::ReflectCase;
using TestSupport::runCases;
using TestSupport::str;
using TestSupport::u32;
using TestSupport::u64;
using TestSupport::u8;
using EncDecCounter = Mlag::TunnelStatus::EncDecCounter;
using Vor::AttributeId;
using Vor::GenericIf;
using Vor::Name;
using Vor::Ptr;
using Op = Vor::GenericIf::AttributeOp;
using Log = std::vector<std::string>;

// In the reflective text form this is "U64 18446744073709551615", the string the round-trip and
// counter tests compare against.
constexpr U64 kMax64 = std::numeric_limits<U64>::max();


// Records what an observer of a tunnel status hears; `then` runs after each keyed notification.
struct TunnelHeard : Mlag::TunnelStatus::Notifiee {
  Log log;
  // May be left empty; the keyed handler checks it before calling. It runs inside the
  // notification, so what it reads from the tunnel is the state at the moment of telling.
  std::function<void(Name const&)> then;
  void onIsNondestructing() override { log.push_back("isNondestructing"); }
  void onRxPkts() override { log.push_back("rxPkts"); }
  void onTxPkts() override { log.push_back("txPkts"); }
  void onEncPkts() override { log.push_back("encPkts"); }
  void onDecPkts() override { log.push_back("decPkts"); }
  void onEncDecPkts(Name const& n) override {
    // The name is appended as it is, so the child with the empty name is logged as "encDecPkts "
    // with the trailing space.
    log.push_back("encDecPkts " + n.string().stdString());
    if (then) then(n);
  }
  // This handler and the keyless one below log under texts of their own. Tests that compare the
  // whole log therefore also fail if a change arrives in one of these forms instead of the keyed
  // one, or in addition to it.
  void onEncDecPktsvorImmediate() override { log.push_back("encDecPkts immediate"); }
  void onEncDecPkts() override { log.push_back("encDecPkts all"); }
};
// Observes one counter, not the tunnel that owns it. Both types have encPkts and decPkts, and the
// handlers log the same words, so the two observers need separate logs to tell whose attribute
// changed.
struct CounterHeard : EncDecCounter::Notifiee {
  Log log;
  void onEncPkts() override { log.push_back("encPkts"); }
  void onDecPkts() override { log.push_back("decPkts"); }
};
struct ConfigHeard : Mlag::TunnelConfig::Notifiee {
  Log log;
  void onClearCounters() override { log.push_back("clearCounters"); }
};
struct CellHeard : Mlag::TunnelCellStatus::Notifiee {
  Log log;
  void onRunning() override { log.push_back("running"); }
};

// Creates an observer, marks it registered and attaches it to the entity. By default its reference
// keeps the entity alive; a test that wants the entity to die while observed must pass `weak`. The
// caller keeps the returned pointer, since the log is read through it.
template <class Observer>
Ptr<Observer> listen(Vor::Entity const* entity, bool weak = false) {
  Ptr<Observer> o = new Observer;
  o->isRegisteredNotifieeIs(true);
  o->notifierIs(Ptr<Vor::PtrInterface const>(entity));
  if (weak) o->isWeakReferenceIs(true);
  return o;
}

// Lists the children in the order the map iterates them, unsorted. Tests use it as the expected
// order for notifications and iterators, so sorting here would break those comparisons.
std::vector<std::string> childNames(Mlag::TunnelStatus const& t) {
  std::vector<std::string> names;
  for (auto const& entry : t.encDecPkts()) names.push_back(entry.key.string().stdString());
  return names;
}

// ---------------------------------------------------------------------------------------------
// Defaults, names, descriptors

TEST(TunnelEntities, DefaultsNamesAndTheReflectiveValueOfEachAttribute) {
  Ptr<Mlag::TunnelStatus> const status = Mlag::tunnelStatusFactory("tunnel");
  Ptr<EncDecCounter> const lone = new EncDecCounter("lone");
  Ptr<Mlag::TunnelConfig> const config = Mlag::tunnelConfigFactory("config");
  Ptr<Mlag::TunnelCellStatus> const cell = Mlag::tunnelCellStatusFactory("cell");
  // One row is one attribute id on one entity. The name is checked in each row, the value just
  // where one is given: the collection 262 and the ids named "unknown" have no single value to
  // read.
  struct Case {
    Ptr<Vor::Entity> entity;
    AttributeId id;
    char const* name;
    char const* value;  // the reflective read, or nothing for an id the type does not have
  };
  std::vector<Case> const cases = {
      {status, 258, "rxPkts", "U64 0"},         {status, 259, "txPkts", "U64 0"},
      {status, 260, "encPkts", "U64 0"},        {status, 261, "decPkts", "U64 0"},
      {status, 262, "encDecPkts", nullptr},     {status, 263, "unknown", nullptr},
      {status, 6, "isNondestructing", "bool False"}, {status, 154, "vorHasAttrLogInterface", nullptr},
      {lone, 258, "encPkts", "U64 0"},          {lone, 259, "decPkts", "U64 0"},
      {lone, 260, "unknown", nullptr},          {lone, 0, "fwkKey", nullptr},
      {config, 258, "clearCounters", "U8 0"},   {config, 259, "unknown", nullptr},
      {cell, 258, "running", "bool False"},     {cell, 259, "unknown", nullptr},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.id));
    // An id outside the type's range still gives a string, "unknown", and no error. The same id
    // passed to attributeOp is an error, as the reflective tests show.
    EXPECT_EQ(c.entity->attributeString(c.id), c.name);
    if (c.value) {
      // Operation 0 is the read, so a const wrapper is enough. `outcome` turns either the result
      // or the error into text, which lets one string comparison cover both.
      EXPECT_EQ(outcome([&] { return Vor::genericIfOf(c.entity.ptr(), true)->attributeOp(Op(c.id, 0), nullptr, nullptr); }),
                c.value);
    }
  }
  EXPECT_EQ(status->encDecPkts().size(), 0u);
  // Looking up a name that is not there gives null; creating a child takes encDecPktsIs.
  EXPECT_EQ(status->encDecPkts("any"), nullptr);
  for (Vor::Entity const* e : std::vector<Vor::Entity const*>{status.ptr(), lone.ptr(), config.ptr(), cell.ptr()}) {
    EXPECT_EQ(e->parent(), nullptr);
    // This is the value for an entity that never had a parent. A child that was removed from its
    // tunnel also has a null parent but reports 262, so the id alone does not tell whether an
    // entity is attached.
    EXPECT_EQ(e->parentAttrId(), 136);
    EXPECT_TRUE(e->vorHasAttrLogInterface());
  }
  EXPECT_EQ(lone->name(), "lone");

  struct Descriptor {
    Vor::VorType const* type;
    char const* qualified;
    char const* shortName;
  };
  std::vector<Descriptor> const descriptors = {
      {Mlag::TunnelStatus::_fwkType(), "Mlag::TunnelStatus", "TunnelStatus"},
      {EncDecCounter::_fwkType(), "Mlag::TunnelStatus::EncDecCounter", "EncDecCounter"},
      {Mlag::TunnelConfig::_fwkType(), "Mlag::TunnelConfig", "TunnelConfig"},
      {Mlag::TunnelCellStatus::_fwkType(), "Mlag::TunnelCellStatus", "TunnelCellStatus"},
  };
  auto const& derived = Vor::Entity::_fwkType()->derivedTypes();
  for (Descriptor const& d : descriptors) {
    SCOPED_TRACE(d.qualified);
    // The lookup by qualified name must give the very same descriptor object, so pointers are
    // compared, not names.
    EXPECT_EQ(Vor::VorType::typeNode(d.qualified), d.type);
    EXPECT_EQ(d.type->name(), d.shortName);
    // The scope is null for the nested counter too: its place inside TunnelStatus shows in the
    // qualified name alone.
    EXPECT_EQ(d.type->scope(), nullptr);
    EXPECT_EQ(d.type->base(), Vor::Entity::_fwkType());
    EXPECT_TRUE(d.type->isNondestructing());
    EXPECT_NE(std::find(derived.begin(), derived.end(), d.type), derived.end());
  }
  // Asked through an instance, the type is the counter's own and not that of its base,
  // Vor::Entity.
  EXPECT_EQ(lone->fwkType(), EncDecCounter::_fwkType());
}

TEST(TunnelEntities, ASetterNotifiesEveryChangeOfAllItsBitsAndNothingElse) {
  Ptr<Mlag::TunnelStatus> const t = Mlag::tunnelStatusFactory("t");
  Ptr<EncDecCounter> const c = t->encDecPktsIs("c");
  Ptr<TunnelHeard> const heard = listen<TunnelHeard>(t.ptr());
  Ptr<CounterHeard> const counterHeard = listen<CounterHeard>(c.ptr());
  // The four tunnel rows share one log and the two counter rows another, so a row cannot expect an
  // empty log and measures its growth instead.
  struct Case {
    char const* handler;
    std::function<void(U64)> set;
    std::function<U64()> get;
    Log const* log;
  };
  std::vector<Case> const cases = {
      {"rxPkts", [&](U64 v) { t->rxPktsIs(v); }, [&] { return t->rxPkts(); }, &heard->log},
      {"txPkts", [&](U64 v) { t->txPktsIs(v); }, [&] { return t->txPkts(); }, &heard->log},
      {"encPkts", [&](U64 v) { t->encPktsIs(v); }, [&] { return t->encPkts(); }, &heard->log},
      {"decPkts", [&](U64 v) { t->decPktsIs(v); }, [&] { return t->decPkts(); }, &heard->log},
      {"encPkts", [&](U64 v) { c->encPktsIs(v); }, [&] { return c->encPkts(); }, &counterHeard->log},
      {"decPkts", [&](U64 v) { c->decPktsIs(v); }, [&] { return c->decPkts(); }, &counterHeard->log},
  };
  for (Case const& k : cases) {
    SCOPED_TRACE(k.handler);
    std::size_t const before = k.log->size();
    k.set(0);                       // the value held: nothing
    // The low 32 bits of 1 << 32 are zero, as are those of the 0 held before. A comparison cut to
    // 32 bits would find them equal and stay silent.
    k.set(U64(1) << 32);            // differs in the upper half only: a change
    k.set(U64(1) << 32);
    k.set(kMax64);
    k.set(5);                       // smaller: a change as well
    EXPECT_EQ(k.get(), 5u);
    // Five sets make three changes: 0 to 1 << 32, then to the maximum, then to 5. The other two
    // repeat the value held. The assertion also stops the test before back() could be called on an
    // empty log.
    ASSERT_EQ(k.log->size(), before + 3);
    EXPECT_EQ(k.log->back(), k.handler);
  }
  // Eight bits and a flag.
  Ptr<Mlag::TunnelConfig> const config = Mlag::tunnelConfigFactory("config");
  Ptr<ConfigHeard> const configHeard = listen<ConfigHeard>(config.ptr());
  // The loop variable is an int because a U8 would wrap from 255 to 0 and the condition would hold
  // forever. Starting from the held 0, the values 1 to 255 give 255 notifications, and the
  // repeated 255 after the loop adds none.
  for (int v = 0; v <= 255; ++v) config->clearCountersIs(U8(v));
  config->clearCountersIs(255);
  EXPECT_EQ(configHeard->log.size(), 255u) << "every value but the first, which was held";
  Ptr<Mlag::TunnelCellStatus> const cell = Mlag::tunnelCellStatusFactory("cell");
  Ptr<CellHeard> const cellHeard = listen<CellHeard>(cell.ptr());
  // False is the default, so this set must be silent; the single log entry comes from the first
  // change to true.
  cell->runningIs(false);
  cell->runningIs(true);
  cell->runningIs(true);
  EXPECT_EQ(cellHeard->log, Log{"running"});
}

TEST(TunnelEntities, EveryEightBitValueAndTheLargestCountRoundTripThroughSetterAndReflection) {
  Ptr<Mlag::TunnelConfig> const config = Mlag::tunnelConfigFactory("config");
  Ptr<GenericIf> const w = Vor::genericIfOf(config.ptr(), false);
  for (int v = 0; v <= 255; ++v) {
    // The value goes in through reflection and is checked twice: by the plain accessor, then by
    // the reflective read. An error made alike in both reflective directions would still show in
    // the accessor.
    w->attributeOp(Op(258, GenericIf::opSet), nullptr, u8(U8(v)));
    ASSERT_EQ(config->clearCounters(), U8(v));
    // The pointer is read within the same expression that obtains it, while the returned wrapper
    // is still held. Keeping the bare pointer for a later statement would lose that guarantee.
    ASSERT_EQ(*static_cast<U8 const*>(w->attributeOp(Op(258, GenericIf::opGet), nullptr, nullptr)->voidPtrIs(
                  Vor::Builtin<U8>::_fwkType())),
              U8(v));
  }
  Ptr<Mlag::TunnelStatus> const t = Mlag::tunnelStatusFactory("t");
  Ptr<GenericIf> const tw = Vor::genericIfOf(t.ptr(), false);
  // Ids 258 to 261 are the four plain counters; 262 is the collection of children and does not
  // take a U64. The accessor check after the loop reads decPkts, which is id 261, the last one
  // set.
  for (AttributeId id = 258; id <= 261; ++id) {
    tw->attributeOp(Op(id, GenericIf::opSet), nullptr, u64(kMax64));
    EXPECT_EQ(describe(tw->attributeOp(Op(id, GenericIf::opGet), nullptr, nullptr)), "U64 18446744073709551615") << id;
  }
  EXPECT_EQ(t->decPkts(), kMax64);
}

// ---------------------------------------------------------------------------------------------
// Children

TEST(TunnelChildren, FindOrCreateMakesEachNameOnceAndTellsOnce) {
  Ptr<Mlag::TunnelStatus> const t = Mlag::tunnelStatusFactory("t");
  Mlag::TunnelStatus* const raw = t.ptr();
  Ptr<TunnelHeard> const heard = listen<TunnelHeard>(raw);
  std::vector<bool> linkedWhenTold;
  // Looks the child up from inside the notification. It records true just when the child can
  // already be found, has this tunnel as its parent and carries the attribute id 262, so linking
  // must be finished before observers are told.
  heard->then = [&](Name const& n) {
    Ptr<EncDecCounter> const c = raw->encDecPkts(n);
    linkedWhenTold.push_back(c && c->parent() == raw && c->parentAttrId() == 262);
  };
  // Only the difference matters, so the starting count is kept. Creating "vxlan1" adds one; the
  // second encDecPktsIs for that name and the plain lookup add nothing.
  U32 const mod = t->encDecPkts().modCount();
  Ptr<EncDecCounter> const c = t->encDecPktsIs("vxlan1");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->name(), "vxlan1");
  EXPECT_EQ(c->fullName(), "t/vxlan1");
  EXPECT_EQ(c->encPkts(), 0u);
  EXPECT_EQ(t->encDecPktsIs("vxlan1").ptr(), c.ptr());
  EXPECT_EQ(t->encDecPkts("vxlan1").ptr(), c.ptr());
  EXPECT_EQ(heard->log, Log{"encDecPkts vxlan1"});
  EXPECT_EQ(linkedWhenTold, std::vector<bool>{true});
  EXPECT_EQ(t->encDecPkts().size(), 1u);
  EXPECT_EQ(t->encDecPkts().modCount(), mod + 1);
  // Names are compared whole: another case or a prefix is another child, the empty name one too.
  EXPECT_NE(t->encDecPktsIs("VXLAN1").ptr(), c.ptr());
  EXPECT_EQ(t->encDecPktsIs("")->name(), "");
  EXPECT_EQ(t->encDecPkts("vxlan").ptr(), nullptr);
  // Three creations, three entries. The lookup of "vxlan" leaves no trace here, as it neither
  // creates nor tells.
  EXPECT_EQ(heard->log, (Log{"encDecPkts vxlan1", "encDecPkts VXLAN1", "encDecPkts "}));
}

TEST(TunnelChildren, TheCreationStepTellsNobodyAndLeavesAPresentNamesChildAsItIs) {
  Ptr<Mlag::TunnelStatus> const t = Mlag::tunnelStatusFactory("t");
  Ptr<TunnelHeard> const heard = listen<TunnelHeard>(t.ptr());
  // encDecPktsIs both creates and tells; this call creates and links the child but stays silent,
  // so a caller that wants observers to know must follow it with encDecPktsNotify.
  Ptr<EncDecCounter> const made = t->newEncDecPkts("a");
  EXPECT_EQ(made->parent(), t.ptr());
  EXPECT_EQ(made->parentAttrId(), 262);
  EXPECT_EQ(t->encDecPkts("a").ptr(), made.ptr());
  // A value other than the default marks this child. If the second creation step replaced or reset
  // it, the count read back would be 0 and not 7.
  made->encPktsIs(7);
  U32 const mod = t->encDecPkts().modCount();
  // Given a name that is present, the child already there comes back, unchanged.
  Ptr<EncDecCounter> const again = t->newEncDecPkts("a");
  EXPECT_EQ(again.ptr(), made.ptr());
  EXPECT_EQ(again->encPkts(), 7u);
  EXPECT_EQ(t->encDecPkts().size(), 1u);
  EXPECT_EQ(t->encDecPkts().modCount(), mod);
  EXPECT_TRUE(heard->log.empty());
  t->encDecPktsNotify("a");
  // Notification does not depend on the map: a name with no child is passed on to observers just
  // the same.
  t->encDecPktsNotify("absent");
  EXPECT_EQ(heard->log, (Log{"encDecPkts a", "encDecPkts absent"}));
}

TEST(TunnelChildren, RemovalUnlinksThePresentChildAndTellsOnceAnAbsentNameNobody) {
  Ptr<Mlag::TunnelStatus> const t = Mlag::tunnelStatusFactory("t");
  for (char const* n : {"a", "b", "c"}) t->encDecPktsIs(n);
  // This reference keeps the child alive after its removal, so that its parent and attribute id
  // can still be read. The observer is attached after the three creations, so its log starts
  // empty.
  Ptr<EncDecCounter> const b = t->encDecPkts("b");
  Ptr<TunnelHeard> const heard = listen<TunnelHeard>(t.ptr());
  Mlag::TunnelStatus* const raw = t.ptr();
  std::vector<bool> presentWhenTold;
  // Observers must find the name already gone when they are told of a removal, the reverse of
  // creation, where the child is already there.
  heard->then = [&](Name const& n) { presentWhenTold.push_back(bool(raw->encDecPkts(n))); };
  struct Case {
    char const* what;
    std::function<Ptr<EncDecCounter>()> remove;
    EncDecCounter const* removed;
    Log heard;
  };
  // The rows depend on their order: the first removes "b", which is what makes "b" an absent name
  // for the second. Removing nothing returns null and leaves the log empty.
  std::vector<Case> const cases = {
      {"by name", [&] { return t->encDecPktsDel("b"); }, b.ptr(), {"encDecPkts b"}},
      {"an absent name", [&] { return t->encDecPktsDel("b"); }, nullptr, {}},
      {"an iterator at the end", [&] {
         auto it = t->encDecPkts().end();
         return t->encDecPktsDel(it);
       }, nullptr, {}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    heard->log.clear();
    EXPECT_EQ(c.remove().ptr(), c.removed);
    EXPECT_EQ(heard->log, c.heard);
  }
  EXPECT_EQ(b->parent(), nullptr);
  EXPECT_EQ(b->parentAttrId(), 262) << "a removed child keeps its parent attribute id";
  // One entry, because one of the three rows removed a child; false, because the lookup inside the
  // handler no longer found it.
  EXPECT_EQ(presentWhenTold, std::vector<bool>{false});
  // By iterator: the child under it goes, and the iterator stays where it was.
  heard->log.clear();
  auto it = t->encDecPkts().begin();
  // Which of "a" and "c" comes first depends on their hashes, so the name is read from the map and
  // not written into the test. It is copied before the removal takes the entry away.
  std::string const first = it->key.string().stdString();
  EXPECT_EQ(t->encDecPktsDel(it)->name().string().stdString(), first);
  EXPECT_EQ(heard->log, Log{"encDecPkts " + first});
  heard->log.clear();
  t->encDecPktsDelAll();
  // Of three children "b" went by name and another by iterator, so one is left for this call to
  // remove and announce.
  EXPECT_EQ(heard->log.size(), 1u);
  EXPECT_EQ(t->encDecPkts().size(), 0u);
}

TEST(TunnelChildren, ChildrenComeInTheOrderOfTheirBitReversedHashesNotOfNamesOrInsertion) {
  Ptr<Mlag::TunnelStatus> const t = Mlag::tunnelStatusFactory("t");
  std::vector<Name> names;
  // 7 and 40 share no factor, so i * 7 % 40 takes each value from 0 to 39 once: vtep0, vtep7,
  // vtep14 up to vtep35, then vtep2. That gives 40 distinct names, inserted out of numeric order.
  for (int i = 0; i < 40; ++i) names.emplace_back(Vor::String8("vtep" + std::to_string(i * 7 % 40)));
  for (Name const& n : names) t->encDecPktsIs(n);
  std::vector<std::string> expected;
  for (Name const& n : inMapOrder(names)) expected.push_back(n.string().stdString());
  EXPECT_EQ(childNames(*t), expected);
  std::vector<std::string> sorted = expected;
  std::sort(sorted.begin(), sorted.end());
  // Guards the test itself: if the expected order happened to be alphabetical, the comparison
  // above could not tell a map sorted by name from one ordered by hash.
  EXPECT_NE(expected, sorted);
}

TEST(TunnelChildren, ADyingTunnelTellsItsObserversOfEachChildBeforeTheyLeave) {
  Log log;
  std::vector<U32> sizesSeen;
  // Holds the children beyond the life of their tunnel, so that what its destruction did to them
  // can be checked afterwards.
  std::vector<Ptr<EncDecCounter>> kept;
  {
    Ptr<Mlag::TunnelStatus> t = Mlag::tunnelStatusFactory("dying");
    for (char const* n : {"a", "b", "c"}) kept.push_back(t->encDecPktsIs(n));
    // Weak observers, as nothing else would let the tunnel go; one reads the entity it hears.
    Ptr<TunnelHeard> const reader = listen<TunnelHeard>(t.ptr(), true);
    Ptr<TunnelHeard> const other = listen<TunnelHeard>(t.ptr(), true);
    reader->then = [&](Name const&) {
      // The observer still reaches its entity through notifier() while the tunnel is being
      // destroyed; the link is cleared after the last child has been told, as the null check below
      // shows.
      auto const* owner = static_cast<Mlag::TunnelStatus const*>(reader->notifier());
      sizesSeen.push_back(owner->encDecPkts().size());
    };
    other->then = [&](Name const& n) { log.push_back(n.string().stdString()); };
    // Must be taken before the tunnel goes, since the map can't be read afterwards.
    std::vector<std::string> order = childNames(*t);
    // Drops the last strong reference, so the destruction and its notifications run within this
    // statement. With three children the map sizes seen are 2, 1 and 0.
    t = nullptr;
    EXPECT_EQ(log, order);
    EXPECT_EQ(sizesSeen, (std::vector<U32>{2, 1, 0})) << "each child is out of the map when it is told";
    EXPECT_EQ(reader->notifier(), nullptr);
  }
  for (auto const& c : kept) {
    EXPECT_EQ(c->parent(), nullptr);
    EXPECT_EQ(c->parentAttrId(), 262);
  }
}

// ---------------------------------------------------------------------------------------------
// The reflective interface


std::function<Ptr<GenericIf>()> none() { return {}; }
// Gives a lambda the same type that none() returns, so that the rows of a table can mix arguments
// that are present with those that are left out.
template <class F>
std::function<Ptr<GenericIf>()> of(F f) {
  return f;
}

TEST(TunnelReflect, OperationsAndTheirErrors) {
  Ptr<Mlag::TunnelStatus> const t = Mlag::tunnelStatusFactory("t");
  t->encDecPktsIs("a")->encPktsIs(3);
  U32 const get = GenericIf::opGet, set = GenericIf::opSet, del = GenericIf::opDel;
  // Taken before the table runs, so that the rows which read or instantiate the present "a" can be
  // compared with the same child.
  std::string const a = describe(Vor::genericIfOf(t->encDecPkts("a").ptr(), false));
  // The rows run in order on one tunnel, and a successful set stays in force for later checks. A
  // missing value is reported under the attribute's name ("type error: decPkts"), a value of the
  // wrong type under the type that was given ("type error: U32"). Unsupported operations carry
  // their number, such as 1 for count and 129 for delete.
  runCases(t, {
      {"counter", 258, get, none(), none(), "U64 0"},
      {"counter set", 259, set, none(), of([] { return u64(U64(1) << 40); }), "none"},
      {"counter with a key", 260, get, of([] { return nameW("a"); }), none(), "bad index: encPkts"},
      {"counter set without value", 261, set, none(), none(), "type error: decPkts"},
      {"counter set of another type", 261, set, none(), of([] { return u32(1); }), "type error: U32"},
      {"counter count", 258, GenericIf::opCount, none(), none(), "not supported: rxPkts 1"},
      {"counter delete", 258, del, none(), none(), "not supported: rxPkts 129"},
      {"child", 262, get, of([] { return nameW("a"); }), none(), a},
      {"absent child", 262, get, of([] { return nameW("b"); }), none(), "none"},
      {"child without a key", 262, get, none(), none(), "type error: name"},
      {"child by a key of another type", 262, get, of([] { return str("a"); }), none(), "type error: Vor::String8"},
      {"count", 262, GenericIf::opCount, none(), none(), "U32 1"},
      {"change counter", 262, GenericIf::opModCount, none(), none(), "U32 1"},
      {"contains", 262, GenericIf::opContains, of([] { return nameW("a"); }), none(), "bool True"},
      {"contains absent", 262, GenericIf::opContains, of([] { return nameW("z"); }), none(), "bool False"},
      {"contains without a key", 262, GenericIf::opContains, none(), none(), "type error: name"},
      {"instantiate the present", 262, set, none(), of([] { return list({nameW("a")}); }), a},
      {"instantiate with a key", 262, set, of([] { return nameW("a"); }), of([] { return list({nameW("a")}); }),
       "bad index: encDecPkts"},
      {"instantiate from no list", 262, set, none(), of([] { return nameW("a"); }), "type error: Vor::GenericIf::List_"},
      {"instantiate from nothing", 262, set, none(), none(), "type error: Vor::GenericIf::List_"},
      {"instantiate from an empty list", 262, set, none(), of([] { return list({}); }), "type error: name"},
      {"instantiate from an absent element", 262, set, none(), of([] { return list({nullptr}); }), "type error: name"},
      {"instantiate with a second element", 262, set, none(), of([] { return list({nameW("x"), u32(1)}); }),
       "unknown argument: encDecPkts"},
      {"delete absent", 262, del, of([] { return nameW("z"); }), none(), "none"},
      {"delete without a key", 262, del, none(), none(), "type error: name"},
      {"another operation", 262, 130, none(), none(), "not supported: encDecPkts 130"},
      {"an id of nobody", 263, get, none(), none(), "unknown attribute: 263"},
  });
  // Set by the second row. 1 << 40 would read back as 0 if the path through the wrapper kept just
  // 32 bits.
  EXPECT_EQ(t->txPkts(), U64(1) << 40);
  // The row that passes "x" with a second element must be refused before "x" is created; otherwise
  // the size would be 2.
  EXPECT_EQ(t->encDecPkts().size(), 1u) << "nothing made by a refused instantiation";
  // Instantiation makes a new child and gives its interface, with the wrapper's const flag.
  Ptr<GenericIf> const made = Vor::genericIfOf(t.ptr(), false)->attributeOp(Op(262, set), nullptr, list({nameW("n")}));
  ASSERT_TRUE(t->encDecPkts("n"));
  EXPECT_EQ(describe(made), describe(Vor::genericIfOf(t->encDecPkts("n").ptr(), false)));
  runCases(t, {{"contains made", 262, GenericIf::opContains, of([] { return nameW("n"); }), none(), "bool True"}});
  // Deletion gives the removed child's interface.
  Ptr<EncDecCounter> const n = t->encDecPkts("n");
  Ptr<GenericIf> const removed = Vor::genericIfOf(t.ptr(), false)->attributeOp(Op(262, del), nameW("n"), nullptr);
  EXPECT_EQ(describe(removed), "Mlag::TunnelStatus::EncDecCounter 'n'") << "its full name, now without its parent";
  EXPECT_EQ(n->parent(), nullptr);
  // A const wrapper refuses every operation from 128 to 255, whatever the attribute.
  for (AttributeId const id : {6, 258, 261, 262, 263, 9999}) {
    for (U32 const op : {128u, 129u, 200u, 255u}) {
      SCOPED_TRACE(std::to_string(id) + " " + std::to_string(op));
      EXPECT_EQ(outcome([&] { return Vor::genericIfOf(t.ptr(), true)->attributeOp(Op(id, op), nullptr, list({nameW("c")})); }),
                kConstError);
    }
  }
  // "a" alone remains: "n" was deleted, and the refused calls, whose list would have been valid
  // for creating "c", made nothing.
  EXPECT_EQ(t->encDecPkts().size(), 1u);
  // The interfaces read through a const wrapper are const too.
  Ptr<GenericIf> const constChild = Vor::genericIfOf(t.ptr(), true)->attributeOp(Op(262, get), nameW("a"), nullptr);
  // The value is valid for this attribute, so constness is the one reason left for the refusal.
  EXPECT_EQ(outcome([&] { return constChild->attributeOp(Op(258, set), nullptr, u64(1)); }), kConstError);
}

TEST(TunnelReflect, TheCountersTheSettingAndTheFlag) {
  Ptr<EncDecCounter> const c = new EncDecCounter("c");
  U32 const get = GenericIf::opGet, set = GenericIf::opSet;
  // Each row sees what earlier ones left: the read gives the maximum set just before it. The const
  // row passes a value that would otherwise be accepted, and decPkts is still 0 afterwards.
  runCases(c, {
      {"set", 258, set, none(), of([] { return u64(kMax64); }), "none"},
      {"get", 258, get, none(), none(), "U64 18446744073709551615"},
      {"with a key", 258, get, of([] { return u64(1); }), none(), "bad index: encPkts"},
      {"set without value", 259, set, none(), none(), "type error: decPkts"},
      {"another operation", 259, GenericIf::opCount, none(), none(), "not supported: decPkts 1"},
      {"const, with a valid value", 259, set, none(), of([] { return u64(1); }), kConstError, true},
      {"no such attribute", 260, get, none(), none(), "unknown attribute: 260"},
      {"the framework's flag", 6, set, none(), of([] { return boolW(true); }), "none"},
  });
  EXPECT_EQ(c->encPkts(), kMax64);
  EXPECT_EQ(c->decPkts(), 0u);
  EXPECT_TRUE(c->isNondestructing());
  // Puts back the flag that the table's last row set through reflection.
  c->isNondestructingIs(false);

  Ptr<Mlag::TunnelConfig> const config = Mlag::tunnelConfigFactory("config");
  // The row with a key also passes a valid value, so "bad index" shows that a key is refused even
  // when the rest of the call is right. The refused sets would have stored 1; the 255 checked
  // below shows that they did not.
  runCases(config, {
      {"set", 258, set, none(), of([] { return u8(255); }), "none"},
      {"get", 258, get, none(), none(), "U8 255"},
      {"with a key", 258, set, of([] { return u8(1); }), of([] { return u8(1); }), "bad index: clearCounters"},
      {"set without value", 258, set, none(), none(), "type error: clearCounters"},
      {"set of another type", 258, set, none(), of([] { return u32(1); }), "type error: U32"},
      {"delete", 258, GenericIf::opDel, none(), none(), "not supported: clearCounters 129"},
      {"const", 258, set, none(), of([] { return u8(1); }), kConstError, true},
  });
  EXPECT_EQ(config->clearCounters(), 255);
  Ptr<Mlag::TunnelCellStatus> const cell = Mlag::tunnelCellStatusFactory("cell");
  runCases(cell, {
      {"set", 258, set, none(), of([] { return boolW(true); }), "none"},
      {"get", 258, get, none(), none(), "bool True"},
      {"with a key", 258, get, of([] { return u8(1); }), none(), "bad index: running"},
      {"set without value", 258, set, none(), none(), "type error: running"},
      {"another operation", 258, GenericIf::opContains, none(), none(), "not supported: running 3"},
  });
  EXPECT_TRUE(cell->running());
  // Each wrapper gives its entity for its own type only.
  struct Foreign {
    Ptr<Vor::Entity> entity;
    char const* error;
  };
  for (Foreign const& f : {Foreign{c, "type error: EncDecCounter"}, Foreign{config, "type error: TunnelConfig"},
                           Foreign{cell, "type error: TunnelCellStatus"},
                           Foreign{Mlag::tunnelStatusFactory("t"), "type error: TunnelStatus"}}) {
    EXPECT_EQ(outcome([&] {
                // U64 is the type of none of these entities, so each wrapper must refuse, naming
                // its own entity's type. The result is discarded, and an empty pointer is returned
                // because `outcome` works on functions that give a GenericIf.
                Vor::genericIfOf(f.entity.ptr(), false)->voidPtrIs(Vor::Builtin<U64>::_fwkType());
                return Ptr<GenericIf>();
              }),
              f.error);
  }
}

TEST(TunnelReflect, TheListConstructors) {
  using Make = std::function<Ptr<GenericIf>(Ptr<GenericIf const> const&)>;
  struct Case {
    char const* type;
    Make make;
    Ptr<GenericIf> args;
    std::string expected;
  };
  // The constructors are static functions of each type's wrapper; stored under one function type,
  // they can be run by a single table.
  Make const status = &Mlag::TunnelStatus::GenericIf_::genericIfListConstructor;
  Make const config = &Mlag::TunnelConfig::GenericIf_::genericIfListConstructor;
  Make const cell = &Mlag::TunnelCellStatus::GenericIf_::genericIfListConstructor;
  std::vector<Case> const cases = {
      {"status", status, list({nameW("made")}), "Mlag::TunnelStatus 'made'"},
      {"status", status, nameW("made"), "type error: Vor::GenericIf::List_"},
      {"status", status, nullptr, "type error: Vor::GenericIf::List_"},
      {"status", status, list({}), "type error: name"},
      {"status", status, list({nullptr}), "type error: name"},
      // The tunnel status takes only a name as its name.
      {"status", status, list({u32(1)}), "type error: name"},
      {"status", status, list({str("made")}), "type error: name"},
      {"status", status, list({nameW("made"), u32(1)}), "unknown argument: TunnelStatus"},
      {"config", config, list({nameW("made")}), "Mlag::TunnelConfig 'made'"},
      {"config", config, u8(1), "type error: Vor::GenericIf::List_"},
      {"config", config, list({}), "type error: name"},
      // The others check the element by its own type.
      {"config", config, list({u32(1)}), "type error: U32"},
      {"config", config, list({nameW("made"), u8(1)}), "unknown argument: TunnelConfig"},
      {"cell", cell, list({nameW("made")}), "Mlag::TunnelCellStatus 'made'"},
      {"cell", cell, list({nullptr}), "type error: name"},
      {"cell", cell, list({str("x")}), "type error: Vor::String8"},
      {"cell", cell, list({nameW("made"), nameW("again")}), "unknown argument: TunnelCellStatus"},
  };
  for (Case const& c : cases) {
    // One row passes no arguments at all, so the label must test the pointer before asking for its
    // text.
    SCOPED_TRACE(std::string(c.type) + " " + (c.args ? c.args->strRep().stdString() : "none"));
    EXPECT_EQ(outcome([&] { return c.make(c.args); }), c.expected);
  }
  // The descriptor's construction from a generic value is the list constructor; what it makes is
  // writable.
  Ptr<GenericIf> const made = Mlag::TunnelConfig::_fwkType()->genericIf(list({nameW("m")}).ptr(), true);
  // "none" is the result of a set that succeeded; a const wrapper would have given the const
  // error.
  EXPECT_EQ(outcome([&] { return made->attributeOp(Op(258, GenericIf::opSet), nullptr, u8(4)); }), "none");
  // A counter has no list constructor and is made by name by nobody: the framework's defaults.
  EXPECT_EQ(outcome([] { return EncDecCounter::_fwkType()->genericIf(list({nameW("c")}).ptr(), false); }),
            "not supported: EncDecCounter 0");
  EXPECT_EQ(outcome([] {
              EncDecCounter::_fwkType()->newEntity(Name("c"), nullptr);
              return Ptr<GenericIf>();
            }),
            "not supported: EncDecCounter 128");
  // Unlike the counter, this type can be made by name through its descriptor, here with null as
  // the second argument.
  Ptr<Vor::Entity> const byName = Mlag::TunnelCellStatus::_fwkType()->newEntity(Name("named"), nullptr);
  EXPECT_EQ(describe(Vor::genericIfOf(byName.ptr(), false)), "Mlag::TunnelCellStatus 'named'");
}

TEST(TunnelReflect, IteratorsAndDeferredListenersOfTheChildren) {
  Ptr<Mlag::TunnelStatus> const t = Mlag::tunnelStatusFactory("t");
  for (char const* n : {"x", "y", "z"}) t->encDecPktsIs(n);
  // The iterators and the deferred listener belong to GenericIfEntity, so the general interface is
  // cast down first. A const wrapper is enough, as the changes below are made on the tunnel
  // itself.
  auto const w = Vor::dynamicPtrCast<Vor::GenericIfEntity>(Vor::genericIfOf(t.ptr(), true));
  std::vector<std::string> keys;
  for (auto it = w->attributeIteratorConst(262); it->nonNull(); it->iterInc()) {
    keys.push_back(it->iterKey()->strRep().stdString());
    // A key's text is quoted, as in 'x'. Dropping its first character leaves x', which after 't/
    // completes the quoted full name 't/x'.
    EXPECT_EQ(describe(it->iterObj()), "Mlag::TunnelStatus::EncDecCounter 't/" + it->iterKey()->strRep().stdString().substr(1));
  }
  std::vector<std::string> expected;
  for (auto const& n : childNames(*t)) expected.push_back("'" + n + "'");
  EXPECT_EQ(keys, expected);
  EXPECT_TRUE(w->attributeIteratorKeyConst(262, nameW("y"))->nonNull());
  // A start key that is absent gives an ended iterator, not one placed at the next child.
  EXPECT_FALSE(w->attributeIteratorKeyConst(262, nameW("w"))->nonNull());
  EXPECT_EQ(outcome([&] {
              w->attributeIteratorKeyConst(262, nullptr);
              return Ptr<GenericIf>();
            }),
            "type error: name");

  // Deferred: one name is told with its key, two names as the whole collection, and a replay of
  // everything runs each counter's handler and then the collection's, in id order.
  Ptr<TestSupport::ListenerLog> const heard = new TestSupport::ListenerLog;
  w->listenerIs(heard);
  w->deferNotificationsIs(true);
  t->encDecPktsIs("p");
  w->deliverNotifications();
  t->encDecPktsDel("p");
  // Together with "p" this makes two names waiting for one delivery, so the listener hears "262"
  // without a key.
  t->encDecPktsDel("x");
  w->deliverNotifications();
  t->rxPktsIs(1);
  t->encDecPktsDel("y");
  // Changes to two attributes, rxPkts and the children, are waiting, and -1 stands for that
  // instead of a single id. The delivery then also names 259 to 261, which did not change, while
  // 262 keeps its key because "y" is the one name waiting.
  EXPECT_EQ(w->pendingAttributeId(), -1);
  w->deliverNotifications();
  EXPECT_EQ(heard->log, (Log{"262 'p'", "262", "258", "259", "260", "261", "262 'y'"}));
}

}  // namespace
