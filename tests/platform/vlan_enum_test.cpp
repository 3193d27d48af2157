#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Bridging/EntryType.h"
#include "Bridging/VlanId.h"
#include "Gmp/Igmp/IgmpFilterMode.h"
#include "Interface/IntfTypes.h"
#include "Vor/Exception.h"
#include "Vor/NboAttrLog.h"
#include "Vor/Text.h"

namespace {

// What `f` raised, or "" when it did not.
template <class F>
std::string rangeError(F const& f) {
  try {
    f();
  } catch (Vor::RangeException const& e) {
    return e.message().stdString();
  }
  return "";
}

template <class T>
T fromLog(U16 number) {
  Vor::Ptr<Vor::NboAttrLog::Out> out = new Vor::NboAttrLog::Out;
  out->writeU16(number);
  Vor::NboAttrLog::In in(out->bytes());
  return T(&in, Vor::StreamBogon());
}

char const* const kVlanIdError = "VlanId::value < 1 or > 4094 not allowed";
char const* const kVlanIdOrNoneError = "VlanIdOrNone::value > 4094 not allowed";

TEST(VlanIdTest, RangeIsCheckedByEveryWayIn) {
  struct Case {
    U16 number;
    bool vlanIdOk;
    bool vlanIdOrNoneOk;
  };
  Case const cases[] = {
      {0, false, true}, {1, true, true}, {4094, true, true}, {4095, false, false}, {65535, false, false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.number);
    std::string const text = std::to_string(c.number);
    std::string const vlanIdError = c.vlanIdOk ? "" : kVlanIdError;
    EXPECT_EQ(rangeError([&] { Bridging::VlanId{c.number}; }), vlanIdError);
    EXPECT_EQ(rangeError([&] { Vor::strepToValue<Bridging::VlanId>(text); }), vlanIdError);
    EXPECT_EQ(rangeError([&] { fromLog<Bridging::VlanId>(c.number); }), vlanIdError);

    std::string const orNoneError = c.vlanIdOrNoneOk ? "" : kVlanIdOrNoneError;
    EXPECT_EQ(rangeError([&] { Bridging::VlanIdOrNone{c.number}; }), orNoneError);
    EXPECT_EQ(rangeError([&] { Vor::strepToValue<Bridging::VlanIdOrNone>(text); }), orNoneError);
    EXPECT_EQ(rangeError([&] { fromLog<Bridging::VlanIdOrNone>(c.number); }), orNoneError);
  }
}

TEST(VlanIdTest, DefaultsTextAndLog) {
  EXPECT_EQ(Bridging::VlanId().value(), 1);
  EXPECT_EQ(Bridging::VlanIdOrNone().value(), 0);

  Bridging::VlanId const vlan(100);
  EXPECT_EQ(Bridging::valueToStrep(vlan), "100");
  EXPECT_EQ(Vor::strepToValue<Bridging::VlanId>(" 100"), vlan);
  EXPECT_EQ(fromLog<Bridging::VlanId>(100), vlan);
  EXPECT_LT(Bridging::VlanId(99), vlan);
  EXPECT_EQ(Bridging::valueToStrep(Bridging::VlanIdOrNone()), "0");

  Vor::Ptr<Vor::NboAttrLog::Out> out = new Vor::NboAttrLog::Out;
  out << vlan << Bridging::VlanIdOrNone(4094) << Interface::EthPortId(513);
  EXPECT_EQ(out->bytes(), (std::vector<U8>{0x00, 0x64, 0x0f, 0xfe, 0x02, 0x01}));
}

TEST(EthPortIdTest, TextAndLogRoundTrip) {
  Interface::EthPortId const port(513);
  EXPECT_EQ(Interface::valueToStrep(port), "513");
  EXPECT_EQ(Vor::strepToValue<Interface::EthPortId>("513"), port);
  EXPECT_EQ(fromLog<Interface::EthPortId>(513), port);
  EXPECT_THROW(Vor::strepToValue<Interface::EthPortId>("65536"), Vor::RangeException);
}

// One enumeration seen through its frame functions, its numbers carried as U32.
struct EnumCase {
  char const* shortName;
  std::vector<std::pair<char const*, U32>> entries;
  std::function<U32(U32)> byNumber;
  std::function<U32(Vor::String8)> byName;
  std::function<std::string(U32)> stringValue;
  std::function<std::string(U32)> streamed;
  std::function<std::string(U32)> strep;
  // The framework's call, which must find the same text form rather than an integer overload.
  std::function<std::string(U32)> vorStrep;
  std::function<U32(Vor::String8)> read;
  std::function<Vor::VorType*()> type;
};

template <class E, E (*byNumber)(U32), E (*byName)(Vor::String8 const&), auto type>
EnumCase enumCase(char const* shortName, std::vector<std::pair<char const*, U32>> entries) {
  return EnumCase{
      shortName,
      std::move(entries),
      [](U32 n) { return U32(byNumber(n)); },
      [](Vor::String8 name) { return U32(byName(name)); },
      [](U32 n) { return stringValue(static_cast<E>(n)).stdString(); },
      [](U32 n) {
        std::ostringstream os;
        os << static_cast<E>(n);
        return os.str();
      },
      [](U32 n) { return valueToStrep(static_cast<E>(n)).stdString(); },
      [](U32 n) { return Vor::valueToStrep(static_cast<E>(n)).stdString(); },
      [](Vor::String8 text) { return U32(Vor::strepToValue<E>(text)); },
      type,
  };
}

std::vector<EnumCase> enumCases() {
  using namespace Interface;
  return {
      enumCase<LinkStatus, LinkStatusInstance, LinkStatusInstance, _fwkType_LinkStatus>(
          "LinkStatus", {{"linkUnknown", 0}, {"linkDown", 1}, {"linkUp", 2}}),
      enumCase<IntfEnabledState, IntfEnabledStateInstance, IntfEnabledStateInstance, _fwkType_IntfEnabledState>(
          "IntfEnabledState", {{"unknownEnabledState", 0}, {"enabled", 1}, {"shutdown", 2}}),
      enumCase<EthSpeed, EthSpeedInstance, EthSpeedInstance, _fwkType_EthSpeed>(
          "EthSpeed", {{"speedUnknown", 0},
                       {"speed10Mbps", 1},
                       {"speed100Mbps", 2},
                       {"speed1Gbps", 3},
                       {"speed10Gbps", 4},
                       {"speed25Gbps", 5},
                       {"speed40Gbps", 6},
                       {"speed50Gbps", 7},
                       {"speed100Gbps", 8},
                       {"speed200Gbps", 9},
                       {"speed400Gbps", 10}}),
      enumCase<Bridging::EntryType, Bridging::EntryTypeInstance, Bridging::EntryTypeInstance,
               Bridging::_fwkType_EntryType>("EntryType", {{"learnedDynamicMac", 0},
                                                           {"configuredStaticMac", 1},
                                                           {"configuredRemoteMac", 2},
                                                           {"peerDynamicMac", 3},
                                                           {"peerStaticMac", 4},
                                                           {"evpnDynamicRemoteMac", 5}}),
      enumCase<Gmp::Igmp::IgmpFilterMode, Gmp::Igmp::IgmpFilterModeInstance, Gmp::Igmp::IgmpFilterModeInstance,
               Gmp::Igmp::_fwkType_IgmpFilterMode>("IgmpFilterMode",
                                                   {{"filterModeInclude", 0}, {"filterModeExclude", 1}}),
  };
}

TEST(PlatformEnumTest, ConversionsOfEveryEnumerator) {
  for (EnumCase const& c : enumCases()) {
    SCOPED_TRACE(c.shortName);
    for (auto const& [name, number] : c.entries) {
      SCOPED_TRACE(name);
      EXPECT_EQ(c.byNumber(number), number);
      EXPECT_EQ(c.byName(name), number);
      EXPECT_EQ(c.stringValue(number), name);
      EXPECT_EQ(c.streamed(number), name);
      EXPECT_EQ(c.strep(number), std::string("'") + name + "'");
      EXPECT_EQ(c.vorStrep(number), c.strep(number));
      EXPECT_EQ(c.read(c.strep(number)), number);
    }
    // An undeclared number is written as a signed 32-bit one.
    U32 const next = U32(c.entries.size()) + 5;
    for (std::pair<U32, std::string> const& u :
         {std::pair<U32, std::string>{next, std::to_string(next)}, {0x80000000u, "-2147483648"}, {0xFFFFFFFFu, "-1"}}) {
      SCOPED_TRACE(u.first);
      std::string const text = std::string(c.shortName) + "(" + u.second + ")";
      EXPECT_EQ(c.stringValue(u.first), text);
      EXPECT_EQ(c.streamed(u.first), text);
      EXPECT_EQ(c.vorStrep(u.first), "'" + text + "'");
      EXPECT_EQ(rangeError([&] { c.byNumber(u.first); }), c.shortName);
    }
    EXPECT_EQ(rangeError([&] { c.byName("noSuchName"); }), c.shortName);
    EXPECT_EQ(rangeError([&] { c.byName(Vor::String8(c.entries[0].first).substr(1, Vor::String8::npos)); }),
              c.shortName);
    EXPECT_EQ(rangeError([&] { c.read("'noSuchName'"); }), c.shortName);

    Vor::VorType* const type = c.type();
    EXPECT_EQ(type->name(), Vor::Name(c.shortName));
    EXPECT_TRUE(type->isEnumType());
    char const* const last = c.entries.back().first;
    Vor::Ptr<Vor::GenericIf> const wrapper = type->genericIf(Vor::String8(std::string("'") + last + "'"), true);
    EXPECT_EQ(wrapper->type(), type);
    EXPECT_EQ(wrapper->strRep(), std::string("'") + last + "'");
  }
  EXPECT_EQ(Interface::stringValue(static_cast<Interface::LinkStatus>(7)), "LinkStatus(7)");
}

}  // namespace
