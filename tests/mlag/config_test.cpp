// Mlag::Config as its users see it: initial values, setters and what they notify, the intfConfig
// collection, the notification loop over a snapshot of the observers, and tear-down.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "Interface/IntfStatus.h"
#include "Orvek/IntfId.h"
#include "Orvek/IpAddr.h"
#include "Vor/HashMap.h"
#include "mlag/Config.h"
#include "support/Reflective.h"

namespace {

using TestSupport::describe;
using TestSupport::inMapOrder;
using TestSupport::list;
using TestSupport::outcome;

using Mlag::Config;
using Mlag::IntfConfig;
using Mlag::ReloadDelay;
using Orvek::IntfId;
using Vor::AttributeId;
using Vor::Ptr;
using Log = std::vector<std::string>;

IntfId intf(char const* name) { return IntfId(Vor::String8(name)); }
IntfConfig cfg(char const* value) { return IntfConfig(Vor::String8(value)); }

// Writes one line per handler call into a log shared by several observers, tagged with its own
// name. `after` runs after each line is written (it may change the entity or throw).
class Recorder : public Config::Notifiee {
 public:
  // The log is borrowed, not owned, and must outlive the recorder. The tests declare the log
  // before the recorder so that it is destroyed after it.
  Recorder(Log* log, std::string tag) : log_(log), tag_(std::move(tag)) {}

  // Creates a recorder and attaches it to `config`. An ordinary recorder keeps the entity alive
  // through its notifier reference. With `weak` it does not, which lets the lifetime tests drop
  // the last reference while the recorder is still attached.
  static Ptr<Recorder> watching(Ptr<Config> const& config, Log* log, std::string tag, bool weak = false) {
    Ptr<Recorder> r = new Recorder(log, std::move(tag));
    r->isRegisteredNotifieeIs(true);
    r->notifierIs(config);
    if (weak) r->isWeakReferenceIs(true);
    return r;
  }

  ~Recorder() override {
    // The flag belongs to the test and must still exist when the recorder is destroyed.
    if (destroyed) *destroyed = true;
  }

  // Receives the text without the tag. It runs inside the handler, so whatever it throws leaves
  // the handler and reaches the notification loop.
  std::function<void(std::string const&)> after;
  // Called instead of recording in onNotificationException, when set.
  std::function<void(AttributeId)> onException;
  // Filled before onException runs, so the id is on record even when onException itself throws.
  std::vector<AttributeId> exceptionIds;
  bool* destroyed = nullptr;

  void onIsNondestructing() override { note("isNondestructing"); }
  void onEnabled() override { note("enabled"); }
  void onDomainId() override { note("domainId"); }
  void onLocalInterface() override { note("localInterface"); }
  void onPeerAddress() override { note("peerAddress"); }
  void onPeerAddressConfigured() override { note("peerAddressConfigured"); }
  void onPrimaryPriority() override { note("primaryPriority"); }
  void onPeerLinkIntf() override { note("peerLinkIntf"); }
  void onIntfConfig(IntfId const& key) override { note("intfConfig " + key.stringValue().stdString()); }
  // This handler and the one without a key below write texts of their own. No test expects either
  // line, so a call to one of them would fail the exact log comparisons.
  void onIntfConfigvorImmediate() override { note("intfConfig immediate"); }
  void onIntfConfig() override { note("intfConfig (all)"); }
  void onHeartbeatInterval() override { note("heartbeatInterval"); }
  void onHeartbeatTimeout() override { note("heartbeatTimeout"); }
  void onReloadDelay() override { note("reloadDelay"); }
  void onReloadDelayMlagConfigured() override { note("reloadDelayMlagConfigured"); }
  void onReloadDelayNonMlag() override { note("reloadDelayNonMlag"); }
  void onLacpStandby() override { note("lacpStandby"); }
  void onMinVersion() override { note("minVersion"); }
  void onMaxVersion() override { note("maxVersion"); }
  void onRemountWaitSecs() override { note("remountWaitSecs"); }
  void onDisabledWaitSecs() override { note("disabledWaitSecs"); }
  void onUnmountWaitSecs() override { note("unmountWaitSecs"); }
  void onPeerMacRoutingEnabled() override { note("peerMacRoutingEnabled"); }
  void onZeroReferences() override { note("zeroReferences"); }
  void onNotificationException(AttributeId id) override {
    exceptionIds.push_back(id);
    if (onException) onException(id);
  }

