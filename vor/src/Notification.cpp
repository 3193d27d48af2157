// The notification of an entity's observers: how an observer binds to its notifier and enters or
// leaves the notifier's list, and the walk of one change over the observers in the list when it
// began (with its lone path, an entity that one observer hears). It touches the observers and the
// entity's list, never the entity's attributes or children.
#include <algorithm>
#include <functional>
#include <vector>

#include "Vor/AttrLog.h"
#include "Vor/Entity.h"

namespace Vor {

// ---------------------------------------------------------------------------------------------
// Observers

PtrInterface::NotifieeConst::~NotifieeConst() {
  if (registered_ && !vorMarkedForDeletion()) unlink();
  if (notifier_ && !weak_) notifier_->delRef();
}

PtrInterface::NotifieeConst::NotifieeConst(NotifieeConst const& other)
    : VFPtrInterface(other),
      ListRawLink(other),
      bitSet_(other.bitSet_),
      notificationExceptions_(other.notificationExceptions_),
      lastNotificationException_(other.lastNotificationException_) {
  hasNotificationActiveFlagIs(true);
  // Made where the original lives, most often as a part of a copied object: non-destructing if the
  // original is, so that no notification deletes it.
  isNondestructingIs(other.isNondestructing());
  isWeakReferenceIs(other.weak_);
  if (other.notifier_) notifierIs(Ptr<PtrInterface const>(other.notifier_));
  isRegisteredNotifieeIs(other.registered_);
}

PtrInterface::NotifieeConst& PtrInterface::NotifieeConst::operator=(NotifieeConst const& other) {
  if (this == &other) return *this;
  // What it is assigned to observe lives until it observes it as `other` does: an entity whose last
  // count this observer held goes after that, and unbinds the weak observers in its list.
  Ptr<PtrInterface const> const held = other.notifier_;
  bitSet_ = other.bitSet_;
  notificationExceptions_ = other.notificationExceptions_;
  lastNotificationException_ = other.lastNotificationException_;
  // Leaves its list first, so that it comes back at the tail if it is registered, as a copy does.
  isRegisteredNotifieeIs(false);
  // Bound to the new notifier before the old count goes, then weak or not as the original.
  notifierIs(Ptr<PtrInterface const>(other.notifier_));
  isWeakReferenceIs(other.weak_);
  isRegisteredNotifieeIs(other.registered_);
  return *this;
}

void PtrInterface::NotifieeConst::notifierIs(Ptr<PtrInterface const> const& notifier) {
  if (notifier.ptr() == notifier_) return;
  // The old notifier stays alive until the observer has left its list.
  Ptr<PtrInterface const> const old = notifier_;
  if (registered_) unlink();
  if (notifier_ && !weak_) notifier_->delRef();
  notifier_ = notifier.ptr();
  if (notifier_ && !weak_) notifier_->newRef();
  if (registered_) link();
}

void PtrInterface::NotifieeConst::isWeakReferenceIs(bool weak) {
  if (weak == weak_) return;
  weak_ = weak;
  if (!notifier_) return;
  if (weak) {
    notifier_->delRef();
  } else {
    notifier_->newRef();
  }
}

void PtrInterface::NotifieeConst::isRegisteredNotifieeIs(bool registered) {
  if (registered == registered_) return;
  registered_ = registered;
  if (registered) {
    link();
  } else {
    unlink();
  }
}

void PtrInterface::NotifieeConst::observeAtHead(Entity const* entity) {
  if (notifier_ || registered_) {
    isWeakReferenceIs(true);
    notifierIs(Ptr<PtrInterface const>(entity));
    isRegisteredNotifieeIs(true);
    return;
  }
  // Unbound and unregistered so far: bound and linked at once, no count taken.
  weak_ = true;
  notifier_ = entity;
  registered_ = true;
  if (entity) entity->observers_.pushFront(this);
}

void PtrInterface::NotifieeConst::onNotificationException(AttributeId id) {
  ++notificationExceptions_;
  lastNotificationException_ = id;
}

void PtrInterface::NotifieeConst::link() {
  Entity const* const entity = notifier_ ? notifier_->vorAsEntity() : nullptr;
  if (!entity) return;
  // Uncounted: the object served may still be under construction.
  PtrInterface const* const reactor = vorRawReactor();
  if (reactor && reactor->vorIsAttrLogAgent()) {
    entity->observers_.pushFront(this);
  } else {
    entity->observers_.pushBack(this);
  }
}

void PtrInterface::NotifieeConst::unlink() {
  Entity const* const entity = notifier_ ? notifier_->vorAsEntity() : nullptr;
  if (entity) entity->observers_.remove(this);
}

String8 Entity::NotifieeConst::name() const {
  auto const* entity = dynamic_cast<Entity const*>(notifier());
  return entity ? entity->name().string() : String8();
}

namespace {
// Whether `observer` is an agent that hears the change without sending anything: its quiet part,
// taken.
[[gnu::always_inline]] inline bool heardQuietly(PtrInterface::NotifieeConst& observer, AttrRow const& row) {
  return observer.vorAttrLogAgent() && static_cast<Entity::VorNboAttrLogSa&>(observer).heardQuietly(row);
}

// An observer's handler of the change; an agent's quiet part has been taken (or found not to
// apply) already, so an agent is given what is left of its handler, its writer.
[[gnu::always_inline]] inline void notifyOne(PtrInterface::NotifieeConst& observer, AttrRow const& row, void const* key) {
  try {
    if (observer.vorAttrLogAgent()) {
      static_cast<Entity::VorNboAttrLogSa&>(observer).write(row, key);
    } else {
      observer.vorOnAttribute(row, key);
    }
  } catch (...) {
    observer.onNotificationException(row.id);
  }
}
}  // namespace

void Entity::vorNotify(AttrRow const& row, void const* key) const {
  PtrInterface::NotifieeConst* const observer = observers_.front();
  if (!observer) return;
  // An agent that hears the change without sending anything (most often the change it applies) is
  // not called at all; the snapshot of one observer is the observer, held for the call. So an
  // entity observed by its agent and one other, as a copy mostly is, calls only the other while
  // its agent applies, as the walk over the snapshot would. (A quiet part found false changes
  // nothing, so the walk may look for it again.)
  std::size_t const count = observers_.size();
  bool const quiet = count <= 2 && heardQuietly(*observer, row);
  if (count == 1) {
    if (!quiet) vorNotifyOne(*observer, row, key);
    return;
  }
  PtrInterface::NotifieeConst* const other = observers_.back();
  if (!quiet) {
    vorNotifyEach(row, key);
  } else if (!heardQuietly(*other, row)) {
    // Nothing has run since the notification began: the other is still held as it was then, or
    // nothing counted it then, and the walk calls it either way.
    vorNotifyOne(*other, row, key);
  }
}

void Entity::vorNotifyOne(PtrInterface::NotifieeConst& observer, AttrRow const& row, void const* key) {
  observer.newRef();
  notifyOne(observer, row, key);
  observer.delRef();
}

namespace {

// The walk of one notification over the observers in the entity's list when it began, in list
// order.
//
// An observer that something counted then (a Vor::Ptr, an object that holds it, an older walk) is
// called unless, before its turn, everything but the walk let go of it (its count went to zero
// meanwhile: it is dropped without being called, and goes then unless it is non-destructing) or it
// was destroyed. One detached meanwhile and still counted is called. The walk holds no count of
// its own on these: it takes a slot in a chain that the observer keeps (ListRawSnapshot), so that
// an observer that goes to zero finds the walks that hold it and is dropped by the one that holds
// it alone once the call under way returns, when an older rule would have dropped it by looking at
// every observer that follows; two walks that hold one observer keep it as two counts would.
//
// One that nothing counted then (a non-destructing observer on the stack or inside another object,
// or one that its first notification deletes) is called unless an earlier handler detached it
// (even if that attached it again, as an observer attached during a notification is not called in
// it) or destroyed it. Dropping these at once, as the rule for counted ones would, made whether
// they heard a change depend on their place in the list; they are called wherever they stand, on
// purpose (do not restore that rule), so that the observers called are those in the list when the
// notification began.
//
// Every observer is counted for its own call, so that one that is not non-destructing goes after
// its first call if nothing else holds it; nothing of one destroyed during the walk is touched,
// its own call included. So whatever the handlers do, each step of the walk costs the same: a
// notification takes time linear in the observers it calls.
class Notification : private ListRawSnapshot {
 public:
  using Observer = PtrInterface::NotifieeConst;

