// The Mlag value types and Orvek::MlagIntfId as plain values: text forms and their parsers,
// equality and the default test, the ordering and hash of the host entry key, and the
// attribute-log forms and readers.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "Bridging/EntryType.h"
#include "Interface/IntfTypes.h"
#include "Orvek/EthAddr.h"
#include "Orvek/IntfId.h"
#include "Vor/Exception.h"
#include "Vor/NboAttrLog.h"
#include "Vor/Text.h"
#include "frame/Mlag.h"
#include "frame/MlagIntfId.h"
#include "support/Reflective.h"

namespace {

using Mlag::HostEntry;
using Mlag::HostEntryKey;
using Mlag::IntfConfig;
using Mlag::IntfStatus;
using Mlag::ReloadDelay;
using Orvek::EthAddr;
using Orvek::MlagIntfId;

// The fixed addresses serve the ordering cases as well as the text ones. kAddrA and kAddrB differ
// in the last byte alone, 0x0c against 0x0d, so kAddrA sorts just below kAddrB. kZero and kAddrMax
// are the two ends of the address range. Changing one of them also means changing the literal
// texts and byte lists spelled out in the tests.
EthAddr const kZero;
EthAddr const kAddrA(0x00, 0x1c, 0x73, 0x0a, 0x0b, 0x0c);
EthAddr const kAddrB(0x00, 0x1c, 0x73, 0x0a, 0x0b, 0x0d);
EthAddr const kAddrMax(0xff, 0xff, 0xff, 0xff, 0xff, 0xff);

// A NaN is unequal to itself, so a value that holds one cannot go through the helpers that compare
// with ==, such as checkTextCases and checkRoundTrip. The NaN checks are therefore written out
// separately.
double const kNaN = std::numeric_limits<double>::quiet_NaN();
double const kInf = std::numeric_limits<double>::infinity();

// Reads a T that must take up the whole text. Characters left over raise the "junk at column"
// error, unlike the parsing constructor, which stops after its value and leaves the rest to the
// caller. T appears only in the return type, so callers have to name it.
template <class T>
T parseWhole(std::string const& text) {
  return Vor::strepToValue<T>(Vor::String8(text));
}

using TestSupport::rangeError;
using TestSupport::streamed;

// Runs the parse for its error alone: the parsed value is dropped and the message that rangeError
// hands back is the result. Its plain string-to-string signature lets one table hold pointers to
// the instantiations for different types.
template <class T>
std::string parseError(std::string const& text) {
  return rangeError([&] { (void)parseWhole<T>(text); });
}

// Takes the interface name as a C string so that the tables stay short. The name therefore ends at
// its first NUL; a name with a NUL inside has to be built directly with a sized String8.
HostEntry hostEntry(HostEntryKey const& key, char const* intf, U32 moves, double lastMoveTime,
                    Bridging::EntryType entryType) {
  return HostEntry(key, Vor::String8(intf), moves, lastMoveTime, entryType);
}

// Sets all seven fields, in the order in which they are printed and logged, so an argument list
// reads like the expected text. Two parameters share the type Interface::LinkStatus, so swapping
// the local and the peer status would still compile.
IntfStatus intfStatus(Mlag::MlagLinkStatus status, Interface::LinkStatus local, char const* peerName,
                      Interface::IntfEnabledState peerEnabled, Interface::LinkStatus peerLink, double lastChange,
                      U32 changes) {
  IntfStatus s;
  s.statusIs(status);
  s.localLinkStatusIs(local);
  s.peerIntfNameIs(Vor::String8(peerName));
  s.peerIntfEnabledStateIs(peerEnabled);
  s.peerLinkStatusIs(peerLink);
  s.lastChangeTimeIs(lastChange);
  s.changeCountIs(changes);
  return s;
}

// Every text form below is exact, and reads back to an equal value through the whole-text parse
// and the stream output writes the same characters.
template <class T>
struct TextCase {
  // This must be equal to itself, since the parsed copy is compared with it: a value holding a NaN
  // would fail here even if its text were right.
  T value;
  std::string text;
};

// Checks three paths for each case: value to text, value to stream, and text back to value.
// valueToStrep is called unqualified so that argument-dependent lookup finds the one in the
// namespace of T. The expected text doubles as the trace, which identifies the failing row.
template <class T>
void checkTextCases(std::vector<TextCase<T>> const& cases) {
  for (auto const& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(valueToStrep(c.value).stdString(), c.text);
    EXPECT_EQ(streamed(c.value), c.text);
    EXPECT_TRUE(parseWhole<T>(c.text) == c.value);
  }
}

// ---------------------------------------------------------------------------------------------
// Text forms

TEST(ValueTextForm, HostEntryKey) {
  checkTextCases<HostEntryKey>({
      {HostEntryKey(), "Value('Mlag::HostEntryKey', ** {'vlanId': 0, 'address': '00:00:00:00:00:00'})"},
      {HostEntryKey(10, kAddrA), "Value('Mlag::HostEntryKey', ** {'vlanId': 10, 'address': '00:1c:73:0a:0b:0c'})"},
      {HostEntryKey(65535, kAddrMax),
       "Value('Mlag::HostEntryKey', ** {'vlanId': 65535, 'address': 'ff:ff:ff:ff:ff:ff'})"},
  });
}

// Besides the nesting of the key's text inside the entry's, the rows cover the edges of the
// fields: the largest U32 in moves, a quote and a control byte in intf, and doubles that need an
// exponent or are infinite. Since checkTextCases also parses each row, 1e+21 and -inf must be
// readable as well as printable.
TEST(ValueTextForm, HostEntry) {
  // The key prints inside the entry exactly as it prints alone, so one string serves for all the
  // rows that use this key.
  std::string const keyA = "Value('Mlag::HostEntryKey', ** {'vlanId': 10, 'address': '00:1c:73:0a:0b:0c'})";
  checkTextCases<HostEntry>({
      {HostEntry(),
       "Value('Mlag::HostEntry', ** {'hostKey': Value('Mlag::HostEntryKey', ** {'vlanId': 0, 'address': "
       "'00:00:00:00:00:00'}), 'intf': '', 'moves': 0, 'lastMoveTime': 0, 'entryType': 'learnedDynamicMac'})"},
      {hostEntry(HostEntryKey(10, kAddrA), "Ethernet1", 3, 5.5, Bridging::peerStaticMac),
       "Value('Mlag::HostEntry', ** {'hostKey': " + keyA +
           ", 'intf': 'Ethernet1', 'moves': 3, 'lastMoveTime': 5.5, 'entryType': 'peerStaticMac'})"},
      // Quotes and bytes outside printable ASCII are escaped; doubles print in their shortest form.
      {hostEntry(HostEntryKey(10, kAddrA), "it's\x01", 4294967295u, 0.1, Bridging::evpnDynamicRemoteMac),
       "Value('Mlag::HostEntry', ** {'hostKey': " + keyA +
           ", 'intf': 'it\\'s\\x01', 'moves': 4294967295, 'lastMoveTime': 0.1, 'entryType': "
           "'evpnDynamicRemoteMac'})"},
      {hostEntry(HostEntryKey(10, kAddrA), "Po1", 0, 1e21, Bridging::learnedDynamicMac),
       "Value('Mlag::HostEntry', ** {'hostKey': " + keyA +
           ", 'intf': 'Po1', 'moves': 0, 'lastMoveTime': 1e+21, 'entryType': 'learnedDynamicMac'})"},
      {hostEntry(HostEntryKey(10, kAddrA), "Po1", 0, -kInf, Bridging::learnedDynamicMac),
       "Value('Mlag::HostEntry', ** {'hostKey': " + keyA +
           ", 'intf': 'Po1', 'moves': 0, 'lastMoveTime': -inf, 'entryType': 'learnedDynamicMac'})"},
  });
}

// This type has no Value(...) wrapper: its text is just the quoted string. In the last row the
// quote and the backslash each gain a backslash, and the byte 0x7f, which is not printable,
// becomes the four characters \x7f.
TEST(ValueTextForm, IntfConfigIsItsStringAlone) {
  checkTextCases<IntfConfig>({
      {IntfConfig(), "''"},
      {IntfConfig(Vor::String8("Ethernet1")), "'Ethernet1'"},
      {IntfConfig(Vor::String8("a'b\\c\x7f")), "'a\\'b\\\\c\\x7f'"},
  });
  // The contents come back without the quotes, which belong to the text form and not to the stored
  // string.
  IntfConfig const config(Vor::String8("Port-Channel10"));
  EXPECT_EQ(config.mlag(), "Port-Channel10");
  EXPECT_EQ(parseWhole<IntfConfig>("'Port-Channel10'").mlag(), "Port-Channel10");
}

TEST(ValueTextForm, ReloadDelay) {
  checkTextCases<ReloadDelay>({
      {ReloadDelay(), "Value('Mlag::ReloadDelay', ** {'reloadDelayType': 'reloadDelayUnconfigured', 'delay': 0})"},
      {ReloadDelay(Mlag::reloadDelayConfigured, 300),
       "Value('Mlag::ReloadDelay', ** {'reloadDelayType': 'reloadDelayConfigured', 'delay': 300})"},
      {ReloadDelay(Mlag::reloadDelayConfigured, 0.25),
       "Value('Mlag::ReloadDelay', ** {'reloadDelayType': 'reloadDelayConfigured', 'delay': 0.25})"},
  });
  // The model function gives the delay's text alone.
  EXPECT_EQ(ReloadDelay::valueToStrep(ReloadDelay(Mlag::reloadDelayConfigured, 300)), "300");
  // The type has no effect on this form: an unconfigured delay of 2.5 still prints its number. The
  // text therefore cannot tell a configured delay from an unconfigured one.
  EXPECT_EQ(ReloadDelay::valueToStrep(ReloadDelay(Mlag::reloadDelayUnconfigured, 2.5)), "2.5");
}

// The second row gives each field a value other than its default, so a field printed from the
// wrong member would show up in the text.
TEST(ValueTextForm, IntfStatus) {
  checkTextCases<IntfStatus>({
      {IntfStatus(),
       "Value('Mlag::IntfStatus', ** {'status': 'linkDisabled', 'localLinkStatus': 'linkUnknown', 'peerIntfName': "
       "'', 'peerIntfEnabledState': 'unknownEnabledState', 'peerLinkStatus': 'linkUnknown', 'lastChangeTime': 0, "
       "'changeCount': 0})"},
      {intfStatus(Mlag::linkActive, Interface::linkUp, "PeerEthernet7", Interface::shutdown, Interface::linkDown,
                  1234.5, 42),
       "Value('Mlag::IntfStatus', ** {'status': 'linkActive', 'localLinkStatus': 'linkUp', 'peerIntfName': "
       "'PeerEthernet7', 'peerIntfEnabledState': 'shutdown', 'peerLinkStatus': 'linkDown', 'lastChangeTime': "
       "1234.5, 'changeCount': 42})"},
  });
}

// The id is a small integer that has to print as a number: 255 must appear as three digits and not
// as a single character.
TEST(ValueTextForm, StpStablePktDataAndConstants) {
  Mlag::StpStablePktData data;
  data.idIs(255);
  data.createIs(1);
  checkTextCases<Mlag::StpStablePktData>({
      {Mlag::StpStablePktData(), "Value('Mlag::StpStablePktData', ** {'id': 0, 'create': 0})"},
      {data, "Value('Mlag::StpStablePktData', ** {'id': 255, 'create': 1})"},
  });
  // The constants print as nothing, and nothing does not read back.
  EXPECT_EQ(Mlag::valueToStrep(Mlag::Constants()), "");
  // Constants cannot use checkTextCases, which would demand that the empty text parse back.
  // Calling rfind with position 0 and expecting 0 is a test for "starts with"; the rest of the
  // message is left open.
  EXPECT_EQ(streamed(Mlag::Constants()), "");
  EXPECT_EQ(parseError<Mlag::Constants>("").rfind("expected \" Value\"", 0), 0u);
}

// The number is the held identifier in decimal. Mlag5 gives 0x10400005, which is 272629765, and
// Mlag65535 gives 0x1040FFFF, which is 272695295. The parser expects the Value(...) form instead,
// so printing and parsing are not inverses for this type and checkTextCases would fail.
TEST(ValueTextForm, MlagIntfIdIsTheBareNumberWhichDoesNotParseBack) {
  struct Case {
    MlagIntfId value;
    std::string text;
  } const cases[] = {
      {MlagIntfId(), "4294967295"},
      {MlagIntfId(Vor::String8("Mlag5")), "272629765"},
      {MlagIntfId(Vor::String8("Mlag65535")), "272695295"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Orvek::valueToStrep(c.value).stdString(), c.text);
    EXPECT_EQ(streamed(c.value), c.text);
    EXPECT_EQ(parseError<MlagIntfId>(c.text).rfind("expected \" Value\"", 0), 0u);
  }
}

// ---------------------------------------------------------------------------------------------
// Parsing: accepted texts

TEST(ValueParse, HostEntryKeyAcceptsAnyOrderRepeatsWhiteSpaceAndWideNumbers) {
  struct Case {
    char const* text;
    HostEntryKey expected;
  } const cases[] = {
      {"Value('Mlag::HostEntryKey', ** {})", HostEntryKey()},
      {"Value('Mlag::HostEntryKey',**{'vlanId':7,'address':'00:1c:73:0a:0b:0c'})", HostEntryKey(7, kAddrA)},
      {"  Value ( 'Mlag::HostEntryKey' , ** { 'address' : '00:1c:73:0a:0b:0c' , 'vlanId' : 7 } )  ",
       HostEntryKey(7, kAddrA)},
      {"Value('Mlag::HostEntryKey', ** {'vlanId': 1, 'vlanId': 2})", HostEntryKey(2, kZero)},
      {"Value('Mlag::HostEntryKey', ** {'address': '00:1c:73:0a:0b:0c'})", HostEntryKey(0, kAddrA)},
      // The low 16 bits of the number are kept, without a range check.
      {"Value('Mlag::HostEntryKey', ** {'vlanId': 70000})", HostEntryKey(4464, kZero)},
      {"Value('Mlag::HostEntryKey', ** {'vlanId': -1})", HostEntryKey(65535, kZero)},
      {"\n\tValue('Mlag::HostEntryKey', ** {'vlanId': 3})\n", HostEntryKey(3, kZero)},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.text);
    // The fields are compared one by one and not through the key's own ==, so a failure names the
    // wrong field and the parser is checked without leaning on the key's equality.
    HostEntryKey const parsed = parseWhole<HostEntryKey>(c.text);
    EXPECT_EQ(parsed.vlanId(), c.expected.vlanId());
    EXPECT_EQ(parsed.address(), c.expected.address());
  }
}

