#include "Vor/Entity.h"

#include "Vor/AttrLog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "Vor/Keyed.h"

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

// ---------------------------------------------------------------------------------------------
// Entity

namespace {
// The index of names: one slot for each name that live entities have, with the hash of the name
// and the newest entity of that name; the others of the name follow it through their own links.
// Open addressing in one array: an entity costs the index no node and no copy of its name, and
// the array grows without touching the entities.
//
// An entity joins the index when a look-up by name next comes, not when it is made: until then
// it waits in a list in the order entities were made. Linking it at once would touch a slot
// anywhere in the array and, for a name in use, the newest entity of that name, wherever it lies
// (a copy and its original share their names): two misses for each entity of a large directory.
// The list is appended to, in order; an entity that goes before it is taken in leaves a gap,
// and the list closes its gaps when they are as many as the entities in it.
struct NamedIndex {
  struct Slot {
    Entity* head = nullptr;  // null: free
    U32 hash = 0;
  };
  std::vector<Slot> slots = std::vector<Slot>(1024);
  std::size_t names = 0;
  std::vector<Entity*> waiting;  // null: a gap
  std::size_t waitingLive = 0;
  std::size_t home(U32 hash) const { return std::size_t((U64(hash) * 0x9E3779B97F4A7C15ull) >> 32) & (slots.size() - 1); }
  std::size_t next(std::size_t i) const { return (i + 1) & (slots.size() - 1); }
  void grow() {
    std::vector<Slot> const old = std::exchange(slots, std::vector<Slot>(slots.size() * 2));
    for (Slot const& slot : old) {
      if (!slot.head) continue;
      std::size_t i = home(slot.hash);
      while (slots[i].head) i = next(i);
      slots[i] = slot;
    }
  }
  // Frees slot `i`: the slots after it that would no longer be found move back into the gap.
  void erase(std::size_t i) {
    slots[i] = Slot();
    --names;
    for (std::size_t j = next(i); slots[j].head; j = next(j)) {
      std::size_t const want = home(slots[j].hash);
      bool const between = i <= j ? (i < want && want <= j) : (i < want || want <= j);
      if (between) continue;
      slots[i] = slots[j];
      slots[j] = Slot();
      i = j;
    }
  }
};
NamedIndex& namedIndex() {
  static auto* index = new NamedIndex;
  return *index;
}
}  // namespace

void Entity::namedLink() {
  NamedIndex& index = namedIndex();
  named_ = true;
  nameHashOrWaiting_ = name_.hash();
  prevNamed_ = nullptr;
  nextNamed_ = nullptr;
  if ((index.names + 1) * 2 > index.slots.size()) index.grow();
  std::size_t i = index.home(nameHashOrWaiting_);
  for (; index.slots[i].head; i = index.next(i)) {
    NamedIndex::Slot& slot = index.slots[i];
    if (slot.hash != nameHashOrWaiting_ || slot.head->name_ != name_) continue;
    nextNamed_ = slot.head;
    slot.head->prevNamed_ = this;
    slot.head = this;
    return;
  }
  index.slots[i] = NamedIndex::Slot{this, nameHashOrWaiting_};
  ++index.names;
}

void Entity::namedUnlink() {
  NamedIndex& index = namedIndex();
  if (!named_) {
    std::vector<Entity*>& waiting = index.waiting;
    waiting[nameHashOrWaiting_] = nullptr;
    --index.waitingLive;
    // The newest entities often go first: their gaps at the end are dropped at once.
    while (!waiting.empty() && !waiting.back()) waiting.pop_back();
    return;
  }
  if (prevNamed_) {
    prevNamed_->nextNamed_ = nextNamed_;
    if (nextNamed_) nextNamed_->prevNamed_ = prevNamed_;
    return;
  }
  std::size_t i = index.home(nameHashOrWaiting_);
  while (index.slots[i].head != this) i = index.next(i);
  if (nextNamed_) {
    index.slots[i].head = nextNamed_;
    nextNamed_->prevNamed_ = nullptr;
    return;
  }
  index.erase(i);
}

