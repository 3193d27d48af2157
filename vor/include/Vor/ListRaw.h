// Intrusive list of elements (typically observers) and snapshot walks over it that are immune to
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
// destroyed element.
//
// Member snapshots. MemberSnapshot holds, of the list's elements when it is built, those it is
// told to, each for as long as it stays in that list: an element that leaves the list (detached,
// or moved within it or to another) or is destroyed is cleared out of it, and one that comes back
// stays out. A snapshot of its own kind may instead be asked, slot by slot, as an element leaves
// its list, whether it goes on holding it (ListRawSnapshot::leaving_).
//
// How an element finds the snapshots that hold it: each slot that holds an element is linked into
// a chain that starts at the element, the slot of the newest snapshot first. An element that is
// destroyed, or leaves its list, walks its own chain: it costs a step for each snapshot that holds
// it, never a look at the other slots of a snapshot, so that a handler that detaches or destroys
// every element of a long list takes time linear in the list. A slot leaves its chain as its walk
// passes it, so that the finished part of a walk costs nothing.
//
// Snapshots live on the stack of the thread that walks them: an element held by a snapshot must be
// destroyed, attached and detached on that thread. Lists themselves are not synchronised.
#pragma once

#include <cassert>
#include <cstddef>
#include <iterator>
#include <memory>
#include <type_traits>

#include "Vor/Types.h"

namespace Vor {

class ListRawBase;
class ListRawSnapshot;
class ListRawLink;

// One element's place in a live snapshot. The slots that hold an element form a chain, newest
// first, that starts at the element.
struct ListRawSlot {
  // What the slot can say of its element; the bits from kFirstOwnFlag up are the snapshot's own.
  static constexpr U32 kLeavesWithList = 1;  // let go of as the element leaves its list
  static constexpr U32 kToldOfLeaving = 2;   // its snapshot is asked, as the element leaves its list
  static constexpr U32 kFirstOwnFlag = 1u << 8;

  ListRawLink* link;  // the element, or nullptr: not chosen, passed, left or destroyed
  ListRawSlot* older;  // the next slot of the element's chain
  ListRawSnapshot* snapshot;
  U32 flags;
};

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
  ListRawSlot* held_ = nullptr;  // the newest slot of a live snapshot that holds the element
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

// The untyped part of the snapshots: a slot for each element of the list when it is built, in list
// order, and the chains through which the elements reach the slots that hold them.
class ListRawSnapshot {
 public:
  ListRawSnapshot(ListRawSnapshot const&) = delete;
  ListRawSnapshot& operator=(ListRawSnapshot const&) = delete;

 protected:
  // A snapshot of the elements of `list`, a slot for each in list order: `choose(link, flags)`
  // tells whether the slot holds its element, and sets the slot's flags; it sees the element's
  // chain as it was before this snapshot.
  template <class Choose>
  ListRawSnapshot(ListRawBase const& list, Choose&& choose) : count_(list.size_) {
    if (count_ <= kInlineSlots) {
      slots_ = inlineSlots_;
    } else {
      heapSlots_.reset(new ListRawSlot[count_]);
      slots_ = heapSlots_.get();
    }
    ListRawSlot* slot = slots_;
    for (ListRawLink* link = list.head_; link != nullptr; link = link->next_, ++slot) {
      U32 flags = 0;
      if (!choose(link, flags)) {
        *slot = ListRawSlot{nullptr, nullptr, this, flags};
        continue;
      }
      *slot = ListRawSlot{link, link->held_, this, flags};
      link->held_ = slot;
    }
  }

  ~ListRawSnapshot() {
    for (U32 i = index_; i < count_; ++i) release(slots_[i]);
  }

  U32 count() const { return count_; }
  ListRawSlot& slot(U32 i) { return slots_[i]; }
  ListRawSlot const& slot(U32 i) const { return slots_[i]; }
  // The slots before this one have been passed: they hold nothing.
  U32 index() const { return index_; }
  void indexIs(U32 i) { index_ = i; }

  // The slot lets go of its element, if it still holds it.
  static void release(ListRawSlot& slot) {
    ListRawLink* const link = slot.link;
    if (link == nullptr) return;
    slot.link = nullptr;
    // Most often the newest slot of its chain: the walk that holds it is the innermost.
    ListRawSlot** at = &link->held_;
    while (*at != &slot) {
      assert(*at != nullptr && "a slot that holds an element is in its chain");
      at = &(*at)->older;
    }
    *at = slot.older;
  }

