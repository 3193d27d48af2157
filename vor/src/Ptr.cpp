#include "Vor/Ptr.h"

#include <new>

#include "Vor/Pool.h"

namespace Vor {

std::atomic<bool> PtrInterface::threadSafe_{false};

void PtrInterface::delRefSlow(U32 word) const noexcept {
  // Decided from the word this release's own update gave: a notification that still holds the
  // object handles its zero as it lets go of it.
  if ((word & kHeldByNotification) != 0) {
    releasedToNotifications(*this);
    return;
  }
  handleZeroRef();
}

void PtrInterface::handleZeroRef() const {
  if (!nondestructing_) delete this;
}

void PtrInterface::flagIs(U32 bit, bool on) const {
  if (threadSafe_.load(std::memory_order_relaxed)) {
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

void VFPtrInterface::enableThreadSafePointers(bool enabled) { threadSafe_.store(enabled); }
bool VFPtrInterface::threadSafePointers() { return threadSafe_.load(); }
S64 VFPtrInterface::liveObjects() { return Pool::live(); }

}  // namespace Vor
