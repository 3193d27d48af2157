/*
 * Gives access to entities by attribute id: a wrapper turns get, set, count and delete operations
 * into calls on the entity, steered by the rows of its type's table. In the other direction, an
 * adapter registered with the entity passes changes to the wrapper, which tells its listeners at
 * once or, while deferral is on, notes what changed and replays it later. Descriptors make the
 * wrappers from pointers, text or argument lists, and send the announcement of a child to its
 * owner's agent. A wrapper's const flag blocks writes and is handed on to the wrappers it returns.
 */
#include "Vor/GenericIfEntity.h"

#include <algorithm>
#include <string_view>

#include "Vor/Keyed.h"

namespace Vor {

Ptr<Entity> EntityDescriptor::newEntity(Name const&, Entity*) const {
  GenericIf::throwOpNotSupportedException(name().string(), GenericIf::opSet, false);
}

Ptr<Entity> EntityDescriptor::newEntity(Ptr<NboAttrLog::In> const&, U32, U32, Entity*) const {
  GenericIf::throwOpNotSupportedException(name().string(), GenericIf::opSet, false);
}

Ptr<GenericIf> EntityDescriptor::genericIf_(PtrInterface*, bool) const {
  GenericIf::throwOpNotSupportedException(name().string(), GenericIf::opGet, false);
}

// The pointer must have been a PtrInterface* before it became a void pointer, because static_cast
// can only restore the type it came from.
Ptr<GenericIf> EntityDescriptor::genericIf(void const* raw, bool isConst) const {
  return genericIf_(static_cast<PtrInterface*>(const_cast<void*>(raw)), isConst);
}

// The const_cast is needed because wrappers hold a plain Entity pointer; constness lives on in the
// isConst flag, which checkWritable tests before a write. No entity gives no wrapper.
Ptr<GenericIf> genericIfOf(Entity const* entity, bool isConst) {
  if (!entity) return nullptr;
  auto const* descriptor = dynamic_cast<EntityDescriptor const*>(entity->fwkType());
  if (!descriptor) GenericIf::throwTypeException(entity->name().string());
  return descriptor->genericIf_(const_cast<Entity*>(entity), isConst);
}

// An absent child is shown in one of two ways, chosen by the owner's table: as no wrapper at all,
// or as what the child type's descriptor makes of a null pointer.
Ptr<GenericIf> childGenericIf(TypeTable const& owner, AttrRow const& row, Entity const* child, bool isConst) {
  if (child || owner.absentChild == AbsentChild::none) return genericIfOf(child, isConst);
  return row.value->descriptor()->genericIf(static_cast<void const*>(nullptr), isConst);
}

// Reads either None or an entity's full name, and leaves pos after what it read; the caller
// decides whether more text may follow. For a full name such as a/b/c the index is asked for c,
// and each candidate is then compared by its full name. The type must be identical, so an entity
// of a derived type does not match.
Ptr<Entity> sequenceToValueOfPtr(TextPos& pos, TextPos const& end, VorType const* type) {
  skipSpace(pos, end);
  static constexpr char kNone[] = "None";
  if (end - pos >= 4 && std::equal(kNone, kNone + 4, pos)) {
    pos += 4;
    return nullptr;
  }
  String8 const fullName = sequenceToValue(pos, end, static_cast<String8 const*>(nullptr));
  // Only the entities whose own name is the full name's last part are looked at.
  std::string_view const path = fullName.view();
  std::size_t const slash = path.rfind('/');
  Name const last(String8(slash == std::string_view::npos ? path : path.substr(slash + 1)));
  Entity* found = nullptr;
  Entity::forEachNamed(last, [&](Entity* entity) {
    if (!found && entity->fwkType() == type && entity->fullName() == fullName) found = entity;
  });
  if (found) return found;
  throwRangeException("no " + type->name().string() + " named " + valueToStrep(fullName));
}

String8 GenericIfEntity::strRep() const {
  Entity const* e = entity();
  return e ? valueToStrep(e->fullName()) : String8("None");
}

// Handles the one attribute served without a table row. A wrapper of no entity skips it and ends
// in the base's unknown-attribute exception, as other ids do.
Ptr<GenericIf> GenericIfEntity::attributeOp(AttributeOp const& op, Ptr<GenericIf const> const& operand,
                                            Ptr<GenericIf> const& value) {
  Entity* e = entity();
  if (op.attributeId == 6 && e) {
    if (operand) throwBadIndexAttrException("isNondestructing");
    if (op.opId == opGet) return wrap(Builtin<bool>::_fwkType(), e->isNondestructing(), isConst_);
    if (op.opId != opSet) throwOpNotSupportedException("isNondestructing", op.opId, false);
    if (!value) throwTypeException("isNondestructing");
    e->isNondestructingIs(*static_cast<bool const*>(value->voidPtrIs(Builtin<bool>::_fwkType())));
    return nullptr;
  }
  return GenericIf::attributeOp(op, operand, value);
}

Ptr<GenericIfEntity::AttributeIterator> GenericIfEntity::attributeIteratorConst(AttributeId id) const {
  throwOpNotSupportedException(format("%d", id), opGet, false);
}

Ptr<GenericIfEntity::AttributeIterator> GenericIfEntity::attributeIteratorKeyConst(AttributeId id,
                                                                                   Ptr<GenericIf const> const&) const {
  throwOpNotSupportedException(format("%d", id), opGet, true);
}

// The list is not searched first: a listener added twice is called twice for each notice, and
// listenerDel removes both entries.
void GenericIfEntity::listenerIs(Ptr<Listener> const& listener) { listeners_.push_back(listener); }

void GenericIfEntity::listenerDel(Ptr<Listener> const& listener) {
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void GenericIfEntity::deliverNotifications() {
  if (pending_ == kNonePending) return;
  // The replay reaches the listeners now, not the deferral again.
  bool const defer = defer_;
  defer_ = false;
  handleNotification();
  defer_ = defer;
}

// Returns true when the notice is held back, which tells the caller to send nothing now. One id is
// remembered while a single attribute changes, and -1 once a second joins: 7, then 7 again, leaves
// 7; a 9 after that gives -1, and a later 7 leaves it at -1.
bool GenericIfEntity::vorOnAttribute(AttributeId id) {
  if (!defer_) return false;
  pending_ = (pending_ == kNonePending || pending_ == id) ? id : -1;
  return true;
}

bool GenericIfEntity::vorOnAttribute(AttributeId id, U8& pendingKeys) {
  if (!defer_) return false;
  // The count stops at 255 instead of wrapping to 0, which replay would read as no change at all.
  if (pendingKeys < 255) ++pendingKeys;
  pending_ = (pending_ == kNonePending || pending_ == id) ? id : -1;
  return true;
}

// The loop runs over a copy, so a listener may add or remove listeners during the call without
// upsetting the iteration. One removed meanwhile still gets this notice, and one added waits for
// the next.
void GenericIfEntity::onAttribute(AttributeId id) {
  auto const listeners = listeners_;
  for (auto const& listener : listeners) listener->onAttribute(id);
}

void GenericIfEntity::onAttribute(AttributeId id, Ptr<GenericIf const> const& key) {
  auto const listeners = listeners_;
  for (auto const& listener : listeners) listener->onAttribute(id, key);
}

void EntityOps::checkWritable(GenericIf::AttributeOp const& op, bool isConst) {
  if (isConst && GenericIf::isWriteOp(op.opId)) GenericIf::throwConstException("attempting to modify a const instance");
}

// ---------------------------------------------------------------------------------------------
// The wrapper of an entity with a table

// Registered with the entity, held weakly: carries the entity's changes to the wrapper.
class EntityGenericIf::Adapter : public Entity::NotifieeConst {
 public:
  explicit Adapter(EntityGenericIf* wrapper) : wrapper_(wrapper) {}
  PtrInterface* vorRawReactor() const override { return wrapper_; }
  // The wrapper's destructor passes null here, so an adapter that is still referenced afterwards
  // has nothing to call; the other methods test wrapper_ for this reason.
  void wrapperIs(EntityGenericIf* wrapper) { wrapper_ = wrapper; }
  void onNotificationException(AttributeId id) override {
    if (wrapper_) wrapper_->onNotificationException(id);
  }
  // The wrapper hears of it first, while notification is still on; switching off afterwards also
  // switches the wrapper off.
  void onZeroReferences() override {
    if (wrapper_) wrapper_->onZeroReferences();
    hasNotificationActiveIs(false);
  }
  // A notice row is delivered by its own function to the adapter itself and needs no wrapper; the
  // other kinds go through the wrapper's forward.
  void vorOnAttribute(AttrRow const& row, void const* key) override {
    if (row.kind == AttrKind::notice) {
      row.notify(*this, key);
    } else if (wrapper_) {
      wrapper_->forward(row, key);
    }
  }
  // Notification off leaves the entity's list; on joins it again.
  void hasNotificationActiveIs(bool active) {
    // Adapter and wrapper switch each other, so this test ends the recursion: each sets its own
    // flag before calling the other, and the call that comes back finds nothing to change.
    if (active == hasNotificationActive()) return;
    hasNotificationActiveFlagIs(active);
    if (!active) {
      wasRegistered_ = isRegisteredNotifiee();
      isRegisteredNotifieeIs(false);
    } else if (wasRegistered_) {
      isRegisteredNotifieeIs(true);
    }
    if (wrapper_ && !vorMarkedForDeletion()) wrapper_->hasNotificationActiveIs(active);
  }

 private:
  EntityGenericIf* wrapper_;
  bool wasRegistered_ = false;
};

// A wrapper of no entity gets no adapter, which is why the methods below test adapter_ before
// using it.
EntityGenericIf::EntityGenericIf(Ptr<Entity> entity, VorType const* type, bool isConst)
    : GenericIfEntity(isConst), entity_(std::move(entity)), type_(type) {
  if (!entity_) return;
  adapter_ = new Adapter(this);
  adapter_->isRegisteredNotifieeIs(true);
  adapter_->notifierIs(entity_);
  adapter_->isWeakReferenceIs(true);
}

// Leaving the entity comes first, so that no further change is sent to the adapter; only then is
// its pointer back to this wrapper cleared.
EntityGenericIf::~EntityGenericIf() {
  if (!adapter_) return;
  adapter_->notifierIs(nullptr);
  adapter_->wrapperIs(nullptr);
}

// Accepts the wrapper's own type, its bases up the chain, and the two framework roots. Whichever
// matches, the pointer returned is the Entity's, so a caller must cast it back to Entity first, as
// the reference case of attributeOp does.
void* EntityGenericIf::voidPtrIs(VorType const* t) const {
  bool known = t == Entity::_fwkType() || t == PtrInterface::_fwkType();
  for (VorType const* level = type_; level && !known; level = level->base()) known = level == t;
  if (!known) throwTypeException(type_->name().string());
  return entity_.ptr();
}

AttributeId EntityGenericIf::attributeId(Name const& name) const {
  if (Ptr<VorAttr> attr = type_->typeAttr()->attr(name)) return attr->id();
  return GenericIfEntity::attributeId(name);
}

// Without a table a plain wrapper of the same entity and type is enough; with one, the table's own
// function picks the wrapper. Listeners and pending notices are not passed to either.
Ptr<GenericIf> EntityGenericIf::clone() {
  TypeTable const* const t = table();
  if (!t) return new EntityGenericIf(entity_, type_, isConst_);
  return t->wrapper(entity_.ptr(), isConst_);
}

Ptr<GenericIf const> EntityGenericIf::clone() const { return const_cast<EntityGenericIf*>(this)->clone(); }

void EntityGenericIf::hasNotificationActiveIs(bool active) {
  if (active == hasNotificationActive()) return;
  GenericIfEntity::hasNotificationActiveIs(active);
  if (adapter_) adapter_->hasNotificationActiveIs(active);
}

// When marking, the adapter is switched off before it is marked, so the switch still reaches the
// wrapper; an adapter already marked keeps it to itself. When unmarking, it is switched on while
// still marked, so the wrapper's own flag is not touched from there.
void EntityGenericIf::vorDoZombieReactors(bool marked) {
  if (marked == vorMarkedForDeletion()) return;
  if (adapter_) {
    adapter_->hasNotificationActiveIs(!marked);
    adapter_->vorMarkedForDeletionIs(marked);
  }
  vorMarkedForDeletionIs(marked);
}

// Looks up the attribute's row and lets its kind decide which operations exist. The const check
// comes first, so a const wrapper refuses a write even to an unknown attribute. Ids without a row,
// and those below kFirstOwn, go to the base class.
Ptr<GenericIf> EntityGenericIf::attributeOp(AttributeOp const& op, Ptr<GenericIf const> const& operand,
                                            Ptr<GenericIf> const& value) {
  EntityOps::checkWritable(op, isConst_);
  TypeTable const* const t = table();
  AttrRow const* const row = t ? t->row(op.attributeId) : nullptr;
  if (!row || row->id < AttrIds::kFirstOwn) return GenericIfEntity::attributeOp(op, operand, value);
  Entity& entity = *entity_;
  char const* const name = row->name;
  switch (row->kind) {
    case AttrKind::scalar:
    case AttrKind::text: {
      VorType const* const type = row->value->descriptor();
      if (operand) throwBadIndexAttrException(name);
      if (op.opId == opGet) return type->genericIf(row->get(entity), isConst_);
      if (op.opId != opSet) throwOpNotSupportedException(name, op.opId, false);
      if (!value) throwTypeException(name);
      // The row's setter takes an untyped pointer, so voidPtrIs is the check that the value really
      // is of the attribute's type.
      row->set(entity, value->voidPtrIs(type));
      return nullptr;
    }
    case AttrKind::reference: {
      if (operand) throwBadIndexAttrException(name);
      if (op.opId == opGet) return genericIfOf(static_cast<Entity const*>(row->get(entity)), isConst_);
      if (op.opId != opSet) throwOpNotSupportedException(name, op.opId, false);
      // No value clears the reference.
      Entity const* const target = value ? static_cast<Entity const*>(value->voidPtrIs(row->value->descriptor())) : nullptr;
      row->set(entity, target);
      return nullptr;
    }
    case AttrKind::constant:
    case AttrKind::ctorParam:
      if (operand) throwBadIndexAttrException(name);
      if (op.opId != opGet) throwOpNotSupportedException(name, op.opId, false);
      return row->value->descriptor()->genericIf(row->get(entity), isConst_);
    case AttrKind::valueCollection:
    case AttrKind::textCollection: {
      KeyedOps const& keyed = *row->keyed;
      VorType const* const keyType = row->key->descriptor();
      VorType const* const valueType = row->value->descriptor();
      // A missing key names the collection's index, or the member that keys its values.
      char const* const keyName = keyed.keyName();
      switch (op.opId) {
        case opCount: return wrap(Builtin<U32>::_fwkType(), keyed.size(entity), isConst_);
        case opModCount: return wrap(Builtin<U32>::_fwkType(), keyed.modCount(entity), isConst_);
        case opGet: return valueType->genericIf(keyed.find(entity, EntityOps::key(operand, keyType, keyName)), isConst_);
        case opContains:
          return wrap(Builtin<bool>::_fwkType(), keyed.contains(entity, EntityOps::key(operand, keyType, keyName)), isConst_);
        case opSet: {
          // A value that carries its own key is set alone.
          if (keyed.keyedByValue() && operand) throwBadIndexAttrException(name);
          void const* const key = keyed.keyedByValue() ? nullptr : EntityOps::key(operand, keyType, keyName);
          if (!value) throwTypeException(name);
          keyed.set(entity, key, value->voidPtrIs(valueType));
          return nullptr;
        }
        case opDel: {
          // The removed value is wrapped inside the callback, while del still has it at hand. If
          // the callback is not called, the result stays null.
          Ptr<GenericIf> removed;
          keyed.del(entity, EntityOps::key(operand, keyType, keyName),
                    [&](void const* v) { removed = valueType->genericIf(v, isConst_); });
          return removed;
        }
        default: throwOpNotSupportedException(name, op.opId, false);
      }
    }
    case AttrKind::children: {
      KeyedOps const& keyed = *row->keyed;
      VorType const* const keyType = row->key->descriptor();
      char const* const keyName = keyed.keyName();
      switch (op.opId) {
        case opCount: return wrap(Builtin<U32>::_fwkType(), keyed.size(entity), isConst_);
        case opModCount: return wrap(Builtin<U32>::_fwkType(), keyed.modCount(entity), isConst_);
        case opGet: {
          void const* const child = keyed.find(entity, EntityOps::key(operand, keyType, keyName));
          return childGenericIf(*t, *row, static_cast<Entity const*>(child), isConst_);
        }
        case opContains:
          return wrap(Builtin<bool>::_fwkType(), keyed.contains(entity, EntityOps::key(operand, keyType, keyName)), isConst_);
        case opSet: {
          // A new child is not addressed by key: its constructor arguments arrive as a list in the
          // value. A missing value is refused by ArgList with a type exception.
          if (operand) throwBadIndexAttrException(name);
          ArgList args(value);
          return genericIfOf(keyed.createFromList(entity, args, name).ptr(), isConst_);
        }
        case opDel: {
          Ptr<GenericIf> removed;
          keyed.del(entity, EntityOps::key(operand, keyType, keyName), [&](void const* child) {
            removed = childGenericIf(*t, *row, static_cast<Entity const*>(child), isConst_);
          });
          return removed;
        }
        default: throwOpNotSupportedException(name, op.opId, false);
      }
    }
    case AttrKind::child:
      if (operand) throwBadIndexAttrException(name);
      switch (op.opId) {
        case opGet: return childGenericIf(*t, *row, static_cast<Entity const*>(row->get(entity)), isConst_);
        case opSet: {
          ArgList args(value);
          return genericIfOf(row->child->createFromList(entity, args, name).ptr(), isConst_);
        }
        // Unlike the keyed case, remove returns the child itself, and an absent one is presented
        // by the same rule as in a get.
        case opDel: return childGenericIf(*t, *row, row->child->remove(entity).ptr(), isConst_);
        default: throwOpNotSupportedException(name, op.opId, false);
      }
    case AttrKind::notice: break;
  }
  return GenericIfEntity::attributeOp(op, operand, value);
}

// The null last argument asks for an iteration without a starting key; the keyed variant below
// passes the converted key there instead.
Ptr<GenericIfEntity::AttributeIterator> EntityGenericIf::attributeIteratorConst(AttributeId id) const {
  TypeTable const* const t = table();
  if (AttrRow const* row = t ? t->row(id) : nullptr; row && row->keyedKind()) {
    return row->keyed->iterator(*entity_, *row, isConst_, nullptr);
  }
  return GenericIfEntity::attributeIteratorConst(id);
}

Ptr<GenericIfEntity::AttributeIterator> EntityGenericIf::attributeIteratorKeyConst(AttributeId id,
                                                                                   Ptr<GenericIf const> const& key) const {
  TypeTable const* const t = table();
  if (AttrRow const* row = t ? t->row(id) : nullptr; row && row->keyedKind()) {
    void const* const k = EntityOps::key(key, row->key->descriptor(), row->keyed->keyName());
    return row->keyed->iterator(*entity_, *row, isConst_, k);
  }
  return GenericIfEntity::attributeIteratorKeyConst(id, key);
}

// Finds the attribute's record by a linear search and adds an empty one at its first change. The
// reference points into the container, so it should not be kept across a call that may add another
// record.
EntityGenericIf::PendingKeys& EntityGenericIf::pendingKeys(AttributeId id) {
  for (PendingKeys& p : pendingKeys_)
    if (p.id == id) return p;
  pendingKeys_.push_back({id, nullptr, 0});
  return pendingKeys_.back();
}

// Sorts a change by the row's kind. A change of isNondestructing is either deferred or runs
// actsm(), with no listener called from here; a keyed change has its raw key wrapped so that it
// can be kept or passed to listeners.
void EntityGenericIf::forward(AttrRow const& row, void const* key) {
  if (row.id == AttrIds::kIsNondestructing) {
    if (vorOnAttribute(row.id)) return;
    actsm();
    return;
  }
  if (!row.keyedKind()) {
    vorForward(row.id);
    return;
  }
  forwardKey(row, row.key->descriptor()->genericIf(key, isConst_));
}

void EntityGenericIf::forwardKey(AttrRow const& row, Ptr<GenericIf const> const& key) {
  PendingKeys& pending = pendingKeys(row.id);
  // The key is stored before the deferral test, so the record holds the latest one. Deferred
  // changes to keys 3 and 5 leave key 5 and a count of 2; a single change to key 3 leaves key 3
  // and a count of 1.
  pending.key = key;
  if (vorOnAttribute(row.id, pending.count)) return;
  actsm();
  GenericIfEntity::onAttribute(row.id, key);
}

// Sends what was held back for one attribute. A single keyed change is replayed with its key; two
// or more, even to the same key, become one notice without a key, since only the last key was
// kept. With a count of 0 nothing is sent, unless keyless asks for it.
void EntityGenericIf::replay(AttrRow const& row, bool keyless) {
  if (row.id == AttrIds::kIsNondestructing) {
    forward(row, nullptr);
    return;
  }
  if (!row.keyedKind()) {
    vorForward(row.id);
    return;
  }
  PendingKeys& pending = pendingKeys(row.id);
  U8 const count = pending.count;
  // Cleared before anything is sent, so that a change deferred in the meantime starts a new count.
  pending.count = 0;
  if (keyless || count >= 2) {
    GenericIfEntity::onAttribute(row.id);
  } else if (count == 1) {
    // A copy is needed: forwardKey is given the key by reference, and a listener may cause another
    // change that overwrites pending.key during the call.
    Ptr<GenericIf const> const key = pending.key;
    forwardKey(row, key);
  }
}

void EntityGenericIf::handleNotification() {
  AttributeId const id = takePending();
  actsm();
  TypeTable const* const t = table();
  if (id == AttrIds::kReplayAll || id == AttrIds::kReplayAllKeyless) {
    // The id was taken at the top, so it is put back for the base class, whose turn comes before
    // the table's own attributes.
    pendingIs(id);
    GenericIfEntity::handleNotification();
    if (!t) return;
    // Every attribute that changes, in id order, with a redispatch before each.
    for (U16 i = 0; i < t->sentCount; ++i) {
      redispatch();
      replay(*t->sentRows[i], id == AttrIds::kReplayAllKeyless);
    }
    return;
  }
  AttrRow const* const row = t ? t->row(id) : nullptr;
  if (row && row->sent()) {
    replay(*row, false);
    return;
  }
  // An id that no sent row claims is put back and left wholly to the base class.
  pendingIs(id);
  GenericIfEntity::handleNotification();
}

// ---------------------------------------------------------------------------------------------
// The descriptor of an entity with a table

TableEntityDescriptor::TableEntityDescriptor(TypeTable const& table, char const* shortName, VorType* base)
    : EntityDescriptor(Name(shortName), nullptr, base, 0), table_(table) {}

// A table without byName has no construction by name, and the base's version then throws that the
// operation is unsupported.
Ptr<Entity> TableEntityDescriptor::newEntity(Name const& name, Entity* dir) const {
  if (!table_.byName) return EntityDescriptor::newEntity(name, dir);
  return table_.byName(name);
}

Ptr<Entity> TableEntityDescriptor::newEntity(Ptr<NboAttrLog::In> const& in, U32, U32, Entity*) const {
  return table_.fromStream(*in);
}

Ptr<GenericIf> TableEntityDescriptor::genericIf(GenericIf const* from, bool isConst) const {
  if (!table_.fromList) return EntityDescriptor::genericIf(from, isConst);
  return listConstruct(table_, Ptr<GenericIf const>(from));
}

// The lookup stops after the name, so the position it reached is checked against the rest of the
// text. None yields a wrapper made from a null entity.
Ptr<GenericIf> TableEntityDescriptor::genericIf(String8 const& text, bool isConst) const {
  TextPos pos = text.begin();
  Ptr<Entity> const entity = sequenceToValueOfPtr(pos, text.end(), this);
  checkNoJunk(text, pos);
  return genericIf_(entity.ptr(), isConst);
}

Ptr<GenericIf> TableEntityDescriptor::genericIf_(PtrInterface* object, bool isConst) const {
  return table_.wrapper(dynamic_cast<Entity*>(object), isConst);
}

// Finds the row by the attribute's name, taking the first child row that matches, and leaves an
// attribute without one to the base class. The announcement itself is made by the owner's agent on
// this output.
void TableEntityDescriptor::childAttrLogIs(Ptr<VorAttr const> const& attr, Ptr<PtrInterface> const& child,
                                           Ptr<NboAttrLog::Out> const& out) const {
  AttrRow const* row = nullptr;
  if (attr) {
    table_.forEachModelRow([&](AttrRow const& r) {
      if (!row && (r.kind == AttrKind::children || r.kind == AttrKind::child) && attr->name().string() == r.name) row = &r;
    });
  }
  if (!row) {
    EntityDescriptor::childAttrLogIs(attr, child, out);
    return;
  }
  Entity* const c = child ? const_cast<Entity*>(child->vorAsEntity()) : nullptr;
  Entity* const owner = c ? c->parent() : nullptr;
  // The child must hang under this very row: it needs a parent, the row's id as its parent
  // attribute, and an owner whose table holds the same row object. A null child has no owner and
  // is refused here too.
  if (!owner || c->parentAttrId() != row->id || !owner->vorTable() || owner->vorTable()->row(row->id) != row) {
    throwInternalException(String8("attribute log: a child of ") + row->name + " without its parent");
  }
  Entity::VorNboAttrLogSa* const agent = owner->vorAgentOn(out.ptr());
  if (!out || !agent) {
    throwInternalException("attribute log: " + owner->fullName() + " has no agent on that output for its " + row->name);
  }
  agent->announceChild(*row, *c);
}

// The list only points into args, so args must stay alive until the table's function has built the
// entity.
Ptr<GenericIf> listConstruct(TypeTable const& table, Ptr<GenericIf const> const& args) {
  GenericIf::ArgList list(args);
  return genericIfOf(table.fromList(table, list).ptr(), false);
}

}  // namespace Vor
