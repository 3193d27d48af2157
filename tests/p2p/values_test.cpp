// The peer model's enumerations and values: conversions and text forms of the enumerations
// (IntfOperStatus numbered from 1), their wrappers and descriptors; the interface status, host key
// and host entry in text, on the attribute log and through their reflective wrappers, with the
// key's ordering and hash and the parser's truncation of vlanId and moves.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "Bridging/EntryType.h"
#include "Orvek/EthAddr.h"
#include "Vor/Exception.h"
#include "Vor/GenericIf.h"
#include "Vor/NboAttrLog.h"
#include "Vor/Text.h"
#include "Vor/VorType.h"
#include "p2p/Interface.h"
#include "p2p/Lag.h"
#include "support/Reflective.h"

namespace {

using MlagP2p::HostEntry;
using MlagP2p::HostEntryKey;
using MlagP2p::IntfStatus;
using Orvek::EthAddr;
using TestSupport::dbl;
using TestSupport::kConstError;
using TestSupport::list;
using TestSupport::outcome;
using TestSupport::rangeError;
using TestSupport::str;
using TestSupport::streamed;
using TestSupport::u16;
using TestSupport::u32;
using Vor::GenericIf;
using Vor::Ptr;
using Op = Vor::GenericIf::AttributeOp;
namespace Intf = MlagP2p::Interface;
namespace Lacp = MlagP2p::Lacp;

EthAddr const kAddrA(0x00, 0x1c, 0x73, 0x0a, 0x0b, 0x0c);
EthAddr const kAddrMax(0xff, 0xff, 0xff, 0xff, 0xff, 0xff);
double const kNaN = std::numeric_limits<double>::quiet_NaN();

// ---------------------------------------------------------------------------------------------
// Enumerations

// One enumeration seen through number-typed functions, so that one table serves them all.
struct Enumeration {
  std::string name;
  U32 first;  // the lowest declared number
  U32 last;   // the highest
  Vor::VorType const* descriptor;
  std::function<U32(U32)> byNumber;
  std::function<U32(Vor::String8 const&)> byName;
  std::function<std::string(U32)> stringValue;
  std::function<std::string(U32)> valueToStrep;
  std::function<std::string(U32)> streamed;
  std::function<bool(GenericIf const&)> wrapperIsConst;
};

template <class E, class W>
Enumeration enumeration(char const* name, U32 first, U32 last, Vor::VorType const* descriptor, E (*byNumber)(U32),
                        E (*byName)(Vor::String8 const&), Vor::String8 (*text)(E), Vor::String8 (*strep)(E)) {
  return {name,
          first,
          last,
          descriptor,
          [byNumber](U32 n) { return U32(byNumber(n)); },
          [byName](Vor::String8 const& s) { return U32(byName(s)); },
          [text](U32 n) { return text(static_cast<E>(n)).stdString(); },
          [strep](U32 n) { return strep(static_cast<E>(n)).stdString(); },
          [](U32 n) { return streamed(static_cast<E>(n)); },
          [](GenericIf const& w) { return dynamic_cast<W const&>(w).isConst(); }};
}

std::vector<Enumeration> const& enumerations() {
  static std::vector<Enumeration> const all = {
      enumeration<MlagP2p::MlagState, MlagP2p::MlagState_GenericIf_>("MlagState", 0, 2, MlagP2p::_fwkType_MlagState(), &MlagP2p::MlagStateInstance,
                                      &MlagP2p::MlagStateInstance, &MlagP2p::stringValue, &MlagP2p::valueToStrep),
      enumeration<MlagP2p::Bridging::EntryType, MlagP2p::Bridging::EntryType_GenericIf_>(
          "EntryType", 0, 13, MlagP2p::Bridging::_fwkType_EntryType(), &MlagP2p::Bridging::EntryTypeInstance,
          &MlagP2p::Bridging::EntryTypeInstance, &MlagP2p::Bridging::stringValue, &MlagP2p::Bridging::valueToStrep),
      enumeration<Intf::EthDuplex, Intf::EthDuplex_GenericIf_>("EthDuplex", 0, 2, Intf::_fwkType_EthDuplex(), &Intf::EthDuplexInstance,
                                   &Intf::EthDuplexInstance, &Intf::stringValue, &Intf::valueToStrep),
      enumeration<Intf::EthSpeed, Intf::EthSpeed_GenericIf_>("EthSpeed", 0, 8, Intf::_fwkType_EthSpeed(), &Intf::EthSpeedInstance,
                                  &Intf::EthSpeedInstance, &Intf::stringValue, &Intf::valueToStrep),
      enumeration<Intf::IntfEnabledState, Intf::IntfEnabledState_GenericIf_>("IntfEnabledState", 0, 2, Intf::_fwkType_IntfEnabledState(),
                                          &Intf::IntfEnabledStateInstance, &Intf::IntfEnabledStateInstance,
                                          &Intf::stringValue, &Intf::valueToStrep),
      enumeration<Intf::IntfForwardingModel, Intf::IntfForwardingModel_GenericIf_>("IntfForwardingModel", 0, 4, Intf::_fwkType_IntfForwardingModel(),
                                             &Intf::IntfForwardingModelInstance, &Intf::IntfForwardingModelInstance,
                                             &Intf::stringValue, &Intf::valueToStrep),
      enumeration<Intf::IntfOperStatus, Intf::IntfOperStatus_GenericIf_>("IntfOperStatus", 1, 7, Intf::_fwkType_IntfOperStatus(),
                                        &Intf::IntfOperStatusInstance, &Intf::IntfOperStatusInstance, &Intf::stringValue,
                                        &Intf::valueToStrep),
      enumeration<Intf::LinkStatus, Intf::LinkStatus_GenericIf_>("LinkStatus", 0, 2, Intf::_fwkType_LinkStatus(), &Intf::LinkStatusInstance,
                                    &Intf::LinkStatusInstance, &Intf::stringValue, &Intf::valueToStrep),
      enumeration<Intf::LagFallbackType, Intf::LagFallbackType_GenericIf_>("LagFallbackType", 0, 2, Intf::_fwkType_LagFallbackType(),
                                         &Intf::LagFallbackTypeInstance, &Intf::LagFallbackTypeInstance,
                                         &Intf::stringValue, &Intf::valueToStrep),
      enumeration<Intf::LagFallbackState, Intf::LagFallbackState_GenericIf_>("LagFallbackState", 0, 5, Intf::_fwkType_LagFallbackState(),
                                          &Intf::LagFallbackStateInstance, &Intf::LagFallbackStateInstance,
                                          &Intf::stringValue, &Intf::valueToStrep),
      enumeration<Lacp::LacpPortIdOffset, Lacp::LacpPortIdOffset_GenericIf_>("LacpPortIdOffset", 0, 2, Lacp::_fwkType_LacpPortIdOffset(),
                                          &Lacp::LacpPortIdOffsetInstance, &Lacp::LacpPortIdOffsetInstance,
                                          &Lacp::stringValue, &Lacp::valueToStrep),
      enumeration<Lacp::LacpMode, Lacp::LacpMode_GenericIf_>("LacpMode", 0, 2, Lacp::_fwkType_LacpMode(), &Lacp::LacpModeInstance,
                                  &Lacp::LacpModeInstance, &Lacp::stringValue, &Lacp::valueToStrep),
      enumeration<Lacp::LacpTimeout, Lacp::LacpTimeout_GenericIf_>("LacpTimeout", 0, 1, Lacp::_fwkType_LacpTimeout(),
                                     &Lacp::LacpTimeoutInstance, &Lacp::LacpTimeoutInstance, &Lacp::stringValue,
                                     &Lacp::valueToStrep),
  };
  return all;
}

TEST(PeerEnumerations, DeclaredNumbersNamesAndTheirTexts) {
  for (Enumeration const& e : enumerations()) {
    SCOPED_TRACE(e.name);
    for (U32 n = e.first; n <= e.last; ++n) {
      std::string const name = e.stringValue(n);
      EXPECT_EQ(e.byNumber(n), n);
      EXPECT_EQ(e.byName(Vor::String8(name)), n);
      EXPECT_EQ(e.valueToStrep(n), "'" + name + "'");
      EXPECT_EQ(e.streamed(n), name);
      // Through the descriptor: the text back to a wrapper of the same number, with the flag asked for.
      for (bool isConst : {false, true}) {
        Ptr<GenericIf> const w = e.descriptor->genericIf(Vor::String8(e.valueToStrep(n)), isConst);
        EXPECT_EQ(w->strRep().stdString(), "'" + name + "'");
        EXPECT_EQ(e.wrapperIsConst(*w), isConst);
      }
    }
    // Around the declared run: refused by both conversions, printed with the number as a signed
    // 32-bit one.
    for (U32 n : {e.first == 0 ? e.last + 1 : 0u, e.last + 1, 0x80000000u, 0xffffffffu}) {
      SCOPED_TRACE(n);
      std::string const printed = e.name + "(" + std::to_string(static_cast<S32>(n)) + ")";
      EXPECT_EQ(rangeError([&] { e.byNumber(n); }), e.name);
      EXPECT_EQ(e.stringValue(n), printed);
      EXPECT_EQ(e.streamed(n), printed);
      EXPECT_EQ(e.valueToStrep(n), "'" + printed + "'");
    }
    // A name is matched whole and case-sensitively.
    std::string upper = e.stringValue(e.first);
    upper[0] = char(std::toupper(upper[0]));
    EXPECT_EQ(rangeError([&] { e.byName(Vor::String8(upper)); }), e.name);
    EXPECT_EQ(rangeError([&] { e.byName(Vor::String8(e.stringValue(e.first) + " ")); }), e.name);
    EXPECT_EQ(rangeError([&] { e.descriptor->genericIf(Vor::String8(e.valueToStrep(e.first) + " x"), false); }),
              "junk at column " + std::to_string(e.valueToStrep(e.first).size()) + " deserializing " +
                  e.valueToStrep(e.first) + " x");
    EXPECT_EQ(Vor::VorType::qualifiedName(e.descriptor).string().stdString().rfind("MlagP2p::", 0), 0u);
    EXPECT_EQ(e.descriptor->name(), e.name.c_str());
  }
}

TEST(PeerEnumerations, FixedNumbersOfSomeEnumeratorsTheTextOfUndeclaredOnesAndExactNames) {
  EXPECT_EQ(Intf::stringValue(static_cast<Intf::IntfOperStatus>(0)), "IntfOperStatus(0)");
  EXPECT_EQ(Intf::IntfOperStatusInstance(1), Intf::intfOperUp);
  EXPECT_EQ(Intf::EthSpeedInstance(8), Intf::speed100Gbps);
  EXPECT_EQ(Intf::stringValue(static_cast<Intf::EthSpeed>(9)), "EthSpeed(9)");
  EXPECT_EQ(MlagP2p::Bridging::EntryTypeInstance(13), MlagP2p::Bridging::peerReceivedRemoteMac);
  EXPECT_EQ(Intf::stringValue(static_cast<Intf::LinkStatus>(0xffffffffu)), "LinkStatus(-1)");
  EXPECT_EQ(Intf::LinkStatusInstance(Vor::String8("linkUp")), Intf::linkUp);
  EXPECT_EQ(streamed(Intf::linkUp), "linkUp");
  // The peer's MLAG state is numbered apart from the local one.
  EXPECT_EQ(MlagP2p::stringValue(static_cast<MlagP2p::MlagState>(1)), "mlagStatePrimary");
  EXPECT_EQ(MlagP2p::stringValue(static_cast<MlagP2p::MlagState>(2)), "mlagStateSecondary");
  EXPECT_EQ(MlagP2p::stringValue(static_cast<MlagP2p::MlagState>(3)), "MlagState(3)");
  EXPECT_EQ(Lacp::stringValue(static_cast<Lacp::LacpMode>(3)), "LacpMode(3)");
  EXPECT_EQ(Lacp::valueToStrep(static_cast<Lacp::LacpMode>(3)), "'LacpMode(3)'");
  EXPECT_EQ(rangeError([] { Lacp::LacpTimeoutInstance(2); }), "LacpTimeout");
  EXPECT_EQ(Lacp::LacpPortIdOffsetInstance(Vor::String8("lacpPortIdOffsetHigh")), Lacp::lacpPortIdOffsetHigh);
  EXPECT_EQ(rangeError([] { Lacp::LacpPortIdOffsetInstance(Vor::String8("LacpPortIdOffsetHigh")); }), "LacpPortIdOffset");
}

TEST(PeerEnumerations, WrappersHoldANumberAndAnswerOnlyTheirValueAttribute) {
  // A wrapper made from no value holds 0, whether the enumeration declares it or not.
  EXPECT_EQ(Intf::_fwkType_IntfOperStatus()->genericIf(static_cast<void const*>(nullptr), false)->strRep(), "'IntfOperStatus(0)'");
  EXPECT_EQ(Intf::_fwkType_EthDuplex()->genericIf(static_cast<void const*>(nullptr), false)->strRep(), "'duplexUnknown'");
  for (bool isConst : {false, true}) {
    SCOPED_TRACE(isConst);
    Ptr<Intf::EthSpeed_GenericIf_> const w = new Intf::EthSpeed_GenericIf_(Intf::speed40Gbps, isConst);
    EXPECT_EQ(w->attributeId("value"), 1);
    // Attribute 1 gives a copy that is not const, whatever the operation and the const flag.
    for (U32 opId : {0u, 128u, 129u}) {
      Ptr<GenericIf> const copy = w->attributeOp(Op(1, opId), nullptr, u32(0));
      EXPECT_EQ(copy->strRep(), "'speed40Gbps'");
      EXPECT_FALSE(dynamic_cast<Intf::EthSpeed_GenericIf_&>(*copy).isConst());
    }
    EXPECT_EQ(w->val(), Intf::speed40Gbps);
    EXPECT_EQ(outcome([&] { return w->attributeOp(Op(2, 0), nullptr, nullptr); }), "unknown attribute: EthSpeed");
    EXPECT_EQ(outcome([&] { return w->attributeOp(Op(0, 0), nullptr, nullptr); }), "unknown attribute: EthSpeed");
    Ptr<GenericIf> const clone = w->clone();
    EXPECT_EQ(dynamic_cast<Intf::EthSpeed_GenericIf_&>(*clone).isConst(), isConst);
    w->valIs(Intf::speed1Gbps);
    EXPECT_EQ(w->strRep(), "'speed1Gbps'");
    EXPECT_EQ(clone->strRep(), "'speed40Gbps'");
  }
  Ptr<GenericIf> const speed = new Intf::EthSpeed_GenericIf_(Intf::speed10Gbps, false);
  EXPECT_EQ(outcome([&] {
              speed->voidPtrIs(Intf::_fwkType_EthDuplex());
              return nullptr;
            }),
            "type error: EthSpeed");
}

// ---------------------------------------------------------------------------------------------
// Values: text forms and the parser

IntfStatus intfStatus(char const* name, Intf::IntfEnabledState enabled, Intf::LinkStatus link) {
  IntfStatus s;
  s.intfNameIs(name);
  s.intfEnabledStateIs(enabled);
  s.linkStatusIs(link);
  return s;
}

HostEntryKey const kKey(5, kAddrA);
std::string const kKeyText = "Value('MlagP2p::HostEntryKey', ** {'vlanId': 5, 'address': '00:1c:73:0a:0b:0c'})";
HostEntry const kEntry(kKey, "Ethernet1", 3, 5.5, MlagP2p::Bridging::peerStaticMac);
std::string const kEntryText = "Value('MlagP2p::HostEntry', ** {'hostKey': " + kKeyText +
                               ", 'intf': 'Ethernet1', 'moves': 3, 'lastMoveTime': 5.5, 'entryType': 'peerStaticMac'})";

template <class T>
T parsed(std::string const& text) {
  return Vor::strepToValue<T>(Vor::String8(text));
}

TEST(PeerValues, TextFormsCharacterForCharacterAndBack) {
  struct Case {
    std::string text;
    std::function<std::string()> strep;
    std::function<std::string()> stream;
    std::function<bool()> readsBack;
  };
  auto const textCase = [](auto const& value, std::string text) {
    using T = std::decay_t<decltype(value)>;
    return Case{text, [value] { return MlagP2p::valueToStrep(value).stdString(); }, [value] { return streamed(value); },
                [value, text] { return parsed<T>(text) == value; }};
  };
  std::vector<Case> const cases = {
      textCase(IntfStatus(),
               "Value('MlagP2p::IntfStatus', ** {'intfName': '', 'intfEnabledState': 'unknownEnabledState', "
               "'linkStatus': 'linkUnknown'})"),
      textCase(intfStatus("Mlag7", Intf::shutdown, Intf::linkUp),
               "Value('MlagP2p::IntfStatus', ** {'intfName': 'Mlag7', 'intfEnabledState': 'shutdown', "
               "'linkStatus': 'linkUp'})"),
      textCase(HostEntryKey(), "Value('MlagP2p::HostEntryKey', ** {'vlanId': 0, 'address': '00:00:00:00:00:00'})"),
      textCase(kKey, kKeyText),
      textCase(HostEntry(), "Value('MlagP2p::HostEntry', ** {'hostKey': Value('MlagP2p::HostEntryKey', ** {'vlanId': 0, "
                            "'address': '00:00:00:00:00:00'}), 'intf': '', 'moves': 0, 'lastMoveTime': 0, 'entryType': "
                            "'learnedDynamicMac'})"),
      textCase(kEntry, kEntryText),
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.strep(), c.text);
    EXPECT_EQ(c.stream(), c.text);
    EXPECT_TRUE(c.readsBack());
  }
  // The reflective wrapper prints the same; the descriptor reads it back.
  EXPECT_EQ(HostEntry::GenericIf_::GenericIf_Is(kEntry, true)->strRep(), kEntryText);
  EXPECT_EQ(HostEntry::_fwkType()->genericIf(Vor::String8(kEntryText), false)->strRep(), kEntryText);
}

