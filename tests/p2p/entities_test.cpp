// The peer interface entities: MlagP2p::Status with its interface statuses, the two interface
// directories with their children (MlagP2p::EthIntfStatus made with a generation id, and
// MlagP2p::EthIntfConfig) and MlagP2p::HostTable. Their defaults and names, the setters' no-change
// rules (doubles by IEEE equality), the collections' operations and notifications, the
// constructor-parameter rule and its message, the reflective operations with their exact errors,
// the list constructors and descriptors; and a type derived from the interface status whose
// overrides the reflective interface reaches.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Vor/Exception.h"
#include "Vor/GenericIfEntity.h"
#include "Vor/NboAttrLog.h"
#include "p2p/Interface.h"
#include "support/LogEnds.h"
#include "support/Reflective.h"

namespace {

using MlagP2p::EthIntfConfig;
using MlagP2p::EthIntfConfigDir;
using MlagP2p::EthIntfStatus;
using MlagP2p::EthIntfStatusDir;
using MlagP2p::HostEntry;
using MlagP2p::HostEntryKey;
using MlagP2p::HostTable;
using MlagP2p::IntfStatus;
using MlagP2p::Status;
using Orvek::EthAddr;
using TestSupport::boolW;
using TestSupport::dbl;
using TestSupport::kConstError;
using TestSupport::list;
using TestSupport::listen;
using TestSupport::nameW;
using TestSupport::outcome;
using TestSupport::ReflectCase;
using TestSupport::runCases;
using TestSupport::str;
using TestSupport::u16;
using TestSupport::u32;
using TestSupport::u64;
using Vor::AttributeId;
using Vor::GenericIf;
using Vor::Name;
using Vor::Ptr;
using Op = Vor::GenericIf::AttributeOp;
using Log = std::vector<std::string>;
namespace Intf = MlagP2p::Interface;

// A NaN compares unequal to everything, itself included, so setting it twice counts as two
// changes.
double const kNaN = std::numeric_limits<double>::quiet_NaN();
EthAddr const kAddrA(0x00, 0x1c, 0x73, 0x0a, 0x0b, 0x0c);

// The value is wrapped with the descriptor of its own enum type, which is what lets a setter
// refuse a value of another enum even where the numbers would fit.
template <class E>
Ptr<GenericIf> enumW(E value) {
  return Vor::wrap(Vor::descriptorOf<E>(), value, false);
}

// Sets two attributes and leaves the others at their defaults, so two results with the same
// arguments are equal.
IntfStatus intfStatus(char const* name, Intf::LinkStatus link) {
  IntfStatus s;
  s.intfNameIs(name);
  s.linkStatusIs(link);
  return s;
}
// Every host has the same address and interface, so the VLAN alone tells the keys apart, while
// moves and when change the entry under an unchanged key.
HostEntry host(U16 vlan, U32 moves = 0, double when = 0.0) {
  return HostEntry(HostEntryKey(vlan, kAddrA), "Ethernet1", moves, when, MlagP2p::Bridging::peerDynamicMac);
}
// This wrapper and the two after it are made non-const and serve as keys and values of the
// reflective calls.
Ptr<GenericIf> statusW(IntfStatus const& s) { return IntfStatus::GenericIf_::GenericIf_Is(s, false); }
Ptr<GenericIf> keyW(HostEntryKey const& k) { return HostEntryKey::GenericIf_::GenericIf_Is(k, false); }
Ptr<GenericIf> entryW(HostEntry const& e) { return HostEntry::GenericIf_::GenericIf_Is(e, false); }

// ---------------------------------------------------------------------------------------------
// Observers

struct StatusHeard : Status::Notifiee {
  Log log;
  void onDomainId() override { log.push_back("domainId"); }
  void onPrimaryPriority() override { log.push_back("primaryPriority"); }
  void onHeartbeat() override { log.push_back("heartbeat"); }
  void onMlagState() override { log.push_back("mlagState"); }
  void onIntfStatus(Vor::String8 const& k) override { log.push_back("intfStatus " + k.stdString()); }
  // The two overloads without a key write lines of their own, so a call to either would show up.
  // None of the expected logs below holds such a line.
  void onIntfStatus() override { log.push_back("intfStatus all"); }
  void onIntfStatusvorImmediate() override { log.push_back("intfStatus immediate"); }
};
struct IntfHeard : EthIntfStatus::Notifiee {
  Log log;
  void onDeviceName() override { log.push_back("deviceName"); }
  void onOperStatus() override { log.push_back("operStatus"); }
  void onSpeed() override { log.push_back("speed"); }
  void onLagSpeed() override { log.push_back("lagSpeed"); }
};
// One template serves both directories, since their notifiees share the handler's signature. As
// above, the line is logged before the throw, so a failing call is still visible.
template <class Dir>
struct DirHeard : Dir::Notifiee {
  Log log;
  bool throws = false;
  void onIntf(Name const& n) override {
    log.push_back("intf " + n.string().stdString());
    if (throws) throw Vor::Exception("an observer that throws");
  }
};
struct HostsHeard : HostTable::Notifiee {
  Log log;
  // The VLAN id is enough to identify a host here, as every key in these tests uses the same
  // address.
  void onHostEntry(HostEntryKey const& k) override { log.push_back("hostEntry " + std::to_string(k.vlanId())); }
};

// ---------------------------------------------------------------------------------------------
// Defaults and names

TEST(PeerEntities, DefaultsAndTheReflectiveValueOfEachAttribute) {
  Ptr<Status> const status = MlagP2p::statusFactory("status");
  // The generation id is a constructor argument, so it already reads 7 in the table below, while
  // the attributes with setters read their defaults.
  Ptr<EthIntfStatus> const intf = new EthIntfStatus("Ethernet1", 7);
  Ptr<EthIntfConfig> const config = new EthIntfConfig("Ethernet1");
  struct Case {
    Ptr<Vor::Entity> entity;
    AttributeId id;
    char const* name;
    // Left empty for the attributes that cannot be read this simply, such as intfStatus, which is
    // a map and needs a key, and for ids that are unknown.
    std::string value;  // the reflective read; empty: not read
  };
  std::string const zero = "Orvek::EthAddr '00:00:00:00:00:00'";
  // Each type's list goes one id past its last attribute, 271, 269 and 259, where the name must be
  // "unknown". An attribute added to a type therefore makes its row fail.
  std::vector<Case> const cases = {
      {status, 258, "domainId", "Vor::String8 ''"},
      {status, 259, "primaryPriority", "U32 32767"},
      {status, 260, "nodeMacAddress", zero},
      {status, 261, "peerMacAddress", zero},
      {status, 262, "systemId", zero},
      {status, 263, "intfStatus", ""},
      {status, 264, "generationId", "U32 0"},
      {status, 265, "peerGenerationId", "U32 0"},
      {status, 266, "heartbeat", "double 0"},
      {status, 267, "mlagState", "MlagP2p::MlagState 'mlagStateOther'"},
      {status, 268, "portsErrdisabled", "bool False"},
      {status, 269, "stpStableDeviceReady", "bool False"},
      {status, 270, "heartbeatInterval", "U32 0"},
      {status, 271, "unknown", ""},
      {status, 6, "isNondestructing", "bool False"},
      {intf, 258, "deviceName", "Vor::String8 ''"},
      {intf, 259, "forwardingModel", "MlagP2p::Interface::IntfForwardingModel 'intfForwardingModelDataLink'"},
      {intf, 260, "maxMtu", "U32 0"},
      {intf, 261, "operStatus", "MlagP2p::Interface::IntfOperStatus 'intfOperUp'"},
      {intf, 262, "genId", "U32 7"},
      {intf, 263, "addr", zero},
      {intf, 264, "linkStatus", "MlagP2p::Interface::LinkStatus 'linkUnknown'"},
      {intf, 265, "portId", "Interface::EthPortId 0"},
      {intf, 266, "duplex", "MlagP2p::Interface::EthDuplex 'duplexUnknown'"},
      {intf, 267, "speed", "MlagP2p::Interface::EthSpeed 'speedUnknown'"},
      {intf, 268, "lagSpeed", "U64 0"},
      {intf, 269, "unknown", ""},
      {intf, 0, "fwkKey", ""},
      {config, 258, "adminEnabled", "bool False"},
      {config, 259, "unknown", ""},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.id));
    EXPECT_EQ(c.entity->attributeString(c.id), c.name);
    if (!c.value.empty()) {
      // The read goes through a const wrapper, which refuses changes but allows op 0.
      EXPECT_EQ(outcome([&] { return Vor::genericIfOf(c.entity.ptr(), true)->attributeOp(Op(c.id, 0), nullptr, nullptr); }),
                c.value);
    }
  }
  Ptr<EthIntfConfigDir> const configs = MlagP2p::ethIntfConfigDirFactory("configs");
  Ptr<EthIntfStatusDir> const statuses = MlagP2p::ethIntfStatusDirFactory("statuses");
  Ptr<HostTable> const hosts = MlagP2p::hostTableFactory("hosts");
  // Collected as base pointers to check what holds for an entity that was made outside any parent,
  // whether by a factory or by its constructor.
  for (Vor::Entity const* e : std::vector<Vor::Entity const*>{status.ptr(), intf.ptr(), config.ptr(), configs.ptr(),
                                                               statuses.ptr(), hosts.ptr()}) {
    SCOPED_TRACE(e->name().string().stdString());
    EXPECT_EQ(e->parent(), nullptr);
    // An entity without a parent still reports an attribute id, 136 here, so a missing parent
    // shows in parent() and not in this id.
    EXPECT_EQ(e->parentAttrId(), 136);
    EXPECT_TRUE(e->vorHasAttrLogInterface());
  }
  EXPECT_EQ(configs->attributeString(258), "intf");
  EXPECT_EQ(hosts->attributeString(258), "hostEntry");
  // A look-up in a map of values gives a default value for an absent key, so it cannot tell a
  // missing entry from a default one; a look-up of a child, as two lines below, gives null.
  EXPECT_EQ(status->intfStatus("none"), IntfStatus());
  EXPECT_EQ(hosts->hostEntry(HostEntryKey()), HostEntry());
  EXPECT_EQ(statuses->intf("none"), nullptr);

  struct Descriptor {
    Vor::VorType const* type;
    char const* qualified;
    char const* shortName;
  };
  for (Descriptor const& d : std::vector<Descriptor>{
           {Status::_fwkType(), "MlagP2p::Status", "Status"},
           {EthIntfStatus::_fwkType(), "MlagP2p::EthIntfStatus", "EthIntfStatus"},
           {EthIntfConfig::_fwkType(), "MlagP2p::EthIntfConfig", "EthIntfConfig"},
           {EthIntfStatusDir::_fwkType(), "MlagP2p::EthIntfStatusDir", "EthIntfStatusDir"},
           {EthIntfConfigDir::_fwkType(), "MlagP2p::EthIntfConfigDir", "EthIntfConfigDir"},
           {HostTable::_fwkType(), "MlagP2p::HostTable", "HostTable"},
       }) {
    SCOPED_TRACE(d.qualified);
    EXPECT_EQ(d.type->name(), d.shortName);
    // The registry is searched by the qualified name, while name() gives the short one. The same
    // descriptor address comes back either way.
    EXPECT_EQ(Vor::VorType::typeNode(d.qualified), d.type);
    EXPECT_EQ(d.type->base(), Vor::Entity::_fwkType());
  }
}

