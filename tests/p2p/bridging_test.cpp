// The peer bridging entities, off the attribute log: the two enumerations, the switchport entry with
// its defaults and value collections, the switchport root and the VLAN status, the topology tree
// with its constructor-parameter rule (the same nonce sets the state and tells the collection
// nothing; another nonce is refused with the name-in-use text), the reflective operations with
// their exact errors, and the descriptors' readers of announcements without a parent.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Vor/GenericIfEntity.h"
#include "Vor/NboAttrLog.h"
#include "p2p/Bridging.h"
#include "support/LogEnds.h"
#include "support/Reflective.h"

namespace {

using MlagP2p::Bridging::Config;
using MlagP2p::Bridging::SwitchIntfConfig;
using MlagP2p::Bridging::VlanStatus;
using MlagP2p::Bridging::Input::SwitchportMode;
using MlagP2p::Bridging::Topology::PortState;
using MlagP2p::Bridging::Topology::Status;
using MlagP2p::Bridging::Topology::TopoPortStatus;
using MlagP2p::Bridging::Topology::TopoStatus;
using TestSupport::boolW;
using TestSupport::dbl;
using TestSupport::describe;
using TestSupport::kConstError;
using TestSupport::list;
using TestSupport::listen;
using TestSupport::nameW;
using TestSupport::outcome;
using TestSupport::rangeError;
using TestSupport::ReflectCase;
using TestSupport::runCases;
using TestSupport::str;
using TestSupport::u32;
using Vor::GenericIf;
using Vor::Name;
using Vor::Ptr;
using Log = std::vector<std::string>;
namespace Input = MlagP2p::Bridging::Input;
namespace Topology = MlagP2p::Bridging::Topology;

Ptr<GenericIf> vlan(U16 v) { return Vor::wrap(Bridging::VlanId::_fwkType(), Bridging::VlanId(v), false); }
Ptr<GenericIf> portState(PortState s) { return Vor::wrap(Topology::_fwkType_PortState(), s, false); }

struct EntryHeard : SwitchIntfConfig::Notifiee {
  Log log;
  void onSwitchportMode() override { log.push_back("switchportMode"); }
  void onAccessVlan() override { log.push_back("accessVlan"); }
  void onTrunkNativeVlan() override { log.push_back("trunkNativeVlan"); }
  void onTrunkAllowedVlans() override { log.push_back("trunkAllowedVlans"); }
  void onTrunkGroup(Vor::String8 const& k) override { log.push_back("trunkGroup " + k.stdString()); }
  void onDefaultPrivateVlanMapping() override { log.push_back("defaultPrivateVlanMapping"); }
  void onPrivateVlanMapping(Bridging::VlanId const& k) override {
    log.push_back("privateVlanMapping " + std::to_string(k.value()));
  }
};
struct PortHeard : TopoPortStatus::Notifiee {
  Log log;
  void onState() override { log.push_back("state"); }
  void onFdbFlushReport() override { log.push_back("fdbFlushReport"); }
  void onLowerAgingTimeReport() override { log.push_back("lowerAgingTimeReport"); }
};
struct TopoHeard : TopoStatus::Notifiee {
  Log log;
  std::function<void(U32)> then;
  void onTopoPortStatus(U32 const& k) override {
    log.push_back("topoPortStatus " + std::to_string(k));
    if (then) then(k);
  }
};
struct StatusHeard : Status::Notifiee {
  Log log;
  void onTopoStatus(Name const& k) override { log.push_back("topoStatus " + k.string().stdString()); }
};
struct VlansHeard : VlanStatus::Notifiee {
  Log log;
  void onVlansWithCpu(Bridging::VlanId const& k) override { log.push_back("vlansWithCpu " + std::to_string(k.value())); }
};

// ---------------------------------------------------------------------------------------------
// Enumerations

TEST(BridgingEnums, ConversionsTextsAndParsing) {
  EXPECT_EQ(Input::SwitchportModeInstance(4), Input::tool);
  EXPECT_EQ(rangeError([] { Input::SwitchportModeInstance(5); }), "SwitchportMode");
  EXPECT_EQ(Topology::PortStateInstance(3), Topology::forwarding);
  EXPECT_EQ(rangeError([] { Topology::PortStateInstance(4); }), "PortState");
  // Names are whole and exact.
  EXPECT_EQ(Input::SwitchportModeInstance(Vor::String8("tap")), Input::tap);
  for (char const* wrong : {"Access", "access ", "dot1qtunnel"}) {
    EXPECT_EQ(rangeError([&] { Input::SwitchportModeInstance(Vor::String8(wrong)); }), "SwitchportMode") << wrong;
  }
  EXPECT_EQ(Input::valueToStrep(Input::dot1qTunnel), "'dot1qTunnel'");
  EXPECT_EQ(Topology::valueToStrep(PortState(7)), "'PortState(7)'");
  EXPECT_EQ(Topology::stringValue(PortState(-1)), "PortState(-1)");
  EXPECT_EQ(Input::stringValue(SwitchportMode(0xffffffffu)), "SwitchportMode(-1)");
  std::ostringstream os;
  os << Input::dot1qTunnel << " " << PortState(7);
  EXPECT_EQ(os.str(), "dot1qTunnel PortState(7)");
  EXPECT_EQ(describe(Topology::_fwkType_PortState()->genericIf(Vor::String8("'learning'"), false)),
            "MlagP2p::Bridging::Topology::PortState 'learning'");
  EXPECT_NE(rangeError([] { Topology::_fwkType_PortState()->genericIf(Vor::String8("'learning' more"), false); })
                .find("junk at column"),
            std::string::npos);
  // A wrapper made from no value holds the first enumerator; "value" is attribute 1, and only it.
  Ptr<GenericIf> const none = Input::_fwkType_SwitchportMode()->genericIf(static_cast<void const*>(nullptr), false);
  EXPECT_EQ(none->strRep(), "'access'");
  EXPECT_EQ(none->attributeId(Name("value")), 1);
  EXPECT_EQ(outcome([&] { return none->attributeOp(GenericIf::AttributeOp(0, 0), nullptr, nullptr); }),
            "unknown attribute: SwitchportMode");
}

// ---------------------------------------------------------------------------------------------
// The switchport entry

TEST(BridgingEntry, DefaultsAndTheNoChangeRule) {
  Ptr<Config> const config = MlagP2p::Bridging::configFactory("config");
  Ptr<SwitchIntfConfig> const e = config->switchIntfConfigIs(7);
  EXPECT_EQ(e->name(), "");
  EXPECT_EQ(e->intfId(), 7u);
  EXPECT_EQ(e->switchportMode(), Input::access);
  EXPECT_EQ(e->accessVlan(), Bridging::VlanId(1));
  EXPECT_EQ(e->trunkNativeVlan(), Bridging::VlanIdOrNone(1));
  EXPECT_EQ(e->trunkAllowedVlans(), "1-4094");
  EXPECT_TRUE(e->defaultPrivateVlanMapping());
  EXPECT_EQ(e->trunkGroup().size(), 0u);
  EXPECT_EQ(e->privateVlanMapping().size(), 0u);
  Ptr<EntryHeard> const heard = listen<EntryHeard>(e.ptr());
  e->switchportModeIs(Input::access);
  e->accessVlanIs(Bridging::VlanId(1));
  e->trunkNativeVlanIs(Bridging::VlanIdOrNone(1));
  e->trunkAllowedVlansIs("1-4094");
  e->defaultPrivateVlanMappingIs(true);
  EXPECT_EQ(heard->log, Log{});
  // Any text is taken as it is.
  e->trunkAllowedVlansIs("");
  e->trunkAllowedVlansIs("no vlans at all");
  e->switchportModeIs(SwitchportMode(9));
  EXPECT_EQ(heard->log, (Log{"trunkAllowedVlans", "trunkAllowedVlans", "switchportMode"}));
  EXPECT_EQ(e->trunkAllowedVlans(), "no vlans at all");
}

TEST(BridgingEntry, ValueCollectionsSetRemoveAndTellOncePerChange) {
  Ptr<SwitchIntfConfig> const e = new SwitchIntfConfig(1);
  Ptr<EntryHeard> const heard = listen<EntryHeard>(e.ptr());
  e->trunkGroupIs("g", true);
  e->trunkGroupIs("g", true);
  e->trunkGroupIs("g", false);
  EXPECT_EQ(heard->log, (Log{"trunkGroup g", "trunkGroup g"}));
  heard->log.clear();
  EXPECT_FALSE(e->trunkGroupDel("absent"));
  e->trunkGroupIs("t", true);
  EXPECT_TRUE(e->trunkGroupDel("t"));
  // Held with false: removed and told, and false comes back.
  EXPECT_FALSE(e->trunkGroupDel("g"));
  EXPECT_EQ(heard->log, (Log{"trunkGroup t", "trunkGroup t", "trunkGroup g"}));
  EXPECT_EQ(e->trunkGroup().size(), 0u);
  heard->log.clear();
  for (U16 v : {10, 20, 30}) e->privateVlanMappingIs(Bridging::VlanId(v), true);
  // The insertion step alone tells nobody and replaces a present key's value.
  e->newPrivateVlanMapping(Bridging::VlanId(10), false);
  EXPECT_FALSE(e->privateVlanMapping(Bridging::VlanId(10)));
  heard->log.clear();
  e->privateVlanMappingDelAll();
  EXPECT_EQ(heard->log.size(), 3u);
  EXPECT_EQ(e->privateVlanMapping().size(), 0u);
  e->privateVlanMappingDelAll();
  EXPECT_EQ(heard->log.size(), 3u);
}

TEST(BridgingEntry, ReflectiveOperationsAndTheirErrors) {
  Ptr<SwitchIntfConfig> const e = new SwitchIntfConfig(7);
  e->trunkGroupIs("g", true);
  std::vector<ReflectCase> const cases = {
      {"intfId", 258, 0, nullptr, nullptr, "U32 7"},
      {"intfId is read only", 258, 128, nullptr, [] { return u32(3); }, "not supported: intfId 128"},
      {"a scalar with an index", 260, 0, [] { return u32(1); }, nullptr, "bad index: accessVlan"},
      {"a scalar set without a value", 260, 128, nullptr, nullptr, "type error: accessVlan"},
      {"a scalar set with no check", 261, 128, nullptr, [] {
         return Vor::wrap(Bridging::VlanIdOrNone::_fwkType(), Bridging::VlanIdOrNone(0), false);
       },
       "none"},
      {"a collection get without a key", 263, 0, nullptr, nullptr, "type error: vor_index"},
      {"a collection get of an absent key", 263, 0, [] { return str("absent"); }, nullptr, "bool False"},
      {"present", 263, 3, [] { return str("g"); }, nullptr, "bool True"},
      {"count", 263, 1, nullptr, nullptr, "U32 1"},
      {"set without a value", 265, 128, [] { return vlan(5); }, nullptr, "type error: privateVlanMapping"},
      {"set", 265, 128, [] { return vlan(5); }, [] { return boolW(true); }, "none"},
      {"delete an absent key", 265, 129, [] { return vlan(6); }, nullptr, "bool False"},
      {"another op", 263, 130, [] { return str("g"); }, nullptr, "not supported: trunkGroup 130"},
      {"const, even outside the type's ids", 6, 128, nullptr, [] { return boolW(true); }, kConstError, true},
      {"const, a collection", 263, 129, [] { return str("g"); }, nullptr, kConstError, true},
  };
  runCases(e, cases);
  EXPECT_EQ(e->trunkNativeVlan(), Bridging::VlanIdOrNone(0));
  EXPECT_TRUE(e->privateVlanMapping(Bridging::VlanId(5)));
  EXPECT_TRUE(e->trunkGroup("g"));
  // The descriptor reads one U32 and makes an entry with no parent.
  Ptr<Vor::NboAttrLog::Out> const bytes = new Vor::NboAttrLog::Out;
  bytes->writeU32(42);
  Ptr<Vor::Entity> const made =
      SwitchIntfConfig::_fwkType()->newEntity(new Vor::NboAttrLog::In(bytes->bytes()), 0, 0, nullptr);
  auto* const entry = dynamic_cast<SwitchIntfConfig*>(made.ptr());
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->intfId(), 42u);
  EXPECT_EQ(entry->parent(), nullptr);
  EXPECT_EQ(entry->trunkAllowedVlans(), "1-4094");
}

