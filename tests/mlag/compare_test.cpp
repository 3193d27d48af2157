// Vor::reflectiveDifference on the model's entities: none between two entities built alike, and
// each single difference found, named by its path down to the attribute.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "Interface/IntfStatus.h"
#include "Vor/Compare.h"
#include "mlag/Config.h"

namespace {

using Mlag::Config;
using Mlag::VirtualMacConfig;
using Mlag::VirtualMacConfigDir;
using Vor::Ptr;

Orvek::IntfId intf(char const* name) { return Orvek::IntfId(Vor::String8(name)); }
// The two varying bytes of a key: host(10, 1) is VLAN 10 with address 00:1c:73:00:00:01, the form
// spelled out in kHost10 below.
Mlag::HostEntryKey host(U16 vlan, U8 last) { return Mlag::HostEntryKey(vlan, Orvek::EthAddr(0, 0x1c, 0x73, 0, 0, last)); }

// Both objects are shared by every Built, so localInterface refers to the same object on both
// sides until a case points it at vlan10 or clears it.
Ptr<Interface::VlanIntfConfig> const vlan4094 = new Interface::VlanIntfConfig(Vor::Name("Vlan4094"));
Ptr<Interface::VlanIntfConfig> const vlan10 = new Interface::VlanIntfConfig(Vor::Name("Vlan10"));

// A configuration and a directory, built alike every time.
struct Built {
  // The member initializers at the end of the struct have run by now, so both entities exist. The
  // cases' expected texts quote the values set here, so a change to one of them needs the matching
  // change there.
  Built() {
    // A hundred characters make the text long enough to be cut. With its quotes it has 102. The
    // case that puts an 'e' after 70 'd's differs at index 71, counting the opening quote as 0,
    // and the excerpt starts 12 earlier, at 59. That leaves 42 'd's and the closing quote on this
    // side.
    config->domainIdIs(std::string(100, 'd'));
    config->localInterfaceIs(vlan4094);
    // The text form of this value is the delay alone, "300". A case that changes only the type
    // therefore yields "300 != 300", with the added remark that the values are unequal.
    config->reloadDelayIs(Mlag::ReloadDelay(Mlag::reloadDelayConfigured, 300));
    config->intfConfigIs(intf("Ethernet1"), Mlag::IntfConfig("Mlag1"));
    config->intfConfigIs(intf("Ethernet2"), Mlag::IntfConfig("Mlag2"));
    config->intfConfigIs(intf("Port-Channel10"), Mlag::IntfConfig("Mlag10"));
    dir->virtualMacConfigIs("vrrp")->virtualMacEntryIs(host(10, 1), true);
    // This goes to the same "vrrp" child as the line above. The cases rely on that child holding
    // one true and one false entry.
    dir->virtualMacConfigIs("vrrp")->virtualMacEntryIs(host(20, 2), false);
    dir->virtualMacConfigIs("varp")->virtualMacEntryIs(host(10, 1), true);
  }
  // One case sets the mark to true. The destructor body runs before the members are released, so
  // both entities have the mark cleared by the time their references are dropped.
  ~Built() { config->isNondestructingIs(false); }

  // The difference from `other`, of the configuration or of the directory.
  std::string differenceFrom(Built const& other) const {
    // The two texts are joined without a separator. That stays readable because each case changes
    // only one of the two entities, so at most one part is non-empty.
    return Vor::reflectiveDifference(*config, *other.config).stdString() +
           Vor::reflectiveDifference(*dir, *other.dir).stdString();
  }

