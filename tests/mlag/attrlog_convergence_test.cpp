// A copy mounted over a connection ends up equal to its original, whatever the original went
// through while the connection's output filled, emptied, was held and released and the
// subscriber read at its own pace: seeded random runs of changes to a Mlag::Config, a lone
// Mlag::VirtualMacConfig, a Mlag::VirtualMacConfigDir whose children come and go, the status
// roots (Mlag::Status, Mlag::ProtoStatus, Mlag::Hardware::Status, Mlag::HostTable) with the
// interface entities their references name, and the tunnel roots (Mlag::TunnelStatus, whose named
// counters come, go and come back under one name, Mlag::TunnelConfig, Mlag::TunnelCellStatus), the
// peer interface roots (MlagP2p::Status, the two interface directories, whose children come back
// under one name with another generation id, MlagP2p::HostTable) with a lone MlagP2p::EthIntfStatus,
// the peer bridging roots (the switchport configuration, the VLAN status, the topology tree whose
// ports are made again with another nonce) with a lone entry, topology and port, the peer link
// aggregation roots (the LACP partners, the member configuration and status directories, the LAG
// interface statuses, made again with another generation id while the output is held) with a lone
// LAG status, member configuration and member status, a configuration tree
// (MlagP2p::ConfigCheck::GenericConfig, five levels deep, its nodes made, removed with their
// subtrees and made again, its texts longer than a piece changed and removed while they go out)
// and two error-disable cause statuses, checked after the last drain (and at drains along the
// way), doubles by their bits, every node of the tree's copy with its agent. Half the runs keep
// read-only copies. A tunnel status mounted on two connections, one of whose copies is mounted
// onward, converges on all three. An IGMP snooping tree (its root, and a VLAN mounted without its
// parent) converges through random changes at every level: VLANs, router ports, groups and their
// members, the querier set, replaced and removed, memberships down to each reporter's mode (times
// that are not numbers) and sources (NaN and both zeros), remounts.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Interface/IntfStatus.h"
#include "mlag/Config.h"
#include "mlag/Status.h"
#include "mlag/Tunnel.h"
#include "p2p/Bridging.h"
#include "p2p/ConfigCheck.h"
#include "p2p/IgmpSnooping.h"
#include "p2p/Interface.h"
#include "p2p/Lag.h"
#include "Vor/AttrLog.h"
#include "Vor/Compare.h"
#include "support/RandomRun.h"

namespace {

using Mlag::Config;
using Mlag::VirtualMacConfig;
using Mlag::VirtualMacConfigDir;
using MlagP2p::ConfigCheck::CollectionConfig;
using MlagP2p::ConfigCheck::GenericConfig;
using MlagP2p::Errdisable::CauseStatus;
using Vor::Ptr;
namespace Igmp = MlagP2p::IgmpSnooping;

// One run: a publisher mounts the two originals, a subscriber keeps the copies.
class MountedPair : public TestSupport::RandomRun {
 public:
  explicit MountedPair(unsigned seed) : RandomRun(seed) {
    subscriber_->readOnlyCopiesIs(seed % 4 >= 2);
    for (int i = 1; i <= 2; ++i) {
      Vor::Name const eth(Vor::String8("Ethernet" + std::to_string(48 + i)));
      Vor::Name const vlan(Vor::String8("Vlan" + std::to_string(4093 + i)));
      ethStatus_.push_back(new Interface::EthIntfStatus(eth));
      vlanStatus_.push_back(new Interface::VlanIntfStatus(vlan));
      ethConfig_.push_back(new Interface::EthIntfConfig(eth));
      vlanConfig_.push_back(new Interface::VlanIntfConfig(vlan));
    }
    for (char const* p : {"vrrp", "varp", "glbp", "hsrp", "carp"}) protocols_.emplace_back(p);
    for (int i = 1; i <= 6; ++i) intfs_.emplace_back("Ethernet" + std::to_string(i));
    for (int i = 1; i <= 4; ++i) intfs_.emplace_back("Port-Channel" + std::to_string(i * 10));
    for (int i = 0; i < 8; ++i) hosts_.emplace_back(U16(1 + i % 3), Orvek::EthAddr(0, 0x1c, 0x73, 0, U8(i / 3), U8(i)));
    for (char const* n : {"vxlan1", "vtep-a", "Vtep-A", "", "x"}) counterNames_.emplace_back(n);
    for (char const* n : {"Ethernet1", "Ethernet2", "Ethernet3/1", ""}) peerIntfs_.emplace_back(n);
    for (char const* n : {"Mlag1", "Mlag2", "Port-Channel10", ""}) mlagIntfs_.emplace_back(n);
    // Names of nodes, the same in both child collections; keys of texts, one near the longest a
    // value in pieces may have beside it.
    for (char const* n : {"Ethernet1", "Port-Channel10", "mlag", ""}) nodeNames_.emplace_back(n);
    for (char const* k : {"mode", "speed", "", "description"}) textKeys_.emplace_back(k);
    textKeys_.emplace_back(std::string(32730, 'k'));
    // The tree starts five levels deep, with a name in both child collections of the root.
    tree_->nestedIntfConfigIs("Ethernet1")->nestedGlobalConfigIs("mlag")->nestedIntfConfigIs("Port-Channel10")
        ->nestedGlobalConfigIs("")->paramNameIs("deepest");
    tree_->nestedGlobalConfigIs("Ethernet1")->attrIs("mode", "trunk");
  }

  ~MountedPair() override {
    // A non-destructing entity would outlive its last reference.
    config_->isNondestructingIs(false);
    vmc_->isNondestructingIs(false);
    for (Vor::Entity* e : roots()) e->isNondestructingIs(false);
    for (auto const& e : subscriber_->entities()) e->isNondestructingIs(false);
    for (auto const& e : publisher_->entities()) e->isNondestructingIs(false);
  }

  std::string go(int operations) { return RandomRun::go(operations, 40, 1500, 4000); }

 private:
  void mountAll() override {
    publisher_->mount(config_);
    publisher_->mount(vmc_);
    publisher_->mount(dir_);
    for (Vor::Entity* e : roots()) publisher_->mount(e);
  }

  std::vector<Vor::Entity*> roots() const {
    return {status_.ptr(),      proto_.ptr(),       hardware_.ptr(),    table_.ptr(),        tunnel_.ptr(),
            tunnelConfig_.ptr(), cell_.ptr(),        peerStatus_.ptr(),  peerStatuses_.ptr(), peerConfigs_.ptr(),
            peerHosts_.ptr(),    peerLone_.ptr(),    switchport_.ptr(),  vlans_.ptr(),        topologies_.ptr(),
            loneEntry_.ptr(),    loneTopology_.ptr(), lonePort_.ptr(),    lacp_.ptr(),         lagConfig_.ptr(),
            lagStatuses_.ptr(),  lagMembers_.ptr(),   loneLag_.ptr(),      loneLagConfig_.ptr(), loneLagMember_.ptr(),
            tree_.ptr(),         causes_[0].ptr(),    causes_[1].ptr()};
  }

