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

// The walk of one notification over the observers in the entity's list when it began, in list
// order. It holds a count on each observer it will still call, or is calling, until that call
// returns or it drops the observer, so that an observer's references() counts each notification
// under way that holds it.
//
// An observer that something else counted when the walk began (a Vor::Ptr, an object that holds it,
// an older walk that counted it so or is calling it) is called unless, before its turn, everything
// but the notifications let go of it, or it was destroyed. Let go of so, it is dropped without being
// called right after the call under way returns, and goes then unless it is non-destructing; if
// another walk still holds it (an outer one), the inner one calls it and the outer one drops it
// after. One detached meanwhile and still held is called.
//
// One that nothing else counted then (a non-destructing observer on the stack or inside another
// object, or one that its first notification deletes) is called wherever it stands, unless an
// earlier handler detached it (even if that attached it again, as an observer attached during a
// notification is not called in it) or destroyed it. Dropping these as the counted ones are would
// make whether they hear a change depend on their place in the list: the observers called are
// those in the list when the notification began. Detached, it is let go of at once, its count with
// it, and nothing handles a zero: nothing else counts it. One that is not non-destructing goes after
// its call if nothing else holds it then; one that a handler counted and let go of again before its
// turn is called, then goes, or goes once the call under way returns if it was detached.
//
// The counts themselves keep nothing from going: while a walk holds an observer, each release of
// it takes the slow path (the held flag of its count word), which tells the walks when the count
// falls to theirs. Each walk finds the others that hold an observer through the chain of slots that
// starts at the observer (ListRawSnapshot), a step for each, never a look at the other observers:
// whatever the handlers do, a notification takes time linear in the observers it calls. An observer
// destroyed during the walk, in its own call included, clears its slots: nothing of it is touched
// after.
class Notification : private ListRawSnapshot {
 public:
  using Observer = PtrInterface::NotifieeConst;

  explicit Notification(ListRaw<Observer> const& observers)
      : ListRawSnapshot(observers, [](ListRawLink* link, U32& flags) {
          auto const& observer = *static_cast<Observer*>(link);
          flags = kHolds | (countedBeyond(observer) ? kCounted : ListRawSlot::kToldOfLeaving);
          observer.notificationHold();
          return true;
        }) {
    leaving_ = &leaving;
  }
  Notification(Notification const&) = delete;
  Notification& operator=(Notification const&) = delete;
  ~Notification();

  void run(AttrRow const& row, void const* key);
  // The walk of a lone observer: its slot on the stack, held for its call.
  static void runOne(Observer& observer, AttrRow const& row, void const* key);

  // The slot of a lone observer's walk, called.
  [[gnu::noinline]] static void calledAlone(ListRawSlot& slot);
  // A release of `observer` while a walk holds it.
  static void released(Observer const& observer);

 private:
  // The slot holds a count on its observer.
  static constexpr U32 kHolds = ListRawSlot::kFirstOwnFlag;
  // Something else counted the observer when the walk began (or an older walk did, or was calling
  // it). A slot without it is told as its observer leaves the list.
  static constexpr U32 kCounted = kHolds << 1;
  // The observer's call is under way.
  static constexpr U32 kCalling = kHolds << 2;
  // Not counted when the walk began, the observer was counted and let go of again meanwhile: it
  // goes when the walk lets go of it.
  static constexpr U32 kOwed = kHolds << 3;
  // Looked at again once the call under way returns.
  static constexpr U32 kDropDue = kHolds << 4;

