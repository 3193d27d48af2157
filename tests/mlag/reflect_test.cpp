// The reflective side of Mlag::Config: attributeOp by attribute and operation id, the wrapper's
// life and notifications, deferred delivery, the collection iterators, the argument-list
// constructor and the ways the descriptor makes entities and wrappers.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Interface/IntfStatus.h"
#include "Orvek/IntfId.h"
#include "Orvek/IpAddr.h"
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

using Mlag::Config;
using Mlag::IntfConfig;
using Orvek::IntfId;
using Vor::AttributeId;
using Vor::GenericIf;
using Vor::Ptr;
using Op = Vor::GenericIf::AttributeOp;
using Log = std::vector<std::string>;

// Builds a map key from a plain name; the tests use the bare key for the entity's own calls and
// the wrapped form below for attributeOp.
IntfId intf(char const* name) { return IntfId(Vor::String8(name)); }
Ptr<GenericIf> intfW(char const* name) { return Vor::wrap(IntfId::_fwkType(), intf(name), false); }
Ptr<GenericIf> cfgW(char const* v) { return IntfConfig::GenericIf_::GenericIf_Is(IntfConfig(Vor::String8(v)), false); }

// The framework returns a generic pointer, so it is cast to the wrapper type the tests need. Two
// calls on one config make two separate wrappers, each with its own constness, as the fixture's
// wrapper and constWrapper show.
Ptr<Config::GenericIf_> wrapperOf(Ptr<Config> const& config, bool isConst = false) {
  return Vor::dynamicPtrCast<Config::GenericIf_>(Vor::genericIfOf(config.ptr(), isConst));
}

// Hears what reaches a wrapper's listeners: "258", or "266 'Ethernet1'" for a keyed change.
class Heard : public Vor::GenericIfEntity::Listener {
 public:
  // The log is borrowed, not owned, so it has to be alive whenever a notification can still
  // arrive.
  explicit Heard(Log* log) : log_(log) {}
  // Optional hook run at the end of note(); one test uses it to throw from inside a notification.
  std::function<void()> after;
  void onAttribute(AttributeId id) override { note(std::to_string(id)); }
  // A null key is written as "none", so a keyed call without a key can be told apart from the
  // unkeyed overload, which logs the bare id.
  void onAttribute(AttributeId id, Ptr<GenericIf const> const& key) override {
    note(std::to_string(id) + " " + (key ? key->strRep().stdString() : "none"));
  }

 private:
  // The entry is pushed before the hook runs. A hook that throws therefore still leaves its mark
  // in the log, which the throwing-listener test relies on.
  void note(std::string s) {
    log_->push_back(std::move(s));
    if (after) after();
  }
  Log* log_;
};

// Counts the entity's changes as a plain observer sees them.
struct Plain : Config::Notifiee {
  // Observes the entity directly, without a wrapper. Just three changes are overridden, so a
  // change to another attribute, such as localInterface, leaves no entry here.
  Plain(Log* log, std::string tag) : log(log), tag(std::move(tag)) {}
  void onEnabled() override { log->push_back(tag); }
  void onPeerLinkIntf() override { log->push_back(tag + " peerLinkIntf"); }
  // Logs the key but not the value, so setting an entry and deleting it give the same text.
  void onIntfConfig(IntfId const& k) override { log->push_back(tag + " intfConfig " + k.stringValue().stdString()); }
  Log* log;
  std::string tag;
};

class ConfigReflectTest : public ::testing::Test {
 protected:
  // Attaches an observer to the fixture's config. The notifiee is marked as registered before it
  // is given its notifier, the order used wherever these tests attach a Plain. Callers keep the
  // returned pointer for the length of the test.
  Ptr<Plain> watch(std::string tag) {
    Ptr<Plain> p = new Plain(&log, std::move(tag));
    p->isRegisteredNotifieeIs(true);
    p->notifierIs(config);
    return p;
  }
  // Runs an operation through the non-const wrapper. Leaving out index or value passes null, so
  // op(266, 0) is a collection read without a key and op(265, 128) is a set without a value.
  Ptr<GenericIf> op(AttributeId attr, U32 opId, Ptr<GenericIf const> const& index = nullptr,
                    Ptr<GenericIf> const& value = nullptr) {
    return wrapper->attributeOp(Op(attr, opId), index, value);
  }

  // Must stay ahead of the two wrappers: members are initialized in declaration order and both
  // wrappers are built from this pointer.
  Ptr<Config> config = Mlag::configFactory(Vor::Name("reflected"));
  Ptr<Config::GenericIf_> wrapper = wrapperOf(config);
  Ptr<Config::GenericIf_> constWrapper = wrapperOf(config, true);
  Log log;
};

// ---------------------------------------------------------------------------------------------
// attributeOp

struct OpCase {
  // One row of the table. A null index or value means that argument is not given, and expected is
  // the text outcome() makes of either the result or the exception.
  char const* what;
  bool isConst;
  AttributeId attr;
  U32 op;
  Ptr<GenericIf const> index;
  Ptr<GenericIf> value;
  std::string expected;
};

