// The reflective facet of entities: wrappers over an entity, their generic listeners, deferred
// delivery of changes, attribute iterators, and the steps of a generated attributeOp.
#pragma once

#include <functional>
#include <tuple>
#include <utility>
#include <vector>

#include "Vor/Entity.h"
#include "Vor/GenericIf.h"
#include "Vor/NboAttrLog.h"
#include "Vor/Table.h"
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
  // The type's table, whose bases give its chain of model types; none for a type without one.
  virtual TypeTable const* table() const { return nullptr; }
  // The framework asks for a child's agent on an output; an owner's agent makes its children's
  // agents itself, so the descriptor makes none.
  virtual void childAttrLogIs(Ptr<VorAttr const> const&, Ptr<PtrInterface> const&, Ptr<NboAttrLog::Out> const&) const {}
  // A wrapper over `object`, which must be an entity of the type (else the wrapper holds none).
  virtual Ptr<GenericIf> genericIf_(PtrInterface* object, bool isConst) const;
  using VorType::genericIf;
  // The raw value of an entity type is the entity itself.
  Ptr<GenericIf> genericIf(void const* raw, bool isConst) const override;
};

// The reflective interface of `entity` through its type's descriptor; none for none.
Ptr<GenericIf> genericIfOf(Entity const* entity, bool isConst);
// The reflective interface of a child of the attribute `row` of a type with the table `owner`;
// for none, what the owner's type answers for an absent child (none, or a wrapper of no entity).
Ptr<GenericIf> childGenericIf(TypeTable const& owner, AttrRow const& row, Entity const* child, bool isConst);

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

// The reflective interface of an entity whose type has a table: every attribute is served from
// its row. A type's `GenericIf_` derives from it and adds its typed `obj()`.
class EntityGenericIf : public GenericIfEntity {
 public:
  EntityGenericIf(Ptr<Entity> entity, VorType const* type, bool isConst);
  ~EntityGenericIf() override;

  VorType const* type() const override { return type_; }
  // The entity, as the wrapper's type, as an entity or as a counted object; otherwise the type
  // error naming the type.
  void* voidPtrIs(VorType const* t) const override;
  AttributeId attributeId(Name const& name) const override;
  Ptr<GenericIf> attributeOp(AttributeOp const& op, Ptr<GenericIf const> const& operand,
                             Ptr<GenericIf> const& value) override;
  Ptr<AttributeIterator> attributeIteratorConst(AttributeId id) const override;
  Ptr<AttributeIterator> attributeIteratorKeyConst(AttributeId id, Ptr<GenericIf const> const& key) const override;
  Ptr<GenericIf> clone() override;
  Ptr<GenericIf const> clone() const override;
  void hasNotificationActiveIs(bool active) override;
  void vorDoZombieReactors(bool marked) override;
  Entity* entity() const override { return entity_.ptr(); }

  // A change of the entity, from the adapter: to the listeners, or recorded while deferred.
  void forward(AttrRow const& row, void const* key);

 protected:
  // Replays what deferred delivery recorded: one attribute, or every attribute in id order.
  void handleNotification() override;

 private:
  class Adapter;
  // The last key of a collection's deferred changes and how many there were.
  struct PendingKeys {
    AttributeId id;
    Ptr<GenericIf const> key;
    U8 count;
  };
  TypeTable const* table() const { return entity_ ? entity_->vorTable() : nullptr; }
  PendingKeys& pendingKeys(AttributeId id);
  void forwardKey(AttrRow const& row, Ptr<GenericIf const> const& key);
  void replay(AttrRow const& row, bool keyless);

  Ptr<Entity> entity_;
  VorType const* type_;
  Ptr<Adapter> adapter_;
  std::vector<PendingKeys> pendingKeys_;
};

