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

// The walk of one notification over the observers in the entity's list when it began.
//
// It holds a count on each of them and calls them in list order. Right after a call returns (the
// handler, and its onNotificationException if the handler threw), its count on that observer goes
// as any count goes: at zero the observer is destroyed unless it is non-destructing. Then every
// later observer of the walk that nothing but this walk counts (no Vor::Ptr, no object that holds
// it, no other notification) is dropped without being called, its count going the same way: the
// drops go in list order, and are repeated until no such observer is left. Not dropped is one that
// nothing but notifications (of any entity) held when the walk began and that has not left the
// entity's list since (unregistered, unbound or bound to another entity, even if it came back): a
// non-destructing observer on the stack or inside another object, or one made by new and handed to
// no Vor::Ptr, hears the change wherever it stands. Nothing is dropped while a handler runs, nested
// changes included. An observer destroyed meanwhile, in its own call too, is passed over, and
// nothing of it is touched: not even its onNotificationException, when its handler destroyed it and
// then threw. When an exception leaves an onNotificationException, the walk's count on that observer
// goes, then its counts on the observers it has yet to call, in list order, before the exception
// leaves the setter. A notification of one observer follows the same rule (it has no later
// observers to drop).
//
// The walk's counts are not in the observers' count words, which hold the program's: a slot of the
// walk holds each, linked into a chain that starts at the observer (ListRawSnapshot), and the word's
// held flag says that the chain holds some. So a release of the program's counts decides from its
// own update, as any release does, and only the release of the last one, while a walk holds the
// observer, looks at the walks (on this thread only). The observers that may be dropped are found
// as they come to that, never by looking at the other observers: when the program's last count
// goes, when another walk lets go of them, when they leave the list. Each of these looks at the
// observer's chain, a step for each walk that holds it; whatever the handlers do, a notification
// takes time linear in the observers it calls.
namespace {
// The walks under way on this thread (not the lone ones).
thread_local U32 walksHere __attribute__((tls_model("initial-exec"))) = 0;
}  // namespace

class Notification : private ListRawSnapshot {
 public:
  using Observer = PtrInterface::NotifieeConst;

  explicit Notification(ListRaw<Observer> const& observers)
      : ListRawSnapshot(observers, [](ListRawLink* link, U32& flags) {
          auto const& observer = *static_cast<Observer*>(link);
          flags = observer.notificationHold() == 0 ? kHolds | kExempt | ListRawSlot::kToldOfLeaving : kHolds;
          return true;
        }) {
    leaving_ = &leaving;
    ++walksHere;
  }
  Notification(Notification const&) = delete;
  Notification& operator=(Notification const&) = delete;
  ~Notification();

  void run(AttrRow const& row, void const* key);
  // The walk of a lone observer: its slot on the stack, holding it for its call.
  static void runOne(Observer& observer, AttrRow const& row, void const* key);

  // The counts that walks hold on `observer`.
  static U32 holds(Observer const& observer) {
    U32 n = 0;
    for (ListRawSlot const* slot = slotsOf(&observer); slot != nullptr; slot = slot->older) {
      n += (slot->flags & kHolds) != 0;
    }
    return n;
  }
  // The program's last count on `observer` went while walks hold it.
  static void released(Observer const& observer) {
    // Walks on this thread alone are told: the observer belongs to the thread that notifies it, and
    // one that no walk here holds is left to the walks that do, which let go of it in their time.
    if (walksHere != 0) mayBeDue(observer);
  }

 private:
  // The slot holds a count on its observer: from the walk's beginning until the walk lets go of it.
  static constexpr U32 kHolds = ListRawSlot::kFirstOwnFlag;
  // Nothing but notifications held the observer when the walk began, and it has not left the list
  // since: it is not dropped. Such a slot is told as its observer leaves the list.
  static constexpr U32 kExempt = kHolds << 1;
  // Looked at once the call under way returns.
  static constexpr U32 kDue = kHolds << 2;
  // The slot of a lone observer's walk, which has no later observers.
  static constexpr U32 kLone = kHolds << 3;