// The rows pin which check wins when several would fail. Constness comes first, then the attribute
// id, then the index, then the operation: operation 7 on enabled with an index reports the bad
// index, not the unsupported operation.
TEST_F(ConfigReflectTest, AttributeOpAnswersByAttributeAndOperationInTheOrderOfItsChecks) {
  // Two entries with different values let the rows tell the count from a flag and one entry's
  // value from the other's.
  config->intfConfigIs(intf("Ethernet1"), IntfConfig("Port-Channel10"));
  config->intfConfigIs(intf("Ethernet2"), IntfConfig("Port-Channel20"));
  // Taken after the setup writes, so it serves both as the expected answer of operation 2 and as
  // the baseline for the check that no row changed the map.
  U32 const mod = config->intfConfig().modCount();
  // For a const wrapper the rows place the write range at 128 to 255: 128, 129, 200 and 255 are
  // refused as writes even where the operation does not exist, while 256 falls through to the
  // ordinary "not supported" answer. Reading or removing an absent key gives a default IntfConfig,
  // not an error.
  std::vector<OpCase> const cases = {
      // A write through a const wrapper is refused before anything else is looked at.
      {"const write, no such attribute", true, 9999, 128, nullptr, nullptr, kConstError},
      {"const write, framework attribute", true, 6, 128, nullptr, boolW(true), kConstError},
      {"const write 200", true, 258, 200, nullptr, nullptr, kConstError},
      {"const write 255", true, 258, 255, nullptr, nullptr, kConstError},
      {"const write with a bad index", true, 263, 128, intfW("Ethernet1"), nullptr, kConstError},
      {"const remove", true, 266, 129, intfW("Ethernet1"), nullptr, kConstError},
      {"const read", true, 258, 0, nullptr, nullptr, "bool True"},
      {"const 256 is no write", true, 258, 256, nullptr, nullptr, "not supported: enabled 256"},
      // Ids outside the type's own go to the framework.
      {"isNondestructing", false, 6, 0, nullptr, nullptr, "bool False"},
      {"below the first id", false, 257, 0, nullptr, nullptr, "unknown attribute: 257"},
      {"past the last id", false, 284, 0, nullptr, nullptr, "unknown attribute: 284"},
      // An index on anything but the collection.
      {"scalar with index", false, 258, 0, intfW("Ethernet1"), nullptr, "bad index: enabled"},
      {"index before op", false, 258, 7, intfW("Ethernet1"), nullptr, "bad index: enabled"},
      {"constant with index", false, 263, 128, intfW("Ethernet1"), nullptr, "bad index: primaryPriorityDefault"},
      {"reference with index", false, 265, 0, intfW("Ethernet1"), nullptr, "bad index: peerLinkIntf"},
      // Settable scalars.
      {"enabled", false, 258, 0, nullptr, nullptr, "bool True"},
      {"domainId", false, 259, 0, nullptr, nullptr, "Vor::String8 ''"},
      {"primaryPriority", false, 264, 0, nullptr, nullptr, "U32 32767"},
      {"heartbeatInterval", false, 267, 0, nullptr, nullptr, "U32 4000"},
      {"remountWaitSecs", false, 280, 0, nullptr, nullptr, "U32 300"},
      {"peerMacRoutingEnabled", false, 283, 0, nullptr, nullptr, "bool False"},
      {"set without value", false, 258, 128, nullptr, nullptr, "type error: enabled"},
      {"set with another type", false, 258, 128, nullptr, u32(1), "type error: U32"},
      {"set U32 with a bool", false, 264, 128, nullptr, boolW(true), "type error: bool"},
      {"remove a scalar", false, 258, 129, nullptr, nullptr, "not supported: enabled 129"},
      {"count a scalar", false, 259, 1, nullptr, nullptr, "not supported: domainId 1"},
      // References.
      {"reference unset", false, 265, 0, nullptr, nullptr, "none"},
      {"reference op 3", false, 260, 3, nullptr, nullptr, "not supported: localInterface 3"},
      // Constants.
      {"primaryPriorityDefault", false, 263, 0, nullptr, nullptr, "U32 32767"},
      {"heartbeatIntervalDefault", false, 268, 0, nullptr, nullptr, "U32 4000"},
      {"reloadDelayInfinity", false, 271, 0, nullptr, nullptr, "double inf"},
      {"lacpStandbyDefault", false, 275, 0, nullptr, nullptr, "bool False"},
      {"minVersionDefault", false, 277, 0, nullptr, nullptr, "U32 7"},
      {"maxVersionDefault", false, 279, 0, nullptr, nullptr, "U32 7"},
      {"set a constant", false, 263, 128, nullptr, u32(1), "not supported: primaryPriorityDefault 128"},
      {"remove a constant", false, 271, 129, nullptr, nullptr, "not supported: reloadDelayInfinity 129"},
      {"contains on a constant", false, 268, 3, nullptr, nullptr, "not supported: heartbeatIntervalDefault 3"},
      // The collection.
      {"get without key", false, 266, 0, nullptr, nullptr, "type error: vor_index"},
      {"contains without key", false, 266, 3, nullptr, nullptr, "type error: vor_index"},
      {"set without key", false, 266, 128, nullptr, cfgW("x"), "type error: vor_index"},
      {"remove without key", false, 266, 129, nullptr, nullptr, "type error: vor_index"},
      {"count", false, 266, 1, nullptr, nullptr, "U32 2"},
      {"count ignores an index", false, 266, 1, intfW("Ethernet9"), nullptr, "U32 2"},
      {"modification count", false, 266, 2, nullptr, nullptr, "U32 " + std::to_string(mod)},
      {"get present", false, 266, 0, intfW("Ethernet2"), nullptr, "Mlag::IntfConfig 'Port-Channel20'"},
      {"get absent", false, 266, 0, intfW("Ethernet9"), nullptr, "Mlag::IntfConfig ''"},
      {"contains present", false, 266, 3, intfW("Ethernet1"), nullptr, "bool True"},
      {"contains absent", false, 266, 3, intfW("Ethernet9"), nullptr, "bool False"},
      {"key of another type", false, 266, 0, str("Ethernet1"), nullptr, "type error: Vor::String8"},
      {"set without value", false, 266, 128, intfW("Ethernet1"), nullptr, "type error: intfConfig"},
      {"set with another type", false, 266, 128, intfW("Ethernet1"), str("x"), "type error: Vor::String8"},
      {"remove absent", false, 266, 129, intfW("Ethernet9"), nullptr, "Mlag::IntfConfig ''"},
      {"op 4", false, 266, 4, intfW("Ethernet1"), nullptr, "not supported: intfConfig 4"},
      {"op 130", false, 266, 130, intfW("Ethernet1"), cfgW("x"), "not supported: intfConfig 130"},
      {"op 256", false, 266, 256, nullptr, nullptr, "not supported: intfConfig 256"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    // Both wrappers stand on the same config, so a row differs in constness alone.
    auto const& w = c.isConst ? constWrapper : wrapper;
    // The call is passed as a lambda so that outcome() runs it and can turn an exception into text
    // to compare.
    EXPECT_EQ(outcome([&] { return w->attributeOp(Op(c.attr, c.op), c.index, c.value); }), c.expected);
  }
  // Nothing above changed the entity.
  EXPECT_TRUE(config->enabled());
  // Still the default, so the rows that tried to set it with a wrong type were refused before
  // storing anything.
  EXPECT_EQ(config->primaryPriority(), 32767u);
  EXPECT_EQ(config->intfConfig().size(), 2u);
  // An equal modification count shows more than an equal size: an insert followed by a remove
  // would restore the size but not this number.
  EXPECT_EQ(config->intfConfig().modCount(), mod);
  EXPECT_FALSE(config->isNondestructing());
}

// These two attributes have class types of their own, so the test checks the descriptor on the
// returned wrapper and then the value behind it.
TEST_F(ConfigReflectTest, ValueAndReloadDelayAttributesReadAsTheirOwnTypes) {
  config->peerAddressIs(Orvek::IpAddr::fromHostOrder(0x0a000002));
  config->reloadDelayIs(Mlag::ReloadDelay(Mlag::reloadDelayConfigured, 300.0));
  Ptr<GenericIf> const addr = op(261, 0);
  ASSERT_TRUE(addr);
  EXPECT_EQ(addr->type(), Orvek::IpAddr::_fwkType());
  // voidPtrIs hands out an untyped pointer for the descriptor it is asked for. The cast is valid
  // because the same type is named in both places, so the two must be changed together.
  EXPECT_EQ(*static_cast<Orvek::IpAddr const*>(addr->voidPtrIs(Orvek::IpAddr::_fwkType())), config->peerAddress());
  Ptr<GenericIf> const delay = op(270, 0);
  ASSERT_TRUE(delay);
  EXPECT_EQ(delay->type(), Mlag::ReloadDelay::_fwkType());
  EXPECT_EQ(*static_cast<Mlag::ReloadDelay const*>(delay->voidPtrIs(Mlag::ReloadDelay::_fwkType())),
            config->reloadDelay());
}

// Each successful set returns null, and the result is read back through the entity's own getter.
TEST_F(ConfigReflectTest, AReflectiveSetGoesThroughTheSetter) {
  auto const p = watch("plain");
  // enabled is true by default, so this writes an equal value. The empty log below shows that the
  // setter's equality check still applies on this path.
  EXPECT_EQ(op(258, 128, nullptr, boolW(true)), nullptr);
  EXPECT_TRUE(log.empty());
  // A real change this time: it is stored and the observer hears it exactly once.
  EXPECT_EQ(op(258, 128, nullptr, boolW(false)), nullptr);
  EXPECT_FALSE(config->enabled());
  EXPECT_EQ(log, Log{"plain"});

  EXPECT_EQ(op(264, 128, nullptr, u32(12)), nullptr);
  EXPECT_EQ(config->primaryPriority(), 12u);
  EXPECT_EQ(op(259, 128, nullptr, str("pod")), nullptr);
  EXPECT_EQ(config->domainId(), "pod");
  // ReloadDelay is wrapped through its own GenericIf_Is, and the same value is kept to compare
  // with what the entity stored.
  auto const delay = Mlag::ReloadDelay(Mlag::reloadDelayConfigured, 60.0);
  EXPECT_EQ(op(270, 128, nullptr, Mlag::ReloadDelay::GenericIf_::GenericIf_Is(delay, false)), nullptr);
  EXPECT_EQ(config->reloadDelay(), delay);
}

TEST_F(ConfigReflectTest, AReflectiveReadIsACopy) {
  config->domainIdIs("before");
  // Read before the second write. If the wrapper referred to the entity's field, the check below
  // would see 'after'.
  Ptr<GenericIf> const read = op(259, 0);
  config->domainIdIs("after");
  EXPECT_EQ(read->strRep(), "'before'");

  config->intfConfigIs(intf("Ethernet1"), IntfConfig("Port-Channel1"));
  // A value read from the collection through a const wrapper comes back in a wrapper that is
  // itself marked const.
  Ptr<GenericIf> const value = constWrapper->attributeOp(Op(266, 0), intfW("Ethernet1"), nullptr);
  auto* const held = dynamic_cast<IntfConfig::GenericIf_*>(value.ptr());
  ASSERT_NE(held, nullptr);
  EXPECT_TRUE(held->isConst());
  // Writes into the returned wrapper, not into the config. The map entry must keep Port-Channel1,
  // which shows that the wrapper holds its own copy.
  held->valIs(IntfConfig("Port-Channel2"));
  EXPECT_EQ(config->intfConfig(intf("Ethernet1")), IntfConfig("Port-Channel1"));
  // The same read through the non-const wrapper, to show that the mark follows the wrapper and not
  // the attribute.
  Ptr<GenericIf> const plainValue = op(266, 0, intfW("Ethernet1"));
  auto const* fromPlain = dynamic_cast<IntfConfig::GenericIf_*>(plainValue.ptr());
  ASSERT_NE(fromPlain, nullptr);
  EXPECT_FALSE(fromPlain->isConst());
}

TEST_F(ConfigReflectTest, ReferencesReadAsTheTargetsOwnInterfaceAndSetByIdentity) {
  auto const p = watch("plain");
  Ptr<Interface::EthIntfConfig> const eth = new Interface::EthIntfConfig(Vor::Name("Ethernet49"));
  Ptr<GenericIf> const ethW = Vor::genericIfOf(eth.ptr(), false);
  EXPECT_EQ(op(265, 128, nullptr, ethW), nullptr);
  // Compared by address: the reference holds the very object that was passed in, not an equal one.
  EXPECT_EQ(config->peerLinkIntf().ptr(), eth.ptr());

  Ptr<GenericIf> const read = op(265, 0);
  ASSERT_TRUE(read);
  // The wrapper that comes back is typed by the entity referred to, not by Config, so callers can
  // use it as that entity's own reflective interface.
  EXPECT_EQ(read->type(), Interface::EthIntfConfig::_fwkType());
  EXPECT_EQ(read->voidPtrIs(Vor::Entity::_fwkType()), eth.ptr());
  auto const* readEntity = dynamic_cast<Vor::GenericIfEntity*>(read.ptr());
  ASSERT_NE(readEntity, nullptr);
  EXPECT_TRUE(constWrapper->attributeOp(Op(265, 0), nullptr, nullptr));
  // Reading through a const wrapper also makes the target's wrapper const, so constness carries
  // across the reference.
  EXPECT_TRUE(dynamic_cast<Vor::GenericIfEntity*>(constWrapper->attributeOp(Op(265, 0), nullptr, nullptr).ptr())->isConst());

  EXPECT_EQ(op(265, 128, nullptr, ethW), nullptr);  // the same object again: no change
  Ptr<Interface::VlanIntfConfig> const vlan = new Interface::VlanIntfConfig(Vor::Name("Vlan4094"));
  // peerLinkIntf takes an EthIntfConfig, and the error names the type that was offered. The next
  // line shows the mirror case, with localInterface refusing the Ethernet object.
  EXPECT_EQ(outcome([&] { return op(265, 128, nullptr, Vor::genericIfOf(vlan.ptr(), false)); }),
            "type error: VlanIntfConfig");
  EXPECT_EQ(outcome([&] { return op(260, 128, nullptr, ethW); }), "type error: EthIntfConfig");
  // Accepted, but it adds nothing to the log, because Plain does not override a handler for
  // localInterface.
  EXPECT_EQ(op(260, 128, nullptr, Vor::genericIfOf(vlan.ptr(), false)), nullptr);
  EXPECT_EQ(config->localInterface().ptr(), vlan.ptr());

  EXPECT_EQ(op(265, 128), nullptr);  // no value clears the reference
  EXPECT_FALSE(config->peerLinkIntf());
  EXPECT_EQ(op(265, 0), nullptr);
  // Two entries for four attempts on peerLinkIntf: the first set and the clearing. The repeated
  // object and the refused type told nobody.
  EXPECT_EQ(log, (Log{"plain peerLinkIntf", "plain peerLinkIntf"}));
}

TEST_F(ConfigReflectTest, CollectionWritesNotifyAndCountLikeTheEntitysOwnOperations) {
  auto const p = watch("plain");
  // Operation 1 is the entry count and operation 2 the modification count. Both are read through
  // the wrapper, so the test depends on nothing but attributeOp for them.
  auto const count = [&] { return op(266, 1)->strRep().stdString(); };
  auto const mods = [&] { return op(266, 2)->strRep().stdString(); };
  // A baseline, so the later checks are written as differences and do not assume that a new map
  // starts at zero.
  std::string const mod0 = mods();

  EXPECT_EQ(op(266, 128, intfW("Ethernet1"), cfgW("Port-Channel1")), nullptr);
  EXPECT_EQ(op(266, 128, intfW("Ethernet2"), cfgW("Port-Channel2")), nullptr);
  EXPECT_EQ(count(), "2");
  EXPECT_EQ(mods(), std::to_string(std::stoul(mod0) + 2));
  EXPECT_EQ(op(266, 128, intfW("Ethernet2"), cfgW("Port-Channel2")), nullptr);  // equal: nothing
  EXPECT_EQ(op(266, 128, intfW("Ethernet2"), cfgW("Port-Channel3")), nullptr);  // replaced
  // Still two above the baseline: replacing the value of an existing key notifies observers but
  // does not raise the modification count. Code that watches this count alone would miss the
  // change to Port-Channel3.
  EXPECT_EQ(mods(), std::to_string(std::stoul(mod0) + 2));
  EXPECT_EQ(config->intfConfig(intf("Ethernet2")), IntfConfig("Port-Channel3"));

  // Removing hands back the value that was stored. The second removal finds nothing and returns a
  // default value.
  EXPECT_EQ(describe(op(266, 129, intfW("Ethernet1"))), "Mlag::IntfConfig 'Port-Channel1'");
  EXPECT_EQ(describe(op(266, 129, intfW("Ethernet1"))), "Mlag::IntfConfig ''");
  EXPECT_EQ(count(), "1");
  // Three above the baseline: two inserts and one removal. The removal of the absent key was not
  // counted.
  EXPECT_EQ(mods(), std::to_string(std::stoul(mod0) + 3));
  // Insert, insert, replace and remove each give one entry. The equal write and the second removal
  // give none.
  EXPECT_EQ(log, (Log{"plain intfConfig Ethernet1", "plain intfConfig Ethernet2", "plain intfConfig Ethernet2",
                      "plain intfConfig Ethernet1"}));
}

// ---------------------------------------------------------------------------------------------
// The wrapper

TEST(ConfigWrapper, AWrapperHoldsItsEntityAndItsAdapterJoinsTheListWeakly) {
  Ptr<Config> config = Mlag::configFactory(Vor::Name("held"));
  // Baseline taken before a wrapper exists, so the check below measures just what the wrapper
  // adds.
  U32 const refs = config->references();
  Ptr<Config::GenericIf_> wrapper = wrapperOf(config);
  ASSERT_TRUE(wrapper);
  EXPECT_EQ(wrapper->type(), Config::_fwkType());
  EXPECT_EQ(wrapper->obj().ptr(), config.ptr());
  EXPECT_EQ(wrapper->entity(), config.ptr());
  EXPECT_FALSE(wrapper->isConst());
  // The one observer is the wrapper's adapter. It sits in the list without holding a reference;
  // otherwise entity and adapter would keep the count two higher than the baseline instead of one.
  EXPECT_EQ(config->observers(), 1u);
  EXPECT_EQ(config->references(), refs + 1);  // the wrapper's count; the adapter holds none

  // A raw pointer, which does not keep the entity alive. Reading through it after the next line
  // works because the wrapper still holds its reference.
  Config* const raw = config.ptr();
  config = nullptr;
  EXPECT_EQ(raw->name().string(), "held");
  EXPECT_EQ(outcome([&] { return wrapper->attributeOp(Op(267, 0), nullptr, nullptr); }), "U32 4000");

  // Must be taken before the wrapper is dropped, since at this point the wrapper holds the last
  // reference to the entity.
  Ptr<Config> back = wrapper->obj();
  wrapper = nullptr;
  // Dropping the wrapper also took its adapter out of the observer list, leaving back as the
  // single owner.
  EXPECT_EQ(back->observers(), 0u);
  EXPECT_EQ(back->references(), 1u);
}

// The three accepted descriptors give the same address, so a caller may ask for a base type and
// still reach the same object.
TEST(ConfigWrapper, VoidPtrIsAcceptsItsOwnTheEntityAndTheCountedObjectDescriptorsOnly) {
  Ptr<Config> const config = Mlag::configFactory(Vor::Name("typed"));
  Ptr<Config::GenericIf_> const w = wrapperOf(config);
  EXPECT_EQ(w->voidPtrIs(Config::_fwkType()), config.ptr());
  EXPECT_EQ(w->voidPtrIs(Vor::Entity::_fwkType()), config.ptr());
  EXPECT_EQ(w->voidPtrIs(Vor::PtrInterface::_fwkType()), config.ptr());
  // The two descriptors have different static types, so both are cast to the common base; the
  // braced list needs a single element type.
  for (Vor::VorType const* other : {static_cast<Vor::VorType const*>(Mlag::VirtualMacConfigDir::_fwkType()),
                                    static_cast<Vor::VorType const*>(Vor::Builtin<bool>::_fwkType())}) {
    try {
      w->voidPtrIs(other);
      // Reached only if the call above did not throw.
      ADD_FAILURE() << "accepted " << other->name();
    } catch (Vor::GenericIfTypeException const& e) {
      // The exception carries the name of the wrapper's own type, not of the type that was asked
      // for.
      EXPECT_EQ(e.name(), "Config");
    }
  }
}

TEST(ConfigWrapper, AttributeIdFindsTheRegisteredNames) {
  Ptr<Config> const config = Mlag::configFactory(Vor::Name("ids"));
  Ptr<Config::GenericIf_> const w = wrapperOf(config);
  EXPECT_EQ(w->attributeId(Vor::Name("enabled")), 258);
  EXPECT_EQ(w->attributeId(Vor::Name("intfConfig")), 266);
  // Constants are registered by name as well, although they cannot be set.
  EXPECT_EQ(w->attributeId(Vor::Name("primaryPriorityDefault")), 263);
  EXPECT_EQ(w->attributeId(Vor::Name("peerMacRoutingEnabled")), 283);
  // An unknown name throws; there is no special id to test for.
  EXPECT_THROW(w->attributeId(Vor::Name("noSuchAttribute")), Vor::GenericIfUnknownAttrException);
}

TEST(ConfigWrapper, CloneWrapsTheSameEntityWithTheSameConstness) {
  Ptr<Config> const config = Mlag::configFactory(Vor::Name("cloned"));
  Ptr<Config::GenericIf_> const w = wrapperOf(config, true);
  Ptr<GenericIf> const copy = w->clone();
  auto* const copied = dynamic_cast<Config::GenericIf_*>(copy.ptr());
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->obj().ptr(), config.ptr());
  EXPECT_TRUE(copied->isConst());
  // The clone has an adapter of its own, so the shared entity now has two observers.
  EXPECT_EQ(config->observers(), 2u);
  // The clone of a const wrapper refuses writes too, so cloning is no way to gain write access.
  EXPECT_EQ(outcome([&] { return copy->attributeOp(Op(258, 128), nullptr, boolW(false)); }), kConstError);

  Log heard;
  // The listener is attached to the clone alone, and the change is made on the entity directly.
  // The one entry shows that the clone's own adapter delivers it.
  copied->listenerIs(new Heard(&heard));
  config->enabledIs(false);
  EXPECT_EQ(heard, Log{"258"});
}

