// How a MAC address table entry came to be.
#pragma once

#include <ostream>

#include "Vor/EnumFrame.h"
#include "Vor/String.h"
#include "Vor/Text.h"
#include "Vor/VorType.h"

namespace Bridging {

enum EntryType : U32 {
  learnedDynamicMac = 0,
  configuredStaticMac = 1,
  configuredRemoteMac = 2,
  peerDynamicMac = 3,
  peerStaticMac = 4,
  evpnDynamicRemoteMac = 5,
};

struct EntryType_Info_ {
  using Enum = EntryType;
  static constexpr char const* shortName = "EntryType";
  static constexpr char const* outOfRangeFormat = "EntryType(%d)";
  static constexpr Vor::EnumEntry entries[] = {
      {"learnedDynamicMac", learnedDynamicMac},
      {"configuredStaticMac", configuredStaticMac},
      {"configuredRemoteMac", configuredRemoteMac},
      {"peerDynamicMac", peerDynamicMac},
      {"peerStaticMac", peerStaticMac},
      {"evpnDynamicRemoteMac", evpnDynamicRemoteMac},
  };
  static Vor::VorType* fwkType();
};

class EntryType_GenericIf_ : public Vor::EnumGenericIf<EntryType_Info_, EntryType_GenericIf_> {
 public:
  using Vor::EnumGenericIf<EntryType_Info_, EntryType_GenericIf_>::EnumGenericIf;
};

class EntryType__Type : public Vor::EnumDescriptor<EntryType_Info_, EntryType_GenericIf_> {
 public:
  EntryType__Type();
};

// A declared number or name; anything else raises Vor::RangeException "EntryType".
EntryType EntryTypeInstance(U32 number);
EntryType EntryTypeInstance(Vor::String8 const& name);
// The enumerator's name; an undeclared number gives "EntryType(<number>)".
Vor::String8 stringValue(EntryType value);
std::ostream& operator<<(std::ostream& os, EntryType value);
Vor::String8 valueToStrep(EntryType value);
EntryType sequenceToValue(Vor::TextPos& pos, Vor::TextPos const& end, EntryType const*);
Vor::VorType* _fwkType_EntryType();

}  // namespace Bridging