void Entity::namedTakeInWaiting() {
  NamedIndex& index = namedIndex();
  std::vector<Entity*> const waiting = std::move(index.waiting);
  index.waiting.clear();
  index.waitingLive = 0;
  for (Entity* const e : waiting)
    if (e) e->namedLink();
}

Entity::Entity(Name const& name) : name_(name) {
  NamedIndex& index = namedIndex();
  std::vector<Entity*>& waiting = index.waiting;
  if (waiting.size() >= 64 && waiting.size() >= 2 * index.waitingLive) {
    // Closing the gaps moves each entity that waits to a new place.
    std::size_t kept = 0;
    for (Entity* const e : waiting) {
      if (!e) continue;
      e->nameHashOrWaiting_ = U32(kept);
      waiting[kept++] = e;
    }
    waiting.resize(kept);
  }
  // Past the places a U32 gives, the index takes in every entity that waits.
  if (waiting.size() == std::numeric_limits<U32>::max()) namedTakeInWaiting();
  nameHashOrWaiting_ = U32(waiting.size());
  waiting.push_back(this);
  ++index.waitingLive;
}

void Entity::forEachNamed(Name const& name, FunctionRef<void(Entity*)> f) {
  namedTakeInWaiting();
  NamedIndex const& index = namedIndex();
  U32 const hash = name.hash();
  for (std::size_t i = index.home(hash); index.slots[i].head; i = index.next(i)) {
    NamedIndex::Slot const& slot = index.slots[i];
    if (slot.hash != hash || slot.head->name_ != name) continue;
    for (Entity* e = slot.head; e; e = e->nextNamed_) f(e);
    return;
  }
}

Entity::~Entity() {
  namedUnlink();
  // The observers leave the list without being told; weak ones forget their notifier, which is
  // going away (the others hold a count on it, so none is left by now).
  while (auto* observer = observers_.front()) {
    observers_.remove(observer);
    if (observer->weak_) observer->notifier_ = nullptr;
  }
}

String8 Entity::fullName() const {
  if (!parent_) return name_.string();
  // From the root down, without a call per level.
  std::vector<Entity const*> chain;
  std::size_t size = 0;
  for (Entity const* e = this; e; e = e->parent_) {
    chain.push_back(e);
    size += e->name_.string().size() + 1;
  }
  std::string out;
  out.reserve(size);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (it != chain.rbegin()) out += '/';
    out += (*it)->name_.string().view();
  }
  return String8(out);
}

String8 Entity::attributeString(AttributeId id) const {
  if (TypeTable const* table = vorTable()) {
    if (AttrRow const* row = table->row(id); row && row->id >= AttrIds::kFirstOwn) return row->name;
  }
  switch (id) {
    case AttrIds::kFwkKey: return "fwkKey";
    case AttrIds::kName: return "name";
    case AttrIds::kParent: return "parent";
    case AttrIds::kZeroReferences: return "zeroReferences";
    case AttrIds::kIsNondestructing: return "isNondestructing";
    case AttrIds::kSyncMode: return "vorSyncMode";
    case AttrIds::kVorParent: return "vorParent";
    case AttrIds::kHasAttrLogInterface: return "vorHasAttrLogInterface";
    default: return "unknown";
  }
}

Ptr<Entity::VorNboAttrLogSa> Entity::vorNboAttrLogSa(Ptr<NboAttrLog::Out const> const& out) const {
  return vorAgentOn(out.ptr());
}

Entity::VorNboAttrLogSa* Entity::vorAgentOn(NboAttrLog::Out const* out) const {
  // The adapters of the agents stand at the head of the list.
  for (auto* observer : observers_) {
    PtrInterface* const reactor = observer->vorRawReactor();
    if (!reactor || !reactor->vorIsAttrLogAgent()) break;
    auto* const agent = static_cast<VorNboAttrLogSa*>(reactor);
    if (agent->nboAttrLogOut() == out) return agent;
  }
  return nullptr;
}