 private:
  // The line is written before `after` runs, so a handler that throws or triggers a nested
  // notification has already left its mark, and the log shows the order in which handlers were
  // entered.
  void note(std::string const& what) {
    log_->push_back(tag_.empty() ? what : tag_ + ": " + what);
    if (after) after(what);
  }
  Log* log_;
  std::string tag_;
};

// A configuration with one untagged recorder registered.
class ConfigTest : public ::testing::Test {
 protected:
  // The order of the three members matters: the observer's initializer uses both the entity and
  // the log, and destruction in reverse order removes the observer before the log it writes to.
  Ptr<Config> config = Mlag::configFactory(Vor::Name("mlag"));
  Log log;
  Ptr<Recorder> observer = Recorder::watching(config, &log, "");
};

// ---------------------------------------------------------------------------------------------
// A new entity

TEST_F(ConfigTest, NewEntityHoldsTheInitialValues) {
  // Reading through a const reference makes sure that every accessor used here works on a const
  // entity.
  Config const& c = *config;
  EXPECT_EQ(c.name().string(), "mlag");
  EXPECT_EQ(c.parent(), nullptr);
  // The id an entity reports while it has no parent. The comparison tests get the same 136 after
  // setting kNoParentAttrId.
  EXPECT_EQ(c.parentAttrId(), 136);
  EXPECT_EQ(c.fwkType(), Config::_fwkType());
  EXPECT_TRUE(c.vorHasAttrLogInterface());
  EXPECT_FALSE(c.isNondestructing());

  EXPECT_TRUE(c.enabled());
  EXPECT_EQ(c.domainId(), "");
  EXPECT_FALSE(c.localInterface());
  EXPECT_EQ(c.peerAddress(), Orvek::IpAddr());
  EXPECT_FALSE(c.peerAddressConfigured());
  EXPECT_EQ(c.primaryPriority(), 32767u);
  EXPECT_FALSE(c.peerLinkIntf());
  EXPECT_EQ(c.intfConfig().size(), 0u);
  EXPECT_EQ(c.heartbeatInterval(), 4000u);
  EXPECT_EQ(c.heartbeatTimeout(), 0u);
  // The initial delay is the unconfigured type with 0.0 seconds in it, for both delays. The setter
  // table below depends on this pair being the starting value.
  EXPECT_EQ(c.reloadDelay().reloadDelayType(), Mlag::reloadDelayUnconfigured);
  EXPECT_EQ(c.reloadDelay().delay(), 0.0);
  EXPECT_FALSE(c.reloadDelayMlagConfigured());
  EXPECT_EQ(c.reloadDelayNonMlag().reloadDelayType(), Mlag::reloadDelayUnconfigured);
  EXPECT_EQ(c.reloadDelayNonMlag().delay(), 0.0);
  EXPECT_FALSE(c.lacpStandby());
  EXPECT_EQ(c.minVersion(), 7u);
  EXPECT_EQ(c.maxVersion(), 7u);
  EXPECT_EQ(c.remountWaitSecs(), 300u);
  EXPECT_EQ(c.disabledWaitSecs(), 5u);
  EXPECT_EQ(c.unmountWaitSecs(), 10u);
  EXPECT_FALSE(c.peerMacRoutingEnabled());

  EXPECT_EQ(Config::primaryPriorityDefault(), 32767u);
  EXPECT_EQ(Config::heartbeatIntervalDefault(), 4000u);
  EXPECT_EQ(Config::reloadDelayInfinity(), std::numeric_limits<double>::infinity());
  EXPECT_FALSE(Config::lacpStandbyDefault());
  EXPECT_EQ(Config::minVersionDefault(), 7u);
  EXPECT_EQ(Config::maxVersionDefault(), 7u);
  // Neither attaching the observer nor reading the attributes notifies anybody.
  EXPECT_TRUE(log.empty());
}

TEST(ConfigNames, AttributeStringNamesEveryAttributeAndDefersTheRestToTheFramework) {
  Ptr<Config> const c = Mlag::configFactory(Vor::Name("names"));
  // The position in the array is the id minus 258, so the order must follow the ids: intfConfig,
  // at index 8, is 266. The constants such as primaryPriorityDefault (263) take an id of their own
  // as well.
  char const* const names[] = {"enabled", "domainId", "localInterface", "peerAddress", "peerAddressConfigured",
                               "primaryPriorityDefault", "primaryPriority", "peerLinkIntf", "intfConfig",
                               "heartbeatInterval", "heartbeatIntervalDefault", "heartbeatTimeout", "reloadDelay",
                               "reloadDelayInfinity", "reloadDelayMlagConfigured", "reloadDelayNonMlag",
                               "lacpStandby", "lacpStandbyDefault", "minVersion", "minVersionDefault", "maxVersion",
                               "maxVersionDefault", "remountWaitSecs", "disabledWaitSecs", "unmountWaitSecs",
                               "peerMacRoutingEnabled"};
  for (AttributeId id = 258; id <= 283; ++id) EXPECT_EQ(c->attributeString(id), names[id - 258]) << id;
  // Ids outside 258 to 283, with both direct neighbours 257 and 284 and a negative one among them.
  for (AttributeId id : {0, 1, 2, 5, 6, 135, 136, 154, 257, 284, -1}) {
    // The qualified name calls the base version directly, past the override, which gives the
    // framework's own answer to compare with.
    EXPECT_EQ(c->attributeString(id), c->Vor::Entity::attributeString(id)) << id;
  }
  EXPECT_EQ(c->attributeString(6), "isNondestructing");
  EXPECT_EQ(c->attributeString(284), "unknown");
}

// ---------------------------------------------------------------------------------------------
// Setters

struct SetterCase {
  // It also gives the expected log line: the tests turn it into a name with attributeString, and
  // the Recorder's handler for that attribute logs the same name.
  AttributeId id;
  // Stores the value a new entity already holds, then a different one.
  std::function<void(Config&)> setSame;
  // The value must differ from the initial one, or the tests would wait for a notification that
  // does not come.
  std::function<void(Config&)> setOther;
};

// One row for each plain setter. The ids left out between 258 and 283 are the six constants, which
// have no setter here, and the collection intfConfig (266), which has tests of its own.
std::vector<SetterCase> const& setterCases() {
  // Static storage lets the lambdas use both objects without capturing them. It also keeps the
  // objects alive for every test that runs later in the process.
  static Ptr<Interface::VlanIntfConfig> const vlan = new Interface::VlanIntfConfig(Vor::Name("Vlan4094"));
  static Ptr<Interface::EthIntfConfig> const eth = new Interface::EthIntfConfig(Vor::Name("Ethernet49"));
  // The two delays differ from their initial values in one part each: reloadDelay (270) changes
  // only the type and reloadDelayNonMlag (273) only the number. Together they show that either
  // part alone counts as a change.
  static std::vector<SetterCase> const cases = {
      {258, [](Config& c) { c.enabledIs(true); }, [](Config& c) { c.enabledIs(false); }},
      {259, [](Config& c) { c.domainIdIs(""); }, [](Config& c) { c.domainIdIs("pod1"); }},
      {260, [](Config& c) { c.localInterfaceIs(nullptr); }, [](Config& c) { c.localInterfaceIs(vlan); }},
      {261, [](Config& c) { c.peerAddressIs(Orvek::IpAddr()); },
       [](Config& c) { c.peerAddressIs(Orvek::IpAddr::fromHostOrder(0x0a000001)); }},
      {262, [](Config& c) { c.peerAddressConfiguredIs(false); }, [](Config& c) { c.peerAddressConfiguredIs(true); }},
      {264, [](Config& c) { c.primaryPriorityIs(32767); }, [](Config& c) { c.primaryPriorityIs(1); }},
      {265, [](Config& c) { c.peerLinkIntfIs(nullptr); }, [](Config& c) { c.peerLinkIntfIs(eth); }},
      {267, [](Config& c) { c.heartbeatIntervalIs(4000); }, [](Config& c) { c.heartbeatIntervalIs(0); }},
      {269, [](Config& c) { c.heartbeatTimeoutIs(0); }, [](Config& c) { c.heartbeatTimeoutIs(30000); }},
      {270, [](Config& c) { c.reloadDelayIs(ReloadDelay()); },
       [](Config& c) { c.reloadDelayIs(ReloadDelay(Mlag::reloadDelayConfigured, 0.0)); }},
      {272, [](Config& c) { c.reloadDelayMlagConfiguredIs(false); },
       [](Config& c) { c.reloadDelayMlagConfiguredIs(true); }},
      {273, [](Config& c) { c.reloadDelayNonMlagIs(ReloadDelay(Mlag::reloadDelayUnconfigured, 0.0)); },
       [](Config& c) { c.reloadDelayNonMlagIs(ReloadDelay(Mlag::reloadDelayUnconfigured, 300.0)); }},
      {274, [](Config& c) { c.lacpStandbyIs(false); }, [](Config& c) { c.lacpStandbyIs(true); }},
      {276, [](Config& c) { c.minVersionIs(7); }, [](Config& c) { c.minVersionIs(8); }},
      {278, [](Config& c) { c.maxVersionIs(7); }, [](Config& c) { c.maxVersionIs(0xffffffffu); }},
      {280, [](Config& c) { c.remountWaitSecsIs(300); }, [](Config& c) { c.remountWaitSecsIs(301); }},
      {281, [](Config& c) { c.disabledWaitSecsIs(5); }, [](Config& c) { c.disabledWaitSecsIs(0); }},
      {282, [](Config& c) { c.unmountWaitSecsIs(10); }, [](Config& c) { c.unmountWaitSecsIs(11); }},
      {283, [](Config& c) { c.peerMacRoutingEnabledIs(false); },
       [](Config& c) { c.peerMacRoutingEnabledIs(true); }},
  };
  return cases;
}

TEST_F(ConfigTest, EverySetterNotifiesItsOwnHandlerOnceAndOnlyOnAChange) {
  for (auto const& c : setterCases()) {
    std::string const name = config->attributeString(c.id).stdString();
    SCOPED_TRACE(name);
    // The entity must hold its initial values for setSame to be no change, so each row gets a new
    // one. The fixture's entity only supplies the names.
    Ptr<Config> const fresh = Mlag::configFactory(Vor::Name("fresh"));
    Log seen;
    Ptr<Recorder> const r = Recorder::watching(fresh, &seen, "");
    // For `enabled` the four steps are true, false, false, true. Starting from true, only the
    // second and the fourth change the value, so the log grows to one line and then to two.
    c.setSame(*fresh);
    EXPECT_EQ(seen, Log{});
    c.setOther(*fresh);
    EXPECT_EQ(seen, Log{name});
    c.setOther(*fresh);
    EXPECT_EQ(seen, Log{name});
    c.setSame(*fresh);
    // The same call as the first one, but now it changes the value back, so it does notify.
    EXPECT_EQ(seen, (Log{name, name}));
  }
}

TEST_F(ConfigTest, AThrowingHandlerIsToldTheAttributeIdAndTheOthersStillRun) {
  for (auto const& c : setterCases()) {
    std::string const name = config->attributeString(c.id).stdString();
    SCOPED_TRACE(name);
    Ptr<Config> const fresh = Mlag::configFactory(Vor::Name("fresh"));
    Log seen;
    // Observers are called in the order they were attached, so the thrower runs first and `next`
    // shows that the loop goes on after the exception.
    Ptr<Recorder> const thrower = Recorder::watching(fresh, &seen, "thrower");
    Ptr<Recorder> const next = Recorder::watching(fresh, &seen, "next");
    thrower->after = [](std::string const&) { throw std::runtime_error("handler failed"); };
    // The exception stays inside the loop. The setter's caller sees nothing of it, and only the
    // observer that threw is told, through its onNotificationException.
    EXPECT_NO_THROW(c.setOther(*fresh));
    EXPECT_EQ(seen, (Log{"thrower: " + name, "next: " + name}));
    EXPECT_EQ(thrower->exceptionIds, std::vector<AttributeId>{c.id});
    EXPECT_TRUE(next->exceptionIds.empty());
  }
}

TEST_F(ConfigTest, SettersStoreAnyValueUnchecked) {
  // The minimum ends up above the maximum, 9 against 3. The setters do not compare the two, so
  // code that reads them cannot count on minVersion being at most maxVersion.
  config->minVersionIs(9);
  config->maxVersionIs(3);
  config->heartbeatIntervalIs(0);
  config->heartbeatTimeoutIs(0xffffffffu);
  // The explicit length keeps the zero byte inside the text. All three characters are stored, not
  // just those before the zero.
  config->domainIdIs(Vor::String8("a\0b", 3));
  EXPECT_EQ(config->minVersion(), 9u);
  EXPECT_EQ(config->maxVersion(), 3u);
  EXPECT_EQ(config->heartbeatInterval(), 0u);
  EXPECT_EQ(config->heartbeatTimeout(), 0xffffffffu);
  EXPECT_EQ(config->domainId().size(), 3u);
}

// A NaN compares unequal to itself, so the setter's test for a change succeeds even when the same
// value is stored again. Code that sets such a delay repeatedly notifies its observers each time.
TEST_F(ConfigTest, AReloadDelayThatIsNotANumberNotifiesEveryTime) {
  double const nan = std::numeric_limits<double>::quiet_NaN();
  config->reloadDelayIs(ReloadDelay(Mlag::reloadDelayConfigured, nan));
  config->reloadDelayIs(ReloadDelay(Mlag::reloadDelayConfigured, nan));
  config->reloadDelayNonMlagIs(ReloadDelay(Mlag::reloadDelayUnconfigured, nan));
  config->reloadDelayNonMlagIs(ReloadDelay(Mlag::reloadDelayUnconfigured, nan));
  EXPECT_EQ(log, (Log{"reloadDelay", "reloadDelay", "reloadDelayNonMlag", "reloadDelayNonMlag"}));
  EXPECT_TRUE(std::isnan(config->reloadDelay().delay()));

  log.clear();
  config->reloadDelayIs(ReloadDelay(Mlag::reloadDelayConfigured, 180.0));
  config->reloadDelayIs(ReloadDelay(Mlag::reloadDelayConfigured, 180.0));
  // The type alone makes a difference too.
  config->reloadDelayIs(ReloadDelay(Mlag::reloadDelayUnconfigured, 180.0));
  // Of the three calls, the first replaces the NaN and the last changes the type; the repeated
  // 180.0 in the middle is silent.
  EXPECT_EQ(log, (Log{"reloadDelay", "reloadDelay"}));
}

TEST_F(ConfigTest, ReferencesAreComparedByIdentityAndCounted) {
  Ptr<Interface::EthIntfConfig> const a = new Interface::EthIntfConfig(Vor::Name("Ethernet1"));
  // It has the same name and type as `a` but is another object, which tells a comparison by name
  // from one by identity.
  Ptr<Interface::EthIntfConfig> const twin = new Interface::EthIntfConfig(Vor::Name("Ethernet1"));
  // Counts are compared with this starting value, so the test does not depend on how many
  // references the local Ptr or the constructor accounts for.
  U32 const before = a->references();

  config->peerLinkIntfIs(a);
  EXPECT_EQ(a->references(), before + 1);
  config->peerLinkIntfIs(a);
  EXPECT_EQ(log, Log{"peerLinkIntf"});

  // Replacing `a` with its twin counts as a change and gives up the entity's reference to `a`.
  config->peerLinkIntfIs(twin);
  EXPECT_EQ(config->peerLinkIntf().ptr(), twin.ptr());
  EXPECT_EQ(a->references(), before);
  config->peerLinkIntfIs(nullptr);
  // Already null, so nothing is notified. The three lines come from setting `a`, then the twin,
  // then null.
  config->peerLinkIntfIs(nullptr);
  EXPECT_EQ(log, (Log{"peerLinkIntf", "peerLinkIntf", "peerLinkIntf"}));

  Ptr<Interface::VlanIntfConfig> const vlan = new Interface::VlanIntfConfig(Vor::Name("Vlan4094"));
  config->localInterfaceIs(vlan);
  config->peerLinkIntfIs(a);
  U32 const held = vlan->references();
  // The recorder holds a reference to the entity, so it has to go first. Otherwise clearing
  // `config` would leave the entity alive, still holding the VLAN and the Ethernet interface.
  observer = nullptr;
  config = nullptr;  // the entity releases what it references
  EXPECT_EQ(vlan->references(), held - 1);
  EXPECT_EQ(a->references(), before);
}

TEST_F(ConfigTest, IsNondestructingNotifiesOnlyAChange) {
  // False is the initial value, so this first call is no change.
  config->isNondestructingIs(false);
  EXPECT_TRUE(log.empty());
  config->isNondestructingIs(true);
  config->isNondestructingIs(true);
  EXPECT_TRUE(config->isNondestructing());
  config->isNondestructingIs(false);
  EXPECT_EQ(log, (Log{"isNondestructing", "isNondestructing"}));
}

// ---------------------------------------------------------------------------------------------
// The intfConfig collection

TEST_F(ConfigTest, IntfConfigIsNotifiesInsertionsAndChangedValuesOnly) {
  // The counter is compared with its starting value. Only the insertion raises it, by one; storing
  // an equal value or replacing the value under an existing key leaves it alone. It therefore
  // cannot be used to detect changed values.
  U32 const mod0 = config->intfConfig().modCount();
  config->intfConfigIs(intf("Ethernet1"), cfg("Port-Channel10"));
  config->intfConfigIs(intf("Ethernet1"), cfg("Port-Channel10"));
  EXPECT_EQ(config->intfConfig().size(), 1u);
  EXPECT_EQ(config->intfConfig().modCount(), mod0 + 1);

  config->intfConfigIs(intf("Ethernet1"), cfg("Port-Channel20"));
  EXPECT_EQ(config->intfConfig(intf("Ethernet1")), cfg("Port-Channel20"));
  EXPECT_EQ(config->intfConfig().size(), 1u);
  EXPECT_EQ(config->intfConfig().modCount(), mod0 + 1);  // a replacement is no modification
  EXPECT_EQ(log, (Log{"intfConfig Ethernet1", "intfConfig Ethernet1"}));
}

TEST_F(ConfigTest, LookingUpAnAbsentKeyGivesTheEmptyValueAndChangesNothing) {
  config->intfConfigIs(intf("Ethernet1"), cfg("Port-Channel10"));
  U32 const mod = config->intfConfig().modCount();
  // Unlike operator[] of a std::map, the lookup does not insert the missing key: size and modCount
  // stay as they were.
  EXPECT_EQ(config->intfConfig(intf("Ethernet2")), IntfConfig());
  EXPECT_EQ(config->intfConfig(intf("Ethernet2")).value(), "");
  EXPECT_EQ(config->intfConfig().size(), 1u);
  EXPECT_EQ(config->intfConfig().modCount(), mod);
}

TEST_F(ConfigTest, IntfConfigDelReturnsTheValueAndObserversSeeTheKeyGone) {
  config->intfConfigIs(intf("Ethernet1"), cfg("Port-Channel10"));
  log.clear();
  // A plain pointer adds no reference to the entity from inside the observer's stored handler.
  Config* const raw = config.ptr();
  std::vector<bool> presentWhenTold;
  // Records whether the key is still in the map at the moment the handler runs. The single false
  // below shows that the entry is removed before observers are told, so a handler cannot look up
  // the old value; only the caller of intfConfigDel gets it.
  observer->after = [&](std::string const&) { presentWhenTold.push_back(raw->intfConfig().contains(intf("Ethernet1"))); };
  U32 const mod = config->intfConfig().modCount();

  EXPECT_EQ(config->intfConfigDel(intf("Ethernet1")), cfg("Port-Channel10"));
  EXPECT_EQ(log, Log{"intfConfig Ethernet1"});
  EXPECT_EQ(presentWhenTold, std::vector<bool>{false});
  EXPECT_EQ(config->intfConfig().size(), 0u);
  EXPECT_EQ(config->intfConfig().modCount(), mod + 1);

  // Deleting an absent key gives back the empty value, with no notification and no change to
  // modCount. The result alone does not tell an absent key from an entry that held the empty
  // value.
  EXPECT_EQ(config->intfConfigDel(intf("Ethernet1")), IntfConfig());
  EXPECT_EQ(config->intfConfigDel(intf("Ethernet1")).value(), "");
  EXPECT_EQ(log, Log{"intfConfig Ethernet1"});
  EXPECT_EQ(config->intfConfig().modCount(), mod + 1);
}

TEST_F(ConfigTest, IntfConfigDelThroughAnIterator) {
  config->intfConfigIs(intf("Ethernet1"), cfg("Port-Channel10"));
  log.clear();
  // The remover takes one of the map's own iterators.
  auto const& map = config->intfConfig();
  auto it = map.begin();
  EXPECT_EQ(config->intfConfigDel(it), cfg("Port-Channel10"));
  EXPECT_EQ(log, Log{"intfConfig Ethernet1"});
  EXPECT_EQ(config->intfConfig().size(), 0u);

  // The end iterator is accepted and treated like an absent key: an empty value comes back and
  // nobody is notified.
  auto end = map.end();
  EXPECT_EQ(config->intfConfigDel(end), IntfConfig());
  EXPECT_EQ(log, Log{"intfConfig Ethernet1"});
}

TEST_F(ConfigTest, NewIntfConfigInsertsWithoutTellingAnybodyAndNotifyTellsTheKeyedHandlerOnly) {
  U32 const mod = config->intfConfig().modCount();
  // This splits intfConfigIs in two: the entry is in the map and counted in modCount, but
  // observers learn of it only when intfConfigNotify is called for the key.
  Ptr<Config::VorIntfConfig> const node = config->newIntfConfig(intf("Ethernet3"), cfg("Port-Channel3"));
  ASSERT_TRUE(node);
  EXPECT_EQ(node->key(), intf("Ethernet3"));
  EXPECT_EQ(node->value(), cfg("Port-Channel3"));
  EXPECT_EQ(config->intfConfig(intf("Ethernet3")), cfg("Port-Channel3"));
  EXPECT_EQ(config->intfConfig().size(), 1u);
  EXPECT_EQ(config->intfConfig().modCount(), mod + 1);
  EXPECT_TRUE(log.empty());

  config->intfConfigNotify(intf("Ethernet3"));
  config->intfConfigNotify(intf("Ethernet4"));  // any key, present or not
  // The exact log also shows that neither the handler without a key nor the immediate one was
  // called, since each would have added its own line.
  EXPECT_EQ(log, (Log{"intfConfig Ethernet3", "intfConfig Ethernet4"}));
}

TEST_F(ConfigTest, IntfConfigDelAllRemovesOneByOneInIterationOrder) {
  std::vector<IntfId> const keys = {intf("Ethernet1"), intf("Port-Channel7"), intf("Ethernet2/1"), intf("Vlan10")};
  for (auto const& k : keys) config->intfConfigIs(k, cfg("x"));
  log.clear();
  U32 const mod = config->intfConfig().modCount();
  std::vector<U32> sizesWhenTold;
  Config* const raw = config.ptr();
  // Captures the size seen by each handler call. With four keys it reads 3, 2, 1, 0: every entry
  // is taken out before its own notification, and the remaining ones are still there at that
  // point.
  observer->after = [&](std::string const&) { sizesWhenTold.push_back(raw->intfConfig().size()); };

  config->intfConfigDelAll();
  Log expected;
  // The map has an order of its own, not the order of insertion, so the expected lines are built
  // from inMapOrder instead of from `keys`.
  for (auto const& k : inMapOrder(keys)) expected.push_back("intfConfig " + k.stringValue().stdString());
  EXPECT_EQ(log, expected);
  EXPECT_EQ(sizesWhenTold, (std::vector<U32>{3, 2, 1, 0}));
  EXPECT_EQ(config->intfConfig().size(), 0u);
  EXPECT_EQ(config->intfConfig().modCount(), mod + 4);

  log.clear();
  // On an empty map there is nothing to remove and nothing to tell.
  config->intfConfigDelAll();
  EXPECT_TRUE(log.empty());
}

TEST_F(ConfigTest, IntfConfigDelAllAlsoRemovesWhatAHandlerAddsFurtherOn) {
  // The key to be added must lie between the two present ones in map order, so that the removal
  // has not yet passed it when the handler inserts it.
  std::vector<IntfId> const order = inMapOrder(std::vector<IntfId>{intf("Ethernet1"), intf("Ethernet2"), intf("Ethernet3")});
  config->intfConfigIs(order[0], cfg("first"));
  config->intfConfigIs(order[2], cfg("last"));
  Config* const raw = config.ptr();
  bool added = false;
  observer->after = [&](std::string const&) {
    if (!added) {
      // Set before the insertion, because that insertion notifies this same handler again. With
      // the flag set afterwards the nested call would try to insert once more.
      added = true;
      raw->intfConfigIs(order[1], cfg("added"));
    }
  };
  log.clear();
  config->intfConfigDelAll();
  auto const line = [](IntfId const& k) { return "intfConfig " + k.stringValue().stdString(); };
  // The first key is removed, its handler inserts the middle key (the second line), then the
  // removal reaches the middle key (the third line) and the last one. The middle key appears
  // twice, once added and once removed, so the removal works on the live map and not on a list of
  // keys taken at the start.
  EXPECT_EQ(log, (Log{line(order[0]), line(order[1]), line(order[1]), line(order[2])}));
  EXPECT_EQ(config->intfConfig().size(), 0u);
}

TEST_F(ConfigTest, IntfConfigDelAllGoesOnAfterAKeyThatAHandlerPutsBack) {
  std::vector<IntfId> const order = inMapOrder(std::vector<IntfId>{intf("Ethernet1"), intf("Ethernet2")});
  config->intfConfigIs(order[0], cfg("first"));
  config->intfConfigIs(order[1], cfg("second"));
  Config* const raw = config.ptr();
  bool putBack = false;
  observer->after = [&](std::string const&) {
    if (!putBack) {
      putBack = true;
      // The key goes back in while its own removal is being notified, behind the point the removal
      // has reached.
      raw->intfConfigIs(order[0], cfg("again"));
    }
  };
  log.clear();
  config->intfConfigDelAll();
  auto const line = [](IntfId const& k) { return "intfConfig " + k.stringValue().stdString(); };
  EXPECT_EQ(log, (Log{line(order[0]), line(order[0]), line(order[1])}));
  // The key put back survives, so intfConfigDelAll does not promise an empty map when handlers
  // insert. The three lines are the removal of the first key, its return, and the removal of the
  // second.
  EXPECT_EQ(config->intfConfig().size(), 1u);
  EXPECT_EQ(config->intfConfig(order[0]), cfg("again"));
}

// ---------------------------------------------------------------------------------------------
// The notification loop

TEST_F(ConfigTest, ObserversAttachedDuringANotificationAreNotCalledInIt) {
  Log seen;
  Ptr<Recorder> late;
  observer->after = [&](std::string const&) {
    // The test for null attaches a single late observer, in the first notification only. It has
    // missed the change to false but hears the next one.
    if (!late) late = Recorder::watching(config, &seen, "late");
  };
  config->enabledIs(false);
  EXPECT_TRUE(seen.empty());
  config->enabledIs(true);
  EXPECT_EQ(seen, Log{"late: enabled"});
}

TEST_F(ConfigTest, AnObserverDetachedDuringANotificationIsStillCalled) {
  Log seen;
  Ptr<Recorder> const first = Recorder::watching(config, &seen, "first");
  Ptr<Recorder> const second = Recorder::watching(config, &seen, "second");
  // `second` is detached before its turn but is already in the snapshot, so it still gets this
  // call. Handlers must therefore cope with one more call after detaching. The next change takes a
  // new snapshot, which no longer includes it.
  first->after = [&](std::string const&) { second->isRegisteredNotifieeIs(false); };
  config->enabledIs(false);
  EXPECT_EQ(seen, (Log{"first: enabled", "second: enabled"}));
  config->enabledIs(true);
  EXPECT_EQ(seen, (Log{"first: enabled", "second: enabled", "first: enabled"}));
}

TEST_F(ConfigTest, AnObserverReleasedByAllButTheSnapshotIsSkippedAndThenFreed) {
  Log seen;
  Ptr<Recorder> const first = Recorder::watching(config, &seen, "first");
  Ptr<Recorder> second = Recorder::watching(config, &seen, "second");
  Ptr<Recorder> const third = Recorder::watching(config, &seen, "third");
  bool secondDestroyed = false;
  second->destroyed = &secondDestroyed;
  // Drops the last reference outside the loop, so only the snapshot still counts `second` when its
  // turn comes. The loop passes over it, and it is freed by the time the setter returns.
  first->after = [&](std::string const&) { second = nullptr; };
  config->enabledIs(false);
  EXPECT_EQ(seen, (Log{"first: enabled", "third: enabled"}));
  EXPECT_TRUE(secondDestroyed);
  // The fixture's observer, `first` and `third` remain; the freed one has also left the entity's
  // list.
  EXPECT_EQ(config->observers(), 3u);
}

TEST_F(ConfigTest, AHandlerThatCallsASetterStartsACompleteNestedNotification) {
  Log seen;
  Ptr<Recorder> const first = Recorder::watching(config, &seen, "first");
  Ptr<Recorder> const second = Recorder::watching(config, &seen, "second");
  Config* const raw = config.ptr();
  first->after = [&](std::string const& what) {
    if (what == "enabled") raw->domainIdIs("nested");
  };
  config->enabledIs(false);
  // The setter for domainId runs its whole loop inside the handler for enabled. `second` therefore
  // hears of domainId before it hears of enabled, although enabled changed first. A handler must
  // not conclude from the order of calls which change came first.
  EXPECT_EQ(seen, (Log{"first: enabled", "first: domainId", "second: domainId", "second: enabled"}));
}

TEST_F(ConfigTest, AnExceptionLeavingOnNotificationExceptionLeavesTheSetterAfterTheStore) {
  Log seen;
  Ptr<Recorder> const first = Recorder::watching(config, &seen, "first");
  Ptr<Recorder> const second = Recorder::watching(config, &seen, "second");
  first->after = [](std::string const&) { throw std::runtime_error("handler failed"); };
  // With a handler that throws and an onNotificationException that throws too, the second
  // exception is not caught by the loop and reaches the setter's caller.
  first->onException = [](AttributeId) { throw std::logic_error("gave up"); };
  EXPECT_THROW(config->heartbeatIntervalIs(1000), std::logic_error);
  // The value is stored before anybody is notified, so the change stands although the setter
  // threw. `second` was not told of it, as the log below shows.
  EXPECT_EQ(config->heartbeatInterval(), 1000u);
  EXPECT_EQ(seen, Log{"first: heartbeatInterval"});
  EXPECT_EQ(first->exceptionIds, std::vector<AttributeId>{267});

  // Nothing is left half done: no count of the notification stays on either, and the next change
  // reaches everybody again.
  EXPECT_EQ(first->references(), 1u);
  EXPECT_EQ(second->references(), 1u);
  // An empty function is skipped in note(), so `first` records normally again. 2000 differs from
  // the 1000 stored earlier, which makes the next call a change.
  first->after = nullptr;
  config->heartbeatIntervalIs(2000);
  EXPECT_EQ(seen, (Log{"first: heartbeatInterval", "first: heartbeatInterval", "second: heartbeatInterval"}));
}

TEST_F(ConfigTest, AnExceptionLeavingALoneObserversOnNotificationExceptionLeavesNoCountOnIt) {
  Log seen;
  // The fixture's entity already has an observer, so an entity of its own is needed for a loop
  // over exactly one. The recorder's count must come back to one here as well.
  Ptr<Config> const watched = Mlag::configFactory(Vor::Name("watched"));
  Ptr<Recorder> const lone = Recorder::watching(watched, &seen, "lone");
  lone->after = [](std::string const&) { throw std::runtime_error("handler failed"); };
  lone->onException = [](AttributeId) { throw std::logic_error("gave up"); };
  EXPECT_THROW(watched->heartbeatIntervalIs(1000), std::logic_error);
  EXPECT_EQ(seen, Log{"lone: heartbeatInterval"});
  EXPECT_EQ(lone->references(), 1u);
}

TEST_F(ConfigTest, TheFrameworksOnNotificationExceptionRecordsTheAttributeId) {
  // Does not override onNotificationException, unlike Recorder, so the framework's own version
  // runs. It throws an int, which shows that the loop also catches what is not derived from
  // std::exception.
  struct Thrower : Config::Notifiee {
    void onIntfConfig(IntfId const&) override { throw 7; }
  };
  Ptr<Thrower> const t = new Thrower;
  t->isRegisteredNotifieeIs(true);
  t->notifierIs(config);
  config->intfConfigIs(intf("Ethernet1"), cfg("Port-Channel1"));
  config->intfConfigDel(intf("Ethernet1"));
  // Two calls of the handler failed, one for the insertion and one for the removal. Both report
  // 266, the id of intfConfig, and both changes took effect all the same.
  EXPECT_EQ(t->notificationExceptions(), 2u);
  EXPECT_EQ(t->lastNotificationException(), 266);
  EXPECT_EQ(config->intfConfig().size(), 0u);
}

// ---------------------------------------------------------------------------------------------
// The last reference

TEST(ConfigLifetime, TheLastReferenceNotifiesZeroReferencesAndEmptiesEverythingSilently) {
  // A starting value for comparison, since objects with static storage from other tests may be
  // alive already. The inner block ends before the second reading, so its local references are
  // gone by then.
  S64 const live = Vor::VFPtrInterface::liveObjects();
  Log seen;
  {
    Ptr<Config> config = Mlag::configFactory(Vor::Name("going"));
    // The reference must be weak: a recorder that counted would keep the entity alive when
    // `config` is cleared, and zeroReferences would not be reported.
    Ptr<Recorder> const watcher = Recorder::watching(config, &seen, "", /*weak=*/true);
    config->intfConfigIs(intf("Ethernet1"), cfg("Port-Channel1"));
    config->intfConfigIs(intf("Ethernet2"), cfg("Port-Channel1"));
    seen.clear();
    EXPECT_EQ(watcher->name(), "going");
    config = nullptr;
    // Two entries were in the map, yet this is the only line: tearing down the entity removes them
    // without calling the handler for intfConfig. Observers that track entries have to drop them
    // all on this one call.
    EXPECT_EQ(seen, Log{"zeroReferences"});
    // The recorder outlives the entity. Its notifier has been cleared, so it holds no dangling
    // pointer, and name() answers with an empty text instead of the "going" it gave before.
    EXPECT_EQ(watcher->notifier(), nullptr);
    EXPECT_EQ(watcher->name(), "");
  }
  EXPECT_EQ(Vor::VFPtrInterface::liveObjects(), live);
}

TEST(ConfigLifetime, AnExceptionFromOnZeroReferencesIsReportedWithId5) {
  Log seen;
  Ptr<Config> config = Mlag::configFactory(Vor::Name("going"));
  Ptr<Recorder> const watcher = Recorder::watching(config, &seen, "", /*weak=*/true);
  watcher->after = [](std::string const&) { throw std::runtime_error("handler failed"); };
  // The handler's exception does not escape from the assignment that releases the last reference.
  EXPECT_NO_THROW(config = nullptr);
  // The id is 5, one of those whose name the entity leaves to the framework, so handlers that sort
  // exceptions by id must expect ids outside 258 to 283 too.
  EXPECT_EQ(watcher->exceptionIds, std::vector<AttributeId>{5});
  // The tear-down is completed in spite of the exception, and the recorder is detached as usual.
  EXPECT_EQ(watcher->notifier(), nullptr);
}

}  // namespace
