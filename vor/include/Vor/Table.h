// The tables that drive every entity's facets.
//
// The model compiler writes, for each entity type, one row per attribute (AttrRow) and a table
// of the type (TypeTable). The runtime reads them to notify observers, to serve the reflective
// interface, to write and read the attribute log and to make the type's facets: what differs
// between attributes is data (the id, the kind, the dirty bit, the traits of the value and key
// types, the observer slot) and a few pointers to small functions instantiated from the templates
// below. A setter stays a typed function; the runtime takes over from there.
#pragma once

#include <cmath>
#include <concepts>
#include <tuple>
#include <type_traits>
#include <utility>

#include "Vor/EnumFrame.h"
#include "Vor/NboAttrLog.h"
#include "Vor/Text.h"
#include "Vor/Ptr.h"
#include "Vor/String.h"
#include "Vor/Types.h"
#include "Vor/VorType.h"

namespace Vor {

class Entity;
class AttrLogConnection;
class KeyedOps;
class ChildOps;

// The framework's attribute ids, named once.
namespace AttrIds {
inline constexpr AttributeId kFwkKey = 0;
inline constexpr AttributeId kName = 1;
inline constexpr AttributeId kParent = 2;
inline constexpr AttributeId kZeroReferences = 5;
inline constexpr AttributeId kIsNondestructing = 6;
inline constexpr AttributeId kSyncMode = 135;
inline constexpr AttributeId kVorParent = 136;
inline constexpr AttributeId kWrapped = 144;
inline constexpr AttributeId kHasAttrLogInterface = 154;
// An entity type's own attributes start here; a type derived from another model entity starts
// at kFirstDerived.
inline constexpr AttributeId kFirstOwn = 258;
inline constexpr AttributeId kFirstDerived = 386;
// The reflective replay of every attribute, with and without the last key of each collection.
inline constexpr AttributeId kReplayAll = -1;
inline constexpr AttributeId kReplayAllKeyless = -2;
}  // namespace AttrIds

// A callable passed down for the length of one call, without copying it.
template <class Signature>
class FunctionRef;
template <class R, class... A>
class FunctionRef<R(A...)> {
 public:
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef>)
  FunctionRef(F&& f)  // NOLINT: implicit by design
      : object_(const_cast<void*>(static_cast<void const*>(&f))),
        call_([](void* o, A... a) -> R { return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<A>(a)...); }) {}
  R operator()(A... a) const { return call_(object_, std::forward<A>(a)...); }

 private:
  void* object_;
  R (*call_)(void*, A...);
};

// ---------------------------------------------------------------------------------------------
// Value traits: what the runtime needs of a type that it holds only as `void const*`.

template <class E>
struct EnumInfoOf {
  // An enumeration declares `Info vorEnumInfo(E);` beside it; the declaration names its table.
  using type = decltype(vorEnumInfo(std::declval<E>()));
};

template <class T>
VorType* descriptorOf() {
  if constexpr (std::is_same_v<T, Name>) {
    return Name::_fwkType();
  } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, U8> || std::is_same_v<T, U16> ||
                       std::is_same_v<T, U32> || std::is_same_v<T, U64> || std::is_same_v<T, double> ||
                       std::is_same_v<T, String8>) {
    return Builtin<T>::_fwkType();
  } else if constexpr (std::is_enum_v<T>) {
    return EnumInfoOf<T>::type::fwkType();
  } else {
    return T::_fwkType();
  }
}

// The attribute-log form of a type: its writer, its reader, and its size when fixed (0 when the
// size varies).
template <class T>
struct Wire {
  static constexpr U32 kFixedSize = 0;
  static void write(Ptr<NboAttrLog::Out> const& out, T const& v) { out << v; }
  static T read(NboAttrLog::In& in) { return T(&in, StreamBogon()); }
};