// ---------------------------------------------------------------------------------------------
// Status

TEST(PeerStatus, SettersChangeAndNotifyOnlyOnADifferentValue) {
  // The priority starts at 32767 and the domain id empty, so the first two setters below repeat
  // what is held and must stay silent.
  Ptr<Status> const status = MlagP2p::statusFactory("status");
  Ptr<StatusHeard> const heard = listen<StatusHeard>(status.ptr());
  status->primaryPriorityIs(32767);
  status->domainIdIs("");
  status->heartbeatIs(-0.0);  // equal to the 0.0 held
  EXPECT_TRUE(heard->log.empty());
  // The sign bit shows that -0.0 was not stored. The two zeros compare equal, so the setter
  // returned early, and the 0.0 with its clear sign stayed.
  EXPECT_FALSE(std::signbit(status->heartbeat()));
  status->heartbeatIs(kNaN);
  status->heartbeatIs(kNaN);  // a NaN equals nothing, itself included
  status->domainIdIs("pod1");
  status->domainIdIs("pod1");
  // The state is stored as given, declared or not.
  status->mlagStateIs(static_cast<MlagP2p::MlagState>(7));
  // Two heartbeats for the two NaNs, but one domainId for the two equal strings.
  EXPECT_EQ(heard->log, (Log{"heartbeat", "heartbeat", "domainId", "mlagState"}));
  // A state with no declared name is printed as its type and number.
  EXPECT_EQ(outcome([&] { return Vor::genericIfOf(status.ptr(), false)->attributeOp(Op(267, 0), nullptr, nullptr); }),
            "MlagP2p::MlagState 'MlagState(7)'");
}

