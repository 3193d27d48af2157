// The entities the connection fuzz target mounts, made and mounted the same way by the target and
// by the seed maker, so that the recorded traffic's entity ids are those of the target's mounts.
//
// They come in groups, one model area each. The last byte of an input chooses what the target
// mounts: 0xFF every group, in order; any other byte the one group it names (the byte modulo
// kGroups), so that an input pays for the set-up of one area alone. The first group mounted takes
// the same ids either way.
#pragma once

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

namespace FuzzEntities {

enum Group : int {
  kConfig,         // Mlag::Config
  kVirtualMac,     // a Mlag::VirtualMacConfigDir with a child, a lone Mlag::VirtualMacConfig
  kStatus,         // Mlag::Status with the interface entities it refers to
  kStatusTables,   // Mlag::ProtoStatus, Mlag::Hardware::Status, Mlag::HostTable
  kTunnel,         // Mlag::TunnelStatus with two counters, a counter without its parent
  kTunnelConfig,   // Mlag::TunnelConfig, Mlag::TunnelCellStatus
  kPeerStatus,     // MlagP2p::Status, MlagP2p::HostTable
  kPeerIntf,       // the two interface directories with a child each, an interface status without
                   // its parent
  kSwitchport,     // the peer switchport configuration with an entry and VLAN status, a lone entry
  kTopology,       // the peer topologies with a topology and a port, a lone topology and port
  kLacp,           // the LACP partners and the member configurations with a child, a lone member
                   // configuration
  kLag,            // the LAG interface statuses and member statuses with a child each, a lone LAG
                   // status and member status
  kIgmp,           // an IGMP snooping tree: a VLAN with an entity of every type under it
  kTree,           // a configuration tree three levels deep
  kCauses,         // two error-disable cause statuses
  kGroups
};

// What an input's last byte asks to be mounted: one group, or every group.
constexpr U8 kEverything = 0xFF;
struct Selection {
  int group = kConfig;
  bool everything = false;
};
inline Selection selectionOf(U8 selector) { return {selector % kGroups, selector == kEverything}; }

struct Mounted {
  Vor::Ptr<Mlag::Config> config;
  Vor::Ptr<Mlag::VirtualMacConfigDir> dir;
  Vor::Ptr<Mlag::VirtualMacConfig> lone;
  Vor::Ptr<Mlag::Status> status;
  Vor::Ptr<Mlag::ProtoStatus> proto;
  Vor::Ptr<Mlag::Hardware::Status> hardware;
  Vor::Ptr<Mlag::HostTable> hosts;
  Vor::Ptr<Interface::EthIntfStatus> peerLink;
  Vor::Ptr<Interface::VlanIntfStatus> local;
  Vor::Ptr<Mlag::TunnelStatus> tunnel;
  Vor::Ptr<Mlag::TunnelConfig> tunnelConfig;
  Vor::Ptr<Mlag::TunnelCellStatus> cell;
  Vor::Ptr<Mlag::TunnelStatus::EncDecCounter> counter;
  Vor::Ptr<MlagP2p::Status> peerStatus;
  Vor::Ptr<MlagP2p::EthIntfStatusDir> peerIntfStatus;
  Vor::Ptr<MlagP2p::EthIntfConfigDir> peerIntfConfig;
  Vor::Ptr<MlagP2p::HostTable> peerHosts;
  Vor::Ptr<MlagP2p::EthIntfStatus> peerIntf;
  Vor::Ptr<MlagP2p::Bridging::Config> switchport;
  Vor::Ptr<MlagP2p::Bridging::VlanStatus> vlans;
  Vor::Ptr<MlagP2p::Bridging::Topology::Status> topologies;
  Vor::Ptr<MlagP2p::Bridging::SwitchIntfConfig> loneEntry;
  Vor::Ptr<MlagP2p::Bridging::Topology::TopoStatus> loneTopology;
  Vor::Ptr<MlagP2p::Bridging::Topology::TopoPortStatus> lonePort;
  Vor::Ptr<MlagP2p::Lacp::LacpDir> lacp;
  Vor::Ptr<MlagP2p::Lag::Config> lagConfig;
  Vor::Ptr<MlagP2p::Lag::EthLagIntfStatusDir> lagStatuses;
  Vor::Ptr<MlagP2p::Lag::Status> lagMembers;
  Vor::Ptr<MlagP2p::Lag::EthLagIntfStatus> loneLag;
  Vor::Ptr<MlagP2p::Lag::EthPhyIntfLagConfig> loneLagConfig;
  Vor::Ptr<MlagP2p::Lag::EthPhyIntfLagStatus> loneLagMember;
  // An IGMP snooping tree: one VLAN with a router port, an Ethernet group with a member interface,
  // a querier and a group membership down to a reporter with a mode and a source.
  Vor::Ptr<MlagP2p::IgmpSnooping::Status> igmp;
  Vor::Ptr<MlagP2p::IgmpSnooping::SyncVlanStatus> vlan;
  Vor::Ptr<MlagP2p::IgmpSnooping::ReporterStatus> reporter;
  // A configuration tree three levels deep, a name in both of the root's child collections, and
  // two cause statuses.
  Vor::Ptr<MlagP2p::ConfigCheck::GenericConfig> tree;
  Vor::Ptr<MlagP2p::Errdisable::CauseStatus> causes[2];
  bool mounted[kGroups] = {};