  explicit Notification(ListRaw<Observer> const& observers)
      : ListRawSnapshot(observers, [](ListRawLink* link, U32& flags) {
          flags = static_cast<Observer*>(link)->references() != 0 || holds(link) != 0 ? kCounted
                                                                                         : ListRawSlot::kLeavesWithList;
          return true;
        }) {}
  Notification(Notification const&) = delete;
  Notification& operator=(Notification const&) = delete;
  ~Notification();

  void run(AttrRow const& row, void const* key);

  // The last count on `observer` went while walks hold it as counted: the walk that holds it alone
  // drops it once its call under way returns, and the observer waits for that. False when no walk
  // holds it so: it is handled as any object at zero.
  static bool heldAtZero(Observer const* observer) {
    ListRawSlot* holder = nullptr;
    U32 n = 0;
    for (ListRawSlot* slot = slotsOf(observer); slot != nullptr; slot = slot->older) {
      if ((slot->flags & kCounted) == 0) continue;
      holder = slot;
      ++n;
    }
    if (n == 0) return false;
    // Held by two walks, it is held still: the inner one lets go of it after its turn.
    if (n == 1 && (holder->flags & kDropDue) == 0) {
      holder->flags |= kDropDue;
      static_cast<Notification*>(holder->snapshot)->due_.push_back(holder);
    }
    return true;
  }