Ptr<Entity::VorNboAttrLogSa> Entity::vorNboAttrLogSaForMsgChannel(Ptr<VorNboAttrLogSa> const& agent) const {
  // No agent here serves a message channel: the answer is the first other agent of the entity, in
  // the order of its observers, whose entity id is a unified one (its lowest bit set).
  for (auto* observer : observers_) {
    PtrInterface* const reactor = observer->vorRawReactor();
    if (!reactor || !reactor->vorIsAttrLogAgent()) break;
    auto* const candidate = static_cast<VorNboAttrLogSa*>(reactor);
    if (candidate != agent.ptr() && (candidate->entityId() & 1)) return candidate;
  }
  return nullptr;
}

Ptr<Entity::VorNboAttrLogSa> Entity::vorNboAttrLogSaDel(Ptr<NboAttrLog::Out const> const& out) {
  Ptr<VorNboAttrLogSa> const agent = vorNboAttrLogSa(out);
  if (agent) agent->connectionDel();
  return agent;
}

Ptr<Entity::VorNboAttrLogSa> Entity::vorNboAttrLogSaIs(U32 bits, U32, Ptr<NboAttrLog::Out> const& out, PtrInterface* owner) {
  TypeTable const* const table = vorTable();
  if (!table) {
    throwRangeException("attribute log: " + VorType::qualifiedName(fwkType()).string() + " cannot be mounted");
  }
  if (!out) throwRangeException("null ValidPtr");
  if (VorNboAttrLogSa* existing = vorAgentOn(out.ptr())) return existing;
  return static_cast<VorNboAttrLogSa*>(table->agent(bits, *this, static_cast<AttrLogConnection*>(owner)));
}

void Entity::isNondestructingIs(bool nondestructing) {
  if (nondestructing == isNondestructing()) return;
  PtrInterface::isNondestructingIs(nondestructing);
  vorNotify(TypeTable::frameworkRow(AttrIds::kIsNondestructing));
}

void Entity::zeroReferencesIs(bool) { vorNotify(TypeTable::frameworkRow(AttrIds::kZeroReferences)); }

namespace {

// Whether `e`, of a type whose table holds children, holds a child now: one in a collection of
// children or a single one, at any level of its table.
bool hasChildren(Entity const& e, TypeTable const* table) {
  for (TypeTable const* level = table; level; level = level->base) {
    for (AttrRow const* row = level->rows; row != level->rows + level->rowCount; ++row) {
      if (row->kind == AttrKind::children ? row->keyed->size(e) != 0 : row->kind == AttrKind::child && row->get(e)) {
        return true;
      }
    }
  }
  return false;
}

// Appends the children of `e` to `out`, in the order of its table's rows (the base's first) and of
// each collection.
void appendChildren(Entity const& e, std::vector<Ptr<Entity>>& out) {
  e.vorTable()->forEachModelRow([&](AttrRow const& row) {
    if (row.kind == AttrKind::children) {
      NboAttrLog::Bookmark<int> none;
      row.keyed->walk(e, none, [&](void const*, void const* child) {
        out.emplace_back(const_cast<Entity*>(static_cast<Entity const*>(child)));
        return KeyedOps::Step::next;
      });
    } else if (row.kind == AttrKind::child) {
      if (auto const* const child = static_cast<Entity const*>(row.get(e))) out.emplace_back(const_cast<Entity*>(child));
    }
  });
}

// The entity destroyed now, its last count handled and its children gone: its destructors have none
// to remove.
thread_local Entity const* destroying = nullptr;

void destroyEmptied(Entity const* e) {
  Entity const* const outer = std::exchange(destroying, e);
  e->PtrInterface::handleZeroRef();
  destroying = outer;
}

// The teardown of entity trees on this thread, with a work list in place of a call per level: an
// entity's children go one by one, each removal notified, and a child whose last count goes with
// its removal has its own children removed the same way before it is destroyed; the walk then goes
// on with the next child. So the removals are notified depth first, in the order the destructors
// would notify them calling each other, and the stack does not grow with the depth of the tree.
//
// A handler may make a child again meanwhile, at a key the walk has passed (the one just removed,
// or one before it). Such children go after the walk, each removal heard, in one pass over those
// present when it begins; any made during that pass are taken out unheard, so that a handler that
// makes a child at each removal it hears still lets the teardown end. No child outlives its parent
// with the parent still named as its own.
struct Teardown;
thread_local Teardown* teardown = nullptr;

struct Teardown {
  // The passes over an entity's rows: the walk, the pass over the children it left, and the rounds
  // that take out unheard whatever was made since, until none is left.
  enum class Pass : U8 { walk, left, unheard };

