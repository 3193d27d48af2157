// MlagP2p::IgmpSnooping::IgmpV3ModeState, the filter mode and time of one reporting host: its
// equality (IEEE on the time), its text form and parser with their errors, its reflective
// operations, its list constructor by length, the three ways its descriptor makes wrappers, and
// its attribute-log form.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "Vor/GenericIf.h"
#include "Vor/NboAttrLog.h"
#include "Vor/Text.h"
#include "p2p/IgmpSnooping.h"
#include "support/Reflective.h"

namespace {

using Gmp::Igmp::IgmpFilterMode;
using MlagP2p::IgmpSnooping::IgmpV3ModeState;
using TestSupport::dbl;
using TestSupport::describe;
using TestSupport::kConstError;
using TestSupport::list;
using TestSupport::outcome;
using TestSupport::rangeError;
using TestSupport::u32;
using Vor::GenericIf;
using Vor::Ptr;
using Op = Vor::GenericIf::AttributeOp;

// Built once for the cases where equality must fail: by IEEE rules this value compares unequal to
// everything, itself included.
double const kNan = std::numeric_limits<double>::quiet_NaN();
// The text form up to and including its opening brace, 52 characters. Cases append the attributes
// and the closing "})", or leave something out to provoke a parse error.
std::string const kPrefix = "Value('MlagP2p::IgmpSnooping::IgmpV3ModeState', ** {";

// The number is cast to the enumeration with no check here. 0 is filterModeInclude and 1 is
// filterModeExclude, so modeW(1) matches the values built with filterModeExclude below.
Ptr<GenericIf> modeW(U32 number) {
  return Vor::wrap(Gmp::Igmp::_fwkType_IgmpFilterMode(), static_cast<IgmpFilterMode>(number), false);
}
// With isConst set, the wrapper refuses set and delete operations with kConstError, and the mode
// wrapper it hands out is const too.
Ptr<GenericIf> stateW(IgmpV3ModeState const& v, bool isConst = false) {
  return IgmpV3ModeState::GenericIf_::GenericIf_Is(v, isConst);
}
IgmpV3ModeState parse(std::string const& text) { return Vor::strepToValue<IgmpV3ModeState>(Vor::String8(text)); }
std::string text(IgmpV3ModeState const& v) { return MlagP2p::IgmpSnooping::valueToStrep(v).stdString(); }

TEST(IgmpV3ModeState, EqualityIsByModeAndByIeeeRulesOnTheTime) {
  IgmpV3ModeState const exclude(Gmp::Igmp::filterModeExclude, 2.5);
  EXPECT_EQ(exclude, IgmpV3ModeState(Gmp::Igmp::filterModeExclude, 2.5));
  EXPECT_NE(exclude, IgmpV3ModeState(Gmp::Igmp::filterModeInclude, 2.5));
  EXPECT_NE(exclude, IgmpV3ModeState(Gmp::Igmp::filterModeExclude, 2.0));
  // A time that is not a number equals nothing, not even itself; the two zeros are one.
  IgmpV3ModeState const nan(Gmp::Igmp::filterModeExclude, kNan);
  // Both operators are called directly, because EXPECT_EQ and EXPECT_NE use one each. A != that
  // did not follow == could otherwise go wrong on a NaN unnoticed.
  EXPECT_FALSE(nan == nan);
  EXPECT_TRUE(nan != nan);
  // 0.0 and -0.0 differ in their sign bit, so an equality that compared bytes would fail here.
  EXPECT_EQ(IgmpV3ModeState(Gmp::Igmp::filterModeInclude, 0.0), IgmpV3ModeState(Gmp::Igmp::filterModeInclude, -0.0));
  // The default: mode 0, time 0.0.
  IgmpV3ModeState const none;
  EXPECT_EQ(static_cast<U32>(none.mode()), 0u);
  EXPECT_EQ(none.time(), 0.0);
  EXPECT_TRUE(!none);
  EXPECT_FALSE(!exclude);
}

TEST(IgmpV3ModeState, TextFormAndItsParseBack) {
  IgmpV3ModeState const v(Gmp::Igmp::filterModeExclude, 12.5);
  EXPECT_EQ(text(v), kPrefix + "'mode': 'filterModeExclude', 'time': 12.5})");
  // The default's mode 0 prints under its enumerator's name, and a whole time prints without a
  // decimal point.
  EXPECT_EQ(text(IgmpV3ModeState()), kPrefix + "'mode': 'filterModeInclude', 'time': 0})");
  // 12.5 and -300.25 are exact in binary and short in decimal, so the parsed time can be compared
  // with plain equality. A NaN could not be tested this way, as it would differ from itself.
  for (IgmpV3ModeState const& each : {v, IgmpV3ModeState(), IgmpV3ModeState(Gmp::Igmp::filterModeInclude, -300.25)}) {
    EXPECT_EQ(parse(text(each)), each) << text(each);
  }
  std::ostringstream os;
  os << v;
  EXPECT_EQ(os.str(), text(v));
  // In any order; a repeated attribute keeps its later value; a missing one its default.
  struct Case {
    char const* body;
    IgmpV3ModeState expected;
  };
  // Each body goes between kPrefix and "})". With "'time': 4" alone the mode stays at its default,
  // so the result is filterModeInclude with time 4.
  std::vector<Case> const cases = {
      {"'time': 4, 'mode': 'filterModeExclude'", IgmpV3ModeState(Gmp::Igmp::filterModeExclude, 4)},
      {"'time': 4", IgmpV3ModeState(Gmp::Igmp::filterModeInclude, 4)},
      {"'mode': 'filterModeExclude', 'mode': 'filterModeInclude'", IgmpV3ModeState(Gmp::Igmp::filterModeInclude, 0)},
      {"", IgmpV3ModeState()},
  };
  for (Case const& c : cases) EXPECT_EQ(parse(kPrefix + c.body + "})"), c.expected) << c.body;
}

TEST(IgmpV3ModeState, RejectedTextsRaiseTheirExactErrors) {
  struct Case {
    std::string text;
    std::string error;
  };
  // The column counts from zero: kPrefix is 52 characters and "})" adds two, so the stray x sits
  // at 54. A wrong type name is reported from where the two names part, which is why that message
  // quotes ReporterStatus and not the whole name.
  std::vector<Case> const cases = {
      {kPrefix, "premature end of value type IgmpV3ModeState"},
      {kPrefix + "'reporter': 1})", "IgmpV3ModeState has no such attribute: reporter"},
      // The field's own error, named by the attribute.
      {kPrefix + "'mode': 'filterModeSome'})", "mode: IgmpFilterMode"},
      {kPrefix + "'time': 'x'})", "time: expected a number at ''x'})'"},
      {kPrefix + "})x", "junk at column 54 deserializing " + kPrefix + "})x"},
      {"Value('MlagP2p::IgmpSnooping::ReporterStatus', ** {})",
       "expected \" 'MlagP2p::IgmpSnooping::IgmpV3ModeState'\" at 'ReporterStatus','"},
  };
  for (Case const& c : cases) EXPECT_EQ(rangeError([&] { parse(c.text); }), c.error) << c.text;
}

TEST(IgmpV3ModeState, ReflectiveOperations) {
  IgmpV3ModeState const held(Gmp::Igmp::filterModeExclude, 7);
  // Each row gives a label, the wrapper's const flag, the attribute id and operation number, the
  // index or comparison operand, the value to set, and the expected outcome; a trailing value
  // replaces held. Id 0 addresses the whole value, 2 the mode and 3 the time. Setting is
  // unsupported even on a mutable wrapper, so the const rows also show that constness is checked
  // before support.
  TestSupport::runOps<IgmpV3ModeState>(
      held,
      {
          {"get mode", false, 2, 0, {}, {}, "Gmp::Igmp::IgmpFilterMode 'filterModeExclude'"},
          {"get time", false, 3, 0, {}, {}, "double 7"},
          {"get mode with an index", false, 2, 0, u32(1), {}, "bad index: mode"},
          {"get time with an index", false, 3, 0, u32(1), {}, "bad index: time"},
          {"set mode", false, 2, 128, {}, modeW(0), "not supported: mode 128"},
          {"set time", false, 3, 128, {}, dbl(1), "not supported: time 128"},
          {"count of time", false, 3, 1, {}, {}, "not supported: time 1"},
          {"set mode, const", true, 2, 128, {}, modeW(0), kConstError},
          {"delete time, const", true, 3, 129, {}, {}, kConstError},
          {"equal", false, 0, 256, stateW(held), {}, "bool True"},
          {"equal, without its operand", false, 0, 256, {}, {}, "type error: vorOpArg"},
          {"equal to a mode", false, 0, 256, modeW(1), {}, "type error: IgmpFilterMode"},
          {"not equal", false, 0, 257, stateW(IgmpV3ModeState()), {}, "bool True"},
          {"not, of a value", false, 0, 262, {}, {}, "bool False"},
          {"not, of the default", false, 0, 262, {}, {}, "bool True", "", IgmpV3ModeState()},
          {"greater is not this type's", false, 0, 258, stateW(held), {}, "unknown attribute: 0"},
          {"attribute past the last", false, 4, 0, {}, {}, "unknown attribute: 4"},
      });
  // Values handed out carry the wrapper's const flag; a NaN time unequal to itself.
  for (bool const isConst : {false, true}) {
    Ptr<GenericIf> const w = stateW(IgmpV3ModeState(Gmp::Igmp::filterModeInclude, kNan), isConst);
    // Operation 0 on id 2 reads the mode. The cast yields null for any other kind of wrapper, so
    // it also checks the type handed out.
    auto const mode = Vor::dynamicPtrCast<Gmp::Igmp::IgmpFilterMode_GenericIf_>(w->attributeOp(Op(2, 0), nullptr, nullptr));
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->isConst(), isConst);
    // The wrapper is compared with itself, so a shortcut on pointer identity would wrongly answer
    // True for this NaN time.
    EXPECT_EQ(outcome([&] { return w->attributeOp(Op(0, 256), w, nullptr); }), "bool False");
    EXPECT_EQ(w->attributeId("mode"), 2);
    EXPECT_EQ(w->attributeId("time"), 3);
    // Descriptions are compared because the values hold a NaN and would be unequal even after a
    // perfect copy.
    EXPECT_EQ(describe(w->clone()), describe(w));
  }
  // valIs replaces the held value, const or not.
  Ptr<IgmpV3ModeState::GenericIf_> const w = IgmpV3ModeState::GenericIf_::GenericIf_Is(held, true);
  w->valIs(IgmpV3ModeState());
  EXPECT_EQ(w->val(), IgmpV3ModeState());
  // A clone is a new wrapper of a copy; a const clone is the wrapper itself.
  for (bool const isConst : {false, true}) {
    Ptr<IgmpV3ModeState::GenericIf_> const original = IgmpV3ModeState::GenericIf_::GenericIf_Is(held, isConst);
    Ptr<GenericIf> const copy = original->clone();
    EXPECT_NE(copy.ptr(), original.ptr());
    EXPECT_EQ(Vor::dynamicPtrCast<IgmpV3ModeState::GenericIf_>(copy)->isConst(), isConst);
    // The const reference selects the const overload of clone, which returns the same wrapper; the
    // call through the pointer above makes a new one.
    IgmpV3ModeState::GenericIf_ const& view = *original;
    EXPECT_EQ(view.clone().ptr(), original.ptr());
    // Changing the original after cloning shows that the copy has its own value: it must still
    // describe held.
    original->valIs(IgmpV3ModeState());
    EXPECT_EQ(describe(copy), describe(stateW(held)));
  }
}

