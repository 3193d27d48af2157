// Interface enumerations (generated from platform/platform.model) and Ethernet port numbers.
#pragma once

#include <compare>
#include <ostream>

#include "platform/InterfaceEnums.h"
#include "Vor/NboAttrLog.h"
#include "Vor/String.h"
#include "Vor/Text.h"
#include "Vor/VorType.h"

namespace Interface {

// The number of an Ethernet port.
class EthPortId {
 public:
  EthPortId() = default;
  explicit EthPortId(U16 value) : value_(value) {}
  EthPortId(Vor::NboAttrLog::In* in, Vor::StreamBogon);

  U16 value() const { return value_; }
  U32 hash() const;

  friend bool operator==(EthPortId const&, EthPortId const&) = default;
  friend auto operator<=>(EthPortId const&, EthPortId const&) = default;
  // True for port 0, the default.
  bool operator!() const { return value_ == 0; }

  static Vor::VorType* _fwkType();

 private:
  U16 value_ = 0;
};

std::ostream& operator<<(std::ostream& os, EthPortId const& id);
// The number.
Vor::String8 valueToStrep(EthPortId const& id);
EthPortId sequenceToValue(Vor::TextPos& pos, Vor::TextPos const& end, EthPortId const*);
// The number as U16.
Vor::Ptr<Vor::NboAttrLog::Out> const& operator<<(Vor::Ptr<Vor::NboAttrLog::Out> const& out, EthPortId const& id);

}  // namespace Interface
