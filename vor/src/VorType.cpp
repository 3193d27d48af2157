/*
 * Keeps the run-time descriptions of types: VorType descriptors, the VorAttr entries hanging off
 * them, and a pair of process-wide maps between qualified names and descriptors. Registration code
 * drives the IntrospectionReactor and the setters here, and while the trace is armed most of those
 * calls leave a line in it. Each descriptor owns a type attribute whose name map answers attribute
 * lookups, while a separate queue on the descriptor keeps declaration order. The last part builds
 * the descriptors of the built-in value types and registers them during static initialization.
 */
#include "Vor/VorType.h"

#include <functional>
#include <map>
#include <sstream>

namespace Vor {

// ---------------------------------------------------------------------------------------------
// Introspection trace. Lines are rendered when read, so that descriptors show the qualified names
// under which start-up entered them in the type tree, even when the report came earlier.

namespace {

// pending is the real record; rendered is only the buffer behind the reference that lines()
// returns.
struct TraceState {
  bool armed = false;
  std::vector<std::function<std::string()>> pending;
  std::vector<std::string> rendered;
};

TraceState& traceState() {
  static TraceState state;
  return state;
}

// Accepts null, which qualifiedName does not, so optional bases, key types and related attributes
// can be passed straight in.
std::string nameOf(VorType const* t) { return t ? VorType::qualifiedName(t).string().stdString() : "none"; }

std::string nameOf(Ptr<VorAttr> const& a) {
  return a ? nameOf(a->owner()) + "." + a->name().string().stdString() : "none";
}

std::string hex(U32 v) {
  std::ostringstream os;
  os << "0x" << std::hex << v;
  return os.str();
}

// Arming is tested when the event happens, not when it is read: events met while disarmed are
// lost, and disarming keeps those already queued. The closures run later, so whatever they capture
// by pointer, this included, must still be alive when lines() is called.
void note(std::function<std::string()> render) {
  if (traceState().armed) traceState().pending.push_back(std::move(render));
}

// A function-local static is built on first use, so registrations made by static initializers in
// other translation units find a constructed map.
std::map<Name, VorType const*>& typeTree() {
  static std::map<Name, VorType const*> tree;
  return tree;
}

std::map<VorType const*, Name>& qualifiedNames() {
  static std::map<VorType const*, Name> names;
  return names;
}

}  // namespace

void IntrospectionTrace::armedIs(bool armed) { traceState().armed = armed; }
bool IntrospectionTrace::armed() { return traceState().armed; }
void IntrospectionTrace::clear() {
  traceState().pending.clear();
  traceState().rendered.clear();
}
void IntrospectionTrace::note(std::string line) {
  // The qualifier is needed: inside this class a plain note would find the member itself, which
  // takes a string.
  Vor::note([line = std::move(line)] { return line; });
}
// Renders the whole queue anew on each call and leaves it in place. A type reported before
// typeNodeIs shows its plain name if read then, and its qualified name if read afterwards. The
// returned reference is overwritten by the next call and emptied by clear().
std::vector<std::string> const& IntrospectionTrace::lines() {
  auto& s = traceState();
  s.rendered.clear();
  for (auto const& render : s.pending) s.rendered.push_back(render());
  return s.rendered;
}

// ---------------------------------------------------------------------------------------------
// VorType

VorType::VorType(Name const& name, VorType const* scope, VorType* base, U64 flags)
    : name_(name), scope_(scope), base_(base), flags_(flags) {
  // The descriptor is both owner and type of this attribute, which serves as the root for lookups
  // by attribute name; see attr() and attrInsert().
  typeAttr_ = new VorAttr(this, name, this, nullptr, {0, 0}, 0);
  // Uses name_ rather than nameOf, so this line shows the unqualified name even after the type has
  // entered the tree.
  Vor::note([this] { return "newDescriptor " + name_.string().stdString(); });
}

VorType::~VorType() = default;

void VorType::sizeIs(U64 size) {
  size_ = size;
  Vor::note([this, size] { return "sizeIs " + nameOf(this) + " " + std::to_string(size); });
}

// Sets or clears just the given bits: with flags_ 5 and bit 2, on gives 7, and off then gives 5
// again. The closure keeps the pointer what, not a copy of its text, so pass a string literal or
// something that lives as long.
void VorType::typeFlagIs(U64 bit, bool on, char const* what) {
  flags_ = on ? (flags_ | bit) : (flags_ & ~bit);
  Vor::note([this, on, what] { return std::string(what) + " " + nameOf(this) + (on ? " true" : " false"); });
}

void VorType::constructorArgNameQEnq(Name const& name) {
  ctorArgNames_.push_back(name);
  Vor::note([this, name] { return "constructorArgNameQEnq " + nameOf(this) + " " + name.string().stdString(); });
}

void VorType::constructorArgTypeQEnq(Name const& typeName) {
  ctorArgTypes_.push_back(typeName);
  Vor::note([this, typeName] { return "constructorArgTypeQEnq " + nameOf(this) + " " + typeName.string().stdString(); });
}

// Appends to the ordered queue only. Lookup by name goes through typeAttr(), so an attribute that
// must be found both ways also needs attrInsert, as in defNoninstantiatingAttr.
void VorType::attributeQEnq(Ptr<VorAttr> const& attr) {
  attributeQ_.push_back(attr);
  Vor::note([this, attr] { return "attributeQEnq " + nameOf(this) + " " + attr->name().string().stdString(); });
}

void VorType::valAttrIs(Ptr<VorAttr> const& attr) {
  valAttr_ = attr;
  Vor::note([this, attr] { return "valAttrIs " + nameOf(this) + " " + nameOf(attr); });
}

void VorType::defaultCollectionIs(Ptr<VorAttr> const& attr) {
  defaultCollection_ = attr;
  Vor::note([this, attr] { return "defaultCollectionIs " + nameOf(this) + " " + nameOf(attr); });
}

void VorType::derivedTypeQEnq(Ptr<VorType> const& derived) { derived_.push_back(derived.ptr()); }

// The three base overloads refuse every request; a descriptor supports just the sources whose
// overload it overrides.
Ptr<GenericIf> VorType::genericIf(void const*, bool) const {
  GenericIf::throwOpNotSupportedException(name_.string(), GenericIf::opGet, false);
}
Ptr<GenericIf> VorType::genericIf(GenericIf const*, bool) const {
  GenericIf::throwOpNotSupportedException(name_.string(), GenericIf::opGet, false);
}
Ptr<GenericIf> VorType::genericIf(String8 const&, bool) const {
  GenericIf::throwOpNotSupportedException(name_.string(), GenericIf::opGet, false);
}

// Writes both directions. Entering a second type under a used name redirects typeNode to the
// newcomer, while the earlier type keeps its reverse entry and still reports that name.
void VorType::typeNodeIs(VorType const* type, Name const& qualifiedName) {
  typeTree()[qualifiedName] = type;
  qualifiedNames()[type] = qualifiedName;
  Vor::note([qualifiedName] { return "typeNodeIs " + qualifiedName.string().stdString(); });
}

VorType const* VorType::typeNode(Name const& qualifiedName) {
  auto const it = typeTree().find(qualifiedName);
  return it == typeTree().end() ? nullptr : it->second;
}

// Falls back to the type's own name until typeNodeIs has run for it. The type must not be null.
Name VorType::qualifiedName(VorType const* type) {
  auto const it = qualifiedNames().find(type);
  return it == qualifiedNames().end() ? type->name() : it->second;
}

// ---------------------------------------------------------------------------------------------
// VorAttr

VorAttr::VorAttrIntrospectionFlags::VorAttrIntrospectionFlags(U32 value) : value_(static_cast<U8>(value)) {
  // Tests the full argument rather than the narrowed byte: 0x100 would be stored as 0, yet it
  // still throws. 0x3f is the largest value accepted.
  if (value > 0x3f) throwRangeException("VorAttrIntrospectionFlags::value > 0x3f not allowed");
}

VorAttr::VorAttr(VorType* owner, Name name, VorType* type, VorType* keyType, AttrFlags flags, AttributeId id)
    : owner_(owner), name_(std::move(name)), type_(type), keyType_(keyType), flags_(flags), id_(id) {}

Ptr<VorAttr> VorAttr::attr(Name const& name) const {
  auto const it = byName_.find(name);
  Ptr<VorAttr> found = it == byName_.end() ? nullptr : it->second;
  Vor::note([this, name, found] {
    return "attr " + nameOf(owner_) + " " + name.string().stdString() + (found ? " found" : " none");
  });
  return found;
}

// The request is traced even when nothing matches. Only the name map changes; the owner's
// attribute queue keeps its entry, and the returned Ptr keeps the removed attribute alive for the
// caller.
Ptr<VorAttr> VorAttr::attrDel(Name const& name) {
  Vor::note([this, name] { return "attrDel " + nameOf(owner_) + " " + name.string().stdString(); });
  auto const it = byName_.find(name);
  if (it == byName_.end()) return nullptr;
  Ptr<VorAttr> removed = it->second;
  byName_.erase(it);
  return removed;
}

// Creates a sibling under the same owner and replaces any entry of that name in this map. The key
// type starts as null, to be set through keyTypeIs, and the owner's attribute queue is not
// touched.
Ptr<VorAttr> VorAttr::attrIs(Name const& name, VorType* type, Ptr<VorAttr> const& related1,
                             Ptr<VorAttr> const& related2, AttrFlags flags, AttributeId id) {
  Ptr<VorAttr> attr = new VorAttr(owner_, name, type, nullptr, flags, id);
  attr->related1_ = related1;
  attr->related2_ = related2;
  byName_[name] = attr;
  Vor::note([this, name, type, related1, related2, flags, id] {
    return "attrIs " + nameOf(owner_) + " " + name.string().stdString() + " type=" + nameOf(type) +
           " related=" + nameOf(related1) + "/" + nameOf(related2) + " flags=" + hex(flags.low) + "/" +
           hex(flags.high) + " id=" + std::to_string(id);
  });
  return attr;
}

// Replaces an entry with the same name and, unlike attrIs, leaves no trace line.
void VorAttr::attrInsert(Ptr<VorAttr> const& attr) { byName_[attr->name()] = attr; }

void VorAttr::keyTypeIs(VorType* keyType) {
  keyType_ = keyType;
  Vor::note([this, keyType] { return "keyTypeIs " + name_.string().stdString() + " " + nameOf(keyType); });
}
void VorAttr::argNameQEnq(Name const& name) {
  argNames_.push_back(name);
  Vor::note([this, name] { return "argNameQEnq " + name_.string().stdString() + " " + name.string().stdString(); });
}
void VorAttr::argTypeQEnq(Name const& typeName) {
  argTypes_.push_back(typeName);
  Vor::note([this, typeName] { return "argTypeQEnq " + name_.string().stdString() + " " + typeName.string().stdString(); });
}
void VorAttr::keyAttrNameIs(Name const& name) {
  keyAttrName_ = name;
  Vor::note([this, name] { return "keyAttrNameIs " + name_.string().stdString() + " " + name.string().stdString(); });
}
void VorAttr::instantiatingIs(U32 value) {
  instantiating_ = value;
  Vor::note([this, value] { return "instantiatingIs " + name_.string().stdString() + " " + std::to_string(value); });
}
void VorAttr::introspectionFlagsIs(VorAttrIntrospectionFlags flags) {
  introspection_ = flags.value();
  Vor::note([this, flags] {
    return "introspectionFlagsIs " + name_.string().stdString() + " " + std::to_string(flags.value());
  });
}

// Re-homes an inherited attribute: the copy belongs to the derived type and is entered in that
// type's name map, displacing a same-named entry there. Types and related attributes are shared
// with the source, not duplicated. The source's own name map is not carried over, and nothing is
// traced.
Ptr<VorAttr> VorAttr::derivedCopy(Ptr<VorType> const& derived) const {
  Ptr<VorAttr> copy = new VorAttr(derived.ptr(), name_, type_, keyType_, flags_, id_);
  copy->introspection_ = introspection_;
  copy->instantiating_ = instantiating_;
  copy->related1_ = related1_;
  copy->related2_ = related2_;
  copy->argNames_ = argNames_;
  copy->argTypes_ = argTypes_;
  copy->keyAttrName_ = keyAttrName_;
  derived->typeAttr()->attrInsert(copy);
  return copy;
}

// ---------------------------------------------------------------------------------------------
// IntrospectionReactor

IntrospectionReactor::IntrospectionReactor() : readiness_(new Readiness) {}

Ptr<IntrospectionReactor> IntrospectionReactor::global() {
  static IntrospectionReactor* reactor = [] {
    auto* r = new IntrospectionReactor;
    // Set inside the one-time initializer, so the flag is in place before the first Ptr is made
    // from the raw pointer.
    r->isNondestructingIs(true);
    return r;
  }();
  return reactor;
}

bool IntrospectionReactor::ready() const { return readiness_ && readiness_->ready; }
void IntrospectionReactor::readyIs(bool ready) { readiness_->ready = ready; }

void IntrospectionReactor::handleNameSpace(Name const& name) {
  scopes_.push_back(name);
  Vor::note([name] { return "handleNameSpace " + name.string().stdString(); });
}

// Opens a scope just as handleNameSpace does, so each call needs its own handleScopeExit. The
// stack holds the plain name, while the trace line resolves the qualified one when read.
void IntrospectionReactor::handleType(VorType* type, VorType* base) {
  scopes_.push_back(type->name());
  Vor::note([type, base] { return "handleType " + nameOf(type) + " base=" + nameOf(base); });
}

void IntrospectionReactor::handleScopeExit() {
  // An exit with no open scope leaves the stack alone but is still reported.
  if (!scopes_.empty()) scopes_.pop_back();
  Vor::note([] { return std::string("handleScopeExit"); });
}

Ptr<VorAttr> IntrospectionReactor::defNoninstantiatingAttr(VorType* owner, Name const& name, VorType* type,
                                                           VorType* keyType, VorAttr::AttrFlags flags,
                                                           VorAttr::VorAttrIntrospectionFlags introspection,
                                                           AttributeId id) {
  Ptr<VorAttr> attr = new VorAttr(owner, name, type, keyType, flags, id);
  {
    // The reactor's own bookkeeping is not part of the report.
    bool const wasArmed = IntrospectionTrace::armed();
    // introspectionFlagsIs and attributeQEnq would each add a line; with the trace off, one
    // definition yields the single defNoninstantiatingAttr line below. The former state is put
    // back rather than forced on, so a disarmed trace stays disarmed.
    IntrospectionTrace::armedIs(false);
    attr->introspectionFlagsIs(introspection);
    owner->attributeQEnq(attr);
    IntrospectionTrace::armedIs(wasArmed);
  }
  owner->typeAttr()->attrInsert(attr);
  Vor::note([owner, name, type, keyType, flags, introspection, id] {
    return "defNoninstantiatingAttr " + nameOf(owner) + " " + name.string().stdString() + " type=" + nameOf(type) +
           " key=" + nameOf(keyType) + " flags=" + hex(flags.low) + "/" + hex(flags.high) +
           " introspection=" + std::to_string(introspection.value()) + " id=" + std::to_string(id);
  });
  return attr;
}

void IntrospectionReactor::handleAttr(Ptr<VorAttr> const& attr) {
  Vor::note([attr] { return "handleAttr " + nameOf(attr) + " id=" + std::to_string(attr->id()); });
}

void IntrospectionReactor::handleAttrContextExit() {
  Vor::note([] { return std::string("handleAttrContextExit"); });
}

void forcePointerAccessH(void const*) {
  Vor::note([] { return std::string("forcePointerAccessH"); });
}

// ---------------------------------------------------------------------------------------------
// Built-in descriptors

namespace {

// Left undefined on purpose of the specializations below: using a type without one fails the build
// instead of yielding a wrong name.
template <class T>
char const* builtinName();
template <> char const* builtinName<bool>() { return "bool"; }
template <> char const* builtinName<U8>() { return "U8"; }
template <> char const* builtinName<U16>() { return "U16"; }
template <> char const* builtinName<U32>() { return "U32"; }
template <> char const* builtinName<U64>() { return "U64"; }
template <> char const* builtinName<double>() { return "double"; }
template <> char const* builtinName<String8>() { return "Vor::String8"; }
template <> char const* builtinName<Name>() { return "Vor::Name"; }

template <class T>
VorType* descriptorOf() {
  return Builtin<T>::_fwkType();
}
// Name supplies its own descriptor instead of going through Builtin, and this specialization lets
// the templates below treat it like the others.
template <>
VorType* descriptorOf<Name>() {
  return Name::_fwkType();
}

// Holds its own copy of the value, so later changes to the source do not show through. Clones copy
// the value and keep the const mark.
template <class T>
class BuiltinGenericIf : public GenericIf {
 public:
  BuiltinGenericIf(T value, bool isConst) : val_(std::move(value)), isConst_(isConst) { hasNotificationActiveIs(true); }
  VorType const* type() const override { return descriptorOf<T>(); }
  void* voidPtrIs(VorType const* t) const override {
    // Descriptors are compared by identity, with no conversion: a U8 value asked for as U32
    // throws. The pointer handed out refers to val_ and is good only while this object lives.
    if (t != descriptorOf<T>()) throwTypeException(builtinName<T>());
    return const_cast<T*>(&val_);
  }
  String8 strRep() const override { return valueToStrep(val_); }
  Ptr<GenericIf> clone() override { return new BuiltinGenericIf(val_, isConst_); }
  Ptr<GenericIf const> clone() const override { return new BuiltinGenericIf(val_, isConst_); }

