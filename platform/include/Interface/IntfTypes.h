// Interface enumerations and Ethernet port numbers.
#pragma once

#include <compare>
#include <ostream>

#include "Vor/EnumFrame.h"
#include "Vor/NboAttrLog.h"
#include "Vor/String.h"
#include "Vor/Text.h"
#include "Vor/VorType.h"

namespace Interface {

// Operational state of a link.
enum LinkStatus : U32 { linkUnknown = 0, linkDown = 1, linkUp = 2 };

struct LinkStatus_Info_ {
  using Enum = LinkStatus;
  static constexpr char const* shortName = "LinkStatus";
  static constexpr char const* outOfRangeFormat = "LinkStatus(%d)";
  static constexpr Vor::EnumEntry entries[] = {
      {"linkUnknown", linkUnknown},
      {"linkDown", linkDown},
      {"linkUp", linkUp},
  };
  static Vor::VorType* fwkType();
};

class LinkStatus_GenericIf_ : public Vor::EnumGenericIf<LinkStatus_Info_, LinkStatus_GenericIf_> {
 public:
  using Vor::EnumGenericIf<LinkStatus_Info_, LinkStatus_GenericIf_>::EnumGenericIf;
};

class LinkStatus__Type : public Vor::EnumDescriptor<LinkStatus_Info_, LinkStatus_GenericIf_> {
 public:
  LinkStatus__Type();
};

// A declared number or name; anything else raises Vor::RangeException "LinkStatus".
LinkStatus LinkStatusInstance(U32 number);
LinkStatus LinkStatusInstance(Vor::String8 const& name);
// The enumerator's name; an undeclared number gives "LinkStatus(<number>)".
Vor::String8 stringValue(LinkStatus value);
std::ostream& operator<<(std::ostream& os, LinkStatus value);
Vor::String8 valueToStrep(LinkStatus value);
LinkStatus sequenceToValue(Vor::TextPos& pos, Vor::TextPos const& end, LinkStatus const*);
Vor::VorType* _fwkType_LinkStatus();

// Administrative state of an interface.
enum IntfEnabledState : U32 { unknownEnabledState = 0, enabled = 1, shutdown = 2 };

struct IntfEnabledState_Info_ {
  using Enum = IntfEnabledState;
  static constexpr char const* shortName = "IntfEnabledState";
  static constexpr char const* outOfRangeFormat = "IntfEnabledState(%d)";
  static constexpr Vor::EnumEntry entries[] = {
      {"unknownEnabledState", unknownEnabledState},
      {"enabled", enabled},
      {"shutdown", shutdown},
  };
  static Vor::VorType* fwkType();
};

class IntfEnabledState_GenericIf_ : public Vor::EnumGenericIf<IntfEnabledState_Info_, IntfEnabledState_GenericIf_> {
 public:
  using Vor::EnumGenericIf<IntfEnabledState_Info_, IntfEnabledState_GenericIf_>::EnumGenericIf;
};

class IntfEnabledState__Type : public Vor::EnumDescriptor<IntfEnabledState_Info_, IntfEnabledState_GenericIf_> {
 public:
  IntfEnabledState__Type();
};

// A declared number or name; anything else raises Vor::RangeException "IntfEnabledState".
IntfEnabledState IntfEnabledStateInstance(U32 number);
IntfEnabledState IntfEnabledStateInstance(Vor::String8 const& name);
// The enumerator's name; an undeclared number gives "IntfEnabledState(<number>)".
Vor::String8 stringValue(IntfEnabledState value);
std::ostream& operator<<(std::ostream& os, IntfEnabledState value);
Vor::String8 valueToStrep(IntfEnabledState value);
IntfEnabledState sequenceToValue(Vor::TextPos& pos, Vor::TextPos const& end, IntfEnabledState const*);
Vor::VorType* _fwkType_IntfEnabledState();

// Negotiated or configured speed of an Ethernet interface.
enum EthSpeed : U32 {
  speedUnknown = 0,
  speed10Mbps = 1,
  speed100Mbps = 2,
  speed1Gbps = 3,
  speed10Gbps = 4,
  speed25Gbps = 5,
  speed40Gbps = 6,
  speed50Gbps = 7,
  speed100Gbps = 8,
  speed200Gbps = 9,
  speed400Gbps = 10,
};

struct EthSpeed_Info_ {
  using Enum = EthSpeed;
  static constexpr char const* shortName = "EthSpeed";
  static constexpr char const* outOfRangeFormat = "EthSpeed(%d)";
  static constexpr Vor::EnumEntry entries[] = {
      {"speedUnknown", speedUnknown},
      {"speed10Mbps", speed10Mbps},
      {"speed100Mbps", speed100Mbps},
      {"speed1Gbps", speed1Gbps},
      {"speed10Gbps", speed10Gbps},
      {"speed25Gbps", speed25Gbps},
      {"speed40Gbps", speed40Gbps},
      {"speed50Gbps", speed50Gbps},
      {"speed100Gbps", speed100Gbps},
      {"speed200Gbps", speed200Gbps},
      {"speed400Gbps", speed400Gbps},
  };
  static Vor::VorType* fwkType();
};

class EthSpeed_GenericIf_ : public Vor::EnumGenericIf<EthSpeed_Info_, EthSpeed_GenericIf_> {
 public:
  using Vor::EnumGenericIf<EthSpeed_Info_, EthSpeed_GenericIf_>::EnumGenericIf;
};

class EthSpeed__Type : public Vor::EnumDescriptor<EthSpeed_Info_, EthSpeed_GenericIf_> {
 public:
  EthSpeed__Type();
};

// A declared number or name; anything else raises Vor::RangeException "EthSpeed".
EthSpeed EthSpeedInstance(U32 number);
EthSpeed EthSpeedInstance(Vor::String8 const& name);
// The enumerator's name; an undeclared number gives "EthSpeed(<number>)".
Vor::String8 stringValue(EthSpeed value);
std::ostream& operator<<(std::ostream& os, EthSpeed value);
Vor::String8 valueToStrep(EthSpeed value);
EthSpeed sequenceToValue(Vor::TextPos& pos, Vor::TextPos const& end, EthSpeed const*);
Vor::VorType* _fwkType_EthSpeed();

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
