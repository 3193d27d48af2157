// Intrusive list of elements (typically observers) and a snapshot walk over it that is immune to
// changes made to the list while walking.
//
// The list does not own its elements. An element derives from ListRawLink and is in at most one
// list at a time; destroying an element unlinks it, destroying a list detaches its elements.
//
// Snapshot walks. SnapshotIterator copies the list's elements when it is built and walks that copy:
//  - an element attached during the walk is not visited;
//  - an element detached during the walk is still visited;
//  - an element destroyed during the walk is not visited (if it is the current element, current()
//    returns nullptr from then on).
// The last rule is what makes the snapshot safe to hold: a snapshot never keeps a pointer to a
// destroyed element. Each element counts the live snapshots that still have it ahead of them (its
// pins). A destroyed element with pins clears itself out of every live snapshot of its thread,
// whether it was still in a list or had been detached. Snapshots release their pin on an element
// as they move past it, so finished parts of a walk cost nothing.
//
// Member snapshots. MemberSnapshot holds, of the list's elements when it is built, those it is
// told to, each for as long as it stays in that list: an element that leaves the list (detached,
// or moved within it or to another) or is destroyed is cleared out of it, and one that comes back
// stays out. It uses the same pins; an element with pins that leaves a list clears itself out of
// the live member snapshots of its thread.
// Snapshots are tracked per thread: an element pinned by a snapshot must be destroyed on the thread
// that walks that snapshot. Lists themselves are not synchronised.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <iterator>
#include <type_traits>
#include <vector>

#include "Vor/Types.h"

namespace Vor {

class ListRawBase;
class ListRawSnapshot;

// Hook embedded, as a base class, by every element of a ListRaw.
class ListRawLink {
 public:
  ListRawLink() = default;
  // A copy is a different element: it starts detached, whatever the original is attached to.
  ListRawLink(ListRawLink const&) {}
  ListRawLink& operator=(ListRawLink const&) { return *this; }
  // Unlinks the element from its list and clears it out of the snapshots that still hold it.
  inline ~ListRawLink();

  bool attached() const { return list_ != nullptr; }

 private:
  friend class ListRawBase;
  friend class ListRawSnapshot;

  ListRawBase* list_ = nullptr;  // the list holding the element, nullptr when detached
  ListRawLink* prev_ = nullptr;
  ListRawLink* next_ = nullptr;
  U32 snapshotPins_ = 0;  // live snapshots that hold the element in a slot not yet passed
};

// The untyped part of ListRaw<T>.
class ListRawBase {
 public:
  ListRawBase() = default;
  ListRawBase(ListRawBase const&) = delete;
  ListRawBase& operator=(ListRawBase const&) = delete;
  ~ListRawBase() { clear(); }

  bool empty() const { return size_ == 0; }
  U32 size() const { return size_; }

  // Detaches every element.
  void clear() {
    while (head_ != nullptr) unlink(head_);
  }

 protected:
  bool holds(ListRawLink const* link) const { return link->list_ == this; }

  // Appends link, first taking it out of whatever list it is in.
  void linkBack(ListRawLink* link) {
    detachFromAnyList(link);
    link->list_ = this;
    link->prev_ = tail_;
    link->next_ = nullptr;
    (tail_ != nullptr ? tail_->next_ : head_) = link;
    tail_ = link;
    ++size_;
  }

  // Prepends link, first taking it out of whatever list it is in.
  void linkFront(ListRawLink* link) {
    detachFromAnyList(link);
    link->list_ = this;
    link->prev_ = nullptr;
    link->next_ = head_;
    (head_ != nullptr ? head_->prev_ : tail_) = link;
    head_ = link;
    ++size_;
  }

  // Takes out link, which must be in this list.
  inline void unlink(ListRawLink* link);

  static ListRawLink* nextOf(ListRawLink const* link) { return link->next_; }

  ListRawLink* head_ = nullptr;
  ListRawLink* tail_ = nullptr;
  U32 size_ = 0;

 private:
  friend class ListRawLink;
  friend class ListRawSnapshot;

  static void detachFromAnyList(ListRawLink* link) {
    if (link->list_ != nullptr) link->list_->unlink(link);
  }
};

// The untyped part of SnapshotIterator<T> and MemberSnapshot<T>: the copied slots and the
// per-thread registry of live snapshots that destroyed (and leaving) elements clear themselves out
// of.
class ListRawSnapshot {
 public:
  ListRawSnapshot(ListRawSnapshot const&) = delete;
  ListRawSnapshot& operator=(ListRawSnapshot const&) = delete;