 private:
  T val_;
  bool isConst_;
};

template <class T>
class BuiltinType : public VorType {
 public:
  BuiltinType() : VorType(Name(builtinName<T>()), nullptr, nullptr, kValue | kGenericIfSupport) {}
  Ptr<GenericIf> genericIf(void const* raw, bool isConst) const override {
    // A null source gives the value-initialized T, such as 0 for U32 or false for bool. Otherwise
    // raw must really point to a T, as nothing here can check it.
    return new BuiltinGenericIf<T>(raw ? *static_cast<T const*>(raw) : T(), isConst);
  }
  Ptr<GenericIf> genericIf(GenericIf const* from, bool isConst) const override {
    // Null is rejected before the call through from. The type check is left to the source's
    // voidPtrIs, which is given this descriptor.
    if (!from) GenericIf::throwTypeException(builtinName<T>());
    return new BuiltinGenericIf<T>(*static_cast<T const*>(from->voidPtrIs(this)), isConst);
  }
  Ptr<GenericIf> genericIf(String8 const& text, bool isConst) const override {
    return new BuiltinGenericIf<T>(strepToValue<T>(text), isConst);
  }
};

// Null by constant initialization, so an accessor called from another translation unit's static
// initializer sees an empty slot and not garbage.
template <class T>
BuiltinType<T>* builtinSlot = nullptr;
BuiltinType<Name>* nameSlot = nullptr;

}  // namespace

template <class T>
VorType* Builtin<T>::_fwkType() {
  // The slot test makes registration in the type tree happen once, on the call that fills the
  // slot; later calls just return it.
  if (!builtinSlot<T>) {
    descriptorAccessor(builtinSlot<T>, nullptr);
    VorType::typeNodeIs(builtinSlot<T>, Name(builtinName<T>()));
  }
  return builtinSlot<T>;
}

// The accessor's body is defined only here, so these instantiations are what other translation
// units link against. A new built-in needs a builtinName specialization, a line here and a call in
// builtinsMade.
template class Builtin<bool>;
template class Builtin<U8>;
template class Builtin<U16>;
template class Builtin<U32>;
template class Builtin<U64>;
template class Builtin<double>;
template class Builtin<String8>;

namespace {
// Has no flags and overrides no genericIf, so a request for a generic value of this type throws.
class PtrInterfaceType : public VorType {
 public:
  PtrInterfaceType() : VorType(Name("PtrInterface"), nullptr, nullptr, 0) {}
};
PtrInterfaceType* ptrInterfaceType = nullptr;
}  // namespace

VorType* PtrInterface::_fwkType() { return namedDescriptorAccessor(ptrInterfaceType, "Vor::PtrInterface"); }

VorType* Name::_fwkType() {
  if (!nameSlot) {
    descriptorAccessor(nameSlot, nullptr);
    VorType::typeNodeIs(nameSlot, Name("Vor::Name"));
  }
  return nameSlot;
}

}  // namespace Vor

namespace {
// The built-in descriptors exist from the framework's own load on, before any model library
// registers anything.
[[maybe_unused]] bool const builtinsMade = [] {
  // The calls matter for their side effect of filling the slots and the type tree; the bool exists
  // just to run them during static initialization.
  Vor::Builtin<bool>::_fwkType();
  Vor::Builtin<U8>::_fwkType();
  Vor::Builtin<U16>::_fwkType();
  Vor::Builtin<U32>::_fwkType();
  Vor::Builtin<U64>::_fwkType();
  Vor::Builtin<double>::_fwkType();
  Vor::Builtin<Vor::String8>::_fwkType();
  Vor::Name::_fwkType();
  Vor::GenericIf::List::_fwkType();
  return true;
}();
}  // namespace