  // The observer of an exempt slot leaves the list: it may be dropped from now on. The slot goes on
  // holding it.
  static bool leaving(ListRawSlot& slot) {
    slot.flags &= ~(kExempt | ListRawSlot::kToldOfLeaving);
    auto const& observer = *static_cast<Observer*>(slot.link);
    // Most often the only slot of its chain.
    if (slotsOf(&observer) != &slot || slot.older != nullptr) {
      mayBeDue(observer);
    } else if (observer.programReferences() == 0) {
      due(slot);
    }
    return true;
  }
  // Whether the one walk that holds `observer` may drop it now: nothing else counts it, and that
  // walk does not exempt it. Then that walk looks at it once its call under way returns.
  static void mayBeDue(Observer const& observer) {
    if (observer.programReferences() != 0) return;
    ListRawSlot* holder = nullptr;
    for (ListRawSlot* slot = slotsOf(&observer); slot != nullptr; slot = slot->older) {
      if ((slot->flags & kHolds) == 0) continue;
      if (holder != nullptr) return;
      holder = slot;
    }
    if (holder == nullptr || (holder->flags & (kExempt | kDue | kLone)) != 0) return;
    due(*holder);
  }
  static void due(ListRawSlot& slot) {
    slot.flags |= kDue;
    static_cast<Notification*>(slot.snapshot)->due_.push_back(&slot);
  }
  // The walk's count on the observer of `slot` goes, if the observer was not destroyed: at zero it
  // is destroyed unless non-destructing; held by other walks still, one of them may drop it now.
  [[gnu::always_inline]] static void letGo(ListRawSlot& slot) {
    // The common case: the only slot of its chain.
    ListRawLink* const link = slot.link;
    if (link != nullptr && slotsOf(link) == &slot && slot.older == nullptr) {
      release(slot);
      auto const& observer = *static_cast<Observer*>(link);
      if (observer.notificationLetGo() == 0) observer.handleZeroRef();
      return;
    }
    letGoBeside(slot);
  }
  [[gnu::noinline]] static void letGoBeside(ListRawSlot& slot) {
    auto* const observer = static_cast<Observer*>(slot.link);
    if (observer == nullptr) return;
    release(slot);
    if (holds(*observer) != 0) {
      mayBeDue(*observer);
    } else if (observer->notificationLetGo() == 0) {
      observer->handleZeroRef();
    }
  }
  // The observers that fell due during the call that returned, each dropped if it may be still. A
  // drop may make others due.
  void dropDue();

  std::vector<ListRawSlot*> due_;
  std::vector<ListRawSlot*> pass_;
  std::vector<ListRawSlot*> later_;
  std::vector<ListRawSlot*> next_;
};

namespace {
// Whether `observer` is an agent that hears the change without sending anything: its quiet part,
// taken.
[[gnu::always_inline]] inline bool heardQuietly(PtrInterface::NotifieeConst& observer, AttrRow const& row) {
  return observer.vorAttrLogAgent() && static_cast<Entity::VorNboAttrLogSa&>(observer).heardQuietly(row);
}

// An observer's handler of the change; an agent's quiet part has been taken (or found not to
// apply) already, so an agent is given what is left of its handler, its writer. An observer that its
// handler destroyed, and that then threw, is not touched: the exception is dropped.
[[gnu::always_inline]] inline void notifyOne(ListRawSlot const& slot, PtrInterface::NotifieeConst& observer,
                                             AttrRow const& row, void const* key) {
  try {
    if (observer.vorAttrLogAgent()) {
      static_cast<Entity::VorNboAttrLogSa&>(observer).write(row, key);
    } else {
      observer.vorOnAttribute(row, key);
    }
  } catch (...) {
    if (slot.link != nullptr) observer.onNotificationException(row.id);
  }
}
}  // namespace