TEST(ConfigWrapper, ListenersHearEveryChangeKeyedForTheCollection) {
  Ptr<Config> const config = Mlag::configFactory(Vor::Name("heard"));
  Ptr<Config::GenericIf_> const w = wrapperOf(config);
  Log heard;
  w->listenerIs(new Heard(&heard));
  config->enabledIs(false);
  config->peerLinkIntfIs(new Interface::EthIntfConfig(Vor::Name("Ethernet1")));
  config->peerMacRoutingEnabledIs(true);
  // The insert and the removal below produce the same keyed entry. A listener has to read the
  // collection to learn which of the two happened.
  config->intfConfigIs(intf("Ethernet1"), IntfConfig("Port-Channel1"));
  config->intfConfigDel(intf("Ethernet1"));
  config->isNondestructingIs(true);  // reaches the wrapper, but no listener is told
  config->isNondestructingIs(false);
  EXPECT_EQ(heard, (Log{"258", "265", "283", "266 'Ethernet1'", "266 'Ethernet1'"}));
}

TEST(ConfigWrapper, AThrowingListenerIsReportedToTheWrapperAndTheOthersStillRun) {
  Ptr<Config> const config = Mlag::configFactory(Vor::Name("thrown"));
  Log log;
  // Registered before the wrapper is made, while the observer named after joins later. The log can
  // then show who ran on each side of the failing listener.
  Ptr<Plain> const before = new Plain(&log, "before");
  before->isRegisteredNotifieeIs(true);
  before->notifierIs(config);
  Ptr<Config::GenericIf_> const w = wrapperOf(config);
  Ptr<Heard> const listener = new Heard(&log);
  // Runs after the entry is pushed, so "258" is in the log although the listener fails.
  listener->after = [] { throw std::runtime_error("listener failed"); };
  w->listenerIs(listener);
  Ptr<Plain> const after = new Plain(&log, "after");
  after->isRegisteredNotifieeIs(true);
  after->notifierIs(config);

  // The exception must not escape into the code that set the attribute.
  EXPECT_NO_THROW(config->enabledIs(false));
  // The adapter took its place at the tail when the wrapper was made.
  EXPECT_EQ(log, (Log{"before", "258", "after"}));
  // The wrapper remembers the id of the attribute whose notification failed.
  EXPECT_EQ(w->lastNotificationException(), 258);
  // The new value stays in place; a failing listener does not undo the write.
  EXPECT_FALSE(config->enabled());
}