// The parsing constructor moves pos forward past what it has read. Skipping the white space after
// the parenthesis matters to an enclosing parser: it can look for its next comma or brace at once,
// as when a host entry reads its nested hostKey.
TEST(ValueParse, ParsingConstructorStopsAfterWhiteSpaceFollowingTheClosingParenthesis) {
  Vor::String8 const text("Value('Mlag::HostEntryKey', ** {'vlanId': 4} )  \t rest");
  // Both positions must come from the same named string, which has to stay alive until the
  // remainder has been read from it below.
  Vor::TextPos pos = text.begin();
  HostEntryKey const key(pos, text.end());
  EXPECT_EQ(key.vlanId(), 4);
  EXPECT_EQ(std::string(pos, text.end()), "rest");
}

TEST(ValueParse, HostEntryEmptyListIsTheDefaultAndFieldsMayComeInAnyOrder) {
  HostEntry const empty = parseWhole<HostEntry>("Value('Mlag::HostEntry', ** {})");
  EXPECT_TRUE(empty == HostEntry());
  EXPECT_TRUE(!empty);

  HostEntry const expected = hostEntry(HostEntryKey(10, kAddrA), "Ethernet2", 9, 7.25, Bridging::peerDynamicMac);
  // One text combines several liberties: the fields are out of order, the nested key has blanks
  // between its tokens and before the comma that follows it, and moves appears twice. The later 9
  // replaces the earlier 1, which is why the expected entry has 9.
  HostEntry const shuffled = parseWhole<HostEntry>(
      "Value('Mlag::HostEntry', ** {'entryType': 'peerDynamicMac', 'moves': 1, 'lastMoveTime': 7.25, "
      "'intf': 'Ethernet2', 'hostKey': Value ( 'Mlag::HostEntryKey' , ** { 'vlanId' : 10 , 'address' : "
      "'00:1c:73:0a:0b:0c' } ) , 'moves': 9})");
  EXPECT_TRUE(shuffled == expected) << Mlag::valueToStrep(shuffled);

  // A field left out keeps its default.
  HostEntry const partial = parseWhole<HostEntry>("Value('Mlag::HostEntry', ** {'moves': 2})");
  EXPECT_TRUE(partial == hostEntry(HostEntryKey(), "", 2, 0.0, Bridging::learnedDynamicMac));
}