  // A double of every kind that compares oddly: NaN, both zeros, infinities, plain numbers.
  double oddDouble() {
    static double const values[] = {0.0, -0.0, std::numeric_limits<double>::quiet_NaN(),
                                    std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                    1.5, -300.25, 1e-300};
    return values[pick(0, 7)];
  }
  // A double for values inside collections: one that equals itself (a NaN would make the value
  // unequal to its copy) and no negative zero (a value's equality takes it for +0.0, so a copy may
  // keep the other zero).
  double plainDouble() {
    static double const values[] = {0.0, 2.5, -7.25, 1e9};
    return values[pick(0, 3)];
  }
  template <class T>
  T const& any(std::vector<T> const& v) {
    return v[std::size_t(pick(0, int(v.size()) - 1))];
  }

  // A change to one of the status roots.
  void statusStep() {
    Mlag::Status& s = *status_;
    Mlag::ProtoStatus& p = *proto_;
    Mlag::Hardware::Status& h = *hardware_;
    switch (pick(0, 24)) {
      case 0: s.mlagStateIs(static_cast<Mlag::MlagState>(pick(0, 6))); break;  // 5 and 6 are undeclared
      case 1: s.peerLinkIntfIs(chance(30) ? nullptr : any(ethStatus_)); break;
      case 2: s.localInterfaceIs(chance(30) ? nullptr : any(vlanStatus_)); break;
      case 3:
      case 4: {
        Orvek::IntfId const& key = any(intfs_);
        if (chance(30)) {
          s.intfStatusDel(key);
        } else {
          Mlag::IntfStatus v;
          v.statusIs(static_cast<Mlag::MlagLinkStatus>(pick(0, 3)));
          v.peerIntfNameIs(chance(50) ? "" : "Peer" + std::to_string(pick(0, 3)));
          v.lastChangeTimeIs(plainDouble());
          v.changeCountIs(U32(pick(0, 3)));
          s.intfStatusIs(key, v);
        }
        break;
      }
      case 5: s.systemIdIs(Orvek::EthAddr(0, 0x1c, 0x73, 0, 0, U8(pick(0, 3)))); break;
      case 6: s.failoverIs(chance(50)); break;
      case 7: s.negotiationStatusIs(text()); break;
      case 8: s.forceReloadDelayReflectedIs(U32(pick(0, 3))); break;
      case 9: s.peerMacAddrIs(Orvek::EthAddr(0, 0x1c, 0x73, 0, 1, U8(pick(0, 3)))); break;
      case 10: s.peerMacRoutingEnabledIs(chance(50)); break;
      case 11: p.stateChangesIs(U32(pick(0, 5))); break;
      case 12: p.lastStateChangeTimeIs(oddDouble()); break;
      case 13: p.peerMonotonicOffsetIs(oddDouble()); break;
      case 14: p.portsErrdisabledWhenIs(oddDouble()); break;
      case 15: p.runningIs(chance(50)); break;
      case 16:
      case 17: {
        Vor::String8 const key = chance(20) ? Vor::String8("") : Vor::String8("Mlag" + std::to_string(pick(0, 5)));
        if (chance(30)) {
          p.mlagToRemoteIntfDel(key);
        } else {
          p.mlagToRemoteIntfIs(key, any(intfs_));
        }
        break;
      }
      case 18: h.forceReloadDelayInc(U32(pick(0, 2)) == 2 ? 0xffffffffu : U32(pick(0, 2))); break;
      case 19: h.reloadDelayIs(oddDouble()); break;
      case 20: h.mlagHwReadyIs(chance(50)); break;
      case 21: h.mlagPeerMacRoutingSupportedIs(chance(50)); break;
      case 22:
      case 23: {
        Mlag::HostEntryKey const& key = any(hosts_);
        if (chance(30)) {
          table_->hostEntryDel(key);
        } else {
          table_->hostEntryIs(Mlag::HostEntry(key, "Ethernet" + std::to_string(pick(1, 3)), U32(pick(0, 3)),
                                              plainDouble(), static_cast<Bridging::EntryType>(pick(0, 5))));
        }
        break;
      }
      default:
        if (chance(10)) table_->hostEntryDelAll();
        config_->localInterfaceIs(chance(30) ? nullptr : any(vlanConfig_));
        config_->peerLinkIntfIs(chance(30) ? nullptr : any(ethConfig_));
        break;
    }
  }

  // A count that differs from its neighbours in either half, the largest included.
  U64 count64() {
    static U64 const values[] = {0, 1, 0xffffffffull, 1ull << 32, (1ull << 32) | 1, ~0ull, 1ull << 63};
    return chance(20) ? U64(rng_()) << 17 : values[pick(0, 6)];
  }

  // A change to one of the tunnel roots: the counters, the children (removed and made again under
  // one name, perhaps before a drain), the setting and the flag.
  void tunnelStep() {
    Mlag::TunnelStatus& t = *tunnel_;
    Vor::Name const& name = any(counterNames_);
    switch (pick(0, 11)) {
      case 0: t.rxPktsIs(count64()); break;
      case 1: t.txPktsIs(count64()); break;
      case 2: t.encPktsIs(count64()); break;
      case 3: t.decPktsIs(count64()); break;
      case 4: t.encDecPktsDel(name); break;
      case 5:
        t.encDecPktsDel(name);
        t.encDecPktsIs(name)->decPktsIs(count64());
        break;
      case 6:
      case 7: t.encDecPktsIs(name)->encPktsIs(count64()); break;
      case 8: t.encDecPktsIs(name)->decPktsIs(count64()); break;
      case 9: tunnelConfig_->clearCountersIs(U8(pick(0, 255))); break;
      case 10: cell_->runningIs(chance(50)); break;
      default:
        if (chance(15)) {
          t.encDecPktsDelAll();
        } else {
          t.isNondestructingIs(chance(50));
        }
        break;
    }
  }

  // An enumeration's number, now and then one it does not declare.
  template <class E>
  E number(int last) {
    return static_cast<E>(chance(15) ? last + 1 + pick(0, 3) : pick(0, last));
  }

  // A change of one interface status: every attribute, a device name perhaps in pieces.
  void peerIntfStep(MlagP2p::EthIntfStatus& e) {
    namespace Intf = MlagP2p::Interface;
    switch (pick(0, 9)) {
      case 0: e.deviceNameIs(chance(70) ? Vor::String8("et" + std::to_string(pick(0, 3))) : Vor::String8(text())); break;
      case 1: e.forwardingModelIs(number<Intf::IntfForwardingModel>(4)); break;
      case 2: e.maxMtuIs(U32(pick(0, 2)) * 4500); break;
      case 3: e.operStatusIs(static_cast<Intf::IntfOperStatus>(pick(0, 8))); break;  // 0 and 8 are undeclared
      case 4: e.addrIs(Orvek::EthAddr(0, 0x1c, 0x73, 2, 0, U8(pick(0, 3)))); break;
      case 5: e.linkStatusIs(number<Intf::LinkStatus>(2)); break;
      case 6: e.portIdIs(Interface::EthPortId(U16(pick(0, 2) * 32767))); break;
      case 7: e.duplexIs(number<Intf::EthDuplex>(2)); break;
      case 8: e.speedIs(number<Intf::EthSpeed>(8)); break;
      default: e.lagSpeedIs(count64()); break;
    }
  }

