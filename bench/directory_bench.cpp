// Benchmarks of a directory of children over the attribute log, run by hand: build/bench/directory_bench
//
//  - LocalBuild: a Mlag::VirtualMacConfigDir with N children ("p0".."p{N-1}", one virtualMacEntry
//    entry each) built with no connection.
//  - Mount: that directory mounted over an in-process pair, both ends driven until the copy is
//    complete; reports the bytes on the wire per child.
//  - RemoveHalf: from a complete mount, every second child removed, both ends driven until the
//    copy holds the rest.
//  - LocalRemoveHalf: every second child removed from a local build, with no connection: what
//    the removal over the pair does on its original alone.
//  - TunnelLocalBuild, TunnelMount, TunnelRemoveHalf, TunnelLocalRemoveHalf: the same for a
//    Mlag::TunnelStatus with N named counters ("c0".."c{N-1}", both counts set), each a child with
//    an agent of its own.
//  - EthIntfLocalBuild, EthIntfMount, EthIntfRemoveHalf, EthIntfLocalRemoveHalf: the same for a
//    MlagP2p::EthIntfStatusDir with N interface statuses ("Ethernet1".."EthernetN", each with its
//    generation id, a device name, an MTU and a speed), each a child with an agent of its own; the
//    removal over the pair reports its ratio to the same removal made with no connection.
//  - IgmpLocalBuild, IgmpMount, IgmpRemoveHalf, IgmpLocalRemoveHalf: the same for the group
//    memberships of one VLAN of an IGMP snooping root (SyncVlanStatus::negStatus), N groups each
//    with one member interface holding one reporter with its mode and one source: four entities a
//    group. The removal removes every second group (negStatusDel) and reports its ratio to the same
//    removal made with no connection.
//
// Each reports its time per child of N; those over the pair also their ratio to a local build
// of the same N timed in the same run (EthIntfRemoveHalf, IgmpRemoveHalf: to the local removal).
// N is 1,000, 10,000 and 100,000, or the comma-separated list in DIRECTORY_BENCH_SIZES, e.g.
//   DIRECTORY_BENCH_SIZES=1000,4000 build/bench/directory_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mlag/Config.h"
#include "mlag/Tunnel.h"
#include "p2p/IgmpSnooping.h"
#include "p2p/Interface.h"
#include "Vor/AttrLog.h"
#include "Vor/Connection.h"