Notification::~Notification() {
  // An exception left an observer's onNotificationException: the counts on those the walk has yet to
  // call go, in list order.
  for (U32 i = index(); i < count(); ++i) letGo(slot(i));
  indexIs(count());
  --walksHere;
}

void Notification::run(AttrRow const& row, void const* key) {
  for (U32 i = 0; i < count(); ++i) {
    ListRawSlot& s = slot(i);
    auto* const observer = static_cast<Observer*>(s.link);
    // Destroyed or dropped.
    if (observer == nullptr) continue;
    try {
      if (!heardQuietly(*observer, row)) notifyOne(s, *observer, row, key);
    } catch (...) {
      indexIs(i + 1);
      letGo(s);
      throw;
    }
    indexIs(i + 1);
    letGo(s);
    if (!due_.empty()) dropDue();
  }
}

void Notification::dropDue() {
  // A pass takes the due slots in list order (the slots are in list order in one array), most often
  // marked in that order already; one that falls due meanwhile is taken in this pass if it stands
  // further on (`later_`, a heap), in the next pass otherwise.
  auto const after = std::greater<>();
  while (!due_.empty()) {
    pass_.swap(due_);
    if (!std::is_sorted(pass_.begin(), pass_.end())) std::sort(pass_.begin(), pass_.end());
    std::size_t next = 0;
    while (next < pass_.size() || !later_.empty()) {
      ListRawSlot* at;
      if (later_.empty() || (next < pass_.size() && pass_[next] < later_.front())) {
        at = pass_[next++];
      } else {
        std::pop_heap(later_.begin(), later_.end(), after);
        at = later_.back();
        later_.pop_back();
      }
      at->flags &= ~kDue;
      // Dropped if nothing else counts it still: it may have been counted again, or destroyed.
      auto const* const observer = static_cast<Observer const*>(at->link);
      if (observer != nullptr && observer->programReferences() == 0 && holds(*observer) == 1) letGo(*at);
      if (due_.empty()) continue;
      for (ListRawSlot* const d : due_) {
        if (d > at) {
          later_.push_back(d);
          std::push_heap(later_.begin(), later_.end(), after);
        } else {
          next_.push_back(d);
        }
      }
      due_.clear();
    }
    pass_.clear();
    due_.swap(next_);
  }
}

void Notification::runOne(Observer& observer, AttrRow const& row, void const* key) {
  ListRawSlot slot;
  holdIn(slot, &observer, kHolds | kLone);
  observer.notificationHold();
  try {
    notifyOne(slot, observer, row, key);
  } catch (...) {
    letGo(slot);
    throw;
  }
  letGo(slot);
}

U32 PtrInterface::notificationCounts() const noexcept {
  // Only an observer is held by a notification.
  return Notification::holds(static_cast<NotifieeConst const&>(*this));
}

void PtrInterface::releasedToNotifications(PtrInterface const& object) noexcept {
  Notification::released(static_cast<NotifieeConst const&>(object));
}

void Entity::vorNotify(AttrRow const& row, void const* key) const {
  PtrInterface::NotifieeConst* const observer = observers_.front();
  if (!observer) return;
  // An agent that hears the change without sending anything (most often the change it applies) is
  // not called at all. So an entity observed by its agent and one other, as a copy mostly is, calls
  // the other alone while its agent applies: the walk over both would do the same, since nothing
  // runs before the other's turn, and the agent, which its connection counts, is never dropped nor
  // destroyed by it. (A quiet part found false changes nothing, so the walk may look for it again.)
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
    vorNotifyOne(*other, row, key);
  }
}

void Entity::vorNotifyOne(PtrInterface::NotifieeConst& observer, AttrRow const& row, void const* key) {
  Notification::runOne(observer, row, key);
}

void Entity::vorNotifyEach(AttrRow const& row, void const* key) const {
  Notification walk(observers_);
  walk.run(row, key);
}

}  // namespace Vor
