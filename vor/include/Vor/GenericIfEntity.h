// The reflective facet of entities: wrappers over an entity, their generic listeners, deferred
// delivery of changes, attribute iterators, and the steps of a generated attributeOp.
#pragma once

#include <functional>
#include <vector>

#include "Vor/Entity.h"
#include "Vor/GenericIf.h"
#include "Vor/NboAttrLog.h"
#include "Vor/VorType.h"

namespace Vor {

// Descriptor of an entity type: makes entities and wrappers of them.
class EntityDescriptor : public VorType {
 public:
  using VorType::VorType;
  // A new entity of the type with that name; `dir` is where it is made, if anywhere.
  virtual Ptr<Entity> newEntity(Name const& name, Entity* dir) const;
  // A new entity from an announcement on the attribute log.
  virtual Ptr<Entity> newEntity(Ptr<NboAttrLog::In> const& in, U32 bits, U32 number, Entity* owner) const;
  // A wrapper over `object`, which must be an entity of the type (else the wrapper holds none).
  virtual Ptr<GenericIf> genericIf_(PtrInterface* object, bool isConst) const;
  using VorType::genericIf;
  // The raw value of an entity type is the entity itself.
  Ptr<GenericIf> genericIf(void const* raw, bool isConst) const override;
};

// The reflective interface of `entity` through its type's descriptor; none for none.
Ptr<GenericIf> genericIfOf(Entity const* entity, bool isConst);

// Reads an entity reference from text: None, or the quoted full name of a live root entity whose
// type is `type`. A name that names no such entity is refused.
Ptr<Entity> sequenceToValueOfPtr(TextPos& pos, TextPos const& end, VorType const* type);

class GenericIfEntity : public GenericIf {
 public:
  // Told of every change that reaches the wrapper.
  class Listener : public VFPtrInterface {
   public:
    virtual void onAttribute(AttributeId) {}
    virtual void onAttribute(AttributeId, Ptr<GenericIf const> const&) {}
  };

  // A position in a collection of the entity.
  class AttributeIterator : public VFPtrInterface {
   public:
    virtual bool nonNull() const = 0;
    virtual Ptr<GenericIf> iterKey() const = 0;
    virtual Ptr<GenericIf> iterObj() const = 0;
    virtual void iterInc() = 0;
    virtual Ptr<AttributeIterator> iterClone() const = 0;
  };

  explicit GenericIfEntity(bool isConst) : isConst_(isConst) {}

  bool isConst() const { return isConst_; }
  String8 strRep() const override;

  // The framework's own attributes: isNondestructing (6); everything else is unknown.
  Ptr<GenericIf> attributeOp(AttributeOp const& op, Ptr<GenericIf const> const& operand,
                             Ptr<GenericIf> const& value) override;
  virtual Ptr<AttributeIterator> attributeIteratorConst(AttributeId id) const;
  virtual Ptr<AttributeIterator> attributeIteratorKeyConst(AttributeId id, Ptr<GenericIf const> const& key) const;

  void listenerIs(Ptr<Listener> const& listener);
  void listenerDel(Ptr<Listener> const& listener);

  // Deferred delivery: while on, changes are recorded (vorOnAttribute answers true) and reach the
  // listeners when the process calls deliverNotifications, through handleNotification.
  void deferNotificationsIs(bool defer) { defer_ = defer; }
  void deliverNotifications();
  // The pending attribute id: none, one id, or -1 for several attributes.
  static constexpr AttributeId kNonePending = -1000;
  AttributeId pendingAttributeId() const { return pending_; }

  virtual Entity* entity() const = 0;

  // A handler of an observer of the wrapper threw while attribute `id` was notified; the entity
  // behind the wrapper lost its last reference.
  virtual void onNotificationException(AttributeId id) { lastNotificationException_ = id; }
  virtual void onZeroReferences() { entityGone_ = true; }
  AttributeId lastNotificationException() const { return lastNotificationException_; }
  bool entityGone() const { return entityGone_; }

 protected:
  // Records a change of `id` when delivery is deferred; `pendingKeys` counts the keys of a
  // collection change. Answers whether the change was taken for later.
  bool vorOnAttribute(AttributeId id);
  bool vorOnAttribute(AttributeId id, U8& pendingKeys);
  void actsm() {}
  void redispatch() {}
  void onAttribute(AttributeId id);
  void onAttribute(AttributeId id, Ptr<GenericIf const> const& key);
  // Replays what was deferred; the framework's part clears the pending id.
  virtual void handleNotification() { pending_ = kNonePending; }
  AttributeId takePending() {
    AttributeId const id = pending_;
    pending_ = kNonePending;
    return id;
  }
  void pendingIs(AttributeId id) { pending_ = id; }