TEST(PeerStatus, InterfaceStatusesByKeyWhateverTheirNames) {
  Ptr<Status> const status = MlagP2p::statusFactory("status");
  Ptr<StatusHeard> const heard = listen<StatusHeard>(status.ptr());
  // Of these three sets the first adds the entry, the second changes nothing and the third
  // replaces the value, so two lines are expected for "Mlag1".
  status->intfStatusIs("Mlag1", intfStatus("Mlag1", Intf::linkUp));
  status->intfStatusIs("Mlag1", intfStatus("Mlag1", Intf::linkUp));
  status->intfStatusIs("Mlag1", intfStatus("Mlag1", Intf::linkDown));
  // The key is the caller's: nothing compares it with the value's own name.
  status->intfStatusIs("Mlag2", intfStatus("Port-Channel9", Intf::linkUp));
  EXPECT_EQ(status->intfStatus("Mlag1").linkStatus(), Intf::linkDown);
  EXPECT_EQ(status->intfStatus("Mlag2").intfName(), "Port-Channel9");
  // Removing an absent key gives the default value and leaves no line in the log below.
  EXPECT_EQ(status->intfStatusDel("absent"), IntfStatus());
  // Removal by iterator returns the value; the iterator is not moved, and so stands where the walk
  // would go on, on the entry that followed.
  Status::IntfStatusMap::const_iterator it = status->intfStatus().map().iteratorAt("Mlag2");
  // The neighbour is found through a copy, before the removal, because the entry that the first
  // iterator stands on is about to go.
  Status::IntfStatusMap::const_iterator following = it;
  ++following;
  // Which of the two keys comes last depends on the order of the table and not on the insertions,
  // so the test works out the case instead of assuming one.
  bool const last = following == status->intfStatus().end();
  // The key is copied out while both entries still exist. An empty string stands in when nothing
  // follows.
  Vor::String8 const next = last ? Vor::String8() : following->key;
  EXPECT_EQ(status->intfStatusDel(it).intfName(), "Port-Channel9");
  // After the removal the iterator is at the end exactly when the removed entry was the last one;
  // otherwise it stands on the neighbour's key, checked next.
  EXPECT_EQ(it == status->intfStatus().end(), last);
  if (!last) {
    EXPECT_EQ(it->key, next);
  }
  // An end iterator is accepted too: nothing is removed, the default value comes back and nobody
  // is called.
  Status::IntfStatusMap::const_iterator end = status->intfStatus().end();
  EXPECT_EQ(status->intfStatusDel(end), IntfStatus());
  // Four lines: "Mlag1" added and changed, "Mlag2" added and removed by iterator.
  EXPECT_EQ(heard->log, (Log{"intfStatus Mlag1", "intfStatus Mlag1", "intfStatus Mlag2", "intfStatus Mlag2"}));
  // The insertion step alone notifies nobody; given a key that is present, it replaces its value
  // in place rather than adding a second element.
  heard->log.clear();
  // "Mlag1" is the one entry left by now, so the insertion step below meets a key that is present,
  // and the count must not move.
  U32 const changes = status->intfStatus().modCount();
  status->newIntfStatus("Mlag1", intfStatus("again", Intf::linkUp));
  EXPECT_EQ(status->intfStatus().size(), 1u);
  EXPECT_EQ(status->intfStatus().modCount(), changes);
  EXPECT_EQ(status->intfStatus("Mlag1").intfName(), "again");
  EXPECT_TRUE(heard->log.empty());
  // All of them, each notified after its removal, in the map's order.
  heard->log.clear();
  std::vector<Vor::String8> keys;
  // This leaves six entries and not seven, because "Mlag1" is already there and gets a default
  // value in place of "again".
  for (int i = 0; i < 6; ++i) status->intfStatusIs("Mlag" + std::to_string(i), IntfStatus());
  // The keys are read from the map itself before it is emptied, as the order of removal has to
  // match this very walk.
  for (auto const& e : status->intfStatus()) keys.push_back(e.key);
  heard->log.clear();
  status->intfStatusDelAll();
  Log expected;
  for (auto const& k : keys) expected.push_back("intfStatus " + k.stdString());
  EXPECT_EQ(heard->log, expected);
  EXPECT_EQ(status->intfStatus().size(), 0u);
}