 protected:
  explicit ListRawSnapshot(ListRawBase const& list) : ListRawSnapshot(list, false, [](ListRawLink*) { return true; }) {}

  // A snapshot of the elements of `list` that `pick` chooses, the others' slots empty; with
  // `leavesWithList`, an element is cleared out of it as it leaves the list too.
  template <class Pick>
  ListRawSnapshot(ListRawBase const& list, bool leavesWithList, Pick&& pick) : leavesWithList_(leavesWithList) {
    count_ = list.size_;
    if (count_ <= kInlineSlots) {
      slots_ = inlineSlots_.data();
    } else {
      heapSlots_.resize(count_);
      slots_ = heapSlots_.data();
    }
    U32 i = 0;
    for (ListRawLink* link = list.head_; link != nullptr; link = link->next_) {
      if (pick(link)) {
        slots_[i] = link;
        ++link->snapshotPins_;
      }
      ++i;
    }
    nextLive_ = liveHead_;
    if (nextLive_ != nullptr) nextLive_->prevLive_ = this;
    liveHead_ = this;
  }

  ~ListRawSnapshot() {
    for (U32 i = index_; i < count_; ++i) release(i);
    (prevLive_ != nullptr ? prevLive_->nextLive_ : liveHead_) = nextLive_;
    if (nextLive_ != nullptr) nextLive_->prevLive_ = prevLive_;
  }

  bool done() const { return index_ >= count_; }

  // The current element; nullptr when done or when the current element has been destroyed.
  ListRawLink* currentLink() const { return done() ? nullptr : slots_[index_]; }

  // Passes the current slot and any following slots whose elements have been destroyed.
  void advance() {
    if (done()) return;
    release(index_);
    ++index_;
    while (index_ < count_ && slots_[index_] == nullptr) ++index_;
  }

  U32 count() const { return count_; }

  // The element of slot `i`, or nullptr; the slots up to `i` are passed. Slots are taken in
  // ascending order.
  ListRawLink* takeLink(U32 i) {
    assert(i >= index_ && i < count_);
    for (; index_ < i; ++index_) release(index_);
    ListRawLink* const link = slots_[i];
    release(i);
    index_ = i + 1;
    return link;
  }

 private:
  friend class ListRawLink;
  friend class ListRawBase;

  static constexpr U32 kInlineSlots = 8;

  // Drops the pin slot i holds on its element, if the element still exists.
  void release(U32 i) {
    if (slots_[i] == nullptr) return;
    --slots_[i]->snapshotPins_;
    slots_[i] = nullptr;
  }

  // Called as a pinned element is destroyed: clears it out of every snapshot that holds it.
  static void forgetDestroyed(ListRawLink* dying) {
    for (ListRawSnapshot* snapshot = liveHead_; snapshot != nullptr; snapshot = snapshot->nextLive_) {
      for (U32 i = snapshot->index_; i < snapshot->count_; ++i) {
        if (snapshot->slots_[i] == dying) snapshot->release(i);
      }
    }
    assert(dying->snapshotPins_ == 0 && "a pinned element was destroyed on another thread");
  }

  // Called as a pinned element leaves its list: clears it out of the member snapshots that hold it.
  static void forgetLeaving(ListRawLink* leaving) {
    for (ListRawSnapshot* snapshot = liveHead_; snapshot != nullptr; snapshot = snapshot->nextLive_) {
      if (!snapshot->leavesWithList_) continue;
      for (U32 i = snapshot->index_; i < snapshot->count_; ++i) {
        if (snapshot->slots_[i] == leaving) snapshot->release(i);
      }
    }
  }

  static inline thread_local ListRawSnapshot* liveHead_ = nullptr;

  ListRawSnapshot* prevLive_ = nullptr;
  ListRawSnapshot* nextLive_ = nullptr;
  std::array<ListRawLink*, kInlineSlots> inlineSlots_{};
  std::vector<ListRawLink*> heapSlots_;  // used instead when the list is too long for inlineSlots_
  ListRawLink** slots_ = nullptr;        // slots before index_ have been passed and are nullptr
  U32 count_ = 0;
  U32 index_ = 0;
  bool leavesWithList_ = false;  // a member snapshot
};

inline void ListRawBase::unlink(ListRawLink* link) {
  assert(holds(link));
  (link->prev_ != nullptr ? link->prev_->next_ : head_) = link->next_;
  (link->next_ != nullptr ? link->next_->prev_ : tail_) = link->prev_;
  link->list_ = nullptr;
  link->prev_ = nullptr;
  link->next_ = nullptr;
  --size_;
  if (link->snapshotPins_ != 0) ListRawSnapshot::forgetLeaving(link);
}

inline ListRawLink::~ListRawLink() {
  if (list_ != nullptr) list_->unlink(this);
  if (snapshotPins_ != 0) ListRawSnapshot::forgetDestroyed(this);
}

// Intrusive doubly-linked list of T, where T derives from ListRawLink. Plain iteration must not
// overlap changes to the list; use SnapshotIterator for walks that may change it.
template <class T>
class ListRaw : public ListRawBase {
 public:
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T*;
    using difference_type = std::ptrdiff_t;
    using reference = T*;
    using pointer = void;

