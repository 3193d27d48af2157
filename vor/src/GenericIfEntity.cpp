#include "Vor/GenericIfEntity.h"

#include <algorithm>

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

Ptr<GenericIf> EntityDescriptor::genericIf(void const* raw, bool isConst) const {
  return genericIf_(static_cast<PtrInterface*>(const_cast<void*>(raw)), isConst);
}

Ptr<GenericIf> genericIfOf(Entity const* entity, bool isConst) {
  if (!entity) return nullptr;
  auto const* descriptor = dynamic_cast<EntityDescriptor const*>(entity->fwkType());
  if (!descriptor) GenericIf::throwTypeException(entity->name().string());
  return descriptor->genericIf_(const_cast<Entity*>(entity), isConst);
}

Ptr<Entity> sequenceToValueOfPtr(TextPos& pos, TextPos const& end, VorType const* type) {
  skipSpace(pos, end);
  static constexpr char kNone[] = "None";
  if (end - pos >= 4 && std::equal(kNone, kNone + 4, pos)) {
    pos += 4;
    return nullptr;
  }
  String8 const fullName = sequenceToValue(pos, end, static_cast<String8 const*>(nullptr));
  for (Entity* entity : Entity::liveEntities()) {
    if (entity->fwkType() == type && entity->fullName() == fullName) return entity;
  }
  throwRangeException("no " + type->name().string() + " named " + valueToStrep(fullName));
}

String8 GenericIfEntity::strRep() const {
  Entity const* e = entity();
  return e ? valueToStrep(e->fullName()) : String8("None");
}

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

bool GenericIfEntity::vorOnAttribute(AttributeId id) {
  if (!defer_) return false;
  pending_ = (pending_ == kNonePending || pending_ == id) ? id : -1;
  return true;
}

bool GenericIfEntity::vorOnAttribute(AttributeId id, U8& pendingKeys) {
  if (!defer_) return false;
  if (pendingKeys < 255) ++pendingKeys;
  pending_ = (pending_ == kNonePending || pending_ == id) ? id : -1;
  return true;
}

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

}  // namespace Vor