// Sends the framework's numbered operations to a Status by attribute id and compares the results
// and errors as text, then reads the entity directly to see what the sets left behind.
TEST(PeerStatus, ReflectiveOperations) {
  Ptr<Status> const status = MlagP2p::statusFactory("status");
  status->intfStatusIs("Mlag1", intfStatus("Mlag1", Intf::linkUp));
  std::string const up = "MlagP2p::IntfStatus " + MlagP2p::valueToStrep(intfStatus("Mlag1", Intf::linkUp)).stdString();
  std::string const none = "MlagP2p::IntfStatus " + MlagP2p::valueToStrep(IntfStatus()).stdString();
  // The arguments are given as functions that build a wrapper, and an empty {} stands for an
  // argument that is left out.
  auto const key = [](char const* k) { return [k] { return str(k); }; };
  auto const value = [] { return statusW(intfStatus("Mlag3", Intf::linkDown)); };
  // A row gives the label, the attribute id, the operation, the key, the value, the expected text
  // and, where true, that the wrapper is const. The rows run in order on one entity: "Mlag3" is
  // set, removed, and then removed again when it is absent. The count and the change counter are
  // read while "Mlag1" is the sole entry, so both are 1.
  runCases(status, {
                       {"get an element", 263, 0, key("Mlag1"), {}, up},
                       {"get an absent element: the default value", 263, 0, key("x"), {}, none},
                       {"count", 263, 1, {}, {}, "U32 1"},
                       {"count with a key, which is not looked at", 263, 1, key("x"), {}, "U32 1"},
                       {"the change counter", 263, 2, {}, {}, "U32 1"},
                       {"contains", 263, 3, key("Mlag1"), {}, "bool True"},
                       {"contains an absent key", 263, 3, key("x"), {}, "bool False"},
                       {"get without a key", 263, 0, {}, {}, "type error: vor_index"},
                       {"set without a key", 263, 128, {}, value, "type error: vor_index"},
                       {"set without a value", 263, 128, key("Mlag3"), {}, "type error: intfStatus"},
                       {"set with a key of another type", 263, 128, [] { return u32(1); }, value, "type error: U32"},
                       {"set", 263, 128, key("Mlag3"), value, "none"},
                       {"remove", 263, 129, key("Mlag3"), {},
                        "MlagP2p::IntfStatus " + MlagP2p::valueToStrep(intfStatus("Mlag3", Intf::linkDown)).stdString()},
                       {"remove an absent key", 263, 129, key("Mlag3"), {}, none},
                       {"op 4", 263, 4, key("Mlag1"), {}, "not supported: intfStatus 4"},
                       {"set, const", 263, 128, key("Mlag3"), value, kConstError, true},
                       {"set a framework attribute, const", 6, 128, {}, [] { return boolW(true); }, kConstError, true},
                       {"get a scalar", 259, 0, {}, {}, "U32 32767"},
                       {"get a scalar with a key", 259, 0, key("x"), {}, "bad index: primaryPriority"},
                       {"set a scalar", 264, 128, {}, [] { return u32(5); }, "none"},
                       {"set a scalar without a value", 264, 128, {}, {}, "type error: generationId"},
                       {"set a double to a U32", 266, 128, {}, [] { return u32(1); }, "type error: U32"},
                       {"set a double", 266, 128, {}, [] { return dbl(2.5); }, "none"},
                       {"set a state", 267, 128, {}, [] { return enumW(MlagP2p::mlagStatePrimary); }, "none"},
                       {"set the local MLAG state's type", 267, 128, {}, [] { return enumW(Intf::linkUp); },
                        "type error: LinkStatus"},
                       {"op 1 of a scalar", 258, 1, {}, {}, "not supported: domainId 1"},
                   });
  // The reflective sets went through to the entity. The U32 offered for the heartbeat and the
  // LinkStatus offered for the state were refused and left no trace in these values.
  EXPECT_EQ(status->generationId(), 5u);
  EXPECT_EQ(status->heartbeat(), 2.5);
  EXPECT_EQ(status->mlagState(), MlagP2p::mlagStatePrimary);
  Ptr<GenericIf> const w = Vor::genericIfOf(status.ptr(), false);
  EXPECT_EQ(w->attributeId("heartbeatInterval"), 270);
  EXPECT_EQ(w->attributeId("intfStatus"), 263);
  // The wrapper gives no address for a type that is not its own; the error names the type it does
  // hold. The lambda returns null because outcome needs something to print if nothing is thrown.
  EXPECT_EQ(outcome([&] {
              w->voidPtrIs(MlagP2p::HostTable::_fwkType());
              return nullptr;
            }),
            "type error: Status");
  // The list constructor: exactly a name.
  auto const construct = &Status::GenericIf_::genericIfListConstructor;
  // The name is the one constructor argument, so one element is required: with none the error
  // names the missing argument, with two it names the type.
  EXPECT_EQ(outcome([&] { return construct(list({nameW("s")})); }), "MlagP2p::Status 's'");
  EXPECT_EQ(outcome([&] { return construct(list({})); }), "type error: name");
  EXPECT_EQ(outcome([&] { return construct(list({nameW("s"), nameW("t")})); }), "unknown argument: Status");
  EXPECT_EQ(outcome([&] { return construct(nameW("s")); }), "type error: Vor::GenericIf::List_");
  // A list handed to the descriptor ends in the same construction as the direct call.
  EXPECT_EQ(outcome([&] { return Status::_fwkType()->genericIf(list({nameW("t")}).ptr(), true); }), "MlagP2p::Status 't'");
}

// ---------------------------------------------------------------------------------------------
// The interface status and its derived types

// An interface status that records its virtual setters' calls, as a derived type's would be.
class WatchedIntf : public EthIntfStatus {
 public:
  using EthIntfStatus::EthIntfStatus;
  // Records the call and then passes it on, so the value is still stored and the base class goes
  // on to do its usual work.
  void speedIs(Intf::EthSpeed speed) override {
    calls.push_back("speed " + Intf::stringValue(speed).stdString());
    EthIntfStatus::speedIs(speed);
  }
  void deviceNameIs(Vor::String8 name) override {
    calls.push_back("deviceName " + name.stdString());
    EthIntfStatus::deviceNameIs(name);
  }
  Log calls;
};

