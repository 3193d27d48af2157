/*
 * Fills in type descriptions at registration: a type is handed to the reactor and flagged, and its
 * attributes are then built on the owner's type attribute, queued on the owner and announced to
 * the reactor. Single children and model functions share the keyless path; collections also find
 * their key by name. Such look-ups see only what the type attribute holds at that moment, so the
 * order of the reports matters.
 */
#include "Vor/Registration.h"

namespace Vor::Registration {

void Report::type(VorType* type, VorType* base, U64 size, TypeKind kind) {
  reactor_->handleType(type, base);
  type->sizeIs(size);
  if (kind == TypeKind::entity) {
    type->isEntityIs(true);
  } else {
    // Every kind but entity counts as a value, so an enumeration carries both the value and the
    // enumeration flag.
    type->isValueIs(true);
    if (kind == TypeKind::enumeration) type->isEnumTypeIs(true);
  }
  type->hasGenericIfSupportIs(true);
}

void Report::constructorArg(VorType* type, char const* name, char const* typeString) {
  type->constructorArgNameQEnq(Name(name));
  type->constructorArgTypeQEnq(Name(typeString));
}

void Report::copyBaseAttributes(VorType* type) {
  // The walk works on a copy of the queue: the base's queue is not changed by it, but a copy is
  // cheap and keeps the walk independent of whatever the reports do.
  VorType::VorAttributeQ const baseQueue = type->base()->attributeQ();
  for (Ptr<VorAttr> const& attr : baseQueue) {
    // Each copy is derived for this type, so the queue entry and the announcement concern the
    // derived type's own attribute rather than the base's.
    Ptr<VorAttr> const copy = attr->derivedCopy(Ptr<VorType>(type));
    type->attributeQEnq(copy);
    reactor_->handleAttr(copy);
    reactor_->handleAttrContextExit();
  }
}

void Report::attr(VorType* owner, char const* name, VorType* type, VorType* keyType, RecordKind const& kind,
                  AttributeId id) {
  // Here the reactor is given the whole description; unlike the paths below, nothing is queued on
  // the owner directly.
  reactor_->defNoninstantiatingAttr(owner, Name(name), type, keyType, kind.flags, kind.introspection, id);
}

void Report::keylessAttr(VorType* owner, char const* name, VorType* type, RecordKind const& kind, AttributeId id,
                         ArgList args) {
  VorAttr* const typeAttr = owner->typeAttr();
  // An attribute already held under this name goes first, so that the new one is made from this
  // report's type, flags and id.
  typeAttr->attrDel(Name(name));
  Ptr<VorAttr> const attr = typeAttr->attrIs(Name(name), type, nullptr, nullptr, kind.flags, id);
  for (auto const& [argName, argType] : args) {
    attr->argNameQEnq(Name(argName));
    attr->argTypeQEnq(Name(argType));
  }
  attr->introspectionFlagsIs(kind.introspection);
  // Queued and announced last, once arguments and introspection flags are set, so that the reactor
  // is handed a filled-in attribute.
  owner->attributeQEnq(attr);
  reactor_->handleAttr(attr);
  reactor_->handleAttrContextExit();
}

void Report::modelFunction(VorType* owner, char const* name, VorType* resultType, AttributeId id, ArgList args) {
  keylessAttr(owner, name, resultType, Registration::modelFunction, id, args);
}

void Report::singleChild(VorType* owner, char const* name, VorType* childType, AttributeId id, ArgList childArgs,
                         RecordKind const& kind) {
  keylessAttr(owner, name, childType, kind, id, childArgs);
}

void Report::instantiatingCollection(VorType* owner, char const* name, VorType* childType, AttributeId id,
                                     char const* keyName, VorType* keyType, ArgList childArgs, RecordKind const& kind) {
  VorAttr* const typeAttr = owner->typeAttr();
  typeAttr->attrDel(Name(name));
  Ptr<VorAttr> const key = typeAttr->attr(Name(keyName));
  Ptr<VorAttr> const attr = typeAttr->attrIs(Name(name), childType, key, nullptr, kind.flags, id);
  // The key's type comes from the caller, not from the key attribute found above.
  attr->keyTypeIs(keyType);
  for (auto const& [argName, argType] : childArgs) {
    attr->argNameQEnq(Name(argName));
    attr->argTypeQEnq(Name(argType));
  }
  attr->keyAttrNameIs(Name(keyName));
  attr->instantiatingIs(0);
  attr->introspectionFlagsIs(kind.introspection);
  owner->attributeQEnq(attr);
  reactor_->handleAttr(attr);
  reactor_->handleAttrContextExit();
}

void Report::defaultCollection(VorType* owner, char const* name) {
  owner->defaultCollectionIs(owner->typeAttr()->attr(Name(name)));
}

void Report::memberKeyedCollection(VorType* owner, char const* name, VorType* (*valueType)(), AttributeId id,
                                   char const* keyName, VorType* (*keyType)(), RecordKind const& kind) {
  // The look-ups are made on the owner's own type attribute, and their results are not examined.
  VorAttr* const typeAttr = owner->typeAttr();
  typeAttr->attrDel(Name(name));
  Ptr<VorAttr> const key = typeAttr->attr(Name(keyName));
  // The types arrive as functions and are resolved only now: the value's before the attribute is
  // made, the key's after.
  VorType* const type = valueType();
  Ptr<VorAttr> const attr = typeAttr->attrIs(Name(name), type, key, nullptr, kind.flags, id);
  attr->keyTypeIs(keyType());
  attr->keyAttrNameIs(Name(keyName));
  attr->introspectionFlagsIs(kind.introspection);
  owner->attributeQEnq(attr);
  reactor_->handleAttr(attr);
  reactor_->handleAttrContextExit();
}

// The raw pointer carries no count, so it is good only while something else holds the attribute.
VorAttr* lookUp(VorType* type, char const* name) { return type->typeAttr()->attr(Name(name)).ptr(); }

void Report::valueAttribute(VorType* type) { type->valAttrIs(type->typeAttr()->attr(Name("value"))); }

}  // namespace Vor::Registration