// The descriptor of an entity type with a table: it makes entities and wrappers as the table
// says. A type's `_Type` derives from it.
class TableEntityDescriptor : public EntityDescriptor {
 public:
  TableEntityDescriptor(TypeTable const& table, char const* shortName, VorType* base);
  Ptr<Entity> newEntity(Name const& name, Entity* dir) const override;
  Ptr<Entity> newEntity(Ptr<NboAttrLog::In> const& in, U32 bits, U32 number, Entity* owner) const override;
  TypeTable const* table() const override { return &table_; }
  using EntityDescriptor::genericIf;
  // Built from an argument list (the list constructor of a type with a factory).
  Ptr<GenericIf> genericIf(GenericIf const* from, bool isConst) const override;
  Ptr<GenericIf> genericIf(String8 const& text, bool isConst) const override;
  Ptr<GenericIf> genericIf_(PtrInterface* object, bool isConst) const override;
  // For an attribute that holds children of the type (the first of that name): the child's agent
  // on `out`, made through its parent's agent there, which announces it. A child without its
  // parent, or whose parent has no agent on `out`, is refused with the internal error. Any other
  // attribute is the base's matter.
  void childAttrLogIs(Ptr<VorAttr const> const& attr, Ptr<PtrInterface> const& child,
                      Ptr<NboAttrLog::Out> const& out) const override;

 private:
  TypeTable const& table_;
};

// The reflective list constructor of a type with a factory: the constructor arguments by
// position, the entity's wrapper.
Ptr<GenericIf> listConstruct(TypeTable const& table, Ptr<GenericIf const> const& args);

namespace EntityOps {

void checkWritable(GenericIf::AttributeOp const& op, bool isConst);

// The key of a collection operation: the index wrapper's value of the key type, or the type error
// naming `missing` when there is none.
inline void const* key(Ptr<GenericIf const> const& operand, VorType const* keyType, char const* missing) {
  if (!operand) GenericIf::throwTypeException(missing);
  return operand->voidPtrIs(keyType);
}

// The arguments of a reflective creation, by the names given, each of its own type, in order.
template <class... T>
std::tuple<T const&...> nextArgs(GenericIf::ArgList& list, char const* const* names) {
  // Each name by its index (a counter advanced inside the expansion reads as unsequenced to the
  // compiler); braced, so that the arguments are taken in order.
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return std::tuple<T const&...>{list.next<T>(names[I], descriptorOf<T>())...};
  }(std::index_sequence_for<T...>{});
}

}  // namespace EntityOps

namespace Make {

// An entity from the list constructor's arguments: its name (or key) and its other constructor
// parameters, in order.
template <class E, class... Args>
Ptr<Entity> fromList(TypeTable const& table, GenericIf::ArgList& list) {
  char const* names[sizeof...(Args)] = {};
  std::size_t n = 0;
  if (table.keyParam < 0) names[n++] = "name";
  table.forEachModelRow([&](AttrRow const& row) {
    if (row.constructorParam() && n < sizeof...(Args)) names[n++] = row.name;
  });
  std::tuple<Args const&...> const args = EntityOps::nextArgs<Args...>(list, names);
  list.finish(E::_fwkType()->name().c_str());
  return std::apply([](Args const&... a) { return Ptr<Entity>(new E(a...)); }, args);
}

// The same, for a type whose list constructor takes only a name as its name: a first element of
// another type is refused as a missing one is, with the type error "name".
template <class E, class... Args>
Ptr<Entity> fromListNamed(TypeTable const& table, GenericIf::ArgList& list) {
  if (!list.nextIsOf(Name::_fwkType())) GenericIf::throwTypeException("name");
  return fromList<E, Args...>(table, list);
}

}  // namespace Make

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
  // An entity announced on the attribute log: its name.
  Ptr<Entity> newEntity(Ptr<NboAttrLog::In> const& in, U32, U32, Entity*) const override {
    return new E(Name(in->nextString()));
  }
  Ptr<GenericIf> genericIf_(PtrInterface* object, bool isConst) const override {
    return new PlainEntityGenericIf(Ptr<Entity>(dynamic_cast<E*>(object)), this, isConst);
  }
};

}  // namespace Vor
