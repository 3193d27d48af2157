// Benchmarks of the attribute log against what a program would otherwise use, run by hand:
// build/bench/attrlog_bench (pinned: taskset -c 2,3 build/bench/attrlog_bench)
//
// Each benchmark runs rounds; a round runs our work and its baselines once each, one after the
// other, so that a noisy machine slows both alike, and the counters give the medians of the rounds
// and their ratios. What is set up and torn down around the work is not timed.
//
//  - Change: one setter call on a mounted Mlag::Config until the copy's observer has run, against
//    a protobuf message of the change encoded, decoded and applied to a map; with the heap
//    allocations and the pool blocks a change takes once the connection is warm.
//  - LocalBuild: a Mlag::Config with 100,000 intfConfig entries built locally, against a
//    std::unordered_map of the same keys and values.
//  - CopyMemory: the bytes a mounted copy of those entries holds per entry, against the map's.
//  - MountInProcess: the entity mounted over an in-process pair until its copy is complete,
//    against the local build and against the protobuf mount (the entries encoded in batches,
//    decoded and built into a map); with the bytes on the wire per entry of both.
//  - MountOverSocket: the same mount over a Unix-domain socket between two threads, wall clock,
//    against the in-process mount and the protobuf mount over the same kind of socket; with the
//    system calls per 64 KB sent.
//  - ThreadSafePointers: the change and the in-process mount with counted pointers updated by
//    plain instructions (the default) and by atomic ones (enableThreadSafePointers(true)).
//  - Observers: one change of a local Mlag::Config heard by n observers: non-destructing ones that
//    nothing counts, ones held by a Vor::Ptr, and ones of which the first takes the others out of
//    the list; per change and per observer.
//  - MountGrowth: the mount's time per entry at 1,000 and 1,000,000 entries, against the local
//    build's growth over the same sizes.
//  - Refusal: a subscriber's poll of a 1 MiB frame of messages it refuses (for an entity that is
//    not there, from a read-only peer, for an attribute the type lacks, announcements of its own
//    ids, of types no library registers, of a registered type with a name too many in its type
//    chain, and one announcement whose type chain goes on for about 500,000 names), against its
//    poll of a frame of applied changes of the same messages' size.
//  - RefusedFlood: a subscriber's CPU time for 20 MiB of refused two-byte messages a hostile peer
//    writes to its socket.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "baseline.pb.h"
#include "mlag/Config.h"
#include "Vor/AttrLog.h"
#include "Vor/Pool.h"
#include "Vor/UnixConnection.h"

// ---------------------------------------------------------------------------------------------
// A counting allocator: the heap allocations of each thread, and the bytes of the chunks they hold.

namespace {
thread_local U64 heapCalls = 0;
thread_local S64 heapBytes = 0;

void* counted(std::size_t size) {
  void* const p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  ++heapCalls;
  heapBytes += S64(malloc_usable_size(p) + sizeof(std::size_t));
  return p;
}
void uncounted(void* p) {
  if (!p) return;
  heapBytes -= S64(malloc_usable_size(p) + sizeof(std::size_t));
  std::free(p);
}
}  // namespace

