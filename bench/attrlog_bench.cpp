// Benchmarks of the attribute log, run by hand: build/bench/attrlog_bench
//
//  - Change: one setter call on a mounted Mlag::Config until the copy's observer has seen it.
//  - LocalBuild / MountInProcess / MountOverSocket: a Mlag::Config with 100,000 intfConfig entries
//    built locally, and mounted until its copy is complete, in-process and over a Unix-domain
//    socket between two threads. The mounts report the bytes on the wire per entry.
#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <thread>

#include "mlag/Config.h"
#include "Vor/AttrLog.h"
#include "Vor/UnixConnection.h"

namespace {

using Vor::Ptr;

constexpr int kEntries = 100000;

Orvek::IntfId intf(int i) { return Orvek::IntfId(Vor::String8("Ethernet" + std::to_string(i / 100 + 1) + "/" + std::to_string(i % 100 + 1))); }

// Counts what reaches a copy.
class Seen : public Mlag::Config::Notifiee {
 public:
  U64 changes = 0;
  void onHeartbeatInterval() override { ++changes; }
  void onIntfConfig(Orvek::IntfId const&) override { ++changes; }
};

Ptr<Mlag::Config> copyOf(Vor::AttrLogConnection& end) {
  for (auto const& e : end.entities())
    if (auto* c = dynamic_cast<Mlag::Config*>(e.ptr())) return c;
  return nullptr;
}

void Change(benchmark::State& state) {
  Vor::LocalConnectionPair pair(1 << 24);
  Ptr<Vor::AttrLogConnection> const publisher = new Vor::AttrLogConnection(pair.end(0).out(), pair.end(0).in(), 0);
  Ptr<Vor::AttrLogConnection> const subscriber = new Vor::AttrLogConnection(pair.end(1).out(), pair.end(1).in(), 1);
  Ptr<Mlag::Config> const original = Mlag::configFactory("mlag");
  publisher->mount(original);
  subscriber->poll();
  Ptr<Mlag::Config> const copy = copyOf(*subscriber);
  Ptr<Seen> const seen = new Seen;
  seen->isRegisteredNotifieeIs(true);
  seen->notifierIs(copy);
  U32 value = 1;
  for (auto _ : state) {
    original->heartbeatIntervalIs(++value);
    subscriber->poll();
  }
  if (seen->changes != static_cast<U64>(state.iterations())) state.SkipWithError("a change was lost");
}
BENCHMARK(Change);

void LocalBuild(benchmark::State& state) {
  std::vector<Orvek::IntfId> keys;
  for (int i = 0; i < kEntries; ++i) keys.push_back(intf(i));
  for (auto _ : state) {
    Ptr<Mlag::Config> const config = Mlag::configFactory("mlag");
    for (auto const& key : keys) config->intfConfigIs(key, Mlag::IntfConfig("Mlag1"));
    benchmark::DoNotOptimize(config.ptr());
  }
}
BENCHMARK(LocalBuild)->Unit(benchmark::kMillisecond);

Ptr<Mlag::Config> filled() {
  Ptr<Mlag::Config> const config = Mlag::configFactory("mlag");
  for (int i = 0; i < kEntries; ++i) config->intfConfigIs(intf(i), Mlag::IntfConfig("Mlag1"));
  return config;
}

void MountInProcess(benchmark::State& state) {
  Ptr<Mlag::Config> const original = filled();
  double bytes = 0;
  for (auto _ : state) {
    Vor::LocalConnectionPair pair(1 << 20);
    Ptr<Vor::AttrLogConnection> const publisher = new Vor::AttrLogConnection(pair.end(0).out(), pair.end(0).in(), 0);
    Ptr<Vor::AttrLogConnection> const subscriber = new Vor::AttrLogConnection(pair.end(1).out(), pair.end(1).in(), 1);
    publisher->mount(original);
    Ptr<Mlag::Config> copy;
    do {
      subscriber->poll();
      copy = copyOf(*subscriber);
    } while (!copy || copy->intfConfig().size() < static_cast<U32>(kEntries));
    bytes = double(pair.end(0).written()) / kEntries;
  }
  state.counters["wire bytes per entry"] = bytes;
}
BENCHMARK(MountInProcess)->Unit(benchmark::kMillisecond);

void MountOverSocket(benchmark::State& state) {
  Ptr<Mlag::Config> const original = filled();
  for (auto _ : state) {
    auto [a, b] = Vor::UnixConnection::pair();
    // The same room as the in-process pair's output.
    a->outputCapacityIs(1 << 20);
    std::atomic<bool> done{false};
    std::thread reader([&, b = b] {
      Ptr<Vor::AttrLogConnection> const subscriber = new Vor::AttrLogConnection(b->out(), b->in(), 1);
      while (true) {
        b->poll(10);
        subscriber->poll();
        Ptr<Mlag::Config> const copy = copyOf(*subscriber);
        if (copy && copy->intfConfig().size() >= static_cast<U32>(kEntries)) break;
      }
      done = true;
    });
    Ptr<Vor::AttrLogConnection> const publisher = new Vor::AttrLogConnection(a->out(), a->in(), 0);
    publisher->mount(original);
    while (!done) {
      a->poll(10);
      publisher->flowOutPasses();
    }
    reader.join();
  }
}
BENCHMARK(MountOverSocket)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