  // An entity whose children go: the pass, the level of its table and the row walked now, and the
  // key of the child of that row removed last.
  struct Frame {
    Entity* entity;
    // Its count went to zero: it is destroyed once its children are gone, unless taken up again.
    bool destroy;
    Pass pass = Pass::walk;
    TypeTable const* table;
    TypeTable const* level = nullptr;
    U16 row = 0;
    std::unique_ptr<NboAttrLog::AnyBookmark> after;
    // The children present when the pass over those left began, in the order it goes, each held
    // until it goes or is found gone already; the next of them.
    std::vector<Ptr<Entity>> left;
    std::size_t nextLeft = 0;

    Frame(Entity* e, bool d, TypeTable const* t) : entity(e), destroy(d), table(t) { fromTheStart(); }
    // From the first row of the base.
    void fromTheStart() {
      level = firstLevel(table);
      row = 0;
    }
    // Whether `child` is the next of those left.
    bool isNextLeft(Entity const* child) const { return nextLeft < left.size() && left[nextLeft].ptr() == child; }
    // Whether the removal of `child` is heard: every one the walk removes, and of the later passes'
    // only those the walk left.
    bool heard(Entity const* child) const { return pass == Pass::walk || isNextLeft(child); }
  };

  // The levels of `table` from the base down: the first, and the one after `level` (none after
  // `table` itself).
  static TypeTable const* firstLevel(TypeTable const* table) {
    while (table->base) table = table->base;
    return table;
  }
  static TypeTable const* nextLevel(TypeTable const* table, TypeTable const* level) {
    TypeTable const* next = table;
    while (next != level && next->base != level) next = next->base;
    return next == level ? nullptr : next;
  }

  std::vector<Frame> frames;
  // The child whose last count the walk drops now, and whether its destruction was left to the walk.
  Entity const* releasing = nullptr;
  bool deferred = false;

  // Removes the children of `entity`, and of every child that goes with them; then destroys
  // `entity` with `destroy`.
  static void runOn(Entity* entity, TypeTable const* table, bool destroy) {
    if (Teardown* const active = teardown) {
      active->run(entity, table, destroy);
      return;
    }
    Teardown own;
    teardown = &own;
    try {
      own.run(entity, table, destroy);
    } catch (...) {
      teardown = nullptr;
      throw;
    }
    teardown = nullptr;
  }

  void run(Entity* entity, TypeTable const* table, bool destroy) {
    std::size_t const base = frames.size();
    frames.emplace_back(entity, destroy, table);
    try {
      while (frames.size() > base) {
        std::size_t const top = frames.size() - 1;
        Ptr<Entity> child = removeNext(top);
        if (child) {
          release(child);
          continue;
        }
        Entity* const done = frames[top].entity;
        bool const destroyDone = frames[top].destroy;
        frames.pop_back();
        if (destroyDone) destroyUnlessKept(done);
      }
    } catch (...) {
      // What a remover raised reaches the caller; the entities whose children were still going are
      // left as they stand, and a count dropped on one later is handled anew.
      for (auto f = frames.begin() + std::ptrdiff_t(base); f != frames.end(); ++f)
        if (f->destroy) f->entity->vorAtZeroIs(false);
      frames.erase(frames.begin() + std::ptrdiff_t(base), frames.end());
      throw;
    }
  }

