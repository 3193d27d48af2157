// The steps of a unit's registration function: what it reports to the introspection reactor for
// each of its types. A generated registration function is a list of these calls.
#pragma once

#include <initializer_list>
#include <utility>

#include "Vor/VorType.h"

namespace Vor::Registration {

// The role of one attribute record: its flag pair and introspection flags.
struct RecordKind {
  VorAttr::AttrFlags flags;
  U32 introspection;
};

inline constexpr RecordKind entityAttribute{{0x220143, 0x1000400}, 2};
inline constexpr RecordKind virtualMutatorAttribute{{0x222143, 0x1000400}, 2};
inline constexpr RecordKind mutableConstructorParameter{{0x22014b, 0x1000400}, 2};
inline constexpr RecordKind entityReference{{0x8220143, 0x1000400}, 2};
inline constexpr RecordKind valueCollection{{0x1a20143, 0x1000400}, 2};
// A value collection keyed by a member of its values; with virtual members it carries the bit of
// virtual mutators (0x2000) too.
inline constexpr RecordKind memberKeyedCollection{{0x1a20143, 0x1000400}, 34};
inline constexpr RecordKind virtualMemberKeyedCollection{{0x1a22143, 0x1000400}, 34};
inline constexpr RecordKind instantiatingCollection{{0x9a20143, 0x11000400}, 34};
// The same as its owner's default collection.
inline constexpr RecordKind defaultInstantiatingCollection{{0x9a20143, 0x11000400}, 35};
inline constexpr RecordKind singleChild{{0x8220143, 0x11000400}, 2};
inline constexpr RecordKind constructorArgument{{0x220109, 0x40000400}, 2};
inline constexpr RecordKind settableConstructorArgument{{0x22010f, 0x400}, 2};
inline constexpr RecordKind settableValueAttribute{{0x220107, 0x400}, 2};
inline constexpr RecordKind constant{{0x220001, 0x40000410}, 0};
inline constexpr RecordKind derivedAttribute{{0x220001, 0x40000400}, 0};
inline constexpr RecordKind computedAttribute{{0x220001, 0x400}, 0};
inline constexpr RecordKind keyFunction{{0x20001, 0x400}, 8};
inline constexpr RecordKind modelFunction{{0x20001, 0x410}, 8};
inline constexpr RecordKind enumerator{{0x20001, 0x40200400}, 0};
inline constexpr RecordKind frameworkKey{{0x200001, 0x400}, 0};
inline constexpr RecordKind nondestructingFlag{{0x2043, 0x1000000}, 0};
inline constexpr RecordKind attributeLogMarker{{0x22001, 0x400}, 8};

enum class TypeKind { value, enumeration, entity };

using ArgList = std::initializer_list<std::pair<char const*, char const*>>;

class Report {
 public:
  explicit Report(IntrospectionReactor* reactor) : reactor_(reactor) {}

  void nameSpace(char const* name) { reactor_->handleNameSpace(Name(name)); }
  void scopeExit() { reactor_->handleScopeExit(); }

  // The type record: handleType, size, kind, generic-interface support.
  void type(VorType* type, VorType* base, U64 size, TypeKind kind);
  void constructorArg(VorType* type, char const* name, char const* typeString);
  // Copies every attribute of the base's queue for the derived type, appends and reports it.
  void copyBaseAttributes(VorType* type);
  // One defNoninstantiatingAttr record.
  void attr(VorType* owner, char const* name, VorType* type, VorType* keyType, RecordKind const& kind,
            AttributeId id);
  // A model function, by the attribute path: its arguments, then its introspection flags.
  void modelFunction(VorType* owner, char const* name, VorType* resultType, AttributeId id, ArgList args);
  // Names the attribute called "value", if the type has one, as the type's value attribute.
  void valueAttribute(VorType* type);
  // An instantiating collection, by the attribute path: the key type, the children's constructor
  // arguments, the name of their key, the value 0, then its introspection flags; `kind` is
  // instantiatingCollection or defaultInstantiatingCollection.
  void instantiatingCollection(VorType* owner, char const* name, VorType* childType, AttributeId id,
                               char const* keyName, VorType* keyType, ArgList childArgs, RecordKind const& kind);
  // Names the owner's attribute `name` (a collection reported before) its default collection.
  void defaultCollection(VorType* owner, char const* name);
  // A single child, by the attribute path: no key attribute and no key type; the child's
  // constructor arguments, then its introspection flags; `kind` is singleChild.
  void singleChild(VorType* owner, char const* name, VorType* childType, AttributeId id, ArgList childArgs,
                   RecordKind const& kind);
  // A value collection keyed by a member of its values, by the attribute path: the value type
  // fetched before the attribute is made, the key type after it, then the member's name and the
  // introspection flags; `kind` is memberKeyedCollection or virtualMemberKeyedCollection.
  void memberKeyedCollection(VorType* owner, char const* name, VorType* (*valueType)(), AttributeId id,
                             char const* keyName, VorType* (*keyType)(), RecordKind const& kind);

  // Keeps the dereference operators of a counted pointer to an entity type in the image.
  template <class T>
  static void forcePointerAccess() {
    static auto const star = &Ptr<T>::operator*;
    static auto const arrow = &Ptr<T>::operator->;
    forcePointerAccessH(&star);
    forcePointerAccessH(&arrow);
  }

 private:
  // An attribute by the attribute path that looks up no key attribute: made anew under its name,
  // given its arguments and introspection flags, queued and reported.
  void keylessAttr(VorType* owner, char const* name, VorType* type, RecordKind const& kind, AttributeId id, ArgList args);

  IntrospectionReactor* reactor_;
};

// The attribute descriptor of `name` on the type, or none; start-up keeps it for the type's agent.
VorAttr* lookUp(VorType* type, char const* name);

}  // namespace Vor::Registration
