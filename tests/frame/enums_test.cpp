// The Mlag enumerations: conversions from numbers and names, names of undeclared numbers, the
// quoted text form and its parser, the reflective wrapper and the descriptor. One table describes
// each enumeration, and every test walks all three.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Vor/EnumFrame.h"
#include "Vor/Exception.h"
#include "Vor/GenericIf.h"
#include "Vor/Text.h"
#include "Vor/VorType.h"
#include "frame/Mlag.h"
#include "support/Reflective.h"

namespace {

using Vor::GenericIf;
using Vor::Ptr;
using Op = Vor::GenericIf::AttributeOp;

// One enumeration, seen through number-typed functions so that one test body serves all three.
struct EnumUnderTest {
  std::string shortName;
  std::string qualifiedName;
  // The numbers must run from zero without gaps, in order: the tests take size() as the first
  // undeclared number and the last entry as a nonzero value.
  std::vector<std::pair<std::string, U32>> enumerators;
  Vor::VorType const* descriptor;
  std::function<U32(U32)> byNumber;
  std::function<U32(Vor::String8 const&)> byName;
  std::function<std::string(U32)> stringValue;
  std::function<std::string(U32)> valueToStrep;
  // The framework's call, which must find the same text form rather than an integer overload.
  std::function<std::string(U32)> vorValueToStrep;
  std::function<std::string(U32)> streamed;
  // Moves the position it is given, so callers can check how much text was consumed.
  std::function<U32(Vor::TextPos&, Vor::TextPos const&)> read;
  std::function<U32(Vor::String8 const&)> parseWhole;
  // Takes the number to hold and the const flag, and makes no range check on the number.
  std::function<Ptr<GenericIf>(U32, bool)> wrapper;
  // The held number and the const flag of a wrapper of this enumeration (null if it is not one).
  std::function<bool(GenericIf const*, U32*, bool*)> state;
  std::function<void(GenericIf&, U32)> valIs;
};

// E is the enumeration and W its wrapper class. Both conversion functions are passed under one
// overloaded name, and the parameter types here pick the right overload for each.
template <class E, class W>
EnumUnderTest enumUnderTest(char const* shortName, std::vector<std::pair<std::string, U32>> enumerators,
                            Vor::VorType const* descriptor, E (*byNumber)(U32), E (*byName)(Vor::String8 const&)) {
  EnumUnderTest t;
  t.shortName = shortName;
  t.qualifiedName = std::string("Mlag::") + shortName;
  t.enumerators = std::move(enumerators);
  t.descriptor = descriptor;
  t.byNumber = [byNumber](U32 n) { return U32(byNumber(n)); };
  t.byName = [byName](Vor::String8 const& name) { return U32(byName(name)); };
  // The cast checks nothing, which is how undeclared numbers reach the text functions.
  t.stringValue = [](U32 n) { return Mlag::stringValue(static_cast<E>(n)).stdString(); };
  t.valueToStrep = [](U32 n) { return Mlag::valueToStrep(static_cast<E>(n)).stdString(); };
  t.vorValueToStrep = [](U32 n) { return Vor::valueToStrep(static_cast<E>(n)).stdString(); };
  t.streamed = [](U32 n) {
    std::ostringstream os;
    os << static_cast<E>(n);
    return os.str();
  };
  // The null pointer is there for its type, which tells the overloads for the three enumerations
  // apart.
  t.read = [](Vor::TextPos& pos, Vor::TextPos const& end) {
    return U32(Mlag::sequenceToValue(pos, end, static_cast<E const*>(nullptr)));
  };
  t.parseWhole = [](Vor::String8 const& text) { return U32(Vor::strepToValue<E>(text)); };
  t.wrapper = [](U32 n, bool isConst) { return Ptr<GenericIf>(new W(static_cast<E>(n), isConst)); };
  // Returns false and leaves both outputs untouched for a foreign or null wrapper, so callers
  // assert the result before they read the outputs.
  t.state = [](GenericIf const* g, U32* value, bool* isConst) {
    auto const* w = dynamic_cast<W const*>(g);
    if (!w) return false;
    *value = U32(w->val());
    *isConst = w->isConst();
    return true;
  };
  // The reference cast throws std::bad_cast if the wrapper belongs to another enumeration.
  t.valIs = [](GenericIf& g, U32 n) { dynamic_cast<W&>(g).valIs(static_cast<E>(n)); };
  return t;
}

// The table is built on the first call, when a test runs, and not during static initialisation, so
// it doesn't depend on the order in which other files set up their globals. The reference stays
// valid for later calls.
std::vector<EnumUnderTest> const& enums() {
  static std::vector<EnumUnderTest> const all = {
      enumUnderTest<Mlag::MlagState, Mlag::MlagState_GenericIf_>(
          "MlagState", {{"disabled", 0}, {"disabling", 1}, {"inactive", 2}, {"primary", 3}, {"secondary", 4}},
          Mlag::_fwkType_MlagState(), &Mlag::MlagStateInstance, &Mlag::MlagStateInstance),
      enumUnderTest<Mlag::MlagLinkStatus, Mlag::MlagLinkStatus_GenericIf_>(
          "MlagLinkStatus", {{"linkDisabled", 0}, {"linkConfigured", 1}, {"linkInactive", 2}, {"linkActive", 3}},
          Mlag::_fwkType_MlagLinkStatus(), &Mlag::MlagLinkStatusInstance, &Mlag::MlagLinkStatusInstance),
      enumUnderTest<Mlag::ReloadDelayType, Mlag::ReloadDelayType_GenericIf_>(
          "ReloadDelayType", {{"reloadDelayUnconfigured", 0}, {"reloadDelayConfigured", 1}},
          Mlag::_fwkType_ReloadDelayType(), &Mlag::ReloadDelayTypeInstance, &Mlag::ReloadDelayTypeInstance),
  };
  return all;
}

using TestSupport::rangeError;

// Adds the quotes without escaping, which is enough for enumerator names and forms such as
// MlagState(5).
std::string quoted(std::string const& name) { return "'" + name + "'"; }

// ---------------------------------------------------------------------------------------------
// Conversions and text

TEST(EnumConversion, DeclaredValuesByNumberNameAndText) {
  for (EnumUnderTest const& e : enums()) {
    SCOPED_TRACE(e.shortName);
    for (auto const& [name, number] : e.enumerators) {
      SCOPED_TRACE(name);
      EXPECT_EQ(e.byNumber(number), number);
      EXPECT_EQ(e.byName(Vor::String8(name)), number);
      EXPECT_EQ(e.stringValue(number), name);
      EXPECT_EQ(e.valueToStrep(number), quoted(name));
      EXPECT_EQ(e.vorValueToStrep(number), quoted(name));
      EXPECT_EQ(e.streamed(number), name);
      EXPECT_EQ(e.parseWhole(Vor::String8(quoted(name))), number);
      // White space before the quoted name is skipped; white space after it is an error, as the
      // junk test shows.
      EXPECT_EQ(e.parseWhole(Vor::String8(" \t" + quoted(name))), number);
    }
    // Exactly these are declared: the next number is not.
    EXPECT_EQ(rangeError([&] { e.byNumber(U32(e.enumerators.size())); }), e.shortName);
  }
}

// Reading an undeclared number through byNumber throws, but printing one must work. The printed
// number is the signed reading of the 32 bits, so 0x7FFFFFFF stays 2147483647 while 0x80000000
// becomes -2147483648. The first case, 5, is one past the last MlagState, the longest of the three
// enumerations.
TEST(EnumConversion, UndeclaredNumbers) {
  struct Case {
    U32 number;
    char const* printedAs;
  } const cases[] = {
      {5, "5"}, {7, "7"}, {1000, "1000"}, {0x7FFFFFFFu, "2147483647"}, {0x80000000u, "-2147483648"},
      {0xFFFFFFFFu, "-1"},
  };
  for (EnumUnderTest const& e : enums()) {
    SCOPED_TRACE(e.shortName);
    for (auto const& c : cases) {
      SCOPED_TRACE(c.number);
      // For 5 and MlagState this is "MlagState(5)", which the quoted forms then wrap in single
      // quotes.
      std::string const name = e.shortName + "(" + c.printedAs + ")";
      EXPECT_EQ(rangeError([&] { e.byNumber(c.number); }), e.shortName);
      EXPECT_EQ(e.stringValue(c.number), name);
      EXPECT_EQ(e.streamed(c.number), name);
      EXPECT_EQ(e.valueToStrep(c.number), quoted(name));
      EXPECT_EQ(e.vorValueToStrep(c.number), quoted(name));
      EXPECT_EQ(e.wrapper(c.number, true)->strRep(), quoted(name));
      // An undeclared value does not survive its own text form.
      EXPECT_EQ(rangeError([&] { e.parseWhole(Vor::String8(e.valueToStrep(c.number))); }), e.shortName);
    }
  }
  EXPECT_EQ(Mlag::stringValue(static_cast<Mlag::MlagState>(0xFFFFFFFFu)), "MlagState(-1)");
}

// Enumerations of the runtime's other underlying types, which no model declares: a signed 32-bit one
// and narrower ones, whose undeclared numbers are written as their types hold them.
enum class Signed : S32 { zero = 0 };
// EnumOps takes its description of an enumeration from a struct like this one: the type, the name
// to print and the table of declared entries.
struct SignedInfo {
  using Enum = Signed;
  // Printed in front of the number when a value has no entry, as in "Signed(-1)".
  static constexpr char const* shortName = "Signed";
  static constexpr Vor::EnumEntry entries[] = {{"zero", 0}};
};
// Has the same single entry as Signed, so the underlying type is what makes the printed numbers
// differ.
enum class Narrow : U8 { zero = 0 };
struct NarrowInfo {
  using Enum = Narrow;
  static constexpr char const* shortName = "Narrow";
  static constexpr Vor::EnumEntry entries[] = {{"zero", 0}};
};
enum class NarrowSigned : S8 { zero = 0 };
struct NarrowSignedInfo {
  using Enum = NarrowSigned;
  static constexpr char const* shortName = "NarrowSigned";
  static constexpr Vor::EnumEntry entries[] = {{"zero", 0}};
};

TEST(EnumConversion, ASignedUnderlyingTypeKeepsItsSign) {
  EXPECT_EQ(Vor::EnumOps<SignedInfo>::stringValue(Signed::zero), "zero");
  EXPECT_EQ(Vor::EnumOps<SignedInfo>::stringValue(Signed(-1)), "Signed(-1)");
  // The lowest 32-bit value is written as a subtraction because 2147483648 does not fit in a
  // 32-bit int literal.
  EXPECT_EQ(Vor::EnumOps<SignedInfo>::valueToStrep(Signed(-2147483647 - 1)), "'Signed(-2147483648)'");
}

// An unsigned byte keeps its unsigned reading: 255 prints as 255, unlike the Mlag enumerations,
// where 0xFFFFFFFF prints as -1. The numbers must also appear as digits, although streams usually
// write eight-bit integers as characters.
TEST(EnumConversion, ANarrowUnderlyingTypeIsWrittenAsItHoldsTheNumber) {
  EXPECT_EQ(Vor::EnumOps<NarrowInfo>::stringValue(Narrow::zero), "zero");
  EXPECT_EQ(Vor::EnumOps<NarrowInfo>::stringValue(Narrow(255)), "Narrow(255)");
  EXPECT_EQ(Vor::EnumOps<NarrowInfo>::valueToStrep(Narrow(128)), "'Narrow(128)'");
  EXPECT_EQ(Vor::EnumOps<NarrowSignedInfo>::stringValue(NarrowSigned(-1)), "NarrowSigned(-1)");
  // The two ends of the signed byte range, -128 here and 127 next, must both come out unchanged.
  EXPECT_EQ(Vor::EnumOps<NarrowSignedInfo>::valueToStrep(NarrowSigned(-128)), "'NarrowSigned(-128)'");
  EXPECT_EQ(Vor::EnumOps<NarrowSignedInfo>::stringValue(NarrowSigned(127)), "NarrowSigned(127)");
}

TEST(EnumConversion, NamesMatchWholeAndCaseSensitive) {
  EXPECT_EQ(rangeError([] { Mlag::MlagStateInstance(Vor::String8("Primary")); }), "MlagState");
  EXPECT_EQ(Mlag::MlagStateInstance(Vor::String8("primary")), Mlag::primary);
  for (EnumUnderTest const& e : enums()) {
    SCOPED_TRACE(e.shortName);
    for (auto const& [name, number] : e.enumerators) {
      std::string capitalised = name;
      // std::toupper is undefined for a negative char, hence the cast to unsigned char first.
      capitalised[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(capitalised[0])));
      // For "primary" these are "Primary", "'primary'", "primary ", " primary", "primar" and
      // "primarys". None of them may equal another enumerator, or the lookup would rightly
      // succeed; keep that in mind when adding names.
      for (std::string const& wrong : {capitalised, quoted(name), name + " ", " " + name,
                                       name.substr(0, name.size() - 1), name + "s"}) {
        SCOPED_TRACE(wrong);
        EXPECT_EQ(rangeError([&] { e.byName(Vor::String8(wrong)); }), e.shortName);
      }
    }
    EXPECT_EQ(rangeError([&] { e.byName(Vor::String8("")); }), e.shortName);
    // The name of the enumeration itself is not one of its values.
    EXPECT_EQ(rangeError([&] { e.byName(Vor::String8(e.shortName)); }), e.shortName);
  }
}