TEST(PeerIntfStatus, SettersAndTheGenerationIdThatHasNone) {
  // A status starts as intfOperUp, which makes the first set below a repeat that nobody hears.
  Ptr<EthIntfStatus> const intf = new EthIntfStatus("Ethernet1", 7);
  Ptr<IntfHeard> const heard = listen<IntfHeard>(intf.ptr());
  intf->operStatusIs(Intf::intfOperUp);
  EXPECT_TRUE(heard->log.empty());
  intf->operStatusIs(Intf::intfOperDown);
  intf->speedIs(static_cast<Intf::EthSpeed>(99));
  EXPECT_EQ(Intf::stringValue(intf->speed()), "EthSpeed(99)");
  // The values 0, 2^32 and 2^33 have the same low 32 bits, all zero. A setter that compared or
  // stored only 32 bits would see no change here, so the two lagSpeed lines show that the full
  // width counts.
  intf->lagSpeedIs(U64(1) << 32);
  // Spelled differently but equal to the value held, so it is silent.
  intf->lagSpeedIs((U64(1) << 32) | 0);
  intf->lagSpeedIs(U64(2) << 32);
  EXPECT_EQ(heard->log, (Log{"operStatus", "speed", "lagSpeed", "lagSpeed"}));
  EXPECT_EQ(intf->genId(), 7u);
  EXPECT_EQ(intf->name(), "Ethernet1");
  // The generation id can be read but neither set nor removed. On a const wrapper the same set
  // gives the const error, so constness is checked before the attribute's own rules.
  runCases(intf, {
                     {"set the generation", 262, 128, {}, [] { return u32(8); }, "not supported: genId 128"},
                     {"set the generation, const", 262, 128, {}, [] { return u32(8); }, kConstError, true},
                     {"remove the generation", 262, 129, {}, {}, "not supported: genId 129"},
                     {"a device name from a U32", 258, 128, {}, [] { return u32(1); }, "type error: U32"},
                     {"a device name without a value", 258, 128, {}, {}, "type error: deviceName"},
                     {"get with a key", 263, 0, [] { return str("x"); }, {}, "bad index: addr"},
                     {"op 1", 265, 1, {}, {}, "not supported: portId 1"},
                 });
  // The refused calls changed nothing: the device name is still empty and the generation id still
  // 7.
  EXPECT_EQ(intf->deviceName(), "");
  EXPECT_EQ(intf->genId(), 7u);
  // A derived type's overrides are reached by the reflective set.
  Ptr<WatchedIntf> const watched = new WatchedIntf("Ethernet2", 1);
  // The wrapper is made from a derived object but works through EthIntfStatus, so it reaches the
  // overrides by virtual calls alone. A setter that was not virtual would leave the list of calls
  // empty.
  Ptr<GenericIf> const w = Vor::genericIfOf(watched.ptr(), false);
  w->attributeOp(Op(267, GenericIf::opSet), nullptr, enumW(Intf::speed25Gbps));
  w->attributeOp(Op(258, GenericIf::opSet), nullptr, str("et2"));
  EXPECT_EQ(watched->calls, (Log{"speed speed25Gbps", "deviceName et2"}));
  // The value arrived as well, because the override passes it to the base class.
  EXPECT_EQ(watched->speed(), Intf::speed25Gbps);
  // No factory, list constructor or creation by name: only a directory or the log makes one.
  EXPECT_EQ(outcome([] { return EthIntfStatus::_fwkType()->genericIf(list({nameW("x"), u32(1)}).ptr(), false); }),
            "not supported: EthIntfStatus 0");
  // Creation by name is refused by the descriptor, as a name alone gives no generation id.
  EXPECT_EQ(outcome([] {
              EthIntfStatus::_fwkType()->newEntity(Name("x"), nullptr);
              return nullptr;
            }),
            "not supported: EthIntfStatus 128");
}

TEST(PeerIntfStatus, TheDescriptorReadsTheNameThenTheGenerationId) {
  Ptr<Vor::NboAttrLog::Out> const out = new Vor::NboAttrLog::Out;
  // The order of the two writes is the format the descriptor reads: first the name as a string,
  // then the generation id as a U32. Swapped, the bytes of the number would be read as the start
  // of a string.
  out->writeString("Ethernet5");
  out->writeU32(5);
  Ptr<Vor::NboAttrLog::In> const in = new Vor::NboAttrLog::In(out->bytes());
  Ptr<Vor::Entity> const made = EthIntfStatus::_fwkType()->newEntity(in, 0, 0, nullptr);
  // The descriptor returns the base type, so the cast also proves that an EthIntfStatus was made.
  auto const* intf = dynamic_cast<EthIntfStatus const*>(made.ptr());
  ASSERT_NE(intf, nullptr);
  EXPECT_EQ(intf->name(), "Ethernet5");
  EXPECT_EQ(intf->genId(), 5u);
  // The stream carries just the two constructor arguments; the other attributes start from their
  // defaults, and no parent was passed in.
  EXPECT_EQ(intf->operStatus(), Intf::intfOperUp);
  EXPECT_EQ(intf->parent(), nullptr);
  // Nothing is left over, so a reader of a longer log would stand at the start of the next item.
  EXPECT_EQ(in->remaining(), 0u);
}

TEST(PeerIntfConfig, TheOneSettingAndItsReflectiveErrors) {
  Ptr<EthIntfConfig> const config = new EthIntfConfig("Ethernet1");
  // The setting is off from the start, so this repeats the held value.
  config->adminEnabledIs(false);
  EXPECT_FALSE(config->adminEnabled());
  // The last row uses an id the type does not have, 300, on a const wrapper and still gets the
  // const error: that check comes before the id is looked up.
  runCases(config, {
                       {"set", 258, 128, {}, [] { return boolW(true); }, "none"},
                       {"op 1", 258, 1, {}, {}, "not supported: adminEnabled 1"},
                       {"with a key", 258, 0, [] { return str("x"); }, {}, "bad index: adminEnabled"},
                       {"set without a value", 258, 128, {}, {}, "type error: adminEnabled"},
                       {"set another attribute, const", 300, 128, {}, {}, kConstError, true},
                   });
  // The set in the first row holds, and none of the refused rows after it turned the value back.
  EXPECT_TRUE(config->adminEnabled());
}

// ---------------------------------------------------------------------------------------------
// Directories