  // The walks that hold an observer: how many, how many of them counted it, whether one is
  // calling it, and the slot of a counted one.
  struct Holders {
    U32 holds = 0;
    U32 counted = 0;
    bool calling = false;
    ListRawSlot* countedSlot = nullptr;
  };
  static Holders holdersOf(Observer const& observer) {
    Holders h;
    for (ListRawSlot* slot = slotsOf(&observer); slot != nullptr; slot = slot->older) {
      if ((slot->flags & kHolds) == 0) continue;
      ++h.holds;
      h.calling |= (slot->flags & kCalling) != 0;
      if ((slot->flags & kCounted) != 0) {
        ++h.counted;
        h.countedSlot = slot;
      }
    }
    return h;
  }
  // Whether something else than the walks under way counts `observer`, or a walk that does not
  // count it so is calling it: a walk that begins now takes it as counted.
  static bool countedBeyond(Observer const& observer) {
    if (slotsOf(&observer) == nullptr) return observer.references() != 0;
    Holders const h = holdersOf(observer);
    return observer.references() != h.holds || h.counted != 0 || h.calling;
  }

  // The walk lets go of `slot` and, if the slot held it, of its count on `observer`; with `handled`,
  // what the count left then calls for is done (the observer going, or a drop due).
  [[gnu::always_inline]] static void letGo(ListRawSlot& slot, Observer& observer, bool handled) {
    bool const held = (slot.flags & kHolds) != 0;
    release(slot);
    if (slotsOf(&observer) != nullptr) {
      letGoBeside(observer, held, handled);
      return;
    }
    // The common case: no other walk holds it.
    U32 const left = held ? observer.notificationLetGo(true) : observer.references();
    if (left == 0 && handled) observer.handleZeroRef();
  }
  // The same, with other walks holding `observer` still.
  [[gnu::noinline]] static void letGoBeside(Observer& observer, bool held, bool handled);
  // The observer of a slot that was called: let go of, unless it was destroyed in its call.
  [[gnu::always_inline]] static void called(ListRawSlot& slot) {
    slot.flags &= ~kCalling;
    if (auto* const observer = static_cast<Observer*>(slot.link)) letGo(slot, *observer, true);
  }
  // Nothing but the walks `h` holds `observer` now, and one walk let go of it (`walkLetGo`) or
  // something else did.
  static void nothingElseHolds(Observer& observer, Holders const& h, bool walkLetGo);
  // A slot of kToldOfLeaving: its observer leaves the list.
  static bool leaving(ListRawSlot& slot);
  [[gnu::noinline]] void due(ListRawSlot& slot) {
    slot.flags |= kDropDue;
    due_.push_back(&slot);
  }
  // The slots due once the call under way returns, in list order; a drop may make others due.
  void dropDue();

  std::vector<ListRawSlot*> due_;
  std::vector<ListRawSlot*> dropping_;
};

void Notification::letGoBeside(Observer& observer, bool held, bool handled) {
  Holders const h = holdersOf(observer);
  U32 const left = held ? observer.notificationLetGo(h.holds == 0) : observer.references();
  if (!handled) return;
  if (left == 0) {
    observer.handleZeroRef();
  } else if (left == h.holds) {
    nothingElseHolds(observer, h, true);
  }
}

void Notification::nothingElseHolds(Observer& observer, Holders const& h, bool walkLetGo) {
  // A walk calling it lets go of it after that call.
  if (h.calling) return;
  if (h.counted != 0) {
    // A walk that counted it drops it after its call under way; held by two such walks, the inner
    // one calls it and the outer one drops it after.
    if (h.counted == 1 && (h.countedSlot->flags & kDropDue) == 0) {
      static_cast<Notification*>(h.countedSlot->snapshot)->due(*h.countedSlot);
    }
    return;
  }
  // Held only by walks that did not count it: one that has just called it lets it go as if nothing
  // held it; released by something else, it is called, then goes.
  if (walkLetGo) {
    observer.handleZeroRef();
    return;
  }
  for (ListRawSlot* slot = slotsOf(&observer); slot != nullptr; slot = slot->older) {
    if ((slot->flags & kHolds) != 0) slot->flags |= kOwed;
  }
}