  Ptr<Config> config = Mlag::configFactory("mlag");
  Ptr<VirtualMacConfigDir> dir = Mlag::virtualMacConfigDirFactory("virtualMac");
};

TEST(ReflectiveDifference, NoneBetweenEntitiesBuiltAlike) {
  Built const a;
  Built const b;
  // Equality is checked in both directions, so a comparison that looked only for what the left
  // side holds would not pass unnoticed.
  EXPECT_EQ(a.differenceFrom(b), "");
  EXPECT_EQ(b.differenceFrom(a), "");
}

TEST(ReflectiveDifference, FindsEachSingleChange) {
  struct Case {
    char const* what;
    // Applied to the second of two Built objects, so the changed value stands to the right of "!="
    // in the expected text.
    std::function<void(Config&, VirtualMacConfigDir&)> change;
    std::string difference;
  };
  std::string const kHost10 = "Value('Mlag::HostEntryKey', ** {'vlanId': 10, 'address': '00:1c:73:00:00:01'})";
  std::string const kHost20 = "Value('Mlag::HostEntryKey', ** {'vlanId': 20, 'address': '00:1c:73:00:00:02'})";
  // Each expectation is the whole text, not a fragment, so it also fixes the path, the quoting and
  // the fact that a single difference is reported. An entry missing on one side shows as
  // "(absent)" there, while a cleared reference shows as None.
  Case const cases[] = {
      {"a scalar", [](Config& c, VirtualMacConfigDir&) { c.enabledIs(false); },
       "Mlag::Config 'mlag'/enabled: True != False"},
      {"a value-type scalar",
       [](Config& c, VirtualMacConfigDir&) { c.reloadDelayIs(Mlag::ReloadDelay(Mlag::reloadDelayConfigured, 300.5)); },
       "Mlag::Config 'mlag'/reloadDelay: 300 != 300.5"},
      {"a value whose text form leaves the difference out",
       [](Config& c, VirtualMacConfigDir&) { c.reloadDelayIs(Mlag::ReloadDelay(Mlag::reloadDelayUnconfigured, 300)); },
       "Mlag::Config 'mlag'/reloadDelay: 300 != 300 (equal text forms, unequal values)"},
      {"a long text, shown around where it differs",
       [](Config& c, VirtualMacConfigDir&) { c.domainIdIs(std::string(70, 'd') + "e" + std::string(29, 'd')); },
       "Mlag::Config 'mlag'/domainId: ..." + std::string(42, 'd') + "' != ..." + std::string(12, 'd') + "e" +
           std::string(29, 'd') + "' (102 and 102 characters, shown from 59)"},
      {"the non-destructing mark", [](Config& c, VirtualMacConfigDir&) { c.isNondestructingIs(true); },
       "Mlag::Config 'mlag'/isNondestructing: False != True"},
      {"a reference pointing elsewhere", [](Config& c, VirtualMacConfigDir&) { c.localInterfaceIs(vlan10); },
       "Mlag::Config 'mlag'/localInterface: 'Vlan4094' != 'Vlan10'"},
      {"a reference cleared", [](Config& c, VirtualMacConfigDir&) { c.localInterfaceIs(nullptr); },
       "Mlag::Config 'mlag'/localInterface: 'Vlan4094' != None"},
      {"an entry added",
       [](Config& c, VirtualMacConfigDir&) { c.intfConfigIs(intf("Ethernet3"), Mlag::IntfConfig("Mlag3")); },
       "Mlag::Config 'mlag'/intfConfig['Ethernet3']: (absent) != 'Mlag3'"},
      {"an entry removed", [](Config& c, VirtualMacConfigDir&) { c.intfConfigDel(intf("Ethernet2")); },
       "Mlag::Config 'mlag'/intfConfig['Ethernet2']: 'Mlag2' != (absent)"},
      {"an entry changed",
       [](Config& c, VirtualMacConfigDir&) { c.intfConfigIs(intf("Ethernet2"), Mlag::IntfConfig("Mlag20")); },
       "Mlag::Config 'mlag'/intfConfig['Ethernet2']: 'Mlag2' != 'Mlag20'"},
      {"two entries removed: the smaller key text is named",
       [](Config& c, VirtualMacConfigDir&) {
         // Port-Channel10 is removed first, yet Ethernet1 is the key reported: the choice follows
         // the key text and not the order of removal.
         c.intfConfigDel(intf("Port-Channel10"));
         c.intfConfigDel(intf("Ethernet1"));
       },
       "Mlag::Config 'mlag'/intfConfig['Ethernet1']: 'Mlag1' != (absent)"},
      {"a child added", [](Config&, VirtualMacConfigDir& d) { d.virtualMacConfigIs("glbp"); },
       "Mlag::VirtualMacConfigDir 'virtualMac'/virtualMacConfig['glbp']: (absent) != 'virtualMac/'"},
      {"a child removed", [](Config&, VirtualMacConfigDir& d) { d.virtualMacConfigDel("varp"); },
       "Mlag::VirtualMacConfigDir 'virtualMac'/virtualMacConfig['varp']: 'virtualMac/' != (absent)"},
      {"a child's entry changed",
       [](Config&, VirtualMacConfigDir& d) { d.virtualMacConfig("vrrp")->virtualMacEntryIs(host(20, 2), true); },
       "Mlag::VirtualMacConfigDir 'virtualMac'/virtualMacConfig['vrrp']/virtualMacEntry[" + kHost20 + "]: False != True"},
      {"a child's entry removed",
       [](Config&, VirtualMacConfigDir& d) { d.virtualMacConfig("vrrp")->virtualMacEntryDel(host(10, 1)); },
       "Mlag::VirtualMacConfigDir 'virtualMac'/virtualMacConfig['vrrp']/virtualMacEntry[" + kHost10 + "]: True != (absent)"},
      {"a child's parent attribute",
       [](Config&, VirtualMacConfigDir& d) { d.virtualMacConfig("vrrp")->parentAttrIdIs(Vor::Entity::kNoParentAttrId); },
       "Mlag::VirtualMacConfigDir 'virtualMac'/virtualMacConfig['vrrp']: parent attribute: 258 != 136"},
      {"a child that is not the entity's own",
       [](Config&, VirtualMacConfigDir& d) { d.virtualMacConfig("vrrp")->parentIs(nullptr); },
       "Mlag::VirtualMacConfigDir 'virtualMac'/virtualMacConfig['vrrp']: 'virtualMac/' != '' (not a child)"},
  };
  for (Case const& c : cases) {
    // A new pair for every case keeps the changes from piling up; otherwise a later case would
    // report an earlier difference.
    Built const original;
    Built const changed;
    // `changed` is const, but that only fixes its Ptr members; the entities they point to can
    // still be modified.
    c.change(*changed.config, *changed.dir);
    EXPECT_EQ(original.differenceFrom(changed), c.difference) << c.what;
    // In reverse the sides of "!=" swap and the excerpt or absent mark moves, so only the presence
    // of a difference is checked.
    EXPECT_NE(changed.differenceFrom(original), "") << c.what;
  }
}

// For such a value inequality proves nothing, so the text forms decide. This is the counterpart of
// the "300 != 300" case above, where both values equal themselves and the unequal type is
// reported.
TEST(ReflectiveDifference, AValueUnequalToItselfComparesByItsTextForm) {
  double const nan = std::numeric_limits<double>::quiet_NaN();
  Built const a;
  Built const b;
  // A value that holds a NaN is unequal to every value, its bit-identical copy included.
  a.config->reloadDelayIs(Mlag::ReloadDelay(Mlag::reloadDelayConfigured, nan));
  b.config->reloadDelayIs(Mlag::ReloadDelay(Mlag::reloadDelayConfigured, nan));
  EXPECT_EQ(a.differenceFrom(b), "");
  // Only one side is NaN now. The texts "nan" and "300" differ, so the difference is still found.
  b.config->reloadDelayIs(Mlag::ReloadDelay(Mlag::reloadDelayConfigured, 300));
  EXPECT_EQ(a.differenceFrom(b), "Mlag::Config 'mlag'/reloadDelay: nan != 300");
  // What its text form leaves out goes unseen then.
  b.config->reloadDelayIs(Mlag::ReloadDelay(Mlag::reloadDelayUnconfigured, nan));
  // The types differ here, configured against unconfigured, but both texts read "nan", so the
  // result is empty.
  EXPECT_EQ(a.differenceFrom(b), "");
}

TEST(ReflectiveDifference, ComparesTypeNameAndConstructorParameter) {
  Ptr<Config> const mlag = Mlag::configFactory("mlag");
  Ptr<Config> const other = Mlag::configFactory("other");
  // It has the same name as the Config above, so the type is what sets the two apart in the first
  // comparison.
  Ptr<VirtualMacConfigDir> const dir = Mlag::virtualMacConfigDirFactory("mlag");
  Ptr<VirtualMacConfig> const vrrp = new VirtualMacConfig("vrrp");
  Ptr<VirtualMacConfig> const varp = new VirtualMacConfig("varp");
  EXPECT_EQ(Vor::reflectiveDifference(*mlag, *dir).stdString(),
            "Mlag::Config 'mlag': type: Mlag::Config != Mlag::VirtualMacConfigDir");
  EXPECT_EQ(Vor::reflectiveDifference(*mlag, *other).stdString(), "Mlag::Config 'mlag': name: 'mlag' != 'other'");
  // Both entities have an empty name, hence the '' in the path. The constructor argument is
  // reported as the attribute protocol, not as a name.
  EXPECT_EQ(Vor::reflectiveDifference(*vrrp, *varp).stdString(), "Mlag::VirtualMacConfig ''/protocol: 'vrrp' != 'varp'");
}

}  // namespace