TEST(IgmpV3ModeState, ListConstructorByLength) {
  auto const make = &IgmpV3ModeState::GenericIf_::genericIfListConstructor;
  std::string const exclude5 = "MlagP2p::IgmpSnooping::IgmpV3ModeState " + kPrefix + "'mode': 'filterModeExclude', 'time': 5})";
  struct Case {
    char const* what;
    Ptr<GenericIf> args;
    std::string expected;
  };
  // Only lengths 0 and 2 are accepted. A list of one fails on the time just as a null second
  // element does, and a U32 holding 1 is refused although modeW(1) wraps the same number: the
  // element must be a wrapper of the enumeration.
  std::vector<Case> const cases = {
      {"nothing: the default", list({}), "MlagP2p::IgmpSnooping::IgmpV3ModeState " + text(IgmpV3ModeState())},
      {"mode and time", list({modeW(1), dbl(5)}), exclude5},
      {"the mode alone", list({modeW(1)}), "type error: time"},
      {"an empty first element", list({nullptr, dbl(5)}), "type error: mode"},
      {"an empty second element", list({modeW(1), nullptr}), "type error: time"},
      {"a third element", list({modeW(1), dbl(5), dbl(6)}), "unknown argument: IgmpV3ModeState"},
      {"a U32 for the mode", list({u32(1), dbl(5)}), "type error: U32"},
      {"no list", nullptr, "type error: Vor::GenericIf::List_"},
      {"a double in place of a list", dbl(5), "type error: Vor::GenericIf::List_"},
  };
  for (Case const& c : cases) EXPECT_EQ(outcome([&] { return make(c.args); }), c.expected) << c.what;
  EXPECT_FALSE(Vor::dynamicPtrCast<IgmpV3ModeState::GenericIf_>(make(list({})))->isConst());
}