template <>
struct Wire<bool> {
  static constexpr U32 kFixedSize = 1;
  static void write(Ptr<NboAttrLog::Out> const& out, bool v) { out->writeBool(v); }
  static bool read(NboAttrLog::In& in) { return in.nextBool(); }
};
template <>
struct Wire<U8> {
  static constexpr U32 kFixedSize = 1;
  static void write(Ptr<NboAttrLog::Out> const& out, U8 v) { out->writeU8(v); }
  static U8 read(NboAttrLog::In& in) { return in.nextU8(); }
};
template <>
struct Wire<U16> {
  static constexpr U32 kFixedSize = 2;
  static void write(Ptr<NboAttrLog::Out> const& out, U16 v) { out->writeU16(v); }
  static U16 read(NboAttrLog::In& in) { return in.nextU16(); }
};
template <>
struct Wire<U32> {
  static constexpr U32 kFixedSize = 4;
  static void write(Ptr<NboAttrLog::Out> const& out, U32 v) { out->writeU32(v); }
  static U32 read(NboAttrLog::In& in) { return in.nextU32(); }
};
template <>
struct Wire<U64> {
  static constexpr U32 kFixedSize = 8;
  static void write(Ptr<NboAttrLog::Out> const& out, U64 v) { out->writeU64(v); }
  static U64 read(NboAttrLog::In& in) { return in.nextU64(); }
};
// Doubles (and so seconds) vary in size on the log: their header is the variable kind.
template <>
struct Wire<double> {
  static constexpr U32 kFixedSize = 0;
  static void write(Ptr<NboAttrLog::Out> const& out, double v) { out->writeSeconds(v); }
  static double read(NboAttrLog::In& in) { return in.nextSeconds(); }
};
template <>
struct Wire<String8> {
  static constexpr U32 kFixedSize = 0;
  static void write(Ptr<NboAttrLog::Out> const& out, String8 const& v) { out->writeString(v); }
  static String8 read(NboAttrLog::In& in) { return in.nextString(); }
};
template <>
struct Wire<Name> {
  static constexpr U32 kFixedSize = 0;
  static void write(Ptr<NboAttrLog::Out> const& out, Name const& v) { out->writeString(v.string()); }
  static Name read(NboAttrLog::In& in) { return Name(in.nextString()); }
};

// Enumerations are 32 bits on the log, under the variable header; a number the enumeration does
// not declare is refused.
template <class E>
  requires std::is_enum_v<E>
struct Wire<E> {
  static constexpr U32 kFixedSize = 0;
  static void write(Ptr<NboAttrLog::Out> const& out, E v) { out->writeS32(static_cast<S32>(v)); }
  static E read(NboAttrLog::In& in) { return EnumOps<typename EnumInfoOf<E>::type>::instance(in.nextU32()); }
};

struct ValueTraits {
  VorType* (*descriptor)();
  U32 fixedSize;  // bytes on the log when fixed; 0 when the size varies
  // Writes one value to the output, which its writer takes counted.
  void (*write)(Ptr<NboAttrLog::Out> const& out, void const* value);
  // Reads one value and hands it to `take`. An enumeration's undeclared number is refused unless
  // `undeclared` is given: then it is handed over as received and *undeclared is set.
  void (*read)(NboAttrLog::In& in, bool* undeclared, FunctionRef<void(void const*)> take);
  bool (*equal)(void const* a, void const* b);
  String8 (*text)(void const* value);
  // References: whether an entity is of the referenced type.
  bool (*isA)(Entity const* entity);
  // Doubles, and values that hold one: the setter takes -0.0 and +0.0 for the same value, so a
  // received zero may find the other zero stored; a copy takes the received bits, that it be its
  // original's. Null for every type whose equality tells all its values apart.
  void (*mirror)(void* stored, void const* received) = nullptr;
};