    Iterator() = default;
    T* operator*() const { return element(link_); }
    Iterator& operator++() {
      link_ = nextOf(link_);
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      link_ = nextOf(link_);
      return before;
    }
    friend bool operator==(Iterator a, Iterator b) { return a.link_ == b.link_; }

   private:
    friend class ListRaw;
    explicit Iterator(ListRawLink* link) : link_(link) {}
    ListRawLink* link_ = nullptr;
  };

  ListRaw() = default;

  // Appends element; an element already in a list (this one included) is moved to the back.
  void pushBack(T* element) { linkBack(link(element)); }
  // Prepends element; an element already in a list (this one included) is moved to the front.
  void pushFront(T* element) { linkFront(link(element)); }
  // Takes element out of this list; does nothing if it is not in this list.
  void remove(T* element) {
    if (holds(link(element))) unlink(link(element));
  }
  bool contains(T const* element) const { return holds(link(element)); }

  T* front() const { return head_ != nullptr ? element(head_) : nullptr; }
  T* back() const { return tail_ != nullptr ? element(tail_) : nullptr; }

  Iterator begin() const { return Iterator(head_); }
  Iterator end() const { return Iterator(nullptr); }

 private:
  static ListRawLink* link(T* element) {
    static_assert(std::is_base_of_v<ListRawLink, T>, "ListRaw elements derive from ListRawLink");
    assert(element != nullptr);
    return element;
  }
  static ListRawLink const* link(T const* element) {
    static_assert(std::is_base_of_v<ListRawLink, T>, "ListRaw elements derive from ListRawLink");
    assert(element != nullptr);
    return element;
  }
  static T* element(ListRawLink* link) { return static_cast<T*>(link); }
};

// Walks a copy of a ListRaw taken when the iterator is built; see the rules at the top of this
// file. Typical use:
//   for (SnapshotIterator<Observer> i(observers); !i.done(); i.next()) {
//     if (Observer* o = i.current()) o->onChange();
//   }
// The null test is needed only if handling the current element can destroy it.
template <class T>
class SnapshotIterator : private ListRawSnapshot {
 public:
  explicit SnapshotIterator(ListRaw<T> const& list) : ListRawSnapshot(list) {}

  bool done() const { return ListRawSnapshot::done(); }
  T* current() const {
    ListRawLink* link = currentLink();
    return link != nullptr ? static_cast<T*>(link) : nullptr;
  }
  T* operator*() const { return current(); }
  T* operator->() const { return current(); }
  void next() { advance(); }
};

// Holds the elements of a ListRaw that it is told to, from when it is built, for as long as each
// stays in that list; see the rules at the top of this file. A walk takes its slots in order:
//   MemberSnapshot<Observer> members(observers, [](Observer* o) { return o->wanted(); });
//   for (U32 i = 0; i < members.size(); ++i) {
//     if (Observer* o = members.take(i)) o->onChange();
//   }
template <class T>
class MemberSnapshot : private ListRawSnapshot {
 public:
  // The elements of `list` for which `pick(element)` is true, in list order; the slots of the
  // others are empty.
  template <class Pick>
  MemberSnapshot(ListRaw<T> const& list, Pick&& pick)
      : ListRawSnapshot(list, true, [&](ListRawLink* link) { return pick(static_cast<T*>(link)); }) {}

  // The number of slots: the length of the list when the snapshot was taken.
  U32 size() const { return count(); }
  // The element of slot `i` if it was chosen and is still in the list, never having left it since;
  // nullptr otherwise. The slot and those before it are passed: take them in ascending order.
  T* take(U32 i) {
    ListRawLink* const link = takeLink(i);
    return link != nullptr ? static_cast<T*>(link) : nullptr;
  }
};

}  // namespace Vor