  // Every entity of the groups mounted, the interface entities the references made known and the
  // children included.
  std::vector<Vor::Entity const*> all() const {
    std::vector<Vor::Entity const*> out;
    auto const add = [&out](std::initializer_list<Vor::Entity const*> entities) {
      out.insert(out.end(), entities.begin(), entities.end());
    };
    if (mounted[kConfig]) add({config.ptr()});
    if (mounted[kVirtualMac]) add({dir.ptr(), dir->virtualMacConfig("vrrp").ptr(), lone.ptr()});
    if (mounted[kStatus]) add({status.ptr(), peerLink.ptr(), local.ptr()});
    if (mounted[kStatusTables]) add({proto.ptr(), hardware.ptr(), hosts.ptr()});
    if (mounted[kTunnel]) {
      add({tunnel.ptr(), tunnel->encDecPkts("vtep1").ptr(), tunnel->encDecPkts("vtep2").ptr(), counter.ptr()});
    }
    if (mounted[kTunnelConfig]) add({tunnelConfig.ptr(), cell.ptr()});
    if (mounted[kPeerStatus]) add({peerStatus.ptr(), peerHosts.ptr()});
    if (mounted[kPeerIntf]) {
      add({peerIntfStatus.ptr(), peerIntfStatus->intf("Ethernet1").ptr(), peerIntfConfig.ptr(),
           peerIntfConfig->intf("Ethernet1").ptr(), peerIntf.ptr()});
    }
    if (mounted[kSwitchport]) {
      add({switchport.ptr(), switchport->switchIntfConfig(1).ptr(), vlans.ptr(), loneEntry.ptr()});
    }
    if (mounted[kTopology]) {
      add({topologies.ptr(), topologies->topoStatus("t").ptr(), topologies->topoStatus("t")->topoPortStatus(5).ptr(),
           loneTopology.ptr(), loneTopology->topoPortStatus(6).ptr(), lonePort.ptr()});
    }
    if (mounted[kLacp]) add({lacp.ptr(), lagConfig.ptr(), lagConfig->phyIntf("Ethernet1").ptr(), loneLagConfig.ptr()});
    if (mounted[kLag]) {
      add({lagStatuses.ptr(), lagStatuses->intfStatus("Port-Channel1").ptr(), lagMembers.ptr(),
           lagMembers->phyIntf("Ethernet1").ptr(), loneLag.ptr(), loneLagMember.ptr()});
    }
    if (mounted[kIgmp]) {
      add({igmp.ptr(), vlan.ptr(), vlan->querierStatus().ptr(), reporter.ptr()});
      for (auto const& g : vlan->ethGroup()) {
        out.push_back(g.value.ptr());
        for (auto const& i : g.value->groupIntf()) out.push_back(i.value.ptr());
      }
      for (auto const& m : vlan->negStatus()) {
        out.push_back(m.value.ptr());
        for (auto const& i : m.value->intfStatus()) out.push_back(i.value.ptr());
      }
    }
    if (mounted[kTree]) {
      out.push_back(tree.ptr());
      treeNodes(tree.ptr(), out);
    }
    if (mounted[kCauses]) add({causes[0].ptr(), causes[1].ptr()});
    return out;
  }