  // A scalar change: to the listeners unless deferred.
  void vorForward(AttributeId id) {
    if (vorOnAttribute(id)) return;
    actsm();
    onAttribute(id);
  }

  bool const isConst_;

 private:
  std::vector<Ptr<Listener>> listeners_;
  AttributeId lastNotificationException_ = 0;
  bool entityGone_ = false;
  bool defer_ = false;
  AttributeId pending_ = kNonePending;
};

// An iterator over a collection map. It keeps the entity alive and finds its place again when the
// map changes under it.
template <class Map, class KeyOf, class ObjOf>
class MapIterator : public GenericIfEntity::AttributeIterator {
 public:
  MapIterator(Ptr<Entity const> owner, Map const& map, typename Map::const_iterator at, KeyOf keyOf, ObjOf objOf)
      : owner_(std::move(owner)), map_(&map), at_(at), keyOf_(keyOf), objOf_(objOf) {}
  bool nonNull() const override { return at_ != map_->end(); }
  Ptr<GenericIf> iterKey() const override { return nonNull() ? keyOf_(at_->key) : nullptr; }
  Ptr<GenericIf> iterObj() const override { return nonNull() ? objOf_(at_->value) : nullptr; }
  void iterInc() override {
    if (nonNull()) ++at_;
  }
  Ptr<GenericIfEntity::AttributeIterator> iterClone() const override { return new MapIterator(*this); }

 private:
  Ptr<Entity const> owner_;
  Map const* map_;
  typename Map::const_iterator at_;
  KeyOf keyOf_;
  ObjOf objOf_;
};

template <class Map, class KeyOf, class ObjOf>
Ptr<GenericIfEntity::AttributeIterator> mapIterator(Entity const* owner, Map const& map,
                                                    typename Map::const_iterator at, KeyOf keyOf, ObjOf objOf) {
  return new MapIterator<Map, KeyOf, ObjOf>(Ptr<Entity const>(owner), map, at, keyOf, objOf);
}

// Steps of an entity wrapper's attributeOp, per kind of attribute. The const test and the
// hand-off of ids the type does not serve come first, in the generated switch.
namespace EntityOps {

void checkWritable(GenericIf::AttributeOp const& op, bool isConst);

// The key of a collection operation: the index wrapper's value of the key type, or the type error
// naming `missing` when there is none.
template <class K>
K const& key(Ptr<GenericIf const> const& operand, VorType const* keyType, char const* missing) {
  if (!operand) GenericIf::throwTypeException(missing);
  return *static_cast<K const*>(operand->voidPtrIs(keyType));
}

// A settable scalar: get, or set through the setter (which applies the no-change rule).
template <class T, class Setter>
Ptr<GenericIf> scalar(GenericIf::AttributeOp const& op, Ptr<GenericIf const> const& operand,
                      Ptr<GenericIf> const& value, char const* name, VorType const* type, T const& current,
                      bool isConst, Setter&& setter) {
  if (operand) GenericIf::throwBadIndexAttrException(name);
  if (op.opId == GenericIf::opGet) return wrap(type, current, isConst);
  if (op.opId != GenericIf::opSet) GenericIf::throwOpNotSupportedException(name, op.opId, false);
  if (!value) GenericIf::throwTypeException(name);
  setter(*static_cast<T const*>(value->voidPtrIs(type)));
  return nullptr;
}

// A reference to another entity: get gives the referenced entity's own reflective interface; set
// with no value clears the reference.
template <class E, class Setter>
Ptr<GenericIf> reference(GenericIf::AttributeOp const& op, Ptr<GenericIf const> const& operand,
                         Ptr<GenericIf> const& value, char const* name, VorType const* type, Ptr<E> const& current,
                         bool isConst, Setter&& setter) {
  if (operand) GenericIf::throwBadIndexAttrException(name);
  if (op.opId == GenericIf::opGet) return genericIfOf(current.ptr(), isConst);
  if (op.opId != GenericIf::opSet) GenericIf::throwOpNotSupportedException(name, op.opId, false);
  setter(value ? Ptr<E>(static_cast<E*>(value->voidPtrIs(type))) : Ptr<E>());
  return nullptr;
}

// A constant, or a value fixed at construction: get only.
template <class T>
Ptr<GenericIf> constant(GenericIf::AttributeOp const& op, Ptr<GenericIf const> const& operand, char const* name,
                        VorType const* type, T const& value, bool isConst) {
  if (operand) GenericIf::throwBadIndexAttrException(name);
  if (op.opId != GenericIf::opGet) GenericIf::throwOpNotSupportedException(name, op.opId, false);
  return wrap(type, value, isConst);
}

// A value collection. 0, 3, 128 and 129 take the key from the index ("vor_index" when missing);
// 1 and 2 read the counts; anything else is not supported.
template <class K, class V, class Set, class Del>
Ptr<GenericIf> valueCollection(GenericIf::AttributeOp const& op, Ptr<GenericIf const> const& operand,
                               Ptr<GenericIf> const& value, char const* name, VorType const* keyType,
                               VorType const* valueType, ValueCollection<K, V> const& collection, bool isConst,
                               Set&& set, Del&& del) {
  switch (op.opId) {
    case GenericIf::opCount: return wrap(Builtin<U32>::_fwkType(), collection.size(), isConst);
    case GenericIf::opModCount: return wrap(Builtin<U32>::_fwkType(), collection.modCount(), isConst);
    case GenericIf::opGet:
      return wrap(valueType, collection.get(key<K>(operand, keyType, "vor_index")), isConst);
    case GenericIf::opContains:
      return wrap(Builtin<bool>::_fwkType(), collection.contains(key<K>(operand, keyType, "vor_index")), isConst);
    case GenericIf::opSet: {
      K const& k = key<K>(operand, keyType, "vor_index");
      if (!value) GenericIf::throwTypeException(name);
      set(k, *static_cast<V const*>(value->voidPtrIs(valueType)));
      return nullptr;
    }
    case GenericIf::opDel:
      return wrap(valueType, V(del(key<K>(operand, keyType, "vor_index"))), isConst);
    default: GenericIf::throwOpNotSupportedException(name, op.opId, false);
  }
}

// An instantiating collection: 0 the child's wrapper, 1 and 2 the counts, 3 contains, 128 finds or
// creates from an argument list of the child's constructor arguments, 129 removes. A missing key
// raises the type error naming the children's key (`keyName`).
template <class K, class Child, class Del, class Create>
Ptr<GenericIf> childCollection(GenericIf::AttributeOp const& op, Ptr<GenericIf const> const& operand,
                               Ptr<GenericIf> const& value, char const* name, char const* keyName,
                               VorType const* keyType, ChildCollection<K, Child> const& collection, bool isConst,
                               Del&& del, Create&& create) {
  switch (op.opId) {
    case GenericIf::opCount: return wrap(Builtin<U32>::_fwkType(), collection.size(), isConst);
    case GenericIf::opModCount: return wrap(Builtin<U32>::_fwkType(), collection.modCount(), isConst);
    case GenericIf::opGet: return genericIfOf(collection.get(key<K>(operand, keyType, keyName)), isConst);
    case GenericIf::opContains:
      return wrap(Builtin<bool>::_fwkType(), collection.contains(key<K>(operand, keyType, keyName)), isConst);
    case GenericIf::opSet: {
      if (operand) GenericIf::throwBadIndexAttrException(name);
      GenericIf::ArgList args(value);
      return genericIfOf(create(args).ptr(), isConst);
    }
    case GenericIf::opDel: return genericIfOf(del(key<K>(operand, keyType, keyName)).ptr(), isConst);
    default: GenericIf::throwOpNotSupportedException(name, op.opId, false);
  }
}

}  // namespace EntityOps

}  // namespace Vor