// ---------------------------------------------------------------------------------------------
// The switchport root and the VLAN status

TEST(BridgingRoots, TheSwitchportRootMakesEachEntryOnce) {
  Ptr<Config> const config = MlagP2p::Bridging::configFactory("config");
  EXPECT_EQ(config->switchIntfConfigIs(0), config->switchIntfConfigIs(0));
  Ptr<SwitchIntfConfig> const last = config->switchIntfConfigIs(std::numeric_limits<U32>::max());
  EXPECT_EQ(last->parent(), config.ptr());
  EXPECT_EQ(last->parentAttrId(), 258);
  // The creation step of a present key returns the entry there, unchanged.
  last->accessVlanIs(Bridging::VlanId(9));
  EXPECT_EQ(config->newSwitchIntfConfig(std::numeric_limits<U32>::max()), last);
  EXPECT_EQ(last->accessVlan(), Bridging::VlanId(9));
  EXPECT_EQ(config->switchIntfConfigDel(5), nullptr);
  std::vector<ReflectCase> const cases = {
      {"get without a key", 258, 0, nullptr, nullptr, "type error: intfId"},
      {"get an absent key", 258, 0, [] { return u32(5); }, nullptr, "none"},
      {"create with a key", 258, 128, [] { return u32(5); }, [] { return list({u32(5)}); }, "bad index: switchIntfConfig"},
      {"create from an empty list", 258, 128, nullptr, [] { return list({}); }, "type error: intfId"},
      {"create from two", 258, 128, nullptr, [] { return list({u32(5), u32(6)}); },
       "unknown argument: switchIntfConfig"},
      {"another op", 258, 130, nullptr, nullptr, "not supported: switchIntfConfig 130"},
      {"create", 258, 128, nullptr, [] { return list({u32(5)}); },
       "MlagP2p::Bridging::SwitchIntfConfig 'config/'"},
  };
  runCases(config, cases);
  EXPECT_TRUE(config->switchIntfConfig(5));
  EXPECT_EQ(outcome([] { return Config::GenericIf_::genericIfListConstructor(list({nameW("a"), nameW("b")})); }),
            "unknown argument: Config");
}

