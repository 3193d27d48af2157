#include "Vor/Pool.h"

#include <sys/mman.h>

#include <mutex>
#include <new>
#include <vector>

namespace Vor::Pool {

namespace Detail {
thread_local ThreadBlocks* threadBlocks = nullptr;
}  // namespace Detail

namespace {

using Detail::FreeBlock;
using Detail::kGranule;
using Detail::kPooled;
using Detail::ThreadBlocks;

constexpr std::size_t kSlab = 64 * 1024;
constexpr std::size_t kRegion = 1024 * 1024;

// The blocks live on every thread: each thread counts its own, and the counts of threads that
// ended are kept here.
std::atomic<S64> endedLive{0};
std::atomic<S64> endedBytes{0};
std::atomic<U64> endedHandedOut{0};

struct Cache;
std::mutex& registryMutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::vector<Cache*>& registry() {
  static auto* caches = new std::vector<Cache*>;
  return *caches;
}

struct Cache : ThreadBlocks {
  Cache() {
    std::lock_guard<std::mutex> const lock(registryMutex());
    registry().push_back(this);
  }
  ~Cache() {
    std::lock_guard<std::mutex> const lock(registryMutex());
    endedLive.fetch_add(live.load(std::memory_order_relaxed), std::memory_order_relaxed);
    endedBytes.fetch_add(bytes.load(std::memory_order_relaxed), std::memory_order_relaxed);
    endedHandedOut.fetch_add(handedOut.load(std::memory_order_relaxed), std::memory_order_relaxed);
    auto& caches = registry();
    for (auto it = caches.begin(); it != caches.end(); ++it) {
      if (*it == this) {
        caches.erase(it);
        break;
      }
    }
    // The thread's free blocks and slabs stay with the process: blocks of them may still be in
    // use elsewhere.
  }

  void* take(std::size_t cls) {
    std::size_t const size = (cls + 1) * kGranule;
    Detail::add<S64>(bytes, S64(size));
    Detail::add<U64>(handedOut, 1);
    if (FreeBlock* block = Detail::pop(*this, cls)) return block;
    if (std::size_t(bumpEnd[cls] - bump[cls]) < size) {
      bump[cls] = newSlab();
      bumpEnd[cls] = bump[cls] + kSlab;
    }
    void* const block = bump[cls];
    bump[cls] += size;
    return block;
  }
  // Slabs are cut from regions mapped from the system, apart from the C allocator's heap (and
  // below what a program counts of its own allocations); each starts on a page.
  char* newSlab() {
    if (region == regionEnd) {
      void* const mapped = ::mmap(nullptr, kRegion, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (mapped == MAP_FAILED) throw std::bad_alloc();
      region = static_cast<char*>(mapped);
      regionEnd = region + kRegion;
    }
    char* const slab = region;
    region += kSlab;
    return slab;
  }
  void give(void* p, std::size_t cls) {
    Detail::add<S64>(bytes, -S64((cls + 1) * kGranule));
    Detail::push(*this, cls, p);
  }
  char* region = nullptr;  // the rest of the region slabs are cut from
  char* regionEnd = nullptr;
};

// A thread that ends keeps its cache's count; a block it frees after that goes to the shared cache.
struct CacheOwner {
  Cache* cache = nullptr;
  ~CacheOwner();
};
thread_local CacheOwner owner;

Cache& sharedCache() {
  static auto* c = new Cache;
  return *c;
}
std::mutex& sharedMutex() {
  static auto* m = new std::mutex;
  return *m;
}
thread_local bool threadEnded = false;

CacheOwner::~CacheOwner() {
  threadEnded = true;
  Detail::threadBlocks = nullptr;
  delete cache;
}

Cache* cacheOrNull() {
  if (Detail::threadBlocks) return static_cast<Cache*>(Detail::threadBlocks);
  if (threadEnded) return nullptr;
  owner.cache = new Cache;
  Detail::threadBlocks = owner.cache;
  return owner.cache;
}

bool pooled(std::size_t size) { return kPooled && size != 0 && size <= kLargest; }

}  // namespace

namespace Detail {

void* allocateSlow(std::size_t size, bool counted) {
  Cache* c = cacheOrNull();
  if (!c) {
    std::lock_guard<std::mutex> const lock(sharedMutex());
    Cache& shared = sharedCache();
    if (counted) add<S64>(shared.live, 1);
    if (!pooled(size)) return ::operator new(size);
    return shared.take((size - 1) / kGranule);
  }
  if (counted) add<S64>(c->live, 1);
  if (!pooled(size)) return ::operator new(size);
  return c->take((size - 1) / kGranule);
}

void deallocateSlow(void* p, std::size_t size, bool counted) noexcept {
  if (!p) return;
  Cache* c = cacheOrNull();
  if (!c) {
    std::lock_guard<std::mutex> const lock(sharedMutex());
    Cache& shared = sharedCache();
    if (counted) add<S64>(shared.live, -1);
    if (!pooled(size)) {
      ::operator delete(p);
    } else {
      shared.give(p, (size - 1) / kGranule);
    }
    return;
  }
  if (counted) add<S64>(c->live, -1);
  if (!pooled(size)) {
    ::operator delete(p);
    return;
  }
  c->give(p, (size - 1) / kGranule);
}

}  // namespace Detail

S64 live() {
  std::lock_guard<std::mutex> const lock(registryMutex());
  S64 total = endedLive.load(std::memory_order_relaxed);
  for (Cache const* c : registry()) total += c->live.load(std::memory_order_relaxed);
  return total;
}

S64 bytesInUse() {
  std::lock_guard<std::mutex> const lock(registryMutex());
  S64 total = endedBytes.load(std::memory_order_relaxed);
  for (Cache const* c : registry()) total += c->bytes.load(std::memory_order_relaxed);
  return total;
}

U64 blocksHandedOut() {
  std::lock_guard<std::mutex> const lock(registryMutex());
  U64 total = endedHandedOut.load(std::memory_order_relaxed);
  for (Cache const* c : registry()) total += c->handedOut.load(std::memory_order_relaxed);
  return total;
}

}  // namespace Vor::Pool