TEST(EnumParse, LeftoverTextIsJunkAtItsColumn) {
  // Columns count from zero: 'primary' with its quotes takes columns 0 to 8, so the x stands at 9.
  // The message repeats the whole input, not just the leftover.
  EXPECT_EQ(rangeError([] { Vor::strepToValue<Mlag::MlagState>(Vor::String8("'primary'x")); }),
            "junk at column 9 deserializing 'primary'x");
  // Text given to the descriptor must fail with the same message as text given to strepToValue.
  EXPECT_EQ(rangeError([] { Mlag::_fwkType_MlagState()->genericIf(Vor::String8("'primary'x"), false); }),
            "junk at column 9 deserializing 'primary'x");
  for (EnumUnderTest const& e : enums()) {
    SCOPED_TRACE(e.shortName);
    std::string const first = quoted(e.enumerators.front().first);
    // The junk starts right after the closing quote, so its column equals the length of the quoted
    // name: 10 for 'disabled'.
    std::string const column = std::to_string(first.size());
    // White space after the name is junk too.
    for (std::string const& tail : {std::string("x"), std::string(" "), std::string(" 'x'")}) {
      std::string const text = first + tail;
      SCOPED_TRACE(text);
      EXPECT_EQ(rangeError([&] { e.parseWhole(Vor::String8(text)); }),
                "junk at column " + column + " deserializing " + text);
      EXPECT_EQ(rangeError([&] { e.descriptor->genericIf(Vor::String8(text), false); }),
                "junk at column " + column + " deserializing " + text);
    }
    // The name must be quoted: the framework's string reader refuses it bare.
    std::string const bare = rangeError([&] { e.parseWhole(Vor::String8(e.enumerators.front().first)); });
    // Searching backwards from position 0 makes this a test of how the message starts; whatever
    // follows that beginning is left open.
    EXPECT_EQ(bare.rfind("expected a quoted string", 0), 0u) << bare;
  }
}