  // Removes the next child of the entity of frame `i`, in the order of its table's rows (the base's
  // first) and of each collection, pass after pass; none when it has none left. A child of those
  // left that went meanwhile is handed back too, for its count to be dropped. A removal's observers
  // may tear other trees down meanwhile, whose frames come and go behind this one: it is looked up
  // again after each call.
  Ptr<Entity> removeNext(std::size_t i) {
    for (;;) {
      Frame& f = frames[i];
      Entity& e = *f.entity;
      if (f.pass == Pass::left && f.nextLeft < f.left.size() && (!f.level || f.left[f.nextLeft]->parent() != &e)) {
        return std::move(f.left[f.nextLeft++]);
      }
      if (!f.level) {
        if (nextPass(f)) continue;
        return nullptr;
      }
      if (f.row == f.level->rowCount) {
        f.level = nextLevel(f.table, f.level);
        f.row = 0;
        continue;
      }
      AttrRow const& row = f.level->rows[f.row];
      if (row.kind == AttrKind::children) {
        if (!f.after) {
          if (row.keyed->size(e) == 0) {
            ++f.row;
            continue;
          }
          f.after = row.keyed->newBookmark();
        }
        // The bookmark stays where it is while frames are added and removed.
        NboAttrLog::AnyBookmark& after = *f.after;
        Ptr<Entity> child =
            row.keyed->removeNextChild(e, after, [this, i](Entity const& c) { return frames[i].heard(&c); });
        if (child) return took(i, std::move(child));
        frames[i].after.reset();
        ++frames[i].row;
        continue;
      }
      ++f.row;
      if (row.kind == AttrKind::child) {
        Entity const* const held = static_cast<Entity const*>(row.get(e));
        if (!held) continue;
        Ptr<Entity> child = f.heard(held) ? row.child->remove(e) : row.child->removeUnheard(e);
        if (child) return took(i, std::move(child));
      }
    }
  }

  // A child removed from frame `i`: one of those left lets go of the count it held.
  Ptr<Entity> took(std::size_t i, Ptr<Entity> child) {
    Frame& f = frames[i];
    if (f.isNextLeft(child.ptr())) f.left[f.nextLeft++] = nullptr;
    return child;
  }

  // The rows of frame `f` are done in its pass: whether another pass begins.
  bool nextPass(Frame& f) {
    if (!hasChildren(*f.entity, f.table)) return false;
    if (f.pass == Pass::walk) {
      f.pass = Pass::left;
      collectLeft(f);
    } else {
      f.pass = Pass::unheard;
      f.left.clear();
      f.nextLeft = 0;
    }
    f.fromTheStart();
    return true;
  }

  // The children of frame `f` that its walk left, in the order its passes go.
  static void collectLeft(Frame& f) {
    f.left.clear();
    f.nextLeft = 0;
    appendChildren(*f.entity, f.left);
  }

  // Drops the walk's count on a removed child. When it was the last, the child's observers hear of
  // it, and the child's own children go next, before it is destroyed.
  void release(Ptr<Entity>& child) {
    Entity* const raw = child.ptr();
    Entity const* const outer = std::exchange(releasing, raw);
    bool const outerDeferred = std::exchange(deferred, false);
    child = nullptr;
    bool const left = std::exchange(deferred, outerDeferred);
    releasing = outer;
    if (left) frames.emplace_back(raw, true, raw->vorTable());
  }

  void destroyUnlessKept(Entity* e) {
    // Taken up again while its children went (or made non-destructing): it lives on without them,
    // and its next last count is handled anew.
    if (e->references() != 0 || e->isNondestructing()) {
      e->vorAtZeroIs(false);
      return;
    }
    destroyEmptied(e);
  }
};

}  // namespace

