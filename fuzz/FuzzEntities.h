// The entities the connection fuzz target mounts, made and mounted the same way by the target and
// by the seed maker, so that the recorded traffic's entity ids are those of the target's mounts.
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

  // Every entity mounted, the interface entities the references made known and the children
  // included.
  std::vector<Vor::Entity const*> all() const {
    std::vector<Vor::Entity const*> out = {
        config.ptr(),   dir.ptr(),          dir->virtualMacConfig("vrrp").ptr(), lone.ptr(),
        status.ptr(),   proto.ptr(),        hardware.ptr(),                      hosts.ptr(),
        peerLink.ptr(), local.ptr(),        tunnel.ptr(),                        tunnel->encDecPkts("vtep1").ptr(),
        tunnel->encDecPkts("vtep2").ptr(), tunnelConfig.ptr(), cell.ptr(),       counter.ptr(),
        peerStatus.ptr(), peerIntfStatus.ptr(), peerIntfStatus->intf("Ethernet1").ptr(), peerIntfConfig.ptr(),
        peerIntfConfig->intf("Ethernet1").ptr(), peerHosts.ptr(), peerIntf.ptr(),
        switchport.ptr(), switchport->switchIntfConfig(1).ptr(), vlans.ptr(), topologies.ptr(),
        topologies->topoStatus("t").ptr(), topologies->topoStatus("t")->topoPortStatus(5).ptr(), loneEntry.ptr(),
        loneTopology.ptr(), loneTopology->topoPortStatus(6).ptr(), lonePort.ptr(),
        lacp.ptr(),     lagConfig.ptr(),    lagConfig->phyIntf("Ethernet1").ptr(), lagStatuses.ptr(),
        lagStatuses->intfStatus("Port-Channel1").ptr(), lagMembers.ptr(), lagMembers->phyIntf("Ethernet1").ptr(),
        loneLag.ptr(),  loneLagConfig.ptr(), loneLagMember.ptr(),
        igmp.ptr(),     vlan.ptr(),         vlan->querierStatus().ptr(),         reporter.ptr(),
        tree.ptr(),     causes[0].ptr(),    causes[1].ptr()};
    for (auto const& g : vlan->ethGroup()) {
      out.push_back(g.value.ptr());
      for (auto const& i : g.value->groupIntf()) out.push_back(i.value.ptr());
    }
    for (auto const& m : vlan->negStatus()) {
      out.push_back(m.value.ptr());
      for (auto const& i : m.value->intfStatus()) out.push_back(i.value.ptr());
    }
    treeNodes(tree.ptr(), out);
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

inline Mounted mountOn(Vor::AttrLogConnection& end) {
  Mounted m;
  m.config = Mlag::configFactory("mlag");
  m.config->intfConfigIs(Orvek::IntfId("Port-Channel10"), Mlag::IntfConfig("Mlag10"));
  m.dir = Mlag::virtualMacConfigDirFactory("vmac");
  m.dir->virtualMacConfigIs("vrrp")->virtualMacEntryIs(Mlag::HostEntryKey(10, Orvek::EthAddr(0, 0, 0, 0, 0, 1)), true);
  m.lone = new Mlag::VirtualMacConfig("varp");
  m.status = Mlag::statusFactory("status");
  m.peerLink = new Interface::EthIntfStatus("Ethernet49");
  m.local = new Interface::VlanIntfStatus("Vlan4094");
  m.status->peerLinkIntfIs(m.peerLink);
  m.status->localInterfaceIs(m.local);
  m.status->intfStatusIs(Orvek::IntfId("Port-Channel10"), Mlag::IntfStatus());
  m.status->negotiationStatusIs("negotiating");
  m.proto = Mlag::protoStatusFactory("proto");
  m.proto->mlagToRemoteIntfIs("", Orvek::IntfId("Ethernet1"));
  m.hardware = Mlag::Hardware::statusFactory("hardware");
  m.hosts = Mlag::hostTableFactory("hosts");
  m.hosts->hostEntryIs(Mlag::HostEntry(Mlag::HostEntryKey(10, Orvek::EthAddr(0, 0x1c, 0x73, 0, 0, 1)), "Ethernet1", 1,
                                       2.5, Bridging::EntryType::learnedDynamicMac));
  m.tunnel = Mlag::tunnelStatusFactory("tunnel");
  m.tunnel->rxPktsIs(~0ull);
  m.tunnel->encDecPktsIs("vtep1")->encPktsIs(1ull << 40);
  m.tunnel->encDecPktsIs("vtep2");
  m.tunnelConfig = Mlag::tunnelConfigFactory("tunnelConfig");
  m.cell = Mlag::tunnelCellStatusFactory("cell");
  m.counter = new Mlag::TunnelStatus::EncDecCounter("counter");
  m.peerStatus = MlagP2p::statusFactory("peerStatus");
  m.peerStatus->domainIdIs("pod1");
  m.peerStatus->intfStatusIs("Mlag10", MlagP2p::IntfStatus());
  m.peerIntfStatus = MlagP2p::ethIntfStatusDirFactory("peerIntfStatus");
  m.peerIntfStatus->intfIs("Ethernet1", 3)->deviceNameIs("et1");
  m.peerIntfConfig = MlagP2p::ethIntfConfigDirFactory("peerIntfConfig");
  m.peerIntfConfig->intfIs("Ethernet1")->adminEnabledIs(true);
  m.peerHosts = MlagP2p::hostTableFactory("peerHosts");
  m.peerHosts->hostEntryIs(MlagP2p::HostEntry(MlagP2p::HostEntryKey(10, Orvek::EthAddr(0, 0x1c, 0x73, 0, 0, 1)),
                                              "Ethernet1", 1, 2.5, MlagP2p::Bridging::peerDynamicMac));
  m.peerIntf = new MlagP2p::EthIntfStatus("Ethernet2", 5);
  namespace Topology = MlagP2p::Bridging::Topology;
  m.switchport = MlagP2p::Bridging::configFactory("switchport");
  Vor::Ptr<MlagP2p::Bridging::SwitchIntfConfig> const entry = m.switchport->switchIntfConfigIs(1);
  entry->trunkGroupIs("g", true);
  entry->privateVlanMappingIs(Bridging::VlanId(10), true);
  m.vlans = MlagP2p::Bridging::vlanStatusFactory("vlans");
  m.vlans->vlansWithCpuIs(Bridging::VlanId(4094), true);
  m.topologies = Topology::statusFactory("topologies");
  m.topologies->topoStatusIs("t")->topoPortStatusIs(5, 7, Topology::learning)->fdbFlushReportIs(3);
  m.loneEntry = new MlagP2p::Bridging::SwitchIntfConfig(2);
  m.loneTopology = new Topology::TopoStatus("lone");
  m.loneTopology->topoPortStatusIs(6, 1, Topology::forwarding);
  m.lonePort = new Topology::TopoPortStatus(9, 2, Topology::discarding);
  m.lacp = MlagP2p::Lacp::lacpDirFactory("lacp");
  m.lacp->lacpRemoteLagIdIs("po1", MlagP2p::Lacp::LacpRemoteLagId(Orvek::EthAddr(0, 0x1c, 0x73, 0, 0, 9), 1));
  m.lagConfig = MlagP2p::Lag::configFactory("lagConfig");
  m.lagConfig->phyIntfIs("Ethernet1")->mlagIs("Mlag1");
  m.lagStatuses = MlagP2p::Lag::ethLagIntfStatusDirFactory("lagStatuses");
  Vor::Ptr<MlagP2p::Lag::EthLagIntfStatus> const lag = m.lagStatuses->intfStatusIs("Port-Channel1", 2);
  lag->memberIs("Ethernet1", true);
  lag->aggSpeedIs(1ull << 35);
  m.lagMembers = MlagP2p::Lag::statusFactory("lagMembers");
  m.lagMembers->phyIntfIs("Ethernet1")->reasonIs("up");
  m.loneLag = new MlagP2p::Lag::EthLagIntfStatus("Port-Channel2", 6);
  m.loneLagConfig = new MlagP2p::Lag::EthPhyIntfLagConfig("Ethernet2");
  m.loneLagMember = new MlagP2p::Lag::EthPhyIntfLagStatus("Ethernet2");
  m.tree = MlagP2p::ConfigCheck::genericConfigFactory("tree");
  m.tree->paramNameIs("mlag");
  m.tree->attrIs("domain", "pod1");
  m.tree->attrCollectionIs(MlagP2p::ConfigCheck::CollectionConfig("vlan", "10"), "trunk");
  m.tree->nestedIntfConfigIs("Ethernet1")->nestedGlobalConfigIs("lacp")->attrIs("mode", "active");
  m.tree->nestedGlobalConfigIs("Ethernet1")->attrIs("speed", "100g");
  m.causes[0] = MlagP2p::Errdisable::causeStatusFactory("bpduguard");
  m.causes[0]->intfStatusIs("Ethernet2", "errdisabled");
  m.causes[1] = MlagP2p::Errdisable::causeStatusFactory("link-flap");
  end.mount(m.config);
  end.mount(m.dir);
  end.mount(m.lone);
  end.mount(m.status);
  end.mount(m.proto);
  end.mount(m.hardware);
  end.mount(m.hosts);
  end.mount(m.tunnel);
  end.mount(m.tunnelConfig);
  end.mount(m.cell);
  end.mount(m.counter);
  end.mount(m.peerStatus);
  end.mount(m.peerIntfStatus);
  end.mount(m.peerIntfConfig);
  end.mount(m.peerHosts);
  end.mount(m.peerIntf);
  end.mount(m.switchport);
  end.mount(m.vlans);
  end.mount(m.topologies);
  end.mount(m.loneEntry);
  end.mount(m.loneTopology);
  end.mount(m.lonePort);
  end.mount(m.lacp);
  end.mount(m.lagConfig);
  end.mount(m.lagStatuses);
  end.mount(m.lagMembers);
  end.mount(m.loneLag);
  end.mount(m.loneLagConfig);
  end.mount(m.loneLagMember);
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
  end.mount(m.tree);
  end.mount(m.causes[0]);
  end.mount(m.causes[1]);
  return m;
}

}  // namespace FuzzEntities