TEST(PeerValues, TheParserTakesAnyOrderDefaultsAndLowBits) {
  std::string const K = "Value('MlagP2p::HostEntryKey', ** {";
  std::string const E = "Value('MlagP2p::HostEntry', ** {";
  EXPECT_EQ(parsed<HostEntryKey>(K + "'address': '00:1c:73:0a:0b:0c'})"), HostEntryKey(0, kAddrA));
  EXPECT_EQ(parsed<HostEntryKey>(K + "'vlanId': 65543})").vlanId(), 7) << "2^16 + 7 keeps its low 16 bits";
  HostEntry const movesOnly = parsed<HostEntry>(E + "'moves': 4294967301})");
  EXPECT_EQ(movesOnly.moves(), 5u) << "2^32 + 5 keeps its low 32 bits";
  EXPECT_EQ(movesOnly.hostKey(), HostEntryKey());
  EXPECT_EQ(movesOnly.intf(), "");
  EXPECT_EQ(movesOnly.lastMoveTime(), 0.0);
  EXPECT_EQ(movesOnly.entryType(), MlagP2p::Bridging::learnedDynamicMac);
  EXPECT_EQ(parsed<HostEntry>(E + "'moves': 1, 'moves': 2})").moves(), 2u) << "the last of two";
  EXPECT_EQ(parsed<IntfStatus>("Value('MlagP2p::IntfStatus', ** {'linkStatus': 'linkDown'})").linkStatus(),
            Intf::linkDown);

  struct Case {
    std::string text;
    std::function<void(std::string const&)> parse;
    std::string error;
  };
  auto const key = [](std::string const& t) { parsed<HostEntryKey>(t); };
  auto const entry = [](std::string const& t) { parsed<HostEntry>(t); };
  auto const status = [](std::string const& t) { parsed<IntfStatus>(t); };
  std::vector<Case> const cases = {
      {K + "'hash': 5})", key, "HostEntryKey has no such attribute: hash"},
      {E + "'address': '00:00:00:00:00:00'})", entry, "HostEntry has no such attribute: address"},
      {E + "'vlanId': 1})", entry, "HostEntry has no such attribute: vlanId"},
      {E + "'intf': 'x'", entry, "premature end of value type HostEntry"},
      {K + "'vlanId': 1", key, "premature end of value type HostEntryKey"},
      {"Value('MlagP2p::IntfStatus', ** {", status, "premature end of value type IntfStatus"},
      {"Value('MlagP2p::IntfStatus', ** {'speed': 1})", status, "IntfStatus has no such attribute: speed"},
      {"Value('MlagP2p::IntfStatus', ** {'linkStatus': 'LinkUp'})", status, "linkStatus: LinkStatus"},
      {E + "'entryType': 'peerDynamicMac '})", entry, "entryType: EntryType"},
      {E + "'hostKey': " + K + "'hash': 1})})", entry, "hostKey: HostEntryKey has no such attribute: hash"},
      {E + "})  x", entry, "junk at column 36 deserializing " + E + "})  x"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(rangeError([&] { c.parse(c.text); }), c.error);
  }
  // A value made through the descriptor from text refuses what follows it too.
  EXPECT_EQ(rangeError([&] { IntfStatus::_fwkType()->genericIf(Vor::String8(MlagP2p::valueToStrep(IntfStatus()) + "x"), false); }),
            "junk at column " + std::to_string(MlagP2p::valueToStrep(IntfStatus()).size()) + " deserializing " +
                MlagP2p::valueToStrep(IntfStatus()).stdString() + "x");
}

// ---------------------------------------------------------------------------------------------
// Values: comparison, ordering, hash

TEST(PeerValues, EqualityOrderingAndTheKeysHash) {
  EXPECT_LT(HostEntryKey(1, kAddrMax), HostEntryKey(2, EthAddr())) << "vlanId first";
  EXPECT_LT(HostEntryKey(2, EthAddr(0, 0, 0, 0, 0, 1)), HostEntryKey(2, EthAddr(0, 0, 0, 0, 0, 2)));
  EXPECT_LE(kKey, kKey);
  EXPECT_GE(kKey, kKey);
  EXPECT_FALSE(kKey > kKey);
  EXPECT_EQ(HostEntryKey(0, kAddrA).hash(), kAddrA.hash());
  EXPECT_EQ(kKey.hash(), kAddrA.hash() ^ 5u);
  EXPECT_EQ(outcome([] { return HostEntryKey::GenericIf_::GenericIf_Is(kKey, true)->attributeOp(Op(4, 0), nullptr, nullptr); }),
            "U32 " + std::to_string(kKey.hash()));
  // A time that is no number makes an entry unequal to itself.
  HostEntry const nan(kKey, "Po1", 1, kNaN, MlagP2p::Bridging::learnedDynamicMac);
  HostEntry const copy = nan;
  EXPECT_FALSE(copy == nan);
  EXPECT_TRUE(copy != nan);
  EXPECT_TRUE(!HostEntry());
  EXPECT_FALSE(!HostEntry(HostEntryKey(), "", 1, 0.0, MlagP2p::Bridging::learnedDynamicMac));
  // The interface status compares its three fields and is no key.
  EXPECT_EQ(intfStatus("a", Intf::enabled, Intf::linkUp), intfStatus("a", Intf::enabled, Intf::linkUp));
  EXPECT_NE(intfStatus("a", Intf::enabled, Intf::linkUp), intfStatus("a", Intf::enabled, Intf::linkDown));
}

// ---------------------------------------------------------------------------------------------
// Values on the attribute log

template <class T>
Ptr<Vor::NboAttrLog::Out> written(T const& value) {
  Ptr<Vor::NboAttrLog::Out> const out = new Vor::NboAttrLog::Out;
  out << value;
  return out;
}

TEST(PeerValues, TheAttributeLogFormsAndTheReadersRangeErrors) {
  // The fields in declaration order, the derived ones and the hash left out.
  Ptr<Vor::NboAttrLog::Out> const out = written(kEntry);
  std::vector<U8> expected = {0, 5, 0x00, 0x1c, 0x73, 0x0a, 0x0b, 0x0c, 9};
  for (char c : std::string("Ethernet1")) expected.push_back(U8(c));
  for (U8 b : {0, 0, 0, 3, 0x40, 0x16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6}) expected.push_back(b);
  EXPECT_EQ(out->bytes(), expected);
  Vor::NboAttrLog::In in(out->bytes());
  EXPECT_EQ(HostEntry(&in, Vor::StreamBogon()), kEntry);
  EXPECT_EQ(in.remaining(), 0u);
  IntfStatus const status = intfStatus("Mlag1", Intf::enabled, Intf::linkDown);
  Ptr<Vor::NboAttrLog::Out> const statusOut = written(status);
  Vor::NboAttrLog::In statusIn(statusOut->bytes());
  EXPECT_EQ(IntfStatus(&statusIn, Vor::StreamBogon()), status);

  // An undeclared number inside a value is the enumeration's range error; no value is made.
  struct Case {
    char const* what;
    std::vector<U8> bytes;
    std::function<void(Vor::NboAttrLog::In*)> read;
    std::string error;
  };
  auto const readStatus = [](Vor::NboAttrLog::In* i) { IntfStatus(i, Vor::StreamBogon()); };
  auto const readEntry = [](Vor::NboAttrLog::In* i) { HostEntry(i, Vor::StreamBogon()); };
  std::vector<U8> entry14 = expected;
  entry14.back() = 14;
  std::vector<Case> const cases = {
      {"enabled state 3", {0, 0, 0, 0, 3, 0, 0, 0, 0}, readStatus, "IntfEnabledState"},
      {"link status 3", {0, 0, 0, 0, 0, 0, 0, 0, 3}, readStatus, "LinkStatus"},
      {"entry type 14", entry14, readEntry, "EntryType"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    Vor::NboAttrLog::In i(c.bytes);
    EXPECT_EQ(rangeError([&] { c.read(&i); }), c.error);
  }
}

// ---------------------------------------------------------------------------------------------
// Values through the reflective interface

Ptr<GenericIf> keyW(HostEntryKey const& k) { return HostEntryKey::GenericIf_::GenericIf_Is(k, false); }
Ptr<GenericIf> eth(EthAddr const& a) { return Vor::wrap(EthAddr::_fwkType(), a, false); }
template <class E>
Ptr<GenericIf> enumW(E value) {
  return Vor::wrap(Vor::descriptorOf<E>(), value, false);
}

TEST(PeerValues, WrapperOperationsByAttribute) {
  HostEntry edited = kEntry;
  edited.movesIs(9);
  TestSupport::runOps<HostEntryKey>(kKey, {
                   {"get vlanId", false, 2, 0, {}, {}, "U16 5"},
                   {"get the hash", true, 4, 0, {}, {}, "U32 " + std::to_string(kKey.hash())},
                   {"set vlanId", false, 2, 128, {}, u16(1), "not supported: vlanId 128"},
                   {"set address", false, 3, 128, {}, eth(kAddrMax), "not supported: address 128"},
                   {"set the hash", false, 4, 128, {}, u32(1), "not supported: hash 128"},
                   {"any write on a const wrapper first", true, 2, 128, {}, u16(1), kConstError},
                   {"less", false, 0, 259, keyW(HostEntryKey(6, EthAddr())), {}, "bool True"},
                   {"greater or equal", false, 0, 260, keyW(kKey), {}, "bool True"},
                   {"get with an index", false, 3, 0, u16(0), {}, "bad index: address"},
               });
  TestSupport::runOps<HostEntry>(kEntry, {
                     {"get the derived vlanId", false, 4, 0, {}, {}, "U16 5"},
                     {"get entryType", true, 8, 0, {}, {}, "MlagP2p::Bridging::EntryType 'peerStaticMac'"},
                     {"get lastMoveTime", false, 7, 0, {}, {}, "double 5.5"},
                     {"set moves", false, 6, 128, {}, u32(9), "none", MlagP2p::valueToStrep(edited).stdString()},
                     {"set lastMoveTime", false, 7, 128, {}, dbl(1), "not supported: lastMoveTime 128"},
                     {"set hostKey", false, 2, 128, {}, keyW(HostEntryKey()), "not supported: hostKey 128"},
                     {"set entryType to the platform's", false, 8, 128, {}, enumW(Intf::linkUp), "type error: LinkStatus"},
                     {"set moves without a value", false, 6, 128, {}, {}, "type error: moves"},
                     {"greater is not an entry's", false, 0, 258, {}, {}, "unknown attribute: 0"},
                 });
  IntfStatus const up = intfStatus("", Intf::unknownEnabledState, Intf::linkUp);
  TestSupport::runOps<IntfStatus>(IntfStatus(), {
                           {"set linkStatus", false, 4, 128, {}, enumW(Intf::linkUp), "none",
                            MlagP2p::valueToStrep(up).stdString()},
                           {"get intfName", true, 2, 0, {}, {}, "Vor::String8 ''"},
                           {"set intfName, const", true, 2, 128, {}, str("x"), kConstError},
                           {"equal", false, 0, 256, IntfStatus::GenericIf_::GenericIf_Is(IntfStatus(), false), {}, "bool True"},
                           {"less is not a status's", false, 0, 259, {}, {}, "unknown attribute: 0"},
                       });
}

TEST(PeerValues, ListConstructorsTakeTheConstructorArgumentsByPosition) {
  struct Case {
    char const* what;
    Ptr<GenericIf> (*construct)(Ptr<GenericIf const> const&);
    Ptr<GenericIf const> args;
    std::string expected;
  };
  auto const key = &HostEntryKey::GenericIf_::genericIfListConstructor;
  auto const entry = &HostEntry::GenericIf_::genericIfListConstructor;
  auto const status = &IntfStatus::GenericIf_::genericIfListConstructor;
  std::vector<Case> const cases = {
      {"the default key", key, list({}), "MlagP2p::HostEntryKey " + MlagP2p::valueToStrep(HostEntryKey()).stdString()},
      {"a key", key, list({u16(5), eth(kAddrA)}), "MlagP2p::HostEntryKey " + kKeyText},
      {"a key without its address", key, list({u16(5)}), "type error: address"},
      {"a key of three", key, list({u16(5), eth(kAddrA), u16(1)}), "unknown argument: HostEntryKey"},
      {"an entry", entry, list({keyW(kKey), str("Ethernet1"), u32(3), dbl(5.5), enumW(MlagP2p::Bridging::peerStaticMac)}),
       "MlagP2p::HostEntry " + kEntryText},
      {"an entry without its type", entry, list({keyW(kKey), str("Ethernet1"), u32(3), dbl(5.5)}),
       "type error: entryType"},
      {"an entry with a platform entry type", entry,
       list({keyW(kKey), str("e"), u32(3), dbl(5.5), enumW(::Bridging::peerStaticMac)}), "type error: EntryType"},
      {"the interface status takes no argument", status, list({str("x")}), "unknown argument: IntfStatus"},
      {"nor anything but a list", status, str("x"), "type error: Vor::GenericIf::List_"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(outcome([&] { return c.construct(c.args); }), c.expected);
  }
  EXPECT_FALSE(dynamic_cast<HostEntryKey::GenericIf_&>(*key(list({}))).isConst());
}

}  // namespace