// A parse begins from the default value and overwrites the fields it finds. The first case shows
// that giving a delay does not switch the type to configured: a delay of 30 alone leaves
// reloadDelayUnconfigured in place.
TEST(ValueParse, OtherTypesStartFromTheirDefaults) {
  EXPECT_TRUE(parseWhole<ReloadDelay>("Value('Mlag::ReloadDelay', ** {'delay': 30})") ==
              ReloadDelay(Mlag::reloadDelayUnconfigured, 30));
  EXPECT_TRUE(parseWhole<ReloadDelay>("Value('Mlag::ReloadDelay', ** {})") == ReloadDelay());

  IntfStatus const status = parseWhole<IntfStatus>(
      "Value('Mlag::IntfStatus', ** {'changeCount': 5, 'status': 'linkInactive', 'peerIntfName': 'x'})");
  EXPECT_TRUE(status == intfStatus(Mlag::linkInactive, Interface::linkUnknown, "x", Interface::unknownEnabledState,
                                   Interface::linkUnknown, 0.0, 5));

  // Only `create` given: `id` stays 0; `id` keeps the low 8 bits of the number.
  auto const onlyCreate =
      parseWhole<Mlag::StpStablePktData>("Value('Mlag::StpStablePktData', ** {'create': 1})");
  EXPECT_EQ(onlyCreate.id(), 0);
  EXPECT_EQ(onlyCreate.create(), 1);
  // 257 is 256 + 1, so keeping eight bits leaves 1. As with vlanId, the number is narrowed and no
  // error is raised.
  EXPECT_EQ(parseWhole<Mlag::StpStablePktData>("Value('Mlag::StpStablePktData', ** {'id': 257})").id(), 1);

  // An empty field list is the one list shown to be accepted for Constants; naming one of its
  // constants in the list is an error, as the table of rejected texts shows.
  EXPECT_NO_THROW(parseWhole<Mlag::Constants>("Value('Mlag::Constants', ** {})"));
  // Leading blanks are skipped before the quoted string. Blanks after it are not: the rejected
  // text 'a' 'b' reports its junk at column 3, which is the blank itself.
  EXPECT_EQ(parseWhole<IntfConfig>("  'Ethernet1'").value(), "Ethernet1");
}

