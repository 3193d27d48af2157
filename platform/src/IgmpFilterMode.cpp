/*
 * Ties the IgmpFilterMode enum to the Vor type system. Lookups by number or name, naming and
 * parsing are handed to Vor::EnumOps with IgmpFilterMode_Info_, while streaming goes through
 * stringValue() and so prints the same name.
 */
#include "Gmp/Igmp/IgmpFilterMode.h"

#include "PlatformType.h"

namespace Gmp::Igmp {

namespace {
IgmpFilterMode__Type* igmpFilterModeType = nullptr;
}  // namespace

// Sets the flags that describe this type as a value, an enum and usable through the generic
// interface.
IgmpFilterMode__Type::IgmpFilterMode__Type() {
  isValueIs(true);
  isEnumTypeIs(true);
  hasGenericIfSupportIs(true);
}

Vor::VorType* IgmpFilterMode_Info_::fwkType() { return _fwkType_IgmpFilterMode(); }

Vor::VorType* _fwkType_IgmpFilterMode() {
  return PlatformDetail::platformDescriptor(igmpFilterModeType, "Gmp::Igmp::IgmpFilterMode");
}

IgmpFilterMode IgmpFilterModeInstance(U32 number) { return Vor::EnumOps<IgmpFilterMode_Info_>::instance(number); }

IgmpFilterMode IgmpFilterModeInstance(Vor::String8 const& name) {
  return Vor::EnumOps<IgmpFilterMode_Info_>::instance(name);
}

Vor::String8 stringValue(IgmpFilterMode value) { return Vor::EnumOps<IgmpFilterMode_Info_>::stringValue(value); }

std::ostream& operator<<(std::ostream& os, IgmpFilterMode value) { return os << stringValue(value); }

Vor::String8 valueToStrep(IgmpFilterMode value) { return Vor::EnumOps<IgmpFilterMode_Info_>::valueToStrep(value); }

// The unnamed pointer exists for overload resolution by type, so callers may pass a null one.
IgmpFilterMode sequenceToValue(Vor::TextPos& pos, Vor::TextPos const& end, IgmpFilterMode const*) {
  return Vor::EnumOps<IgmpFilterMode_Info_>::sequenceToValue(pos, end);
}

}  // namespace Gmp::Igmp