  // A change to one of the peer interface roots: the status (its interface statuses filed under
  // keys unlike their names), the directories' children (removed and made again with another
  // generation id, perhaps before a drain) and their attributes, the host table, the lone status.
  void peerStep() {
    namespace Intf = MlagP2p::Interface;
    MlagP2p::Status& s = *peerStatus_;
    Vor::Name const& name = any(peerIntfs_);
    switch (pick(0, 19)) {
      case 0: s.domainIdIs(chance(70) ? Vor::String8("pod" + std::to_string(pick(0, 2))) : Vor::String8(text())); break;
      case 1: s.primaryPriorityIs(U32(pick(0, 2)) * 16384); break;
      case 2: s.nodeMacAddressIs(Orvek::EthAddr(0, 0x1c, 0x73, 3, 0, U8(pick(0, 3)))); break;
      case 3: s.systemIdIs(Orvek::EthAddr(0, 0x1c, 0x73, 4, 0, U8(pick(0, 3)))); break;
      case 4: s.heartbeatIs(oddDouble()); break;
      case 5: s.mlagStateIs(number<MlagP2p::MlagState>(2)); break;
      case 6: s.portsErrdisabledIs(chance(50)); break;
      case 7: s.generationIdIs(U32(rng_())); break;
      case 8:
      case 9: {
        Vor::String8 const& key = any(mlagIntfs_);
        if (chance(30)) {
          s.intfStatusDel(key);
        } else {
          MlagP2p::IntfStatus v;
          v.intfNameIs(any(mlagIntfs_));
          v.intfEnabledStateIs(static_cast<Intf::IntfEnabledState>(pick(0, 2)));
          v.linkStatusIs(static_cast<Intf::LinkStatus>(pick(0, 2)));
          s.intfStatusIs(key, v);
        }
        break;
      }
      case 10: peerStatuses_->intfDel(name); break;
      case 11:
        // Gone and back with another generation id: the copy's child is replaced.
        peerStatuses_->intfDel(name);
        peerIntfStep(*peerStatuses_->intfIs(name, U32(pick(0, 3))));
        break;
      case 12:
      case 13: {
        Ptr<MlagP2p::EthIntfStatus> child = peerStatuses_->intf(name);
        if (!child) child = peerStatuses_->intfIs(name, U32(pick(0, 3)));
        peerIntfStep(*child);
        break;
      }
      case 14:
        if (chance(30)) {
          peerConfigs_->intfDel(name);
        } else {
          peerConfigs_->intfIs(name)->adminEnabledIs(chance(50));
        }
        break;
      case 15:
      case 16: {
        Mlag::HostEntryKey const& key = any(hosts_);
        MlagP2p::HostEntryKey const peerKey(key.vlanId(), key.address());
        if (chance(30)) {
          peerHosts_->hostEntryDel(peerKey);
        } else {
          peerHosts_->hostEntryIs(MlagP2p::HostEntry(peerKey, "Ethernet" + std::to_string(pick(1, 3)), U32(pick(0, 3)),
                                                     plainDouble(), static_cast<MlagP2p::Bridging::EntryType>(pick(0, 13))));
        }
        break;
      }
      case 17: peerIntfStep(*peerLone_); break;
      case 18:
        if (chance(20)) {
          peerStatuses_->intfDelAll();
        } else if (chance(20)) {
          peerHosts_->hostEntryDelAll();
        } else {
          s.intfStatusDelAll();
        }
        break;
      default: peerStatuses_->isNondestructingIs(chance(50)); break;
    }
  }

  // A change of one LAG interface status: either level, its members, undeclared fallback numbers.
  void lagIntfStep(MlagP2p::Lag::EthLagIntfStatus& e) {
    namespace Intf = MlagP2p::Interface;
    Vor::String8 const member(any(peerIntfs_).string());
    switch (pick(0, 7)) {
      case 0:
      case 1: peerIntfStep(e); break;
      case 2: e.memberIs(member, chance(50)); break;
      case 3: chance(10) ? e.memberDelAll() : void(e.memberDel(member)); break;
      case 4: e.aggSpeedIs(count64()); break;
      case 5: e.fallbackStaticEnabledIs(chance(50)); break;
      case 6: e.debugFallbackSmStateIs(number<Intf::LagFallbackState>(5)); break;
      default: e.fallbackEnabledIs(number<Intf::LagFallbackType>(2)); break;
    }
  }

  // A change to one of the peer link aggregation roots or the lone entities: partners, the offset,
  // members' configuration and status (texts perhaps in pieces, odd doubles), LAG statuses made,
  // removed and made again with another generation id (while the output is held, now and then).
  void lagStep() {
    namespace Lacp = MlagP2p::Lacp;
    Vor::Name const& name = any(peerIntfs_);
    switch (pick(0, 11)) {
      case 0: {
        Vor::String8 const key = name.string();
        if (chance(30)) {
          lacp_->lacpRemoteLagIdDel(key);
        } else {
          lacp_->lacpRemoteLagIdIs(key, Lacp::LacpRemoteLagId(Orvek::EthAddr(0, 0x1c, 0x73, 5, 0, U8(pick(0, 3))),
                                                             U16(pick(0, 2) * 32767)));
        }
        break;
      }
      case 1: lacp_->lacpPortIdOffsetIs(number<Lacp::LacpPortIdOffset>(2)); break;
      case 2: {
        MlagP2p::Lag::EthPhyIntfLagConfig& c = chance(20) ? *loneLagConfig_ : *lagConfig_->phyIntfIs(name);
        switch (pick(0, 4)) {
          case 0: c.mlagIs(chance(70) ? Vor::String8("Mlag" + std::to_string(pick(0, 3))) : Vor::String8(text())); break;
          case 1: c.priorityIs(U16(pick(0, 2) * 32767)); break;
          case 2: c.modeIs(number<Lacp::LacpMode>(2)); break;
          case 3: c.timeoutIs(number<Lacp::LacpTimeout>(1)); break;
          default: lagConfig_->phyIntfDel(name); break;
        }
        break;
      }
      case 3: {
        MlagP2p::Lag::EthPhyIntfLagStatus& m = chance(20) ? *loneLagMember_ : *lagMembers_->phyIntfIs(name);
        switch (pick(0, 2)) {
          case 0: m.reasonIs(chance(70) ? Vor::String8("down" + std::to_string(pick(0, 3))) : Vor::String8(text())); break;
          case 1: m.memberTimeIs(oddDouble()); break;
          default: lagMembers_->phyIntfDel(name); break;
        }
        break;
      }
      case 4: lagStatuses_->intfStatusDel(name); break;
      case 5: {
        // Gone and back with another generation id, now and then while the output is held.
        bool const held = chance(50);
        if (held) publisher_->holdIs(true);
        lagStatuses_->intfStatusDel(name);
        lagIntfStep(*lagStatuses_->intfStatusIs(name, U32(pick(0, 3))));
        if (held) publisher_->holdIs(false);
        break;
      }
      case 6:
        if (chance(20)) {
          lagStatuses_->intfStatusDelAll();
        } else if (chance(25)) {
          lagConfig_->phyIntfDelAll();
        } else if (chance(30)) {
          lagMembers_->phyIntfDelAll();
        } else {
          lacp_->lacpRemoteLagIdDelAll();
        }
        break;
      case 7: lagIntfStep(*loneLag_); break;
      default: {
        Ptr<MlagP2p::Lag::EthLagIntfStatus> child = lagStatuses_->intfStatus(name);
        if (!child) child = lagStatuses_->intfStatusIs(name, U32(pick(0, 3)));
        lagIntfStep(*child);
        break;
      }
    }
  }

