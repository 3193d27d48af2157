/*
 * Gives two VLAN number types their range checks and their text, log and reflective forms. Numbers
 * from callers, log messages, parsed text and argument lists all end in a constructor that runs
 * one of two check functions, so a bad number throws before an object exists. Output is the bare
 * U16 in each form, which the matching reader takes back.
 */
#include "Bridging/VlanId.h"

#include "PlatformType.h"

namespace Bridging {

namespace {

U16 checkedVlanId(U16 value) {
  // 1 and 4094 pass; 0 and 4095 throw.
  if (value < 1 || value > 4094) Vor::throwRangeException("VlanId::value < 1 or > 4094 not allowed");
  return value;
}

U16 checkedVlanIdOrNone(U16 value) {
  // Zero is the one value accepted here that checkedVlanId refuses.
  if (value > 4094) Vor::throwRangeException("VlanIdOrNone::value > 4094 not allowed");
  return value;
}

U16 readU16(Vor::TextPos& pos, Vor::TextPos const& end) {
  // The null pointer is there for its type, which selects the U16 overload.
  return Vor::sequenceToValue(pos, end, static_cast<U16 const*>(nullptr));
}

}  // namespace

VlanId::VlanId(U16 value) : value_(checkedVlanId(value)) {}
// Takes one U16, the same width operator<< writes; the two must change together or later fields
// are misread.
VlanId::VlanId(Vor::NboAttrLog::In* in, Vor::StreamBogon) : value_(checkedVlanId(in->nextU16())) {}
U32 VlanId::hash() const { return PlatformDetail::mixHash(value_); }

VlanIdOrNone::VlanIdOrNone(U16 value) : value_(checkedVlanIdOrNone(value)) {}
VlanIdOrNone::VlanIdOrNone(Vor::NboAttrLog::In* in, Vor::StreamBogon) : value_(checkedVlanIdOrNone(in->nextU16())) {}
U32 VlanIdOrNone::hash() const { return PlatformDetail::mixHash(value_); }

std::ostream& operator<<(std::ostream& os, VlanId const& id) { return os << id.value(); }
std::ostream& operator<<(std::ostream& os, VlanIdOrNone const& id) { return os << id.value(); }

Vor::String8 valueToStrep(VlanId const& id) { return Vor::valueToStrep(id.value()); }
Vor::String8 valueToStrep(VlanIdOrNone const& id) { return Vor::valueToStrep(id.value()); }

// Text is limited twice: 4095 fits a U16 but then throws in the constructor.
VlanId sequenceToValue(Vor::TextPos& pos, Vor::TextPos const& end, VlanId const*) { return VlanId(readU16(pos, end)); }
VlanIdOrNone sequenceToValue(Vor::TextPos& pos, Vor::TextPos const& end, VlanIdOrNone const*) {
  return VlanIdOrNone(readU16(pos, end));
}

Vor::Ptr<Vor::NboAttrLog::Out> const& operator<<(Vor::Ptr<Vor::NboAttrLog::Out> const& out, VlanId const& id) {
  out->writeU16(id.value());
  return out;
}

Vor::Ptr<Vor::NboAttrLog::Out> const& operator<<(Vor::Ptr<Vor::NboAttrLog::Out> const& out, VlanIdOrNone const& id) {
  out->writeU16(id.value());
  return out;
}

namespace {

VlanId vlanIdFromList(Vor::GenericIf::ArgList& args) {
  // Reads a single argument; ValueWrapper calls args.finish after this returns.
  return VlanId(args.next<U16>("value", Vor::Builtin<U16>::_fwkType()));
}

VlanIdOrNone vlanIdOrNoneFromList(Vor::GenericIf::ArgList& args) {
  return VlanIdOrNone(args.next<U16>("value", Vor::Builtin<U16>::_fwkType()));
}

using VlanIdWrapper = PlatformDetail::ValueWrapper<VlanId, vlanIdFromList>;
using VlanIdOrNoneWrapper = PlatformDetail::ValueWrapper<VlanIdOrNone, vlanIdOrNoneFromList>;

class VlanIdType : public Vor::ValueTypeDescriptor<VlanId, VlanIdWrapper> {
 public:
  VlanIdType() : ValueTypeDescriptor(Vor::Name("VlanId"), nullptr, nullptr, kValue | kGenericIfSupport) {}
};

class VlanIdOrNoneType : public Vor::ValueTypeDescriptor<VlanIdOrNone, VlanIdOrNoneWrapper> {
 public:
  VlanIdOrNoneType() : ValueTypeDescriptor(Vor::Name("VlanIdOrNone"), nullptr, nullptr, kValue | kGenericIfSupport) {}
};

// Slots for platformDescriptor, constant-initialized to null, so _fwkType may run during other
// static initialization.
VlanIdType* vlanIdType = nullptr;
VlanIdOrNoneType* vlanIdOrNoneType = nullptr;

}  // namespace

Vor::VorType* VlanId::_fwkType() { return PlatformDetail::platformDescriptor(vlanIdType, "Bridging::VlanId"); }

Vor::VorType* VlanIdOrNone::_fwkType() {
  return PlatformDetail::platformDescriptor(vlanIdOrNoneType, "Bridging::VlanIdOrNone");
}

}  // namespace Bridging