namespace Vor {

// The reflective interface of an entity type without generated facets: the framework's own
// attributes only.
class PlainEntityGenericIf : public GenericIfEntity {
 public:
  PlainEntityGenericIf(Ptr<Entity> entity, VorType const* type, bool isConst)
      : GenericIfEntity(isConst), entity_(std::move(entity)), type_(type) {
    hasNotificationActiveIs(true);
  }
  VorType const* type() const override { return type_; }
  void* voidPtrIs(VorType const* t) const override {
    if (t != type_ && t != Entity::_fwkType() && t != PtrInterface::_fwkType()) throwTypeException(type_->name().string());
    return entity_.ptr();
  }
  Entity* entity() const override { return entity_.ptr(); }
  Ptr<GenericIf> clone() override { return new PlainEntityGenericIf(entity_, type_, isConst_); }
  Ptr<GenericIf const> clone() const override { return new PlainEntityGenericIf(entity_, type_, isConst_); }

 private:
  Ptr<Entity> entity_;
  VorType const* type_;
};

// The descriptor of such an entity type E (constructed from a name).
template <class E>
class PlainEntityDescriptor : public EntityDescriptor {
 public:
  explicit PlainEntityDescriptor(char const* shortName)
      : EntityDescriptor(Name(shortName), nullptr, Entity::_fwkType(), kEntity | kGenericIfSupport) {}
  Ptr<Entity> newEntity(Name const& name, Entity*) const override { return new E(name); }
  Ptr<GenericIf> genericIf_(PtrInterface* object, bool isConst) const override {
    return new PlainEntityGenericIf(Ptr<Entity>(dynamic_cast<E*>(object)), this, isConst);
  }
};

}  // namespace Vor