namespace {

using Clock = std::chrono::steady_clock;
using Mlag::VirtualMacConfigDir;
using Vor::Ptr;

struct Child {
  Vor::String8 protocol;
  Mlag::HostEntryKey host;
};

std::vector<Child> childrenOf(int n) {
  std::vector<Child> children;
  children.reserve(std::size_t(n));
  for (int i = 0; i < n; ++i) {
    children.push_back({Vor::String8("p" + std::to_string(i)),
                        Mlag::HostEntryKey(U16(1 + i % 4094), Orvek::EthAddr(0x00, 0x1c, 0x73, U8(i >> 16), U8(i >> 8), U8(i)))});
  }
  return children;
}

Ptr<VirtualMacConfigDir> build(std::vector<Child> const& children) {
  Ptr<VirtualMacConfigDir> const dir = Mlag::virtualMacConfigDirFactory("virtualMac");
  for (Child const& c : children) dir->virtualMacConfigIs(c.protocol)->virtualMacEntryIs(c.host, true);
  return dir;
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The baseline of the ratios: the mean of a few local builds after one that warms up, teardown
// not counted.
double localBuildSeconds(std::vector<Child> const& children) {
  constexpr int kBuilds = 5;
  build(children);
  double seconds = 0;
  for (int i = 0; i < kBuilds; ++i) {
    Clock::time_point const start = Clock::now();
    Ptr<VirtualMacConfigDir> const dir = build(children);
    seconds += secondsSince(start);
  }
  return seconds / kBuilds;
}

// Whether `dir` holds exactly every `step`-th of `children` from the first, each with its entry.
bool holds(VirtualMacConfigDir const* dir, std::vector<Child> const& children, std::size_t step) {
  if (!dir || dir->virtualMacConfig().size() != (children.size() + step - 1) / step) return false;
  for (std::size_t i = 0; i < children.size(); i += step) {
    Ptr<Mlag::VirtualMacConfig> const child = dir->virtualMacConfig(children[i].protocol);
    if (!child || child->virtualMacEntry().size() != 1 || !child->virtualMacEntry().contains(children[i].host) ||
        !child->virtualMacEntry(children[i].host)) {
      return false;
    }
  }
  return true;
}

// A publisher and a subscriber over an in-process pair; the subscriber keeps the copy of the E
// mounted.
template <class E>
class Ends {
 public:
  Ends() {
    subscriber_->onMountIs([this](Ptr<Vor::Entity> const& entity) {
      if (auto* e = dynamic_cast<E*>(entity.ptr())) copy_ = e;
    });
  }
  Ends(Ends const&) = delete;
  Ends& operator=(Ends const&) = delete;

  void mount(Ptr<E> const& original) { publisher_->mount(original); }
  // Moves messages both ways until neither end takes any and nothing is in flight: the
  // publisher's poll ends in its flow-out passes, which write whatever the output now takes.
  void drive() {
    while (subscriber_->poll() + publisher_->poll() != 0 || pair_.end(0).inFlight() != 0 || pair_.end(1).inFlight() != 0) {
    }
  }
  E const* copy() const { return copy_.ptr(); }
  bool refusedNone() const { return subscriber_->refused() == 0 && publisher_->refused() == 0; }
  U64 bytesWritten() { return pair_.end(0).written(); }

 private:
  Vor::LocalConnectionPair pair_;
  Ptr<Vor::AttrLogConnection> publisher_ = new Vor::AttrLogConnection(pair_.end(0).out(), pair_.end(0).in(), 0);
  Ptr<Vor::AttrLogConnection> subscriber_ = new Vor::AttrLogConnection(pair_.end(1).out(), pair_.end(1).in(), 1);
  Ptr<E> copy_;
};

// The benchmark loop: `setup` and `check` (false: the run is wrong) off the clock, `work` on it.
// Reports the time per child and, when `local` is given, the ratio of an iteration to it, both
// from the wall time of `work` alone. One round of `setup` and `work` before the timed ones warms
// up, as for the local baseline: the memory a first run takes from the system is at hand.
template <class Setup, class Work, class Check>
void run(benchmark::State& state, double local, Setup&& setup, Work&& work, Check&& check) {
  setup();
  work();
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    setup();
    state.ResumeTiming();
    Clock::time_point const start = Clock::now();
    work();
    seconds += secondsSince(start);
    state.PauseTiming();
    bool const right = check();
    state.ResumeTiming();
    if (!right) {
      state.SkipWithError("the copy does not hold what the directory holds");
      return;
    }
  }
  double const perIteration = seconds / double(state.iterations());
  state.counters["ns per child"] = perIteration * 1e9 / double(state.range(0));
  if (local > 0) state.counters["x local"] = perIteration / local;
}

void LocalBuild(benchmark::State& state) {
  std::vector<Child> const children = childrenOf(int(state.range(0)));
  Ptr<VirtualMacConfigDir> dir;
  run(
      state, 0, [&] { dir = nullptr; }, [&] { dir = build(children); },
      [&] { return dir->virtualMacConfig().size() == children.size(); });
}

void Mount(benchmark::State& state) {
  std::vector<Child> const children = childrenOf(int(state.range(0)));
  double const local = localBuildSeconds(children);
  Ptr<VirtualMacConfigDir> const original = build(children);
  std::optional<Ends<VirtualMacConfigDir>> ends;
  run(
      state, local, [&] { ends.emplace(); },
      [&] {
        ends->mount(original);
        ends->drive();
      },
      [&] { return ends->refusedNone() && holds(ends->copy(), children, 1); });
  if (ends) state.counters["wire bytes per child"] = double(ends->bytesWritten()) / double(children.size());
}

void RemoveHalf(benchmark::State& state) {
  std::vector<Child> const children = childrenOf(int(state.range(0)));
  double const local = localBuildSeconds(children);
  Ptr<VirtualMacConfigDir> original;
  std::optional<Ends<VirtualMacConfigDir>> ends;
  bool mounted = false;
  run(
      state, local,
      [&] {
        ends.reset();
        original = build(children);
        ends.emplace();
        ends->mount(original);
        ends->drive();
        mounted = holds(ends->copy(), children, 1);
      },
      [&] {
        for (std::size_t i = 1; i < children.size(); i += 2) original->virtualMacConfigDel(children[i].protocol);
        ends->drive();
      },
      [&] { return mounted && ends->refusedNone() && holds(ends->copy(), children, 2); });
}

void LocalRemoveHalf(benchmark::State& state) {
  std::vector<Child> const children = childrenOf(int(state.range(0)));
  Ptr<VirtualMacConfigDir> dir;
  run(
      state, 0, [&] { dir = build(children); },
      [&] {
        for (std::size_t i = 1; i < children.size(); i += 2) dir->virtualMacConfigDel(children[i].protocol);
      },
      [&] { return holds(dir.ptr(), children, 2); });
}

// ---------------------------------------------------------------------------------------------
// A tunnel status and its named counters

std::vector<Vor::Name> counterNames(int n) {
  std::vector<Vor::Name> names;
  names.reserve(std::size_t(n));
  for (int i = 0; i < n; ++i) names.emplace_back(Vor::String8("c" + std::to_string(i)));
  return names;
}

Ptr<Mlag::TunnelStatus> buildTunnel(std::vector<Vor::Name> const& names) {
  Ptr<Mlag::TunnelStatus> const tunnel = Mlag::tunnelStatusFactory("tunnel");
  U64 i = 0;
  for (Vor::Name const& n : names) {
    Ptr<Mlag::TunnelStatus::EncDecCounter> const c = tunnel->encDecPktsIs(n);
    c->encPktsIs(++i);
    c->decPktsIs(i << 32);
  }
  return tunnel;
}

double localTunnelSeconds(std::vector<Vor::Name> const& names) {
  constexpr int kBuilds = 5;
  buildTunnel(names);
  double seconds = 0;
  for (int i = 0; i < kBuilds; ++i) {
    Clock::time_point const start = Clock::now();
    Ptr<Mlag::TunnelStatus> const tunnel = buildTunnel(names);
    seconds += secondsSince(start);
  }
  return seconds / kBuilds;
}

// Whether `copy` holds exactly every `step`-th counter from the first, each with its counts.
bool holdsCounters(Mlag::TunnelStatus const* copy, std::vector<Vor::Name> const& names, std::size_t step) {
  if (!copy || copy->encDecPkts().size() != (names.size() + step - 1) / step) return false;
  for (std::size_t i = 0; i < names.size(); i += step) {
    Ptr<Mlag::TunnelStatus::EncDecCounter> const c = copy->encDecPkts(names[i]);
    if (!c || c->encPkts() != U64(i + 1) || c->decPkts() != U64(i + 1) << 32 || c->parent() != copy) return false;
  }
  return true;
}

void TunnelLocalBuild(benchmark::State& state) {
  std::vector<Vor::Name> const names = counterNames(int(state.range(0)));
  Ptr<Mlag::TunnelStatus> tunnel;
  run(
      state, 0, [&] { tunnel = nullptr; }, [&] { tunnel = buildTunnel(names); },
      [&] { return tunnel->encDecPkts().size() == names.size(); });
}

void TunnelMount(benchmark::State& state) {
  std::vector<Vor::Name> const names = counterNames(int(state.range(0)));
  double const local = localTunnelSeconds(names);
  Ptr<Mlag::TunnelStatus> const original = buildTunnel(names);
  std::optional<Ends<Mlag::TunnelStatus>> ends;
  run(
      state, local, [&] { ends.emplace(); },
      [&] {
        ends->mount(original);
        ends->drive();
      },
      [&] { return ends->refusedNone() && holdsCounters(ends->copy(), names, 1); });
  if (ends) state.counters["wire bytes per child"] = double(ends->bytesWritten()) / double(names.size());
}

void TunnelRemoveHalf(benchmark::State& state) {
  std::vector<Vor::Name> const names = counterNames(int(state.range(0)));
  double const local = localTunnelSeconds(names);
  Ptr<Mlag::TunnelStatus> original;
  std::optional<Ends<Mlag::TunnelStatus>> ends;
  bool mounted = false;
  run(
      state, local,
      [&] {
        ends.reset();
        original = buildTunnel(names);
        ends.emplace();
        ends->mount(original);
        ends->drive();
        mounted = holdsCounters(ends->copy(), names, 1);
      },
      [&] {
        for (std::size_t i = 1; i < names.size(); i += 2) original->encDecPktsDel(names[i]);
        ends->drive();
      },
      [&] { return mounted && ends->refusedNone() && holdsCounters(ends->copy(), names, 2); });
}

void TunnelLocalRemoveHalf(benchmark::State& state) {
  std::vector<Vor::Name> const names = counterNames(int(state.range(0)));
  Ptr<Mlag::TunnelStatus> tunnel;
  run(
      state, 0, [&] { tunnel = buildTunnel(names); },
      [&] {
        for (std::size_t i = 1; i < names.size(); i += 2) tunnel->encDecPktsDel(names[i]);
      },
      [&] { return holdsCounters(tunnel.ptr(), names, 2); });
}

// ---------------------------------------------------------------------------------------------
// A directory of the peer's interface statuses

using MlagP2p::EthIntfStatus;
using MlagP2p::EthIntfStatusDir;

std::vector<Vor::Name> intfNames(int n) {
  std::vector<Vor::Name> names;
  names.reserve(std::size_t(n));
  for (int i = 1; i <= n; ++i) names.emplace_back(Vor::String8("Ethernet" + std::to_string(i)));
  return names;
}

Ptr<EthIntfStatusDir> buildIntfs(std::vector<Vor::Name> const& names) {
  Ptr<EthIntfStatusDir> const dir = MlagP2p::ethIntfStatusDirFactory("ethIntfStatus");
  U32 i = 0;
  for (Vor::Name const& n : names) {
    Ptr<EthIntfStatus> const e = dir->intfIs(n, ++i);
    e->deviceNameIs("et");
    e->maxMtuIs(9214);
    e->speedIs(MlagP2p::Interface::speed100Gbps);
  }
  return dir;
}

// The baselines of the ratios: the mean of a few local builds, or of a few local removals of every
// second child, after one that warms up.
double localIntfsSeconds(std::vector<Vor::Name> const& names) {
  constexpr int kBuilds = 5;
  buildIntfs(names);
  double seconds = 0;
  for (int i = 0; i < kBuilds; ++i) {
    Clock::time_point const start = Clock::now();
    Ptr<EthIntfStatusDir> const dir = buildIntfs(names);
    seconds += secondsSince(start);
  }
  return seconds / kBuilds;
}

void removeEverySecond(EthIntfStatusDir& dir, std::vector<Vor::Name> const& names) {
  for (std::size_t i = 1; i < names.size(); i += 2) dir.intfDel(names[i]);
}

double localIntfRemovalSeconds(std::vector<Vor::Name> const& names) {
  constexpr int kRemovals = 5;
  double seconds = 0;
  for (int i = 0; i <= kRemovals; ++i) {
    Ptr<EthIntfStatusDir> const dir = buildIntfs(names);
    Clock::time_point const start = Clock::now();
    removeEverySecond(*dir, names);
    if (i > 0) seconds += secondsSince(start);
  }
  return seconds / kRemovals;
}

// Whether `copy` holds exactly every `step`-th interface from the first, each as it was made.
bool holdsIntfs(EthIntfStatusDir const* copy, std::vector<Vor::Name> const& names, std::size_t step) {
  if (!copy || copy->intf().size() != (names.size() + step - 1) / step) return false;
  for (std::size_t i = 0; i < names.size(); i += step) {
    Ptr<EthIntfStatus> const e = copy->intf(names[i]);
    if (!e || e->genId() != U32(i + 1) || e->maxMtu() != 9214 || e->speed() != MlagP2p::Interface::speed100Gbps ||
        e->deviceName() != "et" || e->parent() != copy) {
      return false;
    }
  }
  return true;
}

void EthIntfLocalBuild(benchmark::State& state) {
  std::vector<Vor::Name> const names = intfNames(int(state.range(0)));
  Ptr<EthIntfStatusDir> dir;
  run(
      state, 0, [&] { dir = nullptr; }, [&] { dir = buildIntfs(names); },
      [&] { return dir->intf().size() == names.size(); });
}

void EthIntfMount(benchmark::State& state) {
  std::vector<Vor::Name> const names = intfNames(int(state.range(0)));
  double const local = localIntfsSeconds(names);
  Ptr<EthIntfStatusDir> const original = buildIntfs(names);
  std::optional<Ends<EthIntfStatusDir>> ends;
  run(
      state, local, [&] { ends.emplace(); },
      [&] {
        ends->mount(original);
        ends->drive();
      },
      [&] { return ends->refusedNone() && holdsIntfs(ends->copy(), names, 1); });
  if (ends) state.counters["wire bytes per child"] = double(ends->bytesWritten()) / double(names.size());
}

void EthIntfRemoveHalf(benchmark::State& state) {
  std::vector<Vor::Name> const names = intfNames(int(state.range(0)));
  double const local = localIntfRemovalSeconds(names);
  Ptr<EthIntfStatusDir> original;
  std::optional<Ends<EthIntfStatusDir>> ends;
  bool mounted = false;
  run(
      state, local,
      [&] {
        ends.reset();
        original = buildIntfs(names);
        ends.emplace();
        ends->mount(original);
        ends->drive();
        mounted = holdsIntfs(ends->copy(), names, 1);
      },
      [&] {
        removeEverySecond(*original, names);
        ends->drive();
      },
      [&] { return mounted && ends->refusedNone() && holdsIntfs(ends->copy(), names, 2); });
}

void EthIntfLocalRemoveHalf(benchmark::State& state) {
  std::vector<Vor::Name> const names = intfNames(int(state.range(0)));
  Ptr<EthIntfStatusDir> dir;
  run(
      state, 0, [&] { dir = buildIntfs(names); }, [&] { removeEverySecond(*dir, names); },
      [&] { return holdsIntfs(dir.ptr(), names, 2); });
}

// ---------------------------------------------------------------------------------------------
// The group memberships of one VLAN of an IGMP snooping root

namespace Igmp = MlagP2p::IgmpSnooping;

Orvek::IpAddr groupAddress(std::size_t i) { return Orvek::IpAddr::fromHostOrder(0xe0000000u | U32(i)); }
Orvek::IpAddr reporterAddress(std::size_t i) { return Orvek::IpAddr::fromHostOrder(0x0a000000u | U32(i)); }
Orvek::IntfId const kMember("Ethernet1");
Orvek::IpAddr const kSource = Orvek::IpAddr::fromHostOrder(0xc0000201);
Bridging::VlanId const kVlan(10);

Ptr<Igmp::Status> buildGroups(std::size_t n) {
  Ptr<Igmp::Status> const root = Igmp::statusFactory("igmp");
  Ptr<Igmp::SyncVlanStatus> const vlan = root->vlanStatusIs(kVlan);
  for (std::size_t i = 0; i < n; ++i) {
    Ptr<Igmp::ReporterStatus> const r = vlan->negStatusIs(groupAddress(i))->intfStatusIs(kMember)->repStatusIs(reporterAddress(i));
    r->modeIs(Igmp::IgmpV3ModeState(Gmp::Igmp::filterModeExclude, double(i)));
    r->srcIs(kSource, double(i) + 0.5);
  }
  return root;
}

void removeHalfOfTheGroups(Igmp::Status& root, std::size_t n) {
  Ptr<Igmp::SyncVlanStatus> const vlan = root.vlanStatus(kVlan);
  for (std::size_t i = 1; i < n; i += 2) vlan->negStatusDel(groupAddress(i));
}

// The baselines of the ratios: the means of a few local builds, and of a few local removals from
// a local build, after one of each that warms up; teardown and the builds before the removals not
// counted.
double localGroupsSeconds(std::size_t n) {
  constexpr int kBuilds = 5;
  buildGroups(n);
  double seconds = 0;
  for (int i = 0; i < kBuilds; ++i) {
    Clock::time_point const start = Clock::now();
    Ptr<Igmp::Status> const root = buildGroups(n);
    seconds += secondsSince(start);
  }
  return seconds / kBuilds;
}

double localGroupsRemovalSeconds(std::size_t n) {
  constexpr int kRemovals = 5;
  removeHalfOfTheGroups(*buildGroups(n), n);
  double seconds = 0;
  for (int i = 0; i < kRemovals; ++i) {
    Ptr<Igmp::Status> const root = buildGroups(n);
    Clock::time_point const start = Clock::now();
    removeHalfOfTheGroups(*root, n);
    seconds += secondsSince(start);
  }
  return seconds / kRemovals;
}

// Whether `root` holds exactly every `step`-th of n groups from the first, each with its member,
// reporter, mode and source, each child under its parent.
bool holdsGroups(Igmp::Status const* root, std::size_t n, std::size_t step) {
  Ptr<Igmp::SyncVlanStatus> const vlan = root ? root->vlanStatus(kVlan) : nullptr;
  if (!vlan || vlan->negStatus().size() != (n + step - 1) / step) return false;
  for (std::size_t i = 0; i < n; i += step) {
    Ptr<Igmp::GroupMembershipStatus> const m = vlan->negStatus(groupAddress(i));
    Ptr<Igmp::IntfMembershipStatus> const p = m ? m->intfStatus(kMember) : nullptr;
    Ptr<Igmp::ReporterStatus> const r = p ? p->repStatus(reporterAddress(i)) : nullptr;
    if (!r || m->parent() != vlan.ptr() || r->parent() != p.ptr() || r->mode().time() != double(i) ||
        r->src(kSource) != double(i) + 0.5) {
      return false;
    }
  }
  return true;
}

void IgmpLocalBuild(benchmark::State& state) {
  std::size_t const n = std::size_t(state.range(0));
  Ptr<Igmp::Status> root;
  run(
      state, 0, [&] { root = nullptr; }, [&] { root = buildGroups(n); }, [&] { return holdsGroups(root.ptr(), n, 1); });
}

void IgmpMount(benchmark::State& state) {
  std::size_t const n = std::size_t(state.range(0));
  double const local = localGroupsSeconds(n);
  Ptr<Igmp::Status> const original = buildGroups(n);
  std::optional<Ends<Igmp::Status>> ends;
  run(
      state, local, [&] { ends.emplace(); },
      [&] {
        ends->mount(original);
        ends->drive();
      },
      [&] { return ends->refusedNone() && holdsGroups(ends->copy(), n, 1); });
  if (ends) state.counters["wire bytes per child"] = double(ends->bytesWritten()) / double(n);
}

void IgmpRemoveHalf(benchmark::State& state) {
  std::size_t const n = std::size_t(state.range(0));
  double const local = localGroupsRemovalSeconds(n);
  Ptr<Igmp::Status> original;
  std::optional<Ends<Igmp::Status>> ends;
  bool mounted = false;
  run(
      state, local,
      [&] {
        ends.reset();
        original = buildGroups(n);
        ends.emplace();
        ends->mount(original);
        ends->drive();
        mounted = holdsGroups(ends->copy(), n, 1);
      },
      [&] {
        removeHalfOfTheGroups(*original, n);
        ends->drive();
      },
      [&] { return mounted && ends->refusedNone() && holdsGroups(ends->copy(), n, 2); });
}

void IgmpLocalRemoveHalf(benchmark::State& state) {
  std::size_t const n = std::size_t(state.range(0));
  Ptr<Igmp::Status> root;
  run(
      state, 0, [&] { root = buildGroups(n); }, [&] { removeHalfOfTheGroups(*root, n); },
      [&] { return holdsGroups(root.ptr(), n, 2); });
}

// The sizes from DIRECTORY_BENCH_SIZES, or the defaults; empty when the list is not one of sizes.
std::vector<int> sizes() {
  char const* const listed = std::getenv("DIRECTORY_BENCH_SIZES");
  if (!listed) return {1000, 10000, 100000};
  std::vector<int> out;
  std::string_view rest(listed);
  while (true) {
    std::string_view const item = rest.substr(0, rest.find(','));
    int n = 0;
    auto const [end, error] = std::from_chars(item.data(), item.data() + item.size(), n);
    if (error != std::errc() || end != item.data() + item.size() || n < 1 || n > 10000000) return {};
    out.push_back(n);
    if (item.size() == rest.size()) return out;
    rest.remove_prefix(item.size() + 1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> const ns = sizes();
  if (ns.empty()) {
    std::cerr << "DIRECTORY_BENCH_SIZES: expected a comma-separated list of sizes from 1 to 10000000\n";
    return 2;
  }
  for (int const n : ns) {
    // A few iterations of the big sizes: each is a whole mount.
    benchmark::IterationCount const iterations = std::clamp(50000 / n, 3, 20);
    auto const add = [&](char const* name, void (*function)(benchmark::State&)) {
      benchmark::RegisterBenchmark(name, function)->Arg(n)->Iterations(iterations)->Unit(benchmark::kMillisecond)->UseRealTime();
    };
    add("LocalBuild", LocalBuild);
    add("Mount", Mount);
    add("RemoveHalf", RemoveHalf);
    add("LocalRemoveHalf", LocalRemoveHalf);
    add("TunnelLocalBuild", TunnelLocalBuild);
    add("TunnelMount", TunnelMount);
    add("TunnelRemoveHalf", TunnelRemoveHalf);
    add("TunnelLocalRemoveHalf", TunnelLocalRemoveHalf);
    add("EthIntfLocalBuild", EthIntfLocalBuild);
    add("EthIntfMount", EthIntfMount);
    add("EthIntfRemoveHalf", EthIntfRemoveHalf);
    add("EthIntfLocalRemoveHalf", EthIntfLocalRemoveHalf);
    add("IgmpLocalBuild", IgmpLocalBuild);
    add("IgmpMount", IgmpMount);
    add("IgmpRemoveHalf", IgmpRemoveHalf);
    add("IgmpLocalRemoveHalf", IgmpLocalRemoveHalf);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