  // A change to one of the peer bridging roots or the lone entities: the entries' scalars, texts and
  // value collections, VLANs out of the undeclared modes, ports made, set to another state with
  // their nonce, made again with another nonce (perhaps before a drain), their reports.
  void bridgingStep() {
    namespace Topology = MlagP2p::Bridging::Topology;
    static U16 const vlanNumbers[] = {1, 2, 4094};
    static char const* const groups[] = {"a", "b", ""};
    static char const* const topologyNames[] = {"t0", "t1", ""};
    int const what = pick(0, 15);
    if (what < 6) {
      MlagP2p::Bridging::SwitchIntfConfig& e = chance(20) ? *loneEntry_ : *switchport_->switchIntfConfigIs(U32(pick(0, 5)));
      Bridging::VlanId const vlan(vlanNumbers[pick(0, 2)]);
      switch (pick(0, 9)) {
        case 0: e.switchportModeIs(MlagP2p::Bridging::Input::SwitchportMode(pick(0, 6))); break;  // 5, 6 undeclared
        case 1: e.accessVlanIs(vlan); break;
        case 2: e.trunkNativeVlanIs(Bridging::VlanIdOrNone(chance(30) ? 0 : vlan.value())); break;
        case 3: e.trunkAllowedVlansIs(text()); break;
        case 4: e.trunkGroupIs(groups[pick(0, 2)], chance(50)); break;
        case 5: e.trunkGroupDel(groups[pick(0, 2)]); break;
        case 6: e.defaultPrivateVlanMappingIs(chance(50)); break;
        case 7: e.privateVlanMappingIs(vlan, chance(50)); break;
        case 8: e.privateVlanMappingDel(vlan); break;
        default:
          if (chance(50)) {
            e.trunkGroupDelAll();
          } else {
            e.privateVlanMappingDelAll();
          }
      }
    } else if (what == 6) {
      switchport_->switchIntfConfigDel(U32(pick(0, 5)));
    } else if (what < 9) {
      Bridging::VlanId const vlan(vlanNumbers[pick(0, 2)]);
      if (chance(30)) {
        vlans_->vlansWithCpuDel(vlan);
      } else {
        vlans_->vlansWithCpuIs(vlan, chance(50));
      }
    } else if (what < 15) {
      Vor::Name const name(topologyNames[pick(0, 2)]);
      if (chance(8)) {
        topologies_->topoStatusDel(name);
        return;
      }
      Topology::TopoStatus& t = chance(20) ? *loneTopology_ : *topologies_->topoStatusIs(name);
      U32 const key = U32(pick(0, 5));
      U32 const nonce = U32(pick(0, 2));
      auto const state = Topology::PortState(pick(0, 5));  // 4 and 5 undeclared
      Ptr<Topology::TopoPortStatus> held = t.topoPortStatus(key);
      switch (pick(0, 4)) {
        case 0: t.topoPortStatusDel(key); break;
        case 1:
        case 2:
          // A port of another nonce is another port: the old one goes first.
          if (held && held->creationNonce() != nonce) t.topoPortStatusDel(key);
          t.topoPortStatusIs(key, nonce, state);
          break;
        default:
          if (!held) held = t.topoPortStatusIs(key, nonce, state);
          if (chance(50)) {
            held->fdbFlushReportIs(U32(pick(0, 3)));
          } else {
            held->lowerAgingTimeReportIs(oddDouble());
          }
      }
    } else {
      // The lone port is announced with its state: only declared ones, which its reader takes.
      switch (pick(0, 2)) {
        case 0: lonePort_->stateIs(MlagP2p::Bridging::Topology::PortState(pick(0, 3))); break;
        case 1: lonePort_->fdbFlushReportIs(U32(pick(0, 3))); break;
        default: lonePort_->lowerAgingTimeReportIs(oddDouble()); break;
      }
    }
  }

  // A node of the tree: the root, or one found on a walk down from it.
  Ptr<GenericConfig> node() {
    Ptr<GenericConfig> at = tree_;
    for (int depth = 0; depth < kTreeDepth && chance(75); ++depth) {
      Vor::Name const& name = any(nodeNames_);
      Ptr<GenericConfig> const next = chance(50) ? at->nestedIntfConfig(name) : at->nestedGlobalConfig(name);
      if (!next) break;
      at = next;
    }
    return at;
  }
  int depthOf(GenericConfig const* n) const {
    int depth = 0;
    for (Vor::Entity const* p = n->parent(); p; p = p->parent()) ++depth;
    return depth;
  }
  // A value of a text map: mostly short, some longer than a piece, and short beside the longest key.
  std::string mapValue(std::string const& key) {
    if (key.size() > 1000) return text().substr(0, std::size_t(pick(0, 12)));
    return chance(70) ? text().substr(0, std::size_t(pick(0, 40))) : text();
  }
  // The collection keys (a, b), (b, a), (a, a) and (b, b): two of them share a hash, two hash to 0.
  CollectionConfig collectionKey() {
    static char const* const names[] = {"a", "b"};
    return CollectionConfig(names[pick(0, 1)], names[pick(0, 1)]);
  }

  // A change to the configuration tree or a cause status: texts set and removed (while they go out
  // in pieces), nodes made below any node, removed with their subtree and made again, every child
  // or entry removed at once, a subtree dropped, a remount.
  void treeStep() {
    Ptr<GenericConfig> const n = node();
    std::string const& key = any(textKeys_);
    switch (pick(0, 19)) {
      case 0:
      case 1: n->paramNameIs(text()); break;
      case 2:
      case 3:
      case 4: n->attrIs(key, mapValue(key)); break;
      case 5: n->attrDel(key); break;
      case 6: n->attrCollectionIs(collectionKey(), mapValue("")); break;
      case 7: n->attrCollectionDel(collectionKey()); break;
      case 8:
      case 9:
        if (depthOf(n.ptr()) < kTreeDepth) {
          Ptr<GenericConfig> const child = chance(50) ? n->nestedIntfConfigIs(any(nodeNames_)) : n->nestedGlobalConfigIs(any(nodeNames_));
          child->attrIs(key, mapValue(key));
        }
        break;
      case 10:
        if (chance(50)) {
          n->nestedIntfConfigDel(any(nodeNames_));
        } else {
          n->nestedGlobalConfigDel(any(nodeNames_));
        }
        break;
      case 11: {
        // Removed and made again under the same name before the output drains.
        Vor::Name const& name = any(nodeNames_);
        n->nestedGlobalConfigDel(name);
        if (depthOf(n.ptr()) < kTreeDepth) n->nestedGlobalConfigIs(name)->paramNameIs(text());
        break;
      }
      case 12:
        if (chance(20)) n->nestedIntfConfigDelAll();
        if (chance(20)) n->attrDelAll();
        if (chance(20)) n->attrCollectionDelAll();
        break;
      case 13: n->isNondestructingIs(chance(30)); break;
      case 14:
        if (chance(30)) publisher_->remount(chance(50) ? n.ptr() : tree_.ptr());
        break;
      case 15:
      case 16:
      case 17: any(causes_)->intfStatusIs(key, mapValue(key)); break;
      case 18: any(causes_)->intfStatusDel(key); break;
      default:
        if (chance(20)) {
          any(causes_)->intfStatusDelAll();
        } else {
          tree_->nestedGlobalConfigDelAll();
        }
        break;
    }
  }