 private:
  // The observer was counted when the walk began, or an older walk held it so.
  static constexpr U32 kCounted = ListRawSlot::kFirstOwnFlag;
  // Its last count went: it is looked at again once the call under way returns.
  static constexpr U32 kDropDue = ListRawSlot::kFirstOwnFlag << 1;

  // The walks that hold `link` as counted.
  static U32 holds(ListRawLink const* link) {
    U32 n = 0;
    for (ListRawSlot const* slot = slotsOf(link); slot != nullptr; slot = slot->older) n += (slot->flags & kCounted) != 0;
    return n;
  }

  // The observer of `slot` has been called: the walk lets go of it, unless it was destroyed in its
  // call, then of the count taken for the call.
  static void called(ListRawSlot& slot, Observer* observer) {
    if (slot.link == nullptr) return;
    release(slot);
    observer->delRef();
  }

  // The observers whose last count went during the call that returned, those nothing holds again
  // and no other walk holds, are dropped in list order; one that goes may let go of others.
  void dropDue();

  std::vector<ListRawSlot*> due_;
  std::vector<ListRawSlot*> dropping_;
};

Notification::~Notification() {
  // The walk ended early: an exception left an observer's onNotificationException. A counted one
  // that only the walk held goes as if it had been dropped.
  for (U32 i = index(); i < count(); ++i) {
    ListRawSlot& s = slot(i);
    auto* const observer = static_cast<Observer*>(s.link);
    if (!observer) continue;
    bool const counted = (s.flags & kCounted) != 0;
    release(s);
    if (counted && observer->references() == 0) observer->handleZeroRef();
  }
  indexIs(count());
}

void Notification::run(AttrRow const& row, void const* key) {
  for (U32 i = 0; i < count(); ++i) {
    ListRawSlot& s = slot(i);
    auto* const observer = static_cast<Observer*>(s.link);
    if (!observer) continue;
    observer->newRef();
    try {
      if (!heardQuietly(*observer, row)) notifyOne(*observer, row, key);
    } catch (...) {
      called(s, observer);
      indexIs(i + 1);
      throw;
    }
    called(s, observer);
    indexIs(i + 1);
    if (!due_.empty()) dropDue();
  }
}

void Notification::dropDue() {
  while (!due_.empty()) {
    dropping_.swap(due_);
    // The slots are in list order in one array.
    std::sort(dropping_.begin(), dropping_.end(), std::less<>());
    for (ListRawSlot* const s : dropping_) {
      s->flags &= ~kDropDue;
      auto* const observer = static_cast<Observer*>(s->link);
      // Destroyed meanwhile, counted again, or held by an older walk as well: not dropped.
      if (!observer || observer->references() != 0 || holds(observer) != 1) continue;
      release(*s);
      // Held by no walk now: it goes unless it is non-destructing.
      observer->handleZeroRef();
    }
    dropping_.clear();
  }
}

}  // namespace

void PtrInterface::NotifieeConst::handleZeroRef() const {
  if (Notification::heldAtZero(this)) return;
  VFPtrInterface::handleZeroRef();
}

void Entity::vorNotifyEach(AttrRow const& row, void const* key) const {
  Notification walk(observers_);
  walk.run(row, key);
}

}  // namespace Vor