TEST(ConfigWrapper, SwitchingNotificationOffTakesTheAdapterOutAndOnPutsItBackAtTheTail) {
  Ptr<Config> const config = Mlag::configFactory(Vor::Name("switched"));
  Log log;
  Ptr<Config::GenericIf_> const w = wrapperOf(config);
  w->listenerIs(new Heard(&log));
  // Joins after the wrapper's adapter, so the list starts as adapter, then plain. The reversed
  // order further down can come only from the adapter leaving and joining again.
  Ptr<Plain> const plain = new Plain(&log, "plain");
  plain->isRegisteredNotifieeIs(true);
  plain->notifierIs(config);

  w->hasNotificationActiveIs(false);
  EXPECT_FALSE(w->hasNotificationActive());
  // The plain observer is the one left.
  EXPECT_EQ(config->observers(), 1u);
  config->enabledIs(false);
  EXPECT_EQ(log, Log{"plain"});
  // Switching off twice changes nothing: the count stays at one, so the adapter is not taken out a
  // second time.
  w->hasNotificationActiveIs(false);
  EXPECT_EQ(config->observers(), 1u);

  w->hasNotificationActiveIs(true);
  EXPECT_EQ(config->observers(), 2u);
  log.clear();
  config->enabledIs(true);
  // The plain observer is now told first, because the adapter rejoined behind it.
  EXPECT_EQ(log, (Log{"plain", "258"}));

  // This path takes the adapter out as well and also marks the wrapper for deletion; passing false
  // below reverses both.
  w->vorDoZombieReactors(true);
  EXPECT_TRUE(w->vorMarkedForDeletion());
  EXPECT_EQ(config->observers(), 1u);
  w->vorDoZombieReactors(false);
  EXPECT_FALSE(w->vorMarkedForDeletion());
  EXPECT_EQ(config->observers(), 2u);
  log.clear();
  config->enabledIs(false);
  EXPECT_EQ(log, (Log{"plain", "258"}));
}