  // Every node of a tree's copy has its agent on the subscriber's end.
  void copiesHaveAgents(std::ostringstream& problem, GenericConfig const& copy) const {
    if (!subscriber_->agentOf(&copy)) problem << "\n  no agent for the copy " << copy.fullName().stdString();
    for (auto const* children : {&copy.nestedIntfConfig(), &copy.nestedGlobalConfig()}) {
      for (auto const& entry : *children) copiesHaveAgents(problem, *entry.value);
    }
  }

  std::string text() {
    static int const lengths[] = {0, 1, 7, 300, 32727, 32728, 32729, 40000, 49152, 70000, 100000};
    int const length = lengths[pick(0, 10)];
    std::string t(static_cast<std::size_t>(length), ' ');
    // Each text is its own random sequence, so that pieces of two texts never pass for one.
    U32 x = static_cast<U32>(rng_());
    for (char& c : t) {
      x = x * 1664525u + 1013904223u;
      c = char('a' + (x >> 24) % 26);
    }
    return t;
  }

  void step() override {
    Config& c = *config_;
    int const what = pick(0, 289);
    if (what < 30) {
      switch (pick(0, 18)) {
        case 0: c.enabledIs(chance(50)); break;
        case 1: c.peerAddressIs(Orvek::IpAddr::fromHostOrder(0x0A000000u + U32(pick(0, 5)))); break;
        case 2: c.peerAddressConfiguredIs(chance(50)); break;
        case 3: c.primaryPriorityIs(U32(pick(0, 5))); break;
        case 4: c.heartbeatIntervalIs(U32(pick(0, 5)) * 1000); break;
        case 5: c.heartbeatTimeoutIs(U32(pick(0, 5))); break;
        case 6: c.reloadDelayIs(Mlag::ReloadDelay(Mlag::ReloadDelayType(pick(0, 1)), pick(0, 3) * 0.5)); break;
        case 7: c.reloadDelayMlagConfiguredIs(chance(50)); break;
        case 8: c.reloadDelayNonMlagIs(Mlag::ReloadDelay(Mlag::ReloadDelayType(pick(0, 1)), pick(0, 3) * 100.0)); break;
        case 9: c.lacpStandbyIs(chance(50)); break;
        case 10: c.minVersionIs(U32(pick(0, 9))); break;
        case 11: c.maxVersionIs(U32(pick(0, 9))); break;
        case 12: c.remountWaitSecsIs(U32(pick(0, 5))); break;
        case 13: c.disabledWaitSecsIs(U32(pick(0, 5))); break;
        case 14: c.unmountWaitSecsIs(U32(pick(0, 5))); break;
        case 15: c.peerMacRoutingEnabledIs(chance(50)); break;
        case 16: c.isNondestructingIs(chance(50)); break;
        case 17: vmc_->isNondestructingIs(chance(50)); break;
        default: c.domainIdIs(text()); break;
      }
    } else if (what < 40) {
      c.domainIdIs(text());
    } else if (what < 52) {
      Orvek::IntfId const& key = intfs_[std::size_t(pick(0, int(intfs_.size()) - 1))];
      if (chance(35)) {
        c.intfConfigDel(key);
      } else {
        c.intfConfigIs(key, Mlag::IntfConfig("v" + std::to_string(pick(0, 3))));
      }
    } else if (what < 62) {
      Mlag::HostEntryKey const& key = hosts_[std::size_t(pick(0, int(hosts_.size()) - 1))];
      if (chance(35)) {
        vmc_->virtualMacEntryDel(key);
      } else {
        vmc_->virtualMacEntryIs(key, chance(50));
      }
    } else if (what < 72) {
      static std::size_t const capacities[] = {0, 100, 32767, 32768, 32800, 40000, 49152, 50000, 65536, 100000, 300000, 1 << 20};
      std::size_t capacity = capacities[pick(0, 11)];
      if (chance(30)) capacity += pair_.end(0).inFlight();  // room relative to what is in flight
      pair_.end(0).capacityIs(capacity);
    } else if (what < 76) {
      pair_.end(0).holdIs(!pair_.end(0).hold());
    } else if (what < 79) {
      publisher_->holdIs(chance(50));
    } else if (what < 96) {
      subscriber_->poll();
    } else if (what < 100) {
      publisher_->poll();
    } else if (what >= 250) {
      treeStep();
    } else if (what >= 220) {
      lagStep();
    } else if (what >= 190) {
      bridgingStep();
    } else if (what >= 160) {
      peerStep();
    } else if (what >= 140) {
      tunnelStep();
    } else if (what >= 110) {
      statusStep();
    } else {
      // The directory: children created and removed, and their entries changed.
      Vor::String8 const& protocol = protocols_[std::size_t(pick(0, int(protocols_.size()) - 1))];
      Mlag::HostEntryKey const& key = hosts_[std::size_t(pick(0, int(hosts_.size()) - 1))];
      if (chance(20)) {
        dir_->virtualMacConfigDel(protocol);
      } else if (Ptr<VirtualMacConfig> const child = dir_->virtualMacConfigIs(protocol); chance(30)) {
        child->virtualMacEntryDel(key);
      } else {
        child->virtualMacEntryIs(key, chance(50));
      }
    }
  }

  void compare(std::ostringstream& problem) const override {
    Config const* copy = nullptr;
    VirtualMacConfig const* copyVmc = nullptr;
    VirtualMacConfigDir const* copyDir = nullptr;
    for (auto const& e : subscriber_->entities()) {
      if (auto* c = dynamic_cast<Config*>(e.ptr())) copy = c;
      if (auto* v = dynamic_cast<VirtualMacConfig*>(e.ptr()); v && !v->parent()) copyVmc = v;
      if (auto* d = dynamic_cast<VirtualMacConfigDir*>(e.ptr())) copyDir = d;
    }
    if (!copy || !copyVmc || !copyDir) {
      problem << "no copy";
    } else {
      compareOne(problem, *config_, copy);
      compareOne(problem, *vmc_, copyVmc);
      compareOne(problem, *dir_, copyDir);
    }
    for (Vor::Entity const* original : roots()) compareOne(problem, *original, copyOf(original));
    if (auto const* tree = dynamic_cast<GenericConfig const*>(copyOf(tree_.ptr()))) copiesHaveAgents(problem, *tree);
    problem << doublesDiffer();
  }