TEST(BridgingRoots, TheVlanStatusKeepsAFlagPerVlan) {
  Ptr<VlanStatus> const v = MlagP2p::Bridging::vlanStatusFactory("vlans");
  Ptr<VlansHeard> const heard = listen<VlansHeard>(v.ptr());
  v->vlansWithCpuIs(Bridging::VlanId(10), false);
  v->vlansWithCpuIs(Bridging::VlanId(10), false);
  EXPECT_FALSE(v->vlansWithCpu(Bridging::VlanId(10)));
  EXPECT_EQ(v->vlansWithCpu().size(), 1u);
  EXPECT_FALSE(v->vlansWithCpuDel(Bridging::VlanId(11)));
  EXPECT_FALSE(v->vlansWithCpuDel(Bridging::VlanId(10)));
  EXPECT_EQ(heard->log, (Log{"vlansWithCpu 10", "vlansWithCpu 10"}));
  std::vector<ReflectCase> const cases = {
      {"set", 258, 128, [] { return vlan(4094); }, [] { return boolW(true); }, "none"},
      {"get", 258, 0, [] { return vlan(4094); }, nullptr, "bool True"},
      {"set without a value", 258, 128, [] { return vlan(1); }, nullptr, "type error: vlansWithCpu"},
      {"no key", 258, 3, nullptr, nullptr, "type error: vor_index"},
      {"another op", 258, 131, [] { return vlan(1); }, nullptr, "not supported: vlansWithCpu 131"},
  };
  runCases(v, cases);
  EXPECT_EQ(outcome([] { return VlanStatus::GenericIf_::genericIfListConstructor(list({nameW("a"), nameW("b")})); }),
            "unknown argument: VlanStatus");
  // Only a name is a name: an element of another type is refused as a missing one is.
  for (Ptr<GenericIf> const& first : {u32(1), str("a")}) {
    EXPECT_EQ(outcome([&] { return VlanStatus::GenericIf_::genericIfListConstructor(list({first})); }),
              "type error: name");
  }
}

