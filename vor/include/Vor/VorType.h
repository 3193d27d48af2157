// The type registry: type descriptors, attribute descriptors, the type tree and the introspection
// reactor that takes the registration reports.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Vor/GenericIf.h"
#include "Vor/Ptr.h"
#include "Vor/String.h"
#include "Vor/Text.h"

namespace Vor {

class VorAttr;

// Describes one type to the framework: its name, base, kind flags, attributes, and how to make
// reflective wrappers of its values.
class VorType : public VFPtrInterface {
 public:
  // Type flags set by registration.
  static constexpr U64 kValue = U64(1) << 0;
  static constexpr U64 kEnumType = U64(1) << 4;
  static constexpr U64 kEntity = U64(1) << 59;
  static constexpr U64 kGenericIfSupport = U64(1) << 61;

  VorType(Name const& name, VorType const* scope, VorType* base, U64 flags);
  ~VorType() override;

  Name const& name() const { return name_; }
  VorType const* scope() const { return scope_; }
  VorType* base() const { return base_; }
  U64 typeFlags() const { return flags_; }
  U64 size() const { return size_; }
  bool isValue() const { return flags_ & kValue; }
  bool isEnumType() const { return flags_ & kEnumType; }
  bool isEntity() const { return flags_ & kEntity; }
  bool hasGenericIfSupport() const { return flags_ & kGenericIfSupport; }

  void sizeIs(U64 size);
  void isValueIs(bool on) { typeFlagIs(kValue, on, "isValueIs"); }
  void isEnumTypeIs(bool on) { typeFlagIs(kEnumType, on, "isEnumTypeIs"); }
  void isEntityIs(bool on) { typeFlagIs(kEntity, on, "isEntityIs"); }
  void hasGenericIfSupportIs(bool on) { typeFlagIs(kGenericIfSupport, on, "hasGenericIfSupportIs"); }

  void constructorArgNameQEnq(Name const& name);
  void constructorArgTypeQEnq(Name const& typeName);
  std::vector<Name> const& constructorArgNames() const { return ctorArgNames_; }
  std::vector<Name> const& constructorArgTypes() const { return ctorArgTypes_; }

  // The attribute queue, in the order attributes were appended.
  using VorAttributeQ = std::vector<Ptr<VorAttr>>;
  void attributeQEnq(Ptr<VorAttr> const& attr);
  VorAttributeQ const& attributeQ() const { return attributeQ_; }
  // The attribute node that holds the type's attributes by name.
  VorAttr* typeAttr() const { return typeAttr_.ptr(); }

  void valAttrIs(Ptr<VorAttr> const& attr);
  VorAttr* valAttr() const { return valAttr_.ptr(); }
  void defaultCollectionIs(Ptr<VorAttr> const& attr);
  VorAttr* defaultCollection() const { return defaultCollection_.ptr(); }

  void derivedTypeQEnq(Ptr<VorType> const& derived);
  std::vector<VorType*> const& derivedTypes() const { return derived_; }

  void isNondestructingIs(bool nondestructing) override { PtrInterface::isNondestructingIs(nondestructing); }

  // Reflective wrappers of the type's values: of the value at `raw` (the default value when null),
  // built from another wrapper (an argument list), or parsed from text.
  virtual Ptr<GenericIf> genericIf(void const* raw, bool isConst) const;
  virtual Ptr<GenericIf> genericIf(GenericIf const* from, bool isConst) const;
  virtual Ptr<GenericIf> genericIf(String8 const& text, bool isConst) const;

  // The type tree: qualified names of the types the process knows.
  static void typeNodeIs(VorType const* type, Name const& qualifiedName);
  static VorType const* typeNode(Name const& qualifiedName);
  // The qualified name under which a type was entered in the tree, or its short name.
  static Name qualifiedName(VorType const* type);

 private:
  void typeFlagIs(U64 bit, bool on, char const* what);

  Name name_;
  VorType const* scope_;
  VorType* base_;
  U64 flags_;
  U64 size_ = 0;
  std::vector<Name> ctorArgNames_;
  std::vector<Name> ctorArgTypes_;
  VorAttributeQ attributeQ_;
  Ptr<VorAttr> typeAttr_;
  Ptr<VorAttr> valAttr_;
  Ptr<VorAttr> defaultCollection_;
  std::vector<VorType*> derived_;
};

// Describes one attribute of a type. The node a type keeps its attributes in (its type attribute)
// is a VorAttr too: attr, attrDel and attrIs work on the attributes it holds by name.
class VorAttr : public VFPtrInterface {
 public:
  struct AttrFlags {
    U32 low;
    U32 high;
    friend bool operator==(AttrFlags const&, AttrFlags const&) = default;
  };
  // 0 to 63.
  class VorAttrIntrospectionFlags {
   public:
    VorAttrIntrospectionFlags(U32 value);  // NOLINT: raises above 0x3f
    U8 value() const { return value_; }

   private:
    U8 value_;
  };

  VorAttr(VorType* owner, Name name, VorType* type, VorType* keyType, AttrFlags flags, AttributeId id);

