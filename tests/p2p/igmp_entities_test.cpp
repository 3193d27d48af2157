// The IGMP snooping tree: MlagP2p::IgmpSnooping::Status, its VLANs (SyncVlanStatus) with their
// router ports, Ethernet groups (with their member interfaces and addresses), querier and group
// memberships (with their member interfaces, reporters, modes and sources). Their names, keys and
// descriptors, the setters' no-change rules, the single querier kept, replaced and removed, the
// removers' results, the orders in which removals of all and the destructors notify, and the
// reflective operations of every type with their exact errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Vor/Compare.h"
#include "Vor/GenericIfEntity.h"
#include "p2p/IgmpSnooping.h"
#include "support/Reflective.h"

namespace {

namespace Igmp = MlagP2p::IgmpSnooping;
using TestSupport::boolW;
using TestSupport::dbl;
using TestSupport::describe;
using TestSupport::inMapOrder;
using TestSupport::kConstError;
using TestSupport::list;
using TestSupport::nameW;
using TestSupport::outcome;
using TestSupport::rangeError;
using TestSupport::ReflectCase;
using TestSupport::runCases;
using TestSupport::u16;
using TestSupport::u32;
using Vor::AttributeId;
using Vor::GenericIf;
using Vor::Ptr;
using Op = Vor::GenericIf::AttributeOp;
using Log = std::vector<std::string>;

// NaN compares unequal even to itself, so a setter that skips equal values cannot skip it. The
// tests use it to show that writing the same NaN twice notifies twice.
double const kNan = std::numeric_limits<double>::quiet_NaN();

Orvek::IntfId intf(int n) { return Orvek::IntfId(Vor::String8("Ethernet" + std::to_string(n))); }
Orvek::IpAddr ip(U32 low) { return Orvek::IpAddr::fromHostOrder(0xe0000000u | low); }
// 01:00:5e is the prefix that IPv4 multicast uses on Ethernet; the argument is the last byte, so
// mac(1) is 01:00:5e:00:00:01.
Orvek::EthAddr mac(U8 low) { return Orvek::EthAddr(0x01, 0x00, 0x5e, 0, 0, low); }
// The key type checks its own range, so a bad number throws here, before any collection is
// touched.
Bridging::VlanId vlan(U16 n) { return Bridging::VlanId(n); }

Ptr<GenericIf> intfW(int n) { return Vor::wrap(Orvek::IntfId::_fwkType(), intf(n), false); }
Ptr<GenericIf> ipW(U32 low) { return Vor::wrap(Orvek::IpAddr::_fwkType(), ip(low), false); }
Ptr<GenericIf> macW(U8 low) { return Vor::wrap(Orvek::EthAddr::_fwkType(), mac(low), false); }
Ptr<GenericIf> vlanW(U16 n) { return Vor::wrap(Bridging::VlanId::_fwkType(), vlan(n), false); }
Ptr<GenericIf> modeW(Igmp::IgmpV3ModeState const& v) { return Igmp::IgmpV3ModeState::GenericIf_::GenericIf_Is(v, false); }

// Observers and expected logs both render addresses through this helper, so a log comparison
// checks which key was told without fixing how an address is printed.
std::string keyText(Orvek::IpAddr const& a) { return Orvek::valueToStrep(a).stdString(); }

// The start of a wrapper's description, by the wrapper's type: a wrapper of no entity reads None.
std::string const kVlan = "MlagP2p::IgmpSnooping::SyncVlanStatus ";
// The trailing space is part of the text: a case appends None directly to get the full
// description.
std::string const kGroup = "MlagP2p::IgmpSnooping::EthernetGroup ";
std::string const kQuerier = "MlagP2p::IgmpSnooping::SyncQuerierStatus ";
std::string const kMembership = "MlagP2p::IgmpSnooping::GroupMembershipStatus ";

// What an observer of a VLAN status hears; `then` runs after each notification.
struct VlanHeard : Igmp::SyncVlanStatus::Notifiee {
  Log log;
  // Left empty by default. Calling an empty std::function throws, which is why heard tests it
  // first.
  std::function<void()> then;
  // The entry is logged before the hook runs, so the hook looks at the entity while it is still
  // inside the notification. That lets a test record what the collection held at the moment its
  // observer was told.
  void heard(std::string what) {
    log.push_back(std::move(what));
    if (then) then();
  }
  // No test expects this entry. It is logged so that such a notification would break the exact log
  // comparisons, for instance the one made while a VLAN is destroyed.
  void onIsNondestructing() override { heard("isNondestructing"); }
  void onRouterIntf(Orvek::IntfId const& k) override { heard("routerIntf " + k.stringValue().stdString()); }
  void onEthGroup(Orvek::EthAddr const& k) override { heard("ethGroup " + Orvek::valueToStrep(k).stdString()); }
  void onQuerierStatus() override { heard("querierStatus"); }
  void onNegStatus(Orvek::IpAddr const& k) override { heard("negStatus " + keyText(k)); }
  // The overloads without a key log texts of their own, so a notification for the whole collection
  // cannot pass for one about a single port. An exact log comparison therefore also shows that
  // none of these came.
  void onRouterIntf() override { heard("routerIntf all"); }
  void onNegStatusvorImmediate() override { heard("negStatus immediate"); }
};
struct RootHeard : Igmp::Status::Notifiee {
  Log log;
  void onVlanStatus(Bridging::VlanId const& v) override { log.push_back("vlanStatus " + std::to_string(v.value())); }
};
// The log holds the source's key and not its value, so a change and a removal read alike here.
// Tests that must tell them apart read the reporter itself or clear the log between the steps.
struct ReporterHeard : Igmp::ReporterStatus::Notifiee {
  Log log;
  void onMode() override { log.push_back("mode"); }
  void onSrc(Orvek::IpAddr const& k) override { log.push_back("src " + keyText(k)); }
};
struct QuerierHeard : Igmp::SyncQuerierStatus::Notifiee {
  Log log;
  void onIntfId() override { log.push_back("intfId"); }
};
struct InterfaceHeard : Igmp::InterfaceStatus::Notifiee {
  Log log;
  void onIntfAddr(Orvek::IpAddr const& k) override { log.push_back("intfAddr " + keyText(k)); }
};

// Attaches a new observer to an entity and hands it back; the caller keeps the returned Ptr for as
// long as it wants to read the log. By default the observer also keeps the entity alive. A test
// that drops its last Ptr and expects the destructor to run must pass weak as true, or the entity
// would live on and the log stay empty.
template <class Observer>
Ptr<Observer> listen(Vor::Entity const* entity, bool weak = false) {
  Ptr<Observer> o = new Observer;
  o->isRegisteredNotifieeIs(true);
  o->notifierIs(Ptr<Vor::PtrInterface const>(entity));
  if (weak) o->isWeakReferenceIs(true);
  return o;
}

// ---------------------------------------------------------------------------------------------
// Names, keys, descriptors

TEST(IgmpEntities, OnlyTheRootHasANameEveryChildIsKnownByItsKeyAndItsParentAttribute) {
  // One path is built through the whole tree so that each type appears once. The reporter is the
  // deepest, four levels below the root: VLAN, membership, interface, reporter.
  Ptr<Igmp::Status> const root = Igmp::statusFactory("igmp");
  Ptr<Igmp::SyncVlanStatus> const v = root->vlanStatusIs(vlan(10));
  Ptr<Igmp::EthernetGroup> const group = v->ethGroupIs(mac(1));
  Ptr<Igmp::InterfaceStatus> const member = group->groupIntfIs(intf(1));
  Ptr<Igmp::SyncQuerierStatus> const querier = v->querierStatusIs(ip(9));
  Ptr<Igmp::GroupMembershipStatus> const membership = v->negStatusIs(ip(1));
  Ptr<Igmp::IntfMembershipStatus> const port = membership->intfStatusIs(intf(2));
  Ptr<Igmp::ReporterStatus> const reporter = port->repStatusIs(ip(7));
  struct Case {
    Vor::Entity const* entity;
    Vor::Entity const* parent;
    // This id is read in the parent's type, so equal numbers can mean different attributes: 259 is
    // groupIntf for a member of an Ethernet group, but intfStatus or repStatus further down the
    // membership branch.
    AttributeId parentAttr;
    char const* type;
    char const* shortName;
  };
  std::vector<Case> const cases = {
      {root.ptr(), nullptr, 136, "MlagP2p::IgmpSnooping::Status", "Status"},
      {v.ptr(), root.ptr(), 258, "MlagP2p::IgmpSnooping::SyncVlanStatus", "SyncVlanStatus"},
      {group.ptr(), v.ptr(), 260, "MlagP2p::IgmpSnooping::EthernetGroup", "EthernetGroup"},
      {member.ptr(), group.ptr(), 259, "MlagP2p::IgmpSnooping::InterfaceStatus", "InterfaceStatus"},
      {querier.ptr(), v.ptr(), 261, "MlagP2p::IgmpSnooping::SyncQuerierStatus", "SyncQuerierStatus"},
      {membership.ptr(), v.ptr(), 262, "MlagP2p::IgmpSnooping::GroupMembershipStatus", "GroupMembershipStatus"},
      {port.ptr(), membership.ptr(), 259, "MlagP2p::IgmpSnooping::IntfMembershipStatus", "IntfMembershipStatus"},
      {reporter.ptr(), port.ptr(), 259, "MlagP2p::IgmpSnooping::ReporterStatus", "ReporterStatus"},
  };
  auto const& derived = Vor::Entity::_fwkType()->derivedTypes();
  for (Case const& c : cases) {
    SCOPED_TRACE(c.type);
    // Children have an empty name. What tells siblings apart is the key they were made with, which
    // is checked separately after the loop.
    EXPECT_EQ(c.entity->name(), c.parent ? "" : "igmp");
    EXPECT_EQ(c.entity->parent(), c.parent);
    EXPECT_EQ(c.entity->parentAttrId(), c.parentAttr);
    Vor::VorType const* const type = c.entity->fwkType();
    // Looking the type up by its full name must give the very descriptor the entity reports, so
    // pointers are compared here and not names.
    EXPECT_EQ(Vor::VorType::typeNode(c.type), type);
    EXPECT_EQ(type->name(), c.shortName);
    EXPECT_EQ(type->base(), Vor::Entity::_fwkType());
    EXPECT_TRUE(type->isNondestructing());
    EXPECT_NE(std::find(derived.begin(), derived.end(), type), derived.end());
    EXPECT_TRUE(c.entity->vorHasAttrLogInterface());
  }
  EXPECT_EQ(v->vlanId().value(), 10);
  EXPECT_EQ(group->addr(), mac(1));
  EXPECT_EQ(member->intfId(), intf(1));
  EXPECT_EQ(querier->addr(), ip(9));
  EXPECT_EQ(querier->intfId(), Orvek::IntfId(Vor::String8(""))) << "its interface defaults to the empty one";
  EXPECT_EQ(membership->group(), ip(1));
  EXPECT_EQ(port->intfId(), intf(2));
  EXPECT_EQ(reporter->reporter(), ip(7));
  EXPECT_EQ(reporter->mode(), Igmp::IgmpV3ModeState());
  // A full name is the parent's full name, a slash and the entity's own name. The VLAN's own name
  // is empty, so "igmp" + "/" + "" gives "igmp/".
  EXPECT_EQ(v->fullName(), "igmp/");
  // The attributes' names by id.
  struct Name {
    Vor::Entity const* entity;
    AttributeId id;
    char const* name;
  };
  // Id 263 lies one past the VLAN's last attribute. Asking for its name gives "unknown" without an
  // error, whereas a reflective operation on the same id fails with "unknown attribute: 263".
  for (Name const& n : std::vector<Name>{{root.ptr(), 258, "vlanStatus"},   {v.ptr(), 258, "vlanId"},
                                         {v.ptr(), 259, "routerIntf"},      {v.ptr(), 260, "ethGroup"},
                                         {v.ptr(), 261, "querierStatus"},   {v.ptr(), 262, "negStatus"},
                                         {v.ptr(), 263, "unknown"},         {group.ptr(), 259, "groupIntf"},
                                         {member.ptr(), 259, "intfAddr"},   {querier.ptr(), 258, "addr"},
                                         {querier.ptr(), 259, "intfId"},    {reporter.ptr(), 259, "mode"},
                                         {reporter.ptr(), 260, "src"},      {port.ptr(), 259, "repStatus"},
                                         {membership.ptr(), 259, "intfStatus"}, {membership.ptr(), 258, "group"}}) {
    EXPECT_EQ(n.entity->attributeString(n.id), n.name) << n.id;
  }
}

// Making by name and making from an argument list are two separate ways in, and the root supports
// both. The other types checked here need a key, which a name cannot supply, so their descriptors
// refuse.
TEST(IgmpEntities, TheRootIsMadeByNameTheOthersOnlyByTheirOwners) {
  auto const* root = dynamic_cast<Vor::EntityDescriptor const*>(Igmp::Status::_fwkType());
  // The cast gives null if the descriptor is of another kind, so the test stops here before the
  // pointer is used.
  ASSERT_TRUE(root);
  Ptr<Vor::Entity> const made = root->newEntity(Vor::Name("byName"), nullptr);
  ASSERT_TRUE(dynamic_cast<Igmp::Status*>(made.ptr()));
  EXPECT_EQ(made->name(), "byName");
  // The list constructor takes exactly one name.
  auto const* type = Igmp::Status::_fwkType();
  struct Case {
    char const* what;
    Ptr<GenericIf> args;
    std::string expected;
  };
  std::vector<Case> const cases = {
      {"a name", list({nameW("listed")}), "MlagP2p::IgmpSnooping::Status 'listed'"},
      {"no name", list({}), "type error: name"},
      {"two names", list({nameW("a"), nameW("b")}), "unknown argument: Status"},
      {"no list", nameW("a"), "type error: Vor::GenericIf::List_"},
  };
  // outcome turns a returned wrapper into its description and a thrown error into its message.
  // That is why one column of the table can hold results and errors alike.
  for (Case const& c : cases) EXPECT_EQ(outcome([&] { return type->genericIf(c.args.ptr(), false); }), c.expected) << c.what;
  // The others are made by no name.
  for (Vor::VorType const* t : {static_cast<Vor::VorType const*>(Igmp::SyncVlanStatus::_fwkType()),
                                static_cast<Vor::VorType const*>(Igmp::SyncQuerierStatus::_fwkType()),
                                static_cast<Vor::VorType const*>(Igmp::ReporterStatus::_fwkType())}) {
    auto const* e = dynamic_cast<Vor::EntityDescriptor const*>(t);
    ASSERT_TRUE(e);
    EXPECT_THROW(e->newEntity(Vor::Name("x"), nullptr), Vor::GenericIfOpNotSupportedException) << t->name().string().stdString();
  }
  // A VLAN out of 1..4094 is no key.
  EXPECT_EQ(rangeError([] { vlan(0); }), "VlanId::value < 1 or > 4094 not allowed");
  // 0 and 4095 are the nearest values outside the range on either side. Both give the same
  // message, which names the two bounds together.
  EXPECT_EQ(rangeError([] { vlan(4095); }), "VlanId::value < 1 or > 4094 not allowed");
}

// ---------------------------------------------------------------------------------------------
// Setters and removers

TEST(IgmpEntities, AnEqualValueChangesNothingButATimeThatIsNotANumberAlwaysNotifies) {
  Ptr<Igmp::ReporterStatus> const r = new Igmp::ReporterStatus(ip(1));
  Ptr<ReporterHeard> const heard = listen<ReporterHeard>(r.ptr());
  Igmp::IgmpV3ModeState const exclude(Gmp::Igmp::filterModeExclude, 5);
  r->modeIs(exclude);
  r->modeIs(exclude);
  // The time takes part in the comparison of modes. Of the four writes, the first differs from the
  // default, the second equals the first, and the two with NaN equal nothing, so the observer
  // hears three.
  r->modeIs(Igmp::IgmpV3ModeState(Gmp::Igmp::filterModeExclude, kNan));
  r->modeIs(Igmp::IgmpV3ModeState(Gmp::Igmp::filterModeExclude, kNan));
  r->srcIs(ip(2), 1.5);
  r->srcIs(ip(2), 1.5);
  r->srcIs(ip(2), kNan);
  r->srcIs(ip(2), kNan);
  // A source that is absent also reads 0.0, yet this write is told and makes an entry. The setter
  // must therefore look at whether the key is present and not just compare the values.
  r->srcIs(ip(3), 0.0);
  r->srcIs(ip(3), -0.0);  // the other zero: equal, nothing changes
  EXPECT_EQ(heard->log, (Log{"mode", "mode", "mode", "src " + keyText(ip(2)), "src " + keyText(ip(2)),
                             "src " + keyText(ip(2)), "src " + keyText(ip(3))}));
  // 0.0 == -0.0 holds, so an equality check could not show which zero is stored. The sign bit
  // shows that the second write left the first value in place.
  EXPECT_FALSE(std::signbit(r->src(ip(3))));
  // The same for the querier's interface and the value collections of booleans.
  Ptr<Igmp::SyncQuerierStatus> const q = new Igmp::SyncQuerierStatus(ip(1));
  Ptr<QuerierHeard> const qHeard = listen<QuerierHeard>(q.ptr());
  q->intfIdIs(intf(1));
  q->intfIdIs(intf(1));
  // Going back to the empty interface is a change like another: the value held is Ethernet1, so
  // the observer is told a second time.
  q->intfIdIs(Orvek::IntfId(Vor::String8("")));
  EXPECT_EQ(qHeard->log, (Log{"intfId", "intfId"}));
  Ptr<Igmp::SyncVlanStatus> const v = new Igmp::SyncVlanStatus(vlan(1));
  Ptr<VlanHeard> const vHeard = listen<VlanHeard>(v.ptr());
  // The first false is told although an absent port reads false as well, because it adds an entry.
  // The repeat is silent and the change to true is told, which makes two entries in the log.
  v->routerIntfIs(intf(1), false);
  v->routerIntfIs(intf(1), false);
  v->routerIntfIs(intf(1), true);
  EXPECT_EQ(vHeard->log, (Log{"routerIntf Ethernet1", "routerIntf Ethernet1"}));
  EXPECT_TRUE(v->routerIntf(intf(1)));
  EXPECT_FALSE(v->routerIntf(intf(2))) << "an absent interface reads false";
}

// The removers return the value that was held, and for a missing key the default of the value
// type. A stored false or 0.0 therefore returns the same as nothing at all; the notification and
// the contents of the collection are what tell the two apart.
TEST(IgmpEntities, ARemovedFalseOrZeroIsRemovedAndToldThoughItReadsAsAnAbsentOne) {
  Ptr<Igmp::InterfaceStatus> const entry = new Igmp::InterfaceStatus(intf(1));
  Ptr<InterfaceHeard> const heard = listen<InterfaceHeard>(entry.ptr());
  entry->intfAddrIs(ip(1), false);
  entry->intfAddrIs(ip(2), true);
  // The two additions above were told as well. Clearing the log leaves just the removals to
  // compare.
  heard->log.clear();
  EXPECT_FALSE(entry->intfAddrDel(ip(1)));
  EXPECT_FALSE(entry->intfAddr().contains(ip(1)));
  EXPECT_TRUE(entry->intfAddrDel(ip(2)));
  EXPECT_FALSE(entry->intfAddrDel(ip(3)));
  EXPECT_EQ(heard->log, (Log{"intfAddr " + keyText(ip(1)), "intfAddr " + keyText(ip(2))})) << "the absent one: nobody";
  Ptr<Igmp::ReporterStatus> const r = new Igmp::ReporterStatus(ip(1));
  Ptr<ReporterHeard> const rHeard = listen<ReporterHeard>(r.ptr());
  r->srcIs(ip(4), 0.0);
  r->srcIs(ip(5), 2.0);
  rHeard->log.clear();
  EXPECT_EQ(r->src(ip(6)), 0.0) << "an absent source reads 0.0";
  EXPECT_EQ(r->srcDel(ip(4)), 0.0);
  EXPECT_EQ(r->srcDel(ip(5)), 2.0);
  // No such source exists, so the default comes back and the log below gains no third entry.
  EXPECT_EQ(r->srcDel(ip(6)), 0.0);
  EXPECT_EQ(rHeard->log, (Log{"src " + keyText(ip(4)), "src " + keyText(ip(5))}));
  EXPECT_EQ(r->src().size(), 0u);
}

// A VLAN holds at most one querier, so its setter takes an address and decides whether the present
// child will do. The steps run through none, made, kept, replaced and removed, and later checks on
// the log's size count on the earlier ones.
TEST(IgmpEntities, TheQuerierIsKeptForItsAddressReplacedForAnotherAndRemovedWithoutAKey) {
  Ptr<Igmp::SyncVlanStatus> const v = new Igmp::SyncVlanStatus(vlan(7));
  Ptr<VlanHeard> const heard = listen<VlanHeard>(v.ptr());
  EXPECT_EQ(v->querierStatus(), nullptr);
  EXPECT_EQ(v->querierStatusDel(), nullptr);
  EXPECT_EQ(heard->log, Log{}) << "removing none tells nobody";
  Ptr<Igmp::SyncQuerierStatus> const first = v->querierStatusIs(ip(1));
  // The interface serves as a marker. Were the child rebuilt for the same address, its interface
  // would be back at the empty default.
  first->intfIdIs(intf(3));
  EXPECT_EQ(heard->log, Log{"querierStatus"});
  EXPECT_EQ(first->parent(), v.ptr());
  EXPECT_EQ(first->parentAttrId(), 261);
  // The same address: the one held, untouched, nobody told.
  EXPECT_EQ(v->querierStatusIs(ip(1)), first);
  EXPECT_EQ(first->intfId(), intf(3));
  EXPECT_EQ(heard->log.size(), 1u);
  // Another: a new child in its place, the old one without parent, one notification.
  Ptr<Igmp::SyncQuerierStatus> const second = v->querierStatusIs(ip(2));
  EXPECT_NE(second, first);
  EXPECT_EQ(v->querierStatus(), second);
  // The test's own Ptr keeps the replaced child alive, so it can still be asked. Its parent is
  // cleared on detachment, but the attribute id stays at 261; an id alone thus does not prove that
  // an entity is still held.
  EXPECT_EQ(first->parent(), nullptr);
  EXPECT_EQ(first->parentAttrId(), 261);
  EXPECT_EQ(second->intfId(), Orvek::IntfId(Vor::String8("")));
  EXPECT_EQ(heard->log, (Log{"querierStatus", "querierStatus"}));
  // The creation step alone: parented, not held, nobody told.
  Ptr<Igmp::SyncQuerierStatus> const loose = v->newQuerierStatus(ip(3));
  EXPECT_EQ(loose->parent(), v.ptr());
  EXPECT_EQ(v->querierStatus(), second);
  EXPECT_EQ(heard->log.size(), 2u);
  // Removed: no key, detached, told once.
  EXPECT_EQ(v->querierStatusDel(), second);
  EXPECT_EQ(second->parent(), nullptr);
  EXPECT_EQ(v->querierStatus(), nullptr);
  EXPECT_EQ(heard->log.size(), 3u);
}

TEST(IgmpEntities, ChildrenAreFoundOrMadeOnceAndRemovedOneNotificationEachInMapOrder) {
  Ptr<Igmp::SyncVlanStatus> const v = new Igmp::SyncVlanStatus(vlan(5));
  Ptr<VlanHeard> const heard = listen<VlanHeard>(v.ptr());
  std::vector<Orvek::IpAddr> groups;
  for (U32 i = 1; i <= 12; ++i) groups.push_back(ip(i * 37));
  for (auto const& g : groups) v->negStatusIs(g);
  EXPECT_EQ(heard->log.size(), groups.size());
  Ptr<Igmp::GroupMembershipStatus> const first = v->negStatus(groups[0]);
  EXPECT_EQ(v->negStatusIs(groups[0]), first);
  EXPECT_EQ(heard->log.size(), groups.size()) << "a present group: nobody told";
  heard->log.clear();
  // By an iterator at the end: nothing; at a child: that one, the iterator left where it was.
  Igmp::SyncVlanStatus::NegStatusMap::const_iterator end = v->negStatus().end();
  // An iterator at the end names no child, so the remover must return null and leave the
  // collection and the observer alone.
  EXPECT_EQ(v->negStatusDel(end), nullptr);
  EXPECT_EQ(heard->log, Log{});
  // All: each in map order, told once, out of the map when told.
  std::vector<U32> sizes;
  // Set after the log is cleared, this hook notes the collection's size inside each removal's
  // notification.
  heard->then = [&] { sizes.push_back(v->negStatus().size()); };
  Log expected;
  for (auto const& g : inMapOrder(groups)) expected.push_back("negStatus " + keyText(g));
  v->negStatusDelAll();
  EXPECT_EQ(heard->log, expected);
  // With twelve groups the first size noted is 11 and the last 0. A child is therefore out of the
  // map before its observer is told; told first and erased after, the sizes would begin at 12.
  EXPECT_EQ(sizes.front(), groups.size() - 1);
  EXPECT_EQ(sizes.back(), 0u);
  EXPECT_EQ(first->parent(), nullptr);
}

// The observer is attached after the children are made, so its log starts empty and holds just
// what the destructor tells. The order between the three kinds is fixed by the test, while the
// order within a collection follows its map.
TEST(IgmpEntities, ADyingVlanTellsItsGroupsThenItsQuerierThenItsMembershipsAndDropsItsRouterPortsQuietly) {
  Log log;
  // These references let the children outlive their VLAN, so they can be asked for their parent
  // afterwards. The base type is used because groups, querier and memberships go into one list.
  std::vector<Ptr<Vor::Entity>> kept;
  {
    Ptr<Igmp::SyncVlanStatus> v = new Igmp::SyncVlanStatus(vlan(3));
    v->routerIntfIs(intf(1), true);
    v->routerIntfIs(intf(2), false);
    for (U8 i = 1; i <= 3; ++i) kept.push_back(v->ethGroupIs(mac(i)));
    kept.push_back(v->querierStatusIs(ip(100)));
    for (U32 i = 1; i <= 3; ++i) kept.push_back(v->negStatusIs(ip(i)));
    // Weak, as nothing else would let the status go.
    Ptr<VlanHeard> const heard = listen<VlanHeard>(v.ptr(), true);
    std::vector<Orvek::EthAddr> macs = {mac(1), mac(2), mac(3)};
    std::vector<Orvek::IpAddr> ips = {ip(1), ip(2), ip(3)};
    Log expected;
    for (auto const& m : inMapOrder(macs)) expected.push_back("ethGroup " + Orvek::valueToStrep(m).stdString());
    expected.push_back("querierStatus");
    for (auto const& a : inMapOrder(ips)) expected.push_back("negStatus " + keyText(a));
    // This drops the last strong reference, so the destructor runs and notifies before the next
    // line reads the log.
    v = nullptr;
    // The two router ports are missing from the expected log on purpose: plain values go with the
    // VLAN without a word, and an entry for either of them would fail the comparison.
    EXPECT_EQ(heard->log, expected);
  }
  // The parent must read null here. A child that still pointed to the destroyed VLAN would hold a
  // dangling pointer.
  for (auto const& c : kept) EXPECT_EQ(c->parent(), nullptr);
  // The root tells of each VLAN.
  Ptr<Igmp::Status> root = Igmp::statusFactory("dying");
  Ptr<Igmp::SyncVlanStatus> const kept10 = root->vlanStatusIs(vlan(10));
  root->vlanStatusIs(vlan(20));
  Ptr<RootHeard> const rootHeard = listen<RootHeard>(root.ptr(), true);
  root = nullptr;
  EXPECT_EQ(rootHeard->log.size(), 2u);
  EXPECT_EQ(kept10->parent(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// The reflective interface

std::function<Ptr<GenericIf>()> none() { return {}; }
// The tables hold functions that build an argument, and an empty function stands for no argument.
// A lambda that captures by reference, such as the one for the mode, needs its local to live until
// runCases returns.
template <class F>
std::function<Ptr<GenericIf>()> of(F f) {
  return f;
}

// Gives the text a table expects when an operation returns a child. It is worked out while the
// table is being built, so the child must exist by then. Siblings of one type have the same full
// name and read alike, so pointers are compared where identity matters.
std::string childText(Vor::Entity const* e) { return describe(Vor::genericIfOf(e, false)); }

TEST(IgmpReflect, TheVlanStatusByItsTable) {
  Ptr<Igmp::Status> const root = Igmp::statusFactory("r");
  // The table starts from one router port, one group, one membership and no querier. The counts of
  // 1, the port's change counter and the wrappers of None depend on this start.
  Ptr<Igmp::SyncVlanStatus> const v = root->vlanStatusIs(vlan(12));
  v->routerIntfIs(intf(1), true);
  Ptr<Igmp::EthernetGroup> const g = v->ethGroupIs(mac(1));
  Ptr<Igmp::GroupMembershipStatus> const m = v->negStatusIs(ip(1));
  // A refused operation shows up in its error as a number: a set is 128 and a removal 129.
  U32 const get = GenericIf::opGet, set = GenericIf::opSet, del = GenericIf::opDel;
  // In the same errors a count is 1, the change counter 2 and the test for presence 3.
  U32 const count = GenericIf::opCount, mod = GenericIf::opModCount, has = GenericIf::opContains;
  // A case gives its label, attribute, operation, key, value and expected text. The cases share
  // one VLAN and run in order, so a port set in one can be removed in a later one. A collection of
  // values is set with key and value. A collection of children is set without a key, by a list of
  // exactly one element, the child's constructor argument: an empty list fails with that
  // argument's name, two elements with "unknown argument", and a key beside the list with "bad
  // index".
  runCases(v, {
      {"vlanId", 258, get, none(), none(), "Bridging::VlanId 12"},
      {"vlanId with a key", 258, get, of([] { return u16(1); }), none(), "bad index: vlanId"},
      {"vlanId set", 258, set, none(), of([] { return vlanW(3); }), "not supported: vlanId 128"},
      {"vlanId count", 258, count, none(), none(), "not supported: vlanId 1"},

      {"router port", 259, get, of([] { return intfW(1); }), none(), "bool True"},
      {"absent router port", 259, get, of([] { return intfW(9); }), none(), "bool False"},
      {"router port without a key", 259, get, none(), none(), "type error: vor_index"},
      {"router port by a key of another type", 259, get, of([] { return ipW(1); }), none(), "type error: IpAddr"},
      {"router ports", 259, count, none(), none(), "U32 1"},
      {"router ports' change counter", 259, mod, none(), none(), "U32 1"},
      {"router port present", 259, has, of([] { return intfW(1); }), none(), "bool True"},
      {"router port set", 259, set, of([] { return intfW(2); }), of([] { return boolW(false); }), "none"},
      {"router port set without a value", 259, set, of([] { return intfW(2); }), none(), "type error: routerIntf"},
      {"router port set without a key", 259, set, none(), of([] { return boolW(true); }), "type error: vor_index"},
      {"router port removed", 259, del, of([] { return intfW(2); }), none(), "bool False"},
      {"router port: another operation", 259, 130, none(), none(), "not supported: routerIntf 130"},

      {"group", 260, get, of([] { return macW(1); }), none(), childText(g.ptr())},
      {"absent group: a wrapper of none", 260, get, of([] { return macW(9); }), none(), kGroup + "None"},
      {"group without a key", 260, get, none(), none(), "type error: addr"},
      {"groups", 260, count, none(), none(), "U32 1"},
      {"group present", 260, has, of([] { return macW(1); }), none(), "bool True"},
      {"group made with a key", 260, set, of([] { return macW(2); }), of([] { return list({macW(2)}); }),
       "bad index: ethGroup"},
      {"group made from no list", 260, set, none(), of([] { return macW(2); }), "type error: Vor::GenericIf::List_"},
      {"group made from an empty list", 260, set, none(), of([] { return list({}); }), "type error: addr"},
      {"group made from two elements", 260, set, none(), of([] { return list({macW(2), macW(3)}); }),
       "unknown argument: ethGroup"},
      {"group made of an address of another type", 260, set, none(), of([] { return list({ipW(2)}); }),
       "type error: IpAddr"},
      {"group found", 260, set, none(), of([] { return list({macW(1)}); }), childText(g.ptr())},
      {"absent group removed", 260, del, of([] { return macW(9); }), none(), kGroup + "None"},

      {"no querier: a wrapper of none", 261, get, none(), none(), kQuerier + "None"},
      {"querier with a key", 261, get, of([] { return ipW(1); }), none(), "bad index: querierStatus"},
      {"querier set with a key", 261, set, of([] { return ipW(1); }), of([] { return list({ipW(1)}); }),
       "bad index: querierStatus"},
      {"querier count", 261, count, none(), none(), "not supported: querierStatus 1"},
      {"querier change counter", 261, mod, none(), none(), "not supported: querierStatus 2"},
      {"querier present", 261, has, none(), none(), "not supported: querierStatus 3"},
      {"querier from no list", 261, set, none(), of([] { return ipW(1); }), "type error: Vor::GenericIf::List_"},
      {"querier from an empty list", 261, set, none(), of([] { return list({}); }), "type error: addr"},
      {"querier from two elements", 261, set, none(), of([] { return list({ipW(1), ipW(2)}); }),
       "unknown argument: querierStatus"},
      {"no querier removed", 261, del, none(), none(), kQuerier + "None"},

      {"membership", 262, get, of([] { return ipW(1); }), none(), childText(m.ptr())},
      {"membership without a key", 262, get, none(), none(), "type error: group"},
      {"absent membership: a wrapper of none", 262, get, of([] { return ipW(9); }), none(), kMembership + "None"},
      {"absent membership removed", 262, del, of([] { return ipW(9); }), none(), kMembership + "None"},
      {"membership present", 262, has, of([] { return ipW(2); }), none(), "bool False"},
      {"membership from an empty list", 262, set, none(), of([] { return list({}); }), "type error: group"},
      {"membership from an absent element", 262, set, none(), of([] { return list({nullptr}); }), "type error: group"},
      {"membership from two elements", 262, set, none(), of([] { return list({ipW(2), ipW(3)}); }),
       "unknown argument: negStatus"},
      {"membership made with a key", 262, set, of([] { return ipW(2); }), of([] { return list({ipW(2)}); }),
       "bad index: negStatus"},
      {"membership: another operation", 262, 131, none(), none(), "not supported: negStatus 131"},
      {"an id of nobody", 263, get, none(), none(), "unknown attribute: 263"},
  });
  EXPECT_EQ(v->routerIntf().size(), 1u) << "the port set and then removed";
  EXPECT_EQ(v->ethGroup().size(), 1u);
  EXPECT_EQ(v->negStatus().size(), 1u) << "no refused creation made a child";
  // The querier made, kept, replaced and removed through the table; a const wrapper refuses
  // every write first.
  Ptr<GenericIf> const w = Vor::genericIfOf(v.ptr(), false);
  Ptr<GenericIf> const made = w->attributeOp(Op(261, set), nullptr, list({ipW(5)}));
  // The querier must exist before the next line describes it, so the test stops here if the
  // creation left none.
  ASSERT_TRUE(v->querierStatus());
  EXPECT_EQ(describe(made), childText(v->querierStatus().ptr()));
  // Holding the old querier does more than remember it: while it lives, a new one cannot be given
  // the same memory, so a differing pointer proves a real replacement.
  Ptr<Igmp::SyncQuerierStatus> const q = v->querierStatus();
  w->attributeOp(Op(261, set), nullptr, list({ipW(5)}));
  EXPECT_EQ(v->querierStatus(), q);
  w->attributeOp(Op(261, set), nullptr, list({ipW(6)}));
  EXPECT_NE(v->querierStatus(), q);
  EXPECT_EQ(outcome([&] { return w->attributeOp(Op(261, get), nullptr, nullptr); }), childText(v->querierStatus().ptr()));
  // A removed child's interface: its full name, now without its parent.
  EXPECT_EQ(outcome([&] { return w->attributeOp(Op(261, del), nullptr, nullptr); }),
            "MlagP2p::IgmpSnooping::SyncQuerierStatus ''");
  EXPECT_FALSE(v->querierStatus());
  // Made children through the table, their interfaces handed back.
  Ptr<GenericIf> const group = w->attributeOp(Op(260, set), nullptr, list({macW(2)}));
  EXPECT_EQ(describe(group), childText(v->ethGroup(mac(2)).ptr()));
  Ptr<GenericIf> const membership = w->attributeOp(Op(262, set), nullptr, list({ipW(2)}));
  EXPECT_EQ(describe(membership), childText(v->negStatus(ip(2)).ptr()));
  // Fetched before the removal, since afterwards the VLAN can no longer hand the membership out.
  Ptr<Igmp::GroupMembershipStatus> const m2 = v->negStatus(ip(2));
  EXPECT_EQ(describe(w->attributeOp(Op(262, del), ipW(2), nullptr)), "MlagP2p::IgmpSnooping::GroupMembershipStatus ''");
  EXPECT_EQ(m2->parent(), nullptr);
  // The list includes ids that are no attribute of the VLAN, such as 263, and the key and value
  // passed suit few of the others. The same error for each shows that a const wrapper refuses a
  // write before it looks at the attribute or its arguments.
  for (AttributeId const id : {6, 258, 259, 260, 261, 262, 263}) {
    // Besides set and removal this tries 255, an operation with no meaning here, which is refused
    // as a write as well.
    for (U32 const op : {128u, 129u, 255u}) {
      SCOPED_TRACE(std::to_string(id) + " " + std::to_string(op));
      EXPECT_EQ(outcome([&] {
                  return Vor::genericIfOf(v.ptr(), true)->attributeOp(Op(id, op), intfW(1), list({ipW(9)}));
                }),
                kConstError);
    }
  }
  // Port 1 was the key in the loop above, removal included, so its value shows that the refusals
  // changed nothing.
  EXPECT_TRUE(v->routerIntf(intf(1)));
  // What a const wrapper hands out is const.
  Ptr<GenericIf> const constGroup = Vor::genericIfOf(v.ptr(), true)->attributeOp(Op(260, get), macW(1), nullptr);
  // Being const carries over to children: the group was reached by a mere read, yet adding a
  // member through it is refused.
  EXPECT_EQ(outcome([&] { return constGroup->attributeOp(Op(259, set), nullptr, list({intfW(1)})); }), kConstError);
}

TEST(IgmpReflect, TheRootTheQuerierAndTheLeaves) {
  Ptr<Igmp::Status> const root = Igmp::statusFactory("r");
  Ptr<Igmp::SyncVlanStatus> const v = root->vlanStatusIs(vlan(12));
  U32 const get = GenericIf::opGet, set = GenericIf::opSet, del = GenericIf::opDel;
  // A true at the end of a case sends the operation through a const wrapper. The VLAN key must
  // have exactly the VLAN's type; a plain U16 of 12 is refused, although that number is present.
  runCases(root, {
      {"VLAN", 258, get, of([] { return vlanW(12); }), none(), childText(v.ptr())},
      {"VLAN without a key", 258, get, none(), none(), "type error: vlanId"},
      {"VLAN by a U16", 258, get, of([] { return u16(12); }), none(), "type error: U16"},
      {"VLANs", 258, GenericIf::opCount, none(), none(), "U32 1"},
      {"VLAN present", 258, GenericIf::opContains, of([] { return vlanW(13); }), none(), "bool False"},
      {"VLAN made with a key", 258, set, of([] { return vlanW(13); }), of([] { return list({vlanW(13)}); }),
       "bad index: vlanStatus"},
      {"VLAN from an empty list", 258, set, none(), of([] { return list({}); }), "type error: vlanId"},
      {"VLAN from two elements", 258, set, none(), of([] { return list({vlanW(1), vlanW(2)}); }),
       "unknown argument: vlanStatus"},
      {"VLAN from no list", 258, set, none(), of([] { return vlanW(1); }), "type error: Vor::GenericIf::List_"},
      {"VLAN found", 258, set, none(), of([] { return list({vlanW(12)}); }), childText(v.ptr())},
      {"absent VLAN", 258, get, of([] { return vlanW(13); }), none(), kVlan + "None"},
      {"absent VLAN removed", 258, del, of([] { return vlanW(13); }), none(), kVlan + "None"},
      {"another operation", 258, 140, none(), none(), "not supported: vlanStatus 140"},
      {"const", 258, set, none(), of([] { return list({vlanW(13)}); }), kConstError, true},
      {"an id of nobody", 259, get, none(), none(), "unknown attribute: 259"},
  });
  // VLAN 13 was asked for, removed and refused in several ways; the count shows that no case left
  // a new child behind.
  EXPECT_EQ(root->vlanStatus().size(), 1u);

  Ptr<Igmp::SyncQuerierStatus> const q = v->querierStatusIs(ip(1));
  // Attributes with a single value take no key, so passing one gives "bad index". The address is
  // the querier's key, fixed when it is made, hence reading works and setting is not supported.
  runCases(q, {
      {"address", 258, get, none(), none(), "Orvek::IpAddr " + keyText(ip(1))},
      {"address set", 258, set, none(), of([] { return ipW(2); }), "not supported: addr 128"},
      {"address with a key", 258, get, of([] { return ipW(2); }), none(), "bad index: addr"},
      {"interface set", 259, set, none(), of([] { return intfW(4); }), "none"},
      {"interface", 259, get, none(), none(), "Orvek::IntfId 'Ethernet4'"},
      {"interface set without a value", 259, set, none(), none(), "type error: intfId"},
      {"interface, const", 259, set, none(), of([] { return intfW(5); }), kConstError, true},
      {"an id of nobody", 260, get, none(), none(), "unknown attribute: 260"},
  });
  // Ethernet4 came from the successful set. The later attempt with Ethernet5 went through a const
  // wrapper and left no trace.
  EXPECT_EQ(q->intfId(), intf(4));

  // Each step finds or makes one level, and each parent holds the child it made, so the membership
  // and the interface stay alive without a Ptr here. The tables further down look these same
  // entities up again.
  Ptr<Igmp::ReporterStatus> const r = v->negStatusIs(ip(1))->intfStatusIs(intf(1))->repStatusIs(ip(2));
  Igmp::IgmpV3ModeState const exclude(Gmp::Igmp::filterModeExclude, 3);
  // The order matters: the source is set to 2.5, read, refused a write without a value, and then
  // removed. The removal returning 2.5 shows that the refused write did not alter it.
  runCases(r, {
      {"reporter", 258, get, none(), none(), "Orvek::IpAddr " + keyText(ip(2))},
      {"mode set", 259, set, none(), of([&] { return modeW(exclude); }), "none"},
      {"mode", 259, get, none(), none(), describe(modeW(exclude))},
      {"mode set of another type", 259, set, none(), of([] { return dbl(1); }), "type error: double"},
      {"source set", 260, set, of([] { return ipW(3); }), of([] { return dbl(2.5); }), "none"},
      {"source", 260, get, of([] { return ipW(3); }), none(), "double 2.5"},
      {"absent source", 260, get, of([] { return ipW(4); }), none(), "double 0"},
      {"source without a key", 260, get, none(), none(), "type error: vor_index"},
      {"source set without a value", 260, set, of([] { return ipW(3); }), none(), "type error: src"},
      {"source removed", 260, del, of([] { return ipW(3); }), none(), "double 2.5"},
  });
  EXPECT_EQ(r->mode(), exclude);
  EXPECT_EQ(r->src().size(), 0u);

  Ptr<Igmp::InterfaceStatus> const entry = v->ethGroupIs(mac(1))->groupIntfIs(intf(3));
  // The address is stored as false, so reading it gives False while asking for its presence gives
  // True. The two refused writes after the removal must not bring an entry back, which the size
  // checked below confirms.
  runCases(entry, {
      {"interface", 258, get, none(), none(), "Orvek::IntfId 'Ethernet3'"},
      {"interface with a key", 258, get, of([] { return intfW(1); }), none(), "bad index: intfId"},
      {"interface removed", 258, del, none(), none(), "not supported: intfId 129"},
      {"address set", 259, set, of([] { return ipW(1); }), of([] { return boolW(false); }), "none"},
      {"address", 259, get, of([] { return ipW(1); }), none(), "bool False"},
      {"address present", 259, GenericIf::opContains, of([] { return ipW(1); }), none(), "bool True"},
      {"address removed: its false", 259, del, of([] { return ipW(1); }), none(), "bool False"},
      {"address set without a key", 259, set, none(), of([] { return boolW(true); }), "type error: vor_index"},
      {"address set without a value", 259, set, of([] { return ipW(1); }), none(), "type error: intfAddr"},
  });
  EXPECT_EQ(entry->intfAddr().size(), 0u);
  // The other owners' collections, keyed by their children's constructor arguments.
  Ptr<Igmp::EthernetGroup> const g = v->ethGroup(mac(1));
  Ptr<Igmp::GroupMembershipStatus> const m = v->negStatus(ip(1));
  // Lookups without Is find a child and do not make one. The three entities come from the chains
  // built earlier in this test, so those must run first.
  Ptr<Igmp::IntfMembershipStatus> const port = m->intfStatus(intf(1));
  runCases(g, {
      {"member", 259, get, of([] { return intfW(3); }), none(), childText(entry.ptr())},
      {"member without a key", 259, get, none(), none(), "type error: intfId"},
      {"member made from two", 259, set, none(), of([] { return list({intfW(1), intfW(2)}); }),
       "unknown argument: groupIntf"},
      // A group answers none for a member that is absent, where its VLAN answers a wrapper of none.
      {"absent member", 259, get, of([] { return intfW(8); }), none(), "none"},
      {"absent member removed", 259, del, of([] { return intfW(8); }), none(), "none"},
  });
  runCases(m, {
      {"member", 259, get, of([] { return intfW(1); }), none(), childText(port.ptr())},
      {"member without a key", 259, get, none(), none(), "type error: intfId"},
      {"member made from nothing", 259, set, none(), of([] { return list({}); }), "type error: intfId"},
  });
  // The reporter made here reads 'r////': the root's name r, then a slash and an empty name for
  // each of the four levels VLAN, membership, interface and reporter.
  runCases(port, {
      {"reporter", 259, get, of([] { return ipW(2); }), none(), childText(r.ptr())},
      {"reporter without a key", 259, get, none(), none(), "type error: reporter"},
      {"reporter made", 259, set, none(), of([] { return list({ipW(8)}); }), "MlagP2p::IgmpSnooping::ReporterStatus 'r////'"},
  });
  // The description alone would not show that the new reporter is held, so the port is asked for
  // it directly.
  EXPECT_TRUE(port->repStatus(ip(8)));
}

// The reflective comparison takes a wrapper of no querier, the VLAN's answer when it has none, as
// no querier.
TEST(IgmpReflect, TheComparisonTakesAWrapperOfNoChildAsNone) {
  // Neither VLAN has a parent, so both have an empty full name, and the same id makes them equal
  // to start with.
  Ptr<Igmp::SyncVlanStatus> const a = new Igmp::SyncVlanStatus(vlan(2));
  Ptr<Igmp::SyncVlanStatus> const b = new Igmp::SyncVlanStatus(vlan(2));
  EXPECT_EQ(Vor::reflectiveDifference(*a, *b), "");
  b->querierStatusIs(ip(1));
  // The path opens with the VLAN's type and its full name in quotes, empty here, followed by the
  // attribute that differs.
  std::string const path = "MlagP2p::IgmpSnooping::SyncVlanStatus ''/querierStatus: ";
  // '/' is the querier's full name under a VLAN without a name: empty, a slash, empty. The left
  // side of the message belongs to the first argument, so swapping the two swaps the text.
  EXPECT_EQ(Vor::reflectiveDifference(*a, *b).stdString(), path + "None (not a child) != '/'");
  EXPECT_EQ(Vor::reflectiveDifference(*b, *a).stdString(), path + "'/' != None (not a child)");
  a->querierStatusIs(ip(1));
  // The two queriers are separate objects with the same address. Finding no difference shows that
  // children are compared by what they hold and not by identity.
  EXPECT_EQ(Vor::reflectiveDifference(*a, *b), "");
}

TEST(IgmpReflect, IteratorsOverCollectionsAndNoneOverTheQuerier) {
  Ptr<Igmp::SyncVlanStatus> const v = new Igmp::SyncVlanStatus(vlan(2));
  v->routerIntfIs(intf(1), true);
  v->ethGroupIs(mac(1));
  v->negStatusIs(ip(1));
  // A querier is present, so the refusal to iterate over it below cannot come from its absence.
  v->querierStatusIs(ip(9));
  Ptr<GenericIf> const w = Vor::genericIfOf(v.ptr(), true);
  // The iterators belong to the entity's wrapper and not to the general interface, hence the cast.
  // The raw pointer owns nothing and is good for as long as w lives.
  auto* const e = dynamic_cast<Vor::GenericIfEntity*>(w.ptr());
  ASSERT_TRUE(e);
  // Each of these collections has exactly one entry, so the iterator starts on it and one step
  // must take it past the end.
  for (AttributeId const id : {259, 260, 262}) {
    Ptr<Vor::GenericIfEntity::AttributeIterator> const it = e->attributeIteratorConst(id);
    ASSERT_TRUE(it->nonNull()) << id;
    it->iterInc();
    EXPECT_FALSE(it->nonNull()) << id;
  }
  struct Case {
    AttributeId id;
    std::string error;
  };
  for (Case const& c : std::vector<Case>{{259, "type error: vor_index"}, {260, "type error: addr"}, {262, "type error: group"}}) {
    // outcome wants a wrapper back, so the lambda returns an empty one and drops the iterator; the
    // error thrown for the missing key is what counts. It names the key just as a get without a
    // key does.
    EXPECT_EQ(outcome([&] {
                e->attributeIteratorKeyConst(c.id, nullptr);
                return Ptr<GenericIf>();
              }),
              c.error)
        << c.id;
  }
  EXPECT_EQ(outcome([&] {
              e->attributeIteratorConst(261);
              return Ptr<GenericIf>();
            }),
            "not supported: 261 0")
      << "the single child has no iterator of its own: the framework's";
  Ptr<Vor::GenericIfEntity::AttributeIterator> const at = e->attributeIteratorKeyConst(262, ipW(1));
  ASSERT_TRUE(at->nonNull());
  EXPECT_EQ(describe(at->iterKey()), "Orvek::IpAddr " + keyText(ip(1)));
  // A missing key still yields an iterator object that can be asked, so callers test nonNull() on
  // it before reading a key.
  EXPECT_FALSE(e->attributeIteratorKeyConst(262, ipW(2))->nonNull()) << "an absent key: at no entry";
}

}  // namespace