// ---------------------------------------------------------------------------------------------
// The topology tree

TEST(BridgingTopology, APortIsMadeWithItsParametersAndItsReportsAtZero) {
  Ptr<Status> const status = Topology::statusFactory("topologies");
  Ptr<TopoStatus> const topo = status->topoStatusIs("vlan10");
  EXPECT_EQ(topo->parent(), status.ptr());
  EXPECT_EQ(topo->parentAttrId(), 258);
  Ptr<TopoHeard> const heard = listen<TopoHeard>(topo.ptr());
  heard->then = [&](U32 k) { EXPECT_TRUE(topo->topoPortStatus(k)); };
  Ptr<TopoPortStatus> const port = topo->topoPortStatusIs(5, 7, Topology::forwarding);
  EXPECT_EQ(port->name(), "");
  EXPECT_EQ(port->intfId(), 5u);
  EXPECT_EQ(port->creationNonce(), 7u);
  EXPECT_EQ(port->state(), Topology::forwarding);
  EXPECT_EQ(port->fdbFlushReport(), 0u);
  EXPECT_EQ(port->lowerAgingTimeReport(), 0.0);
  EXPECT_EQ(port->parentAttrId(), 258);
  EXPECT_EQ(heard->log, Log{"topoPortStatus 5"});
  // An undeclared state is stored as it is.
  EXPECT_EQ(Topology::valueToStrep(topo->topoPortStatusIs(6, 1, PortState(9))->state()), "'PortState(9)'");
  // A NaN report always counts as a change.
  Ptr<PortHeard> const portHeard = listen<PortHeard>(port.ptr());
  port->lowerAgingTimeReportIs(std::numeric_limits<double>::quiet_NaN());
  port->lowerAgingTimeReportIs(std::numeric_limits<double>::quiet_NaN());
  port->stateIs(Topology::forwarding);
  EXPECT_EQ(portHeard->log, (Log{"lowerAgingTimeReport", "lowerAgingTimeReport"}));
}