void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
void* operator new(std::size_t size, std::nothrow_t const&) noexcept {
  try {
    return counted(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted(p); }

namespace {

using Clock = std::chrono::steady_clock;
using Vor::Ptr;

constexpr int kEntries = 100000;
constexpr int kRounds = 7;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::size_t const n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The rounds of one benchmark: every work's seconds, by name.
class Rounds {
 public:
  void add(char const* name, double seconds) {
    for (auto& [n, v] : samples_) {
      if (n == name) {
        v.push_back(seconds);
        return;
      }
    }
    samples_.push_back({name, {seconds}});
  }
  double median(char const* name) const {
    for (auto const& [n, v] : samples_)
      if (n == name) return ::median(v);
    return 0;
  }

 private:
  std::vector<std::pair<std::string, std::vector<double>>> samples_;
};

// Ethernet1/1 to Ethernet1000/100 for the first 100,000 entries, then names of three parts.
Orvek::IntfId intf(int i) {
  std::string name = i < 100000 ? "Ethernet" + std::to_string(i / 100 + 1) + "/" + std::to_string(i % 100 + 1)
                                : "Ethernet" + std::to_string(i / 10000 + 1) + "/" + std::to_string(i / 100 % 100 + 1) +
                                      "/" + std::to_string(i % 100 + 1);
  return Orvek::IntfId(Vor::String8(name));
}

std::vector<Orvek::IntfId> const& keys(int n) {
  static std::vector<Orvek::IntfId> all;
  while (all.size() < std::size_t(n)) all.push_back(intf(int(all.size())));
  return all;
}

Mlag::IntfConfig const kValue("Mlag1");

// ---------------------------------------------------------------------------------------------
// The works

// Counts what reaches a copy.
class Seen : public Mlag::Config::Notifiee {
 public:
  U64 changes = 0;
  void onHeartbeatInterval() override { ++changes; }
  void onIntfConfig(Orvek::IntfId const&) override { ++changes; }
};

Ptr<Mlag::Config> build(int n) {
  Ptr<Mlag::Config> const config = Mlag::configFactory("mlag");
  for (auto const& key : keys(n)) {
    if (config->intfConfig().size() == U32(n)) break;
    config->intfConfigIs(key, kValue);
  }
  return config;
}

// A local build of n entries; the time of the build alone.
double localBuild(int n) {
  auto const& k = keys(n);
  Clock::time_point const start = Clock::now();
  Ptr<Mlag::Config> const config = Mlag::configFactory("mlag");
  for (int i = 0; i < n; ++i) config->intfConfigIs(k[std::size_t(i)], kValue);
  double const seconds = secondsSince(start);
  benchmark::DoNotOptimize(config.ptr());
  return seconds;
}

struct IntfIdHash {
  std::size_t operator()(Orvek::IntfId const& id) const { return std::hash<U64>()(id.intfId()); }
};
using StdMap = std::unordered_map<Orvek::IntfId, Mlag::IntfConfig, IntfIdHash>;

double unorderedMapBuild(int n) {
  auto const& k = keys(n);
  Clock::time_point const start = Clock::now();
  StdMap map;
  for (int i = 0; i < n; ++i) map[k[std::size_t(i)]] = kValue;
  double const seconds = secondsSince(start);
  benchmark::DoNotOptimize(map);
  return seconds;
}

// An in-process mount of `original` until its copy holds n entries; the copy when `kept` is given.
struct MountResult {
  double seconds;
  U64 bytes;
};
MountResult mountInProcess(Ptr<Mlag::Config> const& original, int n, Ptr<Mlag::Config>* kept = nullptr) {
  Vor::LocalConnectionPair pair(1 << 20);
  Ptr<Vor::AttrLogConnection> const publisher = new Vor::AttrLogConnection(pair.end(0).out(), pair.end(0).in(), 0);
  Ptr<Vor::AttrLogConnection> const subscriber = new Vor::AttrLogConnection(pair.end(1).out(), pair.end(1).in(), 1);
  Ptr<Mlag::Config> copy;
  subscriber->onMountIs([&](Ptr<Vor::Entity> const& e) { copy = dynamic_cast<Mlag::Config*>(e.ptr()); });
  Clock::time_point const start = Clock::now();
  publisher->mount(original);
  do {
    subscriber->poll();
  } while (!copy || copy->intfConfig().size() < U32(n));
  MountResult const result{secondsSince(start), pair.end(0).written()};
  if (kept) *kept = copy;
  return result;
}

// The same over a socket pair, the subscriber on a thread of its own; wall clock from the mount
// until the subscriber has the whole copy.
struct SocketResult {
  double seconds;
  U64 bytes;
  U64 sends;
  U64 receives;
};
SocketResult mountOverSocket(Ptr<Mlag::Config> const& original, int n) {
  auto [a, b] = Vor::UnixConnection::pair();
  a->outputCapacityIs(1 << 20);
  std::atomic<bool> ready{false};
  std::atomic<bool> done{false};
  Clock::time_point finished;
  std::thread reader([&, b = b] {
    Ptr<Vor::AttrLogConnection> const subscriber = new Vor::AttrLogConnection(b->out(), b->in(), 1);
    Ptr<Mlag::Config> copy;
    subscriber->onMountIs([&](Ptr<Vor::Entity> const& e) { copy = dynamic_cast<Mlag::Config*>(e.ptr()); });
    ready = true;
    while (!copy || copy->intfConfig().size() < U32(n)) {
      b->poll(10);
      subscriber->poll();
    }
    finished = Clock::now();
    done = true;
  });
  while (!ready) std::this_thread::yield();
  Ptr<Vor::AttrLogConnection> const publisher = new Vor::AttrLogConnection(a->out(), a->in(), 0);
  Clock::time_point const start = Clock::now();
  publisher->mount(original);
  while (!done) {
    a->poll(1);
    publisher->flowOutPasses();
  }
  reader.join();
  return {std::chrono::duration<double>(finished - start).count(), a->bytesSent(), a->sendCalls(), b->receiveCalls()};
}

// ---- The protobuf baseline

// One change: encoded, decoded, applied to a map of the attributes, and seen by an observer.
class ProtobufChange {
 public:
  void change(U32 value) {
    baseline::Change out;
    out.set_entity(5);
    out.set_attribute(267);
    out.set_value(value);
    std::size_t const size = out.ByteSizeLong();
    out.SerializeToArray(buffer_, int(size));
    baseline::Change in;
    if (!in.ParseFromArray(buffer_, int(size))) std::abort();
    attributes_[in.attribute()] = in.value();
    ++seen;
  }
  U64 seen = 0;

 private:
  U8 buffer_[64];
  std::unordered_map<U32, U32> attributes_;
};

constexpr int kBatch = 1000;

// Appends batch after batch of entries, each its length (U32) and its bytes.
class BatchWriter {
 public:
  explicit BatchWriter(std::string* out) : out_(out) {}
  void add(Orvek::IntfId const& key, Mlag::IntfConfig const& value) {
    baseline::IntfConfigEntry* const entry = batch_.add_entries();
    entry->set_intf_id(key.intfId());
    entry->set_mlag(value.value().stdString());
    if (batch_.entries_size() == kBatch) flush();
  }
  void flush() {
    if (batch_.entries_size() == 0) return;
    U32 const size = U32(batch_.ByteSizeLong());
    std::size_t const at = out_->size();
    out_->resize(at + 4 + size);
    std::memcpy(out_->data() + at, &size, 4);
    batch_.SerializeToArray(out_->data() + at + 4, int(size));
    batch_.Clear();
  }

 private:
  std::string* out_;
  baseline::IntfConfigBatch batch_;
};

// Takes the batches out of a buffer into the map; returns the bytes taken (whole batches only).
class BatchReader {
 public:
  std::size_t take(char const* data, std::size_t size, StdMap* map) {
    std::size_t at = 0;
    while (size - at >= 4) {
      U32 length;
      std::memcpy(&length, data + at, 4);
      if (size - at - 4 < length) break;
      if (!batch_.ParseFromArray(data + at + 4, int(length))) std::abort();
      for (auto const& entry : batch_.entries()) {
        Orvek::IntfId key;
        key.intfIdIs(entry.intf_id());
        (*map)[key] = Mlag::IntfConfig(Vor::String8(entry.mlag()));
      }
      at += 4 + length;
    }
    return at;
  }

 private:
  baseline::IntfConfigBatch batch_;
};

// The entries of a mount for the protobuf baseline, in the order ours go out, taken from the
// original before the clock starts: what it reads is its own.
using Entries = std::vector<std::pair<Orvek::IntfId, Mlag::IntfConfig>>;
Entries entriesOf(Ptr<Mlag::Config> const& original) {
  Entries entries;
  for (auto const& entry : original->intfConfig()) entries.emplace_back(entry.key, entry.value->value());
  return entries;
}

// The entries encoded a batch at a time, each batch decoded into the map at once.
MountResult protobufMount(Entries const& entries, int n) {
  std::string buffer;
  BatchWriter writer(&buffer);
  BatchReader reader;
  StdMap map;
  U64 bytes = 0;
  Clock::time_point const start = Clock::now();
  int inBatch = 0;
  for (auto const& [key, value] : entries) {
    writer.add(key, value);
    if (++inBatch == kBatch) {
      writer.flush();
      bytes += buffer.size();
      reader.take(buffer.data(), buffer.size(), &map);
      buffer.clear();
      inBatch = 0;
    }
  }
  writer.flush();
  bytes += buffer.size();
  reader.take(buffer.data(), buffer.size(), &map);
  double const seconds = secondsSince(start);
  if (map.size() != std::size_t(n)) std::abort();
  return {seconds, bytes};
}

// The same over a socket pair between two threads: batches gathered into 64 KB sends.
SocketResult protobufMountOverSocket(Entries const& entries, int n) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) std::abort();
  Clock::time_point finished;
  U64 receives = 0;
  std::thread reader([&] {
    StdMap map;
    BatchReader batches;
    std::string input;
    std::size_t held = 0;
    input.resize(1 << 20);
    while (map.size() < std::size_t(n)) {
      if (input.size() - held < 65536) input.resize(input.size() * 2);
      ssize_t const got = ::recv(fds[1], input.data() + held, input.size() - held, 0);
      ++receives;
      if (got <= 0) std::abort();
      held += std::size_t(got);
      std::size_t const taken = batches.take(input.data(), held, &map);
      std::memmove(input.data(), input.data() + taken, held - taken);
      held -= taken;
    }
    finished = Clock::now();
  });
  std::string buffer;
  BatchWriter writer(&buffer);
  U64 sends = 0;
  U64 bytes = 0;
  auto const send = [&] {
    std::size_t at = 0;
    while (at < buffer.size()) {
      ssize_t const put = ::send(fds[0], buffer.data() + at, buffer.size() - at, 0);
      ++sends;
      if (put <= 0) std::abort();
      at += std::size_t(put);
    }
    bytes += buffer.size();
    buffer.clear();
  };
  Clock::time_point const start = Clock::now();
  for (auto const& [key, value] : entries) {
    writer.add(key, value);
    if (buffer.size() >= 65536) send();
  }
  writer.flush();
  send();
  reader.join();
  ::close(fds[0]);
  ::close(fds[1]);
  return {std::chrono::duration<double>(finished - start).count(), bytes, sends, receives};
}

// ---------------------------------------------------------------------------------------------
// The benchmarks

constexpr int kChanges = 200000;

// A Mlag::Config mounted in-process, its copy observed: `changes()` makes kChanges changes, each
// until the copy's observer has run, and gives their time.
class MountedChange {
 public:
  MountedChange() {
    subscriber_->onMountIs([this](Ptr<Vor::Entity> const& e) { copy_ = dynamic_cast<Mlag::Config*>(e.ptr()); });
    publisher_->mount(original_);
    subscriber_->poll();
    seen_->isRegisteredNotifieeIs(true);
    seen_->notifierIs(copy_);
  }
  double changes() {
    Clock::time_point const start = Clock::now();
    for (int i = 0; i < kChanges; ++i) {
      original_->heartbeatIntervalIs(++value_);
      subscriber_->poll();
    }
    return secondsSince(start);
  }
  U64 seen() const { return seen_->changes; }

 private:
  Vor::LocalConnectionPair pair_{1 << 24};
  Ptr<Vor::AttrLogConnection> publisher_ = new Vor::AttrLogConnection(pair_.end(0).out(), pair_.end(0).in(), 0);
  Ptr<Vor::AttrLogConnection> subscriber_ = new Vor::AttrLogConnection(pair_.end(1).out(), pair_.end(1).in(), 1);
  Ptr<Mlag::Config> original_ = Mlag::configFactory("mlag");
  Ptr<Mlag::Config> copy_;
  Ptr<Seen> seen_ = new Seen;
  U32 value_ = 1;
};

void Change(benchmark::State& state) {
  MountedChange change;
  ProtobufChange protobuf;
  U32 value = 1;
  // Warm: the connection's room and the pool's blocks are at hand.
  change.changes();
  for (int i = 0; i < kChanges; ++i) protobuf.change(++value);
  Rounds rounds;
  U64 calls = 0;
  U64 blocks = 0;
  for (auto _ : state) {
    U64 const callsBefore = heapCalls;
    U64 const blocksBefore = Vor::Pool::blocksHandedOut();
    double const ours = change.changes();
    calls += heapCalls - callsBefore;
    blocks += Vor::Pool::blocksHandedOut() - blocksBefore;
    Clock::time_point const start = Clock::now();
    for (int i = 0; i < kChanges; ++i) protobuf.change(++value);
    double const base = secondsSince(start);
    rounds.add("ours", ours);
    rounds.add("protobuf", base);
    state.SetIterationTime(ours / kChanges);
  }
  if (change.seen() != U64(kChanges) * (state.iterations() + 1)) state.SkipWithError("a change was lost");
  double const perChange = rounds.median("ours") / kChanges;
  double const protobufPerChange = rounds.median("protobuf") / kChanges;
  state.counters["ns"] = perChange * 1e9;
  state.counters["protobuf ns"] = protobufPerChange * 1e9;
  state.counters["x protobuf"] = perChange / protobufPerChange;
  state.counters["heap allocs per change"] = double(calls) / double(kChanges * state.iterations());
  state.counters["pool blocks per change"] = double(blocks) / double(kChanges * state.iterations());
}
BENCHMARK(Change)->Iterations(kRounds)->UseManualTime()->Unit(benchmark::kNanosecond);

void LocalBuild(benchmark::State& state) {
  Rounds rounds;
  for (auto _ : state) {
    double const ours = localBuild(kEntries);
    rounds.add("ours", ours);
    rounds.add("map", unorderedMapBuild(kEntries));
    state.SetIterationTime(ours);
  }
  state.counters["ns per entry"] = rounds.median("ours") / kEntries * 1e9;
  state.counters["unordered_map ns per entry"] = rounds.median("map") / kEntries * 1e9;
  state.counters["x unordered_map"] = rounds.median("ours") / rounds.median("map");
}
BENCHMARK(LocalBuild)->Iterations(kRounds)->UseManualTime()->Unit(benchmark::kMillisecond);

// The bytes that building `make()` holds once it is built: the heap's chunks and the pool's
// blocks (what `make` keeps alive is held by the caller's `keep`).
template <class Make>
double bytesHeld(Make&& make) {
  S64 const heapBefore = heapBytes;
  S64 const poolBefore = Vor::Pool::bytesInUse();
  make();
  return double((heapBytes - heapBefore) + (Vor::Pool::bytesInUse() - poolBefore));
}

void CopyMemory(benchmark::State& state) {
  Ptr<Mlag::Config> const original = build(kEntries);
  double copyBytes = 0;
  double mapBytes = 0;
  for (auto _ : state) {
    Ptr<Mlag::Config> copy;
    // The copy alone: the ends and the pair are gone when it is weighed.
    copyBytes = bytesHeld([&] { mountInProcess(original, kEntries, &copy); });
    StdMap map;
    mapBytes = bytesHeld([&] {
      for (auto const& entry : original->intfConfig()) map[entry.key] = entry.value->value();
    });
    state.SetIterationTime(1);
  }
  state.counters["copy bytes per entry"] = copyBytes / kEntries;
  state.counters["unordered_map bytes per entry"] = mapBytes / kEntries;
  state.counters["x unordered_map"] = copyBytes / mapBytes;
}
BENCHMARK(CopyMemory)->Iterations(1)->UseManualTime();

void MountInProcess(benchmark::State& state) {
  Ptr<Mlag::Config> const original = build(kEntries);
  Entries const entries = entriesOf(original);
  Rounds rounds;
  U64 bytes = 0;
  U64 protobufBytes = 0;
  for (auto _ : state) {
    MountResult const ours = mountInProcess(original, kEntries);
    rounds.add("ours", ours.seconds);
    rounds.add("local", localBuild(kEntries));
    MountResult const base = protobufMount(entries, kEntries);
    rounds.add("protobuf", base.seconds);
    bytes = ours.bytes;
    protobufBytes = base.bytes;
    state.SetIterationTime(ours.seconds);
  }
  state.counters["ns per entry"] = rounds.median("ours") / kEntries * 1e9;
  state.counters["x local"] = rounds.median("ours") / rounds.median("local");
  state.counters["protobuf ns per entry"] = rounds.median("protobuf") / kEntries * 1e9;
  state.counters["x protobuf"] = rounds.median("ours") / rounds.median("protobuf");
  state.counters["wire bytes per entry"] = double(bytes) / kEntries;
  state.counters["protobuf bytes per entry"] = double(protobufBytes) / kEntries;
}
BENCHMARK(MountInProcess)->Iterations(kRounds)->UseManualTime()->Unit(benchmark::kMillisecond);

// What the thread-safe pointers cost: the change and the in-process mount with counts updated by
// plain instructions (the default) and by atomic ones (enableThreadSafePointers), side by side in
// each round.
void ThreadSafePointers(benchmark::State& state) {
  MountedChange change;
  Ptr<Mlag::Config> const original = build(kEntries);
  change.changes();
  Rounds rounds;
  for (auto _ : state) {
    for (bool const threadSafe : {false, true}) {
      Vor::VFPtrInterface::enableThreadSafePointers(threadSafe);
      rounds.add(threadSafe ? "change atomic" : "change plain", change.changes());
      rounds.add(threadSafe ? "mount atomic" : "mount plain", mountInProcess(original, kEntries).seconds);
    }
    Vor::VFPtrInterface::enableThreadSafePointers(false);
    state.SetIterationTime(rounds.median("change atomic") / kChanges);
  }
  state.counters["change ns"] = rounds.median("change plain") / kChanges * 1e9;
  state.counters["change ns thread-safe"] = rounds.median("change atomic") / kChanges * 1e9;
  state.counters["x change"] = rounds.median("change atomic") / rounds.median("change plain");
  state.counters["mount ns per entry"] = rounds.median("mount plain") / kEntries * 1e9;
  state.counters["mount ns per entry thread-safe"] = rounds.median("mount atomic") / kEntries * 1e9;
  state.counters["x mount"] = rounds.median("mount atomic") / rounds.median("mount plain");
}
BENCHMARK(ThreadSafePointers)->Iterations(kRounds)->UseManualTime()->Unit(benchmark::kNanosecond);

void MountOverSocket(benchmark::State& state) {
  Ptr<Mlag::Config> const original = build(kEntries);
  Entries const entries = entriesOf(original);
  Rounds rounds;
  SocketResult ours{};
  SocketResult base{};
  for (auto _ : state) {
    ours = mountOverSocket(original, kEntries);
    rounds.add("ours", ours.seconds);
    rounds.add("in-process", mountInProcess(original, kEntries).seconds);
    base = protobufMountOverSocket(entries, kEntries);
    rounds.add("protobuf", base.seconds);
    state.SetIterationTime(ours.seconds);
  }
  state.counters["ns per entry"] = rounds.median("ours") / kEntries * 1e9;
  state.counters["x in-process"] = rounds.median("ours") / rounds.median("in-process");
  state.counters["protobuf ns per entry"] = rounds.median("protobuf") / kEntries * 1e9;
  state.counters["x protobuf"] = rounds.median("ours") / rounds.median("protobuf");
  state.counters["sends per 64 KB"] = double(ours.sends) / (double(ours.bytes) / 65536);
  state.counters["receives per 64 KB"] = double(ours.receives) / (double(ours.bytes) / 65536);
  state.counters["protobuf sends per 64 KB"] = double(base.sends) / (double(base.bytes) / 65536);
}
BENCHMARK(MountOverSocket)->Iterations(kRounds)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------------
// Observers: one change of a local Mlag::Config heard by n observers.

// Counts what it hears. The first observer of a change may also take every other one out of the
// list, as a handler that stops following the entity for all of them does.
class Hearing : public Mlag::Config::Notifiee {
 public:
  void onHeartbeatInterval() override {
    ++heard;
    if (others_) {
      for (auto const& other : *others_) other->isRegisteredNotifieeIs(false);
    }
  }
  void unregistersIs(std::vector<std::unique_ptr<Hearing>> const* others) { others_ = others; }
  U64 heard = 0;

 private:
  std::vector<std::unique_ptr<Hearing>> const* others_ = nullptr;
};

enum class Hearers { stack, held, firstUnregistersTheRest };

// `n` observers of `config`: non-destructing ones that nothing counts (as on the stack or inside
// another object), or each held by a Vor::Ptr.
struct HearingObservers {
  HearingObservers(Ptr<Mlag::Config> const& config, Hearers kind, int n) {
    for (int i = 0; i < n; ++i) {
      Hearing* const h = kind == Hearers::held ? held.emplace_back(new Hearing).ptr()
                                                : stack.emplace_back(std::make_unique<Hearing>()).get();
      h->isNondestructingIs(kind != Hearers::held);
      h->isRegisteredNotifieeIs(true);
      h->notifierIs(config);
    }
  }
  U64 heard() const {
    U64 sum = 0;
    for (auto const& h : stack) sum += h->heard;
    for (auto const& h : held) sum += h->heard;
    return sum;
  }
  std::vector<std::unique_ptr<Hearing>> stack;
  std::vector<Ptr<Hearing>> held;
};

// A round's changes: enough to take some milliseconds, fewer where each is heard by many.
int hearingChanges(Hearers kind, int n) {
  if (kind == Hearers::firstUnregistersTheRest) return std::max(5, 100000 / n);
  return n <= 64 ? 2000000 / n : std::max(5, 200000 / n);
}

// The time of one change heard by state.range(1) observers of the kind state.range(0), per change
// and per observer. Where the first one takes the others out of the list, they are put back
// between changes, untimed.
void Observers(benchmark::State& state) {
  auto const kind = Hearers(state.range(0));
  int const n = int(state.range(1));
  int const changes = hearingChanges(kind, n);
  Ptr<Mlag::Config> const config = Mlag::configFactory("mlag");
  HearingObservers observers(config, kind, n);
  Hearing* const first = kind == Hearers::held ? observers.held.front().ptr() : observers.stack.front().get();
  std::vector<std::unique_ptr<Hearing>> rest;
  if (kind == Hearers::firstUnregistersTheRest) {
    // The first stays in the list; the others it takes out are put back in their order.
    rest = std::move(observers.stack);
    observers.stack.push_back(std::move(rest.front()));
    rest.erase(rest.begin());
    first->unregistersIs(&rest);
  }
  U32 value = 1;
  auto const round = [&] {
    if (kind != Hearers::firstUnregistersTheRest) {
      Clock::time_point const start = Clock::now();
      for (int i = 0; i < changes; ++i) config->heartbeatIntervalIs(++value);
      return secondsSince(start);
    }
    double seconds = 0;
    for (int i = 0; i < changes; ++i) {
      for (auto const& h : rest) h->isRegisteredNotifieeIs(true);
      Clock::time_point const start = Clock::now();
      config->heartbeatIntervalIs(++value);
      seconds += secondsSince(start);
    }
    return seconds;
  };
  round();
  Rounds rounds;
  for (auto _ : state) {
    double const seconds = round();
    rounds.add("ours", seconds);
    state.SetIterationTime(seconds / changes);
  }
  U64 const perChange = kind == Hearers::firstUnregistersTheRest ? 1 : U64(n);
  U64 heard = observers.heard();
  for (auto const& h : rest) heard += h->heard;
  if (heard != perChange * U64(changes) * (state.iterations() + 1)) state.SkipWithError("a change was not heard");
  double const perChangeSeconds = rounds.median("ours") / changes;
  state.counters["ns per change"] = perChangeSeconds * 1e9;
  state.counters["ns per observer"] = perChangeSeconds / n * 1e9;
}
BENCHMARK(Observers)
    ->ArgNames({"kind", "n"})
    ->Args({int(Hearers::stack), 3})
    ->Args({int(Hearers::stack), 8})
    ->Args({int(Hearers::stack), 1000})
    ->Args({int(Hearers::stack), 10000})
    ->Args({int(Hearers::held), 1000})
    ->Args({int(Hearers::held), 10000})
    ->Args({int(Hearers::firstUnregistersTheRest), 1000})
    ->Args({int(Hearers::firstUnregistersTheRest), 10000})
    ->Iterations(kRounds)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void MountGrowth(benchmark::State& state) {
  constexpr int kSmall = 1000;
  constexpr int kLarge = 1000000;
  // The small size is mounted and built this many times a round, for as many entries as the large.
  constexpr int kRepeats = kLarge / kSmall;
  Ptr<Mlag::Config> const small = build(kSmall);
  Ptr<Mlag::Config> const large = build(kLarge);
  Rounds rounds;
  for (auto _ : state) {
    double mount = 0;
    double local = 0;
    for (int i = 0; i < kRepeats; ++i) {
      mount += mountInProcess(small, kSmall).seconds;
      local += localBuild(kSmall);
    }
    rounds.add("mount small", mount);
    rounds.add("local small", local);
    double const mountLarge = mountInProcess(large, kLarge).seconds;
    rounds.add("mount large", mountLarge);
    rounds.add("local large", localBuild(kLarge));
    state.SetIterationTime(mountLarge);
  }
  double const mountSmall = rounds.median("mount small") / (double(kSmall) * kRepeats) * 1e9;
  double const mountLarge = rounds.median("mount large") / kLarge * 1e9;
  double const localSmall = rounds.median("local small") / (double(kSmall) * kRepeats) * 1e9;
  double const localLarge = rounds.median("local large") / kLarge * 1e9;
  state.counters["mount ns per entry 1k"] = mountSmall;
  state.counters["mount ns per entry 1M"] = mountLarge;
  state.counters["mount growth"] = mountLarge / mountSmall;
  state.counters["local ns per entry 1k"] = localSmall;
  state.counters["local ns per entry 1M"] = localLarge;
  state.counters["local growth"] = localLarge / localSmall;
  state.counters["x local growth"] = (mountLarge / mountSmall) / (localLarge / localSmall);
}
BENCHMARK(MountGrowth)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- Refusals

// The bytes of `write`'s values as the attribute log writes them.
template <class Write>
std::vector<U8> encoded(Write&& write) {
  Ptr<Vor::NboAttrLog::Out> const out = new Vor::NboAttrLog::Out;
  write(out);
  return out->bytes();
}

void putVar(std::vector<U8>& bytes, U64 v) {
  for (; v >= 0x80; v >>= 7) bytes.push_back(U8(v | 0x80));
  bytes.push_back(U8(v));
}

// A frame of about 1 MiB: `first` (a whole message, header and payload), then messages of
// `payloads` in turn under its header, each as a full send's elements go; or `first` again and
// again when `payloads` is empty.
std::vector<U8> frameOf(std::vector<U8> const& first, std::vector<std::vector<U8>> const& payloads) {
  constexpr std::size_t kFrame = 1 << 20;
  std::vector<U8> frame(4, 0);
  frame.insert(frame.end(), first.begin(), first.end());
  for (std::size_t i = 0; frame.size() < kFrame - 64; ++i) {
    if (payloads.empty()) {
      frame.insert(frame.end(), first.begin(), first.end());
      continue;
    }
    std::vector<U8> const& payload = payloads[i % payloads.size()];
    frame.push_back(0);
    putVar(frame, payload.size());
    frame.insert(frame.end(), payload.begin(), payload.end());
  }
  U32 const length = U32(frame.size() - 4);
  for (int i = 0; i < 4; ++i) frame[std::size_t(i)] = U8(length >> (24 - 8 * i));
  return frame;
}

// A whole message: a header naming `entity` and `attr` (with `code` when not 0), then `payload`.
std::vector<U8> messageOf(Vor::EntityId entity, Vor::AttributeId attr, std::vector<U8> const& payload, U8 code = 0) {
  using Flags = Vor::NboAttrLog::HeaderFlags;
  std::vector<U8> m;
  m.push_back(U8(Flags::kHasEntity | Flags::kHasAttr | code));
  putVar(m, entity);
  putVar(m, U64(attr));
  putVar(m, payload.size());
  m.insert(m.end(), payload.begin(), payload.end());
  return m;
}

// A subscriber's poll of one 1 MiB frame of messages it refuses, of each kind a peer can send by
// the million, against its poll of a frame of applied changes of the same messages' size (entries
// of a copy's intfConfig, a full send's elements). Refused: messages for an entity that is not
// there; a read-only peer's updates; messages for an attribute the type lacks; announcements of
// entity ids from the subscriber's own range; announcements of a type that is not registered, and
// of a registered type with a name after its chain; one announcement of a type chain that goes on
// past the registered chain for the whole frame.
void Refusal(benchmark::State& state) {
  Vor::LocalConnectionPair pair(std::size_t(1) << 26);
  Ptr<Vor::AttrLogConnection> const publisher = new Vor::AttrLogConnection(pair.end(0).out(), pair.end(0).in(), 0);
  Ptr<Vor::AttrLogConnection> const subscriber = new Vor::AttrLogConnection(pair.end(1).out(), pair.end(1).in(), 1);
  Ptr<Mlag::Config> const original = Mlag::configFactory("mlag");
  Ptr<Mlag::Config> copy;
  subscriber->onMountIs([&](Ptr<Vor::Entity> const& e) { copy = dynamic_cast<Mlag::Config*>(e.ptr()); });
  publisher->mount(original);
  subscriber->poll();
  Vor::EntityId const id = publisher->agentOf(original.ptr())->entityId();
  // An announcement of a Mlag::Config under an id of the subscriber's range (side 1), and the size
  // of the applied entries made to match it.
  Ptr<Vor::NboAttrLog::Out> const raw = new Vor::NboAttrLog::Out(pair.end(0).out());
  Vor::NboAttrLog::MsgHeader h;
  h.entityId = Vor::NboAttrLog::kOrphanEntityId;
  h.attrId = Vor::NboAttrLog::kParentAttrId;
  h.variableSize = true;
  raw->beginMessage(h);
  raw->currentPayloadSectionIs(1);
  raw->writeString("Mlag::Config");
  raw->currentPayloadSectionIs(3);
  raw->writeString("ours");
  raw->currentPayloadSectionIs(4);
  raw->writeU64((U64(7) << 2) | 2 | 1);
  raw->endMessage();
  std::vector<U8> announcement;
  pair.end(1).in()->nextFrame(&announcement);
  announcement.erase(announcement.begin(), announcement.begin() + 4);
  // Announcements of the type chain `chain` (its names as written), refused unless it is one
  // registered: of a type no library registers; of a Mlag::Config, which has no base, with one
  // name after it; and one whose chain goes on with one-byte names to fill a frame (about 500,000
  // of them), in a frame of its own.
  auto const orphan = [](std::vector<U8> const& chain) {
    std::vector<U8> payload;
    auto const section = [&](U8 number, std::vector<U8> const& bytes) {
      payload.push_back(number);
      for (int i = 3; i >= 0; --i) payload.push_back(U8(bytes.size() >> (8 * i)));
      payload.insert(payload.end(), bytes.begin(), bytes.end());
    };
    section(1, chain);
    section(3, encoded([](Ptr<Vor::NboAttrLog::Out> const& o) { o->writeString("chain"); }));
    section(4, encoded([](Ptr<Vor::NboAttrLog::Out> const& o) { o->writeU64((U64(9) << 2) | 1); }));
    return messageOf(Vor::NboAttrLog::kOrphanEntityId, Vor::NboAttrLog::kParentAttrId, payload);
  };
  std::vector<U8> const unknownType = orphan(encoded([](Ptr<Vor::NboAttrLog::Out> const& o) { o->writeString("Mlag::Configs"); }));
  std::vector<U8> const shortChain = orphan(encoded([](Ptr<Vor::NboAttrLog::Out> const& o) {
    o->writeString("Mlag::Config");
    o->writeString("a");
  }));
  std::vector<U8> names = encoded([](Ptr<Vor::NboAttrLog::Out> const& o) { o->writeString("Mlag::Config"); });
  while (names.size() < (std::size_t(1) << 20) - 64) names.insert(names.end(), {1, 'a'});
  std::vector<U8> longChain = orphan(names);
  longChain.insert(longChain.begin(), 4, 0);
  for (int i = 0; i < 4; ++i) longChain[std::size_t(i)] = U8((longChain.size() - 4) >> (24 - 8 * i));
  // The entries' payloads, key then value, padded to the announcement's size (less the two bytes
  // of a repeated header).
  int const kKeys = 50000;
  std::vector<std::vector<U8>> payloads[2];
  for (int i = 0; i < kKeys; ++i) {
    std::vector<U8> const key = encoded([&](Ptr<Vor::NboAttrLog::Out> const& o) { o << intf(i); });
    for (int v = 0; v < 2; ++v) {
      std::size_t const want = announcement.size() - 2 - key.size() - 1;
      std::string const value(want, v ? 'b' : 'a');
      std::vector<U8> payload = key;
      std::vector<U8> const encodedValue = encoded([&](Ptr<Vor::NboAttrLog::Out> const& o) { o << Mlag::IntfConfig(Vor::String8(value)); });
      payload.insert(payload.end(), encodedValue.begin(), encodedValue.end());
      payloads[v].push_back(std::move(payload));
    }
  }
  std::vector<U8> const applied[2] = {frameOf(messageOf(id, 266, payloads[0][0]), {payloads[0].begin() + 1, payloads[0].end()}),
                                      frameOf(messageOf(id, 266, payloads[1][0]), {payloads[1].begin() + 1, payloads[1].end()})};
  struct Kind {
    char const* name;
    std::vector<U8> frame;
    bool readOnly;
  };
  std::vector<Kind> const kinds = {
      {"unknown entity", frameOf(messageOf(id + 4000, 266, payloads[0][0]), {payloads[0].begin() + 1, payloads[0].end()}), false},
      {"read-only peer", applied[0], true},
      {"unknown attribute", frameOf(messageOf(id, 300, payloads[0][0]), {payloads[0].begin() + 1, payloads[0].end()}), false},
      {"our id announced", frameOf(announcement, {}), false},
      {"unknown types", frameOf(unknownType, {}), false},
      {"short type chains", frameOf(shortChain, {}), false},
      {"long type chain", longChain, false},
  };
  auto const pollOf = [&](std::vector<U8> const& frame, bool readOnly) {
    subscriber->peerIsReadOnlyIs(readOnly);
    pair.end(0).out()->writeFrame(frame);
    Clock::time_point const start = Clock::now();
    std::size_t const taken = subscriber->poll();
    double const seconds = secondsSince(start);
    subscriber->peerIsReadOnlyIs(false);
    return std::pair<double, std::size_t>(seconds, taken);
  };
  // Warm: the copy holds every key.
  pollOf(applied[0], false);
  pollOf(applied[1], false);
  Rounds rounds;
  std::size_t messages = 0;
  int round = 0;
  for (auto _ : state) {
    auto const [seconds, taken] = pollOf(applied[round++ % 2], false);
    rounds.add("applied", seconds);
    messages = taken;
    for (Kind const& k : kinds) {
      std::size_t const refused = subscriber->refused();
      auto const [refusedSeconds, refusedTaken] = pollOf(k.frame, k.readOnly);
      if (subscriber->refused() - refused != refusedTaken) state.SkipWithError("a message was not refused");
      rounds.add(k.name, refusedSeconds);
    }
    state.SetIterationTime(seconds);
  }
  state.counters["messages"] = double(messages);
  state.counters["bytes per message"] = double(announcement.size());
  state.counters["applied ns per message"] = rounds.median("applied") / double(messages) * 1e9;
  for (Kind const& k : kinds) state.counters[std::string(k.name) + " x applied"] = rounds.median(k.name) / rounds.median("applied");
}
BENCHMARK(Refusal)->Iterations(kRounds)->UseManualTime()->Unit(benchmark::kMillisecond);

double threadCpuSeconds() {
  rusage usage;
  getrusage(RUSAGE_THREAD, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + 1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// A flood a hostile peer writes to a subscriber's Unix-domain socket: 20 frames of 1 MiB, each one
// header for an entity the subscriber does not have and then two-byte messages that repeat it
// (flags 0, an empty payload), 10.5 million in all; the subscriber's CPU time until it has taken
// them all.
void RefusedFlood(benchmark::State& state) {
  constexpr int kFrames = 20;
  std::vector<U8> frame = messageOf(1001, 258, {});
  frame.insert(frame.begin(), 4, 0);
  while (frame.size() + 2 <= (std::size_t(1) << 20) + 4) {
    frame.push_back(0);
    frame.push_back(0);
  }
  U32 const length = U32(frame.size() - 4);
  for (int i = 0; i < 4; ++i) frame[std::size_t(i)] = U8(length >> (24 - 8 * i));
  std::vector<double> cpu;
  std::size_t refused = 0;
  for (auto _ : state) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) state.SkipWithError("socketpair");
    Ptr<Vor::UnixConnection> const socket = new Vor::UnixConnection(fds[1], "flood");
    Ptr<Vor::AttrLogConnection> const log = new Vor::AttrLogConnection(socket->out(), socket->in(), 1);
    std::thread writer([&] {
      for (int i = 0; i < kFrames; ++i) {
        for (std::size_t at = 0; at < frame.size();) {
          ssize_t const n = ::write(fds[0], frame.data() + at, frame.size() - at);
          if (n > 0) at += std::size_t(n);
        }
      }
      ::close(fds[0]);
    });
    double const start = threadCpuSeconds();
    Clock::time_point const wall = Clock::now();
    while (!log->peerGone()) {
      socket->poll(100);
      log->poll();
    }
    cpu.push_back(threadCpuSeconds() - start);
    state.SetIterationTime(secondsSince(wall));
    writer.join();
    refused = log->refused();
  }
  state.counters["MB"] = double(kFrames * frame.size()) / 1e6;
  state.counters["refused"] = double(refused);
  state.counters["subscriber CPU s"] = ::median(cpu);
}
BENCHMARK(RefusedFlood)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
