/*
 * Ties the EntryType enum to the Vor type system. Conversions between values, numbers and names go
 * through Vor::EnumOps, and printing reuses stringValue(), so streamed text and stringValue()
 * cannot differ.
 */
#include "Bridging/EntryType.h"

#include "PlatformType.h"

namespace Bridging {

namespace {
EntryType__Type* entryTypeType = nullptr;
}  // namespace

// Marks the descriptor as a value type and an enum that generic callers can use.
EntryType__Type::EntryType__Type() {
  isValueIs(true);
  isEnumTypeIs(true);
  hasGenericIfSupportIs(true);
}

Vor::VorType* EntryType_Info_::fwkType() { return _fwkType_EntryType(); }

Vor::VorType* _fwkType_EntryType() {
  return PlatformDetail::platformDescriptor(entryTypeType, "Bridging::EntryType");
}

EntryType EntryTypeInstance(U32 number) { return Vor::EnumOps<EntryType_Info_>::instance(number); }

EntryType EntryTypeInstance(Vor::String8 const& name) {
  return Vor::EnumOps<EntryType_Info_>::instance(name);
}

Vor::String8 stringValue(EntryType value) { return Vor::EnumOps<EntryType_Info_>::stringValue(value); }

std::ostream& operator<<(std::ostream& os, EntryType value) { return os << stringValue(value); }

Vor::String8 valueToStrep(EntryType value) { return Vor::EnumOps<EntryType_Info_>::valueToStrep(value); }

// The unnamed last parameter selects this overload by its type; its value is never read.
EntryType sequenceToValue(Vor::TextPos& pos, Vor::TextPos const& end, EntryType const*) {
  return Vor::EnumOps<EntryType_Info_>::sequenceToValue(pos, end);
}

}  // namespace Bridging