// The constructor-parameter rule: (held, asked) -> the member, what is told, the state after.
TEST(BridgingTopology, TheSameNonceSetsTheStateAndAnotherIsRefused) {
  struct Case {
    char const* what;
    U32 nonce;
    PortState state;
    std::string error;
    Log portHeard;
    PortState after;
  };
  std::string const inUse = "Reinstantiating the entity with name " + Vor::valueToStrep(Name()).stdString() +
                            " where constructor parameter attribute _creationNonce has a different value of " +
                            Vor::valueToStrep(U64(8)).stdString() + " than the current value of " +
                            Vor::valueToStrep(U64(7)).stdString() + " not allowed";
  std::vector<Case> const cases = {
      {"same nonce and state", 7, Topology::learning, "", {}, Topology::learning},
      {"same nonce, another state", 7, Topology::forwarding, "", {"state"}, Topology::forwarding},
      {"another nonce", 8, Topology::forwarding, inUse, {}, Topology::learning},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    Ptr<TopoStatus> const topo = new TopoStatus("t");
    Ptr<TopoPortStatus> const port = topo->topoPortStatusIs(5, 7, Topology::learning);
    Ptr<TopoHeard> const topoHeard = listen<TopoHeard>(topo.ptr());
    Ptr<PortHeard> const portHeard = listen<PortHeard>(port.ptr());
    std::string error;
    try {
      EXPECT_EQ(topo->topoPortStatusIs(5, c.nonce, c.state), port);
    } catch (Vor::NameInUseException const& e) {
      error = e.message().stdString();
    }
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(topoHeard->log, Log{});
    EXPECT_EQ(portHeard->log, c.portHeard);
    EXPECT_EQ(port->state(), c.after);
    EXPECT_EQ(port->creationNonce(), 7u);
    EXPECT_EQ(topo->topoPortStatus(5), port);
  }
  // Removed first, the key takes a member of another nonce: a removal, then a creation.
  Ptr<TopoStatus> const topo = new TopoStatus("t");
  topo->topoPortStatusIs(5, 7, Topology::learning);
  Ptr<TopoHeard> const heard = listen<TopoHeard>(topo.ptr());
  Ptr<TopoPortStatus> const removed = topo->topoPortStatusDel(5);
  EXPECT_EQ(removed->parent(), nullptr);
  EXPECT_EQ(topo->topoPortStatusIs(5, 8, Topology::learning)->creationNonce(), 8u);
  EXPECT_EQ(heard->log, (Log{"topoPortStatus 5", "topoPortStatus 5"}));
}

