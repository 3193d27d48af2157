// Counted objects and the pointers that count them.
#pragma once

#include <atomic>
#include <cstddef>
#include <utility>

#include "Vor/Exception.h"
#include "Vor/Types.h"

namespace Vor {

class VorType;
class Entity;
class Notification;

// Base of every counted framework object. The reference count shares one word with four flags:
// notification active, marked for deletion, at zero (Entity::handleZeroRef) and held by a
// notification. The count in the word is the program's (Vor::Ptrs, objects that hold the object):
// the counts that notifications under way hold on an observer are kept apart, by the notifications
// themselves (Notification.cpp), and the flag says that there are some. So a release decides from
// the word its own update gave: a count left, nothing more to do; none left and no notification
// holding the object, its zero is handled; none left while notifications hold it, the last of them
// to let go of it handles its zero. The count holds at most 2^28 - 1: past it, it runs into the
// flags. It is updated atomically only while thread-safe pointers are enabled
// (VFPtrInterface::enableThreadSafePointers).
class PtrInterface {
 public:
  // Base of every observer (Vor/Entity.h).
  class NotifieeConst;

  PtrInterface() = default;
  PtrInterface(PtrInterface const&) : word_(0) {}
  PtrInterface& operator=(PtrInterface const&) { return *this; }
  virtual ~PtrInterface() = default;