bool Notification::leaving(ListRawSlot& slot) {
  // Called now, it is let go of after its call; left already, it is due.
  if ((slot.flags & (kCalling | kHolds)) != kHolds) return true;
  auto& observer = *static_cast<Observer*>(slot.link);
  slot.flags &= ~kHolds;
  // Most often the only slot of its chain.
  bool const alone = slotsOf(&observer) == &slot && slot.older == nullptr;
  observer.notificationLetGo(alone || holdersOf(observer).holds == 0);
  if ((slot.flags & kOwed) == 0) return false;
  // Counted and let go of meanwhile: it goes once the call under way returns, unless counted again;
  // the slot stays in its chain until then, so as to see it destroyed.
  static_cast<Notification*>(slot.snapshot)->due(slot);
  return true;
}

void Notification::released(Observer const& observer) {
  Holders const h = holdersOf(observer);
  U32 const left = observer.references();
  if (h.holds == 0) {
    // The walks have let go of it since their last count went without a release.
    observer.heldByNotificationIs(false);
    if (left == 0) observer.handleZeroRef();
    return;
  }
  if (left <= h.holds) nothingElseHolds(const_cast<Observer&>(observer), h, false);
}

Notification::~Notification() {
  // The walk ended early: an exception left an observer's onNotificationException. An observer it
  // has yet to call is let go of; one that something else counted, or that went to the walks'
  // counts meanwhile, goes if only the walk held it.
  for (U32 i = index(); i < count(); ++i) {
    ListRawSlot& s = slot(i);
    if (auto* const observer = static_cast<Observer*>(s.link)) letGo(s, *observer, (s.flags & (kCounted | kOwed)) != 0);
  }
  indexIs(count());
}

void Notification::run(AttrRow const& row, void const* key) {
  for (U32 i = 0; i < count(); ++i) {
    ListRawSlot& s = slot(i);
    auto* const observer = static_cast<Observer*>(s.link);
    if (!observer) continue;
    s.flags |= kCalling;
    try {
      if (!heardQuietly(*observer, row)) notifyOne(*observer, row, key);
    } catch (...) {
      called(s);
      indexIs(i + 1);
      throw;
    }
    called(s);
    indexIs(i + 1);
    if (!due_.empty()) dropDue();
  }
}

void Notification::runOne(Observer& observer, AttrRow const& row, void const* key) {
  ListRawSlot slot;
  holdIn(slot, &observer, kHolds | kCalling);
  observer.notificationHold();
  try {
    notifyOne(observer, row, key);
  } catch (...) {
    calledAlone(slot);
    throw;
  }
  // The common case: not destroyed in its call, and held by no other walk.
  if (slot.link != nullptr && slotsOf(slot.link) == &slot && slot.older == nullptr) {
    release(slot);
    if (observer.notificationLetGo(true) == 0) observer.handleZeroRef();
    return;
  }
  calledAlone(slot);
}

void Notification::calledAlone(ListRawSlot& slot) { called(slot); }

void Notification::dropDue() {
  while (!due_.empty()) {
    dropping_.swap(due_);
    // The slots are in list order in one array.
    std::sort(dropping_.begin(), dropping_.end(), std::less<>());
    for (ListRawSlot* const s : dropping_) {
      s->flags &= ~kDropDue;
      auto* const observer = static_cast<Observer*>(s->link);
      // Destroyed meanwhile.
      if (!observer) continue;
      // Detached, it is not called: it goes now, unless counted again.
      if ((s->flags & kHolds) == 0) {
        letGo(*s, *observer, true);
        continue;
      }
      // Counted again, or held by another walk that counted it or calls it: not dropped.
      Holders const h = holdersOf(*observer);
      if (observer->references() != h.holds || h.counted != 1 || h.calling) continue;
      letGo(*s, *observer, true);
    }
    dropping_.clear();
  }
}

void PtrInterface::releasedWhileNotified(PtrInterface const& object) noexcept {
  // Only an observer is held by a notification.
  Notification::released(static_cast<NotifieeConst const&>(object));
}

void Entity::vorNotifyOne(PtrInterface::NotifieeConst& observer, AttrRow const& row, void const* key) {
  Notification::runOne(observer, row, key);
}

void Entity::vorNotifyEach(AttrRow const& row, void const* key) const {
  Notification walk(observers_);
  walk.run(row, key);
}

}  // namespace Vor