  // The newest slot that holds `link`, and through `older` the others.
  static ListRawSlot* slotsOf(ListRawLink const* link) { return link->held_; }

  // A slot of no snapshot's array holds `link`: the newest of its chain, until it is released. Its
  // snapshot is left unset: only the flags say what the slot is.
  static void holdIn(ListRawSlot& slot, ListRawLink* link, U32 flags) {
    slot.link = link;
    slot.older = link->held_;
    slot.flags = flags;
    link->held_ = &slot;
  }

  // Asked for a slot of kToldOfLeaving as its element leaves its list, the slot still in the
  // element's chain: whether the slot goes on holding the element (it stays in the chain), or lets
  // go of it. It may read the chain, not change it.
  using Leaving = bool (*)(ListRawSlot& slot);
  Leaving leaving_ = nullptr;

 private:
  friend class ListRawLink;
  friend class ListRawBase;

  static constexpr U32 kInlineSlots = 8;

  // Called as a held element is destroyed: every slot lets go of it.
  static void forgetDestroyed(ListRawLink* dying) {
    for (ListRawSlot* slot = dying->held_; slot != nullptr; slot = slot->older) slot->link = nullptr;
    dying->held_ = nullptr;
  }

  // Called as a held element leaves its list: the slots of member snapshots let go of it, and
  // those whose snapshots are asked, if they say so.
  static void forgetLeaving(ListRawLink* leaving) {
    ListRawSlot** at = &leaving->held_;
    while (ListRawSlot* const slot = *at) {
      bool const letsGo = (slot->flags & ListRawSlot::kLeavesWithList) != 0 ||
                          ((slot->flags & ListRawSlot::kToldOfLeaving) != 0 && !slot->snapshot->leaving_(*slot));
      if (!letsGo) {
        at = &slot->older;
        continue;
      }
      slot->link = nullptr;
      *at = slot->older;
    }
  }

  ListRawSlot* slots_ = nullptr;  // slots before index_ have been passed and hold nothing
  U32 count_ = 0;
  U32 index_ = 0;
  ListRawSlot inlineSlots_[kInlineSlots];  // written only as far as the list goes
  std::unique_ptr<ListRawSlot[]> heapSlots_;  // used instead when the list is too long for inlineSlots_
};

inline void ListRawBase::unlink(ListRawLink* link) {
  assert(holds(link));
  (link->prev_ != nullptr ? link->prev_->next_ : head_) = link->next_;
  (link->next_ != nullptr ? link->next_->prev_ : tail_) = link->prev_;
  link->list_ = nullptr;
  link->prev_ = nullptr;
  link->next_ = nullptr;
  --size_;
  if (link->held_ != nullptr) ListRawSnapshot::forgetLeaving(link);
}

inline ListRawLink::~ListRawLink() {
  if (list_ != nullptr) list_->unlink(this);
  if (held_ != nullptr) ListRawSnapshot::forgetDestroyed(this);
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
  explicit SnapshotIterator(ListRaw<T> const& list) : ListRawSnapshot(list, [](ListRawLink*, U32&) { return true; }) {}

  bool done() const { return index() >= count(); }
  T* current() const { return done() ? nullptr : static_cast<T*>(slot(index()).link); }
  T* operator*() const { return current(); }
  T* operator->() const { return current(); }
  // Passes the current element and any following ones that have been destroyed.
  void next() {
    if (done()) return;
    U32 i = index();
    release(slot(i));
    while (++i < count() && slot(i).link == nullptr) {
    }
    indexIs(i);
  }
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
      : ListRawSnapshot(list, [&](ListRawLink* link, U32& flags) {
          flags = ListRawSlot::kLeavesWithList;
          return pick(static_cast<T*>(link));
        }) {}

  // The number of slots: the length of the list when the snapshot was taken.
  U32 size() const { return count(); }
  // The element of slot `i` if it was chosen and is still in the list, never having left it since;
  // nullptr otherwise. The slot and those before it are passed: take them in ascending order.
  T* take(U32 i) {
    assert(i >= index() && i < count());
    for (U32 passed = index(); passed < i; ++passed) release(slot(passed));
    ListRawLink* const link = slot(i).link;
    release(slot(i));
    indexIs(i + 1);
    return static_cast<T*>(link);
  }
};

}  // namespace Vor