namespace TraitsDetail {
template <class T>
void write(Ptr<NboAttrLog::Out> const& out, void const* value) {
  Wire<T>::write(out, *static_cast<T const*>(value));
}
template <class T>
void read(NboAttrLog::In& in, bool* undeclared, FunctionRef<void(void const*)> take) {
  if constexpr (std::is_enum_v<T>) {
    if (undeclared) {
      U32 const number = in.nextU32();
      T value;
      try {
        value = EnumOps<typename EnumInfoOf<T>::type>::instance(number);
      } catch (RangeException const&) {
        *undeclared = true;
        value = static_cast<T>(number);
      }
      take(&value);
      return;
    }
  }
  T const value = Wire<T>::read(in);
  take(&value);
}
template <class T>
bool equal(void const* a, void const* b) {
  return *static_cast<T const*>(a) == *static_cast<T const*>(b);
}
template <class T>
String8 text(void const* value) {
  using Vor::valueToStrep;
  return valueToStrep(*static_cast<T const*>(value));
}
template <class E>
bool isA(Entity const* entity) {
  return dynamic_cast<E const*>(entity) != nullptr;
}
inline void mirrorDouble(void* stored, void const* received) {
  double const r = *static_cast<double const*>(received);
  double& s = *static_cast<double*>(stored);
  if (s == r && !sameBits(s, r)) s = r;
}
// A value type that holds a double has the comparison of its bits the model compiler gives it.
template <class T>
concept HoldsSignedZeros = requires(T const& a) {
  { a.vorIdentical(a) } -> std::same_as<bool>;
};
template <class T>
void mirrorValue(void* stored, void const* received) {
  T const& r = *static_cast<T const*>(received);
  T& s = *static_cast<T*>(stored);
  if (s == r && !s.vorIdentical(r)) s = r;
}
template <class T>
constexpr auto mirrorOf() -> void (*)(void*, void const*) {
  if constexpr (std::is_same_v<T, double>) return &mirrorDouble;
  if constexpr (HoldsSignedZeros<T>) return &mirrorValue<T>;
  return nullptr;
}
}  // namespace TraitsDetail

template <class T>
inline constexpr ValueTraits valueTraits = {&descriptorOf<T>,          Wire<T>::kFixedSize,     &TraitsDetail::write<T>,
                                            &TraitsDetail::read<T>,    &TraitsDetail::equal<T>, &TraitsDetail::text<T>,
                                            nullptr,                   TraitsDetail::mirrorOf<T>()};
template <class E>
inline constexpr ValueTraits entityTraits = {&descriptorOf<E>, 0, nullptr, nullptr, nullptr, nullptr, &TraitsDetail::isA<E>};

// ---------------------------------------------------------------------------------------------
// Rows

enum class AttrKind : U8 {
  notice,           // a framework notice without a value (the last reference going away)
  scalar,           // a settable value, sent whole
  text,             // a settable text, sent in pieces
  reference,        // another entity, sent as its entity id on the connection
  constant,         // fixed by the type: read only, never sent
  ctorParam,        // fixed at construction: read only, carried in announcements
  valueCollection,  // values by key
  textCollection,   // texts by text keys, each value sent in pieces with its key whole in each
  children,         // child entities by key, made and held by the collection
  child,            // one child entity, made and held by the attribute
};

struct AttrRow {
  AttributeId id;
  char const* name;
  AttrKind kind;
  // A scalar that is also a constructor parameter: set like any scalar, and carried in its entity's
  // announcements like a fixed parameter. A flow-out's start never owes it, and it is neither sent
  // again by id nor in answer to a refused update: its value travels in the announcements. (It
  // takes the byte beside the kind: a row stays the size it was.)
  bool mutableParam;
  S16 bit;         // the attribute's bit in a flow-out's dirty set; -1 when it is not sent
  U16 slot;        // its descriptor among the type's attribute slots (filled at start-up)
  S16 flowIndex;   // a collection's place among the collections of the type (the base's first)
  ValueTraits const* value;
  ValueTraits const* key;
  // The observers' handler: `key` is the collection key, null otherwise.
  void (*notify)(PtrInterface::NotifieeConst& observer, void const* key);
  // The value as it is now: a scalar's or text's storage, a constant's value, a reference's
  // target (an Entity const*, or null).
  void const* (*get)(Entity const& entity);
  // Sets a scalar or text through its setter; a reference takes an Entity*.
  void (*set)(Entity& entity, void const* value);
  KeyedOps const* keyed;  // collections
  ChildOps const* child;  // a single child