  // The doubles of the roots, compared by their bits (a text form would let a NaN's payload or a
  // zero's sign pass).
  std::string doublesDiffer() const {
    auto const* p = dynamic_cast<Mlag::ProtoStatus const*>(copyOf(proto_.ptr()));
    auto const* h = dynamic_cast<Mlag::Hardware::Status const*>(copyOf(hardware_.ptr()));
    auto const* s = dynamic_cast<MlagP2p::Status const*>(copyOf(peerStatus_.ptr()));
    if (!p || !h || !s) return "";
    auto const same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    std::ostringstream out;
    if (!same(proto_->lastStateChangeTime(), p->lastStateChangeTime())) out << "\n  lastStateChangeTime bits";
    if (!same(proto_->peerMonotonicOffset(), p->peerMonotonicOffset())) out << "\n  peerMonotonicOffset bits";
    if (!same(proto_->portsErrdisabledWhen(), p->portsErrdisabledWhen())) out << "\n  portsErrdisabledWhen bits";
    if (!same(hardware_->reloadDelay(), h->reloadDelay())) out << "\n  reloadDelay bits";
    if (!same(peerStatus_->heartbeat(), s->heartbeat())) out << "\n  heartbeat bits";
    if (auto const* port = dynamic_cast<MlagP2p::Bridging::Topology::TopoPortStatus const*>(copyOf(lonePort_.ptr()));
        port && !same(lonePort_->lowerAgingTimeReport(), port->lowerAgingTimeReport())) {
      out << "\n  lowerAgingTimeReport bits";
    }
    // Each member status's time, the lone one's and those of the directory's children.
    auto const sameTime = [&](MlagP2p::Lag::EthPhyIntfLagStatus const& a, MlagP2p::Lag::EthPhyIntfLagStatus const* b) {
      if (b && !same(a.memberTime(), b->memberTime())) out << "\n  memberTime bits of " << a.fullName();
    };
    sameTime(*loneLagMember_, dynamic_cast<MlagP2p::Lag::EthPhyIntfLagStatus const*>(copyOf(loneLagMember_.ptr())));
    if (auto const* members = dynamic_cast<MlagP2p::Lag::Status const*>(copyOf(lagMembers_.ptr()))) {
      for (auto const& entry : lagMembers_->phyIntf()) sameTime(*entry.value, members->phyIntf(entry.key).ptr());
    }
    return out.str();
  }

  Ptr<Config> config_ = Mlag::configFactory("mlag");
  Ptr<VirtualMacConfig> vmc_ = new VirtualMacConfig("vrrp");
  Ptr<VirtualMacConfigDir> dir_ = Mlag::virtualMacConfigDirFactory("virtualMac");
  Ptr<Mlag::Status> status_ = Mlag::statusFactory("status");
  Ptr<Mlag::ProtoStatus> proto_ = Mlag::protoStatusFactory("proto");
  Ptr<Mlag::Hardware::Status> hardware_ = Mlag::Hardware::statusFactory("hardware");
  Ptr<Mlag::HostTable> table_ = Mlag::hostTableFactory("hosts");
  Ptr<Mlag::TunnelStatus> tunnel_ = Mlag::tunnelStatusFactory("tunnel");
  Ptr<Mlag::TunnelConfig> tunnelConfig_ = Mlag::tunnelConfigFactory("tunnelConfig");
  Ptr<Mlag::TunnelCellStatus> cell_ = Mlag::tunnelCellStatusFactory("cell");
  Ptr<MlagP2p::Status> peerStatus_ = MlagP2p::statusFactory("peerStatus");
  Ptr<MlagP2p::EthIntfStatusDir> peerStatuses_ = MlagP2p::ethIntfStatusDirFactory("peerIntfStatus");
  Ptr<MlagP2p::EthIntfConfigDir> peerConfigs_ = MlagP2p::ethIntfConfigDirFactory("peerIntfConfig");
  Ptr<MlagP2p::HostTable> peerHosts_ = MlagP2p::hostTableFactory("peerHosts");
  Ptr<MlagP2p::EthIntfStatus> peerLone_ = new MlagP2p::EthIntfStatus("Ethernet49", 7);
  Ptr<MlagP2p::Bridging::Config> switchport_ = MlagP2p::Bridging::configFactory("switchport");
  Ptr<MlagP2p::Bridging::VlanStatus> vlans_ = MlagP2p::Bridging::vlanStatusFactory("vlans");
  Ptr<MlagP2p::Bridging::Topology::Status> topologies_ = MlagP2p::Bridging::Topology::statusFactory("topologies");
  Ptr<MlagP2p::Bridging::SwitchIntfConfig> loneEntry_ = new MlagP2p::Bridging::SwitchIntfConfig(7);
  Ptr<MlagP2p::Bridging::Topology::TopoStatus> loneTopology_ = new MlagP2p::Bridging::Topology::TopoStatus("lone");
  Ptr<MlagP2p::Bridging::Topology::TopoPortStatus> lonePort_ =
      new MlagP2p::Bridging::Topology::TopoPortStatus(5, 7, MlagP2p::Bridging::Topology::learning);
  Ptr<MlagP2p::Lacp::LacpDir> lacp_ = MlagP2p::Lacp::lacpDirFactory("lacp");
  Ptr<MlagP2p::Lag::Config> lagConfig_ = MlagP2p::Lag::configFactory("lagConfig");
  Ptr<MlagP2p::Lag::EthLagIntfStatusDir> lagStatuses_ = MlagP2p::Lag::ethLagIntfStatusDirFactory("lagStatuses");
  Ptr<MlagP2p::Lag::Status> lagMembers_ = MlagP2p::Lag::statusFactory("lagMembers");
  Ptr<MlagP2p::Lag::EthLagIntfStatus> loneLag_ = new MlagP2p::Lag::EthLagIntfStatus("Port-Channel9", 3);
  Ptr<MlagP2p::Lag::EthPhyIntfLagConfig> loneLagConfig_ = new MlagP2p::Lag::EthPhyIntfLagConfig("Ethernet9");
  Ptr<MlagP2p::Lag::EthPhyIntfLagStatus> loneLagMember_ = new MlagP2p::Lag::EthPhyIntfLagStatus("Ethernet9");
  // The tree's nodes stand up to this many levels below its root.
  static constexpr int kTreeDepth = 4;
  Ptr<GenericConfig> tree_ = MlagP2p::ConfigCheck::genericConfigFactory("tree");
  std::vector<Ptr<CauseStatus>> causes_ = {MlagP2p::Errdisable::causeStatusFactory("bpduguard"),
                                           MlagP2p::Errdisable::causeStatusFactory("link-flap")};
  std::vector<Vor::Name> nodeNames_;
  std::vector<std::string> textKeys_;
  std::vector<Vor::Name> counterNames_;
  std::vector<Vor::Name> peerIntfs_;
  std::vector<Vor::String8> mlagIntfs_;
  std::vector<Ptr<Interface::EthIntfStatus>> ethStatus_;
  std::vector<Ptr<Interface::VlanIntfStatus>> vlanStatus_;
  std::vector<Ptr<Interface::EthIntfConfig>> ethConfig_;
  std::vector<Ptr<Interface::VlanIntfConfig>> vlanConfig_;
  std::vector<Vor::String8> protocols_;
  std::vector<Orvek::IntfId> intfs_;
  std::vector<Mlag::HostEntryKey> hosts_;
};

// A tunnel status mounted on two connections; the copy at the end of the first is mounted onward
// on a third. Each original connection's output varies on its own; every copy converges.
class RelayRun {
 public:
  explicit RelayRun(unsigned seed) : rng_(seed), seed_(seed) {
    first_->onMountIs([this](Ptr<Vor::Entity> const& copy) { relayOut_->mount(copy); });
    for (char const* n : {"vxlan1", "vtep-a", "", "x"}) names_.emplace_back(n);
  }

