// Shared by the platform sources: how platform types make their descriptors and wrappers.
//
// Platform types are not reported by any unit's registration, so their descriptors are made on
// first use, entered in the type tree under their qualified names, and kept out of the
// introspection trace.
#pragma once

#include "Vor/GenericIf.h"
#include "Vor/ValueFrame.h"
#include "Vor/VorType.h"

namespace PlatformDetail {

// Disarms the introspection trace for as long as it lives.
class QuietIntrospection {
 public:
  QuietIntrospection() : wasArmed_(Vor::IntrospectionTrace::armed()) { Vor::IntrospectionTrace::armedIs(false); }
  ~QuietIntrospection() { Vor::IntrospectionTrace::armedIs(wasArmed_); }
  QuietIntrospection(QuietIntrospection const&) = delete;
  QuietIntrospection& operator=(QuietIntrospection const&) = delete;

 private:
  bool const wasArmed_;
};

// The one descriptor of a platform type, made the first time it is asked for.
template <class Descriptor>
Descriptor* platformDescriptor(Descriptor*& slot, char const* qualifiedName) {
  return Vor::namedDescriptorAccessor(slot, qualifiedName);
}

// A descriptor that only names a type (no wrappers, no attributes).
Vor::VorType* plainDescriptor(Vor::VorType*& slot, char const* shortName, char const* qualifiedName, U64 flags);

// Folds 64 bits into a well-mixed 32-bit hash.
U32 mixHash(U64 x);

// The reflective wrapper of a platform value type: whole-value comparisons on attribute id 0
// (T provides ==, < and the default-value test !), and a list constructor whose arguments
// `fromList` reads.
template <class T, T (*fromList)(Vor::GenericIf::ArgList&)>
class ValueWrapper : public Vor::ValueGenericIf<T, ValueWrapper<T, fromList>> {
  using Base = Vor::ValueGenericIf<T, ValueWrapper<T, fromList>>;

 public:
  using Base::Base;

  Vor::Ptr<Vor::GenericIf> attributeOp(Vor::GenericIf::AttributeOp const& op,
                                       Vor::Ptr<Vor::GenericIf const> const& operand,
                                       Vor::Ptr<Vor::GenericIf> const& value) override {
    Vor::ValueOps::checkWritable(op, this->isConst());
    if (op.attributeId == 0) {
      return Vor::ValueOps::wholeValue(*this, this->val(), this->isConst(), Vor::ValueOps::Order::key, op, operand,
                                       value);
    }
    return Vor::GenericIf::attributeOp(op, operand, value);
  }

  static Vor::Ptr<Vor::GenericIf> genericIfListConstructor(Vor::Ptr<Vor::GenericIf const> const& from) {
    Vor::GenericIf::ArgList args(from);
    T const value = fromList(args);
    args.finish(T::_fwkType()->name().c_str());
    return new ValueWrapper(value, false);
  }
};

}  // namespace PlatformDetail
