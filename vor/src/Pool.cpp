#include "Vor/Pool.h"

#include <sys/mman.h>

#include <cstdint>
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
// A thread's first region; the later ones, of a thread that holds many blocks, are larger and
// start on a huge page, which the system may back with huge pages: a walk over many blocks (a
// large collection's entries, in the map's order rather than in memory order) then misses the
// address translation's cache far less often.
constexpr std::size_t kRegion = 1024 * 1024;
constexpr std::size_t kLargeRegion = 8 * 1024 * 1024;
constexpr std::size_t kHugePage = 2 * 1024 * 1024;

// The blocks live on every thread: each thread counts its own, and the counts of threads that
// ended are kept here.
std::atomic<S64> endedLive{0};
std::atomic<S64> endedBytes{0};
std::atomic<U64> endedHandedOut{0};

struct Cache;

// What a thread that ended left of the pool: its free blocks, the rest of its slabs and of its
// region. The next thread that starts takes it over whole, the last left first, so that a thread
// started for one job after another finds the blocks the one before freed, at hand, rather than
// memory the system has yet to map in. Nothing else touches what a thread left: the blocks it
// frees after its end go to the shared cache.
struct Left {
  FreeBlock* free[Detail::kClasses];
  char* bump[Detail::kClasses];
  char* bumpEnd[Detail::kClasses];
  char* region;
  char* regionEnd;
};

// A leak checker (LeakSanitizer, in a program built with the address sanitizer against this
// library) finds the blocks still reachable from the memory it knows of; the pool's regions come
// from the system, out of its sight, so that what a pooled object holds of the general
// allocator's (a type descriptor's attributes, an entity's collections) would read as leaked at
// exit. Each region is shown to it as memory to search. Without the checker there is nothing to
// call.
extern "C" void __lsan_register_root_region(void const* begin, std::size_t size) __attribute__((weak));

void showToLeakChecker(void const* region, std::size_t size) {
  if (__lsan_register_root_region) __lsan_register_root_region(region, size);
}

std::mutex& registryMutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::vector<Cache*>& registry() {
  static auto* caches = new std::vector<Cache*>;
  return *caches;
}
std::vector<Left>& leftBehind() {
  static auto* left = new std::vector<Left>;
  return *left;
}

struct Cache : ThreadBlocks {
  Cache() {
    std::lock_guard<std::mutex> const lock(registryMutex());
    registry().push_back(this);
  }
  // A thread's cache: it takes up what the thread that ended last left, if any.
  explicit Cache(bool forThread) : Cache() {
    if (!forThread) return;
    std::lock_guard<std::mutex> const lock(registryMutex());
    std::vector<Left>& left = leftBehind();
    if (left.empty()) return;
    Left const& taken = left.back();
    for (std::size_t cls = 0; cls < Detail::kClasses; ++cls) {
      free[cls] = taken.free[cls];
      bump[cls] = taken.bump[cls];
      bumpEnd[cls] = taken.bumpEnd[cls];
    }
    region = taken.region;
    regionEnd = taken.regionEnd;
    left.pop_back();
  }
  // A thread's cache at the thread's end: what it holds unused is left for the next thread.
  void leave() {
    Left left{};
    for (std::size_t cls = 0; cls < Detail::kClasses; ++cls) {
      left.free[cls] = free[cls];
      left.bump[cls] = bump[cls];
      left.bumpEnd[cls] = bumpEnd[cls];
    }
    left.region = region;
    left.regionEnd = regionEnd;
    std::lock_guard<std::mutex> const lock(registryMutex());
    leftBehind().push_back(left);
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
    // The thread's slabs stay with the process: blocks of them may still be in use elsewhere.
  }

  void* take(std::size_t cls) {
    std::size_t const size = (cls + 1) * kGranule;
    Detail::add<S64>(bytes, S64(size));
    Detail::add<U64>(handedOut, 1);
    if (FreeBlock* block = Detail::pop(*this, cls, size)) return block;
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
    if (region == regionEnd) mapRegion();
    char* const slab = region;
    region += kSlab;
    return slab;
  }
  void mapRegion() {
    if (!mappedRegions++) {
      void* const mapped = ::mmap(nullptr, kRegion, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (mapped == MAP_FAILED) throw std::bad_alloc();
      region = static_cast<char*>(mapped);
      regionEnd = region + kRegion;
      showToLeakChecker(region, kRegion);
      return;
    }
    // Mapped a huge page larger, and what lies before and after the aligned region given back.
    std::size_t const length = kLargeRegion + kHugePage;
    void* const mapped = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    char* const begin = static_cast<char*>(mapped);
    char* const start = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(begin) + kHugePage - 1) & ~(kHugePage - 1));
    if (start != begin) ::munmap(begin, static_cast<std::size_t>(start - begin));
    std::size_t const after = static_cast<std::size_t>(begin + length - (start + kLargeRegion));
    if (after) ::munmap(start + kLargeRegion, after);
    ::madvise(start, kLargeRegion, MADV_HUGEPAGE);
    region = start;
    regionEnd = region + kLargeRegion;
    showToLeakChecker(region, kLargeRegion);
  }
  void give(void* p, std::size_t cls) {
    Detail::add<S64>(bytes, -S64((cls + 1) * kGranule));
    Detail::push(*this, cls, p);
  }
  char* region = nullptr;  // the rest of the region slabs are cut from
  char* regionEnd = nullptr;
  std::size_t mappedRegions = 0;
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
  if (cache) cache->leave();
  delete cache;
}

Cache* cacheOrNull() {
  if (Detail::threadBlocks) return static_cast<Cache*>(Detail::threadBlocks);
  if (threadEnded) return nullptr;
  owner.cache = new Cache(true);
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