  void newRef() const noexcept {
    if (threadSafe_.load(std::memory_order_relaxed)) {
      word_.fetch_add(1, std::memory_order_relaxed);
    } else {
      word_.store(word_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
  }
  // Drops one reference; at zero the object's handleZeroRef decides what happens to it, unless
  // notifications hold it still: then the last of them to let go of it does.
  void delRef() const noexcept {
    U32 word;
    if (threadSafe_.load(std::memory_order_relaxed)) {
      word = word_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    } else {
      word = word_.load(std::memory_order_relaxed) - 1;
      word_.store(word, std::memory_order_relaxed);
    }
    if ((word & kCountMask) == 0) delRefSlow(word);
  }
  // g++ 12 at -O2 carries the null test of a Ptr made from a raw pointer (it counts only a non-null
  // one) into a count read just after, and warns of the relaxed atomic load on that null path, where
  // no access is valid, as of a write of 4 bytes into an object of size 0 at the count's offset.
  // Telling the compiler that a dereferenced Ptr is not null changes the code of every access (it
  // slowed a change by 6%), so the warning is turned off for this read alone.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif
  // The program's counts and those of the notifications under way that hold the object.
  U32 references() const noexcept {
    U32 const word = word_.load(std::memory_order_relaxed);
    U32 const counted = word & kCountMask;
    return (word & kHeldByNotification) != 0 ? counted + notificationCounts() : counted;
  }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

  // Called when the count reaches zero: destroys the object unless it is non-destructing.
  virtual void handleZeroRef() const;

  bool isNondestructing() const { return nondestructing_; }
  virtual void isNondestructingIs(bool nondestructing) { nondestructing_ = nondestructing; }

  bool hasNotificationActive() const { return flag(kNotificationActive); }
  bool vorMarkedForDeletion() const { return flag(kMarkedForDeletion); }
  void vorMarkedForDeletionIs(bool marked) { flagIs(kMarkedForDeletion, marked); }
  // Set while the object's last count is handled (its zero handlers, its teardown, its
  // destruction; Entity::handleZeroRef): a count taken and dropped meanwhile leaves the object to
  // whoever began that. Only the slow path of delRef looks at it.
  bool vorAtZero() const { return flag(kAtZero); }
  void vorAtZeroIs(bool on) const { flagIs(kAtZero, on); }

  // The descriptor of the object's type, where it has one.
  virtual VorType const* fwkType() const { return nullptr; }
  // The object as an entity, where it is one (a cheaper test than a cast in the framework's own
  // paths).
  virtual Entity const* vorAsEntity() const { return nullptr; }
  // Whether the object is an attribute-log agent.
  virtual bool vorIsAttrLogAgent() const { return false; }
  // The descriptor that stands for every counted object.
  static VorType* _fwkType();
  // Whether counts are updated atomically, for other counted blocks that follow the same rule.
  static bool vorThreadSafeCounts() noexcept { return threadSafe_.load(std::memory_order_relaxed); }

 protected:
  void hasNotificationActiveFlagIs(bool active) { flagIs(kNotificationActive, active); }
  // Whether counts are updated atomically (VFPtrInterface::enableThreadSafePointers).
  static std::atomic<bool> threadSafe_;

 private:
  friend class Notification;

  static constexpr U32 kNotificationActive = 1u << 31;
  static constexpr U32 kMarkedForDeletion = 1u << 30;
  static constexpr U32 kAtZero = 1u << 29;
  static constexpr U32 kHeldByNotification = 1u << 28;
  static constexpr U32 kCountMask = kHeldByNotification - 1;

  bool flag(U32 bit) const { return (word_.load(std::memory_order_relaxed) & bit) != 0; }
  void delRefSlow(U32 word) const noexcept;
  void flagIs(U32 bit, bool on) const;
  // The program's counts, without the notifications'.
  U32 programReferences() const noexcept { return word_.load(std::memory_order_relaxed) & kCountMask; }
  // A notification holds the object: the program's counts now. The first to hold it sets the flag.
  U32 notificationHold() const noexcept {
    U32 const word = word_.load(std::memory_order_relaxed);
    if ((word & kHeldByNotification) == 0) {
      if (threadSafe_.load(std::memory_order_relaxed)) {
        word_.fetch_or(kHeldByNotification, std::memory_order_relaxed);
      } else {
        word_.store(word | kHeldByNotification, std::memory_order_relaxed);
      }
    }
    return word & kCountMask;
  }
  // The last notification that held the object lets go of it: the program's counts then, as the
  // update that took the flag away found them.
  U32 notificationLetGo() const noexcept {
    if (!threadSafe_.load(std::memory_order_relaxed)) {
      U32 const word = word_.load(std::memory_order_relaxed);
      word_.store(word & ~kHeldByNotification, std::memory_order_relaxed);
      return word & kCountMask;
    }
    return word_.fetch_and(~kHeldByNotification, std::memory_order_acq_rel) & kCountMask;
  }
  // The counts of the notifications under way that hold the object (an observer).
  U32 notificationCounts() const noexcept;
  // The program's last count went while notifications hold the object (Notification.cpp).
  static void releasedToNotifications(PtrInterface const& object) noexcept;

  mutable std::atomic<U32> word_{0};
  bool nondestructing_ = false;
};

// Framework objects are allocated through here; the live count makes leaks visible to tests.
class VFPtrInterface : public PtrInterface {
 public:
  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size) noexcept;

  static void enableThreadSafePointers(bool enabled);
  static bool threadSafePointers();
  // Number of framework objects allocated and not yet freed.
  static S64 liveObjects();
};

// Counted pointer. Copying adds a reference; the last release hands the object to handleZeroRef.
template <class T>
class Ptr {
 public:
  Ptr() noexcept = default;
  Ptr(std::nullptr_t) noexcept {}  // NOLINT
  Ptr(T* p) noexcept : p_(p) { acquire(); }  // NOLINT
  Ptr(Ptr const& other) noexcept : p_(other.p_) { acquire(); }
  Ptr(Ptr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  template <class U>
  Ptr(Ptr<U> const& other) noexcept : p_(other.ptr()) {  // NOLINT
    acquire();
  }
  ~Ptr() { release(); }

  Ptr& operator=(Ptr const& other) noexcept {
    Ptr(other).swap(*this);
    return *this;
  }
  Ptr& operator=(Ptr&& other) noexcept {
    Ptr(std::move(other)).swap(*this);
    return *this;
  }
  void swap(Ptr& other) noexcept { std::swap(p_, other.p_); }

  T* ptr() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  friend bool operator==(Ptr const& a, Ptr const& b) { return a.p_ == b.p_; }

 private:
  void acquire() const noexcept {
    if (p_) p_->newRef();
  }
  void release() noexcept {
    if (p_) std::exchange(p_, nullptr)->delRef();
  }
  T* p_ = nullptr;
};

// A counted pointer that is never null: building one from null raises "null ValidPtr".
template <class T>
class ValidPtr : public Ptr<T> {
 public:
  ValidPtr(T* p) : Ptr<T>(p) {  // NOLINT
    if (!p) throwRangeException("null ValidPtr");
  }
  ValidPtr(Ptr<T> const& p) : ValidPtr(p.ptr()) {}  // NOLINT
};

template <class T, class U>
Ptr<T> dynamicPtrCast(Ptr<U> const& p) {
  return Ptr<T>(dynamic_cast<T*>(p.ptr()));
}

}  // namespace Vor