// The expected identifiers are 64 bits wide so that the last case can be told apart from the
// default: -1 sets all 64 bits, while an empty list leaves the default 0xFFFFFFFF, with only the
// low 32 bits set.
TEST(ValueParse, MlagIntfIdReadsTheValueFormWithTheLastIntfIdWinning) {
  struct Case {
    char const* text;
    U64 raw;
  } const cases[] = {
      {"Value('Orvek::MlagIntfId', ** {})", 0xFFFFFFFFu},
      {"Value('Orvek::MlagIntfId', ** {'intfId': 272629765})", 0x10400005u},
      {"Value('Orvek::MlagIntfId', ** {'intfId': 1, 'intfId': 272629766})", 0x10400006u},
      // All 64 bits of the number become the identifier.
      {"Value('Orvek::MlagIntfId', ** {'intfId': -1})", ~U64(0)},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseWhole<MlagIntfId>(c.text).intfId().intfId(), c.raw);
  }
}

// ---------------------------------------------------------------------------------------------
// Parsing: rejected texts

struct ParseErrorCase {
  // Printed with a failure to identify the row, since several rows share the same text prefix or
  // the same message.
  char const* what;
  // The parseError instantiation for the type under test. Erasing the type here is what allows one
  // table to cover all the value types.
  std::function<std::string(std::string const&)> parse;
  std::string text;
  // The full expected message, or only its beginning when prefixOnly is set.
  std::string message;
  bool prefixOnly;  // the rest of the message is the framework's or the platform's
};