TEST(EnumParse, TheReaderAdvancesPastTheStringWhetherOrNotItConverts) {
  for (EnumUnderTest const& e : enums()) {
    SCOPED_TRACE(e.shortName);
    // The last entry has a nonzero number, so a result that was merely zeroed can't pass.
    auto const& [name, number] = e.enumerators.back();
    Vor::String8 const good(quoted(name) + ", rest");
    Vor::TextPos pos = good.begin();
    EXPECT_EQ(e.read(pos, good.end()), number);
    // The reader stops at the closing quote and leaves the comma for its caller, which lets it
    // read one value out of a longer text.
    EXPECT_EQ(std::string(pos, good.end()), ", rest");

    Vor::String8 const bad("  'Undeclared' rest");
    pos = bad.begin();
    EXPECT_EQ(rangeError([&] { e.read(pos, bad.end()); }), e.shortName);
    // Although the conversion threw, the position has passed the leading spaces and the quoted
    // string. A caller that catches the error goes on from " rest" and must save the position
    // itself if it wants to read the string again.
    EXPECT_EQ(std::string(pos, bad.end()), " rest");
  }
}

// ---------------------------------------------------------------------------------------------
// Wrapper and descriptor

TEST(EnumWrapper, AttributeOneReadsTheValueBackAsANewNonConstWrapper) {
  struct Case {
    char const* what;
    Vor::AttributeId attr;
    U32 op;
    // Whether an operand and a value are passed along; both are then the same wrapper, which holds
    // 0.
    bool withOperands;
    bool unknownAttribute;
  } const cases[] = {
      {"get", 1, 0, false, false},
      {"set", 1, 128, true, false},
      {"remove", 1, 129, false, false},
      {"equal", 1, 256, true, false},
      {"not", 1, 262, false, false},
      {"whole value, equal", 0, 256, true, true},
      {"whole value, get", 0, 0, false, true},
      {"whole value, set", 0, 128, true, true},
      {"attribute 2", 2, 0, false, true},
      {"negative attribute", -1, 0, false, true},
  };
  for (EnumUnderTest const& e : enums()) {
    SCOPED_TRACE(e.shortName);
    // Differs from the 0 in the operand, so a set that took effect or a result copied from the
    // operand would show.
    U32 const held = e.enumerators.back().second;
    for (auto const& c : cases) {
      for (bool const isConst : {false, true}) {
        SCOPED_TRACE(std::string(c.what) + (isConst ? ", const" : ""));
        Ptr<GenericIf> const w = e.wrapper(held, isConst);
        Ptr<GenericIf> const other = e.wrapper(0, false);
        Ptr<GenericIf const> const operand = c.withOperands ? other : nullptr;
        Ptr<GenericIf> const value = c.withOperands ? other : nullptr;
        if (c.unknownAttribute) {
          // Written out instead of using EXPECT_THROW, because the name carried by the exception
          // is checked too.
          try {
            w->attributeOp(Op(c.attr, c.op), operand, value);
            ADD_FAILURE() << "no error";
          } catch (Vor::GenericIfUnknownAttrException const& ex) {
            EXPECT_EQ(ex.name(), e.shortName);
          }
        } else {
          Ptr<GenericIf> const result = w->attributeOp(Op(c.attr, c.op), operand, value);
          // Both outputs start at values that would fail the checks below, so a lookup that wrote
          // nothing could not pass.
          U32 number = 99;
          bool resultConst = true;
          ASSERT_TRUE(e.state(result.ptr(), &number, &resultConst));
          EXPECT_NE(result.ptr(), w.ptr());
          EXPECT_EQ(number, held);
          // The result is non-const even when the wrapper asked was const; clone, by contrast,
          // keeps the flag.
          EXPECT_FALSE(resultConst);
          EXPECT_TRUE(result->hasNotificationActive());
        }
        // Nothing changes through attributeOp.
        U32 number = 99;
        bool stillConst = !isConst;
        ASSERT_TRUE(e.state(w.ptr(), &number, &stillConst));
        EXPECT_EQ(number, held);
        EXPECT_EQ(stillConst, isConst);
        // The operand must come through unchanged as well.
        EXPECT_TRUE(e.state(other.ptr(), &number, &stillConst));
        EXPECT_EQ(number, 0u);
      }
    }
  }
}