// ---------------------------------------------------------------------------------------------
// Deferred delivery

class ConfigDeferredTest : public ::testing::Test {
 protected:
  // From here on, a change is only recorded on the wrapper until deliverNotifications() is called.
  void SetUp() override {
    wrapper->listenerIs(new Heard(&heard));
    wrapper->deferNotificationsIs(true);
  }
  // Clears the log first, so the result holds just what this delivery produced. A second call with
  // nothing pending therefore returns an empty log.
  Log deliver() {
    heard.clear();
    wrapper->deliverNotifications();
    return heard;
  }
  Ptr<Config> config = Mlag::configFactory(Vor::Name("deferred"));
  Ptr<Config::GenericIf_> wrapper = wrapperOf(config);
  Log heard;
};

TEST_F(ConfigDeferredTest, ChangesOfOneAttributeArriveOnceWhenDelivered) {
  config->enabledIs(false);
  config->enabledIs(true);
  EXPECT_TRUE(heard.empty());
  // While a single attribute has changed, the pending id is that attribute's own id, however many
  // times it changed.
  EXPECT_EQ(wrapper->pendingAttributeId(), 258);
  // Two changes, false and back to true, arrive as one notification, even though the value ends
  // where it began.
  EXPECT_EQ(deliver(), Log{"258"});
  EXPECT_EQ(wrapper->pendingAttributeId(), Vor::GenericIfEntity::kNonePending);
  EXPECT_EQ(deliver(), Log{});
}