TEST(BridgingTopology, ReflectiveOperationsOfTheTreeAndThePort) {
  Ptr<Status> const status = Topology::statusFactory("topologies");
  Ptr<TopoStatus> const topo = status->topoStatusIs("t");
  topo->topoPortStatusIs(5, 7, Topology::learning);
  std::vector<ReflectCase> const topoCases = {
      {"create with a key", 258, 128, [] { return u32(6); },
       [] { return list({u32(6), u32(1), portState(Topology::learning)}); }, "bad index: topoPortStatus"},
      {"create from no list", 258, 128, nullptr, [] { return u32(6); }, "type error: Vor::GenericIf::List_"},
      {"create from nothing", 258, 128, nullptr, [] { return list({}); }, "type error: intfId"},
      {"create without a nonce", 258, 128, nullptr, [] { return list({u32(6)}); }, "type error: creationNonce"},
      {"create without a state", 258, 128, nullptr, [] { return list({u32(6), u32(1)}); }, "type error: state"},
      {"create from four", 258, 128, nullptr,
       [] { return list({u32(6), u32(1), portState(Topology::learning), u32(0)}); }, "unknown argument: topoPortStatus"},
      {"another nonce", 258, 128, nullptr, [] { return list({u32(5), u32(8), portState(Topology::learning)}); },
       "not in use"},
      {"absent", 258, 3, [] { return u32(6); }, nullptr, "bool False"},
      {"delete absent", 258, 129, [] { return u32(6); }, nullptr, "none"},
      {"another op", 258, 4, nullptr, nullptr, "not supported: topoPortStatus 4"},
      {"const", 258, 128, nullptr, [] { return list({u32(6), u32(1), portState(Topology::learning)}); }, kConstError,
       true},
      {"const reads", 258, 1, nullptr, nullptr, "U32 1", true},
      {"create", 258, 128, nullptr, [] { return list({u32(6), u32(1), portState(Topology::discarding)}); },
       "MlagP2p::Bridging::Topology::TopoPortStatus 'topologies/t/'"},
  };
  for (ReflectCase const& c : topoCases) {
    SCOPED_TRACE(c.what);
    Ptr<GenericIf> const w = Vor::genericIfOf(topo.ptr(), c.isConst);
    std::string got;
    try {
      got = outcome([&] {
        return w->attributeOp(GenericIf::AttributeOp(c.id, c.op), c.key ? c.key() : nullptr, c.value ? c.value() : nullptr);
      });
    } catch (Vor::NameInUseException const&) {
      got = "not in use";
    }
    EXPECT_EQ(got, c.expected);
  }
  ASSERT_TRUE(topo->topoPortStatus(6));
  EXPECT_EQ(topo->topoPortStatus(6)->state(), Topology::discarding);
  EXPECT_EQ(topo->topoPortStatus().size(), 2u);
  runCases(topo->topoPortStatus(5), {
                                        {"intfId", 258, 0, nullptr, nullptr, "U32 5"},
                                        {"intfId is read only", 258, 128, nullptr, [] { return u32(1); },
                                         "not supported: intfId 128"},
                                        {"state with an index", 260, 0, [] { return u32(1); }, nullptr, "bad index: state"},
                                        {"state without a value", 260, 128, nullptr, nullptr, "type error: state"},
                                        {"state", 260, 128, nullptr, [] { return portState(Topology::forwarding); }, "none"},
                                        {"a report", 262, 128, nullptr, [] { return dbl(2.5); }, "none"},
                                        {"const", 999, 128, nullptr, nullptr, kConstError, true},
                                    });
  EXPECT_EQ(topo->topoPortStatus(5)->state(), Topology::forwarding);
  EXPECT_EQ(topo->topoPortStatus(5)->lowerAgingTimeReport(), 2.5);
  std::vector<ReflectCase> const statusCases = {
      {"get without a key", 258, 0, nullptr, nullptr, "type error: name"},
      {"create with a key", 258, 128, [] { return nameW("u"); }, [] { return list({nameW("u")}); },
       "bad index: topoStatus"},
      {"create from two", 258, 128, nullptr, [] { return list({nameW("u"), nameW("v")}); },
       "unknown argument: topoStatus"},
      {"another op", 258, 4, nullptr, nullptr, "not supported: topoStatus 4"},
  };
  runCases(status, statusCases);
  EXPECT_EQ(outcome([] { return Status::GenericIf_::genericIfListConstructor(list({nameW("a"), nameW("b")})); }),
            "unknown argument: Status");
}

