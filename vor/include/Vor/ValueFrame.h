// What every value type's reflective wrapper and descriptor share. Generated value types derive
// their `GenericIf_` from ValueGenericIf and their `_Type` from ValueTypeDescriptor, and their
// `attributeOp` is a switch over attribute ids that calls the helpers below.
#pragma once

#include "Vor/GenericIf.h"
#include "Vor/Text.h"
#include "Vor/VorType.h"

namespace Vor {

// Holds a copy of a value and a const flag fixed when the wrapper is made.
// T provides `static VorType* _fwkType()`; `valueToStrep(T)` is found by argument lookup.
template <class T, class Derived, class Param = T const&>
class ValueGenericIf : public GenericIf {
 public:
  ValueGenericIf(Param value, bool isConst) : val_(value), isConst_(isConst) { hasNotificationActiveIs(true); }

  T const& val() const { return val_; }
  bool isConst() const { return isConst_; }
  // Replaces the held value; looks neither at the const flag nor at anybody's observers.
  virtual void valIs(Param value) { val_ = value; }

  VorType const* type() const override { return T::_fwkType(); }
  void* voidPtrIs(VorType const* t) const override {
    if (t != T::_fwkType()) throwTypeException(T::_fwkType()->name().string());
    return const_cast<T*>(&val_);
  }
  AttributeId attributeId(Name const& name) const override {
    if (Ptr<VorAttr> attr = T::_fwkType()->typeAttr()->attr(name)) return attr->id();
    return GenericIf::attributeId(name);
  }
  String8 strRep() const override { return valueToStrep(val_); }
  Ptr<GenericIf> clone() override { return makeWrapper(val_, isConst_); }
  Ptr<GenericIf const> clone() const override { return makeWrapper(val_, isConst_); }

 protected:
  static Ptr<GenericIf> makeWrapper(T const& value, bool isConst) { return new Derived(value, isConst); }

  T val_;
  bool const isConst_;
};

// The three ways a value type's descriptor makes wrappers.
template <class T, class Wrapper>
class ValueTypeDescriptor : public VorType {
 public:
  using VorType::VorType;
  Ptr<GenericIf> genericIf(void const* raw, bool isConst) const override {
    return new Wrapper(raw ? *static_cast<T const*>(raw) : T(), isConst);
  }
  // Built from an argument list; never const.
  Ptr<GenericIf> genericIf(GenericIf const* from, bool) const override {
    return Wrapper::genericIfListConstructor(Ptr<GenericIf const>(from));
  }
  Ptr<GenericIf> genericIf(String8 const& text, bool isConst) const override {
    return new Wrapper(strepToValue<T>(text), isConst);
  }
};

// Steps of a value wrapper's attributeOp.
namespace ValueOps {

// A writing operation through a const wrapper: "attempting to modify a const instance".
void checkWritable(GenericIf::AttributeOp const& op, bool isConst);

enum class Order { none, key };

// Whole-value operations on attribute id 0: equal, not equal, the ordering of key types, and the
// default-value test; anything else goes to the framework.
template <class T>
Ptr<GenericIf> wholeValue(GenericIf& self, T const& held, bool isConst, Order order,
                          GenericIf::AttributeOp const& op, Ptr<GenericIf const> const& operand,
                          Ptr<GenericIf> const& value) {
  VorType const* boolType = Builtin<bool>::_fwkType();
  if (op.opId == GenericIf::opNot) return wrap(boolType, bool(!held), isConst);
  bool const comparison = op.opId == GenericIf::opEqual || op.opId == GenericIf::opNotEqual ||
                          (order == Order::key && op.opId >= GenericIf::opGreater &&
                           op.opId <= GenericIf::opLessOrEqual);
  if (!comparison) return self.GenericIf::attributeOp(op, operand, value);
  if (!operand) GenericIf::throwTypeException("vorOpArg");
  T const& other = *static_cast<T const*>(operand->voidPtrIs(T::_fwkType()));
  bool result = false;
  if constexpr (requires { held < other; }) {
    switch (op.opId) {
      case GenericIf::opGreater: result = held > other; break;
      case GenericIf::opLess: result = held < other; break;
      case GenericIf::opGreaterOrEqual: result = held >= other; break;
      case GenericIf::opLessOrEqual: result = held <= other; break;
      default: break;
    }
  }
  if (op.opId == GenericIf::opEqual) result = held == other;
  if (op.opId == GenericIf::opNotEqual) result = held != other;
  return wrap(boolType, result, isConst);
}

// A stored, derived or constant attribute that can only be read.
template <class F>
Ptr<GenericIf> get(GenericIf::AttributeOp const& op, Ptr<GenericIf const> const& operand, char const* name,
                   VorType const* fieldType, F const& current, bool isConst) {
  if (operand) GenericIf::throwBadIndexAttrException(name);
  if (op.opId != GenericIf::opGet) GenericIf::throwOpNotSupportedException(name, op.opId, false);
  return wrap(fieldType, current, isConst);
}

// A settable field: read, or replaced with the new value taken as the field's type, unchecked.
template <class F>
Ptr<GenericIf> getSet(GenericIf::AttributeOp const& op, Ptr<GenericIf const> const& operand,
                      Ptr<GenericIf> const& value, char const* name, VorType const* fieldType, F& field,
                      bool isConst) {
  if (operand) GenericIf::throwBadIndexAttrException(name);
  if (op.opId == GenericIf::opGet) return wrap(fieldType, field, isConst);
  if (op.opId != GenericIf::opSet) GenericIf::throwOpNotSupportedException(name, op.opId, false);
  if (!value) GenericIf::throwTypeException(name);
  field = *static_cast<F const*>(value->voidPtrIs(fieldType));
  return nullptr;
}

}  // namespace ValueOps

// Reads the text form "Value('<type>', ** {'<name>': <value>, ...})" one attribute at a time:
//
//   ValueTextReader reader(pos, end, " 'Mlag::HostEntry'", "HostEntry");
//   String8 name;
//   while (reader.nextAttribute(&name)) { ...read the value at pos by name... }
class ValueTextReader {
 public:
  ValueTextReader(TextPos& pos, TextPos const& end, char const* typePattern, char const* shortName);
  // Reads the next attribute name and the colon after it; false after the closing "})".
  bool nextAttribute(String8* name);
  [[noreturn]] void throwNoSuchAttribute(String8 const& name) const;

 private:
  TextPos& pos_;
  TextPos const& end_;
  char const* shortName_;
  bool first_ = true;
};

}  // namespace Vor

namespace Vor {

// Runs `read`, which reads the value of the attribute `name`; a range error is raised again
// naming the attribute.
template <class Read>
void readNamed(String8 const& name, Read&& read) {
  try {
    read();
  } catch (RangeException const& e) {
    rethrowFromDeserializeAttr(e, name);
  }
}

}  // namespace Vor