TEST_F(ConfigDeferredTest, CollectionKeysAreCoalesced) {
  config->intfConfigIs(intf("Ethernet7"), IntfConfig("Port-Channel7"));
  // With one key pending, the notification still carries that key.
  EXPECT_EQ(deliver(), Log{"266 'Ethernet7'"});

  config->intfConfigIs(intf("Ethernet1"), IntfConfig("Port-Channel1"));
  config->intfConfigIs(intf("Ethernet2"), IntfConfig("Port-Channel2"));
  // Ethernet1 is now touched twice and Ethernet2 once. That is more than one distinct key, so the
  // keys are given up and one unkeyed 266 is delivered, telling listeners to look at the whole
  // collection.
  config->intfConfigDel(intf("Ethernet1"));
  EXPECT_EQ(deliver(), Log{"266"});

  // The pending keys were cleared: one key is keyed again.
  config->intfConfigDel(intf("Ethernet2"));
  EXPECT_EQ(deliver(), Log{"266 'Ethernet2'"});
  EXPECT_EQ(deliver(), Log{});
}

TEST_F(ConfigDeferredTest, SeveralAttributesReplayEveryAttributeInIdOrder) {
  // These two lists are the ids before and after the collection's 266. The gaps at 263, 268, 271,
  // 275, 277 and 279 are the constants, which cannot change and are not replayed.
  Log const scalars1 = {"258", "259", "260", "261", "262", "264", "265"};
  Log const scalars2 = {"267", "269", "270", "272", "273", "274", "276", "278", "280", "281", "282", "283"};
  // Builds the expected log with the collection's entry in its place between the two lists:
  // nothing, a keyed entry or a bare "266".
  auto const replay = [&](Log const& collection) {
    Log all = scalars1;
    all.insert(all.end(), collection.begin(), collection.end());
    all.insert(all.end(), scalars2.begin(), scalars2.end());
    return all;
  };

  config->heartbeatTimeoutIs(10);
  config->enabledIs(false);
  // Once two different attributes have changed, the wrapper no longer knows which ones; -1 stands
  // for several and is distinct from nothing pending.
  EXPECT_EQ(wrapper->pendingAttributeId(), -1);
  // Listeners are told of all the settable attributes, in id order and not in the order of the
  // changes. The collection is left out, because no key of it was pending.
  EXPECT_EQ(deliver(), replay({}));

  config->intfConfigIs(intf("Ethernet3"), IntfConfig("Port-Channel3"));
  config->domainIdIs("pod");
  // Collection keys are tracked apart from the attribute ids, so the single key survives although
  // the rest is replayed in full.
  EXPECT_EQ(deliver(), replay({"266 'Ethernet3'"}));

  config->intfConfigIs(intf("Ethernet4"), IntfConfig("Port-Channel4"));
  config->intfConfigIs(intf("Ethernet5"), IntfConfig("Port-Channel5"));
  config->minVersionIs(1);
  // Two pending keys reduce the collection's part to one unkeyed entry, as they do when the
  // collection alone has changed.
  EXPECT_EQ(deliver(), replay({"266"}));
}

TEST_F(ConfigDeferredTest, TheNonDestructingMarkIsRecordedButNobodyIsTold) {
  config->isNondestructingIs(true);
  // The mark is recorded under the framework's id 6, yet delivering it reaches no listener.
  EXPECT_EQ(wrapper->pendingAttributeId(), 6);
  EXPECT_EQ(deliver(), Log{});
  config->isNondestructingIs(false);
  // With deferral off again, the next change reaches the listener at once, without a call to
  // deliver().
  wrapper->deferNotificationsIs(false);
  config->enabledIs(false);
  EXPECT_EQ(heard, Log{"258"});
}

// ---------------------------------------------------------------------------------------------
// Iterators

class ConfigIteratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each value is derived from its key, for example "Port-ChannelVlan7" for Vlan7, so a value
    // paired with the wrong key would be noticed.
    for (auto const& k : keys) config->intfConfigIs(k, IntfConfig("Port-Channel" + k.stringValue().stdString()));
  }
  // Unwraps the key at the iterator's position. A null key means the iterator is past the last
  // entry and is returned as "end".
  static std::string keyOf(Ptr<Vor::GenericIfEntity::AttributeIterator> const& it) {
    Ptr<GenericIf> const key = it->iterKey();
    return key ? static_cast<IntfId const*>(key->voidPtrIs(IntfId::_fwkType()))->stringValue().stdString() : "end";
  }
  static std::string objOf(Ptr<Vor::GenericIfEntity::AttributeIterator> const& it) {
    Ptr<GenericIf> const obj = it->iterObj();
    return obj ? static_cast<IntfConfig const*>(obj->voidPtrIs(IntfConfig::_fwkType()))->value().stdString() : "end";
  }
  std::vector<IntfId> const keys = {intf("Ethernet1"), intf("Ethernet2"), intf("Port-Channel10"), intf("Vlan7")};
  Ptr<Config> config = Mlag::configFactory(Vor::Name("iterated"));
  Ptr<Config::GenericIf_> wrapper = wrapperOf(config);
};