TEST(IgmpV3ModeState, TheDescriptorMakesWrappersFromAValueATextOrAList) {
  IgmpV3ModeState::_Type const* const type = IgmpV3ModeState::_fwkType();
  // Lookup by the fully qualified name must give the very same descriptor object, while name()
  // returns the short name.
  EXPECT_EQ(type, Vor::VorType::typeNode("MlagP2p::IgmpSnooping::IgmpV3ModeState"));
  EXPECT_EQ(type->name(), "IgmpV3ModeState");
  EXPECT_EQ(type->base(), nullptr);
  EXPECT_EQ(type->scope(), nullptr);
  EXPECT_TRUE(type->isNondestructing());
  IgmpV3ModeState const v(Gmp::Igmp::filterModeExclude, 1.5);
  // The cast to void const* picks the overload that takes a value's address; on the next line a
  // null address yields the default value.
  EXPECT_EQ(type->genericIf(static_cast<void const*>(&v), true)->strRep(), text(v));
  EXPECT_EQ(type->genericIf(static_cast<void const*>(nullptr), false)->strRep(), text(IgmpV3ModeState()));
  EXPECT_EQ(type->genericIf(Vor::String8(text(v)), false)->strRep(), text(v));
  // Only part of the message is matched, since the column and the quoted text depend on how v
  // prints.
  EXPECT_NE(rangeError([&] { type->genericIf(Vor::String8(text(v) + "x"), false); }).find("junk at column"),
            std::string::npos);
  Ptr<GenericIf> const args = list({modeW(1), dbl(1.5)});
  EXPECT_EQ(type->genericIf(args.ptr(), true)->strRep(), text(v));
}

