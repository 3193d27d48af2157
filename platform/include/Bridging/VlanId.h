// VLAN numbers.
#pragma once

#include <compare>
#include <ostream>

#include "Vor/NboAttrLog.h"
#include "Vor/String.h"
#include "Vor/Text.h"
#include "Vor/VorType.h"

namespace Bridging {

// A VLAN, 1 to 4094. Any other number raises Vor::RangeException
// "VlanId::value < 1 or > 4094 not allowed", whether given, read from text or from the log.
class VlanId {
 public:
  // VLAN 1.
  VlanId() = default;
  explicit VlanId(U16 value);
  VlanId(Vor::NboAttrLog::In* in, Vor::StreamBogon);

  U16 value() const { return value_; }
  U32 hash() const;

  friend bool operator==(VlanId const&, VlanId const&) = default;
  friend auto operator<=>(VlanId const&, VlanId const&) = default;
  // True for the default, VLAN 1.
  bool operator!() const { return value_ == 1; }

  static Vor::VorType* _fwkType();

 private:
  U16 value_ = 1;
};

// A VLAN or none: 0 (none, the default) to 4094. A larger number raises Vor::RangeException
// "VlanIdOrNone::value > 4094 not allowed".
class VlanIdOrNone {
 public:
  VlanIdOrNone() = default;
  explicit VlanIdOrNone(U16 value);
  VlanIdOrNone(Vor::NboAttrLog::In* in, Vor::StreamBogon);

  U16 value() const { return value_; }
  U32 hash() const;

  friend bool operator==(VlanIdOrNone const&, VlanIdOrNone const&) = default;
  friend auto operator<=>(VlanIdOrNone const&, VlanIdOrNone const&) = default;
  // True for none.
  bool operator!() const { return value_ == 0; }

  static Vor::VorType* _fwkType();

 private:
  U16 value_ = 0;
};

std::ostream& operator<<(std::ostream& os, VlanId const& id);
std::ostream& operator<<(std::ostream& os, VlanIdOrNone const& id);
// The number.
Vor::String8 valueToStrep(VlanId const& id);
Vor::String8 valueToStrep(VlanIdOrNone const& id);
VlanId sequenceToValue(Vor::TextPos& pos, Vor::TextPos const& end, VlanId const*);
VlanIdOrNone sequenceToValue(Vor::TextPos& pos, Vor::TextPos const& end, VlanIdOrNone const*);
// The number as U16.
Vor::Ptr<Vor::NboAttrLog::Out> const& operator<<(Vor::Ptr<Vor::NboAttrLog::Out> const& out, VlanId const& id);
Vor::Ptr<Vor::NboAttrLog::Out> const& operator<<(Vor::Ptr<Vor::NboAttrLog::Out> const& out, VlanIdOrNone const& id);

}  // namespace Bridging