TEST(BridgingTopology, AWrapperOverNoEntityRefusesEveryAttributeAndHoldsNone) {
  Ptr<Config> const other = MlagP2p::Bridging::configFactory("other");
  for (bool isConst : {false, true}) {
    SCOPED_TRACE(isConst ? "const" : "not const");
    Ptr<GenericIf> const w = TopoPortStatus::_fwkType()->genericIf_(other.ptr(), isConst);
    auto* const typed = dynamic_cast<TopoPortStatus::GenericIf_*>(w.ptr());
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->obj(), nullptr);
    EXPECT_EQ(outcome([&] { return w->attributeOp(GenericIf::AttributeOp(260, 128), nullptr, portState(Topology::learning)); }),
              isConst ? kConstError : "unknown attribute: 260");
    EXPECT_EQ(outcome([&] { return w->attributeOp(GenericIf::AttributeOp(258, 0), nullptr, nullptr); }),
              "unknown attribute: 258");
  }
}

TEST(BridgingTopology, ThePortsDescriptorRefusesAnUndeclaredStateInItsOwnAnnouncement) {
  auto const read = [](U32 state) {
    Ptr<Vor::NboAttrLog::Out> const bytes = new Vor::NboAttrLog::Out;
    bytes->writeU32(5);
    bytes->writeU32(7);
    bytes->writeU32(state);
    return TopoPortStatus::_fwkType()->newEntity(new Vor::NboAttrLog::In(bytes->bytes()), 0, 0, nullptr);
  };
  Ptr<Vor::Entity> const made = read(2);
  auto* const port = dynamic_cast<TopoPortStatus*>(made.ptr());
  ASSERT_TRUE(port);
  EXPECT_EQ(port->intfId(), 5u);
  EXPECT_EQ(port->creationNonce(), 7u);
  EXPECT_EQ(port->state(), Topology::learning);
  EXPECT_EQ(port->parent(), nullptr);
  EXPECT_EQ(rangeError([&] { read(9); }), "PortState");
}

TEST(BridgingTopology, DyingOwnersTellEachRemovalAndMembersIterateInBitReversedOrder) {
  Ptr<StatusHeard> statusHeard;
  Ptr<TopoHeard> topoHeard;
  {
    Ptr<Status> const status = Topology::statusFactory("s");
    Ptr<TopoStatus> const topo = status->topoStatusIs("t");
    for (U32 k : {1, 2, 3}) topo->topoPortStatusIs(k, 0, Topology::learning);
    std::vector<U32> order;
    for (auto const& entry : topo->topoPortStatus()) order.push_back(entry.key);
    EXPECT_EQ(order, (std::vector<U32>{2, 1, 3}));
    statusHeard = listen<StatusHeard>(status.ptr());
    topoHeard = listen<TopoHeard>(topo.ptr());
    statusHeard->isWeakReferenceIs(true);
    topoHeard->isWeakReferenceIs(true);
  }
  // The root went first: its child left it, and the child, held by nothing else, went too.
  EXPECT_EQ(statusHeard->log, Log{"topoStatus t"});
  EXPECT_EQ(topoHeard->log, (Log{"topoPortStatus 2", "topoPortStatus 1", "topoPortStatus 3"}));
}

}  // namespace
