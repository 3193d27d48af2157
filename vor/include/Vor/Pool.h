// Memory for the framework's small objects: counted objects, collection nodes.
//
// Each thread keeps free lists of blocks in 16-byte size classes, carved from slabs it takes from
// the system, so that making and dropping an entity, an agent or a node costs a few instructions
// and no call into the general allocator. A block freed on another thread than the one that made
// it joins that thread's lists. Slabs are kept for the life of the process. Under the address
// sanitizer every block comes from the general allocator, so that the sanitizer sees each one.
#pragma once

#include <cstddef>

#include "Vor/Types.h"

namespace Vor::Pool {

// Blocks of up to this many bytes come from the pool; larger ones from the general allocator.
inline constexpr std::size_t kLargest = 256;

// `counted` blocks are those of counted framework objects, whose number `live` gives.
void* allocate(std::size_t size, bool counted = false);
void deallocate(void* p, std::size_t size, bool counted = false) noexcept;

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
