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
//  - TopoLocalBuild, TopoMount, TopoRemoveHalf, TopoLocalRemoveHalf: the same for a
//    MlagP2p::Bridging::Topology::Status with one topology of N port states (intfId 0..N-1, one
//    nonce, a state, both reports set), the largest table of the peer bridging model; its removal
//    too reports its ratio to the same removal with no connection.
//  - LagLocalBuild, LagMount, LagRemoveHalf, LagLocalRemoveHalf: the same for a
//    MlagP2p::Lag::EthLagIntfStatusDir with N LAG interface statuses ("Port-Channel1".."Port-ChannelN",
//    each with its generation id, an MTU of its base, an aggregate speed and a member), the heaviest
//    children of the peer models: each is announced, then sent at both levels; its removal too reports
//    its ratio to the same removal with no connection.
//  - IgmpLocalBuild, IgmpMount, IgmpRemoveHalf, IgmpLocalRemoveHalf: the same for the group
//    memberships of one VLAN of an IGMP snooping root (SyncVlanStatus::negStatus), N groups each
//    with one member interface holding one reporter with its mode and one source: four entities a
//    group. The removal removes every second group (negStatusDel) and reports its ratio to the same
//    removal with no connection.
//  - EthIntfLocalTeardown, EthIntfCopyTeardown, TopoLocalTeardown, TopoCopyTeardown: the teardown
//    of those interface statuses and of that topology of port states: a local build dropped, every
//    child removed and destroyed with it; and a complete copy, torn down when the subscriber's end
//    is released. Each reports its ratio to the local build of the same tree.
//  - ConfigCheckLocalBuild, ConfigCheckMount, ConfigCheckRemoveHalf, ConfigCheckLocalRemoveHalf:
//    the same for the largest tree of the peer configuration check, a
//    MlagP2p::ConfigCheck::GenericConfig root whose nestedIntfConfig holds N per-interface nodes
//    ("Ethernet1".."EthernetN", one attr entry each), each with an agent of its own; its removal
//    too reports its ratio to the same removal with no connection.
//
// Each reports its time per child of N; those over the pair and the teardowns also their ratio
// to a local build of the same N timed in the same run (EthIntfRemoveHalf, TopoRemoveHalf,
// LagRemoveHalf, IgmpRemoveHalf and ConfigCheckRemoveHalf: to the local removal). N is 1,000, 10,000 and 100,000,
// or the comma-separated list in DIRECTORY_BENCH_SIZES, e.g.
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
#include "p2p/Bridging.h"
#include "p2p/ConfigCheck.h"
#include "p2p/IgmpSnooping.h"
#include "p2p/Interface.h"
#include "p2p/Lag.h"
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

// The mean time of `work(made)` over a few rounds after one that warms up, with `made` from
// `make()` and what `work` gives back going away off the clock: the baselines of the ratios. Each
// round's `made` is made while the last round's is still held, as the timed rounds make theirs
// (their setup makes the next original before it lets the last one go), so that the baseline works
// on memory laid out as theirs is.
template <class Make, class Work>
double meanLocalSeconds(Make&& make, Work&& work) {
  constexpr int kRounds = 5;
  double seconds = 0;
  std::optional<decltype(make())> last;
  for (int i = 0; i <= kRounds; ++i) {
    auto made = make();
    last.reset();
    Clock::time_point const start = Clock::now();
    [[maybe_unused]] auto const done = work(made);
    if (i > 0) seconds += secondsSince(start);
    last.emplace(std::move(made));
  }
  return seconds / kRounds;
}

