#include "Vor/Pool.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

namespace Vor::Pool {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPooled = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kPooled = false;
#else
constexpr bool kPooled = true;
#endif
#else
constexpr bool kPooled = true;
#endif

constexpr std::size_t kGranule = 16;
constexpr std::size_t kClasses = kLargest / kGranule;
constexpr std::size_t kSlab = 64 * 1024;

struct FreeBlock {
  FreeBlock* next;
};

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

struct Cache {
  FreeBlock* free[kClasses] = {};
  char* bump = nullptr;
  char* bumpEnd = nullptr;
  std::atomic<S64> live{0};
  std::atomic<S64> bytes{0};       // of the blocks handed out and not returned
  std::atomic<U64> handedOut{0};   // blocks handed out, ever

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
    if (FreeBlock* block = free[cls]) {
      free[cls] = block->next;
      return block;
    }
    std::size_t const size = (cls + 1) * kGranule;
    if (std::size_t(bumpEnd - bump) < size) {
      // Slabs come from the C allocator, below what a program counts of its own allocations.
      bump = static_cast<char*>(std::malloc(kSlab));
      if (!bump) throw std::bad_alloc();
      bumpEnd = bump + kSlab;
    }
    void* const block = bump;
    bump += size;
    return block;
  }
  void give(void* p, std::size_t cls) {
    auto* const block = static_cast<FreeBlock*>(p);
    block->next = free[cls];
    free[cls] = block;
  }
};

// The thread's cache, reached without a call (initial-exec: a word of static thread storage).
__attribute__((tls_model("initial-exec"))) thread_local Cache* threadCache = nullptr;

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
  threadCache = nullptr;
  delete cache;
}

Cache* cacheOrNull() {
  if (Cache* c = threadCache) return c;
  if (threadEnded) return nullptr;
  owner.cache = new Cache;
  threadCache = owner.cache;
  return threadCache;
}

// Counted on the thread's own counters: plain updates, not shared ones.
void count(Cache& c, S64 n) { c.live.store(c.live.load(std::memory_order_relaxed) + n, std::memory_order_relaxed); }
void countBytes(Cache& c, S64 bytes) {
  c.bytes.store(c.bytes.load(std::memory_order_relaxed) + bytes, std::memory_order_relaxed);
  if (bytes > 0) c.handedOut.store(c.handedOut.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}
std::size_t classBytes(std::size_t size) { return ((size - 1) / kGranule + 1) * kGranule; }

}  // namespace

void* allocate(std::size_t size, bool counted) {
  Cache* c = cacheOrNull();
  if (!c) {
    std::lock_guard<std::mutex> const lock(sharedMutex());
    Cache& shared = sharedCache();
    if (counted) count(shared, 1);
    if (!kPooled || size == 0 || size > kLargest) return ::operator new(size);
    countBytes(shared, S64(classBytes(size)));
    return shared.take((size - 1) / kGranule);
  }
  if (counted) count(*c, 1);
  if (!kPooled || size == 0 || size > kLargest) return ::operator new(size);
  countBytes(*c, S64(classBytes(size)));
  return c->take((size - 1) / kGranule);
}

void deallocate(void* p, std::size_t size, bool counted) noexcept {
  if (!p) return;
  Cache* c = cacheOrNull();
  if (!c) {
    std::lock_guard<std::mutex> const lock(sharedMutex());
    Cache& shared = sharedCache();
    if (counted) count(shared, -1);
    if (!kPooled || size == 0 || size > kLargest) {
      ::operator delete(p);
    } else {
      countBytes(shared, -S64(classBytes(size)));
      shared.give(p, (size - 1) / kGranule);
    }
    return;
  }
  if (counted) count(*c, -1);
  if (!kPooled || size == 0 || size > kLargest) {
    ::operator delete(p);
    return;
  }
  countBytes(*c, -S64(classBytes(size)));
  c->give(p, (size - 1) / kGranule);
}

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