  VorType* owner() const { return owner_; }
  Name const& name() const { return name_; }
  VorType* type() const { return type_; }
  VorType* keyType() const { return keyType_; }
  AttrFlags flags() const { return flags_; }
  U8 introspectionFlags() const { return introspection_; }
  AttributeId id() const { return id_; }
  std::vector<Name> const& argNames() const { return argNames_; }
  std::vector<Name> const& argTypes() const { return argTypes_; }
  Name const& keyAttrName() const { return keyAttrName_; }

  // Attributes held by name (on a type attribute).
  Ptr<VorAttr> attr(Name const& name) const;
  Ptr<VorAttr> attrDel(Name const& name);
  Ptr<VorAttr> attrIs(Name const& name, VorType* type, Ptr<VorAttr> const& related1,
                      Ptr<VorAttr> const& related2, AttrFlags flags, AttributeId id);
  void attrInsert(Ptr<VorAttr> const& attr);

  void keyTypeIs(VorType* keyType);
  void argNameQEnq(Name const& name);
  void argTypeQEnq(Name const& typeName);
  void keyAttrNameIs(Name const& name);
  void instantiatingIs(U32 value);
  void introspectionFlagsIs(VorAttrIntrospectionFlags flags);

  // This attribute as it belongs to a type derived from its owner.
  Ptr<VorAttr> derivedCopy(Ptr<VorType> const& derived) const;

 private:
  VorType* owner_;
  Name name_;
  VorType* type_;
  VorType* keyType_;
  AttrFlags flags_;
  AttributeId id_;
  U8 introspection_ = 0;
  U32 instantiating_ = 0;
  Ptr<VorAttr> related1_;
  Ptr<VorAttr> related2_;
  std::vector<Name> argNames_;
  std::vector<Name> argTypes_;
  Name keyAttrName_;
  std::map<Name, Ptr<VorAttr>> byName_;
};

// Takes the registration reports. What it builds from them is the type registry: attributes made
// by defNoninstantiatingAttr are appended to their owner's queue and findable by name.
// It reports only while ready, a switch the process sets (readyIs).
class IntrospectionReactor : public VFPtrInterface {
 public:
  static Ptr<IntrospectionReactor> global();

  bool ready() const;
  void readyIs(bool ready);

  void handleNameSpace(Name const& name);
  void handleType(VorType* type, VorType* base);
  void handleScopeExit();
  Ptr<VorAttr> defNoninstantiatingAttr(VorType* owner, Name const& name, VorType* type, VorType* keyType,
                                       VorAttr::AttrFlags flags, VorAttr::VorAttrIntrospectionFlags introspection,
                                       AttributeId id);
  void handleAttr(Ptr<VorAttr> const& attr);
  void handleAttrContextExit();

 private:
  struct Readiness : VFPtrInterface {
    bool ready = true;
  };
  IntrospectionReactor();
  Ptr<Readiness> readiness_;
  std::vector<Name> scopes_;
};

// Records, when armed, one line per registration call that reaches the registry, so that the
// sequence of reports can be compared with what a unit is expected to report.
class IntrospectionTrace {
 public:
  static void armedIs(bool armed);
  static bool armed();
  static std::vector<std::string> const& lines();
  static void clear();
  static void note(std::string line);
};

// Descriptors of the built-in types. Their wrappers hold a plain value.
template <class T>
class Builtin {
 public:
  static VorType* _fwkType();
};
extern template class Builtin<bool>;
extern template class Builtin<U8>;
extern template class Builtin<U16>;
extern template class Builtin<U32>;
extern template class Builtin<U64>;
extern template class Builtin<double>;
extern template class Builtin<String8>;

// Makes the wrapper of `value` through its type's descriptor.
template <class T>
Ptr<GenericIf> wrap(VorType const* type, T const& value, bool isConst) {
  return type->genericIf(static_cast<void const*>(&value), isConst);
}

// Notes the address of a member-function pointer, so the dereference operators of a counted
// pointer to an entity type are kept in the image.
void forcePointerAccessH(void const* memberFunctionPointer);

// The accessor of a type's one descriptor: made on first use, after the unit's registration
// function has had its chance to make it, marked non-destructing and never destroyed.
template <class Descriptor>
Descriptor* descriptorAccessor(Descriptor*& slot, void (*registration)()) {
  if (slot) return slot;
  if (registration) {
    registration();
    if (slot) return slot;
  }
  Descriptor* descriptor = new Descriptor();
  slot = descriptor;
  descriptor->isNondestructingIs(true);
  if (VorType* base = descriptor->base()) base->derivedTypeQEnq(Ptr<VorType>(descriptor));
  return descriptor;
}

// The accessor of a descriptor that no unit reports (the platform's types): made on first use
// without any report, and entered in the type tree under its qualified name.
template <class Descriptor>
Descriptor* namedDescriptorAccessor(Descriptor*& slot, char const* qualifiedName) {
  if (slot) return slot;
  bool const wasArmed = IntrospectionTrace::armed();
  IntrospectionTrace::armedIs(false);
  descriptorAccessor(slot, nullptr);
  VorType::typeNodeIs(slot, Name(qualifiedName));
  IntrospectionTrace::armedIs(wasArmed);
  return slot;
}

}  // namespace Vor
