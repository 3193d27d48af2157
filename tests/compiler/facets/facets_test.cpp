// Drives every facet of what the model compiler generates, on a model that uses every kind of
// attribute and every field type: typed access, text and wire forms, the reflective interface,
// registration, observers and collections.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Reflective.h"
#include "tests/compiler/facets/Facets.h"
#include "Vor/NboAttrLog.h"

namespace {

using Facets::Holder;
using Facets::Leaf;
using Facets::Pair;
using Facets::Sample;
using TestSupport::list;
using TestSupport::outcome;
using Vor::GenericIf;
using Vor::Ptr;

// The constructor arguments are flag, small, count and label in that order, so small is 7 and
// count is 42. Later tests work out their expected results from these numbers and from big, so
// changing one here changes the expected hash, scaled and firstCount values.
Sample sample() {
  Sample s(true, 7, 42, "left");
  s.bigIs(1ull << 40);
  s.ratioIs(0.25);
  s.whenIs(-1.5);
  s.colourIs(Facets::blue);
  s.linkIs(Interface::linkUp);
  s.macIs(Orvek::EthAddr(1, 2, 3, 4, 5, 6));
  s.intfIs(Orvek::IntfId("Ethernet3/1"));
  s.addrIs(Orvek::IpAddr::fromHostOrder(0x0a000001));
  return s;
}

// Builds an operation from an attribute id and an operation id and passes it to the wrapper. The
// operand carries a collection key, an argument list or the other side of a comparison, while
// value carries what a set stores. Both default to null, which is enough for a plain get.
Ptr<GenericIf> op(Ptr<GenericIf> const& w, Vor::AttributeId id, U32 opId, Ptr<GenericIf const> const& operand = nullptr,
                  Ptr<GenericIf> const& value = nullptr) {
  return w->attributeOp(GenericIf::AttributeOp(id, opId), operand, value);
}

TEST(Facets, ValuesKeepTheirDefaultsAndConstructorArguments) {
  Sample const s;
  EXPECT_EQ(s.colour(), Facets::green);
  EXPECT_TRUE(!s);
  EXPECT_EQ(Sample::limit(), 99u);
  EXPECT_EQ(Sample::tag(), Vor::String8("t\x01", 2));
  Sample const t = sample();
  EXPECT_EQ(t.name(), "left");
  // big is 1 << 40, so the product with 3 needs more than 32 bits and a truncated result would
  // show.
  EXPECT_EQ(t.scaled(3), 3ull << 40);
  // The hash is count * 31 + small, here 42 * 31 + 7 = 1309.
  EXPECT_EQ(t.hash(), 42u * 31u + 7u);
  EXPECT_EQ(Pair(t).firstCount(), 42u);
}

TEST(Facets, EveryFieldTypeSurvivesTheTextFormAndTheWire) {
  Sample const s = sample();
  EXPECT_EQ(Vor::strepToValue<Sample>(Facets::valueToStrep(s)), s) << Facets::valueToStrep(s);
  Pair pair(s);
  pair.secondIs(65535);
  EXPECT_EQ(Vor::strepToValue<Pair>(Facets::valueToStrep(pair)), pair);

  Ptr<Vor::NboAttrLog::Out> const out = new Vor::NboAttrLog::Out;
  out << pair;
  Vor::NboAttrLog::In in(out->bytes());
  EXPECT_EQ(Pair(&in, Vor::StreamBogon()), pair);
  // Equality alone would not notice surplus bytes. Nothing remaining shows that the reader
  // consumed exactly what the writer produced.
  EXPECT_EQ(in.remaining(), 0u);
}

TEST(Facets, ReflectiveSetsReachTheTypedValue) {
  Ptr<GenericIf> const w = Sample::GenericIf_::GenericIf_Is(sample(), false);
  U64 const big = 5;
  // The first 5 is the attribute id of big and has nothing to do with the value 5 being stored.
  op(w, 5, GenericIf::opSet, nullptr, Vor::wrap(Vor::Builtin<U64>::_fwkType(), big, false));
  Facets::Colour const red = Facets::red;
  op(w, 9, GenericIf::opSet, nullptr, Vor::wrap(Facets::_fwkType_Colour(), red, false));
  // The downcast is unchecked. It holds because w was created by Sample::GenericIf_ above.
  auto const& held = static_cast<Sample::GenericIf_&>(*w).val();
  EXPECT_EQ(held.big(), 5u);
  EXPECT_EQ(held.colour(), Facets::red);
  EXPECT_EQ(outcome([&] { return op(w, 14, GenericIf::opGet); }), "Vor::String8 'left'");
  EXPECT_EQ(outcome([&] { return op(w, 16, GenericIf::opGet); }), "Vor::String8 't\\x01'");
  // name can be read by id 14 but not set; outcome turns the refusal into text just as it does a
  // result.
  EXPECT_EQ(outcome([&] { return op(w, 14, GenericIf::opSet); }), "not supported: name 128");
  U32 const factor = 2;
  EXPECT_EQ(outcome([&] {
              // Arguments of a method attribute travel as a list in the operand. big was set to 5
              // above, so scaled(2) gives 10.
              return op(w, 18, GenericIf::opGet, list({Vor::wrap(Vor::Builtin<U32>::_fwkType(), factor, false)}));
            }),
            "U64 10");
  // With an empty list the missing parameter is reported by name.
  EXPECT_EQ(outcome([&] { return op(w, 18, GenericIf::opGet, list({})); }), "type error: factor");
  EXPECT_EQ(outcome([&] { return op(w, 17, GenericIf::opGet, list({})); }), "U32 " + std::to_string(42u * 31u + 7u));
  // Id 0 compares the whole value, and a value is not less than itself.
  EXPECT_EQ(outcome([&] { return op(w, 0, GenericIf::opLess, w); }), "bool False");
}

TEST(Facets, RegistrationReportsEveryKindWithItsId) {
  auto const* type = Sample::_fwkType();
  std::vector<std::pair<char const*, Vor::AttributeId>> const ids = {
      {"flag", 2}, {"small", 3}, {"count", 4}, {"label", 8}, {"name", 14}, {"tag", 16}, {"hash", 17}, {"scaled", 18}};
  for (auto const& [name, id] : ids) {
    // The fatal assertion ends the test on a missing attribute, before attr is dereferenced.
    auto const attr = type->typeAttr()->attr(name);
    ASSERT_TRUE(attr) << name;
    EXPECT_EQ(attr->id(), id) << name;
  }
  EXPECT_EQ(type->constructorArgNames(), (std::vector<Vor::Name>{"flag", "small", "count", "label"}));
  EXPECT_EQ(type->constructorArgTypes(), (std::vector<Vor::Name>{"bool", "U8", "U32", "Vor::String"}));
  auto const* holder = Holder::_fwkType();
  EXPECT_EQ(holder->typeAttr()->attr("leaf")->keyType(), Vor::Builtin<Vor::String8>::_fwkType());
  EXPECT_EQ(holder->typeAttr()->attr("byCount")->keyType(), Vor::Builtin<U32>::_fwkType());
  EXPECT_TRUE(Leaf::_fwkType()->typeAttr()->attr("fwkKey"));
}

// Records each callback as text in arrival order, with the key appended for collections, so one
// vector comparison checks kind, key and order together.
class Heard : public Holder::Notifiee {
 public:
  std::vector<std::string> log;
  void onFlag() override { log.push_back("flag"); }
  void onSample() override { log.push_back("sample"); }
  void onByCount(U32 const& key) override { log.push_back("byCount " + std::to_string(key)); }
  void onByName(Vor::String8 const& key) override { log.push_back("byName " + key.stdString()); }
  void onLeaf(Vor::String8 const& key) override { log.push_back("leaf " + key.stdString()); }
  void onPeer() override { log.push_back("peer"); }
};

TEST(Facets, EntitiesNotifyEachKindOfAttribute) {
  Ptr<Holder> const holder = Facets::holderFactory("h");
  Ptr<Heard> const heard = new Heard;
  heard->isRegisteredNotifieeIs(true);
  heard->notifierIs(holder);
  holder->flagIs(true);
  holder->flagIs(false);
  holder->sampleIs(sample());
  // Setting an equal value again adds no second "sample" to the log.
  holder->sampleIs(sample());
  holder->byCountIs(3, Pair(sample()));
  holder->byNameIs("s", sample());
  Ptr<Leaf> const leaf = holder->leafIs("l");
  // The leaf named "l" already exists, so asking for it again is not reported.
  holder->leafIs("l");
  holder->peerIs(new Interface::EthIntfConfig("Ethernet1"));
  EXPECT_EQ(heard->log, (std::vector<std::string>{"flag", "sample", "byCount 3", "byName s", "leaf l", "peer"}));
  EXPECT_EQ(leaf->parent(), holder.ptr());
  EXPECT_EQ(leaf->id(), "l");
  EXPECT_EQ(holder->colour(), Facets::blue);
  EXPECT_EQ(holder->attributeString(265), "leaf");
}

TEST(Facets, EntitiesAreReachedByAttributeName) {
  Ptr<Holder> const holder = Facets::holderFactory("h");
  // The wrapper acts on the holder itself, so the set made through w below is visible in
  // holder->byCount(3).
  auto const w = Vor::genericIfOf(holder.ptr(), false);
  U32 const three = 3;
  auto const key = Vor::wrap(Vor::Builtin<U32>::_fwkType(), three, true);
  // The key goes in as the operand and the wrapped Pair as the value.
  op(w, w->attributeId("byCount"), GenericIf::opSet, key, Pair::GenericIf_::GenericIf_Is(Pair(sample()), false));
  EXPECT_EQ(holder->byCount(3), Pair(sample()));
  EXPECT_EQ(outcome([&] { return op(w, 261, GenericIf::opGet); }), "U32 7");
  EXPECT_EQ(outcome([&] { return op(w, 262, GenericIf::opCount); }), "U32 1");
  Vor::String8 const name("x");
  EXPECT_EQ(outcome([&] {
              // No key operand is given here. The value is a list holding the name "x", from which
              // the set creates the leaf and returns it, and the leaf is then found under "x".
              return op(w, 265, GenericIf::opSet, nullptr,
                        list({Vor::wrap(Vor::Builtin<Vor::String8>::_fwkType(), name, false)}));
            }),
            "Facets::Leaf 'h/'");
  EXPECT_TRUE(holder->leaf("x"));
}

}  // namespace