  bool sent() const { return bit >= 0; }
  // A constructor parameter, fixed or mutable: the entity is made with it and announced with it.
  bool constructorParam() const { return kind == AttrKind::ctorParam || mutableParam; }
  bool keyedKind() const {
    return kind == AttrKind::valueCollection || kind == AttrKind::textCollection || kind == AttrKind::children;
  }
};

class GenericIf;
namespace NboAttrLog {
class FlowOut;
}

// What a reflective get or delete of a child that is absent answers, by its owner's type: none,
// or a wrapper of no entity, of the child's type.
enum class AbsentChild : U8 { none, emptyWrapper };

struct TypeTable {
  char const* qualifiedName;
  TypeTable const* base;    // the model entity the type derives from, if any
  AttributeId firstId;      // of the own rows
  AttrRow const* rows;      // the type's own attributes, in id order, constants included
  U16 rowCount;
  U16 bits;                 // the dirty bits of a flow-out: the base's, then the own
  S16 keyParam;             // the row of the constructor parameter that is the key; -1: the name
  VorAttr** slots;          // the attribute descriptors start-up looked up, for the read-only error
  // The attributes that are sent, in id order (isNondestructing, the base's, the own): what a
  // flow-out owes and what its pass goes over.
  AttrRow const* const* sentRows;
  U16 sentCount;

  // The type's facets.
  Ptr<Entity> (*fromStream)(NboAttrLog::In& in);  // an entity announced on the log
  Ptr<Entity> (*fromList)(TypeTable const& table, GenericIf::ArgList& args);  // null: no list constructor
  Ptr<Entity> (*byName)(Name const& name);        // null: the descriptor makes none by name
  Ptr<GenericIf> (*wrapper)(Entity* entity, bool isConst);
  // The agent of the type, made uncounted: whoever takes it takes its first count.
  PtrInterface* (*agent)(U32 bits, Entity& entity, AttrLogConnection* connection);
  Ptr<NboAttrLog::FlowOut> (*flowOut)(AttributeId start);
  // Whether a row of the type or of a base holds child entities (children or a single child): the
  // entity's last count removes them before it goes.
  bool holdsChildren = false;
  AbsentChild absentChild = AbsentChild::none;

  // The row of `id`: the framework's, the base's or the type's own; null when the type has none.
  AttrRow const* row(AttributeId id) const {
    if (id >= firstId && id - firstId < rowCount) return &rows[id - firstId];
    return rowOutside(id);
  }
  // The row of a received id, whose sign only says what the message does (a removal's id is
  // negated): the row of its magnitude. -2^31, which the wire admits, has a magnitude no row has.
  AttrRow const* rowOfMagnitude(AttributeId id) const {
    return row(static_cast<AttributeId>(id < 0 ? U32(0) - U32(id) : U32(id)));
  }
  // Every row in id order: the framework's isNondestructing, the base's rows, the own rows.
  template <class F>
  void forEachRow(F&& f) const {
    f(frameworkRow(AttrIds::kIsNondestructing));
    forEachModelRow(f);
  }
  template <class F>
  void forEachModelRow(F&& f) const {
    if (base) base->forEachModelRow(f);
    for (U16 i = 0; i < rowCount; ++i) f(rows[i]);
  }
  // The descriptor start-up kept for a row of this type or of a base.
  VorAttr* attrOf(AttrRow const& row) const;

  // The framework's rows every entity has: its last reference (5) and isNondestructing (6).
  static AttrRow const frameworkRows[2];
  // The row of an id outside the type's own: isNondestructing, or one of a base type's.
  AttrRow const* rowOutside(AttributeId id) const;
  static AttrRow const& frameworkRow(AttributeId id) {
    return id == AttrIds::kZeroReferences ? frameworkRows[0] : frameworkRows[1];
  }
};

// ---------------------------------------------------------------------------------------------
// The small functions a row points to, instantiated per member.

