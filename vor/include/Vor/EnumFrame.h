// What every enumeration shares: conversions, text form, reader, reflective wrapper, descriptor.
//
// An enumeration supplies an info struct:
//   struct Info {
//     using Enum = ...;                       // an enum whose underlying type has at most 32 bits
//     static constexpr char const* shortName = "MlagState";
//     static constexpr EnumEntry entries[] = {{"disabled", 0}, ...};
//     static VorType* fwkType();
//   };
#pragma once

#include <iterator>
#include <type_traits>

#include "Vor/GenericIf.h"
#include "Vor/Text.h"
#include "Vor/VorType.h"

namespace Vor {

struct EnumEntry {
  char const* name;
  U32 value;
};

template <class Info>
struct EnumOps {
  using Enum = typename Info::Enum;
  static_assert(sizeof(std::underlying_type_t<Enum>) <= sizeof(U32), "an enumerator's number is a U32");

  static char const* nameOf(U32 number) {
    for (EnumEntry const& e : Info::entries)
      if (e.value == number) return e.name;
    return nullptr;
  }
  // A declared number, or the range error naming the enumeration.
  static Enum instance(U32 number) {
    if (!nameOf(number)) throwRangeException(Info::shortName);
    return static_cast<Enum>(number);
  }
  // The enumerator of that name (whole, case-sensitive), or the range error.
  static Enum instance(String8 const& name) {
    for (EnumEntry const& e : Info::entries)
      if (name == e.name) return static_cast<Enum>(e.value);
    throwRangeException(Info::shortName);
  }
  // A declared number's name, or the enumeration's name with the number in signed 32-bit decimal:
  // "MlagState(-1)" for 0xFFFFFFFF. A narrower underlying type's number keeps its value (a U8's 255
  // is 255, an S8's -1 is -1).
  static String8 stringValue(Enum value) {
    if (char const* name = nameOf(U32(value))) return name;
    return format("%s(%d)", Info::shortName, static_cast<S32>(value));
  }
  static String8 valueToStrep(Enum value) { return String8("'") + stringValue(value) + "'"; }
  static Enum sequenceToValue(TextPos& pos, TextPos const& end) {
    String8 const name = Vor::sequenceToValue(pos, end, static_cast<String8 const*>(nullptr));
    return instance(name);
  }
};

// Holds one enumeration value. Attribute 1 ("value") reads it back as a new non-const wrapper,
// whatever the operation; every other attribute is unknown. Nothing changes through attributeOp.
template <class Info, class Derived>
class EnumGenericIf : public GenericIf {
 public:
  using Enum = typename Info::Enum;
  EnumGenericIf(Enum value, bool isConst) : val_(value), isConst_(isConst) { hasNotificationActiveIs(true); }

  Enum val() const { return val_; }
  bool isConst() const { return isConst_; }
  virtual void valIs(Enum value) { val_ = value; }

  VorType const* type() const override { return Info::fwkType(); }
  void* voidPtrIs(VorType const* t) const override {
    if (t != Info::fwkType()) throwTypeException(Info::shortName);
    return const_cast<Enum*>(&val_);
  }
  AttributeId attributeId(Name const& name) const override {
    if (name == Name("value")) return 1;
    return GenericIf::attributeId(name);
  }
  Ptr<GenericIf> attributeOp(AttributeOp const& op, Ptr<GenericIf const> const&, Ptr<GenericIf> const&) override {
    if (op.attributeId != 1) throwUnknownAttrException(Info::shortName);
    return new Derived(val_, false);
  }
  String8 strRep() const override { return EnumOps<Info>::valueToStrep(val_); }
  Ptr<GenericIf> clone() override { return new Derived(val_, isConst_); }
  Ptr<GenericIf const> clone() const override { return new Derived(val_, isConst_); }

 private:
  Enum val_;
  bool const isConst_;
};

template <class Info, class Wrapper>
class EnumDescriptor : public VorType {
 public:
  // A model enumeration starts with no flags (its registration sets them); one that no unit reports
  // is made with its kind flags.
  explicit EnumDescriptor(U64 flags = 0) : VorType(Name(Info::shortName), nullptr, nullptr, flags) {}
  Ptr<GenericIf> genericIf(void const* raw, bool isConst) const override {
    auto const value = raw ? *static_cast<typename Info::Enum const*>(raw) : typename Info::Enum(0);
    return new Wrapper(value, isConst);
  }
  using VorType::genericIf;
  Ptr<GenericIf> genericIf(String8 const& text, bool isConst) const override {
    TextPos pos = text.begin();
    auto const value = EnumOps<Info>::sequenceToValue(pos, text.end());
    checkNoJunk(text, pos);
    return new Wrapper(value, isConst);
  }
};

}  // namespace Vor