// Errors are built from the inside out. A bad field value gets its field's name and a colon in
// front, and a nested value gets the outer field's name before that, as in "hostKey: address:
// invalid Ethernet address 'zz'". An unknown name or an early end is reported by the type itself,
// so it has no field prefix at its own level.
TEST(ValueParse, RejectedTextsRaiseTheirExactErrors) {
  auto const key = &parseError<HostEntryKey>;
  auto const entry = &parseError<HostEntry>;
  auto const config = &parseError<IntfConfig>;
  auto const delay = &parseError<ReloadDelay>;
  auto const status = &parseError<IntfStatus>;
  auto const pkt = &parseError<Mlag::StpStablePktData>;
  auto const constants = &parseError<Mlag::Constants>;
  auto const intfId = &parseError<MlagIntfId>;
  // These openers stop just after the brace. A case adds its fields and then "})" to close the
  // text, or leaves the end off to provoke an early-end error.
  std::string const K = "Value('Mlag::HostEntryKey', ** {";
  std::string const E = "Value('Mlag::HostEntry', ** {";
  std::string const D = "Value('Mlag::ReloadDelay', ** {";
  std::string const S = "Value('Mlag::IntfStatus', ** {";

  // Columns count from zero. In the key's junk case the value takes 34 characters and two blanks
  // follow, so the x is at column 36. Ranges differ by field: moves refuses 4294967296 and
  // changeCount refuses -1, whereas vlanId and the packet id quietly keep their low bits. Names
  // that exist only as functions or derived attributes, such as hash, shortName and the entry's
  // vlanId, are refused like unknown ones.
  std::vector<ParseErrorCase> const cases = {
      {"key ends after a value", key, K + "'vlanId': 5", "premature end of value type HostEntryKey", false},
      {"key ends after the brace", key, K + "  ", "premature end of value type HostEntryKey", false},
      {"key given its hash", key, K + "'hash': 5})", "HostEntryKey has no such attribute: hash", false},
      {"key given an unknown name", key, K + "'vlan': 5})", "HostEntryKey has no such attribute: vlan", false},
      {"key parser given a host entry", key, E + "})", "expected \" 'Mlag::HostEntryKey'\"", true},
      {"key vlanId not a number", key, K + "'vlanId': x})", "vlanId: ", true},
      {"key address malformed", key, K + "'address': '00:11'})", "address: invalid Ethernet address '00:11'",
       false},
      {"key without closing parenthesis", key, K + "}", "expected \") \"", true},
      {"key fields without separator", key, K + "'vlanId': 1 'address': '00:00:00:00:00:00'})",
       "expected \", \"", true},
      {"key followed by junk", key, K + "})  x",
       "junk at column 36 deserializing Value('Mlag::HostEntryKey', ** {})  x", false},

      {"entry given the derived vlanId", entry, E + "'vlanId': 1})", "HostEntry has no such attribute: vlanId",
       false},
      {"entry given the derived address", entry, E + "'address': '00:00:00:00:00:00'})",
       "HostEntry has no such attribute: address", false},
      {"entry ends after a value", entry, E + "'intf': 'x'  ", "premature end of value type HostEntry", false},
      {"entry key error names hostKey", entry, E + "'hostKey': " + K + "'hash': 1})})",
       "hostKey: HostEntryKey has no such attribute: hash", false},
      {"entry key ends early", entry, E + "'hostKey': " + K, "hostKey: premature end of value type HostEntryKey",
       false},
      {"entry key address error", entry, E + "'hostKey': " + K + "'address': 'zz'})})",
       "hostKey: address: invalid Ethernet address 'zz'", false},
      {"entry undeclared entry type", entry, E + "'entryType': 'bogusMac'})", "entryType: EntryType", false},
      {"entry moves not a number", entry, E + "'moves': x})", "moves: ", true},
      {"entry moves beyond 32 bits", entry, E + "'moves': 4294967296})", "moves: ", true},
      {"entry intf not a string", entry, E + "'intf': 5})", "intf: expected a quoted string", true},
      {"entry lastMoveTime not a number", entry, E + "'lastMoveTime': soon})", "lastMoveTime: ", true},

      {"config not quoted", config, "Ethernet1", "value: expected a quoted string", true},
      {"config empty text", config, "", "value: expected a quoted string at end of text", false},
      {"config two strings", config, "'a' 'b'", "junk at column 3 deserializing 'a' 'b'", false},
      {"config in Value form", config, "Value('Mlag::IntfConfig', ** {'value': 'a'})",
       "value: expected a quoted string", true},

      {"delay given its model function", delay, D + "'valueToStrep': 1})",
       "ReloadDelay has no such attribute: valueToStrep", false},
      {"delay undeclared type", delay, D + "'reloadDelayType': 'reloadDelayMaybe'})",
       "reloadDelayType: ReloadDelayType", false},
      {"delay type as its own out-of-range text", delay, D + "'reloadDelayType': 'ReloadDelayType(7)'})",
       "reloadDelayType: ReloadDelayType", false},
      {"delay not a number", delay, D + "'delay': x})", "delay: ", true},
      {"delay ends early", delay, D + "'delay': 1", "premature end of value type ReloadDelay", false},
      {"delay as its wrapper's text", delay, "300", "expected \" Value\"", true},

      {"status undeclared link status", status, S + "'status': 'linkBroken'})", "status: MlagLinkStatus", false},
      {"status undeclared local link status", status, S + "'localLinkStatus': 'linkSideways'})",
       "localLinkStatus: LinkStatus", false},
      {"status undeclared peer link status", status, S + "'peerLinkStatus': 'x'})", "peerLinkStatus: LinkStatus",
       false},
      {"status undeclared enabled state", status, S + "'peerIntfEnabledState': 'sideways'})",
       "peerIntfEnabledState: IntfEnabledState", false},
      {"status negative change count", status, S + "'changeCount': -1})", "changeCount: ", true},
      {"status unknown name", status, S + "'state': 'linkActive'})", "IntfStatus has no such attribute: state",
       false},
      {"status ends early", status, S + "'changeCount': 1", "premature end of value type IntfStatus", false},

      {"packet data unknown name", pkt, "Value('Mlag::StpStablePktData', ** {'idx': 1})",
       "StpStablePktData has no such attribute: idx", false},
      {"packet data ends early", pkt, "Value('Mlag::StpStablePktData', ** {'id': 1",
       "premature end of value type StpStablePktData", false},
      {"packet data id not a number", pkt, "Value('Mlag::StpStablePktData', ** {'id': x})", "id: ", true},

      {"constants refuse their own names", constants, "Value('Mlag::Constants', ** {'udpHeartbeatPortId': 4096})",
       "Constants has no such attribute: udpHeartbeatPortId", false},
      {"constants end early", constants, "Value('Mlag::Constants', ** {", "premature end of value type Constants",
       false},

      {"intf id given its short name", intfId, "Value('Orvek::MlagIntfId', ** {'shortName': 'Mlag5'})",
       "MlagIntfId has no such attribute: shortName", false},
      {"intf id given its hash", intfId, "Value('Orvek::MlagIntfId', ** {'hash': 1})",
       "MlagIntfId has no such attribute: hash", false},
      {"intf id ends early", intfId, "Value('Orvek::MlagIntfId', ** {'intfId': 1",
       "premature end of value type MlagIntfId", false},
      {"intf id not a number", intfId, "Value('Orvek::MlagIntfId', ** {'intfId': x})", "intfId: ", true},
      {"intf id followed by junk", intfId, "Value('Orvek::MlagIntfId', ** {}) 0",
       "junk at column 34 deserializing Value('Orvek::MlagIntfId', ** {}) 0", false},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    // All parsers go through the same signature, so the loop does not depend on the type being
    // parsed.
    std::string const message = c.parse(c.text);
    if (c.prefixOnly) {
      // Calling substr from position 0 is valid even if the message is shorter than expected; the
      // comparison then fails and shows the whole message. The size check below requires something
      // after the prefix, so an error such as "moves: " with no reason would not pass.
      EXPECT_EQ(message.substr(0, c.message.size()), c.message) << message;
      EXPECT_GT(message.size(), c.message.size()) << message;
    } else {
      EXPECT_EQ(message, c.message);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Equality and the default test

// Each change of one field of a base value makes it unequal to the base.
template <class T>
void checkEachFieldCounts(T const& base, std::vector<std::pair<char const*, std::function<void(T&)>>> const& edits) {
  // The base must equal itself first. With a NaN in it, the later inequality checks would hold
  // whatever the edits did and so prove nothing.
  EXPECT_TRUE(base == base);
  EXPECT_FALSE(base != base);
  for (auto const& [field, edit] : edits) {
    SCOPED_TRACE(field);
    // Each edit works on a fresh copy, so the changes do not pile up and an inequality can come
    // only from the field just edited.
    T changed = base;
    edit(changed);
    EXPECT_FALSE(changed == base);
    EXPECT_TRUE(changed != base);
    // The operands are also swapped, so an equality that depended on which side holds the changed
    // value would be noticed.
    EXPECT_FALSE(base == changed);
  }
}

// Each edit changes one field, either through its setter or by rebuilding the whole value with a
// single argument altered. A field added to one of these types needs a row here, because nothing
// else in this test would reveal that its equality ignores it.
TEST(ValueEquality, EveryFieldTakesPart) {
  // Both replacement names, Ethernet2 and Ethernet9, are as long as Ethernet1, so an equality that
  // compared only lengths would fail. The opposite case is covered by IntfConfig, where one added
  // blank has to count.
  HostEntry const entry = hostEntry(HostEntryKey(10, kAddrA), "Ethernet1", 3, 5.5, Bridging::peerStaticMac);
  checkEachFieldCounts<HostEntry>(
      entry, {
                 {"hostKey vlan", [](HostEntry& e) { e = hostEntry(HostEntryKey(11, kAddrA), "Ethernet1", 3, 5.5, Bridging::peerStaticMac); }},
                 {"hostKey address", [](HostEntry& e) { e = hostEntry(HostEntryKey(10, kAddrB), "Ethernet1", 3, 5.5, Bridging::peerStaticMac); }},
                 {"intf", [](HostEntry& e) { e.intfIs("Ethernet2"); }},
                 {"intf by content, not by length", [](HostEntry& e) { e.intfIs("Ethernet9"); }},
                 {"moves", [](HostEntry& e) { e.movesIs(4); }},
                 {"lastMoveTime", [](HostEntry& e) { e = hostEntry(HostEntryKey(10, kAddrA), "Ethernet1", 3, 5.25, Bridging::peerStaticMac); }},
                 {"entryType", [](HostEntry& e) { e.entryTypeIs(Bridging::peerDynamicMac); }},
             });

  checkEachFieldCounts<IntfStatus>(
      intfStatus(Mlag::linkActive, Interface::linkUp, "PeerEthernet7", Interface::enabled, Interface::linkDown, 1.5, 2),
      {
          {"status", [](IntfStatus& s) { s.statusIs(Mlag::linkInactive); }},
          {"localLinkStatus", [](IntfStatus& s) { s.localLinkStatusIs(Interface::linkDown); }},
          {"peerIntfName", [](IntfStatus& s) { s.peerIntfNameIs("PeerEthernet8"); }},
          {"peerIntfEnabledState", [](IntfStatus& s) { s.peerIntfEnabledStateIs(Interface::shutdown); }},
          {"peerLinkStatus", [](IntfStatus& s) { s.peerLinkStatusIs(Interface::linkUp); }},
          {"lastChangeTime", [](IntfStatus& s) { s.lastChangeTimeIs(1.75); }},
          {"changeCount", [](IntfStatus& s) { s.changeCountIs(3); }},
      });

  checkEachFieldCounts<ReloadDelay>(ReloadDelay(Mlag::reloadDelayConfigured, 300),
                                    {
                                        {"reloadDelayType", [](ReloadDelay& d) { d = ReloadDelay(Mlag::reloadDelayUnconfigured, 300); }},
                                        {"delay", [](ReloadDelay& d) { d = ReloadDelay(Mlag::reloadDelayConfigured, 301); }},
                                    });

  checkEachFieldCounts<IntfConfig>(IntfConfig(Vor::String8("Ethernet1")),
                                   {{"value", [](IntfConfig& c) { c = IntfConfig(Vor::String8("Ethernet1 ")); }}});

  checkEachFieldCounts<HostEntryKey>(HostEntryKey(10, kAddrA),
                                     {
                                         {"vlanId", [](HostEntryKey& k) { k = HostEntryKey(9, kAddrA); }},
                                         {"address", [](HostEntryKey& k) { k = HostEntryKey(10, kAddrB); }},
                                     });
}

// Equality compares doubles by value and not by bits. A NaN therefore makes a value unequal even
// to itself, and != must still be the exact opposite of ==. Negative zero equals zero, although
// their bits differ.
TEST(ValueEquality, DoublesCompareByIeeeRules) {
  HostEntry const nanEntry = hostEntry(HostEntryKey(), "", 0, kNaN, Bridging::learnedDynamicMac);
  EXPECT_FALSE(nanEntry == nanEntry);
  EXPECT_TRUE(nanEntry != nanEntry);
  // The default test follows the same rule: NaN does not equal the default time of 0, so the entry
  // is not a default one.
  EXPECT_FALSE(!nanEntry);

  HostEntry const negativeZero = hostEntry(HostEntryKey(), "", 0, -0.0, Bridging::learnedDynamicMac);
  EXPECT_TRUE(negativeZero == HostEntry());
  EXPECT_TRUE(!negativeZero);

  ReloadDelay const nanDelay(Mlag::reloadDelayConfigured, kNaN);
  EXPECT_FALSE(nanDelay == nanDelay);
  EXPECT_TRUE(nanDelay != nanDelay);
  EXPECT_TRUE(!ReloadDelay(Mlag::reloadDelayUnconfigured, -0.0));

  IntfStatus nanStatus;
  nanStatus.lastChangeTimeIs(kNaN);
  EXPECT_FALSE(nanStatus == nanStatus);
  EXPECT_FALSE(!nanStatus);
}

// The ! operator asks whether a value equals its default, not whether its main field is empty or
// zero. One field away from its default is enough to make it false.
TEST(ValueEquality, TheDefaultTestHoldsForDefaultsOnly) {
  EXPECT_TRUE(!HostEntryKey());
  EXPECT_FALSE(!HostEntryKey(0, kAddrA));
  EXPECT_FALSE(!HostEntryKey(1, kZero));
  EXPECT_TRUE(!HostEntry());
  // The key, the name and the numbers are all at their defaults here, so the entry type alone
  // decides the result.
  EXPECT_FALSE(!hostEntry(HostEntryKey(), "", 0, 0.0, Bridging::configuredStaticMac));
  EXPECT_TRUE(!IntfConfig());
  EXPECT_TRUE(IntfConfig().value().empty());
  EXPECT_FALSE(!IntfConfig(Vor::String8(" ")));
  EXPECT_TRUE(!ReloadDelay());
  EXPECT_EQ(ReloadDelay().reloadDelayType(), Mlag::reloadDelayUnconfigured);
  // A configured delay of zero seconds is a real setting, distinct from having none: the type
  // differs from the default even though the number does not.
  EXPECT_FALSE(!ReloadDelay(Mlag::reloadDelayConfigured, 0));
  EXPECT_TRUE(!IntfStatus());
  EXPECT_EQ(IntfStatus().status(), Mlag::linkDisabled);
  IntfStatus counted;
  counted.changeCountIs(1);
  EXPECT_FALSE(!counted);
  EXPECT_TRUE(!Mlag::StpStablePktData());
  Mlag::StpStablePktData created;
  created.createIs(1);
  EXPECT_FALSE(!created);
  // Two Constants objects are equal to each other and to the default, so the default test holds
  // for this type too.
  EXPECT_TRUE(Mlag::Constants() == Mlag::Constants());
  EXPECT_FALSE(Mlag::Constants() != Mlag::Constants());
  EXPECT_TRUE(!Mlag::Constants());
}

// ---------------------------------------------------------------------------------------------
// Ordering and hash of the host entry key; comparisons of the MLAG interface identifier

// Checks all six comparisons of a and b against the expected sign of a - b.
template <class T>
void checkOrder(T const& a, T const& b, int sign) {
  // Each operator is checked on its own against the sign, so one that disagreed with the others
  // would be caught. For sign -1, the operators !=, < and <= must hold and the other three must
  // not.
  EXPECT_EQ(a == b, sign == 0);
  EXPECT_EQ(a != b, sign != 0);
  EXPECT_EQ(a < b, sign < 0);
  EXPECT_EQ(a <= b, sign <= 0);
  EXPECT_EQ(a > b, sign > 0);
  EXPECT_EQ(a >= b, sign >= 0);
}

// The address decides only when the VLANs are equal. The first two rows set the fields against
// each other, so comparing the address first would reverse both. The row with first bytes 1 and 0
// does the same within the address: starting from the last byte would find 0 below 0xff and give
// the wrong sign.
TEST(HostEntryKeyOrder, VlanFirstThenAddress) {
  struct Case {
    char const* what;
    HostEntryKey a;
    HostEntryKey b;
    int sign;
  } const cases[] = {
      {"lower vlan with the largest address", HostEntryKey(1, kAddrMax), HostEntryKey(2, kZero), -1},
      {"higher vlan with the smallest address", HostEntryKey(3, kZero), HostEntryKey(2, kAddrMax), 1},
      {"same vlan, lower address", HostEntryKey(5, kAddrA), HostEntryKey(5, kAddrB), -1},
      {"same vlan, higher address", HostEntryKey(5, kAddrB), HostEntryKey(5, kAddrA), 1},
      {"address compared from its first byte", HostEntryKey(5, EthAddr(1, 0, 0, 0, 0, 0)),
       HostEntryKey(5, EthAddr(0, 0xff, 0xff, 0xff, 0xff, 0xff)), 1},
      {"equal", HostEntryKey(5, kAddrA), HostEntryKey(5, kAddrA), 0},
      {"defaults", HostEntryKey(), HostEntryKey(), 0},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    checkOrder(c.a, c.b, c.sign);
  }
}

// XOR with VLAN 0 leaves the address hash unchanged. For one address, different VLANs give
// different hashes, because XOR with a fixed number maps distinct inputs to distinct results; 7
// and 6 differ in the lowest bit, and so do their hashes. Keys with different addresses may still
// collide.
TEST(HostEntryKeyOrder, HashIsTheAddressHashXorTheVlan) {
  EXPECT_EQ(HostEntryKey(5, kZero).hash(), kZero.hash() ^ 5u);
  EXPECT_EQ(HostEntryKey(0, kAddrA).hash(), kAddrA.hash());
  EXPECT_EQ(HostEntryKey(65535, kAddrB).hash(), kAddrB.hash() ^ 0xFFFFu);
  EXPECT_EQ(HostEntryKey(7, kAddrA).hash(), HostEntryKey(7, kAddrA).hash());
  EXPECT_NE(HostEntryKey(7, kAddrA).hash(), HostEntryKey(6, kAddrA).hash());
}

// The order is that of the numeric identifiers, not of the names as text. Each unequal pair is
// checked from both sides or with the expected sign reversed, so an order that ignored its
// operands would not pass.
TEST(MlagIntfIdValue, ComparesByTheHeldIdentifier) {
  MlagIntfId const mlag1(Vor::String8("Mlag1"));
  MlagIntfId const mlag2(Vor::String8("Mlag2"));
  checkOrder(mlag1, mlag2, -1);
  checkOrder(mlag2, mlag1, 1);
  checkOrder(mlag1, MlagIntfId(Vor::String8("Mlag1")), 0);
  // The identifier of the empty name is 0xFFFFFFFF, above every MLAG identifier.
  checkOrder(MlagIntfId(), MlagIntfId(Vor::String8("Mlag65535")), 1);

  // The default test is not a test for zero: the default identifier is 0xFFFFFFFF, and it still
  // counts as the default.
  EXPECT_TRUE(!MlagIntfId());
  EXPECT_TRUE(!MlagIntfId(Vor::String8("")));
  EXPECT_FALSE(!mlag1);
  EXPECT_EQ(mlag1.intfId(), Orvek::IntfId(Vor::String8("Mlag1")));
}

// ---------------------------------------------------------------------------------------------
// Attribute log

template <class T>
std::vector<U8> written(T const& value) {
  Vor::Ptr<Vor::NboAttrLog::Out> const out = new Vor::NboAttrLog::Out;
  out << value;
  return out->bytes();
}

// Builds a T through its log-reading constructor. The count in left, when asked for, is taken
// after the constructor has run, so it shows how many bytes the reader did not consume.
template <class T>
T readBack(std::vector<U8> const& bytes, std::size_t* left = nullptr) {
  Vor::NboAttrLog::In in(bytes);
  T value(&in, Vor::StreamBogon());
  if (left) *left = in.remaining();
  return value;
}

template <class T>
void checkRoundTrip(T const& value) {
  // The start value 99 is neither expected nor neutral: the final check for 0 passes only if
  // readBack really stored a count and the reader consumed the whole message. A reader that
  // skipped a trailing field holding its default would still compare equal, and only the count
  // would reveal it.
  std::size_t left = 99;
  T const back = readBack<T>(written(value), &left);
  EXPECT_TRUE(back == value) << valueToStrep(back);
  EXPECT_EQ(left, 0u);
}

// The fields a value's writer writes, as the output's recorder sees them, in order.
class Fields : public Vor::NboAttrLog::Recorder {
 public:
  // Joins the kind and the value's text with one blank, which gives entries such as "U16 258" or
  // "string 'P'".
  void primitive(char const* kind, Vor::String8 const& value) override { parts.push_back(std::string(kind) + " " + value.stdString()); }
  std::vector<std::string> parts;
};

template <class T>
std::vector<std::string> fieldsOf(T const& value) {
  // Declared before the stream because the stream is given a plain pointer to it: locals are
  // destroyed in reverse order, so the recorder is still alive when the stream goes away.
  Fields fields;
  Vor::Ptr<Vor::NboAttrLog::Out> const out = new Vor::NboAttrLog::Out;
  // The recorder must be attached before the value is written, or the fields would go by unseen.
  out->recorderIs(&fields);
  out << value;
  return fields.parts;
}

// The order and width of the fields form the log's layout, and a reader has no names to go by, so
// reordering members in a writer breaks its reader. The key takes eight bytes: 0x0102 with its
// high byte first, then the six address bytes in their printed order.
TEST(ValueAttributeLog, FieldsInDeclarationOrderInNetworkByteOrder) {
  EXPECT_EQ(written(HostEntryKey(0x0102, kAddrA)),
            (std::vector<U8>{0x01, 0x02, 0x00, 0x1c, 0x73, 0x0a, 0x0b, 0x0c}));

  HostEntry const entry = hostEntry(HostEntryKey(0x0102, kAddrA), "Et1", 0x01020304u, 1.0, Bridging::peerStaticMac);
  // The nested key comes first as two primitives: 0x0102 is 258, followed by the address, which
  // the recorder shows only as a size of six bytes. Its contents are covered by the byte
  // comparison above. 0x01020304 is 16909060, and the entry type is written as the signed number
  // 4.
  EXPECT_EQ(fieldsOf(entry), (std::vector<std::string>{"U16 258", "bytes 6", "string 'Et1'", "U32 16909060",
                                                       "double 1", "S32 4"}));
  EXPECT_EQ(fieldsOf(IntfConfig(Vor::String8("ab"))), (std::vector<std::string>{"string 'ab'"}));
  // The enumeration takes four bytes and the double eight. In IEEE form -2.0 is
  // 0xC000000000000000, so its first byte is 0xc0 and the other seven are zero.
  EXPECT_EQ(written(ReloadDelay(Mlag::reloadDelayConfigured, -2.0)),
            (std::vector<U8>{0x00, 0x00, 0x00, 0x01, 0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));

  IntfStatus const status =
      intfStatus(Mlag::linkActive, Interface::linkUp, "P", Interface::shutdown, Interface::linkDown, 0.5, 7);
  EXPECT_EQ(fieldsOf(status), (std::vector<std::string>{"S32 3", "S32 2", "string 'P'", "S32 2", "S32 1", "double 0.5",
                                                        "U32 7"}));
}

// Equality after the round trip shows that reader and writer agree with each other, not that the
// layout is right; the layout is pinned by the literal bytes and field lists of the preceding
// test.
TEST(ValueAttributeLog, EveryLoggedTypeReadsBackEqual) {
  checkRoundTrip(HostEntryKey());
  checkRoundTrip(HostEntryKey(65535, kAddrMax));
  checkRoundTrip(HostEntry());
  checkRoundTrip(hostEntry(HostEntryKey(10, kAddrA), "Ethernet1", 4294967295u, -0.125, Bridging::evpnDynamicRemoteMac));
  // The length 3 is given explicitly because the string holds a NUL in the middle, where a plain C
  // string would end.
  HostEntry const withNul(HostEntryKey(1, kAddrB), Vor::String8("a\0b", 3), 1, 1e-300, Bridging::configuredRemoteMac);
  checkRoundTrip(withNul);
  // The size is checked separately: if the name had been cut at the NUL before it was written, the
  // shortened value would still compare equal to itself after the round trip.
  EXPECT_EQ(readBack<HostEntry>(written(withNul)).intf().size(), 3u);
  checkRoundTrip(IntfConfig());
  checkRoundTrip(IntfConfig(Vor::String8("Port-Channel10")));
  checkRoundTrip(ReloadDelay());
  checkRoundTrip(ReloadDelay(Mlag::reloadDelayConfigured, 300));
  checkRoundTrip(IntfStatus());
  checkRoundTrip(
      intfStatus(Mlag::linkConfigured, Interface::linkDown, "PeerPort-Channel3", Interface::enabled, Interface::linkUp,
                 1.0e9, 4294967295u));

  // A NaN is carried bit for bit, even though it never compares equal.
  ReloadDelay const nanDelay(Mlag::reloadDelayConfigured, kNaN);
  EXPECT_TRUE(std::isnan(readBack<ReloadDelay>(written(nanDelay)).delay()));
}

// The bytes come from the ordinary writers, which put out the number of an enumeration without
// checking it; the check is made on reading. The message is the bare name of the enumeration, with
// no field prefix like the one the text parser adds.
TEST(ValueAttributeLog, UndeclaredEnumerationNumbersRaiseTheEnumerationsRangeError) {
  struct Case {
    char const* what;
    std::vector<U8> bytes;
    std::function<void(std::vector<U8> const&)> read;
    char const* message;
  };
  auto const readDelay = [](std::vector<U8> const& b) { (void)readBack<ReloadDelay>(b); };
  auto const readStatus = [](std::vector<U8> const& b) { (void)readBack<IntfStatus>(b); };
  auto const readEntry = [](std::vector<U8> const& b) { (void)readBack<HostEntry>(b); };
  // Starts from a default status and changes one field, so the remaining fields read back without
  // error and the edited one must be the cause. The two LinkStatus fields give the same message,
  // and only the row's description tells them apart.
  auto statusWith = [](std::function<void(IntfStatus&)> const& edit) {
    IntfStatus s;
    edit(s);
    return written(s);
  };
  // The rows approach the ranges from both sides. 0xFFFFFFFF is read back as -1, which a check of
  // the upper bound alone would let through if it compared signed numbers. On the other side, 4 is
  // just above linkActive, which is 3, and 3 is just above linkUp and shutdown, which are both 2.
  std::vector<Case> const cases = {
      {"reload-delay type 2", written(ReloadDelay(static_cast<Mlag::ReloadDelayType>(2), 1)), readDelay,
       "ReloadDelayType"},
      {"reload-delay type -1", written(ReloadDelay(static_cast<Mlag::ReloadDelayType>(0xFFFFFFFFu), 1)), readDelay,
       "ReloadDelayType"},
      {"MLAG link status 4", statusWith([](IntfStatus& s) { s.statusIs(static_cast<Mlag::MlagLinkStatus>(4)); }),
       readStatus, "MlagLinkStatus"},
      {"local link status 3",
       statusWith([](IntfStatus& s) { s.localLinkStatusIs(static_cast<Interface::LinkStatus>(3)); }), readStatus,
       "LinkStatus"},
      {"peer enabled state 3",
       statusWith([](IntfStatus& s) { s.peerIntfEnabledStateIs(static_cast<Interface::IntfEnabledState>(3)); }),
       readStatus, "IntfEnabledState"},
      {"peer link status 9",
       statusWith([](IntfStatus& s) { s.peerLinkStatusIs(static_cast<Interface::LinkStatus>(9)); }), readStatus,
       "LinkStatus"},
      {"entry type 6",
       written(hostEntry(HostEntryKey(), "", 0, 0, static_cast<Bridging::EntryType>(6))), readEntry, "EntryType"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(rangeError([&] { c.read(c.bytes); }), c.message);
  }
}

// The reader of each message is given only a prefix of a buffer that holds the whole message: a
// reader that looked past its end would find the real bytes there and succeed.
template <class T>
void checkEveryTruncationFails(T const& value) {
  std::vector<U8> const full = written(value);
  // Without this check a writer that wrote nothing would pass, since the loop below would not run
  // at all.
  ASSERT_FALSE(full.empty());
  // Runs from the empty message up to one byte short of the whole; the full size is left out
  // because that message reads successfully. For the eight-byte host entry key the sizes are 0 to
  // 7, so the cuts fall inside the VLAN, between the two fields and inside the address.
  for (std::size_t size = 0; size < full.size(); ++size) {
    SCOPED_TRACE(size);
    Vor::NboAttrLog::In in(full.data(), size);
    EXPECT_THROW((void)T(&in, Vor::StreamBogon()), Vor::RangeException);
  }
}

// The samples with strings matter here because a cut can fall inside the length as well as inside
// the characters, and either must raise the error. No partly filled value comes out, since the
// exception leaves the constructor.
TEST(ValueAttributeLog, TruncatedMessagesRaiseRangeErrorsWithoutReadingPastTheirEnd) {
  checkEveryTruncationFails(HostEntryKey(10, kAddrA));
  checkEveryTruncationFails(hostEntry(HostEntryKey(10, kAddrA), "Ethernet1", 3, 5.5, Bridging::peerStaticMac));
  checkEveryTruncationFails(IntfConfig(Vor::String8("Ethernet1")));
  checkEveryTruncationFails(ReloadDelay(Mlag::reloadDelayConfigured, 300));
  checkEveryTruncationFails(
      intfStatus(Mlag::linkActive, Interface::linkUp, "PeerEthernet7", Interface::shutdown, Interface::linkDown, 1, 2));

  // A string whose declared length runs past the message.
  std::vector<U8> const hugeLength = {0xff, 0xff, 0xff, 0xf0, 'a', 'b'};
  // The first four bytes give a length of 0xfffffff0, or 4294967280, while only two characters
  // follow. Read as a signed 32-bit number the same bytes are -16, so a signed comparison with the
  // remaining size would wrongly accept them.
  Vor::NboAttrLog::In in(hugeLength);
  EXPECT_THROW((void)IntfConfig(&in, Vor::StreamBogon()), Vor::RangeException);
}

}  // namespace
