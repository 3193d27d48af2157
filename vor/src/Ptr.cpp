#include "Vor/Ptr.h"

#include <new>

#include "Vor/Pool.h"

namespace Vor {

namespace {
std::atomic<bool> threadSafePointersOn{false};
}  // namespace

void PtrInterface::newRef() const noexcept {
  if (threadSafePointersOn.load(std::memory_order_relaxed)) {
    word_.fetch_add(1, std::memory_order_relaxed);
  } else {
    word_.store(word_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
}

void PtrInterface::delRef() const noexcept {
  U32 remaining;
  if (threadSafePointersOn.load(std::memory_order_relaxed)) {
    remaining = (word_.fetch_sub(1, std::memory_order_acq_rel) - 1) & kCountMask;
  } else {
    U32 const word = word_.load(std::memory_order_relaxed) - 1;
    word_.store(word, std::memory_order_relaxed);
    remaining = word & kCountMask;
  }
  if (remaining == 0) handleZeroRef();
}

void PtrInterface::handleZeroRef() const {
  if (!nondestructing_) delete this;
}

void PtrInterface::flagIs(U32 bit, bool on) {
  if (threadSafePointersOn.load(std::memory_order_relaxed)) {
    if (on) {
      word_.fetch_or(bit, std::memory_order_relaxed);
    } else {
      word_.fetch_and(~bit, std::memory_order_relaxed);
    }
  } else {
    U32 const word = word_.load(std::memory_order_relaxed);
    word_.store(on ? (word | bit) : (word & ~bit), std::memory_order_relaxed);
  }
}

void* VFPtrInterface::operator new(std::size_t size) { return Pool::allocate(size, true); }

void VFPtrInterface::operator delete(void* p, std::size_t size) noexcept { Pool::deallocate(p, size, true); }

void VFPtrInterface::enableThreadSafePointers(bool enabled) { threadSafePointersOn.store(enabled); }
bool VFPtrInterface::threadSafePointers() { return threadSafePointersOn.load(); }
S64 VFPtrInterface::liveObjects() { return Pool::live(); }

}  // namespace Vor