// Both directories' creators answer a pointer that is never null.
TEST(PeerDirectories, TheCreatorsReturnAValidPtr) {
  static_assert(std::is_same_v<decltype(std::declval<EthIntfConfigDir&>().intfIs(Vor::Name())),
                               Vor::ValidPtr<EthIntfConfig>>);
  // The status directory's creator needs the generation id besides the name; the assertion fixes
  // the result type for that pair of arguments at compile time, without calling anything.
  static_assert(std::is_same_v<decltype(std::declval<EthIntfStatusDir&>().intfIs(Vor::Name(), 1u)),
                               Vor::ValidPtr<EthIntfStatus>>);
  Ptr<EthIntfConfigDir> const configs = MlagP2p::ethIntfConfigDirFactory("configs");
  Vor::ValidPtr<EthIntfConfig> const made = configs->intfIs("Ethernet1");
  // The second request gives the child that exists and not a new one.
  EXPECT_EQ(configs->intfIs("Ethernet1").ptr(), made.ptr());
}

// The generation id is fixed when a child is made, so a name in use can be asked for again with
// the same id alone. The test goes through a repeat, a refusal, a removal and a new child.
TEST(PeerDirectories, TheConstructorParameterRuleAndItsMessage) {
  Ptr<EthIntfStatusDir> const dir = MlagP2p::ethIntfStatusDirFactory("statuses");
  Ptr<DirHeard<EthIntfStatusDir>> const heard = listen<DirHeard<EthIntfStatusDir>>(dir.ptr());
  Ptr<EthIntfStatus> const a = dir->intfIs("Ethernet1", 7);
  EXPECT_EQ(a->genId(), 7u);
  EXPECT_EQ(a->parent(), dir.ptr());
  EXPECT_EQ(a->parentAttrId(), 258);
  // The same name with the same generation is a plain look-up: same child, no call to the
  // observer.
  EXPECT_EQ(dir->intfIs("Ethernet1", 7).ptr(), a.ptr());
  try {
    dir->intfIs("Ethernet1", 9);
    // Reached if nothing is thrown; without it a directory that accepted the 9 would pass
    // unnoticed.
    ADD_FAILURE() << "another generation under a name in use";
  } catch (Vor::NameInUseException const& e) {
    EXPECT_EQ(e.message(), "Reinstantiating the entity with name 'Ethernet1' where constructor parameter attribute "
                           "_genId has a different value of 9 than the current value of 7 not allowed");
  }
  // After the refusal the first child is still in place with its 7: the check comes before any
  // change.
  EXPECT_EQ(dir->intf("Ethernet1").ptr(), a.ptr());
  EXPECT_EQ(a->genId(), 7u);
  // The creation step of a name in use gives the child there.
  EXPECT_EQ(dir->newIntf("Ethernet1", 9).ptr(), a.ptr());
  // The creation step was given 9 for a child with 7 and did not throw: the rule on the
  // constructor parameter belongs to intfIs, and newIntf leaves it to its caller.
  EXPECT_EQ(dir->intf().size(), 1u);
  // One line, for the making of the child. The repeat, the refusal and the direct creation step
  // told nobody.
  EXPECT_EQ(heard->log, (Log{"intf Ethernet1"}));
  // Removed, the child loses its parent; the name then takes another generation.
  EXPECT_EQ(dir->intfDel("absent"), nullptr);
  EXPECT_EQ(dir->intfDel("Ethernet1").ptr(), a.ptr());
  EXPECT_EQ(a->parent(), nullptr);
  EXPECT_EQ(dir->intf("Ethernet1"), nullptr);
  Ptr<EthIntfStatus> const b = dir->intfIs("Ethernet1", 9);
  // The first child is still held here, so the two addresses cannot coincide by reuse of memory.
  EXPECT_NE(b.ptr(), a.ptr());
  EXPECT_EQ(b->genId(), 9u);
  // Made with 7, removed, made with 9: three events under the same name.
  EXPECT_EQ(heard->log, (Log{"intf Ethernet1", "intf Ethernet1", "intf Ethernet1"}));
  // The configuration directory's children take a name alone.
  Ptr<EthIntfConfigDir> const configs = MlagP2p::ethIntfConfigDirFactory("configs");
  Ptr<DirHeard<EthIntfConfigDir>> const configHeard = listen<DirHeard<EthIntfConfigDir>>(configs.ptr());
  EXPECT_EQ(configs->intfIs("Ethernet1").ptr(), configs->intfIs("Ethernet1").ptr());
  EXPECT_EQ(configHeard->log, (Log{"intf Ethernet1"}));
}

// Covers three ways in which children and observers part: an observer that throws, the removal of
// all, and the end of the directory itself.
TEST(PeerDirectories, RemovalsInOrderAThrowingObserverAndADyingDirectory) {
  Ptr<EthIntfStatusDir> dir = MlagP2p::ethIntfStatusDirFactory("statuses");
  Ptr<DirHeard<EthIntfStatusDir>> const first = listen<DirHeard<EthIntfStatusDir>>(dir.ptr());
  Ptr<DirHeard<EthIntfStatusDir>> const second = listen<DirHeard<EthIntfStatusDir>>(dir.ptr());
  first->throws = true;
  dir->intfIs("Ethernet3", 1);
  EXPECT_EQ(first->notificationExceptions(), 1u);
  // The observer that threw is told the id of the collection, 258, and not the name of the child
  // concerned.
  EXPECT_EQ(first->lastNotificationException(), 258);
  EXPECT_EQ(second->log, (Log{"intf Ethernet3"})) << "the other observers are still called";
  // Switched off again so that the rest of the test deals with the order of the calls.
  first->throws = false;
  dir->intfIs("Ethernet1", 1);
  dir->intfIs("Ethernet2", 1);
  Log order;
  // The expected lines are taken from the table's own walk while the children are still in it.
  for (auto const& e : dir->intf()) order.push_back("intf " + e.key.string().stdString());
  second->log.clear();
  dir->intfDelAll();
  EXPECT_EQ(second->log, order);
  EXPECT_EQ(dir->intf().size(), 0u);
  dir->intfDelAll();
  // The same list as before: the second removal found nothing and added no line.
  EXPECT_EQ(second->log, order);
  // A directory that goes removes its children, each heard.
  dir->intfIs("Ethernet4", 2);
  // This reference lets the child outlive its directory, so that its parent can be checked
  // afterwards.
  Ptr<EthIntfStatus> const held = dir->intf("Ethernet4");
  second->log.clear();
  // One observer is unbound and the other made weak, so that neither keeps the directory alive.
  // Dropping the local pointer then releases the last reference and starts the teardown; a strong
  // observer still bound would hold it back.
  first->notifierIs(nullptr);
  second->isWeakReferenceIs(true);
  dir = nullptr;
  EXPECT_EQ(second->log, (Log{"intf Ethernet4"}));
  // The child was detached while its directory went, so it is not left with a pointer to a dead
  // parent.
  EXPECT_EQ(held->parent(), nullptr);
}