double localBuildSeconds(std::vector<Child> const& children) {
  return meanLocalSeconds([] { return 0; }, [&](int) { return build(children); });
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
  // Releases the subscriber's end, which holds the copy alone: the copy is torn down.
  void releaseSubscriber() {
    copy_ = nullptr;
    subscriber_ = nullptr;
  }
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

// The mount of `original` over the pair until the copy is complete (`complete(copy)`), against
// `local`; and the bytes on the wire per child.
template <class E, class Complete>
void timeMount(benchmark::State& state, double local, Ptr<E> const& original, Complete&& complete) {
  std::optional<Ends<E>> ends;
  run(
      state, local, [&] { ends.emplace(); },
      [&] {
        ends->mount(original);
        ends->drive();
      },
      [&] { return ends->refusedNone() && complete(ends->copy()); });
  if (ends) state.counters["wire bytes per child"] = double(ends->bytesWritten()) / double(state.range(0));
}

// The teardown of what `build()` makes, against `local`: dropped as it is built, or (`copy`) a
// complete copy of it mounted over the pair, torn down when the subscriber's end is released.
// `complete(copy)` says whether the copy is complete; at least `children` objects go with the
// teardown.
template <class E, class Build, class Complete>
void timeTeardown(benchmark::State& state, double local, bool copy, std::size_t children, Build&& build,
                  Complete&& complete) {
  Ptr<E> tree;
  std::optional<Ends<E>> ends;
  bool ready = false;
  S64 live = 0;
  run(
      state, local,
      [&] {
        tree = nullptr;
        ends.reset();
        tree = build();
        if (copy) {
          ends.emplace();
          ends->mount(tree);
          ends->drive();
          ready = ends->refusedNone() && complete(ends->copy());
        } else {
          ready = true;
        }
        live = Vor::VFPtrInterface::liveObjects();
      },
      [&] {
        if (copy) {
          ends->releaseSubscriber();
        } else {
          tree = nullptr;
        }
      },
      [&] { return ready && live - Vor::VFPtrInterface::liveObjects() >= S64(children); });
}

// From a complete mount of what `build()` makes, `removeHalf(original)` and both ends driven until
// the copy holds the rest, against `local`: `holds(copy, step)` says whether the copy holds every
// `step`-th child from the first, before (1) and after (2).
template <class E, class Build, class RemoveHalf, class Holds>
void timeRemoveHalf(benchmark::State& state, double local, Build&& build, RemoveHalf&& removeHalf, Holds&& holds) {
  Ptr<E> original;
  std::optional<Ends<E>> ends;
  bool mounted = false;
  run(
      state, local,
      [&] {
        ends.reset();
        original = build();
        ends.emplace();
        ends->mount(original);
        ends->drive();
        mounted = holds(ends->copy(), 1);
      },
      [&] {
        removeHalf(*original);
        ends->drive();
      },
      [&] { return mounted && ends->refusedNone() && holds(ends->copy(), 2); });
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
  timeMount(state, localBuildSeconds(children), build(children),
            [&](VirtualMacConfigDir const* copy) { return holds(copy, children, 1); });
}

void RemoveHalf(benchmark::State& state) {
  std::vector<Child> const children = childrenOf(int(state.range(0)));
  timeRemoveHalf<VirtualMacConfigDir>(
      state, localBuildSeconds(children), [&] { return build(children); },
      [&](VirtualMacConfigDir& original) {
        for (std::size_t i = 1; i < children.size(); i += 2) original.virtualMacConfigDel(children[i].protocol);
      },
      [&](VirtualMacConfigDir const* copy, std::size_t step) { return holds(copy, children, step); });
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
  return meanLocalSeconds([] { return 0; }, [&](int) { return buildTunnel(names); });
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
  timeMount(state, localTunnelSeconds(names), buildTunnel(names),
            [&](Mlag::TunnelStatus const* copy) { return holdsCounters(copy, names, 1); });
}

void TunnelRemoveHalf(benchmark::State& state) {
  std::vector<Vor::Name> const names = counterNames(int(state.range(0)));
  timeRemoveHalf<Mlag::TunnelStatus>(
      state, localTunnelSeconds(names), [&] { return buildTunnel(names); },
      [&](Mlag::TunnelStatus& original) {
        for (std::size_t i = 1; i < names.size(); i += 2) original.encDecPktsDel(names[i]);
      },
      [&](Mlag::TunnelStatus const* copy, std::size_t step) { return holdsCounters(copy, names, step); });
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
// Directories of named children made with a generation id: the peer's interface statuses and its
// LAG interface statuses. A family gives the names, the build, the removal of every second child and
// the check; the four benchmarks are the same for both.

std::vector<Vor::Name> namesOf(char const* stem, int n) {
  std::vector<Vor::Name> names;
  names.reserve(std::size_t(n));
  for (int i = 1; i <= n; ++i) names.emplace_back(Vor::String8(stem + std::to_string(i)));
  return names;
}

// Interface statuses "Ethernet1".."EthernetN", each with its generation id, a device name, an MTU
// and a speed.
struct EthIntfs {
  using Dir = MlagP2p::EthIntfStatusDir;
  static std::vector<Vor::Name> names(int n) { return namesOf("Ethernet", n); }
  static Ptr<Dir> build(std::vector<Vor::Name> const& names) {
    Ptr<Dir> const dir = MlagP2p::ethIntfStatusDirFactory("ethIntfStatus");
    U32 i = 0;
    for (Vor::Name const& n : names) {
      Ptr<MlagP2p::EthIntfStatus> const e = dir->intfIs(n, ++i);
      e->deviceNameIs("et");
      e->maxMtuIs(9214);
      e->speedIs(MlagP2p::Interface::speed100Gbps);
    }
    return dir;
  }
  static void remove(Dir& dir, Vor::Name const& name) { dir.intfDel(name); }
  static std::size_t size(Dir const& dir) { return dir.intf().size(); }
  static bool holdsOne(Dir const& copy, Vor::Name const& name, std::size_t i) {
    Ptr<MlagP2p::EthIntfStatus> const e = copy.intf(name);
    return e && e->genId() == U32(i + 1) && e->maxMtu() == 9214 && e->speed() == MlagP2p::Interface::speed100Gbps &&
           e->deviceName() == "et" && e->parent() == &copy;
  }
};

// LAG interface statuses "Port-Channel1".."Port-ChannelN", each with its generation id, an MTU of
// its base, an aggregate speed and a member: the heaviest children of the peer models.
struct Lags {
  using Dir = MlagP2p::Lag::EthLagIntfStatusDir;
  static std::vector<Vor::Name> names(int n) { return namesOf("Port-Channel", n); }
  static Ptr<Dir> build(std::vector<Vor::Name> const& names) {
    Ptr<Dir> const dir = MlagP2p::Lag::ethLagIntfStatusDirFactory("ethLagIntfStatus");
    U32 i = 0;
    for (Vor::Name const& n : names) {
      Ptr<MlagP2p::Lag::EthLagIntfStatus> const e = dir->intfStatusIs(n, ++i);
      e->maxMtuIs(9214);
      e->aggSpeedIs(U64(i) * 100000000000ull);
      e->memberIs("Ethernet1", true);
    }
    return dir;
  }
  static void remove(Dir& dir, Vor::Name const& name) { dir.intfStatusDel(name); }
  static std::size_t size(Dir const& dir) { return dir.intfStatus().size(); }
  static bool holdsOne(Dir const& copy, Vor::Name const& name, std::size_t i) {
    Ptr<MlagP2p::Lag::EthLagIntfStatus> const e = copy.intfStatus(name);
    return e && e->genId() == U32(i + 1) && e->maxMtu() == 9214 && e->aggSpeed() == U64(i + 1) * 100000000000ull &&
           e->member().size() == 1 && e->member("Ethernet1") && e->parent() == &copy;
  }
};

template <class F>
void removeEverySecond(typename F::Dir& dir, std::vector<Vor::Name> const& names) {
  for (std::size_t i = 1; i < names.size(); i += 2) F::remove(dir, names[i]);
}

// Whether `copy` holds exactly every `step`-th child from the first, each as it was made.
template <class F>
bool holdsNamed(typename F::Dir const* copy, std::vector<Vor::Name> const& names, std::size_t step) {
  if (!copy || F::size(*copy) != (names.size() + step - 1) / step) return false;
  for (std::size_t i = 0; i < names.size(); i += step) {
    if (!F::holdsOne(*copy, names[i], i)) return false;
  }
  return true;
}

template <class F>
void NamedLocalBuild(benchmark::State& state) {
  std::vector<Vor::Name> const names = F::names(int(state.range(0)));
  Ptr<typename F::Dir> dir;
  run(
      state, 0, [&] { dir = nullptr; }, [&] { dir = F::build(names); }, [&] { return F::size(*dir) == names.size(); });
}

template <class F>
void NamedMount(benchmark::State& state) {
  std::vector<Vor::Name> const names = F::names(int(state.range(0)));
  double const local = meanLocalSeconds([] { return 0; }, [&](int) { return F::build(names); });
  timeMount(state, local, F::build(names), [&](typename F::Dir const* copy) { return holdsNamed<F>(copy, names, 1); });
}

// Reports its ratio to the same removal made with no connection.
template <class F>
void NamedRemoveHalf(benchmark::State& state) {
  std::vector<Vor::Name> const names = F::names(int(state.range(0)));
  double const local = meanLocalSeconds([&] { return F::build(names); }, [&](Ptr<typename F::Dir> const& dir) {
    removeEverySecond<F>(*dir, names);
    return 0;
  });
  timeRemoveHalf<typename F::Dir>(
      state, local, [&] { return F::build(names); }, [&](typename F::Dir& original) { removeEverySecond<F>(original, names); },
      [&](typename F::Dir const* copy, std::size_t step) { return holdsNamed<F>(copy, names, step); });
}

template <class F, bool kCopy>
void NamedTeardown(benchmark::State& state) {
  std::vector<Vor::Name> const names = F::names(int(state.range(0)));
  double const local = meanLocalSeconds([] { return 0; }, [&](int) { return F::build(names); });
  timeTeardown<typename F::Dir>(
      state, local, kCopy, names.size(), [&] { return F::build(names); },
      [&](typename F::Dir const* copy) { return holdsNamed<F>(copy, names, 1); });
}

template <class F>
void NamedLocalRemoveHalf(benchmark::State& state) {
  std::vector<Vor::Name> const names = F::names(int(state.range(0)));
  Ptr<typename F::Dir> dir;
  run(
      state, 0, [&] { dir = F::build(names); }, [&] { removeEverySecond<F>(*dir, names); },
      [&] { return holdsNamed<F>(dir.ptr(), names, 2); });
}

// ---------------------------------------------------------------------------------------------
// A topology status with one topology of port states

namespace Topology = MlagP2p::Bridging::Topology;

Ptr<Topology::Status> buildTopology(int n) {
  Ptr<Topology::Status> const status = Topology::statusFactory("topologies");
  Ptr<Topology::TopoStatus> const topo = status->topoStatusIs("vlan1");
  for (U32 i = 0; i < U32(n); ++i) {
    Ptr<Topology::TopoPortStatus> const port = topo->topoPortStatusIs(i, 1, Topology::forwarding);
    port->fdbFlushReportIs(i + 1);
    port->lowerAgingTimeReportIs(0.5);
  }
  return status;
}

// Whether `copy` holds exactly every `step`-th port from the first, each with its state and reports.
bool holdsPorts(Topology::Status const* copy, int n, int step) {
  Ptr<Topology::TopoStatus> const topo = copy ? copy->topoStatus("vlan1") : nullptr;
  if (!topo || topo->topoPortStatus().size() != U32((n + step - 1) / step)) return false;
  for (int i = 0; i < n; i += step) {
    Ptr<Topology::TopoPortStatus> const p = topo->topoPortStatus(U32(i));
    if (!p || p->creationNonce() != 1 || p->state() != Topology::forwarding || p->fdbFlushReport() != U32(i + 1) ||
        p->lowerAgingTimeReport() != 0.5) {
      return false;
    }
  }
  return true;
}

void removeHalfOfPorts(Topology::Status& status, int n) {
  Ptr<Topology::TopoStatus> const topo = status.topoStatus("vlan1");
  for (int i = 1; i < n; i += 2) topo->topoPortStatusDel(U32(i));
}

double localTopologySeconds(int n) {
  return meanLocalSeconds([] { return 0; }, [&](int) { return buildTopology(n); });
}

// The baseline of TopoRemoveHalf: the same removal with no connection.
double localTopologyRemoveHalfSeconds(int n) {
  return meanLocalSeconds([&] { return buildTopology(n); }, [&](Ptr<Topology::Status> const& status) {
    removeHalfOfPorts(*status, n);
    return 0;
  });
}

void TopoLocalBuild(benchmark::State& state) {
  int const n = int(state.range(0));
  Ptr<Topology::Status> status;
  run(
      state, 0, [&] { status = nullptr; }, [&] { status = buildTopology(n); },
      [&] { return holdsPorts(status.ptr(), n, 1); });
}

void TopoMount(benchmark::State& state) {
  int const n = int(state.range(0));
  timeMount(state, localTopologySeconds(n), buildTopology(n),
            [&](Topology::Status const* copy) { return holdsPorts(copy, n, 1); });
}

void TopoRemoveHalf(benchmark::State& state) {
  int const n = int(state.range(0));
  timeRemoveHalf<Topology::Status>(
      state, localTopologyRemoveHalfSeconds(n), [&] { return buildTopology(n); },
      [&](Topology::Status& original) { removeHalfOfPorts(original, n); },
      [&](Topology::Status const* copy, int step) { return holdsPorts(copy, n, step); });
}

template <bool kCopy>
void TopoTeardown(benchmark::State& state) {
  int const n = int(state.range(0));
  timeTeardown<Topology::Status>(
      state, localTopologySeconds(n), kCopy, std::size_t(n), [&] { return buildTopology(n); },
      [&](Topology::Status const* copy) { return holdsPorts(copy, n, 1); });
}

void TopoLocalRemoveHalf(benchmark::State& state) {
  int const n = int(state.range(0));
  Ptr<Topology::Status> status;
  run(
      state, 0, [&] { status = buildTopology(n); }, [&] { removeHalfOfPorts(*status, n); },
      [&] { return holdsPorts(status.ptr(), n, 2); });
}

// ---------------------------------------------------------------------------------------------
// The group memberships of one VLAN of an IGMP snooping root

namespace Igmp = MlagP2p::IgmpSnooping;

Orvek::IpAddr groupAddress(int i) { return Orvek::IpAddr::fromHostOrder(0xe0000000u | U32(i)); }
Orvek::IpAddr reporterAddress(int i) { return Orvek::IpAddr::fromHostOrder(0x0a000000u | U32(i)); }
Orvek::IntfId const kMember("Ethernet1");
Orvek::IpAddr const kSource = Orvek::IpAddr::fromHostOrder(0xc0000201);
Bridging::VlanId const kVlan(10);

Ptr<Igmp::Status> buildGroups(int n) {
  Ptr<Igmp::Status> const root = Igmp::statusFactory("igmp");
  Ptr<Igmp::SyncVlanStatus> const vlan = root->vlanStatusIs(kVlan);
  for (int i = 0; i < n; ++i) {
    Ptr<Igmp::ReporterStatus> const r = vlan->negStatusIs(groupAddress(i))->intfStatusIs(kMember)->repStatusIs(reporterAddress(i));
    r->modeIs(Igmp::IgmpV3ModeState(Gmp::Igmp::filterModeExclude, double(i)));
    r->srcIs(kSource, double(i) + 0.5);
  }
  return root;
}

// Whether `root` holds exactly every `step`-th group from the first, each with its member,
// reporter, mode and source, each child under its parent.
bool holdsGroups(Igmp::Status const* root, int n, int step) {
  Ptr<Igmp::SyncVlanStatus> const vlan = root ? root->vlanStatus(kVlan) : nullptr;
  if (!vlan || vlan->negStatus().size() != U32((n + step - 1) / step)) return false;
  for (int i = 0; i < n; i += step) {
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

void removeHalfOfTheGroups(Igmp::Status& root, int n) {
  Ptr<Igmp::SyncVlanStatus> const vlan = root.vlanStatus(kVlan);
  for (int i = 1; i < n; i += 2) vlan->negStatusDel(groupAddress(i));
}

double localGroupsSeconds(int n) {
  return meanLocalSeconds([] { return 0; }, [&](int) { return buildGroups(n); });
}

// The baseline of IgmpRemoveHalf: the same removal with no connection.
double localGroupsRemoveHalfSeconds(int n) {
  return meanLocalSeconds([&] { return buildGroups(n); }, [&](Ptr<Igmp::Status> const& root) {
    removeHalfOfTheGroups(*root, n);
    return 0;
  });
}

void IgmpLocalBuild(benchmark::State& state) {
  int const n = int(state.range(0));
  Ptr<Igmp::Status> root;
  run(
      state, 0, [&] { root = nullptr; }, [&] { root = buildGroups(n); }, [&] { return holdsGroups(root.ptr(), n, 1); });
}

void IgmpMount(benchmark::State& state) {
  int const n = int(state.range(0));
  timeMount(state, localGroupsSeconds(n), buildGroups(n), [&](Igmp::Status const* copy) { return holdsGroups(copy, n, 1); });
}

void IgmpRemoveHalf(benchmark::State& state) {
  int const n = int(state.range(0));
  timeRemoveHalf<Igmp::Status>(
      state, localGroupsRemoveHalfSeconds(n), [&] { return buildGroups(n); },
      [&](Igmp::Status& original) { removeHalfOfTheGroups(original, n); },
      [&](Igmp::Status const* copy, int step) { return holdsGroups(copy, n, step); });
}

void IgmpLocalRemoveHalf(benchmark::State& state) {
  int const n = int(state.range(0));
  Ptr<Igmp::Status> root;
  run(
      state, 0, [&] { root = buildGroups(n); }, [&] { removeHalfOfTheGroups(*root, n); },
      [&] { return holdsGroups(root.ptr(), n, 2); });
}

// ---------------------------------------------------------------------------------------------
// A configuration tree and its per-interface nodes

using MlagP2p::ConfigCheck::GenericConfig;

struct IntfNode {
  Vor::Name name;
  Vor::String8 speed;
};

std::vector<IntfNode> intfNodes(int n) {
  std::vector<IntfNode> out;
  out.reserve(std::size_t(n));
  for (int i = 1; i <= n; ++i) out.push_back({Vor::String8("Ethernet" + std::to_string(i)), Vor::String8(std::to_string(i % 4 * 25 + 10) + "g")});
  return out;
}

Ptr<GenericConfig> buildTree(std::vector<IntfNode> const& nodes) {
  Ptr<GenericConfig> const root = MlagP2p::ConfigCheck::genericConfigFactory("intf");
  for (IntfNode const& i : nodes) root->nestedIntfConfigIs(i.name)->attrIs("speed", i.speed);
  return root;
}

void removeHalfOfNodes(GenericConfig& root, std::vector<IntfNode> const& nodes) {
  for (std::size_t i = 1; i < nodes.size(); i += 2) root.nestedIntfConfigDel(nodes[i].name);
}

// Whether `copy` holds exactly every `step`-th node from the first, each with its entry, each its
// child.
bool holdsNodes(GenericConfig const* copy, std::vector<IntfNode> const& nodes, std::size_t step) {
  if (!copy || copy->nestedIntfConfig().size() != (nodes.size() + step - 1) / step) return false;
  for (std::size_t i = 0; i < nodes.size(); i += step) {
    Ptr<GenericConfig> const node = copy->nestedIntfConfig(nodes[i].name);
    if (!node || node->parent() != copy || node->attr().size() != 1 || node->attr("speed") != nodes[i].speed) return false;
  }
  return true;
}

void ConfigCheckLocalBuild(benchmark::State& state) {
  std::vector<IntfNode> const nodes = intfNodes(int(state.range(0)));
  Ptr<GenericConfig> root;
  run(
      state, 0, [&] { root = nullptr; }, [&] { root = buildTree(nodes); }, [&] { return holdsNodes(root.ptr(), nodes, 1); });
}

void ConfigCheckMount(benchmark::State& state) {
  std::vector<IntfNode> const nodes = intfNodes(int(state.range(0)));
  double const local = meanLocalSeconds([] { return 0; }, [&](int) { return buildTree(nodes); });
  timeMount(state, local, buildTree(nodes), [&](GenericConfig const* copy) { return holdsNodes(copy, nodes, 1); });
}

void ConfigCheckRemoveHalf(benchmark::State& state) {
  std::vector<IntfNode> const nodes = intfNodes(int(state.range(0)));
  // The baseline: the same removal with no connection.
  double const local = meanLocalSeconds([&] { return buildTree(nodes); }, [&](Ptr<GenericConfig> const& root) {
    removeHalfOfNodes(*root, nodes);
    return 0;
  });
  timeRemoveHalf<GenericConfig>(
      state, local, [&] { return buildTree(nodes); }, [&](GenericConfig& original) { removeHalfOfNodes(original, nodes); },
      [&](GenericConfig const* copy, std::size_t step) { return holdsNodes(copy, nodes, step); });
}

void ConfigCheckLocalRemoveHalf(benchmark::State& state) {
  std::vector<IntfNode> const nodes = intfNodes(int(state.range(0)));
  Ptr<GenericConfig> root;
  run(
      state, 0, [&] { root = buildTree(nodes); }, [&] { removeHalfOfNodes(*root, nodes); },
      [&] { return holdsNodes(root.ptr(), nodes, 2); });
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
    add("EthIntfLocalBuild", NamedLocalBuild<EthIntfs>);
    add("EthIntfMount", NamedMount<EthIntfs>);
    add("EthIntfRemoveHalf", NamedRemoveHalf<EthIntfs>);
    add("EthIntfLocalRemoveHalf", NamedLocalRemoveHalf<EthIntfs>);
    add("EthIntfLocalTeardown", NamedTeardown<EthIntfs, false>);
    add("EthIntfCopyTeardown", NamedTeardown<EthIntfs, true>);
    add("TopoLocalBuild", TopoLocalBuild);
    add("TopoMount", TopoMount);
    add("TopoRemoveHalf", TopoRemoveHalf);
    add("TopoLocalRemoveHalf", TopoLocalRemoveHalf);
    add("TopoLocalTeardown", TopoTeardown<false>);
    add("TopoCopyTeardown", TopoTeardown<true>);
    add("LagLocalBuild", NamedLocalBuild<Lags>);
    add("LagMount", NamedMount<Lags>);
    add("LagRemoveHalf", NamedRemoveHalf<Lags>);
    add("LagLocalRemoveHalf", NamedLocalRemoveHalf<Lags>);
    add("IgmpLocalBuild", IgmpLocalBuild);
    add("IgmpMount", IgmpMount);
    add("IgmpRemoveHalf", IgmpRemoveHalf);
    add("IgmpLocalRemoveHalf", IgmpLocalRemoveHalf);
    add("ConfigCheckLocalBuild", ConfigCheckLocalBuild);
    add("ConfigCheckMount", ConfigCheckMount);
    add("ConfigCheckRemoveHalf", ConfigCheckRemoveHalf);
    add("ConfigCheckLocalRemoveHalf", ConfigCheckLocalRemoveHalf);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