TEST(EnumWrapper, TypeTextCopiesAndValIs) {
  for (EnumUnderTest const& e : enums()) {
    SCOPED_TRACE(e.shortName);
    U32 const held = e.enumerators.back().second;
    // Made const so that the copies below can show that they keep the flag.
    Ptr<GenericIf> const w = e.wrapper(held, true);
    EXPECT_EQ(w->type(), e.descriptor);
    EXPECT_EQ(w->strRep(), quoted(e.enumerators.back().first));
    EXPECT_TRUE(w->hasNotificationActive());
    // This is the attribute number that attributeOp accepts.
    EXPECT_EQ(w->attributeId(Vor::Name("value")), 1);
    // Enumerator names are values, not attributes, so looking one up fails.
    EXPECT_THROW(w->attributeId(Vor::Name(e.enumerators.front().first.c_str())), Vor::GenericIfUnknownAttrException);

    // With the matching descriptor the call returns the address of the held number.
    EXPECT_EQ(*static_cast<U32 const*>(w->voidPtrIs(e.descriptor)), held);
    // Picks a descriptor other than the one under test: the second for the first enumeration, the
    // first for the other two.
    Vor::VorType const* const anotherEnum =
        enums()[0].descriptor == e.descriptor ? enums()[1].descriptor : enums()[0].descriptor;
    // U32 is refused even though the held number has just been read as one: the descriptor must
    // match, not merely the representation. The cast gives the list a single element type, which
    // the loop needs.
    for (Vor::VorType const* otherType : {static_cast<Vor::VorType const*>(Vor::Builtin<U32>::_fwkType()), anotherEnum}) {
      try {
        w->voidPtrIs(otherType);
        ADD_FAILURE() << "no error for " << otherType->name();
      } catch (Vor::GenericIfTypeException const& ex) {
        // The error names the wrapper's own type, not the type that was asked for.
        EXPECT_EQ(ex.name(), e.shortName);
      }
    }

    Ptr<GenericIf> const copy = w->clone();
    U32 number = 0;
    bool isConst = false;
    ASSERT_TRUE(e.state(copy.ptr(), &number, &isConst));
    EXPECT_EQ(number, held);
    EXPECT_TRUE(isConst);
    EXPECT_NE(copy.ptr(), w.ptr());
    EXPECT_TRUE(copy->hasNotificationActive());
    // Repeats the copy through a pointer to const, so that cloning is checked on a const wrapper
    // object too.
    Ptr<GenericIf const> const view = w;
    Ptr<GenericIf const> const viewCopy = view->clone();
    ASSERT_TRUE(e.state(viewCopy.ptr(), &number, &isConst));
    EXPECT_EQ(number, held);
    EXPECT_TRUE(isConst);

    // valIs replaces the value of a const wrapper, without a range check, and leaves copies alone.
    e.valIs(*w, 0);
    ASSERT_TRUE(e.state(w.ptr(), &number, &isConst));
    EXPECT_EQ(number, 0u);
    EXPECT_TRUE(isConst);
    // No enumeration declares 77, and it is stored all the same; the text then becomes
    // 'MlagState(77)'.
    e.valIs(*w, 77);
    EXPECT_EQ(w->strRep(), quoted(e.shortName + "(77)"));
    // The copy was taken before both changes and must still hold the original number.
    ASSERT_TRUE(e.state(copy.ptr(), &number, &isConst));
    EXPECT_EQ(number, held);
  }
}