// Works the child collections by numbered operations. Here op 128 makes a child from a list of
// constructor arguments, taken by position, and answers with the child, where a map of values
// answers "none".
TEST(PeerDirectories, ReflectiveOperationsAndListConstructors) {
  Ptr<EthIntfStatusDir> const dir = MlagP2p::ethIntfStatusDirFactory("statuses");
  Ptr<EthIntfConfigDir> const configs = MlagP2p::ethIntfConfigDirFactory("configs");
  dir->intfIs("Ethernet1", 3);
  auto const name = [](char const* n) { return [n] { return nameW(n); }; };
  // The rows run in order: "Ethernet2" is made and later removed. Its text shows the parent at
  // work, 'statuses/Ethernet2' while it is attached and plain 'Ethernet2' once it is out. A key
  // beside the argument list is refused, since the name is already the first element of the list.
  runCases(dir, {
                    {"count", 258, 1, {}, {}, "U32 1"},
                    {"the change counter", 258, 2, {}, {}, "U32 1"},
                    {"contains", 258, 3, name("Ethernet1"), {}, "bool True"},
                    {"contains an absent name", 258, 3, name("x"), {}, "bool False"},
                    {"get", 258, 0, name("Ethernet1"), {}, "MlagP2p::EthIntfStatus 'statuses/Ethernet1'"},
                    {"get an absent name: a wrapper of none", 258, 0, name("x"), {}, "MlagP2p::EthIntfStatus None"},
                    {"get without a key", 258, 0, {}, {}, "type error: name"},
                    {"get with a key of another type", 258, 0, [] { return u32(1); }, {}, "type error: U32"},
                    {"make from a name alone", 258, 128, {}, [] { return list({nameW("Ethernet2")}); }, "type error: genId"},
                    {"make", 258, 128, {}, [] { return list({nameW("Ethernet2"), u32(4)}); },
                     "MlagP2p::EthIntfStatus 'statuses/Ethernet2'"},
                    {"make with another generation", 258, 128, {}, [] { return list({nameW("Ethernet2"), u32(4), u32(1)}); },
                     "unknown argument: intf"},
                    {"make from an empty list", 258, 128, {}, [] { return list({}); }, "type error: name"},
                    {"make from no list", 258, 128, {}, [] { return u32(1); }, "type error: Vor::GenericIf::List_"},
                    {"make with a key", 258, 128, name("x"), [] { return list({nameW("Ethernet2"), u32(4)}); },
                     "bad index: intf"},
                    {"make, const", 258, 128, {}, [] { return list({}); }, kConstError, true},
                    {"remove, const", 258, 129, name("x"), {}, kConstError, true},
                    {"remove an absent name", 258, 129, name("x"), {}, "MlagP2p::EthIntfStatus None"},
                    {"remove", 258, 129, name("Ethernet2"), {}, "MlagP2p::EthIntfStatus 'Ethernet2'"},
                    {"op 4", 258, 4, name("x"), {}, "not supported: intf 4"},
                });
  // The refused rows made no child, and the one made was removed again, so "Ethernet1" alone
  // remains.
  EXPECT_EQ(dir->intf().size(), 1u);
  // The same list of one name that the status directory refuses for want of a genId is complete
  // here.
  runCases(configs, {{"make from a name alone", 258, 128, {}, [] { return list({nameW("Ethernet2")}); },
                      "MlagP2p::EthIntfConfig 'configs/Ethernet2'"}});
  EXPECT_TRUE(configs->intf("Ethernet2"));
  // A reflective make of a name in use with another generation is refused by the rule.
  Ptr<GenericIf> const w = Vor::genericIfOf(dir.ptr(), false);
  // Op 128 ends in the same rule as intfIs: "Ethernet1" was made with 3, so a 4 throws.
  EXPECT_THROW(w->attributeOp(Op(258, 128), nullptr, list({nameW("Ethernet1"), u32(4)})), Vor::NameInUseException);
  // The directories' list constructors take a name alone: a status directory has no generation.
  auto const statuses = &EthIntfStatusDir::GenericIf_::genericIfListConstructor;
  EXPECT_EQ(outcome([&] { return statuses(list({nameW("d"), u32(5)})); }), "unknown argument: EthIntfStatusDir");
  // Just the children carry a generation id, so the directory itself is built from a name and
  // refuses a second element.
  EXPECT_EQ(outcome([&] { return statuses(list({nameW("d")})); }), "MlagP2p::EthIntfStatusDir 'd'");
  EXPECT_EQ(outcome([&] { return EthIntfConfigDir::GenericIf_::genericIfListConstructor(list({})); }), "type error: name");
  EXPECT_EQ(outcome([&] { return EthIntfConfigDir::GenericIf_::genericIfListConstructor(list({nameW("c"), nameW("d")})); }),
            "unknown argument: EthIntfConfigDir");
}

// ---------------------------------------------------------------------------------------------
// Host table

