// The teardown of an entity's children: an entity whose last count goes has its children removed,
// each removal heard, before it is destroyed, and one destroyed otherwise has them removed by its
// destructor; a work list in place of a call per level. It removes children through the rows of the
// type tables and takes counts on the entities it walks; it touches no observer list. Past a bound
// of rounds it has an entity refuse new children until its teardown ends.
#include "EntityPrivate.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "Vor/AttrLog.h"
#include "Vor/Exception.h"
#include "Vor/Keyed.h"
#include "Vor/VorType.h"

namespace Vor {

void throwChildRefused(Entity const& owner) {
  // An entity whose full name is empty (a child keyed by a value, once it has left its root; a root
  // with the empty name) is named by its type.
  String8 name = owner.fullName();
  if (name.empty()) {
    VorType const* const type = owner.fwkType();
    name = type ? VorType::qualifiedName(type).string() : String8("an entity");
  }
  throwInternalException(name + " is being torn down: no child can be made in it");
}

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
// makes a child at each removal it hears still lets the teardown end. The children taken out
// unheard have handlers of their own (their last counts go), which may make more: the rounds that
// take them out are bounded, the entity refusing new children once the last of them begins, so
// that the last takes out what the one before it left and the teardown ends. No child outlives its
// parent with the parent still named as its own.
struct Teardown;
thread_local Teardown* teardown = nullptr;

struct Teardown {
  // The passes over an entity's rows: the walk, the pass over the children it left, and the rounds
  // that take out unheard whatever was made since, until none is left.
  enum class Pass : U8 { walk, left, unheard };
  // The unheard rounds at most: when the last begins, the entity refuses new children.
  static constexpr U8 kUnheardRounds = 8;

  // An entity whose children go: the pass, the level of its table and the row walked now, and the
  // key of the child of that row removed last.
  struct Frame {
    Entity* entity;
    // Its count went to zero: it is destroyed once its children are gone, unless taken up again.
    bool destroy;
    Pass pass = Pass::walk;
    // The unheard rounds begun.
    U8 unheardRounds = 0;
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
        // Kept, it may have children again.
        done->vorRefusesChildrenIs(false);
        if (destroyDone) destroyUnlessKept(done);
      }
    } catch (...) {
      // What a remover raised reaches the caller; the entities whose children were still going are
      // left as they stand, and a count dropped on one later is handled anew.
      for (auto f = frames.begin() + std::ptrdiff_t(base); f != frames.end(); ++f) {
        f->entity->vorRefusesChildrenIs(false);
        if (f->destroy) f->entity->vorAtZeroIs(false);
      }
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
      if (f.unheardRounds < kUnheardRounds && ++f.unheardRounds == kUnheardRounds) f.entity->vorRefusesChildrenIs(true);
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

}  // namespace Vor
