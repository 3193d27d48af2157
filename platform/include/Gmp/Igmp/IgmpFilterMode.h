// The filter mode of an IGMP group record.
#pragma once

#include <ostream>

#include "Vor/EnumFrame.h"
#include "Vor/String.h"
#include "Vor/Text.h"
#include "Vor/VorType.h"

namespace Gmp::Igmp {

enum IgmpFilterMode : U32 { filterModeInclude = 0, filterModeExclude = 1 };

struct IgmpFilterMode_Info_ {
  using Enum = IgmpFilterMode;
  static constexpr char const* shortName = "IgmpFilterMode";
  static constexpr char const* outOfRangeFormat = "IgmpFilterMode(%d)";
  static constexpr Vor::EnumEntry entries[] = {
      {"filterModeInclude", filterModeInclude},
      {"filterModeExclude", filterModeExclude},
  };
  static Vor::VorType* fwkType();
};

class IgmpFilterMode_GenericIf_ : public Vor::EnumGenericIf<IgmpFilterMode_Info_, IgmpFilterMode_GenericIf_> {
 public:
  using Vor::EnumGenericIf<IgmpFilterMode_Info_, IgmpFilterMode_GenericIf_>::EnumGenericIf;
};

class IgmpFilterMode__Type : public Vor::EnumDescriptor<IgmpFilterMode_Info_, IgmpFilterMode_GenericIf_> {
 public:
  IgmpFilterMode__Type();
};

// A declared number or name; anything else raises Vor::RangeException "IgmpFilterMode".
IgmpFilterMode IgmpFilterModeInstance(U32 number);
IgmpFilterMode IgmpFilterModeInstance(Vor::String8 const& name);
// The enumerator's name; an undeclared number gives "IgmpFilterMode(<number>)".
Vor::String8 stringValue(IgmpFilterMode value);
std::ostream& operator<<(std::ostream& os, IgmpFilterMode value);
Vor::String8 valueToStrep(IgmpFilterMode value);
IgmpFilterMode sequenceToValue(Vor::TextPos& pos, Vor::TextPos const& end, IgmpFilterMode const*);
Vor::VorType* _fwkType_IgmpFilterMode();

}  // namespace Gmp::Igmp