TEST(PeerHostTable, EntriesFiledUnderTheirOwnKeys) {
  // An entry carries its key within it, so the setter takes the entry alone, and an entry cannot
  // be filed under a key that differs from its own.
  Ptr<HostTable> const hosts = MlagP2p::hostTableFactory("hosts");
  Ptr<HostsHeard> const heard = listen<HostsHeard>(hosts.ptr());
  Ptr<GenericIf> const w = Vor::genericIfOf(hosts.ptr(), false);
  // Reads the number of entries and the change counter in one string, for instance "U32 1 U32 1",
  // so that each comparison covers both.
  auto const counts = [&] {
    return outcome([&] { return w->attributeOp(Op(258, 1), nullptr, nullptr); }) + " " +
           outcome([&] { return w->attributeOp(Op(258, 2), nullptr, nullptr); });
  };
  hosts->hostEntryIs(host(1));
  EXPECT_EQ(counts(), "U32 1 U32 1");
  // Equal in every attribute to the entry held, so it is not heard.
  hosts->hostEntryIs(host(1));
  hosts->hostEntryIs(host(1, 0, 2.0));  // only the time differs
  EXPECT_EQ(counts(), "U32 1 U32 1") << "a change in place moves no counter";
  // The time is part of the comparison, and a NaN there makes an entry unequal even to its own
  // copy. Both of these sets are therefore heard, although they store the same thing.
  hosts->hostEntryIs(host(1, 0, kNaN));
  hosts->hostEntryIs(host(1, 0, kNaN));  // equals no entry, itself included
  // There is no entry for VLAN 9, so the default value comes back and no line is logged.
  EXPECT_EQ(hosts->hostEntryDel(HostEntryKey(9, kAddrA)), HostEntry());
  EXPECT_EQ(hosts->hostEntryDel(HostEntryKey(1, kAddrA)).hostKey(), HostEntryKey(1, kAddrA));
  // Five lines: the entry added, its time changed, the two NaNs, and the removal.
  EXPECT_EQ(heard->log, (Log{"hostEntry 1", "hostEntry 1", "hostEntry 1", "hostEntry 1", "hostEntry 1"}));
  // All of them, in the map's order, each notified.
  std::vector<HostEntryKey> keys;
  // The keys are collected in the order of insertion and sorted by inMapOrder below, so the
  // expected order does not come from the table under test.
  for (U16 v = 1; v <= 8; ++v) {
    hosts->hostEntryIs(host(v));
    keys.push_back(HostEntryKey(v, kAddrA));
  }
  heard->log.clear();
  hosts->hostEntryDelAll();
  Log expected;
  for (HostEntryKey const& k : TestSupport::inMapOrder(keys)) expected.push_back("hostEntry " + std::to_string(k.vlanId()));
  EXPECT_EQ(heard->log, expected);
  // The insertion step alone notifies nobody, and replaces the value of a key that is present.
  heard->log.clear();
  hosts->newHostEntry(host(3));
  // Same key, different moves: the second call finds the entry and overwrites it, which the size
  // of 1 and the moves of 9 show.
  hosts->newHostEntry(host(3, 9));
  EXPECT_EQ(hosts->hostEntry().size(), 1u);
  EXPECT_EQ(hosts->hostEntry(HostEntryKey(3, kAddrA)).moves(), 9u);
  EXPECT_TRUE(heard->log.empty());
  hosts->hostEntryDel(HostEntryKey(3, kAddrA));
  // The notifier does not look at the map.
  heard->log.clear();
  // VLAN 42 was not entered in this table, yet the observer is called with it. Whoever calls the
  // notifier directly answers for the key.
  hosts->hostEntryNotify(HostEntryKey(42, kAddrA));
  EXPECT_EQ(heard->log, (Log{"hostEntry 42"}));
}

TEST(PeerHostTable, ReflectiveOperationsAndTheStrictListConstructor) {
  Ptr<HostTable> const hosts = MlagP2p::hostTableFactory("hosts");
  hosts->hostEntryIs(host(1));
  // Builds the key wrapper on demand, with the shared address, so a VLAN number is enough to name
  // a host.
  auto const key = [](U16 v) { return [v] { return keyW(HostEntryKey(v, kAddrA)); }; };
  std::string const one = "MlagP2p::HostEntry " + MlagP2p::valueToStrep(host(1)).stdString();
  // The set takes its key from the entry, so a separate key is a bad index, whereas get, contains
  // and remove need one. VLAN 2 is absent for the first rows, is added by the set and then comes
  // back from the remove with its full value.
  runCases(hosts, {
                      {"get", 258, 0, key(1), {}, one},
                      {"get an absent key", 258, 0, key(2), {}, "MlagP2p::HostEntry " + MlagP2p::valueToStrep(HostEntry()).stdString()},
                      {"get without a key", 258, 0, {}, {}, "type error: hostKey"},
                      {"contains an absent key", 258, 3, key(2), {}, "bool False"},
                      {"set with a key", 258, 128, key(2), [] { return entryW(host(2)); }, "bad index: hostEntry"},
                      {"set without a value", 258, 128, {}, {}, "type error: hostEntry"},
                      {"set", 258, 128, {}, [] { return entryW(host(2)); }, "none"},
                      {"remove", 258, 129, key(2), {}, "MlagP2p::HostEntry " + MlagP2p::valueToStrep(host(2)).stdString()},
                      {"op 4", 258, 4, key(1), {}, "not supported: hostEntry 4"},
                      {"op 4, const", 258, 200, key(1), {}, kConstError, true},
                  });
  auto const construct = &HostTable::GenericIf_::genericIfListConstructor;
  EXPECT_EQ(outcome([&] { return construct(list({nameW("h")})); }), "MlagP2p::HostTable 'h'");
  EXPECT_EQ(outcome([&] { return construct(list({nameW("h"), nameW("i")})); }), "unknown argument: HostTable");
  EXPECT_EQ(outcome([&] { return construct(list({})); }), "type error: name");
  // An element of another type is reported here under the argument's name, not under its own type.
  EXPECT_EQ(outcome([&] { return construct(list({u32(1)})); }), "type error: name");
}

}  // namespace