TEST(IgmpV3ModeState, OnTheAttributeLogTheModeIs32BitsThenTheTimeAsADouble) {
  IgmpV3ModeState const v(Gmp::Igmp::filterModeExclude, -2.5);
  Ptr<Vor::NboAttrLog::Out> const out = new Vor::NboAttrLog::Out;
  out << v;
  double const time = -2.5;
  U64 bits;
  // Copying the bytes gets at the double's bits without breaking the aliasing rules that a pointer
  // cast would.
  std::memcpy(&bits, &time, sizeof bits);
  std::vector<U8> expected = {0, 0, 0, 1};
  // Shifting from 56 down to 0 puts the most significant byte first whatever the host's byte
  // order. For -2.5 the bits are 0xC004000000000000, so C0 04 and six zero bytes follow the four
  // of the mode.
  for (int shift = 56; shift >= 0; shift -= 8) expected.push_back(U8(bits >> shift));
  EXPECT_EQ(out->bytes(), expected);
  Vor::NboAttrLog::In in(expected);
  EXPECT_EQ(IgmpV3ModeState(&in, Vor::StreamBogon()), v);
  // Nothing left over means the constructor read exactly the 12 bytes written: 4 of mode and 8 of
  // time.
  EXPECT_EQ(in.remaining(), 0u);
  // A mode the enumeration does not declare is refused with the enumeration's error; one cut short
  // by the end of the message likewise with a range error.
  std::vector<U8> undeclared = expected;
  // Index 3 is the low byte of the big-endian mode, so the number read becomes 7 while the time
  // stays valid.
  undeclared[3] = 7;
  Vor::NboAttrLog::In bad(undeclared);
  EXPECT_NE(rangeError([&] { IgmpV3ModeState(&bad, Vor::StreamBogon()); }).find("IgmpFilterMode"), std::string::npos);
  // Dropping one byte leaves 11: the mode is whole and the time has seven of its eight bytes, so
  // the failure comes from reading the double.
  std::vector<U8> const cut(expected.begin(), expected.end() - 1);
  Vor::NboAttrLog::In shortIn(cut);
  EXPECT_NE(rangeError([&] { IgmpV3ModeState(&shortIn, Vor::StreamBogon()); }).find("ends early"), std::string::npos);
}

}  // namespace