TEST_F(ConfigIteratorTest, TheIteratorVisitsTheEntriesInMapOrder) {
  std::vector<std::string> visited, values;
  auto it = wrapper->attributeIteratorConst(266);
  for (; it->nonNull(); it->iterInc()) {
    visited.push_back(keyOf(it));
    values.push_back(objOf(it));
  }
  std::vector<std::string> expected, expectedValues;
  // The expected order comes from inMapOrder(), not from the order of insertion, because the
  // iterator follows the map's own order.
  for (auto const& k : inMapOrder(keys)) {
    expected.push_back(k.stringValue().stdString());
    expectedValues.push_back("Port-Channel" + k.stringValue().stdString());
  }
  EXPECT_EQ(visited, expected);
  EXPECT_EQ(values, expectedValues);
  // Past the last entry, key and object are both null, so callers can check either one.
  EXPECT_EQ(it->iterKey(), nullptr);
  EXPECT_EQ(it->iterObj(), nullptr);
  it->iterInc();  // past the end stays at the end
  EXPECT_FALSE(it->nonNull());
}

TEST_F(ConfigIteratorTest, AKeyedIteratorStandsOnItsKeyOrNowhere) {
  std::vector<IntfId> const order = inMapOrder(keys);
  // The third of four keys in map order: an entry follows it, so the test can also show that a
  // keyed iterator goes on from its position.
  auto it = wrapper->attributeIteratorKeyConst(266, Vor::wrap(IntfId::_fwkType(), order[2], false));
  ASSERT_TRUE(it->nonNull());
  EXPECT_EQ(keyOf(it), order[2].stringValue().stdString());
  it->iterInc();
  EXPECT_EQ(keyOf(it), order[3].stringValue().stdString());

  // An absent key gives an iterator that is already at the end; it does not move to a neighbouring
  // entry.
  EXPECT_FALSE(wrapper->attributeIteratorKeyConst(266, intfW("Ethernet99"))->nonNull());
  EXPECT_EQ(outcome([&] {
              wrapper->attributeIteratorKeyConst(266, nullptr);
              // Only there to give the lambda the result type outcome() works with; the call above
              // is expected to throw first.
              return Ptr<GenericIf>();
            }),
            "type error: vor_index");
}

TEST_F(ConfigIteratorTest, AnIteratorCarriesOnAfterTheMapChanges) {
  std::vector<IntfId> const order = inMapOrder(keys);
  auto const name = [&](std::size_t i) { return order[i].stringValue().stdString(); };
  auto it = wrapper->attributeIteratorConst(266);
  // Copied while both stand on the first entry. Moving the original afterwards must leave this one
  // where it is.
  auto const clone = it->iterClone();
  it->iterInc();
  EXPECT_EQ(keyOf(it), name(1));
  EXPECT_EQ(keyOf(clone), name(0));  // the clone keeps its own position
  config->intfConfigDel(order[1]);    // the entry it stands on
  // The entry under the iterator is gone, yet the step lands on the next one in the original
  // order, neither skipping an entry nor starting over.
  it->iterInc();
  EXPECT_EQ(keyOf(it), name(2));
  // With the fourth entry removed, the iterator on the third has nothing left to visit, so the
  // next step must reach the end and not the deleted entry.
  config->intfConfigDel(order[3]);  // the entry after it
  it->iterInc();
  EXPECT_FALSE(it->nonNull());
  clone->iterInc();
  // The clone steps from the first entry to the third, because the second was deleted after the
  // clone was made.
  EXPECT_EQ(keyOf(clone), name(2));
}

TEST_F(ConfigIteratorTest, AnIteratorKeepsTheEntityAlive) {
  auto it = wrapper->attributeIteratorConst(266);
  // Once both pointers are dropped, the iterator alone keeps the map it walks alive. All four
  // entries must still be visited.
  config = nullptr;
  wrapper = nullptr;
  int n = 0;
  for (; it->nonNull(); it->iterInc()) ++n;
  EXPECT_EQ(n, 4);
}

TEST_F(ConfigIteratorTest, ObjectsFollowTheWrappersConstness) {
  Ptr<Config::GenericIf_> const constWrapper = wrapperOf(config, true);
  auto const constObj = constWrapper->attributeIteratorConst(266)->iterObj();
  auto const plainObj = wrapper->attributeIteratorConst(266)->iterObj();
  ASSERT_TRUE(dynamic_cast<IntfConfig::GenericIf_*>(constObj.ptr()));
  EXPECT_TRUE(dynamic_cast<IntfConfig::GenericIf_*>(constObj.ptr())->isConst());
  EXPECT_FALSE(dynamic_cast<IntfConfig::GenericIf_*>(plainObj.ptr())->isConst());
}

TEST_F(ConfigIteratorTest, OtherAttributesAreLeftToTheFramework) {
  // One id of each other kind: a settable scalar, a constant, a reference and a framework
  // attribute. Both ways of making an iterator refuse them, even when given a well-formed key.
  for (AttributeId id : {258, 263, 265, 6}) {
    SCOPED_TRACE(id);
    EXPECT_THROW(wrapper->attributeIteratorConst(id), Vor::GenericIfOpNotSupportedException);
    EXPECT_THROW(wrapper->attributeIteratorKeyConst(id, intfW("Ethernet1")), Vor::GenericIfOpNotSupportedException);
  }
}

// ---------------------------------------------------------------------------------------------
// Creation through the reflective interface and the descriptor

