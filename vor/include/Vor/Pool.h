// Memory for the framework's small objects: counted objects, collection nodes.
//
// Each thread keeps free lists of blocks in 16-byte size classes, carved from slabs it takes from
// the system, so that making and dropping an entity, an agent or a node costs a few instructions
// and no call into the general allocator: the common path (a free block of the class, or room
// left in the thread's slab) is inline. A block freed on another thread than the one that made it
// joins that thread's lists. Slabs are kept for the life of the process. Under the address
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

struct FreeBlock {
  FreeBlock* next;
};

// What the common path of one thread touches: its free lists, the rest of its slab and its
// counts. Only the thread updates them; the counts are read from every thread.
struct ThreadBlocks {
  FreeBlock* free[kClasses] = {};
  char* bump = nullptr;
  char* bumpEnd = nullptr;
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
    Detail::FreeBlock* const block = t->free[cls];
    if (block) {
      // Freed blocks lie wherever they were: the next one is fetched now, for the next call.
      t->free[cls] = block->next;
      __builtin_prefetch(block->next, 1);
    } else if (std::size_t(t->bumpEnd - t->bump) >= bytes) {
      void* const fresh = t->bump;
      t->bump += bytes;
      Detail::counted(*t, counted, bytes);
      return fresh;
    } else {
      return Detail::allocateSlow(size, counted);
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
    auto* const block = static_cast<Detail::FreeBlock*>(p);
    block->next = t->free[cls];
    t->free[cls] = block;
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
