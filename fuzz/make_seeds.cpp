// Writes the seed corpus of the fuzz targets into the directory given: real messages of the values
// the attribute-log readers take, one file each, and the traffic of connection ends. Every file
// ends in the byte that tells the connection target which entities to mount.
#include <fstream>
#include <functional>
#include <string>

#include "Orvek/IntfId.h"
#include "frame/Mlag.h"
#include "fuzz/FuzzEntities.h"
#include "mlag/Config.h"
#include "p2p/Interface.h"
#include "Vor/AttrLog.h"
#include "Vor/NboAttrLog.h"

namespace {

// Writes `bytes` to `path`, with the byte that tells the connection fuzz target what to mount after
// them (the attribute-log target leaves a last byte alone: it is no frame).
void writeSeed(std::string const& path, std::vector<U8> bytes, U8 selector) {
  // The vector is taken by value, so the selector lands on a copy and callers can go on using
  // theirs. The connection target strips this byte before it cuts frames, so it has to stay the
  // very last one.
  bytes.push_back(selector);
  // The stream is a temporary that lasts for this one statement, so the file is flushed and closed
  // before the function returns. A file of the same name is replaced; the directory itself is not
  // created here.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Builds one message by letting `write` fill the payload between the begin and end tokens, then
// saves the bytes that `out` collected. The attribute-log target chooses its reader by attribute
// id modulo 10, so `attrId` has to be the case in readPayload that reads what `write` produces.
template <class Write>
void seed(std::string const& dir, char const* name, Vor::AttributeId attrId, Write&& write) {
  Vor::Ptr<Vor::NboAttrLog::Out> const out = new Vor::NboAttrLog::Out;
  Vor::NboAttrLog::MsgHeader header;
  // The attribute-log target's readPayload looks at the attribute id alone, so the entity id plays
  // no part in which reader it picks.
  header.entityId = 3;
  header.attrId = attrId;
  header.variableSize = true;
  // The header is handed over before the begin token, and the payload is written only after that
  // token; envelopes() keeps the same order.
  out->nextHeaderIs(header);
  out->transactTokenIs(Vor::Connection::Out::tokenBegin);
  write(out);
  out->transactTokenIs(Vor::Connection::Out::tokenEnd);
  // The selector matters only to the connection target, which takes these files too and then
  // mounts the configuration group.
  writeSeed(dir + "/" + name, out->bytes(), U8(FuzzEntities::kConfig));
}

// The id the fuzz target's end gives an entity of `group` when it mounts that group.
template <class Get>
Vor::EntityId idAlone(int group, Get get) {
  // The end is built as the connection target builds its own: the same pair size, the same last
  // argument 0 and the same mountOn call. Ids depend on that match, so a change to the set-up in
  // the target has to be repeated here and in traffic().
  Vor::LocalConnectionPair pair(1 << 20);
  Vor::Ptr<Vor::AttrLogConnection> const end = new Vor::AttrLogConnection(pair.end(0).out(), pair.end(0).in(), 0);
  FuzzEntities::Mounted const m = FuzzEntities::mountOn(*end, {group});
  // The id is returned as a plain number, so it remains usable after this end and its entities are
  // gone. It holds only for a run that mounts `group` alone.
  return end->agentOf(get(m))->entityId();
}

}  // namespace

// Records what a connection end writes while it mounts one group of the entities of the connection
// fuzz target and changes them: the frames, concatenated, in files of a few messages each, which
// name the group in their last byte. The entity ids are those the fuzz target's own mounts of the
// group get, so the frames reach its entities.
void traffic(std::string const& dir, int group, std::function<void(FuzzEntities::Mounted const&,
                                                                  Vor::AttrLogConnection&)> const& change) {
  // Both halves of the pair are used: the end writes through half 0, and the frames are picked up
  // from half 1 below.
  Vor::LocalConnectionPair pair(1 << 20);
  Vor::Ptr<Vor::AttrLogConnection> const end = new Vor::AttrLogConnection(pair.end(0).out(), pair.end(0).in(), 0);
  FuzzEntities::Mounted const m = FuzzEntities::mountOn(*end, {group});
  // The mount has already happened, so the recording holds what mounting wrote as well as what the
  // changes write.
  change(m, *end);
  // This has to come after the changes and before the read loop, so that whatever it puts out is
  // recorded too.
  end->flowOutPasses();
  std::vector<U8> frame;
  std::vector<U8> file;
  int files = 0;
  std::string const name = dir + "/traffic-" + std::to_string(group) + "-";
  while (pair.end(1).in()->nextFrame(&frame)) {
    file.insert(file.end(), frame.begin(), frame.end());
    // The size is tested only after a whole frame has been added, so no frame is split between
    // files. Three frames of 100 bytes make one file of 300, while a file of exactly 256 bytes
    // stays open for the next frame.
    if (file.size() > 256) {
      writeSeed(name + std::to_string(files++), file, U8(group));
      file.clear();
    }
  }
  // The rest goes out under the next number. When the last frame has just closed a file, nothing
  // is left and no empty seed is written.
  if (!file.empty()) writeSeed(name + std::to_string(files), file, U8(group));
}

// Runs the recorder once for each group, with changes to entities of that group. Each end mounts
// its one group and nothing else, so a lambda may use only the members of Mounted that this group
// fills in.
void traffic(std::string const& dir) {
  using FuzzEntities::Mounted;
  using End = Vor::AttrLogConnection;
  traffic(dir, FuzzEntities::kConfig, [](Mounted const& m, End&) {
    // A text of this length goes past the 256 bytes at which the recorder closes a file, so such
    // texts end up in seeds much larger than the others.
    m.config->domainIdIs(std::string(40000, 'd'));
    m.config->reloadDelayIs(Mlag::ReloadDelay(Mlag::reloadDelayConfigured, 300));
    m.config->intfConfigDel(Orvek::IntfId("Port-Channel10"));
  });
  traffic(dir, FuzzEntities::kVirtualMac, [](Mounted const& m, End&) {
    m.dir->virtualMacConfigIs("glbp");
    m.dir->virtualMacConfigDel("vrrp");
    m.lone->virtualMacEntryIs(Mlag::HostEntryKey(20, Orvek::EthAddr(0, 0, 0, 0, 0, 2)), false);
  });
  traffic(dir, FuzzEntities::kStatus, [](Mounted const& m, End&) {
    m.status->mlagStateIs(Mlag::MlagState::primary);
    m.status->intfStatusIs(Orvek::IntfId("Ethernet3"), Mlag::IntfStatus());
    m.status->negotiationStatusIs(std::string(33000, 'n'));
    // A null pointer takes the reference away, so the recording covers an emptied reference beside
    // the plain values.
    m.status->localInterfaceIs(nullptr);
  });
  traffic(dir, FuzzEntities::kStatusTables, [](Mounted const& m, End&) {
    m.proto->lastStateChangeTimeIs(12.5);
    m.proto->mlagToRemoteIntfDel("");
    m.hardware->forceReloadDelayInc(3);
    m.hosts->hostEntryIs(Mlag::HostEntry(Mlag::HostEntryKey(20, Orvek::EthAddr(0, 0x1c, 0x73, 0, 0, 2)), "Ethernet2",
                                         4, 8.0, Bridging::EntryType::peerStaticMac));
    m.hosts->hostEntryDel(Mlag::HostEntryKey(10, Orvek::EthAddr(0, 0x1c, 0x73, 0, 0, 1)));
  });
  traffic(dir, FuzzEntities::kTunnel, [](Mounted const& m, End& end) {
    // 1ull << 32 is 4294967296, one more than 32 bits can hold, so a reader that kept only the low
    // half would see 0.
    m.tunnel->txPktsIs(1ull << 32);
    // The setter returns the child it makes, so the counter is set on the new entry at once. ~0ull
    // is 2^64-1, the largest value of 64 bits.
    m.tunnel->encDecPktsIs("vtep3")->decPktsIs(~0ull);
    m.tunnel->encDecPktsDel("vtep2");
    // Unlike encDecPktsIs, this form looks a child up, and its result is used without a check. The
    // entry therefore has to be one that mounting the group provides.
    m.tunnel->encDecPkts("vtep1")->encPktsIs(2);
    m.counter->decPktsIs(5);
    // The remount comes after all the changes, so it starts from the changed state and not from
    // the one first mounted.
    end.remount(m.tunnel.ptr());
  });
  traffic(dir, FuzzEntities::kTunnelConfig, [](Mounted const& m, End&) {
    m.tunnelConfig->clearCountersIs(255);
    m.cell->runningIs(true);
  });
  traffic(dir, FuzzEntities::kPeerStatus, [](Mounted const& m, End&) {
    // Negative zero compares equal to 0.0 and differs only in its sign bit, so the difference
    // shows in the bytes and not in a comparison.
    m.peerStatus->heartbeatIs(-0.0);
    // The cast puts the bare number 9 into the enumeration, so the value travels without passing
    // through one of its names.
    m.peerStatus->mlagStateIs(static_cast<MlagP2p::MlagState>(9));
    m.peerStatus->intfStatusIs("Mlag20", MlagP2p::IntfStatus());
    m.peerStatus->intfStatusDel("Mlag10");
    m.peerHosts->hostEntryIs(MlagP2p::HostEntry(MlagP2p::HostEntryKey(20, Orvek::EthAddr(0, 0x1c, 0x73, 0, 0, 2)),
                                                "Ethernet2", 4, 8.0, MlagP2p::Bridging::peerReceivedRemoteMac));
    m.peerHosts->hostEntryDel(MlagP2p::HostEntryKey(10, Orvek::EthAddr(0, 0x1c, 0x73, 0, 0, 1)));
  });
  traffic(dir, FuzzEntities::kPeerIntf, [](Mounted const& m, End& end) {
    m.peerIntfStatus->intfDel("Ethernet1");
    // The same name is removed and made again, now with generation id 4. The stream thus holds a
    // removal followed by a new entity under the old name, an order the receiver has to keep.
    m.peerIntfStatus->intfIs("Ethernet1", 4)->speedIs(MlagP2p::Interface::speed100Gbps);
    m.peerIntfStatus->intfIs("Ethernet3", 1)->deviceNameIs(std::string(33000, 'e'));
    m.peerIntfConfig->intfIs("Ethernet4");
    m.peerIntf->operStatusIs(MlagP2p::Interface::intfOperDown);
    end.remount(m.peerIntfStatus.ptr());
  });
  traffic(dir, FuzzEntities::kSwitchport, [](Mounted const& m, End&) {
    // This is a lookup, so entry 1 has to come from the group's mount; the changes below go
    // through the pointer without a check.
    Vor::Ptr<MlagP2p::Bridging::SwitchIntfConfig> const entry = m.switchport->switchIntfConfig(1);
    entry->switchportModeIs(MlagP2p::Bridging::Input::trunk);
    // 4094 is the highest VLAN id that 802.1Q leaves for use.
    entry->accessVlanIs(Bridging::VlanId(4094));
    entry->trunkNativeVlanIs(Bridging::VlanIdOrNone(0));
    entry->trunkAllowedVlansIs(std::string(35000, '1'));
    entry->trunkGroupDel("g");
    // Setting false keeps the key with a false value, which is a different change from removing
    // the key. The two vlansWithCpu calls below make the same distinction, one setting false and
    // the other deleting.
    entry->privateVlanMappingIs(Bridging::VlanId(20), false);
    m.switchport->switchIntfConfigIs(3);
    m.vlans->vlansWithCpuIs(Bridging::VlanId(1), false);
    m.vlans->vlansWithCpuDel(Bridging::VlanId(4094));
    m.loneEntry->defaultPrivateVlanMappingIs(false);
  });
  traffic(dir, FuzzEntities::kTopology, [](Mounted const& m, End&) {
    namespace Topology = MlagP2p::Bridging::Topology;
    Vor::Ptr<Topology::TopoStatus> const topo = m.topologies->topoStatus("t");
    topo->topoPortStatusIs(5, 7, Topology::forwarding);
    topo->topoPortStatusDel(5);
    // Port 5 was removed one line earlier and comes back with 8 in place of 7, so both a removal
    // and a new child for the same key are recorded.
    topo->topoPortStatusIs(5, 8, Topology::discarding)->lowerAgingTimeReportIs(1.5);
    m.topologies->topoStatusIs("u")->topoPortStatusIs(1, 1, Topology::learning);
    m.loneTopology->topoPortStatusIs(7, 3, Topology::portStateUnknown);
    m.lonePort->stateIs(Topology::learning);
  });
  traffic(dir, FuzzEntities::kLacp, [](Mounted const& m, End&) {
    // 65535 is the largest value of 16 bits.
    m.lacp->lacpRemoteLagIdIs("po2", MlagP2p::Lacp::LacpRemoteLagId(Orvek::EthAddr(0, 0x1c, 0x73, 0, 0, 8), 65535));
    m.lacp->lacpRemoteLagIdDel("po1");
    m.lacp->lacpPortIdOffsetIs(static_cast<MlagP2p::Lacp::LacpPortIdOffset>(5));
    m.lagConfig->phyIntfIs("Ethernet3")->modeIs(MlagP2p::Lacp::lacpModeActive);
    m.lagConfig->phyIntf("Ethernet1")->mlagIs(std::string(34000, 'm'));
    m.loneLagConfig->timeoutIs(MlagP2p::Lacp::lacpLongTimeout);
  });
  traffic(dir, FuzzEntities::kLag, [](Mounted const& m, End& end) {
    m.lagStatuses->intfStatusDel("Port-Channel1");
    // The LAG status deleted just above is made again under its old name with generation id 3, and
    // the changes that follow are made on the new entity.
    Vor::Ptr<MlagP2p::Lag::EthLagIntfStatus> const lag = m.lagStatuses->intfStatusIs("Port-Channel1", 3);
    lag->memberIs("Ethernet2", false);
    lag->debugFallbackSmStateIs(static_cast<MlagP2p::Interface::LagFallbackState>(9));
    // 1ull << 36 is 68719476736, beyond the range of 32 bits.
    lag->lagSpeedIs(1ull << 36);
    m.lagMembers->phyIntfIs("Ethernet4")->memberTimeIs(-0.0);
    m.lagMembers->phyIntfDel("Ethernet1");
    m.loneLag->memberIs("Ethernet5", true);
    // The member added one line earlier is removed before any frame is read, so its key changes
    // twice in a row.
    m.loneLag->memberDel("Ethernet5");
    m.loneLag->deviceNameIs("po2");
    m.loneLagMember->reasonIs(std::string(33000, 'r'));
    end.remount(m.lagStatuses.ptr());
  });
  traffic(dir, FuzzEntities::kIgmp, [](Mounted const& m, End& end) {
    m.vlan->routerIntfDel(Orvek::IntfId("Ethernet1"));
    m.vlan->ethGroupIs(Orvek::EthAddr(0x01, 0x00, 0x5e, 0, 0, 2))->groupIntfIs(Orvek::IntfId("Ethernet5"));
    m.vlan->querierStatusIs(Orvek::IpAddr::fromHostOrder(0x0a000009));
    m.vlan->querierStatusDel();
    // The querier is set, removed and set again with another address, so one single-valued child
    // goes through its whole life twice within the recording.
    m.vlan->querierStatusIs(Orvek::IpAddr::fromHostOrder(0x0a00000a));
    m.reporter->modeIs(MlagP2p::IgmpSnooping::IgmpV3ModeState(Gmp::Igmp::filterModeInclude, 1e9));
    m.reporter->srcIs(Orvek::IpAddr::fromHostOrder(0x0a000005), 7.5);
    m.reporter->srcDel(Orvek::IpAddr::fromHostOrder(0x0a000004));
    // Two levels are made in one expression: the VLAN status first, then the group below it, on
    // the child that vlanStatusIs returns.
    m.igmp->vlanStatusIs(Bridging::VlanId(4094))->negStatusIs(Orvek::IpAddr::fromHostOrder(0xe0000002));
    m.vlan->negStatusDel(Orvek::IpAddr::fromHostOrder(0xe0000001));
    end.remount(m.vlan.ptr());
  });
  // The configuration tree: texts in pieces (one longer than a buffer block), a key in flight
  // removed, nodes made and removed.
  traffic(dir, FuzzEntities::kTree, [](Mounted const& m, End& end) {
    m.tree->paramNameIs(std::string(50000, 'p'));
    m.tree->attrIs("description", std::string(70000, 'a'));
    m.tree->attrIs("mtu", "9214");
    m.tree->attrDel("description");
    m.tree->attrCollectionIs(MlagP2p::ConfigCheck::CollectionConfig("10", "vlan"), "access");
    m.tree->attrCollectionDel(MlagP2p::ConfigCheck::CollectionConfig("vlan", "10"));
    // The first call looks up a node that the mount has to provide; the second makes a child under
    // it, and the attribute is set on that child.
    m.tree->nestedIntfConfig("Ethernet1")->nestedIntfConfigIs("deeper")->attrIs("k", "v");
    m.tree->nestedGlobalConfigDel("Ethernet1");
    m.tree->nestedGlobalConfigIs("Port-Channel10");
    end.remount(m.tree.ptr());
  });
  // The cause statuses' maps.
  traffic(dir, FuzzEntities::kCauses, [](Mounted const& m, End&) {
    m.causes[0]->intfStatusIs("Ethernet3", std::string(40000, 'e'));
    m.causes[0]->intfStatusDel("Ethernet2");
    m.causes[1]->intfStatusIs("Ethernet4", "errdisabled");
  });
}

// Records what the other end writes when it mounts entities of its own, of one group's model area,
// on the fuzz target's end: announcements under the peer's ids, then the full sends, so that the
// fuzzer starts from copies being made (beside the target's own entities of that area).
void announcements(std::string const& dir, int group, std::function<void(Vor::AttrLogConnection&)> const& mount) {
  Vor::LocalConnectionPair pair(1 << 20);
  // The last argument is 1 where the fuzz target passes 0, which puts this end on the peer's side.
  // Its entities get ids from the other range and do not clash with those the target hands out
  // itself.
  Vor::Ptr<Vor::AttrLogConnection> const end = new Vor::AttrLogConnection(pair.end(0).out(), pair.end(0).in(), 1);
  // The callback mounts and fills the entities; the full sends are asked for only afterwards.
  mount(*end);
  end->flowOutPasses();
  std::vector<U8> frame;
  // Everything goes into one file, unlike in traffic(). The sends refer to ids that the
  // announcements before them introduce, so a file cut in between would hold values for entities
  // its reader has never heard of.
  std::vector<U8> file;
  while (pair.end(1).in()->nextFrame(&frame)) file.insert(file.end(), frame.begin(), frame.end());
  std::string const name = dir + "/announcements-" + std::to_string(group);
  writeSeed(name, file, U8(group));
  // The same beside every group the target mounts, once.
  if (group == FuzzEntities::kConfig) writeSeed(name + "-beside-everything", file, FuzzEntities::kEverything);
}

// Each call plays a peer that brings entities of its own under names starting with "peer". The
// group given is the one the target mounts beside them, and one call may cover several related
// models.
void announcements(std::string const& dir) {
  using End = Vor::AttrLogConnection;
  announcements(dir, FuzzEntities::kConfig, [](End& end) {
    Vor::Ptr<Mlag::Config> const config = Mlag::configFactory("peer");
    config->domainIdIs("peer-domain");
    Vor::Ptr<Mlag::VirtualMacConfigDir> const vmac = Mlag::virtualMacConfigDirFactory("peer-vmac");
    // The directory is filled before it is mounted, so its entries belong to the state sent in
    // full and are not later changes.
    vmac->virtualMacConfigIs("vrrp")->virtualMacEntryIs(Mlag::HostEntryKey(30, Orvek::EthAddr(0, 0, 0, 0, 0, 3)), true);
    end.mount(config);
    end.mount(vmac);
  });
  announcements(dir, FuzzEntities::kStatus, [](End& end) {
    Vor::Ptr<Mlag::Status> const status = Mlag::statusFactory("peer-status");
    // The interface entity is reachable only through this reference; it is not mounted on its own.
    status->localInterfaceIs(new Interface::VlanIntfStatus("Vlan10"));
    status->intfStatusIs(Orvek::IntfId("Ethernet5"), Mlag::IntfStatus());
    Vor::Ptr<Mlag::HostTable> const hosts = Mlag::hostTableFactory("peer-hosts");
    hosts->hostEntryIs(Mlag::HostEntry(Mlag::HostEntryKey(30, Orvek::EthAddr(0, 0, 0, 0, 0, 3)), "Ethernet5", 0, 0.0,
                                       Bridging::EntryType::peerDynamicMac));
    end.mount(status);
    end.mount(hosts);
    end.mount(Mlag::Hardware::statusFactory("peer-hardware"));
    end.mount(Mlag::protoStatusFactory("peer-proto"));
  });
  announcements(dir, FuzzEntities::kTunnel, [](End& end) {
    Vor::Ptr<Mlag::TunnelStatus> const tunnel = Mlag::tunnelStatusFactory("peer-tunnel");
    tunnel->encDecPktsIs("peer-vtep")->encPktsIs(7);
    end.mount(tunnel);
    end.mount(Mlag::tunnelConfigFactory("peer-tunnel-config"));
    // The counter is mounted as a root here, while the tunnel above holds an entity of the same
    // kind as its child. The receiver meets both ways of making one.
    end.mount(new Mlag::TunnelStatus::EncDecCounter("peer-counter"));
  });
  announcements(dir, FuzzEntities::kPeerIntf, [](End& end) {
    Vor::Ptr<MlagP2p::Status> const peerStatus = MlagP2p::statusFactory("peer-p2p-status");
    peerStatus->intfStatusIs("Mlag5", MlagP2p::IntfStatus());
    end.mount(peerStatus);
    Vor::Ptr<MlagP2p::EthIntfStatusDir> const peerIntfStatus = MlagP2p::ethIntfStatusDirFactory("peer-intf-status");
    peerIntfStatus->intfIs("Ethernet5", 9)->maxMtuIs(9000);
    end.mount(peerIntfStatus);
    Vor::Ptr<MlagP2p::EthIntfConfigDir> const peerIntfConfig = MlagP2p::ethIntfConfigDirFactory("peer-intf-config");
    peerIntfConfig->intfIs("Ethernet5");
    end.mount(peerIntfConfig);
    Vor::Ptr<MlagP2p::HostTable> const peerHosts = MlagP2p::hostTableFactory("peer-p2p-hosts");
    peerHosts->hostEntryIs(MlagP2p::HostEntry(MlagP2p::HostEntryKey(30, Orvek::EthAddr(0, 0, 0, 0, 0, 3)), "Ethernet5",
                                              0, 0.0, MlagP2p::Bridging::learnedDynamicMac));
    end.mount(peerHosts);
    // These two are mounted directly, without the directories that hold such entities above.
    end.mount(new MlagP2p::EthIntfStatus("peer-intf", 2));
    end.mount(new MlagP2p::EthIntfConfig("peer-intf-config-alone"));
  });
  announcements(dir, FuzzEntities::kSwitchport, [](End& end) {
    namespace Topology = MlagP2p::Bridging::Topology;
    Vor::Ptr<MlagP2p::Bridging::Config> const switchport = MlagP2p::Bridging::configFactory("peer-switchport");
    switchport->switchIntfConfigIs(4)->trunkGroupIs("peer-group", true);
    end.mount(switchport);
    Vor::Ptr<Topology::Status> const topologies = Topology::statusFactory("peer-topologies");
    topologies->topoStatusIs("peer-t")->topoPortStatusIs(2, 4, Topology::learning);
    end.mount(topologies);
    end.mount(MlagP2p::Bridging::vlanStatusFactory("peer-vlans"));
    // A port status and, below, a switchport entry stand alone here, beside the same types nested
    // in their parents.
    end.mount(new Topology::TopoPortStatus(3, 1, Topology::forwarding));
    end.mount(new MlagP2p::Bridging::SwitchIntfConfig(8));
  });
  announcements(dir, FuzzEntities::kLag, [](End& end) {
    Vor::Ptr<MlagP2p::Lacp::LacpDir> const lacp = MlagP2p::Lacp::lacpDirFactory("peer-lacp");
    lacp->lacpRemoteLagIdIs("peer-po", MlagP2p::Lacp::LacpRemoteLagId(Orvek::EthAddr(0, 0, 0, 0, 0, 4), 4));
    end.mount(lacp);
    Vor::Ptr<MlagP2p::Lag::EthLagIntfStatusDir> const lagStatuses =
        MlagP2p::Lag::ethLagIntfStatusDirFactory("peer-lags");
    lagStatuses->intfStatusIs("peer-po", 4)->memberIs("peer-member", true);
    end.mount(lagStatuses);
    Vor::Ptr<MlagP2p::Lag::Config> const lagConfig = MlagP2p::Lag::configFactory("peer-lag-config");
    lagConfig->phyIntfIs("peer-et")->priorityIs(7);
    end.mount(lagConfig);
    Vor::Ptr<MlagP2p::Lag::Status> const lagMembers = MlagP2p::Lag::statusFactory("peer-lag-members");
    lagMembers->phyIntfIs("peer-et");
    end.mount(lagMembers);
    end.mount(new MlagP2p::Lag::EthLagIntfStatus("peer-lone-po", 9));
  });
  announcements(dir, FuzzEntities::kIgmp, [](End& end) {
    Vor::Ptr<MlagP2p::IgmpSnooping::Status> const igmp = MlagP2p::IgmpSnooping::statusFactory("peer-igmp");
    Vor::Ptr<MlagP2p::IgmpSnooping::SyncVlanStatus> const vlan = igmp->vlanStatusIs(Bridging::VlanId(20));
    vlan->querierStatusIs(Orvek::IpAddr::fromHostOrder(0x0a000001));
    // Each call returns the child it makes, so this one expression builds a group, an interface, a
    // reporter and a source under the VLAN. The receiver has to make the copies in the same order,
    // parent before child.
    vlan->negStatusIs(Orvek::IpAddr::fromHostOrder(0xe0000003))
        ->intfStatusIs(Orvek::IntfId("Ethernet6"))
        ->repStatusIs(Orvek::IpAddr::fromHostOrder(0x0a000006))
        ->srcIs(Orvek::IpAddr::fromHostOrder(0x0a000007), 0.5);
    end.mount(igmp);
    end.mount(new MlagP2p::IgmpSnooping::SyncVlanStatus(Bridging::VlanId(30)));
    end.mount(new MlagP2p::IgmpSnooping::ReporterStatus(Orvek::IpAddr::fromHostOrder(0x0a000008)));
  });
  announcements(dir, FuzzEntities::kTree, [](End& end) {
    Vor::Ptr<MlagP2p::ConfigCheck::GenericConfig> const tree = MlagP2p::ConfigCheck::genericConfigFactory("peer-tree");
    tree->attrIs("k", std::string(33000, 'v'));
    // Makes a chain two nodes deep below the root, and sets the name on the innermost node.
    tree->nestedIntfConfigIs("Ethernet9")->nestedGlobalConfigIs("leaf")->paramNameIs("leaf");
    end.mount(tree);
    Vor::Ptr<MlagP2p::Errdisable::CauseStatus> const cause = MlagP2p::Errdisable::causeStatusFactory("peer-cause");
    cause->intfStatusIs("Ethernet9", "errdisabled");
    end.mount(cause);
  });
}

// Hand-made envelopes (attribute 144 or -144) around child entries, as no end of ours writes them:
// a list end and a key end, the ids, for a positive id one more U32, the key, bytes up to the key
// end and the child's entity id. They go to the fuzz target's tunnel status, interface status
// directory and LAG interface status directory (a name and a generation id), member configuration
// directory (a name), IGMP snooping root and VLAN; the last two are refused (a list end inside an id,
// a key end back in the id list). Each file names its owner's group, which the target mounts alone.
void envelopes(std::string const& dir) {
  using FuzzEntities::kIgmp, FuzzEntities::kLacp, FuzzEntities::kLag, FuzzEntities::kPeerIntf, FuzzEntities::kTunnel;
  using FuzzEntities::Mounted;
  // Every call builds an end of its own and mounts one group, so these ids are valid only in files
  // whose last byte names that same group.
  Vor::EntityId const tunnel = idAlone(kTunnel, [](Mounted const& m) { return m.tunnel.ptr(); });
  Vor::EntityId const intfs = idAlone(kPeerIntf, [](Mounted const& m) { return m.peerIntfStatus.ptr(); });
  Vor::EntityId const lags = idAlone(kLag, [](Mounted const& m) { return m.lagStatuses.ptr(); });
  Vor::EntityId const lagConfig = idAlone(kLacp, [](Mounted const& m) { return m.lagConfig.ptr(); });
  Vor::EntityId const igmp = idAlone(kIgmp, [](Mounted const& m) { return m.igmp.ptr(); });
  Vor::EntityId const vlan = idAlone(kIgmp, [](Mounted const& m) { return m.vlan.ptr(); });
  Vor::LocalConnectionPair pair(1 << 20);
  std::vector<U8> frame;
  // This writer sends into the pair, and the finished frames are read back from the other half,
  // whereas seed() takes them from the writer's own bytes.
  Vor::Ptr<Vor::NboAttrLog::Out> const out = new Vor::NboAttrLog::Out(pair.end(0).out());
  using Key = std::function<void(Vor::Ptr<Vor::NboAttrLog::Out> const&)>;
  // The lambda keeps the pointer and does not copy the text, so it may be given only strings that
  // outlive the case table; literals do.
  auto const name = [](char const* n) { return Key([n](auto const& o) { o->writeString(n); }); };
  // An interface status's key: its name, then its generation id.
  auto const intf = [](char const* n) {
    return Key([n](auto const& o) {
      o->writeString(n);
      o->writeU32(8);
    });
  };
  // The low bits are joined to the base of the IPv4 multicast range: group(5) gives 0xe0000005.
  auto const group = [](U32 low) { return Key([low](auto const& o) { o << Orvek::IpAddr::fromHostOrder(0xe0000000u | low); }); };
  // For a single-valued child there is no key to send, so the removal of the querier ends after
  // the id list.
  Key const noKey = [](auto const&) {};
  // Describes one envelope. The two adjusting fields at the end let a case write offsets that
  // disagree with its contents.
  struct Envelope {
    char const* file;
    int group;  // the owner's
    Vor::EntityId owner;
    Vor::AttributeId attr;
    // Attribute ids, four bytes each on the wire. The removal cases use negative ids together with
    // the negative attribute.
    std::vector<S32> ids;
    Key key;
    // The number of bytes `key` writes. It is given by hand and not measured, so it has to follow
    // the key: "vtep9" takes 6 (five characters and one more byte), and "Ethernet1" with its
    // generation id takes 9 + 1 + 4 = 14.
    std::size_t keySize;
    // The number of filler bytes put after the key. A nonzero count also makes the loop below
    // write a real key end instead of 0.
    std::size_t junk;
    // Added to the correct list end. With one id the list ends at 8, and an adjustment of 2 gives
    // 10, which leaves 6 bytes for ids of four.
    int listEndAdjust = 0;
    int keyEndAt = -1;  // the key end itself, when not -1
  };
  std::vector<Envelope> const cases = {
      {"envelope-announce", kTunnel, tunnel, 144, {258, 262}, name("vtep9"), 6, 0},
      {"envelope-key-end", kTunnel, tunnel, 144, {262}, name("vtep1"), 6, 3},
      {"envelope-remove", kTunnel, tunnel, -144, {-262}, name("vtep1"), 6, 0},
      {"envelope-neither", kTunnel, tunnel, 144, {259, 261}, name("vtep2"), 6, 0},
      {"envelope-intf-announce", kPeerIntf, intfs, 144, {258}, intf("Ethernet7"), 14, 0},
      {"envelope-intf-key-end", kPeerIntf, intfs, 144, {259, 258}, intf("Ethernet1"), 14, 2},
      {"envelope-intf-remove", kPeerIntf, intfs, -144, {-258}, name("Ethernet1"), 10, 0},
      // The LAG interface statuses' (with the generation id) and the member configurations' (without).
      {"envelope-lag-announce", kLag, lags, 144, {258}, intf("Port-Channel7"), 18, 0},
      {"envelope-lag-key-end", kLag, lags, 144, {259, 258}, intf("Port-Channel1"), 18, 2},
      {"envelope-lag-remove", kLag, lags, -144, {-258}, name("Port-Channel1"), 14, 0},
      {"envelope-lag-neither", kLag, lags, 144, {386, 387}, intf("Port-Channel1"), 18, 0},
      {"envelope-lag-config-announce", kLacp, lagConfig, 144, {258}, name("Ethernet7"), 10, 0},
      {"envelope-lag-config-key-end", kLacp, lagConfig, 144, {258}, name("Ethernet1"), 10, 3},
      {"envelope-lag-config-remove", kLacp, lagConfig, -144, {-258}, name("Ethernet1"), 10, 0},
      {"envelope-vlan", kIgmp, igmp, 144, {258}, [](auto const& o) { o << Bridging::VlanId(30); }, 2, 2},
      {"envelope-membership", kIgmp, vlan, 144, {259, 262}, group(5), 4, 0},
      {"envelope-querier", kIgmp, vlan, 144, {261}, [](auto const& o) { o << Orvek::IpAddr::fromHostOrder(0x0a00000b); }, 4, 0},
      {"envelope-querier-removed", kIgmp, vlan, -144, {-261}, noKey, 0, 0},
      {"envelope-group-removed", kIgmp, vlan, -144, {-260}, [](auto const& o) { o << Orvek::EthAddr(0x01, 0x00, 0x5e, 0, 0, 1); }, 6, 0},
      {"envelope-list-end-inside-an-id", kIgmp, vlan, 144, {262}, group(6), 4, 0, 2},
      {"envelope-key-end-in-the-ids", kIgmp, vlan, 144, {262, 0, 4097}, group(7), 4, 0, 0, 8},
  };
  for (Envelope const& e : cases) {
    Vor::NboAttrLog::MsgHeader header;
    header.entityId = e.owner;
    header.attrId = e.attr;
    header.variableSize = true;
    out->nextHeaderIs(header);
    out->transactTokenIs(Vor::Connection::Out::tokenBegin);
    // Offsets count from the start of the payload: two U16 offsets take 4 bytes, then come the
    // ids. For envelope-key-end, with one id, the list ends at 8, the key starts at 12 after the
    // extra U32, and the key end is 12 + 6 + 3 = 21.
    std::size_t const listEnd = 4 + 4 * e.ids.size();
    // Only a positive attribute has the extra U32 between the ids and the key; in a removal the
    // key follows the list directly.
    std::size_t const keyAt = listEnd + (e.attr > 0 ? 4 : 0);
    std::size_t const keyEnd = keyAt + e.keySize + e.junk;
    out->writeU16(U16(int(listEnd) + e.listEndAdjust));
    // An explicit keyEndAt wins, then the computed end if there is filler, and otherwise 0 is
    // written. In envelope-key-end-in-the-ids the value 8 falls after the first of three ids,
    // although the list runs to 16.
    out->writeU16(e.keyEndAt >= 0 ? U16(e.keyEndAt) : e.junk ? U16(keyEnd) : 0);
    for (S32 id : e.ids) out->writeS32(id);
    if (e.attr > 0) out->writeU32(0);
    // The key has to write exactly keySize bytes, or the key end sent above no longer points
    // behind the filler.
    e.key(out);
    for (std::size_t i = 0; i < e.junk; ++i) out->writeU8(0xee);
    // An id of the peer's range, new on the fuzz target's end.
    if (e.attr > 0) out->writeU64((U64(4000) << 2) | 3);
    // By now a positive envelope also holds the child's eight-byte id: envelope-announce comes to
    // 4 + 8 + 4 + 6 + 8 = 30 bytes of payload. A removal such as envelope-remove stops after its
    // key, at 4 + 4 + 6 = 14.
    out->transactTokenIs(Vor::Connection::Out::tokenEnd);
    // The loop below empties the pair, so the next case starts with no frames left over and each
    // file holds a single envelope.
    std::vector<U8> bytes;
    while (pair.end(1).in()->nextFrame(&frame)) bytes.insert(bytes.end(), frame.begin(), frame.end());
    writeSeed(dir + "/" + e.file, bytes, U8(e.group));
  }
}

// Hand-made frames whose messages take every header field to its extremes, as no end of ours writes
// them: entity ids 0, 1, the mounted ones and 2^64-1; attribute ids 0, 1, 2^31-1, 2^31 with and
// without the negated flag (-2^31 is an id, +2^31 none), 2^32-1; given codes 0, 151 and 2^32-1;
// declared sizes 0, the payload's and 2^32-1; each flag alone and all of them; a run of messages
// under the first's header; and -2^31 among the ids of a wrapped collection message.
void headerExtremes(std::string const& dir) {
  using Flags = Vor::NboAttrLog::HeaderFlags;
  using FuzzEntities::kConfig, FuzzEntities::kVirtualMac, FuzzEntities::Mounted;
  Vor::EntityId const config = idAlone(kConfig, [](Mounted const& m) { return m.config.ptr(); });
  Vor::EntityId const vmacDir = idAlone(kVirtualMac, [](Mounted const& m) { return m.dir.ptr(); });
  // Appends a number seven bits at a time, lowest first, with the top bit set on every byte but
  // the last. 258 becomes 0x82 0x02, 0 still takes one byte, and 2^64-1 takes ten.
  auto const var = [](std::vector<U8>& bytes, U64 v) {
    for (; v >= 0x80; v >>= 7) bytes.push_back(U8(v | 0x80));
    bytes.push_back(U8(v));
  };
  // One header to be written by hand. A value whose flag is not set is left out of the bytes, so
  // setting a field without its flag has no effect.
  struct Field {
    U8 flags;
    U64 entity = 0;
    U64 attr = 0;
    U64 code = 0;
    U64 declared = 0;
    std::vector<U8> payload;
    int repeats = 0;  // messages after the first, under its header
    int group = kConfig;  // the target's entity's
  };
  // Appends one message in wire order: flags, entity, attribute, code, declared size, payload
  // size, payload. The writer's own class is bypassed, so nothing here keeps contradictory fields
  // from being written.
  auto const message = [&](std::vector<U8>& bytes, Field const& f) {
    bytes.push_back(f.flags);
    if (f.flags & Flags::kHasEntity) var(bytes, f.entity);
    if (f.flags & Flags::kHasAttr) var(bytes, f.attr);
    // The code setting occupies a masked part of the flags, so the whole part is compared; testing
    // for a single common bit could take another code setting for this one.
    if ((f.flags & Flags::kCodeMask) == Flags::kCodeGiven) var(bytes, f.code);
    if (f.flags & Flags::kDeclaredSize) var(bytes, f.declared);
    // The actual payload size is written in every case, even beside a declared size, so the two
    // can disagree.
    var(bytes, f.payload.size());
    bytes.insert(bytes.end(), f.payload.begin(), f.payload.end());
  };
  U8 const both = Flags::kHasEntity | Flags::kHasAttr;
  std::vector<U8> const one = {1};
  std::vector<U8> const marker = {0, 0, 0, 7, 0, 0, 0, 0};
  std::vector<Field> fields;
  for (U64 entity : {U64(0), U64(1), config, ~U64(0)}) fields.push_back({both, entity, 258, 0, 0, one});
  // The virtual MAC directory exists only when its own group is mounted, so this case overrides
  // the default group; with the default, its id would belong to another mount.
  fields.push_back({both, vmacDir, 258, 0, 0, one, 0, kVirtualMac});
  // The attribute is written as a magnitude and its sign as a flag, so each of the five values is
  // tried both ways, giving ten messages.
  for (U64 attr : {U64(0), U64(1), U64(0x7FFFFFFF), U64(0x80000000), U64(0xFFFFFFFF)}) {
    fields.push_back({both, config, attr, 0, 0, one});
    fields.push_back({U8(both | Flags::kNegated), config, attr, 0, 0, one});
  }
  for (U64 code : {U64(0), U64(Vor::NboAttrLog::kCodeChildAnnouncement), U64(0xFFFFFFFF)}) {
    fields.push_back({U8(both | Flags::kCodeGiven), config, 266, code, 0, one});
  }
  fields.push_back({U8(both | Flags::kCodeMarker | Flags::kFixed), config, 266, 0, 0, marker});
  // The payload is one byte long, so only the declared size 1 agrees with it. Each size is tried
  // with and without the fixed flag.
  for (U64 declared : {U64(0), U64(1), U64(0xFFFFFFFF)}) {
    fields.push_back({U8(both | Flags::kDeclaredSize | Flags::kFixed), config, 258, 0, declared, one});
    fields.push_back({U8(both | Flags::kDeclaredSize), config, 258, 0, declared, one});
  }
  // Each flag is added to the entity and attribute flags and not sent bare, so the message still
  // names an entity and an attribute.
  for (U8 flag : {Flags::kNegated, Flags::kFixed, Flags::kLast, Flags::kCodeChild, Flags::kCodeMarker}) {
    fields.push_back({U8(both | flag), config, 266, 0, 0, one});
  }
  // With every flag bit set, the declared size of 1 matches the payload, so that field is not a
  // contradiction in this case.
  fields.push_back({0xFF, config, 266, 0xFFFFFFFF, 1, one});
  fields.push_back({both, config, 258, 0, 0, one, 1000});
  fields.push_back({both, 1001, 258, 0, 0, one, 1000});
  // -2^31 among the ids of a wrapped message: A after the two offsets and the one id, then a key.
  fields.push_back({both, vmacDir, 144, 0, 0, {0, 8, 0, 0, 0x80, 0, 0, 0, 4, 'g', 'l', 'b', 'p'}, 0, kVirtualMac});
  // Files are numbered by position in the list, from header-0 to header-33. A case inserted in the
  // middle renames all those after it.
  int files = 0;
  for (Field const& f : fields) {
    // Four bytes are held back for the length, which is known only once all the messages have been
    // appended.
    std::vector<U8> bytes(4, 0);
    message(bytes, f);
    // A repeat has no flags set, so it consists of a zero byte, the payload size and the payload:
    // three bytes for a payload of one. It relies on the first message's header for its entity and
    // attribute.
    for (int i = 0; i < f.repeats; ++i) message(bytes, {0, 0, 0, 0, 0, f.payload});
    // The length leaves out its own four bytes, as the targets expect when they add 4 to it. For
    // entity 1001 with 1000 repeats it is 7 + 3000 = 3007.
    U32 const length = U32(bytes.size() - 4);
    // The highest byte goes first, matching the shifts with which the targets read it: 3007 is
    // stored as 0x00 0x00 0x0B 0xBF.
    for (int i = 0; i < 4; ++i) bytes[i] = U8(length >> (24 - 8 * i));
    writeSeed(dir + "/header-" + std::to_string(files++), bytes, U8(f.group));
  }
}

// Takes the output directory as its one argument and returns 2 on any other count. The steps write
// files with different names and share no state, so their order does not matter.
int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::string const dir = argv[1];
  traffic(dir);
  announcements(dir);
  envelopes(dir);
  headerExtremes(dir);
  Mlag::HostEntryKey const key(10, Orvek::EthAddr(0, 0x1c, 0x73, 1, 2, 3));
  // From here on, the number after the name has to match a case of the attribute-log target's
  // readPayload: 0 reads a host entry key, 1 a host entry, and so on up to 9.
  seed(dir, "host-entry-key", 0, [&](auto const& out) { out << key; });
  seed(dir, "host-entry", 1, [&](auto const& out) {
    out << Mlag::HostEntry(key, "Ethernet1", 3, 5.5, Bridging::peerDynamicMac);
  });
  seed(dir, "intf-status", 2, [](auto const& out) {
    Mlag::IntfStatus status;
    status.statusIs(Mlag::linkActive);
    status.peerIntfNameIs("PeerEthernet1");
    out << status;
  });
  seed(dir, "reload-delay", 3, [](auto const& out) { out << Mlag::ReloadDelay(Mlag::reloadDelayConfigured, 300); });
  seed(dir, "intf-config", 4, [](auto const& out) { out << Mlag::IntfConfig("Mlag10"); });
  // The target reads pieces until one completes the text or the input runs out; this short text is
  // written with a single call.
  seed(dir, "text-piece", 5, [](auto const& out) {
    Vor::String8 const text("pod1");
    auto at = text.begin();
    out->writeTextPiece(text, at);
  });
  // The target reads each section as strings until it is empty, so only strings may be written
  // here. The numbers 1 and 3 leave a gap, which shows that sections need not be consecutive.
  seed(dir, "sections", 6, [](auto const& out) {
    out->currentPayloadSectionIs(1);
    out->writeString("Mlag::Config");
    out->currentPayloadSectionIs(3);
    out->writeString("c");
  });
  // 7 has no case of its own in readPayload and falls to the default, which reads an interface id
  // and then an Ethernet address; the two have to be written in that order.
  seed(dir, "intf-id", 7, [](auto const& out) {
    out << Orvek::IntfId("Ethernet1/2") << Orvek::EthAddr(1, 2, 3, 4, 5, 6);
  });
  MlagP2p::HostEntryKey const peerKey(10, Orvek::EthAddr(0, 0x1c, 0x73, 1, 2, 3));
  // Uses the MlagP2p types, which have a reader of their own under 8, apart from the Mlag host
  // entry under 1.
  seed(dir, "peer-host-entry", 8, [&](auto const& out) {
    out << MlagP2p::HostEntry(peerKey, "Ethernet1", 3, 5.5, MlagP2p::Bridging::peerSecureMac);
  });
  seed(dir, "peer-intf-status", 9, [](auto const& out) {
    MlagP2p::IntfStatus status;
    status.intfNameIs("Mlag10");
    status.linkStatusIs(MlagP2p::Interface::linkUp);
    out << status;
  });
  return 0;
}
