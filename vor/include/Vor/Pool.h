// Memory for the framework's small objects: counted objects, collection nodes.
//
// Each thread keeps free lists of blocks in 16-byte size classes, carved from slabs it takes from
// the system, so that making and dropping an entity, an agent or a node costs a few instructions
// and no call into the general allocator: the common path (a free block of the class, or room
// left in the class's slab) is inline. Each class carves its own slabs, which start on a cache
// line: a block of 64 bytes (a collection's entry) fills one line rather than straddling two. A block freed on another thread than the one that made it
// joins that thread's lists. Slabs are kept for the life of the process; what a thread that ends
// holds unused goes whole to the next thread that starts. Under the address
// sanitizer every block comes from the general allocator, so that the sanitizer sees each one.
#pragma once

#include <atomic>
#include <cstddef>

#include "Vor/Types.h"

namespace Vor::Pool {

// Blocks of up to this many bytes come from the pool; larger ones from the general allocator.
inline constexpr std::size_t kLargest = 256;

namespace Detail {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kPooled = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kPooled = false;
#else
inline constexpr bool kPooled = true;
#endif
#else
inline constexpr bool kPooled = true;
#endif

inline constexpr std::size_t kGranule = 16;
inline constexpr std::size_t kClasses = kLargest / kGranule;

// A free block: the next of its list, and the block that was freed `kAhead` frees before it, which
// the list hands out `kAhead` blocks after it when nothing was handed out meanwhile. Freed blocks
// lie wherever they were (a map frees its entries in its own order, not in memory order), so a
// block handed out fetches the one it names, to be at hand by the time it is handed out. A guess
// gone stale fetches a block of a slab that stays mapped, which costs nothing more.
struct FreeBlock {
  FreeBlock* next;
  FreeBlock* ahead;
};
inline constexpr std::size_t kAhead = 8;
static_assert(sizeof(FreeBlock) <= kGranule, "a free block fits in the smallest class");

// What the common path of one thread touches: its free lists, the rest of each class's slab and
// its counts. Only the thread updates them; the counts are read from every thread.
struct ThreadBlocks {
  FreeBlock* free[kClasses] = {};
  FreeBlock* lastFreed[kClasses][kAhead] = {};  // the class's last frees, by their count modulo kAhead
  U8 frees[kClasses] = {};
  char* bump[kClasses] = {};
  char* bumpEnd[kClasses] = {};
  std::atomic<S64> live{0};        // counted blocks in use
  std::atomic<S64> bytes{0};       // bytes of the blocks in use
  std::atomic<U64> handedOut{0};   // blocks handed out, ever
};

// The thread's blocks, reached without a call (initial-exec: a word of static thread storage);
// null until the thread's first block, and once the thread is ending.
extern thread_local ThreadBlocks* threadBlocks __attribute__((tls_model("initial-exec")));

void* allocateSlow(std::size_t size, bool counted);
void deallocateSlow(void* p, std::size_t size, bool counted) noexcept;

// An update that only the owning thread makes: a plain one, not a shared one.
template <class T>
[[gnu::always_inline]] inline void add(std::atomic<T>& counter, T n) {
  counter.store(counter.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
}

// Hands out the first free block of the class and fetches every line of the block it names (an
// agent or an entity spans a few lines, and its constructor writes them all).
[[gnu::always_inline]] inline FreeBlock* pop(ThreadBlocks& t, std::size_t cls, std::size_t bytes) {
  FreeBlock* const block = t.free[cls];
  if (block) {
    t.free[cls] = block->next;
    if (char const* const ahead = reinterpret_cast<char const*>(block->ahead)) {
      for (std::size_t line = 0; line < bytes; line += 64) __builtin_prefetch(ahead + line, 1);
    }
  }
  return block;
}

[[gnu::always_inline]] inline void push(ThreadBlocks& t, std::size_t cls, void* p) {
  auto* const block = static_cast<FreeBlock*>(p);
  FreeBlock*& slot = t.lastFreed[cls][t.frees[cls]++ % kAhead];
  block->next = t.free[cls];
  block->ahead = slot;
  slot = block;
  t.free[cls] = block;
}

// A block handed out.
[[gnu::always_inline]] inline void counted(ThreadBlocks& t, bool counted, std::size_t bytes) {
  if (counted) add<S64>(t.live, 1);
  add<S64>(t.bytes, S64(bytes));
  add<U64>(t.handedOut, 1);
}

}  // namespace Detail

// `counted` blocks are those of counted framework objects, whose number `live` gives.
[[gnu::always_inline]] inline void* allocate(std::size_t size, bool counted = false) {
  Detail::ThreadBlocks* const t = Detail::threadBlocks;
  // A size of 0 wraps around and goes the slow way too.
  if (Detail::kPooled && t && size - 1 < kLargest) {
    std::size_t const cls = (size - 1) / Detail::kGranule;
    std::size_t const bytes = (cls + 1) * Detail::kGranule;
    void* block = Detail::pop(*t, cls, bytes);
    if (!block) {
      if (std::size_t(t->bumpEnd[cls] - t->bump[cls]) < bytes) return Detail::allocateSlow(size, counted);
      block = t->bump[cls];
      t->bump[cls] += bytes;
    }
    Detail::counted(*t, counted, bytes);
    return block;
  }
  return Detail::allocateSlow(size, counted);
}

[[gnu::always_inline]] inline void deallocate(void* p, std::size_t size, bool counted = false) noexcept {
  Detail::ThreadBlocks* const t = Detail::threadBlocks;
  if (Detail::kPooled && t && p && size - 1 < kLargest) {
    std::size_t const cls = (size - 1) / Detail::kGranule;
    Detail::push(*t, cls, p);
    if (counted) Detail::add<S64>(t->live, -1);
    Detail::add<S64>(t->bytes, -S64((cls + 1) * Detail::kGranule));
    return;
  }
  Detail::deallocateSlow(p, size, counted);
}

// Counted blocks allocated and not yet freed, on every thread.
S64 live();
// What the pool hands out, for a program that weighs what its objects cost: the bytes of the
// blocks in use (each block its size class), and the blocks handed out since the process began,
// on every thread.
S64 bytesInUse();
U64 blocksHandedOut();

// An allocator for standard containers and node-based maps, drawing from the pool.
template <class T>
struct Allocator {
  using value_type = T;
  Allocator() = default;
  template <class U>
  Allocator(Allocator<U> const&) {}  // NOLINT
  T* allocate(std::size_t n) { return static_cast<T*>(Pool::allocate(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { Pool::deallocate(p, n * sizeof(T)); }
  template <class U>
  friend bool operator==(Allocator const&, Allocator<U> const&) {
    return true;
  }
};

}  // namespace Vor::Pool