TEST(ConfigCreation, TheListConstructorTakesExactlyOneName) {
  Ptr<GenericIf> const made = Config::GenericIf_::genericIfListConstructor(list({nameW("byList")}));
  auto* const w = dynamic_cast<Config::GenericIf_*>(made.ptr());
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->obj()->name().string(), "byList");
  EXPECT_FALSE(w->isConst());
  // An entity made from a list starts with the same default as one made by the factory.
  EXPECT_TRUE(w->obj()->enabled());

  // The descriptor accepts the same argument list and reaches the same kind of wrapper.
  Ptr<GenericIf> const viaType = Config::_fwkType()->genericIf(list({nameW("byType")}).ptr(), true);
  ASSERT_TRUE(dynamic_cast<Config::GenericIf_*>(viaType.ptr()));
  EXPECT_EQ(dynamic_cast<Config::GenericIf_*>(viaType.ptr())->obj()->name().string(), "byType");

  struct Case {
    char const* what;
    Ptr<GenericIf> args;
    std::string expected;
  };
  // A missing argument is reported by the argument's name, a wrong one by the type that was
  // passed. A surplus argument is reported under the name of the type being made.
  std::vector<Case> const cases = {
      {"no list", nullptr, "type error: Vor::GenericIf::List_"},
      {"not a list", nameW("x"), "type error: Vor::GenericIf::List_"},
      {"empty list", list({}), "type error: name"},
      {"missing element", list({nullptr}), "type error: name"},
      {"a string for the name", list({str("x")}), "type error: Vor::String8"},
      {"two names", list({nameW("x"), nameW("y")}), "unknown argument: Config"},
  };
  // Counted after the table is built, so the argument wrappers held by the rows are part of the
  // baseline.
  S64 const live = Vor::VFPtrInterface::liveObjects();
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(outcome([&] { return Config::GenericIf_::genericIfListConstructor(c.args); }), c.expected);
  }
  // A failed construction must release whatever it had already made, above all in the row with two
  // names, where the first name is valid.
  EXPECT_EQ(Vor::VFPtrInterface::liveObjects(), live);  // no entity was left behind
}

TEST(ConfigCreation, NewEntityByNameOrFromTheAttributeLog) {
  // No parent is given; the entity still reports 136 as its parent attribute id.
  Ptr<Vor::Entity> const byName = Config::_fwkType()->newEntity(Vor::Name("fromType"), nullptr);
  auto* const c = dynamic_cast<Config*>(byName.ptr());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->name().string(), "fromType");
  EXPECT_EQ(c->parent(), nullptr);
  EXPECT_EQ(c->parentAttrId(), 136);

  Ptr<Mlag::VirtualMacConfigDir> const dir = Mlag::virtualMacConfigDirFactory(Vor::Name("dir"));
  // A parent is offered here, but the new entity ignores it and stays without one.
  Ptr<Vor::Entity> const inDir = Config::_fwkType()->newEntity(Vor::Name("ignoresDir"), dir.ptr());
  EXPECT_EQ(inDir->parent(), nullptr);

  Vor::NboAttrLog::Out out;
  out.writeString("fromLog");
  // Declared before the reader, so the bytes outlive it.
  std::vector<U8> const bytes = out.bytes();
  Ptr<Vor::NboAttrLog::In> const in = new Vor::NboAttrLog::In(bytes);
  Ptr<Vor::Entity> const fromLog = Config::_fwkType()->newEntity(in, 0, 0, nullptr);
  ASSERT_TRUE(dynamic_cast<Config*>(fromLog.ptr()));
  EXPECT_EQ(fromLog->name().string(), "fromLog");
  // Making the entity consumes exactly the one string. Reading more or less would leave a
  // following record in the log misaligned.
  EXPECT_EQ(in->remaining(), 0u);
}

TEST(ConfigCreation, TheDescriptorWrapsOnlyConfigs) {
  Ptr<Config> const config = Mlag::configFactory(Vor::Name("wrapped"));
  Ptr<GenericIf> const w = Config::_fwkType()->genericIf_(config.ptr(), true);
  auto* const typed = dynamic_cast<Config::GenericIf_*>(w.ptr());
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(typed->obj().ptr(), config.ptr());
  EXPECT_TRUE(typed->isConst());
  EXPECT_TRUE(typed->hasNotificationActive());

  Ptr<Mlag::VirtualMacConfigDir> const dir = Mlag::virtualMacConfigDirFactory(Vor::Name("dir"));
  // An entity of another type yields a wrapper around nothing, not a null pointer and not an
  // exception. Callers must check obj() before using it.
  Ptr<GenericIf> const none = Config::_fwkType()->genericIf_(dir.ptr(), false);
  ASSERT_TRUE(dynamic_cast<Config::GenericIf_*>(none.ptr()));
  EXPECT_EQ(dynamic_cast<Config::GenericIf_*>(none.ptr())->obj(), nullptr);
  // The refused entity was not touched: no adapter joined its observer list.
  EXPECT_EQ(dir->observers(), 0u);
}

TEST(ConfigCreation, TheDescriptorReadsAnEntityReferenceFromText) {
  Ptr<Config> const config = Mlag::configFactory(Vor::Name("texted"));
  // Exists so that the text 'aDir' names a live entity of the wrong type, a different case from a
  // name nobody has.
  Ptr<Mlag::VirtualMacConfigDir> const dir = Mlag::virtualMacConfigDirFactory(Vor::Name("aDir"));
  auto const fromText = [](char const* text, bool isConst = false) {
    return Config::_fwkType()->genericIf(Vor::String8(text), isConst);
  };

  // The leading space is accepted, and the quoted name leads to the existing entity; no new one is
  // made.
  Ptr<GenericIf> const found = fromText(" 'texted'", true);
  auto* const w = dynamic_cast<Config::GenericIf_*>(found.ptr());
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->obj().ptr(), config.ptr());
  EXPECT_TRUE(w->isConst());
  EXPECT_EQ(config->observers(), 1u);

  // The word None is a valid reference to nothing and gives a wrapper whose obj() is null.
  Ptr<GenericIf> const none = fromText("None");
  ASSERT_TRUE(dynamic_cast<Config::GenericIf_*>(none.ptr()));
  EXPECT_EQ(dynamic_cast<Config::GenericIf_*>(none.ptr())->obj(), nullptr);

  // The quoted name takes eight characters, at positions 0 to 7, so the reported column 8 is the
  // place just after the closing quote.
  EXPECT_EQ(outcome([&] { return fromText("'texted' x"); }),
            "range error: junk at column 8 deserializing 'texted' x");
  // rfind with position 0 matches at the start alone, so this checks the prefix and leaves the
  // rest of the message open. A live entity of another type and an unknown name are both range
  // errors.
  EXPECT_EQ(outcome([&] { return fromText("'aDir'"); }).rfind("range error: ", 0), 0u);
  EXPECT_EQ(outcome([&] { return fromText("'nobody'"); }).rfind("range error: ", 0), 0u);
}

}  // namespace