TEST(EnumDescriptor, MakesWrappersFromRawValuesAndText) {
  for (EnumUnderTest const& e : enums()) {
    SCOPED_TRACE(e.shortName);
    Vor::VorType const* d = e.descriptor;
    EXPECT_EQ(d->name(), Vor::Name(e.shortName.c_str()));
    EXPECT_EQ(Vor::VorType::qualifiedName(d), Vor::Name(e.qualifiedName.c_str()));
    // Looking up the qualified name must return the same descriptor object, not an equal one,
    // since the tests compare descriptors by address.
    EXPECT_EQ(Vor::VorType::typeNode(Vor::Name(e.qualifiedName.c_str())), d);
    EXPECT_EQ(d->base(), nullptr);
    EXPECT_EQ(d->scope(), nullptr);

    for (bool const isConst : {false, true}) {
      SCOPED_TRACE(isConst);
      U32 number = 99;
      bool madeConst = !isConst;
      // A null address means the value zero, not an error. The cast selects the overload that
      // takes a raw address over the one that takes text.
      Ptr<GenericIf> const fromNull = d->genericIf(static_cast<void const*>(nullptr), isConst);
      ASSERT_TRUE(e.state(fromNull.ptr(), &number, &madeConst));
      EXPECT_EQ(number, 0u);
      EXPECT_EQ(madeConst, isConst);
      EXPECT_TRUE(fromNull->hasNotificationActive());

      U32 const raw = e.enumerators.back().second;
      // The descriptor reads a number of the enumeration's size from this address, so it must
      // point at a live 32-bit value.
      Ptr<GenericIf> const fromRaw = d->genericIf(static_cast<void const*>(&raw), isConst);
      ASSERT_TRUE(e.state(fromRaw.ptr(), &number, &madeConst));
      EXPECT_EQ(number, raw);
      EXPECT_EQ(madeConst, isConst);

      Ptr<GenericIf> const fromText =
          d->genericIf(Vor::String8(" " + quoted(e.enumerators.back().first)), isConst);
      ASSERT_TRUE(e.state(fromText.ptr(), &number, &madeConst));
      EXPECT_EQ(number, raw);
      EXPECT_EQ(madeConst, isConst);
      EXPECT_TRUE(fromText->hasNotificationActive());
    }
    EXPECT_EQ(rangeError([&] { d->genericIf(Vor::String8("'noSuchName'"), false); }), e.shortName);
  }
  // Zero is the first enumerator in each table, so a wrapper made from nothing prints a declared
  // name and not a bare number.
  Ptr<GenericIf> const disabled = Mlag::_fwkType_MlagState()->genericIf(static_cast<void const*>(nullptr), false);
  EXPECT_EQ(disabled->strRep(), "'disabled'");
}

}  // namespace
