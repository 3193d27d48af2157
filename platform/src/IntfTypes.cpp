#include "Interface/IntfTypes.h"

#include "PlatformType.h"

namespace Interface {

namespace {
LinkStatus__Type* linkStatusType = nullptr;
}  // namespace

LinkStatus__Type::LinkStatus__Type() {
  isValueIs(true);
  isEnumTypeIs(true);
  hasGenericIfSupportIs(true);
}

Vor::VorType* LinkStatus_Info_::fwkType() { return _fwkType_LinkStatus(); }

Vor::VorType* _fwkType_LinkStatus() {
  return PlatformDetail::platformDescriptor(linkStatusType, "Interface::LinkStatus");
}

LinkStatus LinkStatusInstance(U32 number) { return Vor::EnumOps<LinkStatus_Info_>::instance(number); }

LinkStatus LinkStatusInstance(Vor::String8 const& name) {
  return Vor::EnumOps<LinkStatus_Info_>::instance(name);
}

Vor::String8 stringValue(LinkStatus value) { return Vor::EnumOps<LinkStatus_Info_>::stringValue(value); }

std::ostream& operator<<(std::ostream& os, LinkStatus value) { return os << stringValue(value); }

Vor::String8 valueToStrep(LinkStatus value) { return Vor::EnumOps<LinkStatus_Info_>::valueToStrep(value); }

LinkStatus sequenceToValue(Vor::TextPos& pos, Vor::TextPos const& end, LinkStatus const*) {
  return Vor::EnumOps<LinkStatus_Info_>::sequenceToValue(pos, end);
}

namespace {
IntfEnabledState__Type* intfEnabledStateType = nullptr;
}  // namespace

IntfEnabledState__Type::IntfEnabledState__Type() {
  isValueIs(true);
  isEnumTypeIs(true);
  hasGenericIfSupportIs(true);
}

Vor::VorType* IntfEnabledState_Info_::fwkType() { return _fwkType_IntfEnabledState(); }

Vor::VorType* _fwkType_IntfEnabledState() {
  return PlatformDetail::platformDescriptor(intfEnabledStateType, "Interface::IntfEnabledState");
}

IntfEnabledState IntfEnabledStateInstance(U32 number) { return Vor::EnumOps<IntfEnabledState_Info_>::instance(number); }

IntfEnabledState IntfEnabledStateInstance(Vor::String8 const& name) {
  return Vor::EnumOps<IntfEnabledState_Info_>::instance(name);
}

Vor::String8 stringValue(IntfEnabledState value) { return Vor::EnumOps<IntfEnabledState_Info_>::stringValue(value); }

std::ostream& operator<<(std::ostream& os, IntfEnabledState value) { return os << stringValue(value); }

Vor::String8 valueToStrep(IntfEnabledState value) { return Vor::EnumOps<IntfEnabledState_Info_>::valueToStrep(value); }

IntfEnabledState sequenceToValue(Vor::TextPos& pos, Vor::TextPos const& end, IntfEnabledState const*) {
  return Vor::EnumOps<IntfEnabledState_Info_>::sequenceToValue(pos, end);
}

namespace {
EthSpeed__Type* ethSpeedType = nullptr;
}  // namespace

EthSpeed__Type::EthSpeed__Type() {
  isValueIs(true);
  isEnumTypeIs(true);
  hasGenericIfSupportIs(true);
}

Vor::VorType* EthSpeed_Info_::fwkType() { return _fwkType_EthSpeed(); }

Vor::VorType* _fwkType_EthSpeed() {
  return PlatformDetail::platformDescriptor(ethSpeedType, "Interface::EthSpeed");
}

EthSpeed EthSpeedInstance(U32 number) { return Vor::EnumOps<EthSpeed_Info_>::instance(number); }

EthSpeed EthSpeedInstance(Vor::String8 const& name) {
  return Vor::EnumOps<EthSpeed_Info_>::instance(name);
}

Vor::String8 stringValue(EthSpeed value) { return Vor::EnumOps<EthSpeed_Info_>::stringValue(value); }

std::ostream& operator<<(std::ostream& os, EthSpeed value) { return os << stringValue(value); }

Vor::String8 valueToStrep(EthSpeed value) { return Vor::EnumOps<EthSpeed_Info_>::valueToStrep(value); }

EthSpeed sequenceToValue(Vor::TextPos& pos, Vor::TextPos const& end, EthSpeed const*) {
  return Vor::EnumOps<EthSpeed_Info_>::sequenceToValue(pos, end);
}

// ---------------------------------------------------------------------------------------------
// EthPortId

EthPortId::EthPortId(Vor::NboAttrLog::In* in, Vor::StreamBogon) : value_(in->nextU16()) {}

U32 EthPortId::hash() const { return PlatformDetail::mixHash(value_); }

std::ostream& operator<<(std::ostream& os, EthPortId const& id) { return os << id.value(); }

Vor::String8 valueToStrep(EthPortId const& id) { return Vor::valueToStrep(id.value()); }

EthPortId sequenceToValue(Vor::TextPos& pos, Vor::TextPos const& end, EthPortId const*) {
  return EthPortId(Vor::sequenceToValue(pos, end, static_cast<U16 const*>(nullptr)));
}

Vor::Ptr<Vor::NboAttrLog::Out> const& operator<<(Vor::Ptr<Vor::NboAttrLog::Out> const& out, EthPortId const& id) {
  out->writeU16(id.value());
  return out;
}

namespace {

EthPortId ethPortIdFromList(Vor::GenericIf::ArgList& args) {
  return EthPortId(args.next<U16>("value", Vor::Builtin<U16>::_fwkType()));
}

using EthPortIdWrapper = PlatformDetail::ValueWrapper<EthPortId, ethPortIdFromList>;

class EthPortIdType : public Vor::ValueTypeDescriptor<EthPortId, EthPortIdWrapper> {
 public:
  EthPortIdType() : ValueTypeDescriptor(Vor::Name("EthPortId"), nullptr, nullptr, kValue | kGenericIfSupport) {}
};

EthPortIdType* ethPortIdType = nullptr;

}  // namespace

Vor::VorType* EthPortId::_fwkType() {
  return PlatformDetail::platformDescriptor(ethPortIdType, "Interface::EthPortId");
}

}  // namespace Interface