void Entity::handleZeroRef() const {
  // Its last count is handled further up already (its zero handlers run, its children go, or it is
  // being destroyed): a count that a handler took and dropped since leaves it to that.
  if (vorAtZero()) return;
  vorAtZeroIs(true);
  // Observers hear of it while the count is zero, and may take counts on it and drop them: what
  // decides is the count once they return.
  const_cast<Entity*>(this)->zeroReferencesIs(true);
  if (references() != 0 || isNondestructing()) {
    vorAtZeroIs(false);
    return;
  }
  Teardown* const t = teardown;
  bool const released = t && t->releasing == this;
  if (released) t->releasing = nullptr;
  TypeTable const* const table = vorTable();
  // Without a child it goes at once, marked still while it is destroyed.
  if (!table || !table->holdsChildren) {
    PtrInterface::handleZeroRef();
    return;
  }
  if (!hasChildren(*this, table)) {
    destroyEmptied(this);
    return;
  }
  // A child that goes with its removal in a teardown: the teardown's walk removes its children next,
  // then destroys it (it stays marked until then).
  if (released) {
    t->deferred = true;
    return;
  }
  // Its children go before it is destroyed, each removal heard: a count that a handler keeps then
  // keeps it, as it keeps a child.
  Teardown::runOn(const_cast<Entity*>(this), table, true);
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

namespace {
// Stops the agents of `e` made for it as a child; whether it had any.
bool stopChildAgents(Entity const& e, ListRaw<PtrInterface::NotifieeConst> const& observers) {
  // The agents' adapters stand at the head of the list; stopping one takes it out of the list.
  std::vector<Ptr<Entity::VorNboAttrLogSa>> agents;
  for (auto* observer : observers) {
    PtrInterface* const reactor = observer->vorRawReactor();
    if (!reactor || !reactor->vorIsAttrLogAgent()) break;
    agents.push_back(static_cast<Entity::VorNboAttrLogSa*>(reactor));
  }
  if (agents.empty()) return false;
  for (auto const& agent : agents) agent->vorLeftParent();
  return e.vorTable() != nullptr;
}
}  // namespace

void Entity::vorLeftParent() {
  if (!stopChildAgents(*this, observers_)) return;
  // Its descendants were sent through it and may outlive it in its collections: their agents stop
  // too, depth first, each subtree in the order of its owner's rows and collections. Only a subtree
  // that had agents is walked; a work list in place of a call per level (the next one last).
  std::vector<Ptr<Entity>> pending;
  std::vector<Ptr<Entity>> children;
  Ptr<Entity> at;
  for (Entity* e = this;;) {
    children.clear();
    appendChildren(*e, children);
    pending.insert(pending.end(), std::make_move_iterator(children.rbegin()), std::make_move_iterator(children.rend()));
    do {
      if (pending.empty()) return;
      at = std::move(pending.back());
      pending.pop_back();
    } while (!stopChildAgents(*at, at->observers_));
    e = at.ptr();
  }
}

void Entity::vorRemoveChildren() {
  TypeTable const* const table = vorTable();
  // Destroyed by its last count: its children are gone already.
  if (!table || destroying == this) return;
  // Destroyed otherwise (made on the stack or inside another object): its children go now, each
  // removal heard, and a count taken and dropped on it meanwhile deletes nothing. A count that a
  // handler keeps cannot keep it: the process stops rather than leave the count on what is gone.
  U32 const held = references();
  vorAtZeroIs(true);
  Teardown::runOn(this, table, false);
  if (references() > held) {
    std::fprintf(stderr, "%s is destroyed while a handler of the removal of its children keeps a count on it\n",
                 fullName().c_str());
    std::abort();
  }
}

ParamDifference constructorParamDifference(Entity const& child, void const* const* requested, std::size_t count,
                                           bool withKey) {
  TypeTable const* const table = child.vorTable();
  AttrRow const* const key = table->keyParam >= 0 ? &table->rows[table->keyParam] : nullptr;
  ParamDifference difference;
  std::size_t i = 0;
  auto const compare = [&](AttrRow const& row) {
    if (difference.row || i >= count) return;
    void const* const wanted = requested[i++];
    // A mutable parameter tells nothing of which child this is: it is set, not compared.
    if (row.mutableParam) return;
    void const* const current = row.get(child);
    if (!row.value->equal(current, wanted)) difference = {&row, wanted, current};
  };
  if (withKey && key) compare(*key);
  table->forEachModelRow([&](AttrRow const& row) {
    if (row.constructorParam() && &row != key) compare(row);
  });
  return difference;
}

void setMutableConstructorParams(Entity& child, void const* const* requested, std::size_t count, bool withKey) {
  TypeTable const* const table = child.vorTable();
  AttrRow const* const key = table->keyParam >= 0 ? &table->rows[table->keyParam] : nullptr;
  std::size_t i = withKey && key ? 1 : 0;
  table->forEachModelRow([&](AttrRow const& row) {
    if (!row.constructorParam() || &row == key || i >= count) return;
    void const* const wanted = requested[i++];
    if (row.mutableParam) row.set(child, wanted);
  });
}

void checkConstructorParams(Entity const& child, void const* const* requested, std::size_t count) {
  ParamDifference const d = constructorParamDifference(child, requested, count, false);
  if (!d.row) return;
  throwNameInUseException("Reinstantiating the entity with name " + valueToStrep(child.name()) +
                          " where constructor parameter attribute _" + d.row->name + " has a different value of " +
                          d.row->value->text(d.requested) + " than the current value of " +
                          d.row->value->text(d.current) + " not allowed");
}

// ---------------------------------------------------------------------------------------------
// Tables

AttrRow const* TypeTable::rowOutside(AttributeId id) const {
  if (id == AttrIds::kIsNondestructing) return &frameworkRow(id);
  return base ? base->row(id) : nullptr;
}

VorAttr* TypeTable::attrOf(AttrRow const& r) const {
  TypeTable const* root = this;
  for (TypeTable const* t = this; t; t = t->base) {
    if (&r >= t->rows && &r < t->rows + t->rowCount) return t->slots ? t->slots[r.slot] : nullptr;
    root = t;
  }
  // A framework row (isNondestructing): its descriptor is in the slots of the type that looked it
  // up, the first level; a derived type's table holds the base's copy of it.
  return root->slots ? root->slots[r.slot] : nullptr;
}

namespace {
bool isNondestructingOf(Entity const& e) { return e.isNondestructing(); }
void const* nondestructingValue(Entity const& e) {
  // The row hands out an address: the two values of a bool are constants.
  static bool const values[] = {false, true};
  return &values[isNondestructingOf(e) ? 1 : 0];
}
void nondestructingIs(Entity& e, void const* v) { e.isNondestructingIs(*static_cast<bool const*>(v)); }
void onZeroReferences(PtrInterface::NotifieeConst& n, void const*) { n.onZeroReferences(); }
void onIsNondestructing(PtrInterface::NotifieeConst& n, void const*) {
  static_cast<Entity::NotifieeConst&>(n).onIsNondestructing();
}

}  // namespace

AttrRow const TypeTable::frameworkRows[2] = {
    {AttrIds::kZeroReferences, "zeroReferences", AttrKind::notice, false, -1, 0, -1, nullptr, nullptr, &onZeroReferences,
     nullptr, nullptr, nullptr, nullptr},
    {AttrIds::kIsNondestructing, "isNondestructing", AttrKind::scalar, false, 0, 0, -1, &valueTraits<bool>, nullptr,
     &onIsNondestructing, &nondestructingValue, &nondestructingIs, nullptr, nullptr},
};

namespace {

class EntityType : public VorType {
 public:
  EntityType() : VorType(Name("Entity"), nullptr, nullptr, kEntity | kGenericIfSupport) {
    // The framework's attributes of every entity, copied into each entity type when it registers.
    for (auto const& [name, type, id] : {std::tuple<char const*, VorType*, AttributeId>{"name", Name::_fwkType(), 1},
                                         std::tuple<char const*, VorType*, AttributeId>{"parent", this, 2}}) {
      Ptr<VorAttr> const attr = new VorAttr(this, Name(name), type, nullptr, {0x220001, 0x400}, id);
      bool const wasArmed = IntrospectionTrace::armed();
      IntrospectionTrace::armedIs(false);
      attributeQEnq(attr);
      IntrospectionTrace::armedIs(wasArmed);
      typeAttr()->attrInsert(attr);
    }
  }
};

EntityType* entityType = nullptr;

}  // namespace

VorType* Entity::_fwkType() {
  if (!entityType) {
    descriptorAccessor(entityType, nullptr);
    VorType::typeNodeIs(entityType, Name("Vor::Entity"));
  }
  return entityType;
}

}  // namespace Vor