namespace Rows {

template <class T>
struct MemberOf;
template <class C, class T>
struct MemberOf<T C::*> {
  using Owner = C;
  using Type = T;
};

// A stored member's address.
template <auto M>
void const* field(Entity const& e) {
  using Owner = typename MemberOf<decltype(M)>::Owner;
  return &(static_cast<Owner const&>(e).*M);
}

// A counted reference's target.
template <auto M>
void const* target(Entity const& e) {
  using Owner = typename MemberOf<decltype(M)>::Owner;
  Entity const* const t = (static_cast<Owner const&>(e).*M).ptr();
  return t;
}

// A constant's value, made once.
template <auto F>
void const* constant(Entity const&) {
  static auto const value = F();
  return &value;
}

template <class T>
struct SetterOf;
template <class C, class P>
struct SetterOf<void (C::*)(P)> {
  using Owner = C;
  using Param = std::remove_cvref_t<P>;
};

// Calls a scalar's setter with the value at `v`.
template <auto S>
void setter(Entity& e, void const* v) {
  using Info = SetterOf<decltype(S)>;
  (static_cast<typename Info::Owner&>(e).*S)(*static_cast<typename Info::Param const*>(v));
}

template <class P>
struct PtrTarget;
template <class T>
struct PtrTarget<Ptr<T>> {
  using Type = T;
};

// Calls a reference's setter with the entity at `v` (already checked to be of its type).
template <auto S>
void referenceSetter(Entity& e, void const* v) {
  using Info = SetterOf<decltype(S)>;
  using Target = typename PtrTarget<typename Info::Param>::Type;
  Entity* const entity = const_cast<Entity*>(static_cast<Entity const*>(v));
  (static_cast<typename Info::Owner&>(e).*S)(Ptr<Target>(static_cast<Target*>(entity)));
}

template <class H>
struct HandlerOf;
template <class N>
struct HandlerOf<void (N::*)()> {
  using Observer = N;
};

// The observer `n` as one of type N. An entity's list holds only observers of its type or of a
// base type of it: an attribute of a derived level reaches only the observers of that level's type
// (null for the others, which are skipped without an error), every other attribute all of them.
template <class N>
N* observerOf(PtrInterface::NotifieeConst& n) {
  if constexpr (N::vorDerivedLevel) {
    return dynamic_cast<N*>(&n);
  } else {
    return &static_cast<N&>(n);
  }
}

// The observer slot: calls handler H of the observer.
template <auto H>
void notify(PtrInterface::NotifieeConst& n, void const*) {
  using Observer = typename HandlerOf<decltype(H)>::Observer;
  if (Observer* const o = observerOf<Observer>(n)) (o->*H)();
}

// The observer slot of a collection: calls the keyed handler H of the observer with the key.
template <class N, class K, void (N::*H)(K const&)>
void notifyKey(PtrInterface::NotifieeConst& n, void const* key) {
  if (N* const o = observerOf<N>(n)) (o->*H)(*static_cast<K const*>(key));
}

}  // namespace Rows

// ---------------------------------------------------------------------------------------------
// The facets a table makes.

namespace Make {

// An entity from the arguments of its announcement, in order.
template <class E, class... Args>
Ptr<Entity> fromStream(NboAttrLog::In& in) {
  // Braced: the arguments are read in order.
  return std::apply([](auto&&... a) { return Ptr<Entity>(new E(a...)); }, std::tuple<Args...>{Wire<Args>::read(in)...});
}

template <class E>
Ptr<Entity> byName(Name const& name) {
  return new E(name);
}

template <class W, class E>
Ptr<GenericIf> wrapper(Entity* entity, bool isConst) {
  Ptr<W> const w = new W(Ptr<E>(dynamic_cast<E*>(entity)), isConst);
  w->hasNotificationActiveIs(true);
  return w;
}

template <class A>
PtrInterface* agent(U32 bits, Entity& entity, AttrLogConnection* connection) {
  return new A(bits, &entity, connection);
}

template <class F>
Ptr<NboAttrLog::FlowOut> flowOut(AttributeId start) {
  return new F(start);
}

}  // namespace Make

}  // namespace Vor