  std::string go(int operations) {
    toFirst_->mount(tunnel_);
    toSecond_->mount(tunnel_);
    for (int i = 0; i < operations; ++i) step();
    return drainAndCompare();
  }

 private:
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  U64 count64() { return pick(0, 3) == 0 ? ~0ull : (U64(rng_()) << 32) | U64(pick(0, 3)); }

  void step() {
    Vor::Name const& name = names_[std::size_t(pick(0, int(names_.size()) - 1))];
    switch (pick(0, 13)) {
      case 0: tunnel_->rxPktsIs(count64()); break;
      case 1: tunnel_->decPktsIs(count64()); break;
      case 2: tunnel_->encDecPktsDel(name); break;
      case 3:
        tunnel_->encDecPktsDel(name);
        tunnel_->encDecPktsIs(name)->encPktsIs(count64());
        break;
      case 4:
      case 5: tunnel_->encDecPktsIs(name)->decPktsIs(count64()); break;
      case 6: pairFirst_.end(0).capacityIs(std::size_t(pick(0, 3)) * 20000); break;
      case 7: pairSecond_.end(0).capacityIs(std::size_t(pick(0, 3)) * 20000); break;
      case 8: pairRelay_.end(0).capacityIs(std::size_t(pick(0, 3)) * 20000); break;
      case 9: first_->poll(); break;
      case 10: second_->poll(); break;
      case 11: third_->poll(); break;
      case 12: relayOut_->poll(); break;
      default:
        toFirst_->poll();
        toSecond_->poll();
        break;
    }
  }

  std::string drainAndCompare() {
    for (auto* p : {&pairFirst_, &pairSecond_, &pairRelay_}) p->end(0).capacityIs(1 << 24);
    int quiet = 0;
    for (int i = 0; i < 10000 && quiet < 3; ++i) {
      std::size_t moved = 0;
      for (auto const& end : {toFirst_, first_, toSecond_, second_, relayOut_, third_}) moved += end->poll();
      quiet = moved == 0 ? quiet + 1 : 0;
    }
    std::ostringstream problem;
    if (quiet < 3) problem << "the ends never went quiet; ";
    for (auto const& [what, end] : {std::pair<char const*, Vor::AttrLogConnection*>{"first", first_.ptr()},
                                    {"second", second_.ptr()}, {"relayed", third_.ptr()}}) {
      Vor::Entity const* copy = nullptr;
      for (auto const& e : end->entities())
        if (dynamic_cast<Mlag::TunnelStatus const*>(e.ptr())) copy = e.ptr();
      if (!copy) {
        problem << "\n  no " << what << " copy";
        continue;
      }
      Vor::String8 const difference = Vor::reflectiveDifference(*tunnel_, *copy);
      if (!difference.empty()) problem << "\n  " << what << ": " << difference;
      if (end->refused() != 0) problem << "\n  " << what << " refused " << end->refused() << ": " << end->lastError();
    }
    std::string const out = problem.str();
    return out.empty() ? out : "seed " + std::to_string(seed_) + ": " + out;
  }

  std::mt19937 rng_;
  unsigned seed_;
  Vor::LocalConnectionPair pairFirst_{1 << 20};
  Vor::LocalConnectionPair pairSecond_{1 << 20};
  Vor::LocalConnectionPair pairRelay_{1 << 20};
  Ptr<Vor::AttrLogConnection> toFirst_ = new Vor::AttrLogConnection(pairFirst_.end(0).out(), pairFirst_.end(0).in(), 0);
  Ptr<Vor::AttrLogConnection> first_ = new Vor::AttrLogConnection(pairFirst_.end(1).out(), pairFirst_.end(1).in(), 1);
  Ptr<Vor::AttrLogConnection> toSecond_ = new Vor::AttrLogConnection(pairSecond_.end(0).out(), pairSecond_.end(0).in(), 0);
  Ptr<Vor::AttrLogConnection> second_ = new Vor::AttrLogConnection(pairSecond_.end(1).out(), pairSecond_.end(1).in(), 1);
  Ptr<Vor::AttrLogConnection> relayOut_ = new Vor::AttrLogConnection(pairRelay_.end(0).out(), pairRelay_.end(0).in(), 0);
  Ptr<Vor::AttrLogConnection> third_ = new Vor::AttrLogConnection(pairRelay_.end(1).out(), pairRelay_.end(1).in(), 1);
  Ptr<Mlag::TunnelStatus> tunnel_ = Mlag::tunnelStatusFactory("tunnel");
  std::vector<Vor::Name> names_;
};

// One run over an IGMP snooping tree: a root with a few VLANs and a VLAN without its parent,
// changed at random at every level while the output fills and empties.
class IgmpRun : public TestSupport::RandomRun {
 public:
  explicit IgmpRun(unsigned seed) : RandomRun(seed) {
    subscriber_->readOnlyCopiesIs(seed % 4 >= 2);
    for (U16 n : {1, 2, 100, 4094}) vlans_.emplace_back(n);
    for (U8 i = 1; i <= 4; ++i) macs_.emplace_back(0x01, 0x00, 0x5e, 0, 0, i);
    for (U32 i = 1; i <= 4; ++i) ips_.push_back(Orvek::IpAddr::fromHostOrder(0xe0000000u | i));
    for (int i = 1; i <= 4; ++i) intfs_.emplace_back("Ethernet" + std::to_string(i));
  }
  ~IgmpRun() override {
    root_->isNondestructingIs(false);
    lone_->isNondestructingIs(false);
    for (auto const& e : subscriber_->entities()) e->isNondestructingIs(false);
  }

  std::string go(int operations) { return RandomRun::go(operations, 40, 1500, 4000); }

 private:
  void mountAll() override {
    publisher_->mount(root_);
    publisher_->mount(lone_);
  }

  template <class T>
  T const& any(std::vector<T> const& v) {
    return v[std::size_t(pick(0, int(v.size()) - 1))];
  }
  // A source's time: both zeros, a NaN, plain numbers.
  double sourceTime() {
    static double const values[] = {0.0, -0.0, std::numeric_limits<double>::quiet_NaN(), 1.5, -2.25};
    return values[pick(0, 4)];
  }
  // A mode's time: a NaN or a plain number; no negative zero, which a value's equality takes for
  // the other zero, so that a copy may keep the zero it has.
  double modeTime() {
    static double const values[] = {0.0, std::numeric_limits<double>::quiet_NaN(), 3.5, 1e9};
    return values[pick(0, 3)];
  }
  // The VLAN a change goes to: one of the root's (made when absent), or the lone one.
  Ptr<Igmp::SyncVlanStatus> vlanOf() {
    if (chance(20)) return lone_;
    return root_->vlanStatusIs(any(vlans_));
  }

