// What the demo's publisher does to its originals, step by step; the subscriber runs the same
// script on originals of its own to know what its copies must end up equal to.
#pragma once

#include "mlag/Config.h"

namespace Demo {

inline Orvek::IntfId intf(char const* name) { return Orvek::IntfId(Vor::String8(name)); }
inline Mlag::HostEntryKey host(U16 vlan, U8 last) {
  return Mlag::HostEntryKey(vlan, Orvek::EthAddr(0, 0x1c, 0x73, 0, 0, last));
}

// The names of the two originals.
inline constexpr char const* kConfigName = "mlag";
inline constexpr char const* kDirName = "virtualMac";

// `settle` runs after each step.
template <class Settle>
void script(Mlag::Config& config, Mlag::VirtualMacConfigDir& dir, Settle&& settle) {
  config.domainIdIs("pod1");
  config.peerAddressIs(Orvek::IpAddr::fromHostOrder(0x0a000002));
  config.intfConfigIs(intf("Port-Channel10"), Mlag::IntfConfig("Mlag10"));
  config.intfConfigIs(intf("Port-Channel11"), Mlag::IntfConfig("Mlag11"));
  settle();
  config.reloadDelayIs(Mlag::ReloadDelay(Mlag::reloadDelayConfigured, 300));
  config.heartbeatIntervalIs(2000);
  dir.virtualMacConfigIs("vrrp")->virtualMacEntryIs(host(10, 1), true);
  dir.virtualMacConfigIs("varp")->virtualMacEntryIs(host(20, 2), false);
  settle();
  config.intfConfigDel(intf("Port-Channel10"));
  config.enabledIs(false);
  dir.virtualMacConfig("vrrp")->virtualMacEntryIs(host(30, 3), true);
  dir.virtualMacConfigDel("varp");
  settle();
}

}  // namespace Demo