 private:
  static void treeNodes(MlagP2p::ConfigCheck::GenericConfig const* node, std::vector<Vor::Entity const*>& out) {
    for (auto const* children : {&node->nestedIntfConfig(), &node->nestedGlobalConfig()}) {
      for (auto const& entry : *children) {
        out.push_back(entry.value.ptr());
        treeNodes(entry.value.ptr(), out);
      }
    }
  }
};

// Makes the entities of `group` and mounts them on `end`.
inline void mountGroup(Mounted& m, Vor::AttrLogConnection& end, int group) {
  m.mounted[group] = true;
  namespace Topology = MlagP2p::Bridging::Topology;
  switch (group) {
    case kConfig:
      m.config = Mlag::configFactory("mlag");
      m.config->intfConfigIs(Orvek::IntfId("Port-Channel10"), Mlag::IntfConfig("Mlag10"));
      end.mount(m.config);
      break;
    case kVirtualMac:
      m.dir = Mlag::virtualMacConfigDirFactory("vmac");
      m.dir->virtualMacConfigIs("vrrp")->virtualMacEntryIs(Mlag::HostEntryKey(10, Orvek::EthAddr(0, 0, 0, 0, 0, 1)),
                                                           true);
      m.lone = new Mlag::VirtualMacConfig("varp");
      end.mount(m.dir);
      end.mount(m.lone);
      break;
    case kStatus:
      m.status = Mlag::statusFactory("status");
      m.peerLink = new Interface::EthIntfStatus("Ethernet49");
      m.local = new Interface::VlanIntfStatus("Vlan4094");
      m.status->peerLinkIntfIs(m.peerLink);
      m.status->localInterfaceIs(m.local);
      m.status->intfStatusIs(Orvek::IntfId("Port-Channel10"), Mlag::IntfStatus());
      m.status->negotiationStatusIs("negotiating");
      end.mount(m.status);
      break;
    case kStatusTables:
      m.proto = Mlag::protoStatusFactory("proto");
      m.proto->mlagToRemoteIntfIs("", Orvek::IntfId("Ethernet1"));
      m.hardware = Mlag::Hardware::statusFactory("hardware");
      m.hosts = Mlag::hostTableFactory("hosts");
      m.hosts->hostEntryIs(Mlag::HostEntry(Mlag::HostEntryKey(10, Orvek::EthAddr(0, 0x1c, 0x73, 0, 0, 1)), "Ethernet1",
                                           1, 2.5, Bridging::EntryType::learnedDynamicMac));
      end.mount(m.proto);
      end.mount(m.hardware);
      end.mount(m.hosts);
      break;
    case kTunnel:
      m.tunnel = Mlag::tunnelStatusFactory("tunnel");
      m.tunnel->rxPktsIs(~0ull);
      m.tunnel->encDecPktsIs("vtep1")->encPktsIs(1ull << 40);
      m.tunnel->encDecPktsIs("vtep2");
      m.counter = new Mlag::TunnelStatus::EncDecCounter("counter");
      end.mount(m.tunnel);
      end.mount(m.counter);
      break;
    case kTunnelConfig:
      m.tunnelConfig = Mlag::tunnelConfigFactory("tunnelConfig");
      m.cell = Mlag::tunnelCellStatusFactory("cell");
      end.mount(m.tunnelConfig);
      end.mount(m.cell);
      break;
    case kPeerStatus:
      m.peerStatus = MlagP2p::statusFactory("peerStatus");
      m.peerStatus->domainIdIs("pod1");
      m.peerStatus->intfStatusIs("Mlag10", MlagP2p::IntfStatus());
      m.peerHosts = MlagP2p::hostTableFactory("peerHosts");
      m.peerHosts->hostEntryIs(MlagP2p::HostEntry(MlagP2p::HostEntryKey(10, Orvek::EthAddr(0, 0x1c, 0x73, 0, 0, 1)),
                                                  "Ethernet1", 1, 2.5, MlagP2p::Bridging::peerDynamicMac));
      end.mount(m.peerStatus);
      end.mount(m.peerHosts);
      break;
    case kPeerIntf:
      m.peerIntfStatus = MlagP2p::ethIntfStatusDirFactory("peerIntfStatus");
      m.peerIntfStatus->intfIs("Ethernet1", 3)->deviceNameIs("et1");
      m.peerIntfConfig = MlagP2p::ethIntfConfigDirFactory("peerIntfConfig");
      m.peerIntfConfig->intfIs("Ethernet1")->adminEnabledIs(true);
      m.peerIntf = new MlagP2p::EthIntfStatus("Ethernet2", 5);
      end.mount(m.peerIntfStatus);
      end.mount(m.peerIntfConfig);
      end.mount(m.peerIntf);
      break;
    case kSwitchport: {
      m.switchport = MlagP2p::Bridging::configFactory("switchport");
      Vor::Ptr<MlagP2p::Bridging::SwitchIntfConfig> const entry = m.switchport->switchIntfConfigIs(1);
      entry->trunkGroupIs("g", true);
      entry->privateVlanMappingIs(Bridging::VlanId(10), true);
      m.vlans = MlagP2p::Bridging::vlanStatusFactory("vlans");
      m.vlans->vlansWithCpuIs(Bridging::VlanId(4094), true);
      m.loneEntry = new MlagP2p::Bridging::SwitchIntfConfig(2);
      end.mount(m.switchport);
      end.mount(m.vlans);
      end.mount(m.loneEntry);
      break;
    }
    case kTopology:
      m.topologies = Topology::statusFactory("topologies");
      m.topologies->topoStatusIs("t")->topoPortStatusIs(5, 7, Topology::learning)->fdbFlushReportIs(3);
      m.loneTopology = new Topology::TopoStatus("lone");
      m.loneTopology->topoPortStatusIs(6, 1, Topology::forwarding);
      m.lonePort = new Topology::TopoPortStatus(9, 2, Topology::discarding);
      end.mount(m.topologies);
      end.mount(m.loneTopology);
      end.mount(m.lonePort);
      break;
    case kLacp:
      m.lacp = MlagP2p::Lacp::lacpDirFactory("lacp");
      m.lacp->lacpRemoteLagIdIs("po1", MlagP2p::Lacp::LacpRemoteLagId(Orvek::EthAddr(0, 0x1c, 0x73, 0, 0, 9), 1));
      m.lagConfig = MlagP2p::Lag::configFactory("lagConfig");
      m.lagConfig->phyIntfIs("Ethernet1")->mlagIs("Mlag1");
      m.loneLagConfig = new MlagP2p::Lag::EthPhyIntfLagConfig("Ethernet2");
      end.mount(m.lacp);
      end.mount(m.lagConfig);
      end.mount(m.loneLagConfig);
      break;
    case kLag: {
      m.lagStatuses = MlagP2p::Lag::ethLagIntfStatusDirFactory("lagStatuses");
      Vor::Ptr<MlagP2p::Lag::EthLagIntfStatus> const lag = m.lagStatuses->intfStatusIs("Port-Channel1", 2);
      lag->memberIs("Ethernet1", true);
      lag->aggSpeedIs(1ull << 35);
      m.lagMembers = MlagP2p::Lag::statusFactory("lagMembers");
      m.lagMembers->phyIntfIs("Ethernet1")->reasonIs("up");
      m.loneLag = new MlagP2p::Lag::EthLagIntfStatus("Port-Channel2", 6);
      m.loneLagMember = new MlagP2p::Lag::EthPhyIntfLagStatus("Ethernet2");
      end.mount(m.lagStatuses);
      end.mount(m.lagMembers);
      end.mount(m.loneLag);
      end.mount(m.loneLagMember);
      break;
    }
    case kIgmp:
      m.igmp = MlagP2p::IgmpSnooping::statusFactory("igmp");
      m.vlan = m.igmp->vlanStatusIs(Bridging::VlanId(10));
      m.vlan->routerIntfIs(Orvek::IntfId("Ethernet1"), true);
      m.vlan->ethGroupIs(Orvek::EthAddr(0x01, 0x00, 0x5e, 0, 0, 1))->groupIntfIs(Orvek::IntfId("Ethernet2"))
          ->intfAddrIs(Orvek::IpAddr::fromHostOrder(0x0a000001), true);
      m.vlan->querierStatusIs(Orvek::IpAddr::fromHostOrder(0x0a000002))->intfIdIs(Orvek::IntfId("Ethernet3"));
      m.reporter = m.vlan->negStatusIs(Orvek::IpAddr::fromHostOrder(0xe0000001))
                       ->intfStatusIs(Orvek::IntfId("Ethernet4"))
                       ->repStatusIs(Orvek::IpAddr::fromHostOrder(0x0a000003));
      m.reporter->modeIs(MlagP2p::IgmpSnooping::IgmpV3ModeState(Gmp::Igmp::filterModeExclude, 2.5));
      m.reporter->srcIs(Orvek::IpAddr::fromHostOrder(0x0a000004), -0.0);
      end.mount(m.igmp);
      break;
    case kTree:
      m.tree = MlagP2p::ConfigCheck::genericConfigFactory("tree");
      m.tree->paramNameIs("mlag");
      m.tree->attrIs("domain", "pod1");
      m.tree->attrCollectionIs(MlagP2p::ConfigCheck::CollectionConfig("vlan", "10"), "trunk");
      m.tree->nestedIntfConfigIs("Ethernet1")->nestedGlobalConfigIs("lacp")->attrIs("mode", "active");
      m.tree->nestedGlobalConfigIs("Ethernet1")->attrIs("speed", "100g");
      end.mount(m.tree);
      break;
    case kCauses:
      m.causes[0] = MlagP2p::Errdisable::causeStatusFactory("bpduguard");
      m.causes[0]->intfStatusIs("Ethernet2", "errdisabled");
      m.causes[1] = MlagP2p::Errdisable::causeStatusFactory("link-flap");
      end.mount(m.causes[0]);
      end.mount(m.causes[1]);
      break;
    default:
      break;
  }
}

// Mounts what `selection` asks.
inline Mounted mountOn(Vor::AttrLogConnection& end, Selection selection) {
  Mounted m;
  for (int group = 0; group < kGroups; ++group) {
    if (selection.everything || group == selection.group) mountGroup(m, end, group);
  }
  return m;
}

}  // namespace FuzzEntities