  void treeStep() {
    switch (pick(0, 19)) {
      case 0: root_->vlanStatusIs(any(vlans_)); break;
      case 1: root_->vlanStatusDel(any(vlans_)); break;
      case 2:
        if (chance(30)) {
          vlanOf()->routerIntfDel(any(intfs_));
        } else {
          vlanOf()->routerIntfIs(any(intfs_), chance(50));
        }
        break;
      case 3: vlanOf()->ethGroupIs(any(macs_))->groupIntfIs(any(intfs_))->intfAddrIs(any(ips_), chance(50)); break;
      case 4: {
        Ptr<Igmp::SyncVlanStatus> const v = vlanOf();
        Ptr<Igmp::EthernetGroup> const g = v->ethGroup(any(macs_));
        if (!g || chance(30)) {
          v->ethGroupDel(any(macs_));
        } else if (Ptr<Igmp::InterfaceStatus> const i = g->groupIntf(any(intfs_)); !i || chance(40)) {
          g->groupIntfDel(any(intfs_));
        } else {
          i->intfAddrDel(any(ips_));
        }
        break;
      }
      case 5:
      case 6: vlanOf()->querierStatusIs(any(ips_)); break;
      case 7:
        if (Ptr<Igmp::SyncQuerierStatus> const q = vlanOf()->querierStatus()) q->intfIdIs(any(intfs_));
        break;
      case 8: vlanOf()->querierStatusDel(); break;
      case 9:
      case 10:
        reporter()->modeIs(Igmp::IgmpV3ModeState(static_cast<Gmp::Igmp::IgmpFilterMode>(pick(0, 1)), modeTime()));
        break;
      case 11:
      case 12:
      case 13: reporter()->srcIs(any(ips_), sourceTime()); break;
      case 14: {
        // A source removed and put back at once: one key owed, sent as it stands.
        Ptr<Igmp::ReporterStatus> const r = reporter();
        Orvek::IpAddr const& a = any(ips_);
        r->srcDel(a);
        if (chance(70)) r->srcIs(a, sourceTime());
        break;
      }
      case 15: {
        Ptr<Igmp::SyncVlanStatus> const v = vlanOf();
        Ptr<Igmp::GroupMembershipStatus> const m = v->negStatus(any(ips_));
        if (!m || chance(30)) {
          v->negStatusDel(any(ips_));
        } else if (Ptr<Igmp::IntfMembershipStatus> const i = m->intfStatus(any(intfs_)); !i || chance(40)) {
          m->intfStatusDel(any(intfs_));
        } else {
          i->repStatusDel(any(ips_));
        }
        break;
      }
      case 16:
        switch (pick(0, 4)) {
          case 0: vlanOf()->negStatusDelAll(); break;
          case 1: vlanOf()->ethGroupDelAll(); break;
          case 2: vlanOf()->routerIntfDelAll(); break;
          case 3: reporter()->srcDelAll(); break;
          default:
            if (chance(30)) root_->vlanStatusDelAll();
            break;
        }
        break;
      case 17: vlanOf()->isNondestructingIs(chance(50)); break;
      case 18: publisher_->remount(chance(70) ? static_cast<Vor::Entity const*>(root_.ptr()) : lone_.ptr()); break;
      default: {
        // A child made and removed, or removed and made again under one key, before a drain.
        Ptr<Igmp::SyncVlanStatus> const v = vlanOf();
        Orvek::IpAddr const& g = any(ips_);
        v->negStatusDel(g);
        v->negStatusIs(g)->intfStatusIs(any(intfs_));
        break;
      }
    }
  }
  Ptr<Igmp::ReporterStatus> reporter() {
    return vlanOf()->negStatusIs(any(ips_))->intfStatusIs(any(intfs_))->repStatusIs(any(ips_));
  }

  void step() override {
    int const what = pick(0, 99);
    if (what < 70) {
      treeStep();
    } else if (what < 80) {
      static std::size_t const capacities[] = {0, 100, 32767, 32768, 40000, 65536, 300000, 1 << 20};
      std::size_t capacity = capacities[pick(0, 7)];
      if (chance(30)) capacity += pair_.end(0).inFlight();
      pair_.end(0).capacityIs(capacity);
    } else if (what < 84) {
      pair_.end(0).holdIs(!pair_.end(0).hold());
    } else if (what < 87) {
      publisher_->holdIs(chance(50));
    } else if (what < 97) {
      subscriber_->poll();
    } else {
      publisher_->poll();
    }
  }

  void compare(std::ostringstream& problem) const override {
    compareOne(problem, *root_, copyOf(root_.ptr()));
    compareOne(problem, *lone_, copyOf(lone_.ptr()));
    auto const* root = dynamic_cast<Igmp::Status const*>(copyOf(root_.ptr()));
    if (root) {
      for (auto const& entry : root_->vlanStatus()) sourcesDiffer(problem, *entry.value, root->vlanStatus(entry.key).ptr());
    }
    sourcesDiffer(problem, *lone_, dynamic_cast<Igmp::SyncVlanStatus const*>(copyOf(lone_.ptr())));
  }
  // The sources' times of a VLAN, compared by their bits (a text form lets a zero's sign pass).
  static void sourcesDiffer(std::ostringstream& problem, Igmp::SyncVlanStatus const& a, Igmp::SyncVlanStatus const* b) {
    if (!b) return;
    for (auto const& m : a.negStatus()) {
      Ptr<Igmp::GroupMembershipStatus> const mb = b->negStatus(m.key);
      if (!mb) return;
      for (auto const& i : m.value->intfStatus()) {
        Ptr<Igmp::IntfMembershipStatus> const ib = mb->intfStatus(i.key);
        if (!ib) return;
        for (auto const& r : i.value->repStatus()) {
          Ptr<Igmp::ReporterStatus> const rb = ib->repStatus(r.key);
          if (!rb) return;
          for (auto const& src : r.value->src()) {
            double const x = src.value->value();
            double const y = rb->src(src.key);
            if (std::memcmp(&x, &y, sizeof x) != 0) problem << "\n  a source's time differs in its bits";
          }
        }
      }
    }
  }

  Ptr<Igmp::Status> root_ = Igmp::statusFactory("igmp");
  Ptr<Igmp::SyncVlanStatus> lone_ = new Igmp::SyncVlanStatus(Bridging::VlanId(7));
  std::vector<Bridging::VlanId> vlans_;
  std::vector<Orvek::EthAddr> macs_;
  std::vector<Orvek::IpAddr> ips_;
  std::vector<Orvek::IntfId> intfs_;
};

TEST(AttrLogConvergence, AnIgmpSnoopingTreeEqualsItsOriginalAfterRandomChangesAtEveryLevel) {
  constexpr int kOperations = 8000;
  constexpr unsigned kSeeds = 40;
  for (unsigned seed = 1; seed <= kSeeds; ++seed) {
    IgmpRun run(seed);
    EXPECT_EQ(run.go(kOperations), "") << "seed " << seed;
  }
}

TEST(AttrLogConvergence, ATunnelOnTwoConnectionsAndItsCopyMountedOnwardConvergeEverywhere) {
  constexpr int kOperations = 3000;
  constexpr unsigned kSeeds = 12;
  for (unsigned seed = 1; seed <= kSeeds; ++seed) {
    RelayRun run(seed);
    EXPECT_EQ(run.go(kOperations), "") << "seed " << seed;
  }
}

TEST(AttrLogConvergence, ACopyEqualsItsOriginalAfterRandomChangesUnderAVaryingOutput) {
  constexpr int kOperations = 10000;
  constexpr unsigned kSeeds = 16;
  for (unsigned seed = 1; seed <= kSeeds; ++seed) {
    MountedPair run(seed);
    std::string const problem = run.go(kOperations);
    EXPECT_EQ(problem, "") << "seed " << seed;
  }
}

}  // namespace
